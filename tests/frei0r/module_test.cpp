// The frei0r module through its C functions alone, as a video tool calls
// them: what it says it is, its parameters and the values it takes, frames of
// every size against the reference host's own render, frames the host cannot
// render, and the memory of a long life.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "entry/entry_points.h"
#include "refhost/host.h"
#include "tests/frei0r/frei0r_module.h"
#include "tests/frei0r/oracle.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FREI0R_TEST_SANITIZED 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace frei0r_test {
namespace {

class Frei0r : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(OpenModule(&module_, &error)) << error;
    }
    void TearDown() override { CloseModule(&module_); }

    Frei0rModule module_;
};

TEST_F(Frei0r, IsAnRgbaFilterOfTheEffectsVersion) {
    f0r_plugin_info_t info{};
    module_.getPluginInfo(&info);
    EXPECT_STREQ(info.name, "Curvix");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.num_params, NumParams);
    ASSERT_NE(info.author, nullptr);
    ASSERT_NE(info.explanation, nullptr);

    // The version is the one the effect announces at global set-up.
    std::string error;
    const auto effect = refhost::Module::FromEntryPoints(
        {"effect", curvix::PluginDataEntryFunction2, {{"MainEntry", curvix::MainEntry}}}, &error);
    ASSERT_NE(effect, nullptr) << error;
    refhost::Host host(*effect);
    ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(info.major_version, int(host.version() >> 19));
    EXPECT_EQ(info.minor_version, int((host.version() >> 15) & 0xF));
}

TEST_F(Frei0r, OffersTheParametersInTheirStableOrder) {
    struct Expected {
        const char *name;
        int type;
        const char *mapping;  // a piece of the explanation: the values as a user reads them
    };
    const Expected expected[NumParams] = {
        {"Amount", F0R_PARAM_DOUBLE, "0.5 leaves it straight, 0.3 to 0.7 (Amount -100 to 100)"},
        {"Style", F0R_PARAM_STRING,
         "bend grows from Base and runs on straight beyond Top, wavelin"},
        {"Adjust To Distance", F0R_PARAM_BOOL, "On, the bend grows and shrinks with the distance"},
        {"Top X", F0R_PARAM_DOUBLE,
         "as a fraction of its width: 0 is the left edge and 1 the right"},
        {"Top Y", F0R_PARAM_DOUBLE, "fraction of its height: 0 is the top edge and 1 the bottom"},
        {"Base X", F0R_PARAM_DOUBLE,
         "as a fraction of its width: 0 is the left edge and 1 the right"},
        {"Base Y", F0R_PARAM_DOUBLE, "fraction of its height: 0 is the top edge and 1 the bottom"},
        {"High Quality", F0R_PARAM_BOOL, "On, each bent pixel is the average of the area"},
    };
    for (int i = 0; i < NumParams; ++i) {
        f0r_param_info_t info{};
        module_.getParamInfo(&info, i);
        ASSERT_NE(info.name, nullptr) << i;
        EXPECT_STREQ(info.name, expected[i].name) << i;
        EXPECT_EQ(info.type, expected[i].type) << info.name;
        ASSERT_NE(info.explanation, nullptr) << info.name;
        EXPECT_NE(std::string(info.explanation).find(expected[i].mapping), std::string::npos)
            << info.name << ": " << info.explanation;
    }
    // A number past the last leaves the record as it was.
    f0r_param_info_t past{"untouched", -1, nullptr};
    module_.getParamInfo(&past, NumParams);
    module_.getParamInfo(&past, -1);
    EXPECT_STREQ(past.name, "untouched");
}

