#include "render/render_frame.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "geometry/bend_model.h"
#include "host/suite_cache.h"
#include "params/bend_params.h"
#include "render/kernel_context.h"
#include "render/pixel_kernels.h"

namespace curvix {
namespace {

A_long Saturate(int64_t value) {
    return static_cast<A_long>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// What differs between the depths: the iteration, the kernels, and the sampler
// the kernels need from the host.
template <class Pixel>
struct Depth;

template <>
struct Depth<PF_Pixel> {
    static constexpr auto Iterate = &IterateOutput8;
    static constexpr PF_IteratePixel8Func kKernels[] = {BendKernel8, WavelinKernel8, SharpKernel8,
                                                        BoxerKernel8};
    static bool HasSampler(const PF_UtilCallbacks &utils) { return utils.area_sample != nullptr; }
};

template <>
struct Depth<PF_Pixel16> {
    static constexpr auto Iterate = &IterateOutput16;
    static constexpr PF_IteratePixel16Func kKernels[] = {BendKernel16, WavelinKernel16,
                                                         SharpKernel16, BoxerKernel16};
    static bool HasSampler(const PF_UtilCallbacks &utils) { return utils.area_sample16 != nullptr; }
};

template <>
struct Depth<PF_PixelFloat> {
    static constexpr auto Iterate = &IterateOutputFloat;
    static constexpr PF_IteratePixelFloatFunc kKernels[] = {BendKernelFloat, WavelinKernelFloat,
                                                            SharpKernelFloat, BoxerKernelFloat};
    // Float worlds are sampled by the effect itself.
    static bool HasSampler(const PF_UtilCallbacks &) { return true; }
};

template <class Suite, class PixelFunction>
PF_Err IterateThrough(SuiteEntry entry, PF_InData *inData, A_long progressBase,
                      A_long progressFinal, PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                      PixelFunction pixelFunction, PF_EffectWorld *dst) {
    if (inData == nullptr) ThrowCallbackError();
    SuiteCache suites(inData->pica_basicP);
    const Suite *suite = suites.Get<Suite>(entry);
    if (suite->iterate == nullptr) ThrowCallbackError();
    return suite->iterate(inData, progressBase, progressFinal, src, area, refcon, pixelFunction,
                          dst);
}

// The kernels read the layer in pixels of the output's depth, up to
// rowbytes x height bytes from its data. A layer whose rows cannot hold its
// width in such pixels is of another depth (a host that converted only the
// output), and reading it as this one would run past its rows.
template <class Pixel>
bool RowsHoldPixels(const PF_EffectWorld &layer) {
    if (layer.data == nullptr || layer.width <= 0 || layer.height <= 0) return true;
    const int64_t needed = int64_t{layer.width} * int64_t{sizeof(Pixel)};
    const int64_t row = layer.rowbytes < 0 ? -int64_t{layer.rowbytes} : int64_t{layer.rowbytes};
    return row >= needed;
}

}  // namespace

PF_Err IterateOutput8(PF_InData *inData, A_long progressBase, A_long progressFinal,
                      PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                      PF_IteratePixel8Func pixelFunction, PF_EffectWorld *dst) {
    return IterateThrough<PF_Iterate8Suite1>(SuiteEntry::Iterate8, inData, progressBase,
                                             progressFinal, src, area, refcon, pixelFunction, dst);
}

PF_Err IterateOutput16(PF_InData *inData, A_long progressBase, A_long progressFinal,
                       PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                       PF_IteratePixel16Func pixelFunction, PF_EffectWorld *dst) {
    return IterateThrough<PF_iterate16Suite1>(SuiteEntry::Iterate16, inData, progressBase,
                                              progressFinal, src, area, refcon, pixelFunction, dst);
}

PF_Err IterateOutputFloat(PF_InData *inData, A_long progressBase, A_long progressFinal,
                          PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                          PF_IteratePixelFloatFunc pixelFunction, PF_EffectWorld *dst) {
    return IterateThrough<PF_iterateFloatSuite1>(SuiteEntry::IterateFloat, inData, progressBase,
                                                 progressFinal, src, area, refcon, pixelFunction,
                                                 dst);
}

void ShiftExtentHint(PF_Rect &hint, A_long originX, A_long originY) {
    hint.left = Saturate(int64_t{hint.left} + originX);
    hint.right = Saturate(int64_t{hint.right} + originX);
    hint.top = Saturate(int64_t{hint.top} + originY);
    hint.bottom = Saturate(int64_t{hint.bottom} + originY);
}

template <class Pixel>
PF_Err RenderAtDepth(RenderContext *context) {
    PF_InData *inData = context->inData;
    const BendParams params = CheckoutParams(inData);

    // A host without these could only be answered with a crash.
    PF_UtilCallbacks *utils = inData->utils;
    if (utils == nullptr || utils->ansi.sqrt == nullptr || context->input == nullptr ||
        context->output == nullptr)
        ThrowCallbackError();

    const WorkingScales scales = WorkingScale(*inData);
    const std::optional<BendGeometry> geometry =
        ComputeBendGeometry(params, scales.scaleX, scales.scaleY, context->input->width,
                            context->input->height, utils->ansi.sqrt);
    if (!geometry) {
        if (utils->copy == nullptr) ThrowCallbackError();
        return utils->copy(inData->effect_ref, context->input, context->output, nullptr, nullptr);
    }

    KernelContext kernel = ComputeKernelContext(*geometry, *context);

    PF_Rect &hint = context->output->extent_hint;
    // Progress counts the hint's rows, which the shift leaves as they are.
    const A_long progressFinal = Saturate(int64_t{hint.bottom} - hint.top);
    ShiftExtentHint(hint, inData->output_origin_x, inData->output_origin_y);

    if (!SetUpStyleSampling(kernel, params.style)) return PF_Err_NONE;
    if (!Depth<Pixel>::HasSampler(*utils)) ThrowCallbackError();
    if (!RowsHoldPixels<Pixel>(*context->input)) ThrowCallbackError();

    // The effect filters float worlds itself: a render whose boxes can be too
    // big to sum pixel by pixel reads them from the layer's running sums.
    FloatBoxSums floatSums;
    if constexpr (std::is_same_v<Pixel, PF_PixelFloat>) {
        if (FloatBoxesNeedSums(kernel, params.style, context->input->width,
                               context->input->height) &&
            BuildFloatBoxSums(*context->input, floatSums))
            kernel.floatSums = &floatSums;
    }

    return Depth<Pixel>::Iterate(inData, 0, progressFinal, nullptr, &hint, &kernel,
                                 Depth<Pixel>::kKernels[params.style - Bend], context->output);
}

template PF_Err RenderAtDepth<PF_Pixel>(RenderContext *context);
template PF_Err RenderAtDepth<PF_Pixel16>(RenderContext *context);
template PF_Err RenderAtDepth<PF_PixelFloat>(RenderContext *context);

PF_PixelFormat OutputPixelFormat(RenderContext *context) {
    if (context->pixelFormat != PF_PixelFormat_INVALID) return context->pixelFormat;
    PF_EffectWorld *output = context->output;
    if (output == nullptr) return PF_PixelFormat_INVALID;

    // Asked straight of the basic suite: this one query needs no cache, and
    // the suite is given back before anything else happens.
    SPBasicSuite *basic = context->inData->pica_basicP;
    const void *suite = nullptr;
    const SPErr err =
        basic == nullptr ? 1 : basic->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite);
    const auto *worldSuite = static_cast<const PF_WorldSuite2 *>(suite);
    if (err == 0 && worldSuite != nullptr && worldSuite->PF_GetPixelFormat != nullptr) {
        worldSuite->PF_GetPixelFormat(output, &context->pixelFormat);
    } else {
        context->pixelFormat = (output->world_flags & PF_WorldFlag_DEEP) != 0
                                   ? PF_PixelFormat_ARGB64
                                   : PF_PixelFormat_ARGB32;
    }
    if (suite != nullptr) basic->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
    return context->pixelFormat;
}

PF_Err RenderFrame(RenderContext *context) {
    switch (OutputPixelFormat(context)) {
        case PF_PixelFormat_ARGB128: return RenderAtDepth<PF_PixelFloat>(context);
        case PF_PixelFormat_ARGB64: return RenderAtDepth<PF_Pixel16>(context);
        case PF_PixelFormat_ARGB32: return RenderAtDepth<PF_Pixel>(context);
        default: return PF_Err_BAD_CALLBACK_PARAM;
    }
}

}  // namespace curvix
