// The interaction callbacks: parameter set-up adds its definitions, frame
// set-up and render check values out at a time and in again, and a render
// asks whether to abort and reports its progress.
//
// A checkout reads the parameter store the call's records were made from, so
// that renders with values of their own see their own values.
#include <cstring>

#include "refhost/callbacks.h"
#include "refhost/host_state.h"

namespace refhost::detail {
namespace {

// The checks form a chain in which the first that matches decides the result, and the store is
// changed only when all of them pass. Accepted or refused, the attempt is logged; only a null
// effect_ref returns without an entry, as there is no host to log to.
PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef *def) noexcept {
    Call *call = CallOf(effect_ref);
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        HostState &host = *call->host;
        LedgerEntry e{"add_param"};
        if (def != nullptr) {
            // The length is bounded by the array, so a name that fills it without a terminator is
            // not read past its end.
            e.text = std::string(def->name, strnlen(def->name, sizeof def->name));
            e.args = {index, def->uu.id, def->param_type};
        } else {
            e.args = {index};
        }
        // Counted before any check, so refused attempts count too: with failAddParamAt at 3, the
        // third attempt of the call gets the fault even if the second was refused for its type.
        // Zero or less leaves the fault off.
        const int nth = ++call->addParamCalls;
        const Faults &faults = host.options.faults;
        std::string why;
        if (call->cmd != PF_Cmd_PARAMS_SETUP) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = "outside parameter set-up";
        } else if (faults.failAddParamAt > 0 && nth == faults.failAddParamAt) {
            e.result = faults.addParamError;
            e.note = "refused by fault";
        } else if (def == nullptr) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = "null definition";
        } else if (index != -1 && index != host.params.size()) {
            e.result = PF_Err_INVALID_INDEX;
            e.note = "parameters are added at the end (index -1)";
        } else if (def->param_type != PF_Param_FIX_SLIDER && def->param_type != PF_Param_POPUP &&
                   def->param_type != PF_Param_CHECKBOX && def->param_type != PF_Param_POINT) {
            e.result = PF_Err_UNRECOGNIZED_PARAM_TYPE;
            e.note = "the host offers no parameter of this type";
        } else if (!host.params.Add(*def, &why)) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = why;
        }
        // Taken before the entry is moved into the ledger; the same order holds in the other
        // callbacks.
        const PF_Err result = e.result;
        Log(call, std::move(e));
        return result;
    } catch (...) {
        // The function is noexcept, so an exception that got past here would end the process;
        // whatever is thrown becomes this error code.
        return PF_Err_OUT_OF_MEMORY;
    }
}

// Fills the caller's record with the parameter's value at a time and notes the record's address in
// the call, where CheckinParam looks for it. The three refusals that come first leave the record
// untouched and note nothing, so they need no checkin.
PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_ParamDef *param) noexcept {
    Call *call = CallOf(effect_ref);
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        HostState &host = *call->host;
        const CallFrame &frame = *call->frame;
        const ParamStore &store = frame.store != nullptr ? *frame.store : host.params;
        LedgerEntry e{"checkout_param", {}, {index, what_time, time_step, time_scale}};
        const Faults &faults = host.options.faults;
        if (param == nullptr) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = "null record";
        } else if (index < 0 || index >= store.size()) {
            e.result = PF_Err_INVALID_INDEX;
            e.note = "no such parameter";
        } else if (time_scale == 0) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = "time scale 0";
        } else {
            // A negative checkoutErrorIndex makes the fault hit every valid index, while 2, say,
            // fails parameter 2 alone. Index 0 can be failed as well, because this test precedes
            // its special case.
            if (faults.checkoutError != PF_Err_NONE &&
                (faults.checkoutErrorIndex < 0 || faults.checkoutErrorIndex == index)) {
                // A failed checkout holds no value: a pattern no reader can mistake for one.
                std::memset(static_cast<void *>(param), 0xA5, sizeof *param);
                e.result = faults.checkoutError;
                e.note = "refused by fault";
            } else if (index == 0) {
                *param = frame.paramDefs.empty() ? PF_ParamDef{} : frame.paramDefs[0];
            } else {
                // Both operands are converted before dividing, so fractions survive: what_time 15
                // at time_scale 30 asks for the value at 0.5, where integer division would give 0.
                store.FillRecord(index, double(what_time) / double(time_scale), frame.fullWidth,
                                 frame.fullHeight, frame.downsample, param);
            }
            // Failed or not, the record is the module's to check in again.
            std::lock_guard<std::mutex> lock(call->mutex);
            // A multimap keeps one entry per checkout, so a record checked out twice without a
            // checkin between must be checked in twice.
            call->checkedOut.emplace(param, index);
        }
        const PF_Err result = e.result;
        Log(call, std::move(e));
        return result;
    } catch (...) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

// Matches by the record's address and never reads its contents, so a copy of a checked-out record
// is refused, as are null and a second checkin after a single checkout.
PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef *param) noexcept {
    Call *call = CallOf(effect_ref);
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        LedgerEntry e{"checkin_param"};
        bool found = false;
        {
            // The lock covers only the lookup and the erase; it is released before the entry is
            // logged.
            std::lock_guard<std::mutex> lock(call->mutex);
            auto it = param != nullptr ? call->checkedOut.find(param) : call->checkedOut.end();
            if (it != call->checkedOut.end()) {
                // The index must be read before the erase, which invalidates the iterator.
                e.args.push_back(it->second);
                // Erasing by iterator removes a single checkout; erasing by key would drop all
                // those of the same record at once.
                call->checkedOut.erase(it);
                found = true;
            }
        }
        if (!found) {
            e.result = PF_Err_BAD_CALLBACK_PARAM;
            e.note = "not checked out";
        }
        const PF_Err result = e.result;
        Log(call, std::move(e));
        return result;
    } catch (...) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

PF_Err Abort(PF_ProgPtr effect_ref) noexcept {
    Call *call = CallOf(effect_ref);
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        LedgerEntry e{"abort"};
        const RenderWatch *watch = call->host->options.watch;
        // A cancel takes precedence over the configured abortResult, which is the answer when
        // there is no watch or its flag is not set. Relaxed order is enough because the flag is
        // read for its own value and no other data is read on the strength of it.
        e.result = watch != nullptr && watch->cancel.load(std::memory_order_relaxed)
                       ? kRenderCancelled
                       : call->host->options.faults.abortResult;
        const PF_Err result = e.result;
        Log(call, std::move(e));
        return result;
    } catch (...) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

PF_Err Progress(PF_ProgPtr effect_ref, A_long current, A_long total) noexcept {
    Call *call = CallOf(effect_ref);
    if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        LedgerEntry e{"progress", {}, {current, total}};
        // The two numbers are only recorded, not checked or divided, so a total of 0 is accepted;
        // the answer comes from the configured faults alone.
        e.result = call->host->options.faults.progressResult;
        const PF_Err result = e.result;
        Log(call, std::move(e));
        return result;
    } catch (...) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

}  // namespace

// Needs a non-null struct and writes just these pointers, leaving anything else in it as it was.
void FillInteractionCallbacks(PF_InteractCallbacks *inter) {
    inter->checkout_param = CheckoutParam;
    inter->checkin_param = CheckinParam;
    inter->add_param = AddParam;
    inter->abort = Abort;
    inter->progress = Progress;
}

}  // namespace refhost::detail
