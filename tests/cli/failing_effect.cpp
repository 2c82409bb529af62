// An effect module that fails on request, so that the tool's handling of an
// effect's or a host's error can be seen end to end. Its one parameter is
// named like the real effect's Amount, so --amount picks the failure, and
// keyframes make it fail at a later frame of a sequence only.
#include <cstring>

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

PF_Err Render(PF_InData *in, PF_ParamDef *params[]) {
    switch (ModeOf(params)) {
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
                                   PF_ParamDef *params[], PF_LayerDef *, void *) {
    switch (cmd) {
        case PF_Cmd_PARAMS_SETUP: return Setup(in_data, out_data);
        case PF_Cmd_FRAME_SETUP: return FrameSetup(out_data, params);
        case PF_Cmd_RENDER: return Render(in_data, params);
        default: return PF_Err_NONE;
    }
}

FAILING_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inCallback,
                                               SPBasicSuite *, const char *, const char *) {
    return inCallback(inPtr, "Failing Effect", "Failing Effect", "Tests", "FailingEntry",
                      0x65464B54 /* 'eFKT' */, 13, 28, 0, "https://curvix.example.org/failing");
}
