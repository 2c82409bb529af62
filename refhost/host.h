// The reference host's driver: drives an effect module through its life the
// way the host application does, answers its callbacks and suites, and keeps
// a ledger of everything the module asked for. A front reads this header and
// module.h (and the records they include); each suite's callbacks live in a
// file of their own behind them (callbacks.h).
//
//     std::string error;
//     auto module = refhost::Module::Load(CURVIX_MODULE_PATH, &error);
//     // or, with the effect linked in: refhost::Module::FromEntryPoints(...)
//     refhost::Host host(*module);
//     host.GlobalSetup();
//     host.ParamsSetup();
//     host.params().Set("Amount", 40.0, &error);
//     refhost::RenderResult r = host.Render(layer, {});
//     // r.err, r.output->Pixel8(x, y), r.originH, r.guardsIntact ...
//
// Render sends frame set-up and then render. A front that must know every
// frame's output before it reads a pixel (to refuse a size, to plan its
// memory, to find a canvas for a whole sequence) sends frame set-up alone,
// from the layer's size, and hands the answer to the render later, so that
// each frame is set up once:
//
//     refhost::FrameSetupResult setup = host.FrameSetup(1920, 1080, request);
//     // setup.width, setup.height, setup.originH ...; host.MemoryOfRender(setup)
//     refhost::RenderResult r = host.Render(layer, setup, 0);
//
// The module must outlive its hosts. Thread safety: several Host objects may
// live at once, and one Host may render on several threads at once (give each
// render its own RenderRequest::params to vary the values). Configure faults
// and set parameter values before rendering, not while renders run.
#ifndef CURVIX_REFHOST_HOST_H
#define CURVIX_REFHOST_HOST_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/effect_api.h"
#include "refhost/effect_info.h"
#include "refhost/ledger.h"
#include "refhost/module.h"
#include "refhost/param_store.h"
#include "refhost/pixels/pixels.h"

namespace refhost {

namespace detail {
struct HostState;
}

// What the basic suite answers for a suite it does not offer or refuses.
inline constexpr SPErr kSuiteNotFound = 0x21534E46;  // an arbitrary code of the host's own

// What iterate and abort answer once the user has cancelled the render: a
// code of the host's own, passed back through the module like any other.
inline constexpr PF_Err kRenderCancelled = 0x43414E43;  // 'CANC'

// A user at the host while renders run: watches rows go by and may cancel.
// Both are atomics, so any thread may read or set them, a signal's thread too.
struct RenderWatch {
    // Once set, iteration stops at the next row of any render and answers
    // kRenderCancelled, and abort answers it too, until it is cleared.
    std::atomic<bool> cancel{false};
    // Rows iterated, over every render on the hosts that share this watch.
    std::atomic<int64_t> rows{0};
};

// A suite the host refuses. error 0 means: answer success but hand back a
// null suite, as a broken host might.
struct SuiteRefusal {
    std::string name;
    int32_t version = -1;  // -1: every version
    SPErr error = kSuiteNotFound;
};

// Switches that make the host misbehave on purpose. All off by default.
struct Faults {
    std::vector<SuiteRefusal> refuseSuites;

    // "PF World Suite": leave it out, report a tag of our choosing, or answer
    // without writing the tag.
    bool omitWorldSuite = false;
    std::optional<PF_PixelFormat> reportPixelFormat;
    bool pixelFormatWritesNothing = false;

    // add_param: fail the N-th call of a parameter set-up (1-based; 0 never).
    int failAddParamAt = 0;
    PF_Err addParamError = PF_Err_OUT_OF_MEMORY;

    // checkout_param: fail with this code (0 never), for every index or one.
    PF_Err checkoutError = PF_Err_NONE;
    PF_ParamIndex checkoutErrorIndex = -1;  // -1: every index

    // area_sample / area_sample16: fail the N-th sample of a call (1-based; 0 never).
    int64_t failSampleAt = 0;
    PF_Err sampleError = PF_Err_INTERNAL_STRUCT_DAMAGED;

    // iterate: after this many pixels of one iterate call, answer an error
    // instead of calling the pixel function again (-1 never).
    int64_t failIterateAfterPixels = -1;
    PF_Err iterateError = PF_Err_INTERNAL_STRUCT_DAMAGED;

