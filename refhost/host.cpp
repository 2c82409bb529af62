// The driver of a module's life: the records of each command, the output
// the host allocates for a frame, and the call of MainEntry. Each suite's
// callbacks live in a file of their own (see callbacks.h).
#include "refhost/host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "refhost/callbacks.h"
#include "refhost/host_state.h"

namespace refhost {
namespace {

using detail::Call;
using detail::CurrentCall;

constexpr size_t kReturnMsgSize = sizeof(PF_OutData{}.return_msg);

// Converts seconds to ticks, rounded to the nearest whole tick and held to the 32-bit range: 0.5 s
// at a scale of 30000 gives 15000.
A_long TimeValue(double seconds, A_u_long scale) {
    const double ticks = std::nearbyint(seconds * double(scale));
    // Written as a negated comparison so that NaN, which fails every comparison, ends here instead
    // of reaching the cast, where it would be undefined behaviour.
    if (!(ticks > -2147483648.0)) return INT32_MIN;
    if (ticks > 2147483647.0) return INT32_MAX;
    return static_cast<A_long>(ticks);
}

// Compares the number of parameters and the type at each index, the layer at index 0 included.
// Names, ranges and values may differ, so a copy of params() with its own values passes.
bool SameDefinitions(const ParamStore &a, const ParamStore &b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.definition(i).type != b.definition(i).type) return false;
    }
    return true;
}

}  // namespace

// The basic suite and utility tables are filled once and shared: each frame's in_data points at
// these members, so a frame must not be dispatched after its host is gone. The interaction table
// is filled per frame in FillRecords.
Host::Host(const Module &module, HostOptions options)
    : module_(module), state_(std::make_unique<detail::HostState>(std::move(options))) {
    detail::FillBasicSuite(&basicSuite_);
    detail::FillUtilityCallbacks(&utils_);
}

// Defined here because unique_ptr needs the complete HostState to delete it, and the header only
// declares that type.
Host::~Host() = default;

ParamStore &Host::params() {
    return state_->params;
}

const ParamStore &Host::params() const {
    return state_->params;
}

Ledger &Host::ledger() {
    return state_->ledger;
}

Faults &Host::faults() {
    return state_->options.faults;
}

const HostOptions &Host::options() const {
    return state_->options;
}

WorkerPool &Host::pool() {
    return *state_->pool;
}

int Host::suitesHeld() const {
    std::lock_guard<std::mutex> lock(state_->balanceMutex);
    int n = 0;
    // Sums the counts, not the suites: one suite acquired twice and not yet released adds 2.
    for (const auto &entry : state_->held) n += entry.second;
    return n;
}

int Host::checkoutsOutstanding() const {
    std::lock_guard<std::mutex> lock(state_->balanceMutex);
    return state_->checkoutsLeftOut;
}

int64_t Host::badAreaSamples() const {
    return state_->badAreaSamples.load();
}

int64_t Host::areaSamples() const {
    return state_->areaSamples.load();
}

// Unlike Render, this does not run the request through Refusal, so it corrects a downsample below
// 1 itself. The full size is taken from the layer before it is reduced, because the parameter
// store needs both the full size and the factor.
std::unique_ptr<CallFrame> Host::MakeFrame(PF_Cmd cmd, const World *layer,
                                           const RenderRequest &request) {
    auto frame = std::make_unique<CallFrame>();
    frame->timeSeconds = request.timeSeconds;
    frame->downsample = std::max(1, request.downsample);
    if (layer != nullptr) {
        frame->fullWidth = layer->width();
        frame->fullHeight = layer->height();
        if (frame->downsample > 1) {
            frame->ownedLayer = Downsample(*layer, frame->downsample, state_->pool.get());
            // Points into the frame's own optional. This holds because a CallFrame can be neither
            // copied nor assigned.
            frame->layer = &*frame->ownedLayer;
        } else {
            frame->layer = layer;
        }
    }
    FillRecords(*frame, cmd, request,
                frame->layer != nullptr ? &frame->layer->effectWorld() : nullptr);
    // The output matches the layer's size with its origin at 0. If the allocation is refused the
    // message is dropped and frame->output stays null.
    if (cmd == PF_Cmd_RENDER && frame->layer != nullptr) {
        std::string ignored;
        AllocateOutput(*frame, frame->layer->width(), frame->layer->height(), PF_Point{0, 0},
                       frame->layer->depth(), &ignored);
    }
    return frame;
}

