// The one place failures turn into host codes, and the per-call suite cache
// against a basic suite that records every acquisition and release.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "entry/main_entry.h"
#include "host/suite_cache.h"
#include "params/bend_params.h"

namespace curvix {
namespace {

// The mapping must be asked inside the handler, because it looks at the exception being handled at
// that moment. The parameter is a plain function pointer, which is why the throwing lambdas in the
// table capture nothing.
PF_Err MappedCode(void (*raise)()) {
    try {
        raise();
    } catch (...) {
        return ErrorFromCurrentException();
    }
    return -1;
}

// The rows cover both standard and foreign types. The array failure derives from std::bad_alloc
// and so shares its code, a carried code passes unchanged unless it is zero, and the bare integer
// stands for exceptions outside the standard hierarchy.
TEST(FailureMapping, EveryExceptionBecomesAHostCode) {
    struct Case {
        const char *what;
        void (*raise)();
        PF_Err code;
    } cases[] = {
        {"allocation failure", [] { throw std::bad_alloc(); }, PF_Err_OUT_OF_MEMORY},
        {"array allocation failure", [] { throw std::bad_array_new_length(); },
         PF_Err_OUT_OF_MEMORY},
        {"callback error", [] { ThrowCallbackError(); }, PF_Err_BAD_CALLBACK_PARAM},
        {"carried code", [] { throw CallbackError{PF_Err_INVALID_INDEX}; }, PF_Err_INVALID_INDEX},
        {"negative carried code", [] { throw CallbackError{-1}; }, -1},
        // A failure must never be reported as success.
        {"carried zero", [] { throw CallbackError{PF_Err_NONE}; }, PF_Err_BAD_CALLBACK_PARAM},
        {"standard exception", [] { throw std::runtime_error("x"); }, PF_Err_BAD_CALLBACK_PARAM},
        {"bare integer", [] { throw 4; }, PF_Err_BAD_CALLBACK_PARAM},
    };
    for (const Case &c : cases) EXPECT_EQ(MappedCode(c.raise), c.code) << c.what;
}

// With no exception in flight, a bare rethrow would end the program, so the function must notice
// that case and return the general code.
TEST(FailureMapping, OutsideACatchBlockItStillAnswers) {
    EXPECT_EQ(ErrorFromCurrentException(), PF_Err_BAD_CALLBACK_PARAM);
}

TEST(FailureMapping, RunGuardedPassesResultsThrough) {
    // An ordinary result, even one that is not a named code, must come back unaltered.
    EXPECT_EQ(RunGuarded([] { return PF_Err(513); }), 513);
    EXPECT_EQ(RunGuarded([]() -> PF_Err { throw std::bad_alloc(); }), PF_Err_OUT_OF_MEMORY);
}

// A basic suite whose callbacks have no context: the fake reaches its record
// through one pointer that each test sets.
struct FakeBasicSuite {
    std::vector<std::string> calls;
    // When nonzero, Acquire records the call and returns this code without writing to the caller's
    // pointer.
    SPErr acquireError = 0;
    // Makes Acquire report success but hand out a null suite.
    bool answerNull = false;
    // Successful acquisitions less releases. Refused and null answers are not counted, so
    // releasing one of those would take it below zero.
    int held = 0;
    int tables[3] = {};

    SPBasicSuite suite{};

    // Shared by the static callbacks, so only one fake may be alive at a time: a second would take
    // over the record, and its destructor would leave null behind.
    static FakeBasicSuite *current;

    FakeBasicSuite() {
        current = this;
        suite.AcquireSuite = Acquire;
        suite.ReleaseSuite = Release;
    }
    ~FakeBasicSuite() { current = nullptr; }

