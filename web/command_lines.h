// The command lines the page shows beside its render: curvix-render's, and
// the same render through the frei0r filter in ffmpeg and, where Debian's
// ffmpeg would garble the frame, in melt. Every value is the host's: the
// lines are made from the parameter store, the frei0r values through the
// front layer's mapping, and each number is as short as it can be while the
// tool still hands the effect the same 16.16 value, so every line renders
// the page's bytes.
#ifndef CURVIX_WEB_COMMAND_LINES_H
#define CURVIX_WEB_COMMAND_LINES_H

#include <string>

#include "refhost/param_store.h"

namespace curvix::web {

// Debian 12's ffmpeg hands a frei0r filter rows spaced to the processor's
// alignment, which frei0r cannot say: frames of a width that is not a
// multiple of this come out garbled in every frei0r filter.
inline constexpr int kFfmpegFrei0rWidthMultiple = 16;

struct CommandLines {
    std::string render;
    std::string ffmpeg;
    std::string melt;  // only where ffmpeg garbles the frame; empty otherwise
};

// The lines for the values `store` holds, on a layer of width x height
// pixels read from the file `inputName`, rendered at high or draft quality.
CommandLines MakeCommandLines(const refhost::ParamStore &store, A_long width, A_long height,
                              bool highQuality, const std::string &inputName);

}  // namespace curvix::web

#endif