TEST_F(Frei0r, StartsWithTheEffectsDefaults) {
    Filter filter(module_, 64, 48);
    ASSERT_TRUE(filter.ok());
    EXPECT_EQ(filter.Number(Amount), 0.5);
    EXPECT_EQ(filter.Text(Style), "bend");
    EXPECT_EQ(filter.Number(AdjustToDistance), 0.0);
    EXPECT_EQ(filter.Number(TopX), 0.5);
    EXPECT_EQ(filter.Number(TopY), 0.25);
    EXPECT_EQ(filter.Number(BaseX), 0.5);
    EXPECT_EQ(filter.Number(BaseY), 0.75);
    EXPECT_EQ(filter.Number(HighQuality), 1.0);

    // And renders as the effect does with nothing set; a bend, so that the
    // defaults show.
    Filter bent(module_, 64, 48);
    bent.Set(Amount, 0.9);
    const std::vector<uint8_t> in = TestFrame(64, 48);
    Look look;
    look.amount = 0.9;
    EXPECT_TRUE(bent.Update(in) == Oracle(look, 64, 48, in));
}

TEST_F(Frei0r, TakesWhatTheHostsSendAndKeepsTheLastValidValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int index;
        double number;        // sent unless text is set
        const char *text;     // sent for the style
        double expected;      // read back (numbers)
        const char *reads;    // read back (the style)
        const char *refusal;  // a piece of the line on stderr; null when taken
    };
    const Case cases[] = {
        {Amount, 0.75, nullptr, 0.75, nullptr, nullptr},
        {Amount, 1.5, nullptr, 1.0, nullptr, nullptr},  // held to [0, 1]
        {Amount, -3, nullptr, 0.0, nullptr, nullptr},
        {Amount, inf, nullptr, 1.0, nullptr, nullptr},
        {Amount, nan, nullptr, 1.0, nullptr, "Amount nan refused (not a number); keeping 1"},
        {Style, 0, "BoXeR", 0, "boxer", nullptr},
        {Style, 0, "wavelin", 0, "wavelin", nullptr},
        {Style, 0, "bnd", 0, "wavelin", "Style \"bnd\" refused (not one of bend, wavelin"},
        {Style, 0, "", 0, "wavelin", "refused"},
        {AdjustToDistance, 1, nullptr, 1, nullptr, nullptr},
        {AdjustToDistance, 0.2, nullptr, 0, nullptr, nullptr},
        {AdjustToDistance, 0.7, nullptr, 1, nullptr, nullptr},
        {AdjustToDistance, nan, nullptr, 1, nullptr, "Adjust To Distance nan refused"},
        // Points are not held to the frame: outside is as valid as inside,
        // as far as the host's 16.16 values reach (+-32767 pixels).
        {TopX, -3, nullptr, -3, nullptr, nullptr},
        {TopY, 40, nullptr, 40, nullptr, nullptr},
        {TopY, 1e6, nullptr, 40, nullptr, "Top Y 1e+06 refused"},
        {BaseX, inf, nullptr, 0.5, nullptr, "Base X inf refused"},
        {BaseY, nan, nullptr, 0.75, nullptr, "Base Y nan refused"},
        {BaseY, 0.9, nullptr, 0.9, nullptr, nullptr},
        {HighQuality, 0, nullptr, 0, nullptr, nullptr},
        {HighQuality, nan, nullptr, 0, nullptr, "High Quality nan refused"},
    };
    Filter filter(module_, 320, 176);
    ASSERT_TRUE(filter.ok());
    StderrCapture err;
    for (const Case &c : cases) {
        if (c.text != nullptr) {
            filter.Set(c.index, c.text);
            EXPECT_EQ(filter.Text(c.index), c.reads) << c.text;
        } else {
            filter.Set(c.index, c.number);
            EXPECT_EQ(filter.Number(c.index), c.expected) << c.index << " <- " << c.number;
        }
        const std::string told = err.Take();
        if (c.refusal == nullptr) {
            EXPECT_EQ(told, "") << c.index << " <- " << c.number;
        } else {
            EXPECT_NE(told.find(c.refusal), std::string::npos) << told;
            EXPECT_EQ(told.rfind("curvix: ", 0), 0u) << told;
        }
    }

    // A host that sends the same refused value with every frame (MLT) is
    // told of it once.
    filter.Set(Style, "zigzag");
    filter.Set(Style, "zigzag");
    filter.Set(Style, "zigzag");
    std::string told = err.Take();
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    filter.Set(Style, nullptr);
    EXPECT_NE(err.Take().find("Style (none) refused"), std::string::npos);
    EXPECT_EQ(filter.Text(Style), "wavelin");

    // Out-of-range numbers and null values are ignored.
    double value = 0.25;
    module_.setParamValue(nullptr, &value, Amount);
    module_.setParamValue(filter.get(), nullptr, Amount);
    module_.getParamValue(filter.get(), nullptr, Amount);
    filter.Set(NumParams, 0.25);
    filter.Set(-1, 0.25);
    EXPECT_EQ(filter.Number(Amount), 1.0);
    EXPECT_EQ(err.Take(), "");
}