    static SPErr Acquire(const char *name, int32_t version, const void **out) {
        // Recorded before the outcome is decided, so refused attempts appear in the list too.
        current->calls.push_back("acquire " + std::string(name) + " " + std::to_string(version));
        if (current->acquireError != 0) return current->acquireError;
        if (current->answerNull) {
            *out = nullptr;
            return 0;
        }
        ++current->held;
        *out = &current->tables[current->calls.size() % 3];
        return 0;
    }
    static SPErr Release(const char *name, int32_t version) {
        current->calls.push_back("release " + std::string(name) + " " + std::to_string(version));
        --current->held;
        return 7;  // not examined
    }
};
FakeBasicSuite *FakeBasicSuite::current = nullptr;

TEST(SuiteCache, ANullBasicSuiteIsRejected) {
    try {
        SuiteCache cache(nullptr);
        FAIL() << "constructed";
    } catch (const CallbackError &e) {
        EXPECT_EQ(e.code, PF_Err_BAD_CALLBACK_PARAM);
    }
}

TEST(SuiteCache, UnusedCacheMakesNoHostCall) {
    FakeBasicSuite basic;
    { SuiteCache cache(&basic.suite); }
    // The cache has already been destroyed here, so this covers its destructor as well as its
    // constructor.
    EXPECT_TRUE(basic.calls.empty());
}

TEST(SuiteCache, EachEntryIsAcquiredOnceAndReleasedOnceByItsOwnName) {
    FakeBasicSuite basic;
    {
        SuiteCache cache(&basic.suite);
        const void *first = cache.GetSuite(SuiteEntry::Iterate16);
        // The fake picks its answer by the number of calls so far: the first acquisition returns
        // tables[1], and a second would return tables[2]. Equal pointers therefore mean that the
        // cache did not ask again.
        EXPECT_EQ(cache.GetSuite(SuiteEntry::Iterate16), first);
        cache.GetSuite(SuiteEntry::Iterate8);
        cache.GetSuite(SuiteEntry::IterateFloat);
        EXPECT_EQ(basic.held, 3);
    }
    EXPECT_EQ(basic.held, 0);
    // The releases follow an order of the cache's own, neither that of the acquisitions (16, 8,
    // float) nor its reverse.
    const std::vector<std::string> expected = {
        "acquire PF iterate16 Suite 1",    "acquire PF Iterate8 Suite 1",
        "acquire PF iterateFloat Suite 1", "release PF Iterate8 Suite 1",
        "release PF iterate16 Suite 1",    "release PF iterateFloat Suite 1"};
    EXPECT_EQ(basic.calls, expected);
}

TEST(SuiteCache, ARefusedOrNullSuiteRaisesAndIsNeverReleased) {
    for (bool answerNull : {false, true}) {
        SCOPED_TRACE(answerNull ? "null suite" : "error code");
        // Declared outside the try block so that it outlives the cache, whose destructor calls
        // back into it while the exception unwinds.
        FakeBasicSuite basic;
        PF_Err code = PF_Err_NONE;
        try {
            SuiteCache cache(&basic.suite);
            cache.GetSuite(SuiteEntry::Iterate8);  // held, then released on unwind
            // The host's own 99 must not reach the caller: both refusals end in the same callback
            // error.
            basic.acquireError = answerNull ? 0 : 99;
            basic.answerNull = answerNull;
            cache.GetSuite(SuiteEntry::Iterate16);
        } catch (const CallbackError &e) {
            code = e.code;
        }
        EXPECT_EQ(code, PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(basic.held, 0);
        // The refused suite shows up as an attempt but has no release, while the one already held
        // is given back once.
        const std::vector<std::string> expected = {"acquire PF Iterate8 Suite 1",
                                                   "acquire PF iterate16 Suite 1",
                                                   "release PF Iterate8 Suite 1"};
        EXPECT_EQ(basic.calls, expected);
    }
}

TEST(RenderContext, TakesTheCallsRecordsAndOnlyTheHostsHighQuality) {
    FakeBasicSuite basic;
    PF_InData in{};
    PF_OutData out{};
    PF_ParamDef defs[NumParams] = {};
    PF_ParamDef *params[NumParams];
    for (int i = 0; i < NumParams; ++i) params[i] = &defs[i];
    PF_EffectWorld output{};

    // Values on both sides of the host's high setting, to show that the flag needs an exact match
    // and not merely a nonzero or larger quality.
    for (PF_Quality quality : {0, 1, 2, -1}) {
        in.quality = quality;
        for (bool render : {false, true}) {
            SCOPED_TRACE(std::to_string(quality) + (render ? " render" : " frame set-up"));
            // A new context each round, so no field can keep a value from the round before.
            RenderContext context(&basic.suite);
            FillRenderContext(&context, &in, &out, params, &output, render);
            EXPECT_EQ(context.inData, &in);
            EXPECT_EQ(context.outData, &out);
            EXPECT_EQ(context.params, params);
            // Frame set-up leaves both pixel buffers null even though an output is passed in; a
            // render takes the input from the layer in parameter 0.
            EXPECT_EQ(context.output, render ? &output : nullptr);
            EXPECT_EQ(context.input, render ? &defs[0].u.ld : nullptr);
            EXPECT_EQ(context.pixelFormat, PF_PixelFormat_INVALID);
            EXPECT_EQ(context.highQuality, quality == PF_Quality_HI);
        }
    }
    // Building and filling eight contexts acquired no suite, so a context costs no host call until
    // one is needed.
    EXPECT_TRUE(basic.calls.empty());
}

}  // namespace
}  // namespace curvix