// Reads downsample, fullWidth and fullHeight from the frame, so callers set those first. The sizes
// given to the module are the reduced ones: a 1920 pixel wide layer at downsample 2 gives a width
// of 960 and a horizontal scale of 1/2.
void Host::FillRecords(CallFrame &frame, PF_Cmd cmd, const RenderRequest &request,
                       const PF_EffectWorld *layer) {
    const A_long width = layer != nullptr ? layer->width : 0;
    const A_long height = layer != nullptr ? layer->height : 0;

    PF_InData &in = frame.in_data;
    in = PF_InData{};
    detail::FillInteractionCallbacks(&in.inter);
    in.utils = &utils_;
    in.quality = request.quality;
    const ParamStore &store = request.params != nullptr ? *request.params : state_->params;
    // Only the address is kept, so a store passed in the request must live until the command has
    // been dispatched.
    frame.store = &store;
    in.num_params = store.size();
    in.current_time = TimeValue(request.timeSeconds, request.timeScale);
    in.time_step = request.timeStep;
    in.local_time_step = request.timeStep;
    in.time_scale = request.timeScale;
    in.width = width;
    in.height = height;
    in.extent_hint = {0, 0, width, height};
    in.downsample_x = {1, static_cast<A_u_long>(frame.downsample)};
    in.downsample_y = {1, static_cast<A_u_long>(frame.downsample)};
    in.pixel_aspect_ratio = request.pixelAspect;
    in.pica_basicP = &basicSuite_;

    frame.out_data = PF_OutData{};
    // Frame set-up starts from the layer's size and the origin at 0, so a module that leaves these
    // fields alone gets an output the size of the layer.
    if (cmd == PF_Cmd_FRAME_SETUP) {
        frame.out_data.width = width;
        frame.out_data.height = height;
    }

    // Sized in full before any pointer into it is taken. Growing paramDefs after the params array
    // is built would leave that array dangling.
    frame.paramDefs.assign(static_cast<size_t>(store.size()), PF_ParamDef{});
    PF_ParamDef &layerDef = frame.paramDefs[0];
    layerDef.param_type = PF_Param_LAYER;
    if (layer != nullptr) layerDef.u.ld = *layer;
    // Starts at 1 because entry 0 is the layer, filled from the world record above and not from
    // the store.
    for (int i = 1; i < store.size(); ++i) {
        store.FillRecord(i, request.timeSeconds, frame.fullWidth, frame.fullHeight,
                         frame.downsample, &frame.paramDefs[size_t(i)]);
    }
    frame.params.clear();
    for (PF_ParamDef &def : frame.paramDefs) frame.params.push_back(&def);
    frame.params.push_back(nullptr);
}

