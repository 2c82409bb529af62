// The render command through the built module and the reference host: what
// the effect asks of the host, in which order, and how every failure ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/effect_api.h"
#include "refhost/host.h"
#include "tests/render/module_rig.h"

namespace curvix {
namespace {

using refhost::Depth;
using test::Look;

// The host calls of one command, without the host's own brackets.
std::vector<std::string> EffectCalls(const refhost::Ledger &ledger) {
    std::vector<std::string> calls;
    for (const refhost::LedgerEntry &e : ledger.Entries()) {
        // MainEntry and its return are the host's record of the command itself, so dropping both
        // leaves just what happened between them.
        if (e.call == "MainEntry" || e.call == "MainEntry returned") continue;
        // An entry reads as its call name plus its text, as in "AcquireSuite PF World Suite".
        // sprintf keeps its bare name whatever it formatted, so the expected lists don't depend on
        // that text.
        calls.push_back(e.text.empty() || e.call == "sprintf" ? e.call : e.call + " " + e.text);
    }
    return calls;
}

// The pixel format comes first, and its suite is released before any parameter is checked out.
// Each of the five parameters is then checked in before the next goes out, so at most one is out
// at a time. Tests append with Then what their own path does afterwards.
const std::vector<std::string> kFormatAndCheckouts = {
    "AcquireSuite PF World Suite",
    "PF_GetPixelFormat",
    "ReleaseSuite PF World Suite",
    "checkout_param",
    "checkin_param",
    "checkout_param",
    "checkin_param",
    "checkout_param",
    "checkin_param",
    "checkout_param",
    "checkin_param",
    "checkout_param",
    "checkin_param",
};

// The first list is taken by value, so appending changes a copy and the shared constant stays as
// it is for the next test.
std::vector<std::string> Then(std::vector<std::string> calls,
                              const std::vector<std::string> &more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

// Looks at every byte, not just alpha: a pixel with alpha 0 but some colour left in it counts as
// written.
bool AllTransparent(const refhost::World &world) {
    for (uint8_t byte : world.PackedPixels())
        if (byte != 0) return false;
    return true;
}

// MakeRender builds a frame, a test may then alter it, and Dispatch sends it and checks what must
// hold after every command, failed ones included.
class RenderDriver : public test::ModuleTest {
protected:
    // A render command of the 100 x 100 layer into a 100 x 50 output with
    // the given origin, its hint set by hand.
    std::unique_ptr<refhost::CallFrame> MakeRender(Depth depth, PF_Point origin = {0, 0},
                                                   PF_Rect hint = {0, 0, 100, 50}) {
        // The frame is given a pointer to this layer, so the fixture owns it. Another MakeRender
        // replaces the layer, so an earlier frame has to be finished with by then.
        layer_.emplace(test::PatternLayer(100, 100, depth));
        refhost::RenderRequest request;
        request.depth = depth;
        auto frame = host_->MakeFrame(PF_Cmd_RENDER, &*layer_, request);
        std::string error;
        // An ASSERT can't be used here, because it returns without a value and this function
        // returns the frame.
        EXPECT_TRUE(host_->AllocateOutput(*frame, 100, 50, {0, 0}, depth, &error)) << error;
        // Hint and origin are written last, so the command sees these values whatever the host's
        // own set-up put there.
        frame->output->extent_hint = hint;
        frame->in_data.output_origin_x = origin.h;
        frame->in_data.output_origin_y = origin.v;
        return frame;
    }

    PF_Err Dispatch(refhost::CallFrame &frame) {
        // Clearing here leaves one command's calls in the ledger, so the counts and orders the
        // tests expect start from nothing.
        host_->ledger().Clear();
        const PF_Err err = host_->Dispatch(PF_Cmd_RENDER, frame);
        EXPECT_TRUE(frame.guardsIntact);
        // Suites and checkouts must balance on error paths too, which is why these checks sit here
        // and not in the tests for success.
        EXPECT_EQ(frame.suitesLeftHeld, 0) << host_->ledger().Dump();
        EXPECT_EQ(frame.checkoutsLeftOut, 0);
        EXPECT_EQ(host_->suitesHeld(), 0);
        return err;
    }

    std::optional<refhost::World> layer_;
};

TEST_F(RenderDriver, OneRenderAsksTheHostInOrder) {
    SetLook(Look{});
    auto frame = MakeRender(Depth::Eight);
    ASSERT_EQ(Dispatch(*frame), PF_Err_NONE);
    const refhost::Ledger &ledger = host_->ledger();
    // The first sqrt also occurs when Top lies on Base, where a copy follows; the second is
    // reached only when there is an axis to bend along. The iteration suite is acquired only after
    // both, and released once iterate is back.
    EXPECT_EQ(EffectCalls(ledger),
              Then(kFormatAndCheckouts,
                   {"sqrt", "sqrt", "AcquireSuite PF Iterate8 Suite", "iterate PF Iterate8 Suite",
                    "ReleaseSuite PF Iterate8 Suite", "area_sample"}))
        << ledger.Dump();

    std::vector<int64_t> indices;
    for (const auto &e : ledger.Entries("checkout_param")) indices.push_back(e.args.at(0));
    EXPECT_EQ(indices, (std::vector<int64_t>{Base, Top, Amount, AdjustToDistance, Style}));
    EXPECT_EQ(ledger.Entries("AcquireSuite").at(0).args, std::vector<int64_t>{2});
    EXPECT_EQ(ledger.Entries("AcquireSuite").at(1).args, std::vector<int64_t>{1});
    // The ledger's area_sample entry doesn't tell how many samples were taken, so the host's own
    // counters do.
    EXPECT_GT(host_->areaSamples(), 0);
    EXPECT_EQ(host_->badAreaSamples(), 0);
}

TEST_F(RenderDriver, HintIsShiftedByTheOriginAndStaysShifted) {
    SetLook(Look{});
    auto frame = MakeRender(Depth::Eight, {10, 20}, {0, 0, 100, 50});
    ASSERT_EQ(Dispatch(*frame), PF_Err_NONE);
    const auto iterate = host_->ledger().Entries("iterate");
    ASSERT_EQ(iterate.size(), 1u);
    // The first four numbers are the hint moved by the origin: 0 + 10, 0 + 20, 100 + 10, 50 + 20.
    // The last is the hint's height, 70 - 20 = 50. The shifted rectangle is also left in the
    // output world after the command.
    EXPECT_EQ(iterate[0].args, (std::vector<int64_t>{10, 20, 110, 70, 0, 50}));
    const PF_Rect &hint = frame->output->extent_hint;
    EXPECT_EQ((std::vector<A_long>{hint.left, hint.top, hint.right, hint.bottom}),
              (std::vector<A_long>{10, 20, 110, 70}));
}

TEST_F(RenderDriver, AbsurdOriginAndHintSaturate) {
    SetLook(Look{});
    auto frame = MakeRender(Depth::Sixteen, {INT32_MAX, INT32_MIN},
                            {INT32_MAX - 5, INT32_MIN + 5, INT32_MAX, INT32_MAX});
    ASSERT_EQ(Dispatch(*frame), PF_Err_NONE);
    const auto iterate = host_->ledger().Entries("iterate");
    ASSERT_EQ(iterate.size(), 1u);
    // Left and right pass INT32_MAX and stop there, and top stops at INT32_MIN. Bottom is
    // INT32_MAX + INT32_MIN = -1, which needs no clamping. The height, -1 - INT32_MIN, is exactly
    // INT32_MAX. The area has no width, yet iterate is still called and the render succeeds.
    EXPECT_EQ(iterate[0].args,
              (std::vector<int64_t>{INT32_MAX, INT32_MIN, INT32_MAX, -1, 0, INT32_MAX}));
}

// Amount 0 is settled before any square root, while Top on Base shows only once the distance has
// been computed. Neither path shifts the hint, and the copy puts layer pixel (3, 4) at output
// pixel (3, 4) despite the origin of (10, 20).
TEST_F(RenderDriver, NothingToBendIsACopy) {
    const struct {
        const char *name;
        Look look;
        std::vector<std::string> after;
    } cases[] = {
        {"Amount 0", Look{Bend, 0.0}, {"copy"}},
        {"Top on Base", Look{Bend, 100, false, 50, 75, 50, 75}, {"sqrt", "copy"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetLook(c.look);
        auto frame = MakeRender(Depth::Eight, {10, 20}, {0, 0, 100, 50});
        ASSERT_EQ(Dispatch(*frame), PF_Err_NONE);
        EXPECT_EQ(EffectCalls(host_->ledger()), Then(kFormatAndCheckouts, c.after))
            << host_->ledger().Dump();
        const PF_Rect &hint = frame->output->extent_hint;
        EXPECT_EQ((std::vector<A_long>{hint.left, hint.top, hint.right, hint.bottom}),
                  (std::vector<A_long>{0, 0, 100, 50}));
        EXPECT_EQ(frame->outputWorld->Pixel8(3, 4).red, layer_->Pixel8(3, 4).red);
    }
}

// The popup never offers a fifth style; a host that hands one over anyway
// gets an untouched output.
PF_Err (*g_realCheckout)(PF_ProgPtr, PF_ParamIndex, A_long, A_long, A_u_long,
                         PF_ParamDef *) = nullptr;

// The callback has no argument for a context, so the real one is kept in a global that must be set
// before this is installed. It runs first, because it fills the parameter whose value is then
// overwritten.
PF_Err CheckoutWithStyleFive(PF_ProgPtr ref, PF_ParamIndex index, A_long time, A_long step,
                             A_u_long scale, PF_ParamDef *param) {
    const PF_Err err = g_realCheckout(ref, index, time, step, scale, param);
    if (index == Style) param->u.pd.value = 5;
    return err;
}

TEST_F(RenderDriver, UnknownStyleEndsTheRenderAfterTheShift) {
    SetLook(Look{});
    auto frame = MakeRender(Depth::Eight, {10, 20}, {0, 0, 100, 50});
    // Saved before the replacement goes in; the other way round, the wrapper would call itself
    // without end.
    g_realCheckout = frame->in_data.inter.checkout_param;
    frame->in_data.inter.checkout_param = CheckoutWithStyleFive;
    ASSERT_EQ(Dispatch(*frame), PF_Err_NONE);
    // Both square roots but no suite: the style is judged after the axis is worked out and the
    // hint shifted, yet before iteration. The command still reports no error.
    EXPECT_EQ(EffectCalls(host_->ledger()), Then(kFormatAndCheckouts, {"sqrt", "sqrt"}))
        << host_->ledger().Dump();
    const PF_Rect &hint = frame->output->extent_hint;
    EXPECT_EQ((std::vector<A_long>{hint.left, hint.top, hint.right, hint.bottom}),
              (std::vector<A_long>{10, 20, 110, 70}));
    EXPECT_TRUE(AllTransparent(*frame->outputWorld));
}

// A host that hands the layer at one depth and asks for the output at another
// would have the kernels read the layer's rows as wider pixels than they hold.
TEST_F(RenderDriver, LayerOfAnotherDepthThanTheOutputIsRefused) {
    SetLook(Look{});
    // Built by hand because MakeRender uses one depth for both layer and output.
    layer_.emplace(test::PatternLayer(100, 100, Depth::Eight));
    refhost::RenderRequest request;
    request.depth = Depth::Eight;
    auto frame = host_->MakeFrame(PF_Cmd_RENDER, &*layer_, request);
    std::string error;
    ASSERT_TRUE(host_->AllocateOutput(*frame, 100, 100, {0, 0}, Depth::Float, &error)) << error;
    EXPECT_EQ(Dispatch(*frame), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host_->ledger().Count("iterate"), 0u) << host_->ledger().Dump();
    EXPECT_TRUE(AllTransparent(*frame->outputWorld));
}

// One host fault and what the command must make of it. Checkouts is also the expected number of
// checkins: 0 when the pixel format ends the render, 5 when it gets past the parameters.
struct FailureCase {
    const char *name;
    Depth depth;
    refhost::Faults faults;
    PF_Err result;
    const char *iterateSuite;  // the one iterated through, or null
    size_t checkouts;
};

// With error 0 the refusal carries no error code. The case that uses it still expects 516, so the
// effect can't go by the returned code alone.
refhost::Faults Refusing(const char *suite, SPErr error) {
    refhost::Faults f;
    f.refuseSuites.push_back({suite, -1, error});
    return f;
}

std::vector<FailureCase> FailureCases() {
    std::vector<FailureCase> cases;
    refhost::Faults f;
    // Not a failure: without the suite the render must still tell 16 bits from 8 and pick the
    // matching iteration suite.
    f.omitWorldSuite = true;
    cases.push_back({"NoWorldSuiteDeep", Depth::Sixteen, f, 0, kPFIterate16Suite, 5});
    cases.push_back({"NoWorldSuite", Depth::Eight, f, 0, kPFIterate8Suite, 5});
    f = {};
    f.reportPixelFormat = PF_PixelFormat_ARGB128;
    cases.push_back({"Float", Depth::Float, f, 0, kPFIterateFloatSuite, 5});
    f.reportPixelFormat = 0x64636261;  // "abcd"
    cases.push_back({"UnknownTag", Depth::Eight, f, 516, nullptr, 0});
    f.reportPixelFormat = PF_PixelFormat_INVALID;
    cases.push_back({"InvalidTag", Depth::Eight, f, 516, nullptr, 0});
    f = {};
    // The caller's variable keeps what it held before the call, so this ends in 516 only if it
    // started as a format the effect refuses.
    f.pixelFormatWritesNothing = true;
    cases.push_back({"TagNotWritten", Depth::Eight, f, 516, nullptr, 0});
    cases.push_back({"NoIterationSuite", Depth::Eight,
                     Refusing(kPFIterate8Suite, refhost::kSuiteNotFound), 516, nullptr, 5});
    cases.push_back(
        {"NullIterationSuite", Depth::Sixteen, Refusing(kPFIterate16Suite, 0), 516, nullptr, 5});
    f = {};
    // 77 and 78 are told apart from the effect's own 516, so they show that the host's code comes
    // back unchanged. The sampling error has to travel from the pixel function through iterate to
    // the command's result.
    f.failIterateAfterPixels = 10;
    f.iterateError = 77;
    cases.push_back({"IterateFails", Depth::Eight, f, 77, kPFIterate8Suite, 5});
    f = {};
    f.failSampleAt = 3;
    f.sampleError = 78;
    cases.push_back({"SampleFails", Depth::Sixteen, f, 78, kPFIterate16Suite, 5});
    return cases;
}

class RenderFailures : public RenderDriver, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RenderFailures, EndCleanlyWithTheirCode) {
    const FailureCase &c = GetParam();
    refhost::HostOptions options;
    options.faults = c.faults;
    // The host with the faults has to exist before the look is set and the frame made, since both
    // belong to the current host.
    MakeHost(options);
    SetLook(Look{});
    auto frame = MakeRender(c.depth);
    EXPECT_EQ(Dispatch(*frame), c.result);
    const refhost::Ledger &ledger = host_->ledger();
    EXPECT_EQ(ledger.Count("checkout_param"), c.checkouts) << ledger.Dump();
    EXPECT_EQ(ledger.Count("checkin_param"), c.checkouts);
    // A render that fails inside iterate may already have drawn some pixels, so the output is
    // checked only where iterate was never reached.
    if (c.iterateSuite != nullptr) {
        EXPECT_EQ(ledger.Count("iterate", c.iterateSuite), 1u) << ledger.Dump();
    } else {
        EXPECT_EQ(ledger.Count("iterate"), 0u) << ledger.Dump();
        EXPECT_TRUE(AllTransparent(*frame->outputWorld));
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RenderFailures, ::testing::ValuesIn(FailureCases()),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace curvix
