// The front layer, as every front relies on it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "front/acceptance.h"
#include "front/effect.h"
#include "front/parameters.h"
#include "front/text.h"
#include "tests/refhost/fake_mode.h"

namespace curvix::front {
namespace {

// A failed open is recorded but does not stop the calling test, which gets an Effect without a
// host. Each caller therefore asserts effect.host before it uses it.
Effect Open(const std::string &path) {
    std::string error;
    std::optional<Effect> effect = OpenEffect(EffectSource{path, std::nullopt}, {}, &error);
    if (!effect) ADD_FAILURE() << error;
    return effect ? std::move(*effect) : Effect{};
}

// The precision counts significant digits, not decimals: 250.0000001 needs ten of them, and the
// brief form drops the tail. A large number may take an exponent here, unlike in
// ShortestFixedText.
TEST(FrontText, NumbersAtTheirPrecisionAndAsciiCase) {
    EXPECT_EQ(ShortNumber(250.0000001, kPreciseDigits), "250.0000001");
    EXPECT_EQ(ShortNumber(250.0000001, kBriefDigits), "250");
    EXPECT_EQ(ShortNumber(-1e6, kBriefDigits), "-1e+06");
    EXPECT_EQ(ShortNumber(0.1, 17), "0.10000000000000001");
    // Bytes beyond ASCII are left as they are, whatever the locale.
    EXPECT_EQ(AsciiLower("BoXeR \xC3\x89"), "boxer \xC3\x89");
    EXPECT_EQ(AsciiUpper("adjust-to distance 2"), "ADJUST-TO DISTANCE 2");
}

// The fewest digits that still give the host the same 16.16 value, written
// without an exponent: a command line renders the same bytes.
TEST(FrontText, ShortestDecimalOfA16_16Value) {
    // Gives the conversion from a fraction to pixels, so that the shortest text is judged by the
    // pixel value it leads to and not by the fraction itself.
    const auto pixelsOf = [](A_long width) { return [width](double f) { return f * width; }; };
    struct Case {
        double value;
        std::function<double(double)> toHost;
        const char *text;
    };
    // For 983 / 1920, the text 0.51197917 times 1920 is 983.0000064, about 0.42 of a 1/65536 step
    // from 983, so the host's value stays the same. In the last case 0.00002 is 1.31 steps, which
    // comes to one step with a single digit.
    const Case cases[] = {
        {37.3, nullptr, "37.3"},
        {-37.3, nullptr, "-37.3"},
        {983.0 / 1920.0, pixelsOf(1920), "0.51197917"},  // seven digits land a step away
        {1440.0 / 1920.0, pixelsOf(1920), "0.75"},
        {1234567.0, nullptr, "1234567"},
        {3e-9, nullptr, "0.000000003"},  // never 3e-09
        {-0.0, nullptr, "0"},
        {1.0 / 65536.0, nullptr, "0.00002"},  // the nearest step to it is still one step
    };
    for (const Case &c : cases) {
        // An empty toHost selects the overload without a conversion, where the value itself is
        // what the host receives.
        EXPECT_EQ(c.toHost ? ShortestFixedText(c.value, c.toHost) : ShortestFixedText(c.value),
                  c.text)
            << c.value;
    }
}

TEST(FrontWords, ErrorCodesAndVersion) {
    EXPECT_EQ(ErrorText(PF_Err_BAD_CALLBACK_PARAM), "516 (PF_Err_BAD_CALLBACK_PARAM)");
    EXPECT_EQ(ErrorText(PF_Err_OUT_OF_MEMORY), "4 (PF_Err_OUT_OF_MEMORY)");
    EXPECT_EQ(ErrorText(refhost::kRenderCancelled), "1128353347 (render cancelled)");
    EXPECT_EQ(ErrorText(4242), "4242 (an unknown code)");
    // The major version sits above bit 19 and the minor in the four bits from bit 15: 0xB0600 >>
    // 19 is 1, and (0xB0600 >> 15) & 0xF is 6. The lower bits do not show in the text.
    EXPECT_EQ(VersionText(0xB0600), "1.6");
}

TEST(FrontEffect, OpensTheModuleOrSaysWhichStepFailed) {
    const Effect effect = Open(CURVIX_MODULE_PATH);
    ASSERT_TRUE(effect.host);
    EXPECT_EQ(VersionText(effect.host->version()), "1.6");
    EXPECT_EQ(effect.host->ledger().Entries().size(), 0u) << "no front keeps a record of calls";

    std::string error;
    EXPECT_FALSE(OpenEffect(EffectSource{"no/such/module.so", std::nullopt}, {}, &error));
    // Only the start of the message is compared, because what follows the colon is the reason for
    // the failed load and its wording is not fixed here.
    EXPECT_EQ(error.rfind("cannot load the effect module 'no/such/module.so': ", 0), 0u) << error;
    refhost::HostOptions refusing;
    // The host is told to refuse a parameter, so the module loads and the failure comes one step
    // later. The message has to name that step and carry the code.
    refusing.faults.failAddParamAt = 2;
    EXPECT_FALSE(OpenEffect(EffectSource{CURVIX_MODULE_PATH, std::nullopt}, refusing, &error));
    EXPECT_EQ(error, "the effect failed parameter set-up: error 4 (PF_Err_OUT_OF_MEMORY)");
}

TEST(FrontParameters, NamesTypesChoicesAndRangesFromTheStore) {
    const Effect effect = Open(CURVIX_MODULE_PATH);
    ASSERT_TRUE(effect.host);
    const refhost::ParamStore &store = effect.host->params();
    struct Case {
        const char *option;
        const char *type;
    };
    for (const Case &c :
         {Case{"amount", "slider"}, Case{"style", "popup"}, Case{"adjust-to-distance", "checkbox"},
          Case{"top", "point"}, Case{"base", "point"}}) {
        // A missing name gives -1, and index 0 is the input layer in this plug-in interface.
        // Asking for more than 0 rules out both before the index is used on the store.
        const int index = FindParameter(store, c.option);
        ASSERT_GT(index, 0) << c.option;
        EXPECT_EQ(OptionNameOf(store.definition(index)), c.option);
        EXPECT_STREQ(TypeName(store.definition(index).type), c.type);
    }
    EXPECT_EQ(FindParameter(store, "Amount"), -1) << "option names are lower case";

    const refhost::ParamDefinition &style = store.definition(FindParameter(store, "style"));
    EXPECT_EQ(ChoiceList(style), "bend, wavelin, sharp, boxer");
    // Choices are found by their whole name in either case and count from 1. A mere beginning such
    // as "box" gives 0, and a number past the fourth choice gives an empty name.
    EXPECT_EQ(ChoiceNamed(style, "BOXER"), 4);
    EXPECT_EQ(ChoiceNamed(style, "box"), 0);
    EXPECT_EQ(ChoiceName(style, 2), "Wavelin");
    EXPECT_EQ(ChoiceName(style, 5), "");

    const refhost::ParamDefinition &amount = store.definition(FindParameter(store, "amount"));
    EXPECT_TRUE(IsOfType(amount, PF_Param_SLIDER));
    // A fraction of 0 is the slider's lowest valid value and 1 its highest; 2.0 is held to the
    // highest. The default has to lie exactly midway, since a front shows it as 0.5.
    EXPECT_EQ(SliderUnits(amount, 0.0), amount.validMin);
    EXPECT_EQ(SliderUnits(amount, 2.0), amount.validMax) << "held to 0 ... 1";
    EXPECT_EQ(SliderFraction(amount, amount.validMax), 1.0);
    EXPECT_EQ(SliderFraction(amount, amount.dephault.x), 0.5);

    // The whole line is searched for, spaces included, so a change of column width or of the
    // default's wording fails here.
    EXPECT_NE(
        ParameterListing(effect).find("  --style                Style                popup    "
                                      "bend, wavelin, sharp, boxer; default bend\n"),
        std::string::npos)
        << ParameterListing(effect);
}

// Every way a render can go wrong is the same failure to every front, in
// the same words, the first that applies.
TEST(FrontAcceptance, OneRuleForAGoodRender) {
    // A result that passes each rule. The cases spoil a new copy of it in one respect, so the
    // problem reported can come only from that.
    const auto good = [] {
        refhost::RenderResult r;
        r.output.emplace(2, 2, refhost::Depth::Eight);
        return r;
    };
    EXPECT_EQ(RenderProblem(good(), "at 0 s"), std::nullopt);
    struct Case {
        void (*spoil)(refhost::RenderResult &);
        const char *problem;
    };
    // The field that is set beside err tells the stages apart: frameSetupErr and renderErr blame
    // the effect, while err alone, with a text in error, blames the host. The later cases leave
    // err untouched, so a render without an error code can still be refused.
    const Case cases[] = {
        {[](refhost::RenderResult &r) { r.frameSetupErr = r.err = PF_Err_BAD_CALLBACK_PARAM; },
         "the effect failed frame set-up at 0 s: error 516 (PF_Err_BAD_CALLBACK_PARAM)"},
        {[](refhost::RenderResult &r) { r.renderErr = r.err = 4242; },
         "the effect failed to render at 0 s: error 4242 (an unknown code)"},
        {[](refhost::RenderResult &r) {
             r.err = PF_Err_OUT_OF_MEMORY;
             r.error = "frame set-up asked for more than the host gives";
         },
         "the host could not render at 0 s: frame set-up asked for more than the host gives"},
        {[](refhost::RenderResult &r) { r.guardsIntact = false; },
         "the effect wrote outside its worlds at 0 s"},
        {[](refhost::RenderResult &r) { r.suitesLeftHeld = 2; },
         "the effect left 2 host suite(s) acquired at 0 s"},
        {[](refhost::RenderResult &r) { r.checkoutsLeftOut = 1; },
         "the effect left 1 parameter(s) checked out at 0 s"},
        {[](refhost::RenderResult &r) { r.output.reset(); }, "the host returned no output at 0 s"},
    };
    for (const Case &c : cases) {
        refhost::RenderResult r = good();
        c.spoil(r);
        EXPECT_EQ(RenderProblem(r, "at 0 s"), c.problem);
    }
    refhost::FrameSetupResult setup;
    EXPECT_EQ(FrameSetupProblem(setup), std::nullopt) << "a set-up alone has no output";
    // With no moment passed in, the sentence ends without one; the rule and the other words are
    // the same as for a render.
    setup.suitesLeftHeld = 1;
    EXPECT_EQ(FrameSetupProblem(setup), "the effect left 1 host suite(s) acquired");
}

#ifdef REFHOST_FAKE_PATH
// A render that succeeds but leaves a suite and a parameter behind fails:
// the frei0r filter then passes its frame through, as for any failure.
TEST(FrontAcceptance, ARenderThatLeavesSuitesOrParametersBehindFails) {
    Effect effect = Open(REFHOST_FAKE_PATH);
    ASSERT_TRUE(effect.host);
    std::string error;
    // The fake module reads its behaviour from parameter 1, so the mode must be set before the
    // render.
    ASSERT_TRUE(effect.host->params().Set(1, double(refhost_test::FakeMode::Leak), &error))
        << error;
    refhost::RenderRequest request;
    request.quality = PF_Quality_LO;
    const refhost::RenderResult r =
        effect.host->Render(refhost::World(5, 3, refhost::Depth::Eight), request);
    // The leak must not show as an error code; otherwise the next check would be about a failed
    // render and not about what was left behind.
    ASSERT_EQ(r.err, PF_Err_NONE) << r.error;
    // The parameter left checked out is not mentioned, since the rule for suites comes first and
    // one problem is reported at a time.
    EXPECT_EQ(RenderProblem(r), "the effect left 1 host suite(s) acquired");
}
#endif

}  // namespace
}  // namespace curvix::front