// Refusing a size leaves any earlier output world and its records untouched; only a failed
// allocation drops the old world. The record fields are written last, once the new world exists.
bool Host::AllocateOutput(CallFrame &frame, A_long width, A_long height, PF_Point origin,
                          Depth depth, std::string *error, size_t roomBytes) {
    const auto fail = [error](const std::string &message) {
        if (error != nullptr) *error = message;
        return false;
    };
    if (width < 1 || height < 1) {
        return fail("the output of " + std::to_string(width) + " x " + std::to_string(height) +
                    " has no pixels");
    }
    // Multiplied in 64 bits, since 65536 x 65536 would already overflow 32. A size equal to the
    // budget is allowed: the default of 2^26 admits 8192 x 8192.
    if (int64_t(width) * int64_t(height) > state_->options.pixelBudget) {
        return fail("the output of " + std::to_string(width) + " x " + std::to_string(height) +
                    " exceeds the host's budget of " + std::to_string(state_->options.pixelBudget) +
                    " pixels");
    }
    try {
        frame.outputWorld.emplace(width, height, depth, *state_->pool, roomBytes);
    } catch (const std::bad_alloc &) {
        // emplace destroys the previous world before it builds the new one, so after a failure
        // frame.output would point at a dead record unless it is cleared too.
        frame.outputWorld.reset();
        frame.output = nullptr;
        return fail("no memory for an output of " + std::to_string(width) + " x " +
                    std::to_string(height));
    }
    PF_EffectWorld &world = frame.outputWorld->effectWorld();
    // The whole output, in the layer's coordinates. A module may ask for any
    // origin, so the sums are formed wide and held to what the record holds.
    const auto clamped = [](int64_t value) {
        return static_cast<A_long>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    };
    // With an origin of (10, 5) and an output of 120 x 90, the extent becomes {-10, -5, 110, 85}:
    // layer pixel (0, 0) sits 10 pixels in and 5 down.
    world.extent_hint = {clamped(-int64_t(origin.h)), clamped(-int64_t(origin.v)),
                         clamped(int64_t(width) - origin.h), clamped(int64_t(height) - origin.v)};
    frame.output = &world;
    frame.in_data.output_origin_x = origin.h;
    frame.in_data.output_origin_y = origin.v;
    frame.out_data.width = width;
    frame.out_data.height = height;
    frame.out_data.origin = origin;
    return true;
}

