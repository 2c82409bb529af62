/*
 * Keeps one pointer per roster entry, filled through the host's basic suite and emptied by the
 * destructor. A slot is non-null exactly while the cache owes the host a release.
 */
#include "host/suite_cache.h"

namespace curvix {

void ThrowCallbackError() {
    throw CallbackError{PF_Err_BAD_CALLBACK_PARAM};
}

SuiteCache::SuiteCache(SPBasicSuite *basicSuite) : basicSuite_(basicSuite) {
    if (basicSuite_ == nullptr) ThrowCallbackError();
}

SuiteCache::~SuiteCache() {
    ReleaseAll();
}

const void *SuiteCache::GetSuite(SuiteEntry entry) {
    const int index = static_cast<int>(entry);
    if (slot_[index] != nullptr) return slot_[index];
    const SuiteRosterEntry &roster = kSuiteRoster[index];
    const void *suite = nullptr;
    const SPErr err = basicSuite_->AcquireSuite(roster.name, roster.version, &suite);
    if (err != 0 || suite == nullptr) ThrowCallbackError();
    // Stored only after both checks pass, so a refused suite leaves its slot null: ReleaseAll
    // skips it, and a later call asks the host again.
    slot_[index] = suite;
    return suite;
}

void SuiteCache::ReleaseAll() noexcept {
    for (int index = 0; index < static_cast<int>(SuiteEntry::Count); ++index) {
        if (slot_[index] == nullptr) continue;
        basicSuite_->ReleaseSuite(kSuiteRoster[index].name, kSuiteRoster[index].version);
        slot_[index] = nullptr;
    }
}

}  // namespace curvix
