/*
 * Gives the module its C entry points, each of which hands its arguments unchanged to the function
 * of the same name in curvix.
 */
#include "entry/exports.h"

#include "entry/entry_points.h"

extern "C" {

PF_Err MainEntry(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                 PF_LayerDef *output, void *extra) {
    // Without the curvix:: qualifier this would call itself without end.
    return curvix::MainEntry(cmd, in_data, out_data, params, output, extra);
}

PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inCallback,
                                SPBasicSuite *inBasicSuite, const char *inHostName,
                                const char *inHostVersion) {
    return curvix::PluginDataEntryFunction2(inPtr, inCallback, inBasicSuite, inHostName,
                                            inHostVersion);
}

}  // extern "C"
