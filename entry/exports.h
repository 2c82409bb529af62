// The module's only visible names, with C linkage.
#ifndef CURVIX_ENTRY_EXPORTS_H
#define CURVIX_ENTRY_EXPORTS_H

#include "host/effect_api.h"

#if defined(_WIN32)
#define CURVIX_EXPORT __declspec(dllexport)
#else
#define CURVIX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
CURVIX_EXPORT PF_Err MainEntry(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data,
                               PF_ParamDef *params[], PF_LayerDef *output, void *extra);

// Reads its first two arguments only; the host may pass more.
CURVIX_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inCallback,
                                              SPBasicSuite *inBasicSuite, const char *inHostName,
                                              const char *inHostVersion);
}

#endif