// What a host sets it reads back as the same double: a fraction need not
// survive the trip to slider units or layer pixels and back, so the module
// keeps those as set, and reads the rest from the host's store.
TEST_F(Frei0r, ReadsBackTheDoublesItWasSet) {
    Filter filter(module_, 97, 61);
    ASSERT_TRUE(filter.ok());
    for (const int index : {int(Amount), int(TopX), int(TopY), int(BaseX), int(BaseY)}) {
        for (const double v : {0.1, 1.0 / 3.0, 0.7, 2.0 / 7.0, 0.123456789}) {
            filter.Set(index, v);
            EXPECT_EQ(filter.Number(index), v) << index << " <- " << v;
        }
    }
    filter.Set(Style, "SHARP");
    EXPECT_EQ(filter.Text(Style), "sharp");
    filter.Set(AdjustToDistance, 0.75);
    EXPECT_EQ(filter.Number(AdjustToDistance), 1.0);
}

// The frame the module writes is the layer's rectangle of the effect's
// output, for every size a host may send (frei0r asks for multiples of 8;
// ffmpeg sends anything).
TEST_F(Frei0r, BendsFramesOfEverySizeAsTheReferenceHostDoes) {
    struct Size {
        unsigned width, height;
    };
    const Size sizes[] = {{1, 1}, {2, 3}, {7, 5}, {8, 8}, {33, 17}, {97, 61}, {320, 176}};
    std::vector<Look> looks(4);
    looks[0] = {0.9, "bend", false, 0.5, 0.25, 0.5, 0.75, true};
    looks[1] = {0.05, "boxer", true, 0.2, 0.1, 0.7, 0.9, false};
    looks[2] = {0.7, "sharp", false, -0.5, 1.4, 1.2, -0.3, true};    // points outside
    looks[3] = {0.3, "WaveLin", false, 0.5, 0.75, 0.5, 0.25, true};  // upside down
    for (const Size &size : sizes) {
        for (size_t k = 0; k < looks.size(); ++k) {
            Filter filter(module_, size.width, size.height);
            ASSERT_TRUE(filter.ok());
            Apply(filter, looks[k]);
            const std::vector<uint8_t> in = TestFrame(size.width, size.height, unsigned(k));
            const std::vector<uint8_t> out = filter.Update(in, 1000.0 * double(k));
            EXPECT_TRUE(out == Oracle(looks[k], size.width, size.height, in))
                << size.width << " x " << size.height << ", look " << k;
        }
    }
}

