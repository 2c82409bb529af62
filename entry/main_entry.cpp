#include "entry/main_entry.h"

#include <cstring>
#include <exception>
#include <new>

#include "entry/effect_identity.h"
#include "geometry/output_extent.h"
#include "host/suite_cache.h"
#include "params/bend_params.h"
#include "render/render_frame.h"

namespace curvix {

// The project's version is read out of these constants when the build is
// configured; this holds the two together should the reading ever drift.
static_assert(CURVIX_PROJECT_VERSION_MAJOR == identity::kMajorVersion &&
                  CURVIX_PROJECT_VERSION_MINOR == identity::kMinorVersion &&
                  CURVIX_PROJECT_VERSION_PATCH == identity::kBugVersion,
              "the project's version is not the effect's");

namespace {

constexpr size_t kReturnMsgSize = sizeof(PF_OutData::return_msg);
static_assert(kReturnMsgSize == PF_MAX_EFFECT_MSG_LEN + 1);

// Room for every piece of the about text, two numbers of any size, and the
// previous message, which is itself cut to what return_msg can hold.
constexpr size_t kAboutWorkingSize = sizeof identity::kAboutFormat + sizeof identity::kProduct +
                                     sizeof identity::kDisplayName + sizeof identity::kPlatform +
                                     sizeof identity::kDescription + 2 * 12 + kReturnMsgSize;

}  // namespace

PF_Err ErrorFromCurrentException() noexcept {
    // Rethrowing with nothing in flight would end the host's process.
    if (!std::current_exception()) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (const CallbackError &error) {
        // An exception is a failure; it must never read as success.
        return error.code != PF_Err_NONE ? error.code : PF_Err_BAD_CALLBACK_PARAM;
    } catch (...) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
}

PF_Err WriteAboutText(PF_InData *inData, PF_OutData *outData) {
    if (inData->utils == nullptr || inData->utils->ansi.sprintf == nullptr) ThrowCallbackError();
    const auto hostSprintf = inData->utils->ansi.sprintf;

    // The host's message need not be terminated inside its field; only what
    // the field can hold is ever read.
    char previous[kReturnMsgSize];
    std::memcpy(previous, outData->return_msg, kReturnMsgSize - 1);
    previous[kReturnMsgSize - 1] = '\0';

    char working[kAboutWorkingSize] = {};
    hostSprintf(working, identity::kAboutFormat, identity::kProduct, identity::kDisplayName,
                identity::kMajorVersion, identity::kMinorVersion, identity::kPlatform,
                identity::kDescription, previous);
    working[PF_MAX_EFFECT_MSG_LEN] = '\0';
    hostSprintf(outData->return_msg, "%s", working);
    return PF_Err_NONE;
}

void WriteGlobalSetup(PF_OutData *outData) {
    outData->my_version = identity::kPackedVersion;
    outData->out_flags |= identity::kOutFlags;
    outData->out_flags2 |= identity::kOutFlags2;
}

void FillRenderContext(RenderContext *context, PF_InData *inData, PF_OutData *outData,
                       PF_ParamDef *params[], PF_LayerDef *output, bool render) {
    // Frame set-up reads nothing here; FrameSetup checks the records it reads.
    if (render && (params == nullptr || params[Input] == nullptr || output == nullptr))
        ThrowCallbackError();
    context->inData = inData;
    context->outData = outData;
    context->params = params;
    context->output = render ? output : nullptr;
    context->input = render ? &params[Input]->u.ld : nullptr;
    context->pixelFormat = PF_PixelFormat_INVALID;
    context->highQuality = inData->quality == PF_Quality_HI;
}

PF_Err DispatchCommand(PF_Cmd cmd, PF_InData *inData, PF_OutData *outData, PF_ParamDef *params[],
                       PF_LayerDef *output) noexcept {
    return RunGuarded([&]() -> PF_Err {
        switch (cmd) {
            case PF_Cmd_ABOUT:
            case PF_Cmd_GLOBAL_SETUP:
            case PF_Cmd_PARAMS_SETUP:
            case PF_Cmd_FRAME_SETUP:
            case PF_Cmd_RENDER:
                if (outData == nullptr) ThrowCallbackError();
                if (cmd != PF_Cmd_GLOBAL_SETUP && inData == nullptr) ThrowCallbackError();
                break;
            default: return PF_Err_NONE;
        }
        switch (cmd) {
            case PF_Cmd_ABOUT: return WriteAboutText(inData, outData);
            case PF_Cmd_GLOBAL_SETUP: WriteGlobalSetup(outData); return PF_Err_NONE;
            case PF_Cmd_PARAMS_SETUP: return SetupParams(inData, outData);
            case PF_Cmd_FRAME_SETUP:
            case PF_Cmd_RENDER: {
                // The context dies before the guard sees any exception, so its
                // suites are back with the host whatever the handler did.
                RenderContext context(inData->pica_basicP);
                const bool render = cmd == PF_Cmd_RENDER;
                FillRenderContext(&context, inData, outData, params, output, render);
                return render ? RenderFrame(&context) : FrameSetup(&context);
            }
            default: return PF_Err_NONE;
        }
    });
}

}  // namespace curvix
