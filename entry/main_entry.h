// The body of the command entry point, kept apart from the exported symbols so
// that tests can link it.
#ifndef CURVIX_ENTRY_MAIN_ENTRY_H
#define CURVIX_ENTRY_MAIN_ENTRY_H

#include "entry/render_context.h"
#include "host/effect_api.h"

namespace curvix {

// Runs one host command and turns every failure into the host's error code.
// Nothing but that code leaves: no exception crosses into the host.
PF_Err DispatchCommand(PF_Cmd cmd, PF_InData *inData, PF_OutData *outData, PF_ParamDef *params[],
                       PF_LayerDef *output) noexcept;

// The host's error code for the exception now being handled: allocation
// failure 4, a CallbackError its code, anything else 516. Meant to be called
// from a catch block; outside one it answers 516.
PF_Err ErrorFromCurrentException() noexcept;

template <class Body>
PF_Err RunGuarded(Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return ErrorFromCurrentException();
    }
}

// Command 0: the about text, with whatever the host left in return_msg
// appended, cut to the 255 characters return_msg holds.
PF_Err WriteAboutText(PF_InData *inData, PF_OutData *outData);

// Command 1: the version and the flag words, added to the bits the host set.
void WriteGlobalSetup(PF_OutData *outData);

// Fills a frame-set-up (output null) or render context from the call's
// records. Rejects, with 516, a render without the layer or the output it
// points the context at.
void FillRenderContext(RenderContext *context, PF_InData *inData, PF_OutData *outData,
                       PF_ParamDef *params[], PF_LayerDef *output, bool render);

}  // namespace curvix

#endif
