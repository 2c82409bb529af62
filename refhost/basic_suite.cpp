// The basic suite: the module acquires the host's other suites through it by
// name and version, and may allocate blocks through it.
//
// It brings no effect_ref, so it finds its call through the thread's current
// call; outside a command nothing is on offer.
#include <cstdlib>
#include <cstring>

#include "refhost/callbacks.h"
#include "refhost/host_state.h"
#include "refhost/module_string.h"

namespace refhost::detail {
namespace {

// A null answer means the host does not have that suite at that version. A world suite request
// that misses, by its version or because the fault leaves it out, falls through to the iterate
// test. There the version must match before IterateSuite looks at the name, and the name decides
// alone.
const void *Offered(const std::string &name, int32_t version, const Faults &faults) {
    if (name == kPFWorldSuite && version == kWorldSuiteVersion && !faults.omitWorldSuite) {
        return WorldSuite();
    }
    if (version != kPFIterateSuiteVersion1) return nullptr;
    return IterateSuite(name);
}

SPErr AcquireSuite(const char *name, int32_t version, const void **suite) noexcept {
    // Cleared before anything can fail, so every refusal below leaves the module with a null
    // suite, including the fault that answers success without one.
    if (suite != nullptr) *suite = nullptr;
    Call *call = ThreadCall();
    if (call == nullptr) return kSuiteNotFound;  // no command in progress on this thread
    try {
        LedgerEntry e{"AcquireSuite", ModuleString(name), {version}};
        // Tested only after the ledger entry exists, so a call with a null argument still shows up
        // in the ledger.
        if (name == nullptr || suite == nullptr) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = "null argument";
            Log(call, std::move(e));
            return e.result;
        }
        const Faults &faults = call->host->options.faults;
        for (const SuiteRefusal &refusal : faults.refuseSuites) {
            // The first refusal that matches wins, and a negative version matches all versions.
            // With error 0 the module gets success and a null suite, and no hold is counted, so it
            // has nothing to release.
            if (refusal.name == e.text && (refusal.version < 0 || refusal.version == version)) {
                e.result = refusal.error;
                e.note = refusal.error != 0 ? "refused by fault" : "null suite by fault";
                Log(call, std::move(e));
                return refusal.error;
            }
        }
        const void *offered = Offered(e.text, version, faults);
        if (offered == nullptr) {
            e.result = kSuiteNotFound;
            e.note = "not offered";
            Log(call, std::move(e));
            return kSuiteNotFound;
        }
        {
            // Two counts are kept: the call's own, which Dispatch reads to report suites left
            // held, and the host's, which suitesHeld sums. Each lock has its own scope, so the two
            // are never held together.
            std::lock_guard<std::mutex> lock(call->mutex);
            ++call->held[{e.text, version}];
        }
        {
            std::lock_guard<std::mutex> lock(call->host->balanceMutex);
            ++call->host->held[{e.text, version}];
        }
        *suite = offered;
        Log(call, std::move(e));
        return 0;
    } catch (...) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

SPErr ReleaseSuite(const char *name, int32_t version) noexcept {
    Call *call = ThreadCall();
    if (call == nullptr) return kSuiteNotFound;
    try {
        LedgerEntry e{"ReleaseSuite", ModuleString(name), {version}};
        bool wasHeld = false;
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            auto it = call->held.find({e.text, version});
            // A release counts only against a hold taken in the same call. Two acquires and one
            // release leave a count of 1; the entry goes when the count reaches 0.
            if (it != call->held.end() && it->second > 0) {
                wasHeld = true;
                if (--it->second == 0) call->held.erase(it);
            }
        }
        // The host's count drops only when the call's did, which keeps the two in step when a
        // module releases a suite it never acquired.
        if (wasHeld) {
            std::lock_guard<std::mutex> lock(call->host->balanceMutex);
            auto it = call->host->held.find({e.text, version});
            if (it != call->host->held.end() && --it->second == 0) call->host->held.erase(it);
        } else {
            e.result = kSuiteNotFound;
            e.note = "not held by this call";
        }
        // Read out before the entry is moved into the ledger.
        const SPErr result = e.result;
        Log(call, std::move(e));
        return result;
    } catch (...) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

int32_t IsEqual(const char *a, const char *b) noexcept {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// A request for zero bytes allocates one, because malloc may answer null for zero and null here
// has to mean that memory ran out.
SPErr AllocateBlock(size_t size, void **block) noexcept {
    if (block == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *block = std::malloc(size == 0 ? 1 : size);
    return *block != nullptr ? 0 : PF_Err_OUT_OF_MEMORY;
}

SPErr FreeBlock(void *block) noexcept {
    std::free(block);
    return 0;
}

SPErr ReallocateBlock(void *block, size_t size, void **newBlock) noexcept {
    if (newBlock == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // The result goes to a local first: when realloc fails, the old block is still valid and the
    // module's pointer is left as it was.
    void *grown = std::realloc(block, size == 0 ? 1 : size);
    if (grown == nullptr) return PF_Err_OUT_OF_MEMORY;
    *newBlock = grown;
    return 0;
}

SPErr Undefined() noexcept {
    return PF_Err_BAD_CALLBACK_PARAM;
}

}  // namespace

void FillBasicSuite(SPBasicSuite *suite) {
    *suite = {AcquireSuite, ReleaseSuite,    IsEqual,  AllocateBlock,
              FreeBlock,    ReallocateBlock, Undefined};
}

}  // namespace refhost::detail