TEST_F(Frei0r, DependsNotOnTheTimeTheHostPasses) {
    Filter filter(module_, 97, 61);
    Apply(filter, {0.8, "bend", false, 0.3, 0.2, 0.6, 0.9, true});
    const std::vector<uint8_t> in = TestFrame(97, 61);
    const std::vector<uint8_t> first = filter.Update(in, 0.0);
    // Milliseconds from ffmpeg, seconds from MLT, and what neither sends.
    for (double time : {40.0, 0.04, -1.0, 1e12, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(filter.Update(in, time) == first) << time;
    }
}

TEST_F(Frei0r, AFrameTheHostCannotRenderPassesThroughUnchangedAndIsToldOnce) {
    // A bend this strong on a frame this tall asks for an output far beyond
    // what the host allocates.
    Filter filter(module_, 2, 30000);
    ASSERT_TRUE(filter.ok());
    filter.Set(Amount, 1.0);
    filter.Set(Style, "boxer");
    const std::vector<uint8_t> in = TestFrame(2, 30000);
    StderrCapture err;
    EXPECT_TRUE(filter.Update(in) == in);
    const std::string told = err.Take();
    EXPECT_NE(told.find("curvix: a frame of 2 x 30000 could not be bent (the host could not "
                        "render: frame set-up asked for more than the host gives"),
              std::string::npos)
        << told;
    EXPECT_TRUE(filter.Update(in) == in);
    EXPECT_EQ(err.Take(), "") << "told once";

    // The same instance renders again once the values allow it.
    filter.Set(Amount, 0.501);
    const std::vector<uint8_t> out = filter.Update(in);
    EXPECT_TRUE(out != in);
}

TEST_F(Frei0r, RefusesSizesTheHostCannotHoldWithAReason) {
    StderrCapture err;
    for (const auto &size : {std::pair<unsigned, unsigned>{0, 10}, {10, 0}, {65536, 65536}}) {
        EXPECT_EQ(module_.construct(size.first, size.second), nullptr) << size.first;
        const std::string told = err.Take();
        EXPECT_NE(told.find("curvix: cannot start the filter: a frame of"), std::string::npos)
            << told;
    }
    // What hosts may call on an instance that never started.
    module_.update(nullptr, 0, nullptr, nullptr);
    module_.destruct(nullptr);
    double value = 0;
    module_.getParamValue(nullptr, &value, 0);
}

// Bytes of the heap in use, as the allocator in force counts them.
size_t HeapInUse() {
#if defined(FREI0R_TEST_SANITIZED)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

size_t ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// An editor keeps an instance for hours and sets every value again for each
// frame; the host keeps no record of the calls and nothing else grows.
TEST_F(Frei0r, MemoryStaysFlatOverTenThousandFrames) {
    Filter filter(module_, 48, 32);
    ASSERT_TRUE(filter.ok());
    const std::vector<uint8_t> in = TestFrame(48, 32);
    const char *styles[] = {"bend", "wavelin", "sharp", "boxer"};
    size_t settled = 0;
    for (int frame = 0; frame < 10000; ++frame) {
        Apply(filter, {0.2 + 0.6 * (frame % 50) / 50.0, styles[frame % 4], frame % 3 == 0, 0.5,
                       0.25, 0.5, 0.75, frame % 2 == 0});
        const std::vector<uint8_t> out = filter.Update(in, frame * 40.0);
        ASSERT_EQ(out.size(), in.size());
        if (frame == 999) settled = HeapInUse();
    }
    const size_t end = HeapInUse();
    EXPECT_LT(end, settled + 64 * 1024)
        << "the heap grew by " << (end - settled) << " bytes over 9,000 frames";
}

TEST_F(Frei0r, AnInstanceGivesItsFramesMemoryBackWhenItEnds) {
#if defined(FREI0R_TEST_SANITIZED)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory in quarantine, so the resident "
                    "size says nothing here";
#endif
    const std::vector<uint8_t> in = TestFrame(1920, 1080);
    const size_t before = ResidentBytes();
    size_t during = 0;
    {
        Filter filter(module_, 1920, 1080);
        ASSERT_TRUE(filter.ok());
        filter.Set(Amount, 0.8);
        for (int frame = 0; frame < 5; ++frame) filter.Update(in);
        during = ResidentBytes();
    }
#if !defined(FREI0R_TEST_SANITIZED)
    // What the test's own frames left in the C library's heap is not the
    // module's to give back.
    malloc_trim(0);
#endif
    const size_t after = ResidentBytes();
    // The layer and the output of 1920 x 1080 (and more, bent) are 8 MB each.
    EXPECT_GT(during, before + 16 * 1024 * 1024);
    EXPECT_LT(after, before + 4 * 1024 * 1024)
        << "before " << before << ", with the instance " << during << ", after " << after;
}

}  // namespace
}  // namespace frei0r_test
