/*
 * Keeps one pointer per thread to the call in progress, which CurrentCall sets for a scope and
 * then puts back, and stamps ledger entries with their call's id before appending them.
 */
#include "refhost/host_state.h"

namespace refhost::detail {
namespace {

thread_local Call *tlsCall = nullptr;

}  // namespace

// The thread count is read from the member, since hostOptions has been moved from by then; options
// must stay declared before pool.
HostState::HostState(HostOptions hostOptions)
    : options(std::move(hostOptions)), pool(std::make_unique<WorkerPool>(options.threads)) {}

Call *ThreadCall() {
    return tlsCall;
}

CurrentCall::CurrentCall(Call *call) : outer_(tlsCall) {
    tlsCall = call;
}

CurrentCall::~CurrentCall() {
    // Restoring the previous call rather than null lets these scopes nest on one thread.
    tlsCall = outer_;
}

void Log(Call *call, LedgerEntry entry) {
    if (!call->host->options.keepLedger) return;
    entry.callId = call->id;
    call->host->ledger.Append(std::move(entry));
}

std::string KeptNote(const PF_Rect &kept) {
    return "kept " + std::to_string(kept.left) + "," + std::to_string(kept.top) + "," +
           std::to_string(kept.right) + "," + std::to_string(kept.bottom);
}

}  // namespace refhost::detail
