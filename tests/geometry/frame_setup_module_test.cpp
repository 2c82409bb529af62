// Frame set-up through the built module, driven by the reference host the
// way the host application drives it.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <string>

#include "extent_cases.h"
#include "refhost/host.h"
#include "tests/support/module_host.h"

namespace curvix {
namespace {

using testing_extent::Frame;
using testing_extent::kUntouched;

constexpr A_long kSentinelWidth = 4321, kSentinelHeight = 1234;
constexpr PF_Point kSentinelOrigin = {-7, 9};

class FrameSetupThroughModule : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = test::ReadyHost();
        ASSERT_TRUE(host_);
    }

    void SetValues(const Frame &f) {
        refhost::ParamStore &p = host_->params();
        std::string error;
        ASSERT_TRUE(p.Set(p.IndexOf("Amount"), f.amount, &error)) << error;
        ASSERT_TRUE(p.Set(p.IndexOf("Style"), f.style, &error)) << error;
        ASSERT_TRUE(p.Set(p.IndexOf("Adjust To Distance"), f.adjust ? 1.0 : 0.0, &error)) << error;
        ASSERT_TRUE(p.Set(p.IndexOf("Top"), refhost::ParamValue{f.top.x, f.top.y}, &error))
            << error;
        ASSERT_TRUE(p.Set(p.IndexOf("Base"), refhost::ParamValue{f.base.x, f.base.y}, &error))
            << error;
    }

    // The frame set-up command of one frame, its output record pre-set so
    // that a record left alone shows.
    std::unique_ptr<refhost::CallFrame> MakeFrame(const Frame &f, const refhost::World &layer) {
        refhost::RenderRequest request;
        request.downsample = f.downsample;
        request.pixelAspect = f.pixelAspect;
        auto frame = host_->MakeFrame(PF_Cmd_FRAME_SETUP, &layer, request);
        frame->out_data.width = kSentinelWidth;
        frame->out_data.height = kSentinelHeight;
        frame->out_data.origin = kSentinelOrigin;
        return frame;
    }

    static bool Untouched(const refhost::CallFrame &frame) {
        const PF_OutData &out = frame.out_data;
        return out.width == kSentinelWidth && out.height == kSentinelHeight &&
               out.origin.h == kSentinelOrigin.h && out.origin.v == kSentinelOrigin.v;
    }

    std::unique_ptr<refhost::Host> host_;
};

TEST_F(FrameSetupThroughModule, ExtentOfTheWorkedExamples) {
    auto cases = testing_extent::WorkedExtentCases();
    for (const auto &c : testing_extent::LongLayerExtentCases()) cases.push_back(c);
    for (const testing_extent::ExtentCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetValues(c.frame);
        const refhost::World layer(c.frame.layerWidth, c.frame.layerHeight, refhost::Depth::Eight);
        auto frame = MakeFrame(c.frame, layer);
        host_->ledger().Clear();
        EXPECT_EQ(host_->Dispatch(PF_Cmd_FRAME_SETUP, *frame), PF_Err_NONE);
        EXPECT_TRUE(frame->guardsIntact);
        EXPECT_EQ(frame->suitesLeftHeld, 0);
        EXPECT_EQ(frame->checkoutsLeftOut, 0);
        // No geometry without Amount, and then no square root either.
        if (c.frame.amount == 0) {
            EXPECT_EQ(host_->ledger().Count("sqrt"), 0u);
        }
        if (c.expected.width == kUntouched.width) {
            EXPECT_TRUE(Untouched(*frame));
            continue;
        }
        EXPECT_EQ(host_->ledger().Count("sqrt"), c.frame.adjust ? 1u : 2u);
        EXPECT_EQ(frame->out_data.width, c.expected.width);
        EXPECT_EQ(frame->out_data.height, c.expected.height);
        EXPECT_EQ(frame->out_data.origin.h, c.expected.originH);
        EXPECT_EQ(frame->out_data.origin.v, c.expected.originV);
    }
}

// Random frames, half of them with raw parameter records and resolutions no
// real host would send. Under the sanitizers any undefined conversion fails
// the run; here the answer must always be 0 and a buffer in range.
TEST_F(FrameSetupThroughModule, RandomAndAbsurdFramesAlwaysGetASoundAnswer) {
    std::mt19937 rng(11);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    auto integer = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const PF_RationalScale aspects[] = {{1, 1}, {2, 1}, {10, 11}, {4, 3}};
    for (int i = 0; i < 3000; ++i) {
        Frame f;
        // Mostly small layers; now and then one large enough that a Bend on a
        // short axis runs far past the 32-bit range.
        const int32_t side = i % 7 == 0 ? 600 : 64;
        f.layerWidth = integer(1, side);
        f.layerHeight = integer(1, side);
        f.style = integer(1, 4);
        f.amount = uniform(-250, 250);
        f.adjust = integer(0, 1) == 1;
        // Points near the layer, or anywhere a 16.16 value can reach.
        const double reach = i % 3 == 0 ? 32767.0 : 100.0;
        f.top = {uniform(-reach, reach), uniform(-reach, reach)};
        f.base = i % 5 == 0 ? testing_extent::Point{f.top.x, f.top.y + 0.001}
                            : testing_extent::Point{uniform(-reach, reach), uniform(-reach, reach)};
        f.downsample = integer(1, 4);
        f.pixelAspect = aspects[integer(0, 3)];
        SetValues(f);
        const refhost::World layer(f.layerWidth, f.layerHeight, refhost::Depth::Eight);
        auto frame = MakeFrame(f, layer);
        if (i % 2 == 1) {
            PF_ParamDef **p = frame->params.data();
            p[Amount]->u.fd.value = integer(kMin, kMax);
            p[Style]->u.pd.value = integer(-3, 8);
            p[Top]->u.td.x_value = integer(kMin, kMax);
            p[Top]->u.td.y_value = integer(kMin, kMax);
            if (i % 4 == 1) {
                // An axis of a few thousandths of a pixel, anywhere.
                p[Base]->u.td.x_value = p[Top]->u.td.x_value;
                p[Base]->u.td.y_value = p[Top]->u.td.y_value / 2 + integer(66, 200);
                p[Top]->u.td.y_value /= 2;
            } else {
                p[Base]->u.td.x_value = integer(kMin, kMax);
                p[Base]->u.td.y_value = integer(kMin, kMax);
            }
            frame->in_data.downsample_x = {integer(-2, 3), static_cast<A_u_long>(integer(0, 3))};
            frame->in_data.pixel_aspect_ratio = {integer(-2, 3),
                                                 static_cast<A_u_long>(integer(0, 3))};
        }
        ASSERT_EQ(host_->Dispatch(PF_Cmd_FRAME_SETUP, *frame), PF_Err_NONE) << "frame " << i;
        ASSERT_EQ(frame->suitesLeftHeld, 0);
        const PF_OutData &out = frame->out_data;
        ASSERT_TRUE(Untouched(*frame) || testing_extent::IsSoundExtent(out.width, out.height,
                                                                       out.origin.h, out.origin.v))
            << "frame " << i << ": " << out.width << " x " << out.height << " at " << out.origin.h
            << ", " << out.origin.v;
    }
}

}  // namespace
}  // namespace curvix
