#ifndef CURVIX_ENTRY_MAIN_ENTRY_H
#define CURVIX_ENTRY_MAIN_ENTRY_H

#include "host/effect_api.h"

// The exported entry points carry C linkage and the module's only visible
// names.
#if defined(_WIN32)
#define CURVIX_EXPORT __declspec(dllexport)
#else
#define CURVIX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
CURVIX_EXPORT PF_Err MainEntry(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data,
                               PF_ParamDef *params[], PF_LayerDef *output, void *extra);
}

#endif
