// Several instances at once, as MLT keeps one per thread and per size: two
// sizes on two threads, each frame against what the same instance makes on
// its own. The asan and tsan presets run it under their sanitizers.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/frei0r/frei0r_module.h"
#include "tests/frei0r/oracle.h"

namespace frei0r_test {
namespace {

struct Job {
    unsigned width, height;
    const char *style;
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<std::vector<uint8_t>> alone;  // each frame rendered with nothing else running
    std::vector<std::vector<uint8_t>> together;
};

Look LookOf(const Job &job, size_t frame) {
    // Amount moves from frame to frame, as a keyframed value would.
    return {0.55 + 0.4 * double(frame) / 8.0,
            job.style,
            frame % 2 == 1,
            0.4,
            0.2,
            0.6,
            0.8,
            frame % 3 != 0};
}

void RenderAll(const Frei0rModule &module, Job &job, std::vector<std::vector<uint8_t>> &out) {
    Filter filter(module, job.width, job.height);
    ASSERT_TRUE(filter.ok());
    for (size_t frame = 0; frame < job.inputs.size(); ++frame) {
        Apply(filter, LookOf(job, frame));
        out.push_back(filter.Update(job.inputs[frame], 40.0 * double(frame)));
    }
}

TEST(Frei0rInstances, TwoSizesRenderOnTwoThreadsAtOnceAsEachDoesAlone) {
    Frei0rModule module;
    std::string error;
    ASSERT_TRUE(OpenModule(&module, &error)) << error;

    Job jobs[2] = {{320, 176, "boxer", {}, {}, {}}, {97, 61, "wavelin", {}, {}, {}}};
    for (Job &job : jobs) {
        for (unsigned frame = 0; frame < 8; ++frame) {
            job.inputs.push_back(TestFrame(job.width, job.height, frame));
        }
        RenderAll(module, job, job.alone);
    }
    // The first frame holds the instance to the reference host as well.
    for (const Job &job : jobs) {
        ASSERT_EQ(job.alone.size(), job.inputs.size());
        EXPECT_TRUE(job.alone[0] == Oracle(LookOf(job, 0), job.width, job.height, job.inputs[0]));
    }

    std::thread a([&] { RenderAll(module, jobs[0], jobs[0].together); });
    std::thread b([&] { RenderAll(module, jobs[1], jobs[1].together); });
    a.join();
    b.join();
    for (const Job &job : jobs) {
        ASSERT_EQ(job.together.size(), job.inputs.size());
        for (size_t frame = 0; frame < job.inputs.size(); ++frame) {
            EXPECT_TRUE(job.together[frame] == job.alone[frame])
                << job.width << " x " << job.height << ", frame " << frame;
        }
    }
    CloseModule(&module);
}

}  // namespace
}  // namespace frei0r_test
