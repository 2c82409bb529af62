// The reference host's driver, callbacks and fault switches, seen through the
// tests' fake module, whose "Mode" slider picks what it does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_mode.h"
#include "refhost/host.h"

namespace {

using refhost::Depth;
using refhost::Host;
using refhost::RenderRequest;
using refhost::RenderResult;
using refhost::World;
using refhost_test::FakeMode;
using testing::ElementsAre;

// Drives a Host against the fake module and checks what a caller can observe: pixels, errors, the
// ledger of calls, and the suites and checkouts still out. The fixture loads the module and sets
// up its parameters on a new Host; a test then picks a mode, renders a layer or dispatches a frame
// it made, and reads the outcome back. Start replaces the host, and with it the parameter values,
// counters and ledger, so SetMode has to come after it. Expected pixels are computed from the
// layer, with no stored images.
constexpr int kMode = 1;  // the fake's parameters: Mode, Choice, Flag, Spot
constexpr int kSpot = 4;
constexpr A_long kOriginH = 2;  // where the fake puts the layer in its output
constexpr A_long kOriginV = 1;

// Red follows the column, green the row and blue the seed, so a pixel taken from the wrong place
// or the wrong layer shows. With seed 0, (2, 1) is {255, 20, 20, 0}. Values wrap at 256: row 13 of
// the tallest layer used here gets green 260 - 256 = 4, which no other row has.
World Gradient(A_long w, A_long h, int seed = 0) {
    World layer(w, h, Depth::Eight);
    for (A_long y = 0; y < h; ++y) {
        for (A_long x = 0; x < w; ++x) {
            layer.Pixel8(x, y) = {255, A_u_char(10 * x + seed), A_u_char(20 * y), A_u_char(seed)};
        }
    }
    return layer;
}

// PF_Pixel is four single bytes with no padding, so comparing memory compares the channels and
// nothing else.
bool SamePixel(const PF_Pixel &a, const PF_Pixel &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The fake's Shift mode: the layer moved by the origin, transparent around it.
void ExpectShifted(const World &out, const World &seen) {
    // The second argument is the layer as the module saw it, already reduced for a downsampled
    // render. A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_EQ(out.width(), seen.width() + 2 * kOriginH);
    ASSERT_EQ(out.height(), seen.height() + 2 * kOriginV);
    for (A_long y = 0; y < out.height(); ++y) {
        for (A_long x = 0; x < out.width(); ++x) {
            const A_long sx = x - kOriginH, sy = y - kOriginV;
            const bool inside = sx >= 0 && sy >= 0 && sx < seen.width() && sy < seen.height();
            const PF_Pixel expected = inside ? seen.Pixel8(sx, sy) : PF_Pixel{};
            ASSERT_TRUE(SamePixel(out.Pixel8(x, y), expected)) << x << ", " << y;
        }
    }
}

class HostTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        module = refhost::Module::Load(REFHOST_FAKE_PATH, &error);
        ASSERT_NE(module, nullptr) << error;
        Start({});
    }

    // ParamsSetup runs the module once, so a new host's ledger already holds one MainEntry; tests
    // that count calls either clear the ledger or allow for it. The new host is built before the
    // old one is destroyed, so two share the module for a moment.
    void Start(refhost::HostOptions options) {
        host = std::make_unique<Host>(*module, std::move(options));
        ASSERT_EQ(host->ParamsSetup(), PF_Err_NONE) << host->lastError();
    }

    // Takes the plain slider value; the fake sees it in 16.16, LongMessage as 5 << 16.
    void SetMode(FakeMode mode) {
        std::string error;
        ASSERT_TRUE(host->params().Set(kMode, static_cast<double>(mode), &error)) << error;
    }

    // Draft quality, for which the host builds no sampling tables.
    static RenderRequest Nearest() {
        RenderRequest request;
        request.quality = PF_Quality_LO;
        return request;
    }

