// The effect's life as the reference host drives it through the built module:
// what the host learns at registration, about, global set-up and parameter
// set-up, and what reaches a render when the host's checkouts fail.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "entry/effect_identity.h"
#include "refhost/host.h"
#include "tests/effect/module_symbols.h"

namespace {

namespace identity = curvix::identity;

// The module is loaded once for the suite, while each test gets its own host on it. Ledger counts,
// injected faults and parameter values therefore begin anew in every test, but anything the module
// keeps in its own statics carries over from one test to the next.
class LifecycleTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        module_ = refhost::Module::Load(curvix_test::ModulePath(), &error);
        ASSERT_NE(module_, nullptr) << error;
    }
    // Runs after the last fixture is gone, so no Host still refers to the module when it is
    // released.
    static void TearDownTestSuite() { module_.reset(); }

    void SetUp() override {
        // An ASSERT leaves only the function it stands in, so a failed load in SetUpTestSuite does
        // not by itself protect the dereference below.
        ASSERT_NE(module_, nullptr);
        host_ = std::make_unique<refhost::Host>(*module_);
    }

    // Each colour channel follows its own formula, so a pixel drawn from the wrong column or row
    // shows up in a comparison; alpha stays at 255. The casts wrap at 256: at x 23, y 15 the first
    // colour is 529 + 75 = 604, stored as 92.
    static refhost::World Pattern(A_long width, A_long height) {
        refhost::World layer(width, height, refhost::Depth::Eight);
        for (A_long y = 0; y < height; ++y)
            for (A_long x = 0; x < width; ++x)
                layer.Pixel8(x, y) =
                    PF_Pixel{255, uint8_t(x * 23 + y * 5), uint8_t(y * 41), uint8_t((x ^ y) * 13)};
        return layer;
    }

    // The parameter is found by name, so ParamsSetup must have run first. A failure here ends only
    // this helper: the calling test carries on with the old value and is still reported as failed.
    void Set(const char *name, double value) {
        std::string error;
        ASSERT_TRUE(host_->params().Set(host_->params().IndexOf(name), value, &error)) << error;
    }

    static std::unique_ptr<refhost::Module> module_;
    std::unique_ptr<refhost::Host> host_;
};
std::unique_ptr<refhost::Module> LifecycleTest::module_;

TEST_F(LifecycleTest, TheHostLearnsTheEffectBeforeAnyCommand) {
    const refhost::EffectInfo &info = host_->info();
    EXPECT_EQ(info.kind, 0x65464B54);
    EXPECT_EQ(info.name, "QV Curvix");
    EXPECT_EQ(info.matchName, "QV Curvix");
    EXPECT_EQ(info.category, "$$$/MediaCore/FiltersAndEffects/Category/Distort=Distort");
    EXPECT_EQ(info.entryPoint, "MainEntry");
    EXPECT_EQ(info.apiMajor, 13);
    EXPECT_EQ(info.apiMinor, 28);
    // The facts above have to be known without running the effect; a count of zero shows that the
    // entry point was not called to get them.
    EXPECT_EQ(host_->ledger().Count("MainEntry"), 0u);
}

