/*
 * Passes the host's two calls on to DispatchCommand and RegisterEffect, dropping the arguments
 * that neither needs.
 */
#include "entry/entry_points.h"

#include "entry/main_entry.h"
#include "entry/registration.h"

namespace curvix {

PF_Err MainEntry(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                 PF_LayerDef *output, void * /*extra: never read*/) {
    // DispatchCommand is noexcept, so no exception can reach the host through this call.
    return DispatchCommand(cmd, in_data, out_data, params, output);
}

PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inCallback,
                                SPBasicSuite * /*inBasicSuite*/, const char * /*inHostName*/,
                                const char * /*inHostVersion*/) {
    return RegisterEffect(inPtr, inCallback);
}

}  // namespace curvix
