// An effect module that fails on request, so that the tool's handling of an
// effect's or a host's error can be seen end to end. Its one parameter is
// named like the real effect's Amount, so --amount picks the failure, and
// keyframes make it fail at a later frame of a sequence only.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "failing_effect_modes.h"
#include "host/effect_api.h"

#define FAILING_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using cli_test::FailMode;

FailMode ModeOf(PF_ParamDef *params[]) {
    return static_cast<FailMode>(params[1]->u.fd.value >> 16);
}

PF_Err Setup(PF_InData *in, PF_OutData *out) {
    PF_ParamDef def{};
    def.param_type = PF_Param_FIX_SLIDER;
    std::strcpy(def.name, "Amount");
    def.uu.id = 1;
    def.u.fd.valid_min = def.u.fd.slider_min = 0;
    def.u.fd.valid_max = def.u.fd.slider_max = 100 << 16;
    if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;
    out->num_params = 2;
    return PF_Err_NONE;
}

PF_Err FrameSetup(PF_OutData *out, PF_ParamDef *params[]) {
    switch (ModeOf(params)) {
        case FailMode::FrameSetupError: return PF_Err_BAD_CALLBACK_PARAM;
        case FailMode::HugeOutput: out->width = out->height = 30000; return PF_Err_NONE;
        default: return PF_Err_NONE;
    }
}

template <int kMilliseconds>
PF_Err Dawdle(void *, A_long, A_long, PF_Pixel *, PF_Pixel *out) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kMilliseconds));
    *out = PF_Pixel{255, 0, 0, 0};
    return PF_Err_NONE;
}

// Every pixel of the output through the host's iteration, each taking its time.
PF_Err IterateSlowly(PF_InData *in, PF_EffectWorld *output, PF_IteratePixel8Func fn) {
    const void *suite = nullptr;
    SPBasicSuite *basic = in->pica_basicP;
    if (basic->AcquireSuite(kPFIterate8Suite, kPFIterateSuiteVersion1, &suite) != 0 ||
        suite == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const int marker = open(cli_test::kRenderBeganMarker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (marker >= 0) close(marker);
    const PF_Rect area = {0, 0, output->width, output->height};
    const PF_Err err = static_cast<const PF_Iterate8Suite1 *>(suite)->iterate(
        in, 0, output->height, nullptr, &area, nullptr, fn, output);
    basic->ReleaseSuite(kPFIterate8Suite, kPFIterateSuiteVersion1);
    return err;
}

PF_Err Render(PF_InData *in, PF_ParamDef *params[], PF_EffectWorld *output) {
    switch (ModeOf(params)) {
        case FailMode::SlowRender: return IterateSlowly(in, output, Dawdle<2>);
        case FailMode::StuckRender: return IterateSlowly(in, output, Dawdle<200>);
        case FailMode::RenderError: return PF_Err_OUT_OF_MEMORY;
        case FailMode::UnknownCode: return cli_test::kUnknownCode;
        case FailMode::KeepsSuite: {
            const void *suite = nullptr;
            in->pica_basicP->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite);
            return PF_Err_NONE;
        }
        default: return PF_Err_NONE;  // a transparent frame
    }
}

}  // namespace

FAILING_EXPORT PF_Err FailingEntry(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data,
                                   PF_ParamDef *params[], PF_LayerDef *output, void *) {
    switch (cmd) {
        case PF_Cmd_PARAMS_SETUP: return Setup(in_data, out_data);
        case PF_Cmd_FRAME_SETUP: return FrameSetup(out_data, params);
        case PF_Cmd_RENDER: return Render(in_data, params, output);
        default: return PF_Err_NONE;
    }
}

FAILING_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inCallback,
                                               SPBasicSuite *, const char *, const char *) {
    return inCallback(inPtr, "Failing Effect", "Failing Effect", "Tests", "FailingEntry",
                      0x65464B54 /* 'eFKT' */, 13, 28, 0, "https://curvix.example.org/failing");
}