TEST_F(LifecycleTest, AboutAndGlobalSetUp) {
    std::string about;
    EXPECT_EQ(host_->About(&about), PF_Err_NONE);
    // The first two lines are spelled out so that a changed name or version is noticed; the
    // description comes from the identity header and follows any edit made there.
    EXPECT_EQ(about,
              std::string("Velmora 1.9.1\rQV Curvix, v1.6  (Win x64)\r") + identity::kDescription);

    EXPECT_EQ(host_->GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(host_->version(), 0xB0600u);
    EXPECT_EQ(host_->outFlags(), 0x2000240);
    EXPECT_EQ(host_->outFlags2(), 0x8000000);
    // Whatever suites these two commands acquired must have been given back by the time they
    // return.
    EXPECT_EQ(host_->suitesHeld(), 0);
}

TEST_F(LifecycleTest, ParameterSetUpAsTheHostRecordsIt) {
    ASSERT_EQ(host_->ParamsSetup(), PF_Err_NONE);
    const refhost::ParamStore &params = host_->params();
    // Five definitions are added, yet the count is six: index 0 is the input layer, which the
    // effect does not add, so its own parameters start at 1.
    ASSERT_EQ(params.size(), 6);

    const refhost::ParamDefinition &amount = params.definition(1);
    EXPECT_EQ(amount.type, PF_Param_FIX_SLIDER);
    EXPECT_EQ(amount.name, "Amount");
    // The valid range is wider than the slider's: dragging covers -100 to 100, while a typed value
    // may go to -250 or 250.
    EXPECT_EQ(amount.validMin, -250.0);
    EXPECT_EQ(amount.validMax, 250.0);
    EXPECT_EQ(amount.sliderMin, -100.0);
    EXPECT_EQ(amount.sliderMax, 100.0);
    EXPECT_EQ(amount.precision, 1);
    EXPECT_EQ(amount.dephault.x, 0.0);

    const refhost::ParamDefinition &style = params.definition(2);
    EXPECT_EQ(style.type, PF_Param_POPUP);
    EXPECT_EQ(style.name, "Style");
    EXPECT_EQ(style.choices, (std::vector<std::string>{"Bend", "Wavelin", "Sharp", "Boxer"}));
    // Popup values count from 1, so 1 selects the first choice, Bend. Single-valued defaults are
    // kept in dephault.x.
    EXPECT_EQ(style.dephault.x, 1.0);

    const refhost::ParamDefinition &box = params.definition(3);
    EXPECT_EQ(box.type, PF_Param_CHECKBOX);
    // The checkbox has an empty name; its visible text travels in the separate label field.
    EXPECT_EQ(box.name, "");
    EXPECT_EQ(box.label, "Adjust To Distance");
    EXPECT_EQ(box.dephault.x, 0.0);

    // Coordinates are percentages of the layer, not pixels: Top lies halfway across and a quarter
    // of the way down, Base directly below it at three quarters.
    struct Point {
        const char *name;
        double x, y;
    } points[] = {{"Top", 50, 25}, {"Base", 50, 75}};
    for (int i = 0; i < 2; ++i) {
        const refhost::ParamDefinition &point = params.definition(4 + i);
        EXPECT_EQ(point.type, PF_Param_POINT);
        EXPECT_EQ(point.name, points[i].name);
        EXPECT_EQ(point.dephault.x, points[i].x);
        EXPECT_EQ(point.dephault.y, points[i].y);
        EXPECT_FALSE(point.restrictBounds);
    }

    const std::vector<refhost::LedgerEntry> added = host_->ledger().Entries("add_param");
    ASSERT_EQ(added.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // Stops before the two index operations below could read past a short argument list.
        ASSERT_GE(added[i].args.size(), 2u);
        EXPECT_EQ(added[i].args[0], -1) << i;     // appended
        EXPECT_EQ(added[i].args[1], i + 1) << i;  // id
    }
}

TEST_F(LifecycleTest, ARefusedThirdDefinitionStopsSetUp) {
    host_->faults().failAddParamAt = 3;
    host_->faults().addParamError = PF_Err_OUT_OF_MEMORY;
    // Dispatched with a frame of the test's own, because the output record has to be examined
    // after the command fails.
    auto frame = host_->MakeFrame(PF_Cmd_PARAMS_SETUP);
    // A successful set-up leaves 6 here, so a starting value of 1 makes any write on the failing
    // path visible.
    frame->out_data.num_params = 1;
    EXPECT_EQ(host_->Dispatch(PF_Cmd_PARAMS_SETUP, *frame), PF_Err_OUT_OF_MEMORY);
    // The refused call is counted too: two accepted, one refused, and the fourth and fifth never
    // attempted.
    EXPECT_EQ(host_->ledger().Count("add_param"), 3u);
    EXPECT_EQ(frame->out_data.num_params, 1);
}

// A render whose checkouts all fail draws from the defaults: Amount 0 bends
// nothing, so the host is asked to copy the layer and nothing is iterated.
TEST_F(LifecycleTest, FailedCheckoutsRenderTheUnbentLayer) {
    ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(host_->ParamsSetup(), PF_Err_NONE);
    // With a non-zero Amount held by the host, a render that used it in spite of the failure would
    // bend the layer. Left at 0, the test could not tell the default from the host's value.
    Set("Amount", 80);
    host_->faults().checkoutError = PF_Err_INTERNAL_STRUCT_DAMAGED;
    const refhost::World layer = Pattern(24, 16);
    const refhost::RenderResult result = host_->Render(layer, {});
    ASSERT_EQ(result.err, PF_Err_NONE) << result.error;
    EXPECT_EQ(host_->ledger().Count("checkout_param"), 5u);
    // A checkout that fails still has to be paired with a checkin, hence five of each and none
    // left out.
    EXPECT_EQ(host_->ledger().Count("checkin_param"), 5u);
    EXPECT_EQ(result.checkoutsLeftOut, 0);
    EXPECT_EQ(host_->ledger().Count("copy"), 1u);
    EXPECT_EQ(host_->ledger().Count("iterate"), 0u);
}

// Only the failing parameter falls back: a Style the host cannot hand over is
// the default Bend, the other values are the host's. Render alone, on the
// layer-sized output the host makes, so that frame set-up (which reads the
// array, not checkouts) cannot make the two outputs differ in size.
TEST_F(LifecycleTest, AFailedStyleCheckoutRendersAsBend) {
    ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(host_->ParamsSetup(), PF_Err_NONE);
    Set("Amount", 60);
    const refhost::World layer = Pattern(24, 16);
    // The style is stored in the host and stays there for later calls. The output world is moved
    // out because the frame that owns it ends with the lambda.
    auto render = [&](double style) {
        Set("Style", style);
        auto frame = host_->MakeFrame(PF_Cmd_RENDER, &layer);
        EXPECT_EQ(host_->Dispatch(PF_Cmd_RENDER, *frame), PF_Err_NONE);
        EXPECT_EQ(frame->checkoutsLeftOut, 0);
        return std::move(*frame->outputWorld);
    };
    const refhost::World bend = render(1);
    const refhost::World sharp = render(3);
    host_->faults().checkoutError = PF_Err_INTERNAL_STRUCT_DAMAGED;
    // Index 2 is Style, so Amount still arrives as 60 and the layer is really bent.
    host_->faults().checkoutErrorIndex = 2;
    const refhost::World fallback = render(3);
    // Without this check the next one would prove little: if Sharp and Bend drew alike at this
    // Amount, an ignored failure would pass unnoticed.
    EXPECT_FALSE(sharp.SamePixels(bend));
    EXPECT_TRUE(fallback.SamePixels(bend));
}

}  // namespace