    // What abort and progress answer.
    PF_Err abortResult = PF_Err_NONE;
    PF_Err progressResult = PF_Err_NONE;
};

struct HostOptions {
    int threads = 0;  // iteration workers; 0 = one per core
    // The largest output world (width x height) the host agrees to allocate
    // for a module's frame set-up answer.
    int64_t pixelBudget = int64_t(1) << 26;
    // Off: the host keeps no record of calls, as a front that renders for
    // hours must not; ledger() then stays empty.
    bool keepLedger = true;
    Faults faults;
    // The user at the host, if any; it must outlive the host.
    RenderWatch *watch = nullptr;
};

struct RenderRequest {
    double timeSeconds = 0.0;
    A_u_long timeScale = 30000;
    A_long timeStep = 1000;  // 30 frames per second at the default scale
    int downsample = 1;      // N: the module sees a layer of ceil(w/N) x ceil(h/N)
    PF_RationalScale pixelAspect = {1, 1};
    PF_Quality quality = PF_Quality_HI;
    Depth depth = Depth::Eight;  // of the layer handed in and of the output
    // Values for this render only: a copy of Host::params() with values of
    // its own, so that renders on several threads can differ. Null: params().
    const ParamStore *params = nullptr;
    // Bytes of rows (rowbytes x height) to map for the output world at the
    // least: a sequence whose output changes size from frame to frame passes
    // its largest, so that each frame's output, given back, serves any later
    // one instead of the system mapping and clearing fresh pages for it.
    size_t outputRoomBytes = 0;
    // The part of the output a front reads, when it reads only a part: a
    // rectangle in pixels of the layer the module sees (after a downsample),
    // layer pixel (0, 0) at (0, 0), right and bottom exclusive; it may lie
    // partly or wholly off the output. The output world is still the one
    // frame set-up asked for, but the host's iteration and copy fill only its
    // pixels inside the rectangle (KeptOutputArea), byte for byte as a render
    // of the whole output has them; every pixel outside stays as the world
    // starts, transparent black. Empty: the front reads every pixel.
    std::optional<PF_Rect> kept;
};

struct RenderResult {
    PF_Err err = PF_Err_NONE;  // the first failing step's code
    PF_Err frameSetupErr = PF_Err_NONE;
    PF_Err renderErr = PF_Err_NONE;
    bool rendered = false;        // the render command was sent
    std::optional<World> output;  // allocated when frame set-up succeeded
    A_long originH = 0;
    A_long originV = 0;
    bool guardsIntact = true;  // every world's guard bytes after every command
    int checkoutsLeftOut = 0;  // checkouts of this render never checked in
    int suitesLeftHeld = 0;    // suites this render acquired and did not release
    std::string error;         // what the host refused, in words; empty when nothing
};

// Frame set-up's answer for one frame, and the frame it answers for, so that
// a render can take it instead of asking again.
struct FrameSetupResult {
    PF_Err err = PF_Err_NONE;            // the module's code, or why the host sent nothing
    PF_Err frameSetupErr = PF_Err_NONE;  // the module's code alone
    std::string error;                   // what the host refused, in words; empty when nothing
    // The frame: a full-resolution layer of this size, and the request.
    A_long layerWidth = 0;
    A_long layerHeight = 0;
    RenderRequest request;
    // The answer: the output world's size and where layer pixel (0, 0)
    // lies in it.
    A_long width = 0;
    A_long height = 0;
    A_long originH = 0;
    A_long originV = 0;
    bool guardsIntact = true;
    int checkoutsLeftOut = 0;
    int suitesLeftHeld = 0;
};

// The output pixels a render of the set-up frame fills, in the output world's
// coordinates: the request's kept rectangle where the answer's origin puts
// it, held to the output; the whole output when the request keeps it all;
// {0, 0, 0, 0} when what it keeps lies off the output.
PF_Rect KeptOutputArea(const FrameSetupResult &setup);

// The memory a render of a set-up frame holds beyond the layer handed to it,
// in bytes, at the most.
struct RenderMemory {
    int64_t layer = 0;   // the layer the module sees, when the host reduces it (a downsample)
    int64_t output = 0;  // the output world's rows, padding included
    // The running-sum tables of the module's layer, which a high-quality
    // render builds for wide boxes; one render at a time holds them, as
    // renders take the host's threads one at a time.
    int64_t tables = 0;
};

class Host;

// The records of one command as the host passes them to MainEntry. Tests may
// edit any of them between Host::MakeFrame and Host::Dispatch.
struct CallFrame {
    CallFrame() = default;
    CallFrame(const CallFrame &) = delete;
    CallFrame &operator=(const CallFrame &) = delete;

    PF_InData in_data{};
    PF_OutData out_data{};
    std::vector<PF_ParamDef> paramDefs;  // index 0: the layer
    std::vector<PF_ParamDef *> params;   // MainEntry's array; ends with a null
    PF_EffectWorld *output = nullptr;    // MainEntry's fifth argument

    // Host-owned worlds of the call.
    const World *layer = nullptr;     // the layer the module sees
    std::optional<World> ownedLayer;  // the downsampled layer, when there is one
    std::optional<World> outputWorld;
    // The output pixels the iteration and the copy fill, when a front keeps
    // only those (see RenderRequest::kept); empty: all of them.
    std::optional<PF_Rect> keptArea;

    // What the parameter records of the call were made from; checkouts read
    // the same store.
    const ParamStore *store = nullptr;
    double timeSeconds = 0.0;
    int downsample = 1;
    A_long fullWidth = 0;  // the full-resolution layer, for point defaults
    A_long fullHeight = 0;

