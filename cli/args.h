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

// Inclusive frame numbers.
struct FrameRange {
    int64_t first = 0;
    int64_t last = 0;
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
    std::optional<std::string> reportPath;
    std::optional<std::string> modulePath;
    // Another run writing one of the names: wait for it (the default), or
    // fail at once.
    bool noWait = false;

    bool AnyEffectParameter() const { return !parameters.empty(); }
};

// Throws CliError with the usage status for anything malformed.
Options ParseCommandLine(const std::vector<std::string> &args);

// The frame-number pattern of a sequence's file names: a run of '#'.
struct FramePattern {
    size_t offset = std::string::npos;  // npos: no pattern
    size_t width = 0;
};
FramePattern FindFramePattern(const std::string &path);
std::string ExpandFramePattern(const std::string &path, const FramePattern &pattern, int64_t frame);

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