    // Declared before host because members are destroyed in reverse order: the host was built on
    // this module and has to go first.
    std::unique_ptr<refhost::Module> module;
    std::unique_ptr<Host> host;
};

TEST_F(HostTest, RendersAFrameThroughFrameSetupOutputAndIteration) {
    const World layer = Gradient(5, 3);
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        // The same host serves both passes, so the counts below would otherwise include the
        // parameter set-up and the pass before.
        host->ledger().Clear();
        RenderRequest request = Nearest();
        request.downsample = n;
        const RenderResult r = host->Render(layer, request);
        ASSERT_EQ(r.err, PF_Err_NONE) << r.error;
        ASSERT_TRUE(r.output.has_value());
        // The same at 1/2, because the fake adds its margin in pixels of the reduced layer: 3 x 2
        // becomes 7 x 4.
        EXPECT_EQ(r.originH, kOriginH);
        EXPECT_EQ(r.originV, kOriginV);
        EXPECT_TRUE(r.guardsIntact);
        // At 1/2 the module works on the 3 x 2 reduction of the layer.
        ExpectShifted(*r.output, refhost::Downsample(layer, n));

        // The host's extent hint is the whole output in layer coordinates, so
        // shifted by the origin it covers the output exactly.
        const auto iterations = host->ledger().Entries("iterate");
        ASSERT_EQ(iterations.size(), 1u);
        // For the full-size pass this is 0, 0, 9, 5, 0, 5: the area's edges, then the progress
        // range the fake passes, zero to the number of rows.
        EXPECT_THAT(iterations[0].args, ElementsAre(0, 0, r.output->width(), r.output->height(), 0,
                                                    r.output->height()));
        EXPECT_EQ(host->ledger().Count("AcquireSuite", kPFIterate8Suite), 1u);
        EXPECT_EQ(host->suitesHeld(), 0);
        EXPECT_EQ(host->badAreaSamples(), 0);
    }
}

// Frame set-up alone, from the layer's size: the answer Render's own set-up
// gives, and a render that takes it and sends only the render command.
TEST_F(HostTest, FrameSetupAloneIsTheAnswerARenderTakes) {
    const World layer = Gradient(5, 3);
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        RenderRequest request = Nearest();
        request.downsample = n;
        // The reference for the split path below: one call that does its own frame set-up and then
        // renders.
        const RenderResult whole = host->Render(layer, request);
        ASSERT_EQ(whole.err, PF_Err_NONE) << whole.error;

        host->ledger().Clear();
        const refhost::FrameSetupResult setup = host->FrameSetup(5, 3, request);
        ASSERT_EQ(setup.err, PF_Err_NONE) << setup.error;
        EXPECT_EQ(setup.width, whole.output->width());
        EXPECT_EQ(setup.height, whole.output->height());
        EXPECT_EQ(setup.originH, kOriginH);
        EXPECT_EQ(setup.originV, kOriginV);
        EXPECT_TRUE(setup.guardsIntact);
        // Frame set-up enters the module once and the render that takes its answer once more. A
        // render that repeated the set-up would bring the count to 3.
        EXPECT_EQ(host->ledger().Count("MainEntry"), 1u);

        const RenderResult r = host->Render(layer, setup, 0);
        ASSERT_EQ(r.err, PF_Err_NONE) << r.error;
        EXPECT_EQ(host->ledger().Count("MainEntry"), 2u) << "the render alone";
        EXPECT_TRUE(r.output->SamePixels(*whole.output));
        EXPECT_EQ(r.originH, kOriginH);

        // What the render held: its output's rows, and at 1/2 the reduced
        // layer's. Draft renders build no table.
        const refhost::RenderMemory memory = host->MemoryOfRender(setup);
        const PF_EffectWorld &out = r.output->effectWorld();
        // Counted by rowbytes rather than by width, so whatever the host adds to a row is
        // included.
        EXPECT_EQ(memory.output, int64_t(out.rowbytes) * out.height);
        // At full size the host needs no layer of its own. At 1/2 it holds the reduced one, 3 x 2,
        // hence two rows.
        EXPECT_EQ(memory.layer,
                  n == 1 ? 0 : refhost::Downsample(layer, n).effectWorld().rowbytes * 2);
        EXPECT_EQ(memory.tables, 0);
    }
    // A default request, unlike Nearest's, does count tables, and the estimate is the most they
    // can take for a 5 x 3 layer.
    RenderRequest high;
    EXPECT_EQ(host->MemoryOfRender(host->FrameSetup(5, 3, high)).tables,
              refhost::AreaSampler::MostTableBytes(5, 3, Depth::Eight));
}

