// The render command: pixel format, checkout, and the iteration of the style's
// kernel over the part of the output the host needs.
#ifndef CURVIX_RENDER_RENDER_FRAME_H
#define CURVIX_RENDER_RENDER_FRAME_H

#include "entry/render_context.h"
#include "host/effect_api.h"

namespace curvix {

PF_Err RenderFrame(RenderContext *context);

// The output's pixel-format tag, asked of the host at most once per context;
// "badf" when it cannot be known.
PF_PixelFormat OutputPixelFormat(RenderContext *context);

// One render at the depth of Pixel (PF_Pixel, PF_Pixel16 or PF_PixelFloat).
template <class Pixel>
PF_Err RenderAtDepth(RenderContext *context);

extern template PF_Err RenderAtDepth<PF_Pixel>(RenderContext *context);
extern template PF_Err RenderAtDepth<PF_Pixel16>(RenderContext *context);
extern template PF_Err RenderAtDepth<PF_PixelFloat>(RenderContext *context);

// Moves the hint from layer to output coordinates. Sums beyond 32 bits are held
// at the 32-bit limits, whatever origin the host sends.
void ShiftExtentHint(PF_Rect &hint, A_long originX, A_long originY);

// The host's iteration, each through a suite cache of its own for this call.
PF_Err IterateOutput8(PF_InData *inData, A_long progressBase, A_long progressFinal,
                      PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                      PF_IteratePixel8Func pixelFunction, PF_EffectWorld *dst);
PF_Err IterateOutput16(PF_InData *inData, A_long progressBase, A_long progressFinal,
                       PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                       PF_IteratePixel16Func pixelFunction, PF_EffectWorld *dst);
PF_Err IterateOutputFloat(PF_InData *inData, A_long progressBase, A_long progressFinal,
                          PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                          PF_IteratePixelFloatFunc pixelFunction, PF_EffectWorld *dst);

}  // namespace curvix

#endif