// Builds the Call that callbacks work on, publishes it through effect_ref and the thread's current
// call, runs the module, then takes stock of guards, checkouts and suites. The stock is taken
// whatever code the module returned, so failed commands are checked as well.
PF_Err Host::Dispatch(PF_Cmd cmd, CallFrame &frame) {
    Call call;
    call.host = state_.get();
    call.frame = &frame;
    // An atomic counter, so renders running on several threads get distinct ids and their ledger
    // entries can be told apart.
    call.id = state_->nextCallId.fetch_add(1);
    call.cmd = cmd;
    call.highQuality = frame.in_data.quality == PF_Quality_HI;
    call.sampleFaultArmed = state_->options.faults.failSampleAt > 0;
    call.kept = frame.keptArea;
    if (frame.layer != nullptr) {
        // The layer goes in first and is the only world given a sampler; the output entry has
        // none.
        call.worlds.push_back(
            {frame.layer->effectWorld(), frame.layer->depth(), false,
             std::make_shared<const AreaSampler>(frame.layer->effectWorld(), LayerSampling())});
    }
    if (frame.outputWorld) {
        call.worlds.push_back(
            {frame.outputWorld->effectWorld(), frame.outputWorld->depth(), true, nullptr});
    }
    // Runs after both worlds are added, because a push_back may move the elements and invalidate a
    // pointer to the first. When a frame has an output but no layer, the front entry is the
    // output, and its missing sampler keeps it from being taken for the layer. A record without
    // pixels is passed over too.
    if (!call.worlds.empty() && call.worlds.front().sampler &&
        call.worlds.front().record.data != nullptr) {
        call.layer = &call.worlds.front();
        const Depth depth = call.layer->depth;
        // Slot 0 is for 8-bit layers and slot 1 for 16-bit ones. Neither is filled while a sample
        // fault is armed, since that fault has to count samples to fail the N-th.
        if (!call.sampleFaultArmed && (depth == Depth::Eight || depth == Depth::Sixteen)) {
            call.quickSample[depth == Depth::Eight ? 0 : 1] = call.layer->record.data;
        }
    }
    frame.in_data.effect_ref = &call;

    const bool logged = state_->options.keepLedger;
    if (logged) {
        LedgerEntry opened("MainEntry", {}, {cmd});
        opened.callId = call.id;
        state_->ledger.Append(std::move(opened));
    }
    PF_Err err;
    {
        // The scope makes the call current on this thread for as long as the module runs, which is
        // how AcquireSuite and ReleaseSuite find it. The sample tally is flushed before the scope
        // ends.
        CurrentCall current(&call);
        err = module_.entry()(cmd, &frame.in_data, &frame.out_data, frame.params.data(),
                              frame.output, nullptr);
        detail::FlushSampleTally();
    }
    // The lowest 64-bit value marks a call in which no box was recorded. Otherwise one entry
    // reports the widest box, in place of one for each sample.
    if (logged && call.widestArea.load() != std::numeric_limits<int64_t>::min()) {
        std::lock_guard<std::mutex> lock(call.mutex);
        detail::Log(&call, LedgerEntry{"area_sample",
                                       {},
                                       {call.widestBox[0], call.widestBox[1], call.widestBox[2]}});
    }
    if (logged) {
        LedgerEntry closed("MainEntry returned", {}, {cmd});
        closed.result = err;
        closed.callId = call.id;
        state_->ledger.Append(std::move(closed));
    }

    WorkerPool *const pool = state_->pool.get();
    // The layer is checked as well as the output, so a module that writes outside the rows of its
    // input is noticed too.
    frame.guardsIntact = (frame.layer == nullptr || frame.layer->GuardsIntact(pool)) &&
                         (!frame.outputWorld || frame.outputWorld->GuardsIntact(pool));
    frame.checkoutsLeftOut = static_cast<int>(call.checkedOut.size());
    frame.suitesLeftHeld = 0;
    // Adds up counts, so a suite acquired twice and released once is reported as 1.
    for (const auto &entry : call.held) frame.suitesLeftHeld += entry.second;
    {
        std::lock_guard<std::mutex> lock(state_->balanceMutex);
        // Checkouts join the host's balance here, as the call ends; suites were already counted at
        // each acquire and release.
        state_->checkoutsLeftOut += frame.checkoutsLeftOut;
    }
    // The call dies here; nothing may reach it through the frame afterwards.
    frame.in_data.effect_ref = nullptr;
    return err;
}

PF_Err Host::About(std::string *text) {
    auto frame = MakeFrame(PF_Cmd_ABOUT);
    const PF_Err err = Dispatch(PF_Cmd_ABOUT, *frame);
    if (text != nullptr) {
        // The module may fill the whole field and leave no terminator, so the length is measured
        // only up to the field's size.
        const char *msg = frame->out_data.return_msg;
        *text = std::string(msg, strnlen(msg, kReturnMsgSize));
    }
    return err;
}

PF_Err Host::GlobalSetup() {
    auto frame = MakeFrame(PF_Cmd_GLOBAL_SETUP);
    const PF_Err err = Dispatch(PF_Cmd_GLOBAL_SETUP, *frame);
    // The answers are stored whatever the command returned, so a caller should look at the error
    // code before relying on them.
    version_ = frame->out_data.my_version;
    outFlags_ = frame->out_data.out_flags;
    outFlags2_ = frame->out_data.out_flags2;
    return err;
}