TEST_F(HostTest, RenderRefusesASetUpOfAnotherFrameOrAFailedOne) {
    const refhost::FrameSetupResult setup = host->FrameSetup(5, 3, Nearest());
    // Cleared so that the zero MainEntry count further down covers both refusals that follow.
    host->ledger().Clear();
    const RenderResult other = host->Render(Gradient(6, 3), setup, 0);
    EXPECT_EQ(other.err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_NE(other.error.find("was for 5 x 3"), std::string::npos) << other.error;

    // A second host on the same module whose parameters were never set up. Its failed answer is
    // then handed to the first host, which has to refuse it without entering the module.
    Host fresh(*module);
    const refhost::FrameSetupResult early = fresh.FrameSetup(5, 3, Nearest());
    EXPECT_NE(early.error.find("parameters are not set up"), std::string::npos) << early.error;
    const RenderResult r = host->Render(Gradient(5, 3), early, 0);
    EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_FALSE(r.rendered);
    EXPECT_EQ(host->ledger().Count("MainEntry"), 0u);

    // An answer the host will not allocate is refused at the render, as
    // Render refuses it.
    SetMode(FakeMode::EmptyOutput);
    // Comes after the count above because this set-up does enter the module, which answers success
    // with a width of 0.
    const refhost::FrameSetupResult empty = host->FrameSetup(5, 3, Nearest());
    EXPECT_EQ(empty.err, PF_Err_NONE);
    EXPECT_EQ(empty.width, 0);
    const RenderResult none = host->Render(Gradient(5, 3), empty, 0);
    EXPECT_EQ(none.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_NE(none.error.find("has no pixels"), std::string::npos) << none.error;
}

// A front that renders for hours turns the record of calls off; the host
// serves the module the same, and keeps its balance of suites all the same.
TEST_F(HostTest, WithoutALedgerRendersTheSameAndRecordsNothing) {
    const World layer = Gradient(5, 3);
    const RenderResult logged = host->Render(layer, Nearest());
    ASSERT_EQ(logged.err, PF_Err_NONE) << logged.error;
    // Shows that the ledger records by default; without this the zero below would prove nothing.
    EXPECT_GT(host->ledger().Entries().size(), 0u);

    refhost::HostOptions quiet;
    quiet.keepLedger = false;
    // Replaces the host that made the logged render; the result stays valid for the comparison
    // below.
    Start(quiet);
    const RenderResult r = host->Render(layer, Nearest());
    ASSERT_EQ(r.err, PF_Err_NONE) << r.error;
    ASSERT_TRUE(r.output.has_value());
    EXPECT_TRUE(r.output->SamePixels(*logged.output));
    // Zero even though Start ran the parameter set-up, so those calls went unrecorded too.
    EXPECT_EQ(host->ledger().Entries().size(), 0u);
    EXPECT_EQ(host->suitesHeld(), 0);
    EXPECT_EQ(host->checkoutsOutstanding(), 0);
}

TEST_F(HostTest, FramesCarryTheRequestAndTheParametersAtItsTime) {
    std::string error;
    // Between these keys Spot is (20, 30) at 0.5 seconds, the frame's time, and (30, 40) at 1.0,
    // one step later.
    ASSERT_TRUE(host->params().SetKeyframe(kSpot, 0.0, {10, 20}, &error));
    ASSERT_TRUE(host->params().SetKeyframe(kSpot, 1.0, {30, 40}, &error));
    SetMode(FakeMode::CheckoutNextFrame);
    const World layer = Gradient(5, 3);
    RenderRequest request;
    request.timeSeconds = 0.5;
    request.timeStep = 15000;  // half a second at the default scale of 30000
    request.downsample = 2;
    request.pixelAspect = {3, 2};

    // Builds the frame without entering the module, so its fields can be checked before Dispatch
    // runs it.
    auto frame = host->MakeFrame(PF_Cmd_RENDER, &layer, request);
    const PF_InData &in = frame->in_data;
    // 0.5 seconds times the scale of 30000.
    EXPECT_EQ(in.current_time, 15000);
    EXPECT_EQ(in.time_scale, 30000u);
    // 5 x 3 halved rounds up to 3 x 2.
    EXPECT_EQ(in.width, 3);
    EXPECT_EQ(in.height, 2);
    EXPECT_EQ(in.downsample_x.num, 1);
    EXPECT_EQ(in.downsample_x.den, 2u);
    EXPECT_EQ(in.downsample_y.den, 2u);
    EXPECT_EQ(in.pixel_aspect_ratio.num, 3);
    EXPECT_EQ(in.pixel_aspect_ratio.den, 2u);
    EXPECT_EQ(in.num_params, 5);
    // A null pointer closes the array after the five parameters.
    EXPECT_EQ(frame->params.back(), nullptr);
    // The array holds the values at the current time, (20, 30), at 1/2.
    EXPECT_EQ(frame->params[kSpot]->u.td.x_value, 10 << 16);
    EXPECT_EQ(frame->params[kSpot]->u.td.y_value, 15 << 16);
    EXPECT_EQ(frame->params[0]->u.ld.width, 3);

    // A checkout gives the value at the time asked for: one step on, (30, 40).
    ASSERT_EQ(host->Dispatch(PF_Cmd_RENDER, *frame), PF_Err_NONE);
    // Points are handed over in reduced pixels: (30, 40) at 1/2 is (15, 20), and 15 * 65536 =
    // 983040, 20 * 65536 = 1310720.
    EXPECT_STREQ(frame->out_data.return_msg, "983040 1310720");
    EXPECT_EQ(frame->checkoutsLeftOut, 0);
    const auto checkouts = host->ledger().Entries("checkout_param");
    ASSERT_EQ(checkouts.size(), 1u);
    // Index, time, step and scale as the module asked for them; the time is 15000 + 15000.
    EXPECT_THAT(checkouts[0].args, ElementsAre(kSpot, 30000, 15000, 30000));
    const auto checkins = host->ledger().Entries("checkin_param");
    ASSERT_EQ(checkins.size(), 1u);
    EXPECT_THAT(checkins[0].args, ElementsAre(kSpot));
}

TEST_F(HostTest, SprintfIntoReturnMsgStopsAtItsEnd) {
    SetMode(FakeMode::LongMessage);
    const World layer = Gradient(5, 3);
    auto frame = host->MakeFrame(PF_Cmd_RENDER, &layer);
    // A sentinel: a terminator written one byte too far would change it.
    frame->out_data.start_sampL = 0x5EED;  // the field right after return_msg
    // The fake fails unless sprintf answers the 255 characters it stored.
    ASSERT_EQ(host->Dispatch(PF_Cmd_RENDER, *frame), PF_Err_NONE);
    // The 255 characters and their terminator fill the 256 bytes. The limit makes a missing
    // terminator read as 256 instead of running on into the next field.
    EXPECT_EQ(strnlen(frame->out_data.return_msg, 256), 255u);
    EXPECT_EQ(frame->out_data.start_sampL, 0x5EED);
}

TEST_F(HostTest, ReportsWhatAModuleLeavesBehindOrBreaks) {
    const World layer = Gradient(5, 3);
    const RenderResult leak = [&] {
        SetMode(FakeMode::Leak);
        return host->Render(layer, Nearest());
    }();
    EXPECT_EQ(leak.suitesLeftHeld, 1);
    EXPECT_EQ(leak.checkoutsLeftOut, 1);
    // The host's totals outlast the render, so this suite and this checkout stay counted for the
    // rest of the test.
    EXPECT_EQ(host->suitesHeld(), 1);
    EXPECT_EQ(host->checkoutsOutstanding(), 1);

    SetMode(FakeMode::Scribble);
    const RenderResult scribble = host->Render(layer, Nearest());
    // The module reports success, so the broken guard is the only sign of the stray byte.
    EXPECT_EQ(scribble.err, PF_Err_NONE);
    EXPECT_FALSE(scribble.guardsIntact);

    SetMode(FakeMode::BadArea);
    const RenderResult bad = host->Render(layer, Nearest());
    EXPECT_EQ(bad.err, PF_Err_NONE);
    // One bad sample for each pixel of the 9 x 5 output, 45 in all. They are answered all the
    // same, as the success above shows.
    EXPECT_EQ(host->badAreaSamples(), bad.output->width() * bad.output->height());
    EXPECT_EQ(host->areaSamples(), host->badAreaSamples()) << "only BadArea sampled";
}

// A sample of the layer, of the output (a world of the call with no sampler
// of its own) and of a world that is not the host's: the first two answered
// and counted, the last refused and not counted, on any number of threads.
TEST_F(HostTest, SamplesWorldsOfTheCallOnlyAndCountsThem) {
    const World layer = Gradient(7, 4);
    // One thread and several: the counts have to come out the same when rows are shared out.
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        refhost::HostOptions options;
        options.threads = threads;
        Start(options);
        SetMode(FakeMode::SampleWorlds);
        const RenderResult r = host->Render(layer, Nearest());
        ASSERT_EQ(r.err, PF_Err_NONE) << r.error;
        int64_t sampled = 0;
        for (A_long y = 0; y < r.output->height(); ++y) {
            for (A_long x = 0; x < r.output->width(); ++x) {
                const A_long sx = x - kOriginH, sy = y - kOriginV;
                const bool inside = sx >= 0 && sy >= 0 && sx < layer.width() && sy < layer.height();
                // Columns with x % 3 == 1 keep this transparent black, since they read an output
                // nobody has written yet. So do shifted columns that fall outside the layer.
                PF_Pixel expected{};
                if (x % 3 == 0 && inside) expected = layer.Pixel8(sx, sy);
                if (x % 3 == 2) expected = {1, 2, 3, 4};
                // Adds 1 for the two kinds of column the host answers. The output is 11 x 6, where
                // 8 of 11 columns count, so the total is 48.
                sampled += x % 3 != 2;
                ASSERT_TRUE(SamePixel(r.output->Pixel8(x, y), expected)) << x << ", " << y;
            }
        }
        EXPECT_EQ(host->areaSamples(), sampled);
        EXPECT_EQ(host->badAreaSamples(), 0);
    }
}

// With a source world the pixel function sees its pixels at the output's
// coordinates and transparent black beyond them, whether or not a fault
// that counts the pixels is armed.
TEST_F(HostTest, IteratesOverASourceWorld) {
    const World layer = Gradient(6, 3);
    // -1 leaves the fault off. 1 << 40 arms it at a count that the 50 pixels of the 10 x 5 output
    // never reach, so the host has to count pixels without failing.
    for (int64_t failAfter : {int64_t(-1), int64_t(1) << 40}) {
        SCOPED_TRACE(failAfter);
        refhost::HostOptions options;
        options.threads = 2;
        options.faults.failIterateAfterPixels = failAfter;
        Start(options);
        SetMode(FakeMode::IterateSource);
        const RenderResult r = host->Render(layer, Nearest());
        ASSERT_EQ(r.err, PF_Err_NONE) << r.error;
        for (A_long y = 0; y < r.output->height(); ++y) {
            for (A_long x = 0; x < r.output->width(); ++x) {
                // No shift by the origin here: the source is read at the output's own coordinates,
                // so the layer lands in the top left corner.
                const bool inside = x < layer.width() && y < layer.height();
                const PF_Pixel expected = inside ? layer.Pixel8(x, y) : PF_Pixel{};
                ASSERT_TRUE(SamePixel(r.output->Pixel8(x, y), expected)) << x << ", " << y;
            }
        }
    }
}

TEST_F(HostTest, RefusesOutputsItCannotOrWillNotAllocate) {
    const World layer = Gradient(5, 3);
    struct Case {
        FakeMode mode;
        int64_t budget;
        const char *reason;
    };
    // 30000 x 30000 is 900,000,000 pixels against a budget of 67,108,864. The last case misses by
    // one: 5 x 3 grows to 9 x 5 = 45 pixels, and 44 are allowed.
    const Case cases[] = {
        {FakeMode::HugeOutput, int64_t(1) << 26, "30000 x 30000 exceeds the host's budget"},
        {FakeMode::EmptyOutput, int64_t(1) << 26, "has no pixels"},
        {FakeMode::Shift, 44, "9 x 5 exceeds the host's budget of 44"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        refhost::HostOptions options;
        options.pixelBudget = c.budget;
        Start(options);
        SetMode(c.mode);
        const RenderResult r = host->Render(layer, Nearest());
        EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
        // The module's own answer was fine; the host refuses between frame set-up and render, so
        // the render command is never sent.
        EXPECT_EQ(r.frameSetupErr, PF_Err_NONE);
        EXPECT_FALSE(r.rendered);
        EXPECT_FALSE(r.output.has_value());
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    }
}

TEST_F(HostTest, RefusesRequestsItCannotServe) {
    const World layer = Gradient(5, 3);
    RenderRequest zero;
    zero.downsample = 0;
    RenderRequest deep;
    // The layer is 8-bit, so the request and the layer disagree.
    deep.depth = Depth::Sixteen;
    RenderRequest noScale;
    noScale.timeScale = 0;
    for (const RenderRequest &request : {zero, deep, noScale}) {
        const RenderResult r = host->Render(layer, request);
        EXPECT_NE(r.err, PF_Err_NONE);
        EXPECT_FALSE(r.error.empty());
    }
    // The one call is the fixture's, from Start; none of the three requests reached the module.
    EXPECT_EQ(host->ledger().Count("MainEntry"), 1u) << "only the parameter set-up ran";

    Host fresh(*module);
    const RenderResult r = fresh.Render(layer, {});
    EXPECT_NE(r.error.find("parameters are not set up"), std::string::npos) << r.error;
}

// Each switch, and what the module then sees.
TEST_F(HostTest, FaultSwitches) {
    const World layer = Gradient(5, 3);
    struct Case {
        const char *name;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing.
        void (*arm)(refhost::Faults &);
        FakeMode mode;
        PF_Err expected;  // the render's result
    };
    const Case cases[] = {
        {"iteration suite refused",
         [](refhost::Faults &f) {
             // Suite name, version and the host's answer. The fake turns the 9 into its own error,
             // so the case does not expect 9.
             f.refuseSuites.push_back({kPFIterate8Suite, 1, 9});
         },
         FakeMode::Shift, PF_Err_BAD_CALLBACK_PARAM},
        {"iteration suite null",
         [](refhost::Faults &f) {
             // Version -1 matches whichever version is asked for. The answer 0 claims success
             // without a suite, which exercises the fake's null check.
             f.refuseSuites.push_back({kPFIterate8Suite, -1, 0});
         },
         FakeMode::Shift, PF_Err_BAD_CALLBACK_PARAM},
        {"sample fails",
         [](refhost::Faults &f) {
             // The error travels from area_sample through the pixel function and iterate to the
             // render's result, unchanged at each step.
             f.failSampleAt = 7;
             f.sampleError = 33;
         },
         FakeMode::Shift, 33},
        {"iterate fails",
         [](refhost::Faults &f) {
             f.failIterateAfterPixels = 10;
             f.iterateError = 34;
         },
         FakeMode::CountPixels, 34},
        {"checkout fails",
         [](refhost::Faults &f) {
             // Tied to Spot, the parameter this mode checks out.
             f.checkoutError = 35;
             f.checkoutErrorIndex = kSpot;
         },
         FakeMode::CheckoutNextFrame, 35},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        refhost::HostOptions options;
        options.threads = 4;
        // Armed before Start, so the fault is already in place while the parameters are set up.
        c.arm(options.faults);
        Start(options);
        SetMode(c.mode);
        // No frame set-up runs on this path, so the output has the layer's size, 15 pixels. The
        // limits of 7 samples and 10 pixels are both reached within it.
        auto frame = host->MakeFrame(PF_Cmd_RENDER, &layer, Nearest());
        EXPECT_EQ(host->Dispatch(PF_Cmd_RENDER, *frame), c.expected) << host->ledger().Dump();
        // Holds for the failing cases too: a refused suite or a failed checkout must not count as
        // held.
        EXPECT_EQ(host->suitesHeld(), 0);
        EXPECT_EQ(host->checkoutsOutstanding(), 0);
        if (c.mode == FakeMode::CountPixels) {
            // Exactly N pixels ran, however many threads shared the rows.
            EXPECT_STREQ(frame->out_data.return_msg, "10");
        }
    }
    // A refused suite is in the ledger with the host's answer.
    Start({});
    // Armed on a running host this time, after its parameter set-up, and in force from the next
    // call.
    host->faults().refuseSuites.push_back({kPFIterate8Suite, -1, 9});
    host->Render(layer, Nearest());
    const auto acquired = host->ledger().Entries("AcquireSuite");
    // One entry: the fake gives up at the first refusal.
    ASSERT_EQ(acquired.size(), 1u);
    EXPECT_EQ(acquired[0].result, 9);
}

// A user who cancels stops the iteration before its next row, and the
// module hands the host's answer back as the render's result.
TEST_F(HostTest, CancelledWatchStopsIterationAtTheNextRow) {
    refhost::RenderWatch watch;
    refhost::HostOptions options;
    options.threads = 2;
    options.watch = &watch;
    Start(options);
    SetMode(FakeMode::CountPixels);
    const World layer = Gradient(5, 3);

    auto frame = host->MakeFrame(PF_Cmd_RENDER, &layer, Nearest());
    ASSERT_EQ(host->Dispatch(PF_Cmd_RENDER, *frame), PF_Err_NONE);
    // 5 x 3 pixels, since dispatching a made frame skips frame set-up and its margin.
    EXPECT_STREQ(frame->out_data.return_msg, "15");
    EXPECT_EQ(watch.rows.load(), 3) << "every row of the area counts once";

    watch.cancel = true;
    // A new frame, so that the message read below comes from this dispatch and not from the one
    // before.
    frame = host->MakeFrame(PF_Cmd_RENDER, &layer, Nearest());
    EXPECT_EQ(host->Dispatch(PF_Cmd_RENDER, *frame), refhost::kRenderCancelled);
    EXPECT_STREQ(frame->out_data.return_msg, "0") << "no pixel runs once cancelled";
    // The count adds up over renders, so staying at 3 means the cancelled one started no row.
    EXPECT_EQ(watch.rows.load(), 3);
    EXPECT_EQ(host->suitesHeld(), 0);

    watch.cancel = false;
    // Cancelling does not wear off by itself: the flag had to be cleared above before this host
    // could render again.
    SetMode(FakeMode::Shift);
    EXPECT_EQ(host->Render(layer, Nearest()).err, PF_Err_NONE) << "a cleared watch renders again";
}

TEST_F(HostTest, AddParamFaultStopsParameterSetUp) {
    refhost::HostOptions options;
    // The third add_param is the Flag checkbox, after Mode and Choice.
    options.faults.failAddParamAt = 3;
    options.faults.addParamError = 21;
    // Built directly, because Start asserts that the parameter set-up succeeds.
    host = std::make_unique<Host>(*module, options);
    EXPECT_EQ(host->ParamsSetup(), 21);
    EXPECT_EQ(host->ledger().Count("add_param"), 3u);
    EXPECT_EQ(host->params().size(), 3) << "the layer and the two added before the refusal";
    // After a set-up that failed part way the host must refuse to render, although some parameters
    // exist.
    EXPECT_NE(host->Render(Gradient(5, 3), {}).err, PF_Err_NONE);
}

TEST_F(HostTest, IterateRefusesADestinationOfAnotherDepth) {
    // The fake always iterates with the 8-bit suite.
    World layer(5, 3, Depth::Sixteen);
    RenderRequest request;
    // Matches the layer's depth, so the host accepts the request and the refusal has to come from
    // iterate itself.
    request.depth = Depth::Sixteen;
    const RenderResult r = host->Render(layer, request);
    EXPECT_EQ(r.renderErr, PF_Err_BAD_CALLBACK_PARAM);
    const auto iterations = host->ledger().Entries("iterate");
    ASSERT_EQ(iterations.size(), 1u);
    EXPECT_THAT(iterations[0].note, testing::HasSubstr("depth"));
    // The fake releases the suite before it returns iterate's error.
    EXPECT_EQ(host->suitesHeld(), 0);
}

TEST_F(HostTest, RendersOnManyThreadsAtOnceEachWithItsOwnValues) {
    refhost::HostOptions options;
    options.threads = 3;
    Start(options);
    constexpr int kThreads = 6;
    // Even threads shift the layer; odd ones fill the output with opaque black.
    std::vector<refhost::ParamStore> values(kThreads, host->params());
    std::vector<World> layers;
    for (int i = 0; i < kThreads; ++i) {
        std::string error;
        const FakeMode mode = i % 2 == 0 ? FakeMode::Shift : FakeMode::CountPixels;
        ASSERT_TRUE(values[size_t(i)].Set(kMode, double(mode), &error)) << error;
        // Sizes run from 17 x 9 to 22 x 14 and the blue seed differs too, so a render that picked
        // up another thread's layer would show.
        layers.push_back(Gradient(17 + i, 9 + i, 3 * i));
    }
    std::vector<RenderResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop moves on while the thread runs. The rest
        // is by reference, which holds since the threads are joined before those objects go.
        threads.emplace_back([&, i] {
            RenderRequest request = Nearest();
            // These values stand in for the host's own, so renders in different modes can overlap
            // on one host.
            request.params = &values[size_t(i)];
            for (int repeat = 0; repeat < 3; ++repeat) {
                // No lock is needed: the vector has its full size already, and a thread writes its
                // own element alone. The last of the three renders is the one checked.
                results[size_t(i)] = host->Render(layers[size_t(i)], request);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        const RenderResult &r = results[size_t(i)];
        ASSERT_EQ(r.err, PF_Err_NONE) << r.error;
        if (i % 2 == 0) {
            ExpectShifted(*r.output, layers[size_t(i)]);
        } else {
            // The top right corner lies in the margin, where Shift would leave transparent black,
            // so an opaque pixel shows that this thread's own mode was used.
            EXPECT_TRUE(SamePixel(r.output->Pixel8(r.output->width() - 1, 0), {255, 0, 0, 0}));
        }
    }
    EXPECT_EQ(host->suitesHeld(), 0);
    // Six threads with three renders each, 18 iterations, none lost from the shared ledger.
    EXPECT_EQ(host->ledger().Count("iterate"), size_t(3 * kThreads));

    // An empty store rather than a copy of the host's, so it lacks the parameters the module
    // registered.
    refhost::ParamStore foreign;
    RenderRequest mismatched;
    mismatched.params = &foreign;
    EXPECT_NE(host->Render(layers[0], mismatched).error.find("not those the module set up"),
              std::string::npos);
}

}  // namespace