    // Set by Dispatch.
    bool guardsIntact = true;
    int checkoutsLeftOut = 0;
    int suitesLeftHeld = 0;
};

class Host {
public:
    explicit Host(const Module &module, HostOptions options = {});
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    const Module &module() const { return module_; }
    const EffectInfo &info() const { return module_.info(); }

    // Command 0: the module's about text, as it left return_msg.
    PF_Err About(std::string *text);
    // Command 1; its answers are kept below.
    PF_Err GlobalSetup();
    A_u_long version() const { return version_; }
    A_long outFlags() const { return outFlags_; }
    A_long outFlags2() const { return outFlags2_; }
    // Command 4: rebuilds params() from the definitions the module adds.
    PF_Err ParamsSetup();
    // Why the host itself failed the last set-up step, when it did.
    const std::string &lastError() const { return lastError_; }
    ParamStore &params();
    const ParamStore &params() const;

    // Frame set-up, output allocation and render of one frame of `layer`
    // (full resolution, of the request's depth). Parameters must be set up.
    RenderResult Render(const World &layer, const RenderRequest &request);

    // Frame set-up alone, for a full-resolution layer of that size: the
    // module sees a layer record of the size it would render (data null, no
    // pixels) and the parameters at the request's time. Costs what the
    // module's frame set-up costs, so a front may send it for every frame of
    // a sequence before it renders any. The request is checked as Render
    // checks it.
    FrameSetupResult FrameSetup(A_long layerWidth, A_long layerHeight,
                                const RenderRequest &request);
    // The output allocation and render of a frame whose set-up answered:
    // `layer` of the size it answered for, at the request's depth, with the
    // parameters as they were then. outputRoomBytes as in
    // RenderRequest::outputRoomBytes. The result tells of the render call
    // alone; its frame set-up told of itself in `setup`.
    RenderResult Render(const World &layer, const FrameSetupResult &setup, size_t outputRoomBytes);
    // What a render of that frame will hold (see RenderMemory).
    RenderMemory MemoryOfRender(const FrameSetupResult &setup) const;

    // Low level. The frame of one command, filled as Render would fill it:
    // in_data from the request, out_data cleared (frame set-up: the layer's
    // size, origin 0), the parameter array at the request's time, and for
    // render an output world of the layer's size.
    std::unique_ptr<CallFrame> MakeFrame(PF_Cmd cmd, const World *layer = nullptr,
                                         const RenderRequest &request = {});
    // Replaces the frame's output world: width x height, transparent black,
    // extent hint the whole output in layer coordinates. False and a message
    // for a size that is empty or above the pixel budget. roomBytes as in
    // RenderRequest::outputRoomBytes.
    bool AllocateOutput(CallFrame &frame, A_long width, A_long height, PF_Point origin, Depth depth,
                        std::string *error, size_t roomBytes = 0);
    // Calls MainEntry with the frame's records, then checks the guard bytes
    // of its worlds and what the call left checked out or acquired.
    PF_Err Dispatch(PF_Cmd cmd, CallFrame &frame);

    Ledger &ledger();
    Faults &faults();
    const HostOptions &options() const;
    // The threads the host renders on, for a front that prepares its frames
    // on them too, between renders.
    WorkerPool &pool();

    // Balance over the host's life.
    int suitesHeld() const;
    int checkoutsOutstanding() const;
    int64_t badAreaSamples() const;
    int64_t areaSamples() const;

    // The host's callback tables, for tests that hand them out themselves.
    PF_UtilCallbacks *utils() { return &utils_; }
    SPBasicSuite *basicSuite() { return &basicSuite_; }

private:
    // The records of a command; `layer` is what params[0] holds, if anything.
    void FillRecords(CallFrame &frame, PF_Cmd cmd, const RenderRequest &request,
                     const PF_EffectWorld *layer);
    // Why the host will not set up or render a frame of that layer for the
    // request; empty when it will.
    std::string Refusal(A_long layerWidth, A_long layerHeight, std::optional<Depth> layerDepth,
                        const RenderRequest &request) const;
    FrameSetupResult SetUpFrame(A_long layerWidth, A_long layerHeight,
                                std::optional<Depth> layerDepth, const RenderRequest &request);
    // How the sampler of a call's layer is made.
    SamplerOptions LayerSampling() const;

    const Module &module_;
    // What the callbacks of every call reach; its own record, so that the
    // suites live in files of their own without reaching into this class.
    std::unique_ptr<detail::HostState> state_;
    PF_UtilCallbacks utils_{};
    SPBasicSuite basicSuite_{};

    A_u_long version_ = 0;
    A_long outFlags_ = 0;
    A_long outFlags2_ = 0;
    bool paramsReady_ = false;
    std::string lastError_;
};

}  // namespace refhost

#endif
