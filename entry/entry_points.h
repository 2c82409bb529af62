// The module's two entry points, under C++ names of the effect's own.
//
// The module exports exactly these, as MainEntry and PluginDataEntryFunction2
// with C linkage. A program that links the effect into itself (where a module
// cannot be loaded, or must not lie among a host's plug-ins) hands these to
// its host instead: their names are the effect's own and hidden, so they can
// never meet the C names of a module loaded into the same process.
#ifndef CURVIX_ENTRY_ENTRY_POINTS_H
#define CURVIX_ENTRY_ENTRY_POINTS_H

#include "host/effect_api.h"

namespace curvix {

// Of the PF_MainEntryFunc kind; extra is never read.
PF_Err MainEntry(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                 PF_LayerDef *output, void *extra);

// Of the PF_PluginDataEntryFunc2 kind. Reads its first two arguments only; the
// host may pass more.
PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inCallback,
                                SPBasicSuite *inBasicSuite, const char *inHostName,
                                const char *inHostVersion);

}  // namespace curvix

#endif
