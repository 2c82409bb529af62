// The in-process kind of module: the effect linked into this program, its
// entry points handed to the reference host, against the module the host
// loads from the build. Both must be the same effect to the host: the same
// answers to registration, the same pixels and the same ledger of calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entry/entry_points.h"
#include "refhost/host.h"
#include "refhost/module.h"
#include "tests/effect/module_symbols.h"
#include "tests/parity/parity_frames.h"

namespace {

constexpr const char *kLinkedName = "Curvix, linked";

refhost::LinkedEntryPoints LinkedEffect() {
    return {kLinkedName, curvix::PluginDataEntryFunction2, {{"MainEntry", curvix::MainEntry}}};
}

// What one module came to over a whole life: every frame's output and every
// host call, as the ledger describes them.
struct Life {
    std::string about;
    A_u_long version = 0;
    A_long outFlags = 0, outFlags2 = 0;
    struct Output {
        std::string frame;
        A_long width = 0, height = 0, originH = 0, originV = 0;
        std::vector<uint8_t> pixels;
    };
    std::vector<Output> outputs;
    std::vector<std::string> ledger;
    int64_t samples = 0, badSamples = 0;
};

// The parity frames, which reach every depth, both qualities, downsampling,
// pixel aspect and keyframes, and one frame that bends nothing, which the
// effect answers with the host's copy.
std::vector<curvix::parity::Frame> Frames() {
    std::vector<curvix::parity::Frame> frames = curvix::parity::ParityFrames();
    curvix::parity::Frame still;
    still.name = "no-bend";
    still.look = {curvix::Bend, 0, false, 20, 5, 20, 30};
    frames.push_back(still);
    return frames;
}

Life LiveThrough(const refhost::Module &module) {
    Life life;
    refhost::HostOptions options;
    options.threads = 3;
    refhost::Host host(module, options);
    EXPECT_EQ(host.About(&life.about), PF_Err_NONE);
    EXPECT_EQ(host.GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(host.ParamsSetup(), PF_Err_NONE) << host.lastError();
    life.version = host.version();
    life.outFlags = host.outFlags();
    life.outFlags2 = host.outFlags2();
    for (const curvix::parity::Frame &frame : Frames()) {
        refhost::RenderResult r;
        std::string error;
        if (!curvix::parity::RenderParityFrame(host, frame, &r, &error)) {
            ADD_FAILURE() << module.path() << ", " << frame.name << ": " << error;
            continue;
        }
        life.outputs.push_back({frame.name, r.output->width(), r.output->height(), r.originH,
                                r.originV, r.output->PackedPixels()});
    }
    for (const refhost::LedgerEntry &e : host.ledger().Entries())
        life.ledger.push_back(e.Describe());
    life.samples = host.areaSamples();
    life.badSamples = host.badAreaSamples();
    EXPECT_EQ(host.suitesHeld(), 0);
    EXPECT_EQ(host.checkoutsOutstanding(), 0);
    return life;
}

TEST(LinkedModule, LearnsWhatTheEffectIsThroughItsRegistration) {
    std::string error;
    const auto linked = refhost::Module::FromEntryPoints(LinkedEffect(), &error);
    ASSERT_NE(linked, nullptr) << error;
    const auto loaded = refhost::Module::Load(curvix_test::ModulePath(), &error);
    ASSERT_NE(loaded, nullptr) << error;

    EXPECT_TRUE(linked->linked());
    EXPECT_FALSE(loaded->linked());
    EXPECT_EQ(linked->path(), kLinkedName);
    EXPECT_EQ(linked->entry(), &curvix::MainEntry) << "the entry point the registration names";

    // On Windows the loaded module is known by its resource, whose reserved
    // information differs from the registration's; every other fact is shared.
    const refhost::EffectInfo &a = linked->info();
    const refhost::EffectInfo &b = loaded->info();
    EXPECT_FALSE(a.fromResource);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.matchName, b.matchName);
    EXPECT_EQ(a.category, b.category);
    EXPECT_EQ(a.entryPoint, "MainEntry");
    EXPECT_EQ(a.entryPoint, b.entryPoint);
    EXPECT_EQ(a.apiMajor, b.apiMajor);
    EXPECT_EQ(a.apiMinor, b.apiMinor);
    EXPECT_EQ(a.supportUrl, b.supportUrl);
    EXPECT_EQ(a.reservedInfo, 8);
}

TEST(LinkedModule, RendersTheSamePixelsWithTheSameLedgerAsTheLoadedModule) {
    std::string error;
    const auto linked = refhost::Module::FromEntryPoints(LinkedEffect(), &error);
    ASSERT_NE(linked, nullptr) << error;
    const auto loaded = refhost::Module::Load(curvix_test::ModulePath(), &error);
    ASSERT_NE(loaded, nullptr) << error;

    const Life a = LiveThrough(*linked);
    const Life b = LiveThrough(*loaded);

    EXPECT_EQ(a.about, b.about);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.outFlags, b.outFlags);
    EXPECT_EQ(a.outFlags2, b.outFlags2);
    ASSERT_EQ(a.outputs.size(), Frames().size());
    ASSERT_EQ(a.outputs.size(), b.outputs.size());
    for (size_t i = 0; i < a.outputs.size(); ++i) {
        const Life::Output &x = a.outputs[i];
        const Life::Output &y = b.outputs[i];
        EXPECT_EQ(x.width, y.width) << x.frame;
        EXPECT_EQ(x.height, y.height) << x.frame;
        EXPECT_EQ(x.originH, y.originH) << x.frame;
        EXPECT_EQ(x.originV, y.originV) << x.frame;
        EXPECT_TRUE(x.pixels == y.pixels) << x.frame << ": the pixels differ";
    }
    EXPECT_GT(a.samples, 0);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.badSamples, b.badSamples);

    ASSERT_FALSE(a.ledger.empty());
    EXPECT_EQ(a.ledger.size(), b.ledger.size());
    for (size_t i = 0; i < std::min(a.ledger.size(), b.ledger.size()); ++i) {
        ASSERT_EQ(a.ledger[i], b.ledger[i]) << "first difference at entry " << i;
    }
    // The copy of the frame that bends nothing is in both.
    EXPECT_NE(
        std::find_if(a.ledger.begin(), a.ledger.end(),
                     [](const std::string &e) { return e.find(" copy ") != std::string::npos; }),
        a.ledger.end());
}

