// Frames of one effect rendered from many threads at once, as a host with
// threaded rendering does: each render has its own in_data, worlds and
// parameter values, and every result must equal the same frame rendered
// alone. Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/effect_api.h"
#include "params/bend_params.h"
#include "refhost/host.h"
#include "tests/support/module_host.h"

namespace curvix {
namespace {

using refhost::Depth;

// One frame: a time on the animated parameters, and the values that stay
// fixed through it.
struct Frame {
    double time;
    BendStyle style;
    bool adjustToDistance;
    Depth depth;
    PF_Quality quality;
    int downsample;
};

constexpr int kFrames = 16;
constexpr int kCallers = 8;

// Every style at every depth and both qualities, spread over one second of
// animation, some at half resolution.
std::vector<Frame> Frames() {
    const BendStyle styles[] = {Bend, Wavelin, Sharp, Boxer};
    const Depth depths[] = {Depth::Eight, Depth::Sixteen, Depth::Float};
    std::vector<Frame> frames;
    for (int i = 0; i < kFrames; ++i) {
        frames.push_back({i / double(kFrames - 1), styles[i % 4], i % 5 == 0, depths[i % 3],
                          i % 2 == 0 ? PF_Quality_HI : PF_Quality_LO, i % 7 == 3 ? 2 : 1});
    }
    return frames;
}

refhost::World Layer(Depth depth) {
    refhost::World layer(61, 47, depth);
    for (A_long y = 0; y < layer.height(); ++y) {
        for (A_long x = 0; x < layer.width(); ++x) {
            const int a = 80 + (x * 29 + y * 13) % 176;
            const int r = (x * 7 + y * 3) % (a + 1), g = (x * 11) % (a + 1), b = (y * 17) % (a + 1);
            switch (depth) {
                case Depth::Eight:
                    layer.Pixel8(x, y) = PF_Pixel{uint8_t(a), uint8_t(r), uint8_t(g), uint8_t(b)};
                    break;
                case Depth::Sixteen:
                    layer.Pixel16(x, y) = PF_Pixel16{A_u_short(a * 128), A_u_short(r * 128),
                                                     A_u_short(g * 128), A_u_short(b * 128)};
                    break;
                case Depth::Float:
                    layer.PixelFloat(x, y) =
                        PF_PixelFloat{a / 255.0f, r / 255.0f, g / 255.0f, b / 255.0f};
                    break;
            }
        }
    }
    return layer;
}

struct Rendered {
    PF_Err err = PF_Err_NONE;
    bool guardsIntact = false;
    A_long originH = 0, originV = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;

    bool operator==(const Rendered &o) const {
        return err == o.err && guardsIntact == o.guardsIntact && originH == o.originH &&
               originV == o.originV && width == o.width && height == o.height && pixels == o.pixels;
    }
};

// Lets every caller start together, so that the renders overlap.
class StartLine {
public:
    explicit StartLine(int callers) : waiting_(callers) {}
    void Arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--waiting_ == 0) open_.notify_all();
        open_.wait(lock, [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    int waiting_;
};

// workers: the host's iteration threads. With one, each render's kernels run
// on the thread that called the effect, so the renders' kernels overlap; with
// several, one render's pixels are spread over the workers.
class ConcurrentRender : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        refhost::HostOptions options;
        options.threads = GetParam();
        host_ = test::ReadyHost(options);
        ASSERT_TRUE(host_);
        // Amount and Top animate, so that every frame bends differently.
        refhost::ParamStore &p = host_->params();
        std::string error;
        ASSERT_TRUE(p.SetKeyframe("Amount", 0.0, {25.0, 0.0}, &error)) << error;
        ASSERT_TRUE(p.SetKeyframe("Amount", 1.0, {-160.0, 0.0}, &error)) << error;
        ASSERT_TRUE(p.SetKeyframe("Top", 0.0, {30.0, 8.0}, &error)) << error;
        ASSERT_TRUE(p.SetKeyframe("Top", 1.0, {44.0, 20.0}, &error)) << error;
        ASSERT_TRUE(p.Set("Base", {26.0, 40.0}, &error)) << error;
        for (const Depth depth : {Depth::Eight, Depth::Sixteen, Depth::Float})
            layers_.push_back(Layer(depth));

        frames_ = Frames();
        for (const Frame &f : frames_) {
            refhost::ParamStore values = p;
            ASSERT_TRUE(values.Set("Style", double(f.style), &error)) << error;
            ASSERT_TRUE(values.Set("Adjust To Distance", f.adjustToDistance ? 1.0 : 0.0, &error))
                << error;
            values_.push_back(std::move(values));
        }
    }

    Rendered RenderFrame(int i) {
        const Frame &f = frames_[size_t(i)];
        refhost::RenderRequest request;
        request.timeSeconds = f.time;
        request.depth = f.depth;
        request.quality = f.quality;
        request.downsample = f.downsample;
        request.params = &values_[size_t(i)];
        const refhost::RenderResult r = host_->Render(layers_[size_t(f.depth)], request);
        Rendered out;
        out.err = r.err;
        out.guardsIntact = r.guardsIntact;
        out.originH = r.originH;
        out.originV = r.originV;
        if (r.output) {
            out.width = r.output->width();
            out.height = r.output->height();
            out.pixels = r.output->PackedPixels();
        }
        return out;
    }

    std::unique_ptr<refhost::Host> host_;
    std::vector<refhost::World> layers_;  // by depth
    std::vector<Frame> frames_;
    std::vector<refhost::ParamStore> values_;  // by frame
};

TEST_P(ConcurrentRender, EveryFrameEqualsTheSameFrameRenderedAlone) {
    std::vector<Rendered> alone;
    for (int i = 0; i < kFrames; ++i) {
        alone.push_back(RenderFrame(i));
        ASSERT_EQ(alone.back().err, PF_Err_NONE) << "frame " << i;
        ASSERT_TRUE(alone.back().guardsIntact) << "frame " << i;
        ASSERT_FALSE(alone.back().pixels.empty()) << "frame " << i;
    }
    // The frames really differ, or agreeing would prove little.
    ASSERT_NE(alone.front().pixels, alone.back().pixels);

    // Each caller renders every frame, starting at a frame of its own, so
    // that at any moment different frames are in flight.
    std::vector<std::vector<Rendered>> together(kCallers, std::vector<Rendered>(kFrames));
    StartLine start(kCallers);
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            start.Arrive();
            for (int k = 0; k < kFrames; ++k) {
                const int i = (c * 3 + k) % kFrames;
                together[size_t(c)][size_t(i)] = RenderFrame(i);
            }
        });
    }
    for (std::thread &t : callers) t.join();

    for (int c = 0; c < kCallers; ++c) {
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_TRUE(together[size_t(c)][size_t(i)] == alone[size_t(i)])
                << "caller " << c << ", frame " << i << " differs from the frame rendered alone";
        }
    }
    EXPECT_EQ(host_->suitesHeld(), 0);
    EXPECT_EQ(host_->checkoutsOutstanding(), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, ConcurrentRender, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int> &workers) {
                             return std::to_string(workers.param) + "Workers";
                         });

}  // namespace
}  // namespace curvix
