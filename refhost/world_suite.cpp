// "PF World Suite": the host makes no worlds for a module, but says which
// pixel format a world of the call has.
#include "refhost/callbacks.h"
#include "refhost/host_state.h"

namespace refhost::detail {
namespace {

// Logs the refusal under the given name and answers the same error whether or not logging works.
// Without a call there is no ledger to write to, so only the error is returned.
PF_Err Refuse(Call *call, const char *what, const char *why) noexcept {
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        LedgerEntry e{what};
        e.result = PF_Err_BAD_CALLBACK_PARAM;
        e.note = why;
        Log(call, std::move(e));
    } catch (...) {
    }
    return PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err NewWorld(PF_ProgPtr effect_ref, A_long, A_long, PF_Boolean, PF_PixelFormat,
                PF_EffectWorld *) noexcept {
    return Refuse(CallOf(effect_ref), "PF_NewWorld", "the host makes no worlds for effects");
}

PF_Err DisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld *) noexcept {
    return Refuse(CallOf(effect_ref), "PF_DisposeWorld", "the host made no world to dispose of");
}

// Brings no effect_ref: the world must be one of the thread's current call.
PF_Err GetPixelFormat(const PF_EffectWorld *world, PF_PixelFormat *pixel_format) noexcept {
    Call *call = ThreadCall();
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        LedgerEntry e{"PF_GetPixelFormat"};
        const Faults &faults = call->host->options.faults;
        // Looked up by pixel address, so a copy of the world's struct with the same data pointer
        // is found too.
        const KnownWorld *known = world != nullptr ? call->Find(world->data) : nullptr;
        // Tested before the faults, so bad arguments are refused even while one is armed.
        if (pixel_format == nullptr || known == nullptr) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = pixel_format == nullptr ? "null tag" : "not a world of this call";
        } else if (faults.pixelFormatWritesNothing) {
            e.note = "writes nothing by fault";
        } else {
            *pixel_format =
                faults.reportPixelFormat ? *faults.reportPixelFormat : PixelFormatOf(known->depth);
            e.args.push_back(*pixel_format);
        }
        // Read before the entry is moved into Log.
        const PF_Err result = e.result;
        Log(call, std::move(e));
        return result;
    } catch (...) {
        // An exception must not leave a noexcept function, as that would end the process. If Log
        // threw, the format may already have been written.
        return PF_Err_OUT_OF_MEMORY;
    }
}

// Filled by position, so the order must follow the suite's declaration.
const PF_WorldSuite2 kWorldSuite = {NewWorld, DisposeWorld, GetPixelFormat};

}  // namespace

// The table is static, so the pointer stays valid and the caller has nothing to free.
const void *WorldSuite() {
    return &kWorldSuite;
}

}  // namespace refhost::detail
