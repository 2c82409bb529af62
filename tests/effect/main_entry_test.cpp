// The module's exports called with records built here, for the shapes a
// well-behaved host never produces: unknown selectors, missing records, a host
// without a basic suite, an unterminated message.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entry/effect_identity.h"
#include "host/effect_api.h"
#include "module_symbols.h"

namespace {

namespace identity = curvix::identity;

#if defined(__GNUC__)
// The host's sprintf callback, returning the number of characters written as sprintf does. The
// attribute has the compiler check calls against the format: argument 2 is the format string and
// the values start at argument 3.
__attribute__((format(printf, 2, 3)))
#endif
int HostSprintf(char *buffer, const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The count is kept in a variable because va_end has to run before the function returns.
    const int n = std::vsprintf(buffer, format, args);
    va_end(args);
    return n;
}

// A basic suite with no context but one counter, for calls that must leave
// nothing acquired.
int g_suitesHeld = 0;
// Only rises between resets, so it can tell "never acquired" from "acquired and given back";
// g_suitesHeld is zero in both cases.
int g_acquires = 0;
// Answers each request with the same non-null address, whatever the suite's name or version. There
// is no function table behind it, so it serves only calls that return before using a suite.
SPErr Acquire(const char *, int32_t, const void **suite) {
    static const int table = 0;
    ++g_suitesHeld;
    ++g_acquires;
    *suite = &table;
    return 0;
}
SPErr Release(const char *, int32_t) {
    --g_suitesHeld;
    return 0;
}

// Every test starts from records filled with known byte patterns and a host that offers just
// sprintf and the two suite calls. Tests then remove or alter one piece and compare the records
// with copies taken beforehand.
class MainEntryTest : public testing::Test {
protected:
    void SetUp() override {
        mainEntry = curvix_test::ModuleFunction<PF_MainEntryFunc>("MainEntry");
        ASSERT_NE(mainEntry, nullptr) << curvix_test::ModulePath();
        // Patterns that show any byte the effect writes.
        std::memset(&in, 0x5a, sizeof in);
        // These fills must come before the pointers below are set, or they would overwrite them.
        // Fields that are not set afterwards, such as the callbacks in in.inter, stay as non-null
        // garbage.
        std::memset(&out, 0xa5, sizeof out);
        std::memset(&layer, 0x33, sizeof layer);
        std::memset(&world, 0x44, sizeof world);
        // All seven entries lead to one record, so comparing that record alone reveals a write
        // through any index.
        for (PF_ParamDef *&p : params) p = &layer;
        // Apart from sprintf, the utility callbacks are left null.
        utils = PF_UtilCallbacks{};
        utils.ansi.sprintf = HostSprintf;
        in.utils = &utils;
        basic = SPBasicSuite{};
        basic.AcquireSuite = Acquire;
        basic.ReleaseSuite = Release;
        in.pica_basicP = &basic;
        // The counters are globals and outlive the fixture, so they are cleared for each test.
        g_suitesHeld = 0;
        g_acquires = 0;
    }

    PF_Err Call(PF_Cmd cmd) { return mainEntry(cmd, &in, &out, params, &world, nullptr); }

    // Runs About with a message already in the field. Zeroing first and copying at most one byte
    // less than the field holds guarantees a terminator, even for a message that fills it.
    std::string AboutWith(const char *previous) {
        std::memset(out.return_msg, 0, sizeof out.return_msg);
        std::strncpy(out.return_msg, previous, sizeof out.return_msg - 1);
        EXPECT_EQ(Call(PF_Cmd_ABOUT), PF_Err_NONE);
        return out.return_msg;
    }

