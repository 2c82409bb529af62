// Host suites of one host call: acquired on first use, released when the
// cache dies, on every path out of the call.
#ifndef CURVIX_HOST_SUITE_CACHE_H
#define CURVIX_HOST_SUITE_CACHE_H

#include <cstdint>

#include "host/effect_api.h"

namespace curvix {

// The one exception type the effect raises; MainEntry turns it into a result.
struct CallbackError {
    PF_Err code;
};

// Raises PF_Err_BAD_CALLBACK_PARAM. The effect's only way of failing.
[[noreturn]] void ThrowCallbackError();

enum class SuiteEntry : int { Iterate8, Iterate16, IterateFloat, Count };

struct SuiteRosterEntry {
    const char *name;
    int32_t version;
};

inline constexpr SuiteRosterEntry kSuiteRoster[static_cast<int>(SuiteEntry::Count)] = {
    {kPFIterate8Suite, kPFIterateSuiteVersion1},
    {kPFIterate16Suite, kPFIterateSuiteVersion1},
    {kPFIterateFloatSuite, kPFIterateSuiteVersion1},
};

class SuiteCache {
public:
    // Throws CallbackError (516) when the host gave no basic suite.
    explicit SuiteCache(SPBasicSuite *basicSuite);
    ~SuiteCache();

    SuiteCache(const SuiteCache &) = delete;
    SuiteCache &operator=(const SuiteCache &) = delete;
    SuiteCache(SuiteCache &&) = delete;
    SuiteCache &operator=(SuiteCache &&) = delete;

    // The entry's suite; throws CallbackError (516) when the host refuses it
    // or answers with a null table.
    const void *GetSuite(SuiteEntry entry);

    template <class Suite>
    const Suite *Get(SuiteEntry entry) {
        return static_cast<const Suite *>(GetSuite(entry));
    }

private:
    void ReleaseAll() noexcept;

    SPBasicSuite *basicSuite_;
    const void *slot_[static_cast<int>(SuiteEntry::Count)] = {};
};

}  // namespace curvix

#endif
