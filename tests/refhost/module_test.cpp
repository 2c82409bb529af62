// Finding out what a module is before any command is sent to it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "refhost/module.h"

namespace {

// Loads modules from disk with refhost::Module::Load and checks the two ways that can end. A
// usable module comes back non-null, with the facts of its registration in info() and the command
// entry it named in entry(). An unusable one comes back null, with the reason in the error string.
// No host is made and no command entry is called here, so a failure points at loading or
// registration rather than at rendering.
TEST(ModuleLoad, TheRealEffectIsNamedByItsRegistration) {
    std::string error;
    auto module = refhost::Module::Load(CURVIX_MODULE_PATH, &error);
    ASSERT_NE(module, nullptr) << error;
    const refhost::EffectInfo &info = module->info();
    EXPECT_EQ(info.kind, 0x65464B54);
    EXPECT_EQ(info.name, "QV Curvix");
    EXPECT_EQ(info.matchName, "QV Curvix");
    EXPECT_EQ(info.entryPoint, "MainEntry");
    EXPECT_EQ(info.apiMajor, 13);
    EXPECT_EQ(info.apiMinor, 28);
    EXPECT_NE(module->entry(), nullptr);
}

// The registered name here is not "MainEntry", so a loader that looked up that fixed name instead
// of the registered one would fail.
TEST(ModuleLoad, TheEntryPointIsTheOneTheRegistrationNames) {
    std::string error;
    auto module = refhost::Module::Load(REFHOST_FAKE_PATH, &error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_EQ(module->info().entryPoint, "FakeEntry");
    EXPECT_NE(module->entry(), nullptr);
}

TEST(ModuleLoad, RejectsWhatIsNotAnEffectWithAReason) {
    const std::string text = testing::TempDir() + "refhost_not_a_module.so";
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before Load opens it.
    std::ofstream(text) << "plain text, not a module\n";

    struct Case {
        std::string path;
        std::string reason;  // a piece of the message
    };
    const Case cases[] = {
        {testing::TempDir() + "refhost_no_such_file.so", "cannot be loaded"},
        {text, "cannot be loaded"},
        {REFHOST_FAKE_NO_REGISTRATION_PATH, "exports no PluginDataEntryFunction2"},
        {REFHOST_FAKE_WRONG_KIND_PATH, "not an effect (its kind is 'AEGP')"},
        {REFHOST_FAKE_MISSING_ENTRY_PATH, "has no entry point \"NotExported\""},
        {REFHOST_FAKE_NAMELESS_PATH, "gives no name"},
        {REFHOST_FAKE_REFUSES_PATH, "registration failed with error 7"},
        {REFHOST_FAKE_TWICE_PATH, "called back 2 times"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_EQ(refhost::Module::Load(c.path, &error), nullptr) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(error.rfind(c.path, 0), 0u) << "the message names the file: " << error;
    }
    std::remove(text.c_str());
}

}  // namespace