// Registrations that misbehave; captureless, so each is a plain entry point.
PF_Err Refuses(PF_PluginDataPtr, PF_PluginDataCB2, SPBasicSuite *, const char *, const char *) {
    return 7;
}

PF_Err RegistersTwice(PF_PluginDataPtr ptr, PF_PluginDataCB2 callback, SPBasicSuite *suite,
                      const char *host, const char *version) {
    curvix::PluginDataEntryFunction2(ptr, callback, suite, host, version);
    return curvix::PluginDataEntryFunction2(ptr, callback, suite, host, version);
}

PF_Err NotAnEffect(PF_PluginDataPtr ptr, PF_PluginDataCB2 callback, SPBasicSuite *, const char *,
                   const char *) {
    return callback(ptr, "Other", "Other", "", "MainEntry", 0x41454750 /* 'AEGP' */, 13, 28, 0, "");
}

TEST(LinkedModule, RefusesWhatTheLoaderRefusesWithAReason) {
    struct Case {
        const char *what;
        refhost::LinkedEntryPoints effect;
        std::string reason;  // a piece of the message
    };
    const PF_PluginDataEntryFunc2 real = curvix::PluginDataEntryFunction2;
    const Case cases[] = {
        {"no registration",
         {"a", nullptr, {{"MainEntry", curvix::MainEntry}}},
         "hands over no PluginDataEntryFunction2"},
        {"refusing registration",
         {"b", Refuses, {{"MainEntry", curvix::MainEntry}}},
         "registration failed with error 7"},
        {"registration twice",
         {"c", RegistersTwice, {{"MainEntry", curvix::MainEntry}}},
         "called back 2 times"},
        {"not an effect",
         {"d", NotAnEffect, {{"MainEntry", curvix::MainEntry}}},
         "not an effect (its kind is 'AEGP')"},
        {"no command entry", {"e", real, {}}, "has no entry point \"MainEntry\""},
        {"another name", {"f", real, {{"Main", curvix::MainEntry}}}, "has no entry point"},
        {"null entry", {"g", real, {{"MainEntry", nullptr}}}, "has no entry point"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_EQ(refhost::Module::FromEntryPoints(c.effect, &error), nullptr) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.rfind(c.effect.name + ": ", 0), 0u) << "the message names it: " << error;
    }
}

}  // namespace