    PF_MainEntryFunc mainEntry = nullptr;
    PF_InData in;
    PF_OutData out;
    PF_ParamDef layer;
    PF_ParamDef *params[7];
    PF_EffectWorld world;
    PF_UtilCallbacks utils;
    SPBasicSuite basic;
};

const std::string kAboutText =
    std::string("Velmora 1.9.1\rQV Curvix, v1.6  (Win x64)\r") + identity::kDescription;

TEST_F(MainEntryTest, AboutTextIsExact) {
    const std::string tail = "\r\rBends layer in a slant like manner.";
    // Keeps the subtraction below from wrapping: with a description shorter than the tail, substr
    // would be given a huge start and throw.
    ASSERT_GT(std::strlen(identity::kDescription), tail.size());
    EXPECT_EQ(std::string(identity::kDescription)
                  .substr(std::strlen(identity::kDescription) - tail.size()),
              tail);
    EXPECT_EQ(AboutWith(""), kAboutText);
}

TEST_F(MainEntryTest, AboutAppendsThePreviousMessageAndCutsAt255) {
    EXPECT_EQ(AboutWith("Hello"), kAboutText + "Hello");

    const std::string longMessage(255, 'x');
    const std::string full = kAboutText + longMessage;
    // The effect's own text comes first and the old message follows in whatever room is left, so
    // it is the old message's end that gets lost.
    EXPECT_EQ(AboutWith(longMessage.c_str()), full.substr(0, 255));

    // A message that fills the field without a terminator is read no further.
    std::memset(out.return_msg, 'y', sizeof out.return_msg);
    // Called directly, since AboutWith would put a terminator into the field.
    EXPECT_EQ(Call(PF_Cmd_ABOUT), PF_Err_NONE);
    EXPECT_EQ(std::string(out.return_msg), (kAboutText + std::string(255, 'y')).substr(0, 255));
}

TEST_F(MainEntryTest, GlobalSetupAddsItsFlagsToTheHostsBits) {
    // Bits the effect does not use itself, including the sign bit. Or-ing must give 0x82000241
    // here and 0x8000005 in the second word; a plain assignment would lose the host's bits.
    out.out_flags = 0x1 | int32_t(0x80000000u);
    out.out_flags2 = 0x5;
    // Starting from a copy of the patterned record means the final comparison also covers every
    // field that global set-up must leave alone.
    PF_OutData expected = out;
    expected.my_version = 0xB0600;
    expected.out_flags |= 0x2000240;
    expected.out_flags2 |= 0x8000000;
    EXPECT_EQ(Call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
}

TEST_F(MainEntryTest, UnknownSelectorsSucceedAndTouchNothing) {
    const PF_InData inBefore = in;
    const PF_OutData outBefore = out;
    const PF_ParamDef layerBefore = layer;
    const PF_EffectWorld worldBefore = world;
    // Negative numbers, small numbers that are not handled and both ends of the int range, so a
    // dispatcher that indexed a table by selector would be caught.
    for (PF_Cmd cmd : {-1, -11, INT_MIN, 2, 3, 5, 6, 7, 8, 9, 12, 13, 100, INT_MAX}) {
        EXPECT_EQ(Call(cmd), PF_Err_NONE) << cmd;
        // An unknown selector has to be settled before any record is looked at, so null everywhere
        // is fine.
        EXPECT_EQ(mainEntry(cmd, nullptr, nullptr, nullptr, nullptr, nullptr), PF_Err_NONE) << cmd;
    }
    EXPECT_EQ(std::memcmp(&in, &inBefore, sizeof in), 0);
    EXPECT_EQ(std::memcmp(&out, &outBefore, sizeof out), 0);
    EXPECT_EQ(std::memcmp(&layer, &layerBefore, sizeof layer), 0);
    EXPECT_EQ(std::memcmp(&world, &worldBefore, sizeof world), 0);
    // Checks the number of acquisitions rather than the number held: the suites must not even be
    // fetched for a command that does nothing.
    EXPECT_EQ(g_acquires, 0);
}

TEST_F(MainEntryTest, FrameCommandsWithoutABasicSuiteFailBeforeAnyHandler) {
    in.pica_basicP = nullptr;
    const PF_OutData outBefore = out;
    for (PF_Cmd cmd : {PF_Cmd_FRAME_SETUP, PF_Cmd_RENDER}) {
        EXPECT_EQ(Call(cmd), PF_Err_BAD_CALLBACK_PARAM) << cmd;
        // Nothing in the output record may change, the message field included, so the refusal
        // comes before a handler could write there.
        EXPECT_EQ(std::memcmp(&out, &outBefore, sizeof out), 0) << cmd;
    }
}

TEST_F(MainEntryTest, MissingRecordsAreRefusedWithoutACrash) {
    const PF_Cmd commands[] = {PF_Cmd_ABOUT, PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP,
                               PF_Cmd_FRAME_SETUP, PF_Cmd_RENDER};
    for (PF_Cmd cmd : commands) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(mainEntry(cmd, &in, nullptr, params, &world, nullptr), PF_Err_BAD_CALLBACK_PARAM);
        // Global set-up is left out because no result is laid down here for it without an input
        // record.
        if (cmd != PF_Cmd_GLOBAL_SETUP) {
            EXPECT_EQ(mainEntry(cmd, nullptr, &out, params, &world, nullptr),
                      PF_Err_BAD_CALLBACK_PARAM);
        }
    }
    // A host that forgets its callbacks.
    in.utils = nullptr;
    EXPECT_EQ(Call(PF_Cmd_ABOUT), PF_Err_BAD_CALLBACK_PARAM);
    // Has to be cleared by hand: the byte pattern from SetUp is not null and would pass for a
    // callback.
    in.inter.add_param = nullptr;
    EXPECT_EQ(Call(PF_Cmd_PARAMS_SETUP), PF_Err_BAD_CALLBACK_PARAM);

    // Frame commands without their arrays or output; the call's suites are
    // all back with the host.
    EXPECT_EQ(mainEntry(PF_Cmd_FRAME_SETUP, &in, &out, nullptr, &world, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    // The basic suite is still in place for these calls, so they get past the suite check and fail
    // on the missing array or output instead.
    EXPECT_EQ(mainEntry(PF_Cmd_RENDER, &in, &out, nullptr, &world, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(mainEntry(PF_Cmd_RENDER, &in, &out, params, nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    // One gap in an otherwise full array is refused just like a missing array.
    params[3] = nullptr;
    EXPECT_EQ(Call(PF_Cmd_FRAME_SETUP), PF_Err_BAD_CALLBACK_PARAM);
    // Acquisitions and releases must balance on each of the failing paths above, not just on
    // success.
    EXPECT_EQ(g_suitesHeld, 0);
}

// ---- Registration ----------------------------------------------------------

struct Registration {
    int calls = 0;
    PF_PluginDataPtr ptr = nullptr;
    std::string name, matchName, category, entryPoint, supportUrl;
    A_long kind = 0, apiMajor = 0, apiMinor = 0, reserved = 0;
    // What Record returns to the module; a test sets it before the call to play a host that
    // refuses.
    PF_Err answer = PF_Err_NONE;
};

// Has the signature of the host's registration callback. The texts are copied into strings, so
// they can be checked after the module returns, and none of them may be null.
PF_Err Record(PF_PluginDataPtr inPtr, const char *name, const char *matchName, const char *category,
              const char *entryPoint, A_long kind, A_long apiMajor, A_long apiMinor,
              A_long reserved, const char *supportUrl) {
    // The registration pointer is the host's own; here it leads back to the
    // record, which also shows that it arrives unchanged.
    auto *r = static_cast<Registration *>(inPtr);
    ++r->calls;
    r->ptr = inPtr;
    r->name = name;
    r->matchName = matchName;
    r->category = category;
    r->entryPoint = entryPoint;
    r->kind = kind;
    r->apiMajor = apiMajor;
    r->apiMinor = apiMinor;
    r->reserved = reserved;
    r->supportUrl = supportUrl;
    return r->answer;
}

TEST(PluginDataEntryFunction2, MakesTheOneRegistrationCall) {
    const auto registerFn =
        curvix_test::ModuleFunction<PF_PluginDataEntryFunc2>("PluginDataEntryFunction2");
    // A missing export is reported here instead of crashing in the call below.
    ASSERT_NE(registerFn, nullptr);

    Registration r;
    EXPECT_EQ(registerFn(&r, Record, nullptr, "host", "1.0"), PF_Err_NONE);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.ptr, &r);
    EXPECT_EQ(r.name, "QV Curvix");
    EXPECT_EQ(r.matchName, "QV Curvix");
    EXPECT_EQ(r.category, "$$$/MediaCore/FiltersAndEffects/Category/Distort=Distort");
    EXPECT_EQ(r.entryPoint, "MainEntry");
    EXPECT_EQ(r.kind, 0x65464B54);
    EXPECT_EQ(r.apiMajor, 13);
    EXPECT_EQ(r.apiMinor, 28);
    EXPECT_EQ(r.reserved, 8);
    EXPECT_EQ(r.supportUrl, identity::kSupportUrl);

    // The callback's result must come back unchanged, also for values such as -3 and 12345 that
    // are no named error. One call per record shows that a refusal is not retried.
    for (PF_Err answer :
         {PF_Err(PF_Err_OUT_OF_MEMORY), PF_Err(PF_Err_BAD_CALLBACK_PARAM), -3, 12345}) {
        Registration failing;
        failing.answer = answer;
        // The host's name and version may be null; registration does not depend on them.
        EXPECT_EQ(registerFn(&failing, Record, nullptr, nullptr, nullptr), answer);
        EXPECT_EQ(failing.calls, 1);
    }
    EXPECT_EQ(registerFn(&r, nullptr, nullptr, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
}

}  // namespace
