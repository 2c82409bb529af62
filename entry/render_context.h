// The per-call record of frame set-up and render. Lives on MainEntry's stack,
// borrows every host pointer and owns the call's suite cache.
#ifndef CURVIX_ENTRY_RENDER_CONTEXT_H
#define CURVIX_ENTRY_RENDER_CONTEXT_H

#include "host/effect_api.h"
#include "host/suite_cache.h"

namespace curvix {

struct RenderContext {
    // The cache is built first so that a host without a basic suite is
    // rejected before anything else is touched.
    explicit RenderContext(SPBasicSuite *basicSuite) : suites(basicSuite) {}

    PF_InData *inData = nullptr;
    PF_OutData *outData = nullptr;
    PF_ParamDef **params = nullptr;
    PF_EffectWorld *output = nullptr;  // render only
    PF_EffectWorld *input = nullptr;   // render only: the layer of params[0]
    SuiteCache suites;
    PF_PixelFormat pixelFormat = PF_PixelFormat_INVALID;
    bool highQuality = false;
};

}  // namespace curvix

#endif
