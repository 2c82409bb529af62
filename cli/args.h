// The command line of curvix-render, parsed into plain values.
//
// Parsing knows the grammar of the tool's own options but nothing of the
// effect: a value of one of the effect's parameters is kept as the text the
// user wrote, and read once the module is loaded, by the type its parameter
// has there (cli/run/parameter_binder.h), with the grammars below.
#ifndef CURVIX_CLI_ARGS_H
#define CURVIX_CLI_ARGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "refhost/pixels/pixels.h"

namespace curvix::cli {

// One value at one time (seconds). A track with a single key and no time
// given on the command line is a constant.
template <class T>
struct Key {
    double time = 0.0;
    T value{};
    std::string text;  // the value as written, for messages
};

template <class T>
struct Track {
    std::vector<Key<T>> keys;  // times strictly increasing
    bool animated = false;     // written as TIME:VALUE
};

// A point coordinate: layer pixels, or percent of the layer's width (x) or
// height (y) when written with a % suffix.
struct Coord {
    double value = 0.0;
    bool percent = false;
};

struct PointValue {
    Coord x, y;
};

struct Rational {
    int64_t num = 1;
    int64_t den = 1;
    double Value() const { return double(num) / double(den); }
};

// The frame numbers --frames takes.
inline constexpr int64_t kMaxFrameNumber = 10'000'000;
// The most frames one run renders: every frame waits on disk as a temporary
// until the last is written, and a failure at the last throws all of them
// away. A plan-only print takes any range of frame numbers, since it keeps
// no record of each frame.
inline constexpr int64_t kMaxRunFrames = 100'000;

// Inclusive frame numbers.
struct FrameRange {
    int64_t first = 0;
    int64_t last = 0;
};

// The frame a file is written as: width x height pixels, the layer's
// top-left pixel at (layerX, layerY) in it, anywhere on or off it. Written
// WxH+X+Y (a coordinate may be negative: 640x480-20+0).
struct Canvas {
    int width = 0;
    int height = 0;
    int layerX = 0;
    int layerY = 0;
    bool operator==(const Canvas &other) const {
        return width == other.width && height == other.height && layerX == other.layerX &&
               layerY == other.layerY;
    }
};

// What each written frame is. Buffer: the effect's whole output buffer,
// which changes from frame to frame with the bend. Layer: the layer's own
// rectangle. Union: one frame that holds every frame's output buffer, its
// sides rounded up to even numbers. Fixed: the Canvas given.
enum class CanvasKind { Buffer, Layer, Union, Fixed };
struct CanvasChoice {
    CanvasKind kind = CanvasKind::Buffer;
    Canvas fixed;  // Fixed only
};

// A value of one of the effect's parameters: the option's name without
// "--" and its text.
struct ParameterText {
    std::string name;
    std::string text;
};

struct Options {
    // What to do. Several of the information actions may be combined.
    bool help = false;
    bool version = false;
    bool about = false;
    bool listParams = false;
    // Plan the run, render and write nothing, and print what it would use:
    // its canvas, and every frame's output name.
    bool printCanvas = false;
    bool printFrames = false;
    std::optional<std::string> demoDir;
    std::optional<std::string> guideDir;  // the user's guide's pictures

    std::vector<std::string> positional;  // INPUT OUTPUT

    // The effect's parameters in the order given, an option given twice at
    // its last value; one not given keeps the effect's own default.
    std::vector<ParameterText> parameters;

    // Host settings.
    bool highQuality = true;
    std::optional<refhost::Depth> depth;  // empty: from the input file
    int downsample = 1;
    Rational pixelAspect;
    std::optional<double> time;
    std::optional<FrameRange> frames;
    std::optional<Rational> fps;
    int threads = 0;                         // 0: every core
    std::optional<int64_t> pixelBudget;      // empty: what the machine's memory holds
    std::optional<int> framesInFlight;       // empty: as the cores and the memory budget allow
    std::optional<int64_t> memoryBudget;     // bytes; empty: a share of the machine's memory
    std::optional<std::string> compression;  // empty: the tool's default for the format
    std::optional<CanvasChoice> canvas;      // empty: buffer for a still, union for a sequence
    std::optional<std::string> reportPath;
    std::optional<std::string> modulePath;
    // Another run writing one of the names: wait for it (the default), or
    // fail at once.
    bool noWait = false;

    // What the tool tells on the way: by default a bar on a terminal and
    // nothing elsewhere; plain lines when asked; nothing but errors when quiet.
    bool quiet = false;
    bool progressLines = false;

    bool AnyEffectParameter() const { return !parameters.empty(); }
    bool PlanOnly() const { return printCanvas || printFrames; }
};

// Throws CliError with the usage status for anything malformed.
Options ParseCommandLine(const std::vector<std::string> &args);

// The frame-number pattern of a sequence's file names, in the file name
// alone: a run of '#' padded to its length (out.####.png), or ffmpeg's own,
// %d or %0Nd (out.%04d.png), beside which "%%" stands for one '%'.
struct FramePattern {
    size_t offset = std::string::npos;  // npos: no pattern
    size_t length = 0;                  // the characters it takes in the name
    size_t width = 0;                   // the number is padded with zeros to this many digits
    bool printfStyle = false;           // %d: "%%" in the file name is one '%'
};
// Throws CliError (usage) for a name with two patterns, or a % pattern that
// is not %d or %0Nd.
FramePattern FindFramePattern(const std::string &path);
std::string ExpandFramePattern(const std::string &path, const FramePattern &pattern, int64_t frame);

// A canvas as --canvas takes it and --print-canvas prints it.
std::string CanvasText(const Canvas &canvas);
// buffer, layer, union or WxH+X+Y; throws CliError (usage) otherwise.
CanvasChoice ParseCanvas(const std::string &text);
// What --canvas takes at the most: a side, and a coordinate either way.
inline constexpr int kMaxCanvasSide = 1 << 20;
inline constexpr int kMaxCanvasOffset = 1 << 24;

// The long options the tool knows, for "did you mean".
std::string ClosestOption(const std::string &unknown, const std::vector<std::string> &known);

std::string HelpText();

// The value grammars. Each throws CliError (usage) naming the option and
// what is wrong with the text.
double ParseNumber(const std::string &option, const std::string &text);
PointValue ParsePoint(const std::string &option, const std::string &text);
Rational ParseRational(const std::string &option, const std::string &text);
// Bytes: a whole number with an optional binary suffix, K, M, G or T ("512M").
int64_t ParseByteSize(const std::string &option, const std::string &text);
// Any value may be a track of keyframes instead: TIME:VALUE;TIME:VALUE.
Track<double> ParseNumberTrack(const std::string &option, const std::string &text);
Track<PointValue> ParsePointTrack(const std::string &option, const std::string &text);
Track<std::string> ParseWordTrack(const std::string &option, const std::string &text);
Track<bool> ParseSwitchTrack(const std::string &option, const std::string &text);

}  // namespace curvix::cli

#endif
