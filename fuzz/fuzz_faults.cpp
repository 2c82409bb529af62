// The effect's life on a host that misbehaves: suites refused or answered
// with a null table, a world suite that is missing, reports any tag or
// writes none, a failing add_param or checkout, sampling or iteration that
// fails part way, and callback tables with holes or no basic suite at all.
//
// Whatever the host does, the effect must not crash, must give back every
// suite and checkout, must keep to the output world, and must answer either
// success, one of its own two codes, or a code the host returned to it. A
// code the host answered to a suite request or a checkout is not one of
// those: the effect reports those failures as its own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/harness.h"

namespace {

using curvix::fuzz::FuzzInput;
namespace fz = curvix::fuzz;

constexpr int64_t kLayerPixels = 48 * 48;

const char *const kSuiteNames[] = {kPFWorldSuite, kPFIterate8Suite, kPFIterate16Suite,
                                   kPFIterateFloatSuite};

// A code for the host to fail with: one the effect also uses, or one that
// only the host could have produced.
PF_Err ReadHostCode(FuzzInput &in) {
    switch (in.Pick(4)) {
        case 0: return PF_Err_OUT_OF_MEMORY;
        case 1: return PF_Err_BAD_CALLBACK_PARAM;
        case 2: return 1000 + in.U8();
        default: {
            const PF_Err code = in.AnyInt32();
            return code != PF_Err_NONE ? code : -1;
        }
    }
}

// The faults of one run, and the codes the host may thereby return to the
// effect's render (the only ones that may come back as its result).
struct Scenario {
    refhost::Faults faults;
    std::vector<PF_Err> renderCodes;
};

Scenario ReadScenario(FuzzInput &in) {
    Scenario s;
    refhost::Faults &f = s.faults;
    const uint8_t refused = in.U8();
    for (int i = 0; i < 4; ++i) {
        if ((refused >> i & 1) == 0) continue;
        // Error 0: success with a null suite.
        const SPErr error = in.Bool() ? 0 : ReadHostCode(in);
        const int32_t version = in.Pick(4) == 0 ? in.Range(0, 3) : -1;
        f.refuseSuites.push_back({kSuiteNames[i], version, error});
    }
    f.omitWorldSuite = in.Pick(4) == 0;
    if (in.Pick(3) == 0) f.reportPixelFormat = fz::ReadPixelFormat(in);
    f.pixelFormatWritesNothing = in.Pick(4) == 0;
    if (in.Pick(3) == 0) {
        f.checkoutError = ReadHostCode(in);
        f.checkoutErrorIndex = in.Bool() ? -1 : in.Range(0, 6);
    }
    if (in.Bool()) {
        f.failSampleAt = in.Range(1, 300);
        f.sampleError = ReadHostCode(in);
        s.renderCodes.push_back(f.sampleError);
    }
    if (in.Bool()) {
        f.failIterateAfterPixels = in.Range(0, 300);
        f.iterateError = ReadHostCode(in);
        s.renderCodes.push_back(f.iterateError);
    }
    f.abortResult = in.Bool() ? PF_Err_NONE : ReadHostCode(in);
    f.progressResult = in.Bool() ? PF_Err_NONE : ReadHostCode(in);
    return s;
}

// Parameter set-up refused at the n-th definition: the host's code comes
// back unchanged, and the count is not announced.
void FuzzParamsSetup(FuzzInput &in, refhost::Host &host) {
    refhost::Faults &f = host.faults();
    f.failAddParamAt = in.Range(1, 6);
    f.addParamError = ReadHostCode(in);
    const PF_Err err = host.ParamsSetup();
    if (f.failAddParamAt <= 5) {
        FUZZ_CHECK(err == f.addParamError, "add_param failed with %d, set-up answered %d",
                   f.addParamError, err);
    } else {
        FUZZ_CHECK(err == PF_Err_NONE, "set-up failed with %d though add_param never did", err);
    }
    fz::CheckBalanced(host, "parameter set-up");
    f.failAddParamAt = 0;
    FUZZ_CHECK(host.ParamsSetup() == PF_Err_NONE, "set-up failed on a healthy host");
}

// Holes in the host's tables: what a broken host could hand over.
void PunchHoles(FuzzInput &in, refhost::CallFrame &frame, PF_UtilCallbacks &utils) {
    const uint16_t holes = in.U16();
    PF_InData &d = frame.in_data;
    utils = *d.utils;
    if (holes & 1 << 0) d.pica_basicP = nullptr;
    if (holes & 1 << 1) d.inter.checkout_param = nullptr;
    if (holes & 1 << 2) d.inter.checkin_param = nullptr;
    if (holes & 1 << 3) utils.ansi.sqrt = nullptr;
    if (holes & 1 << 4) utils.copy = nullptr;
    if (holes & 1 << 5) utils.area_sample = nullptr;
    if (holes & 1 << 6) utils.area_sample16 = nullptr;
    if (holes & 1 << 7) utils.ansi.sprintf = nullptr;
    if (holes & 1 << 8) d.inter.add_param = nullptr;
    d.utils = (holes & 1 << 9) ? nullptr : &utils;
    if (holes & 1 << 10) frame.params[0] = nullptr;
    if (holes & 1 << 11) frame.output = nullptr;
}

void CheckCall(const refhost::CallFrame &frame, PF_Err err, const std::vector<PF_Err> &codes,
               const char *what) {
    fz::CheckResult(err, codes, what);
    fz::CheckLeftClean(frame, what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::TheModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const fz::LayerSpec shape = fz::ReadLayerSpec(in, kLayerPixels);
    refhost::Host &host = fz::ThreadedHost(shape.depth);
    if (in.Pick(4) == 0) FuzzParamsSetup(in, host);

    const refhost::World layer = fz::MakeLayer(shape);
    fz::StoreRawParams(host, fz::ReadRawParams(in));
    const Scenario scenario = ReadScenario(in);
    host.faults() = scenario.faults;
    refhost::RenderRequest request;
    request.depth = shape.depth;
    request.quality = in.Range(0, 1);

    const bool holes = in.Pick(3) == 0;
    const PF_Cmd cmd = in.Pick(3) == 0 ? PF_Cmd_FRAME_SETUP : PF_Cmd_RENDER;
    if (!holes && cmd == PF_Cmd_RENDER && shape.width > 0 && shape.height > 0) {
        // The driver's way, frame set-up included.
        const refhost::RenderResult r = host.Render(layer, request);
        const bool hostRefusedOutput = !r.rendered && r.frameSetupErr == PF_Err_NONE;
        if (!hostRefusedOutput) fz::CheckResult(r.err, scenario.renderCodes, "render");
        fz::CheckLeftClean(r, "the frame");
    } else {
        std::unique_ptr<refhost::CallFrame> frame = host.MakeFrame(cmd, &layer, request);
        if (cmd == PF_Cmd_RENDER && !frame->output) {
            std::string error;
            if (!host.AllocateOutput(*frame, 8, 8, PF_Point{0, 0}, shape.depth, &error))
                fz::Fail("the host refused a small output: %s", error.c_str());
        }
        PF_UtilCallbacks utils{};
        if (holes) PunchHoles(in, *frame, utils);
        const PF_Err err = host.Dispatch(cmd, *frame);
        CheckCall(*frame, err, cmd == PF_Cmd_RENDER ? scenario.renderCodes : std::vector<PF_Err>{},
                  cmd == PF_Cmd_RENDER ? "render" : "frame set-up");
    }
    fz::CheckBalanced(host, "the frame");

    // About with holes in the table is the one other command that calls back.
    if (in.Bool()) {
        std::unique_ptr<refhost::CallFrame> frame = host.MakeFrame(PF_Cmd_ABOUT);
        PF_UtilCallbacks utils{};
        PunchHoles(in, *frame, utils);
        const PF_Err err = host.Dispatch(PF_Cmd_ABOUT, *frame);
        CheckCall(*frame, err, {}, "about");
    }
    return 0;
}
