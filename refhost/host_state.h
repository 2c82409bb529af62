// What every suite's callbacks share, inside the reference host: the host's
// state that they reach, the record of the MainEntry call in progress, and
// the way a callback that brings no context finds that call.
//
// Fronts read refhost/host.h only; nothing here is part of the driver's
// interface.
#ifndef CURVIX_REFHOST_HOST_STATE_H
#define CURVIX_REFHOST_HOST_STATE_H

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/effect_api.h"
#include "refhost/host.h"
#include "refhost/ledger.h"
#include "refhost/param_store.h"
#include "refhost/pixels/pixels.h"

namespace refhost::detail {

// One host's state, as its callbacks reach it. The driver owns it; every
// call of that host points at it.
struct HostState {
    explicit HostState(HostOptions hostOptions);

    HostOptions options;
    Ledger ledger;
    ParamStore params;
    std::unique_ptr<WorkerPool> pool;

    std::mutex balanceMutex;                              // guards held and checkoutsLeftOut
    std::map<std::pair<std::string, int32_t>, int> held;  // acquired, not yet released
    int checkoutsLeftOut = 0;                             // over all finished calls
    std::atomic<uint64_t> nextCallId{1};
    std::atomic<int64_t> badAreaSamples{0};
    std::atomic<int64_t> areaSamples{0};
};

struct KnownWorld {
    PF_EffectWorld record;  // as the host handed it out, whatever the module does to its copy
    Depth depth;
    bool writable;  // only the output may be written
    // The layer's sampler: nothing writes the layer during a call, so its
    // running-sum table, once built, holds for every sample of the call.
    std::shared_ptr<const AreaSampler> sampler;
};

// One MainEntry call. The module's callbacks bring no context but effect_ref,
// which the host points at the Call of the command in progress.
struct Call {
    HostState *host = nullptr;
    CallFrame *frame = nullptr;
    uint64_t id = 0;
    PF_Cmd cmd = 0;
    bool highQuality = false;
    // The output pixels a front reads, when it reads only those: the
    // iteration and the copy leave the rest as the world starts.
    std::optional<PF_Rect> kept;
    std::vector<KnownWorld> worlds;  // fixed before MainEntry runs; read by every thread
    // The one of them that nearly every sample asks for: the layer, when it
    // has pixels and a sampler. quickSample[depth] holds its pixels' address
    // for the sampling callback of its depth, while no sample fault is
    // armed; anything else holds an address no world has, so that one
    // comparison tells a sample of the layer that needs nothing more.
    const KnownWorld *layer = nullptr;
    const void *quickSample[2] = {this, this};  // Depth::Eight, Depth::Sixteen

    std::atomic<int64_t> samples{0};  // counted only while a sample fault is armed
    // Whether one is: the host's faults are set between calls, and every
    // sample asks.
    bool sampleFaultArmed = false;

    std::mutex mutex;  // guards what follows
    std::map<std::pair<std::string, int32_t>, int> held;
    std::multimap<const PF_ParamDef *, PF_ParamIndex> checkedOut;  // record -> index
    int addParamCalls = 0;
    // The widest box a sample of this call was handed (by area), for the
    // ledger; the area alone is also kept where every sample can compare
    // with it cheaply.
    std::atomic<int64_t> widestArea{std::numeric_limits<int64_t>::min()};
    PF_Fixed widestBox[3] = {0, 0, 0};  // x_radius, y_radius, area

    const KnownWorld *Find(const void *data) const {
        if (data == nullptr) return nullptr;
        for (const KnownWorld &w : worlds) {
            if (w.record.data == data) return &w;
        }
        return nullptr;
    }
};

inline Call *CallOf(PF_ProgPtr effect_ref) {
    return static_cast<Call *>(effect_ref);
}

// The basic suite, the world suite's pixel-format query and the ANSI helpers
// bring not even effect_ref; they find their call through the thread's
// current call, which the driver sets on the thread that runs MainEntry and
// the iteration sets on its workers. Null when no command is in progress.
Call *ThreadCall();

class CurrentCall {
public:
    explicit CurrentCall(Call *call);
    ~CurrentCall();
    CurrentCall(const CurrentCall &) = delete;
    CurrentCall &operator=(const CurrentCall &) = delete;

private:
    Call *outer_;
};

// Appends to the call's host's ledger, marked with the call.
void Log(Call *call, LedgerEntry entry);

// The note of an iterate or copy entry whose call fills only the kept part
// of the output: "kept left,top,right,bottom".
std::string KeptNote(const PF_Rect &kept);

}  // namespace refhost::detail

#endif