PF_Err Host::ParamsSetup() {
    // The store is emptied before the command because the module's definitions are added to it
    // while the command runs. Until every check has passed, paramsReady_ stays false and Refusal
    // turns away each frame, so a failed second set-up also disables a host that worked before.
    state_->params.Clear();
    paramsReady_ = false;
    lastError_.clear();
    auto frame = MakeFrame(PF_Cmd_PARAMS_SETUP);
    const PF_Err err = Dispatch(PF_Cmd_PARAMS_SETUP, *frame);
    // An error of the module's own leaves lastError_ empty; that text is kept for what the host
    // finds wrong.
    if (err != PF_Err_NONE) return err;
    // Both numbers include the layer: a module that adds five parameters must announce 6. The
    // message takes one off the store's size to name only those added.
    if (frame->out_data.num_params != state_->params.size()) {
        lastError_ = "the module announced " + std::to_string(frame->out_data.num_params) +
                     " parameters but added " + std::to_string(state_->params.size() - 1) +
                     " after the layer";
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    paramsReady_ = true;
    return PF_Err_NONE;
}

// Returns the first reason found. Both halves of a render call it, so a set-up result kept for
// later is tested again against the host's present parameters.
std::string Host::Refusal(A_long layerWidth, A_long layerHeight, std::optional<Depth> layerDepth,
                          const RenderRequest &request) const {
    if (!paramsReady_) return "the parameters are not set up; run parameter set-up first";
    if (request.downsample < 1) {
        return "downsample " + std::to_string(request.downsample) + " is not 1 or more";
    }
    if (layerWidth < 1 || layerHeight < 1) return "the layer has no pixels";
    // Frame set-up from a size alone passes no depth, and the comparison is then skipped.
    if (layerDepth && *layerDepth != request.depth) {
        return "the layer's depth differs from the request's";
    }
    if (request.timeScale == 0 || request.pixelAspect.num <= 0 || request.pixelAspect.den == 0) {
        return "time scale and pixel aspect must be positive";
    }
    if (request.params != nullptr && !SameDefinitions(*request.params, state_->params)) {
        return "the request's parameters are not those the module set up";
    }
    const double ticks = request.timeSeconds * double(request.timeScale);
    // Negated so that NaN is refused along with times that are too large. At a scale of 30000 the
    // limit is about 71582 seconds either way. Requests that pass never reach the saturation in
    // TimeValue.
    if (!(std::fabs(ticks) <= 2147483647.0)) return "the time does not fit the host's time values";
    return {};
}

// Sends the command with no world in the frame: frame->layer stays null, so Dispatch registers no
// layer to sample and has no guard bytes to check. The result keeps a copy of the request, but
// request.params is a pointer in it, so that store must outlive the later render.
FrameSetupResult Host::SetUpFrame(A_long layerWidth, A_long layerHeight,
                                  std::optional<Depth> layerDepth, const RenderRequest &request) {
    FrameSetupResult result;
    result.layerWidth = layerWidth;
    result.layerHeight = layerHeight;
    result.request = request;
    result.error = Refusal(layerWidth, layerHeight, layerDepth, request);
    if (!result.error.empty()) {
        result.err = PF_Err_BAD_CALLBACK_PARAM;
        return result;
    }
    try {
        auto frame = std::make_unique<CallFrame>();
        frame->timeSeconds = request.timeSeconds;
        frame->downsample = request.downsample;
        frame->fullWidth = layerWidth;
        frame->fullHeight = layerHeight;
        // The layer as the module would render it, but a record of its size
        // alone: frame set-up sizes the output and reads no pixel.
        PF_EffectWorld sized{};
        // The side is rounded up: 1921 pixels at downsample 2 become 961. It has to agree with the
        // layer Downsample makes at render time.
        sized.width = DownsampledSide(layerWidth, request.downsample);
        sized.height = DownsampledSide(layerHeight, request.downsample);
        sized.world_flags = request.depth == Depth::Sixteen ? PF_WorldFlag_DEEP : 0;
        sized.extent_hint = {0, 0, sized.width, sized.height};
        sized.pix_aspect_ratio = {1, 1};
        FillRecords(*frame, PF_Cmd_FRAME_SETUP, request, &sized);
        result.frameSetupErr = Dispatch(PF_Cmd_FRAME_SETUP, *frame);
        result.guardsIntact = frame->guardsIntact;
        result.checkoutsLeftOut = frame->checkoutsLeftOut;
        result.suitesLeftHeld = frame->suitesLeftHeld;
        // On failure the size and origin in the result stay 0, and err carries the module's own
        // code.
        if (result.frameSetupErr != PF_Err_NONE) {
            result.err = result.frameSetupErr;
            result.error = "frame set-up failed with error " + std::to_string(result.err);
            return result;
        }
        const PF_OutData &answer = frame->out_data;
        result.width = answer.width;
        result.height = answer.height;
        result.originH = answer.origin.h;
        result.originV = answer.origin.v;
    } catch (const std::bad_alloc &) {
        result.err = PF_Err_OUT_OF_MEMORY;
        result.error = "the host ran out of memory";
    }
    return result;
}

FrameSetupResult Host::FrameSetup(A_long layerWidth, A_long layerHeight,
                                  const RenderRequest &request) {
    return SetUpFrame(layerWidth, layerHeight, std::nullopt, request);
}

// A failed set-up is not tested here; the second Render reports it. The guard and leak findings of
// both commands are merged so that the caller sees the whole frame in one result.
RenderResult Host::Render(const World &layer, const RenderRequest &request) {
    const FrameSetupResult setup =
        SetUpFrame(layer.width(), layer.height(), layer.depth(), request);
    RenderResult result = Render(layer, setup, request.outputRoomBytes);
    result.guardsIntact = setup.guardsIntact && result.guardsIntact;
    result.checkoutsLeftOut += setup.checkoutsLeftOut;
    result.suitesLeftHeld += setup.suitesLeftHeld;
    return result;
}

RenderResult Host::Render(const World &layer, const FrameSetupResult &setup,
                          size_t outputRoomBytes) {
    RenderResult result;
    const auto refuse = [&result](PF_Err err, const std::string &message) {
        result.err = err;
        result.error = message;
        // The result is captured by reference, so a plain return would copy it. Callers return at
        // once, as the outer result is moved from after this.
        return std::move(result);
    };
    const RenderRequest &request = setup.request;
    if (std::string why = Refusal(layer.width(), layer.height(), layer.depth(), request);
        !why.empty()) {
        return refuse(PF_Err_BAD_CALLBACK_PARAM, why);
    }
    // The stored output size and origin were worked out for one layer size, so a layer of another
    // size cannot use them.
    if (layer.width() != setup.layerWidth || layer.height() != setup.layerHeight) {
        return refuse(PF_Err_BAD_CALLBACK_PARAM, "the layer is " + std::to_string(layer.width()) +
                                                     " x " + std::to_string(layer.height()) +
                                                     ", but its frame set-up was for " +
                                                     std::to_string(setup.layerWidth) + " x " +
                                                     std::to_string(setup.layerHeight));
    }
    // Passes the set-up's codes and message on unchanged; rendered stays false because no render
    // command was sent.
    if (setup.err != PF_Err_NONE) {
        result.frameSetupErr = setup.frameSetupErr;
        return refuse(setup.err, setup.error);
    }

    try {
        // The layer the module saw at frame set-up, now with its pixels.
        auto render = std::make_unique<CallFrame>();
        render->timeSeconds = request.timeSeconds;
        render->downsample = request.downsample;
        render->fullWidth = layer.width();
        render->fullHeight = layer.height();
        if (request.downsample > 1) {
            render->ownedLayer = Downsample(layer, request.downsample, state_->pool.get());
            render->layer = &*render->ownedLayer;
        } else {
            render->layer = &layer;
        }
        // Needs render->layer, which is why the downsampling comes first. The time and factor are
        // the ones frame set-up used, so the module sees the same parameter values as long as the
        // store has not changed.
        FillRecords(*render, PF_Cmd_RENDER, request, &render->layer->effectWorld());
        if (!AllocateOutput(*render, setup.width, setup.height,
                            PF_Point{setup.originH, setup.originV}, request.depth, &result.error,
                            outputRoomBytes)) {
            // A size over the budget, an empty size and a failed allocation all end as out of
            // memory; the message tells them apart.
            result.err = PF_Err_OUT_OF_MEMORY;
            result.error = "frame set-up asked for more than the host gives: " + result.error;
            return result;
        }
        result.originH = setup.originH;
        result.originV = setup.originV;
        if (request.kept) render->keptArea = KeptOutputArea(setup);

        result.renderErr = Dispatch(PF_Cmd_RENDER, *render);
        result.rendered = true;
        result.guardsIntact = render->guardsIntact;
        result.checkoutsLeftOut = render->checkoutsLeftOut;
        result.suitesLeftHeld = render->suitesLeftHeld;
        // Moved out even when the module returned an error, so a caller can inspect what was
        // drawn. It must come after Dispatch, which checks the guards of this world.
        result.output = std::move(render->outputWorld);
        if (result.renderErr != PF_Err_NONE) {
            result.err = result.renderErr;
            result.error = "render failed with error " + std::to_string(result.err);
        }
        return result;
    } catch (const std::bad_alloc &) {
        result.err = PF_Err_OUT_OF_MEMORY;
        result.error = "the host ran out of memory";
        return result;
    }
}

PF_Rect KeptOutputArea(const FrameSetupResult &setup) {
    // The size is the module's unchecked answer, so negative values are held to 0 and give an
    // empty area.
    PF_Rect area = {0, 0, std::max<A_long>(setup.width, 0), std::max<A_long>(setup.height, 0)};
    if (const std::optional<PF_Rect> &kept = setup.request.kept) {
        // Layer pixel (0, 0) lies at the origin of the output; the sums are
        // formed wide, since a front may keep any rectangle and a module
        // answer any origin.
        const auto held = [](int64_t value, A_long high) {
            return static_cast<A_long>(std::clamp<int64_t>(value, 0, high));
        };
        // With an output of 120 x 90 and an origin of (10, 5), keeping {-50, 0, 20, 80} gives {0,
        // 5, 30, 85}: the left edge would be -40 and is held to 0. The new rectangle is built in
        // full before it is assigned, so the limits are still those of the whole output.
        area = {held(int64_t(kept->left) + setup.originH, area.right),
                held(int64_t(kept->top) + setup.originV, area.bottom),
                held(int64_t(kept->right) + setup.originH, area.right),
                held(int64_t(kept->bottom) + setup.originV, area.bottom)};
    }
    // A rectangle wholly off the output collapses onto one edge when held. All such cases become
    // the same empty rectangle.
    if (area.left >= area.right || area.top >= area.bottom) return PF_Rect{0, 0, 0, 0};
    return area;
}

RenderMemory Host::MemoryOfRender(const FrameSetupResult &setup) const {
    const RenderRequest &request = setup.request;
    const int n = std::max(1, request.downsample);
    const A_long width = DownsampledSide(setup.layerWidth, n);
    const A_long height = DownsampledSide(setup.layerHeight, n);
    RenderMemory memory;
    // At full resolution the render reads the caller's layer directly, so only a reduced copy adds
    // to the host's memory.
    if (n > 1) memory.layer = World::RowsBytes(width, height, request.depth);
    memory.output = World::RowsBytes(setup.width, setup.height, request.depth);
    // Draft renders sample the nearest pixel, which needs no table.
    if (request.quality == PF_Quality_HI) {
        // Sized for the layer the module sees, after the downsample, and an upper bound: a render
        // whose boxes stay small may build less.
        memory.tables = AreaSampler::MostTableBytes(width, height, request.depth, LayerSampling());
    }
    return memory;
}

SamplerOptions Host::LayerSampling() const {
    // A table the layer's sampler builds is built by as many threads as the
    // iteration has.
    SamplerOptions sampling;
    sampling.buildThreads = state_->pool->threads();
    return sampling;
}

}  // namespace refhost
