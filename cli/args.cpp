/*
 * Turns the words of the command line into one Options value and refuses bad input through
 * ThrowUsage, which the parsers rely on not to return. ParseCommandLine drives it: it registers
 * the options with CLI11, checks the raw arguments, lets the library pair options with values,
 * passes each value's text to its parser, and checks the combination last. The effect's parameters
 * stay text on that path; the Track parsers turn such text into keyframes. FindFramePattern
 * locates the frame number in a file name and ExpandFramePattern fills it in, while ParseCanvas
 * reads what CanvasText writes.
 */
#include "cli/args.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

#include "cli/cli_error.h"
#include "front/text.h"

namespace curvix::cli {
namespace {

std::string Quote(const std::string &text) {
    return "'" + text + "'";
}

// Strips spaces and tabs only, so a line break inside an argument stays and makes the number
// parsers refuse it. Text that is all blanks gives an empty string, which is why the callers test
// for empty after trimming.
std::string Trim(const std::string &text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Keeps empty parts: n separators give n + 1 parts, so "1,2," gives "1", "2" and "". ParsePoint
// and ParseTrack count on this to refuse a stray separator instead of passing over it.
std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        // On the last part `at` is npos, and npos - start is still longer than what is left;
        // substr cuts the count at the end of the text.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// A whole number; anything else, including a fraction, is refused.
int64_t ParseInteger(const std::string &option, const std::string &text, int64_t lo, int64_t hi) {
    std::string t = Trim(text);
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would make a good number look bad.
    errno = 0;
    char *end = nullptr;
    long long value = std::strtoll(t.c_str(), &end, 10);
    // Empty text needs its own test: strtoll leaves `end` on the terminator there, just as it does
    // after a complete number. With "12.5" `end` stops at the '.', which is how a fraction is
    // caught.
    if (t.empty() || *end != '\0' || errno == ERANGE) {
        ThrowUsage(option + " expects a whole number, not " + Quote(text));
    }
    // Both bounds are allowed values. Callers that narrow the result to int depend on this check,
    // as --threads does with 1 to 1024.
    if (value < lo || value > hi) {
        ThrowUsage(option + " must be between " + std::to_string(lo) + " and " +
                   std::to_string(hi) + ", not " + t);
    }
    return value;
}

// A '%' at the end marks the value as a percentage and is taken off before the number is read, so
// "50%" gives 50 with percent set, not 0.5. A space before the '%' does no harm because
// ParseNumber trims again; a lone "%" leaves empty text, which ParseNumber refuses.
Coord ParseCoord(const std::string &option, const std::string &text) {
    std::string t = Trim(text);
    Coord coord;
    if (!t.empty() && t.back() == '%') {
        coord.percent = true;
        t.pop_back();
    }
    coord.value = ParseNumber(option, t);
    return coord;
}

bool ParseSwitch(const std::string &option, const std::string &text) {
    // "true" has to stay in this table: it is the text CLI11 gives a flag written without a value,
    // so a bare --adjust-to-distance reaches this parser as "true".
    static const std::map<std::string, bool> kWords = {
        {"on", true},   {"true", true},   {"yes", true}, {"1", true},
        {"off", false}, {"false", false}, {"no", false}, {"0", false}};
    auto found = kWords.find(front::AsciiLower(Trim(text)));
    if (found == kWords.end()) ThrowUsage(option + " expects on or off, not " + Quote(text));
    return found->second;
}

// TIME:VALUE;TIME:VALUE, or a single VALUE that holds for all time.
template <class T>
Track<T> ParseTrack(const std::string &option, const std::string &text,
                    const std::function<T(const std::string &)> &parseValue) {
    Track<T> track;
    // A ':' anywhere makes the text a list of keyframes. Without one the whole text is a single
    // key at time 0 and `animated` keeps its default, so "5" and "0:5" hold the same value but
    // differ in that mark.
    if (text.find(':') == std::string::npos) {
        track.keys.push_back({0.0, parseValue(text), Trim(text)});
        return track;
    }
    track.animated = true;
    // "0:0;2:100" becomes two keys, value 0 at time 0 and value 100 at time 2. A ';' at the end
    // leaves an empty entry, which has no ':' and is refused.
    for (const std::string &entry : Split(text, ';')) {
        // Only the first ':' splits the entry; a later one stays in the value for parseValue to
        // judge.
        size_t colon = entry.find(':');
        if (colon == std::string::npos) {
            ThrowUsage(option + ": keyframe " + Quote(entry) + " is not TIME:VALUE");
        }
        Key<T> key;
        key.time = ParseNumber(option + " keyframe time", entry.substr(0, colon));
        key.value = parseValue(entry.substr(colon + 1));
        // The trimmed source text is kept beside the parsed value, in the single-value case above
        // as well.
        key.text = Trim(entry.substr(colon + 1));
        // Times must rise strictly, so the keys are in order without sorting and no two share a
        // time: "0:1;0:2" is refused just as "2:1;0:2" is.
        if (!track.keys.empty() && key.time <= track.keys.back().time) {
            ThrowUsage(option + ": keyframe times must increase, but " +
                       Trim(entry.substr(0, colon)) + " comes after " +
                       front::ShortNumber(track.keys.back().time, front::kBriefDigits));
        }
        track.keys.push_back(key);
    }
    return track;
}

// Compares the text as typed, without trimming or changing case, so "Float" is refused. There is
// no return after the last line because ThrowUsage leaves by an exception.
refhost::Depth ParseDepth(const std::string &text) {
    if (text == "8") return refhost::Depth::Eight;
    if (text == "16") return refhost::Depth::Sixteen;
    if (text == "float" || text == "32") return refhost::Depth::Float;
    ThrowUsage("--depth expects 8, 16 or float, not " + Quote(text));
}

// "12-48" gives first 12 and last 48, both included; "12" alone gives one frame with both ends 12.
// "5-" fails in ParseInteger on its empty second half.
FrameRange ParseFrames(const std::string &text) {
    // The first character may be a sign only in the sense of a typo; frames
    // are never negative, so a '-' splits the range.
    size_t dash = text.find('-', 1);
    // The search above starts at index 1, so "-5" is not split: it goes whole to ParseInteger,
    // which reports it as below 0 rather than as a missing first number.
    FrameRange range;
    if (dash == std::string::npos) {
        range.first = range.last = ParseInteger("--frames", text, 0, kMaxFrameNumber);
    } else {
        range.first = ParseInteger("--frames", text.substr(0, dash), 0, kMaxFrameNumber);
        range.last = ParseInteger("--frames", text.substr(dash + 1), 0, kMaxFrameNumber);
    }
    // Equal ends pass, so "7-7" is a range of one frame.
    if (range.last < range.first) {
        ThrowUsage("--frames " + Quote(text) + " ends before it starts");
    }
    return range;
}

// The options that take a value, and what each does with it. The command
// line library finds each option's value, always the next argument whatever
// it starts with ("--amount -100", "--amount -.5"), or the text after '='.
using Apply = std::function<void(Options &, const std::string &)>;

// The table is built on first use and shared afterwards. ParseCommandLine registers one CLI11
// option for each row, so a new option with a value needs only a row here, its line in HelpText
// and, where it matters, a rule in CheckCombinations.
const std::vector<std::pair<const char *, Apply>> &ValueOptions() {
    static const std::vector<std::pair<const char *, Apply>> kOptions = {
        {"--demo", [](Options &o, const std::string &v) { o.demoDir = v; }},
        {"--guide", [](Options &o, const std::string &v) { o.guideDir = v; }},
        {"--quality",
         [](Options &o, const std::string &v) {
             if (v == "high") {
                 o.highQuality = true;
             } else if (v == "draft") {
                 o.highQuality = false;
             } else {
                 ThrowUsage("--quality expects high or draft, not " + Quote(v));
             }
         }},
        {"--depth", [](Options &o, const std::string &v) { o.depth = ParseDepth(v); }},
        {"--downsample",
         [](Options &o, const std::string &v) {
             o.downsample = int(ParseInteger("--downsample", v, 1, 64));
         }},
        {"--pixel-aspect",
         [](Options &o, const std::string &v) {
             // ParseRational limits only what the integers can hold; the range that makes sense
             // for the option is checked here, on the reduced ratio. --fps does the same.
             Rational r = ParseRational("--pixel-aspect", v);
             if (r.Value() < 0.01 || r.Value() > 100.0) {
                 ThrowUsage("--pixel-aspect must be between 0.01 and 100, not " + Trim(v));
             }
             o.pixelAspect = r;
         }},
        {"--time", [](Options &o, const std::string &v) { o.time = ParseNumber("--time", v); }},
        {"--frames", [](Options &o, const std::string &v) { o.frames = ParseFrames(v); }},
        {"--fps",
         [](Options &o, const std::string &v) {
             Rational r = ParseRational("--fps", v);
             if (r.Value() < 0.001 || r.Value() > 1000.0) {
                 ThrowUsage("--fps must be between 0.001 and 1000, not " + Trim(v));
             }
             o.fps = r;
         }},
        {"--threads",
         [](Options &o, const std::string &v) {
             o.threads = int(ParseInteger("--threads", v, 1, 1024));
         }},
        {"--pixel-budget",
         [](Options &o, const std::string &v) {
             o.pixelBudget =
                 ParseInteger("--pixel-budget", v, 1, std::numeric_limits<int64_t>::max());
         }},
        {"--frames-in-flight",
         [](Options &o, const std::string &v) {
             o.framesInFlight = int(ParseInteger("--frames-in-flight", v, 1, 1024));
         }},
        {"--memory-budget",
         [](Options &o, const std::string &v) {
             o.memoryBudget = ParseByteSize("--memory-budget", v);
         }},
        {"--compression", [](Options &o, const std::string &v) { o.compression = Trim(v); }},
        {"--canvas", [](Options &o, const std::string &v) { o.canvas = ParseCanvas(v); }},
        {"--report", [](Options &o, const std::string &v) { o.reportPath = v; }},
        {"--module", [](Options &o, const std::string &v) { o.modulePath = v; }},
    };
    return kOptions;
}

// The effect's parameters the command line sets, by the options --help names
// them with; their values stay text until the binder reads them. The
// checkbox's option alone turns it on; with '=' it takes a value, keyframes
// too. It never takes the next argument.
constexpr const char *kParameterOptions[] = {"--style", "--amount", "--top", "--base"};
// Kept out of the list above because it is registered with add_flag, not add_option.
// CheckInlineValues also names it as the one flag that may have a value after '='.
constexpr char kAdjustOption[] = "--adjust-to-distance";

Apply KeepParameterText(const std::string &option) {
    // The name is stored without its "--", so --amount is kept as "amount". It is captured by
    // value because the returned function outlives the string passed in.
    return [name = option.substr(2)](Options &o, const std::string &v) {
        o.parameters.push_back({name, v});
    };
}

// What the library would take in its stride: an empty value after '='
// (it would read the next argument instead), a value given to an option
// that takes none, and "--" read as an option's value, where it ends the
// options instead and the option has none.
void CheckInlineValues(const CLI::App &app, const std::vector<std::string> &args) {
    // Walks the arguments the way the library will, stepping over each option's value so that a
    // value which looks like an option is not checked as one. In "--amount --quiet=1" the second
    // word is the amount's text.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--") return;
        // Short options such as -q and plain file names are not looked at here.
        if (arg.rfind("--", 0) != 0) continue;
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const CLI::Option *option = app.get_option_no_throw(name);
        if (option == nullptr) continue;  // unknown: named as such later
        // CLI11 reports a maximum of 0 expected values for a flag and more for an option that
        // takes one.
        const bool takesValue = option->get_expected_max() != 0;
        if (eq == std::string::npos) {
            if (!takesValue) continue;
            if (i + 1 < args.size() && args[i + 1] == "--") ThrowUsage(name + " needs a value");
            ++i;  // its value, whatever it looks like
            continue;
        }
        // The adjust flag gets past this test but not the next one, so "--adjust-to-distance=on"
        // is accepted and "--adjust-to-distance=" is refused.
        if (!takesValue && name != kAdjustOption) ThrowUsage(name + " takes no value");
        if (eq + 1 == arg.size()) ThrowUsage(name + " has an empty value");
    }
}

// These requests switch off the checks on combinations, so --help works without INPUT and OUTPUT.
// Values are parsed before that point, so "--help --fps abc" is still refused.
bool AnyInformation(const Options &o) {
    return o.help || o.version || o.about || o.listParams;
}

// Runs once all values are in place. The order decides which message a user sees when several
// rules are broken: information requests pass first, then --demo and --guide are settled on their
// own, then the rules for an ordinary render follow.
void CheckCombinations(const Options &o) {
    if (AnyInformation(o)) return;
    if (o.demoDir || o.guideDir) {
        const std::string option = o.demoDir ? "--demo" : "--guide";
        if (o.demoDir && o.guideDir) ThrowUsage("--demo and --guide cannot be used together");
        if (!o.positional.empty()) ThrowUsage(option + " takes no INPUT or OUTPUT");
        // Settings without an "is set" state are compared with their defaults, so "--downsample 1"
        // or "--pixel-aspect 1" passes here although it was typed. A new render setting has to be
        // added to this list, or --demo and --guide would accept it without a word.
        if (o.AnyEffectParameter() || o.time || o.frames || o.fps || o.depth || o.reportPath ||
            o.downsample != 1 || o.pixelAspect.num != o.pixelAspect.den || !o.highQuality ||
            o.framesInFlight || o.memoryBudget || o.compression || o.noWait || o.canvas ||
            o.PlanOnly() || o.progressLines) {
            ThrowUsage(option + " takes only --module and --threads (and --quiet)");
        }
        return;
    }
    // Tested after the branch above, where --progress has already been refused.
    if (o.quiet && o.progressLines) ThrowUsage("--quiet and --progress cannot be used together");
    // PlanOnly covers --print-canvas and --print-frames; with both given, the message names
    // --print-canvas.
    if (o.PlanOnly() && o.reportPath) {
        ThrowUsage(std::string(o.printCanvas ? "--print-canvas" : "--print-frames") +
                   " renders and writes nothing, so there is no --report to write");
    }
    // The library collects as many file names as it finds, so the count is checked here and the
    // third name can be quoted as the unexpected one.
    if (o.positional.size() != 2) {
        ThrowUsage(o.positional.size() < 2 ? "expected INPUT and OUTPUT (see --help)"
                                           : "unexpected argument " + Quote(o.positional[2]));
    }
    // This call can also refuse OUTPUT by itself, when the name holds two printf-style patterns.
    bool hasPattern = FindFramePattern(o.positional[1]).offset != std::string::npos;
    if (o.frames && o.time) ThrowUsage("--time and --frames cannot be used together");
    // Both ends count, so 0-9 is 10 frames. A run that only plans may span more than
    // kMaxRunFrames, which is how one canvas can be worked out for a long sequence that is then
    // rendered in parts.
    if (o.frames && !o.PlanOnly() && o.frames->last - o.frames->first + 1 > kMaxRunFrames) {
        ThrowUsage("--frames '" + std::to_string(o.frames->first) + "-" +
                   std::to_string(o.frames->last) + "' spans more than " +
                   std::to_string(kMaxRunFrames) +
                   " frames; render it in parts, each on the canvas --print-canvas prints for the "
                   "whole range");
    }
    // This test and the next make --frames and the pattern go together: without a pattern the
    // frames would share one file name, and without --frames there is no number to put in.
    if (o.frames && !hasPattern) {
        ThrowUsage("--frames needs an OUTPUT with a frame-number pattern, such as out.####.png");
    }
    if (!o.frames && hasPattern) {
        ThrowUsage("OUTPUT " + Quote(o.positional[1]) +
                   " holds a frame-number pattern; add --frames");
    }
    // Without --frames a '#' in INPUT is part of a file's name, as it always
    // was; with it, INPUT's run of '#' numbers the frames read.
}

}  // namespace

double ParseNumber(const std::string &option, const std::string &text) {
    std::string t = Trim(text);
    // Cleared first because the tests below read errno, and strtod leaves an old value in place
    // when it succeeds.
    errno = 0;
    char *end = nullptr;
    double value = std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0') ThrowUsage(option + " expects a number, not " + Quote(text));
    // strtod accepts "inf" and "nan" as words, so these are refused by value. It reports ERANGE
    // for results too large and too small alike; a magnitude above 1 tells the first from the
    // second.
    if (!std::isfinite(value) || (errno == ERANGE && std::fabs(value) > 1.0)) {
        ThrowUsage(option + " value " + Quote(t) + " is not a finite number");
    }
    // What is left is underflow: "1e-400" would come back as 0 or nearly so, and it is refused
    // rather than quietly changed. A plain "0" sets no ERANGE and passes.
    if (errno == ERANGE) {
        ThrowUsage(option + " value " + Quote(t) +
                   " is too close to zero to hold; the smallest is " +
                   front::ShortNumber(std::numeric_limits<double>::min(), front::kBriefDigits) +
                   ", or write 0");
    }
    return value;
}

// The two halves are read independently, so "50%,20" mixes a percentage with pixels. Exactly one
// comma is needed; "10" and "1,2,3" are both refused.
PointValue ParsePoint(const std::string &option, const std::string &text) {
    std::vector<std::string> parts = Split(text, ',');
    if (parts.size() != 2) ThrowUsage(option + " expects X,Y, not " + Quote(text));
    return {ParseCoord(option, parts[0]), ParseCoord(option, parts[1])};
}

// Gives a ratio in lowest terms with both parts at least 1. A written fraction keeps its exact
// value, so 30000/1001 stays as it is, while a decimal goes through millionths: 23.976 becomes
// 23976000/1000000 and reduces to 2997/125.
Rational ParseRational(const std::string &option, const std::string &text) {
    size_t slash = text.find('/');
    if (slash != std::string::npos) {
        Rational r;
        // The lower bound of 1 rules out a zero denominator as well as zero and negative ratios,
        // and the upper one keeps each part within 32 bits.
        r.num = ParseInteger(option, text.substr(0, slash), 1, std::numeric_limits<int32_t>::max());
        r.den =
            ParseInteger(option, text.substr(slash + 1), 1, std::numeric_limits<int32_t>::max());
        int64_t g = std::gcd(r.num, r.den);
        return {r.num / g, r.den / g};
    }
    double value = ParseNumber(option, text);
    if (value <= 0.0) ThrowUsage(option + " must be positive, not " + Trim(text));
    // Decimals are taken to a millionth; the host's ratios are integers.
    constexpr int64_t kDen = 1'000'000;
    double scaled = std::round(value * double(kDen));
    // Tested while still a double, because converting an out-of-range double to an integer is
    // undefined. The lower test catches values that round to 0 millionths, such as 0.0000004; the
    // upper one allows values up to about 2147.48.
    if (scaled < 1.0 || scaled > double(std::numeric_limits<int32_t>::max())) {
        ThrowUsage(option + " value " + Trim(text) + " is out of range");
    }
    int64_t num = int64_t(scaled);
    int64_t g = std::gcd(num, kDen);
    return {num / g, kDen / g};
}

// The suffix counts in powers of 1024 and in either case: "4G" is 4 << 30, or 4294967296 bytes,
// and text without a suffix is plain bytes. Only one letter is taken off, so "4GB" ends in an
// unknown 'B', keeps shift 0 and is refused at the 'G'.
int64_t ParseByteSize(const std::string &option, const std::string &text) {
    std::string t = Trim(text);
    int shift = 0;
    if (!t.empty()) {
        // The cast is needed because toupper is undefined for negative char values, which bytes
        // outside ASCII can be.
        switch (std::toupper(static_cast<unsigned char>(t.back()))) {
            case 'K': shift = 10; break;
            case 'M': shift = 20; break;
            case 'G': shift = 30; break;
            case 'T': shift = 40; break;
            default: break;
        }
    }
    if (shift != 0) t.pop_back();
    // The largest count that can still be shifted without overflow; for 'G' it is 2^33 - 1. It has
    // to be compared before the shift, since afterwards the lost bits could not be seen.
    const int64_t limit = std::numeric_limits<int64_t>::max() >> shift;
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(t.c_str(), &end, 10);
    // A suffix alone, such as "M", is empty by now and is refused here, as are zero and negative
    // sizes.
    if (t.empty() || *end != '\0' || errno == ERANGE || value < 1) {
        ThrowUsage(option + " expects a size such as 512M or 4G, not " + Quote(text));
    }
    if (value > limit)
        ThrowUsage(option + " " + Quote(Trim(text)) + " is more than any machine has");
    return int64_t(value) << shift;
}

// The lambda may hold `option` by reference because ParseTrack calls it before returning and does
// not keep it.
Track<double> ParseNumberTrack(const std::string &option, const std::string &text) {
    return ParseTrack<double>(option, text,
                              [&](const std::string &v) { return ParseNumber(option, v); });
}

// The separators do not clash: ';' parts the keyframes, the first ':' ends the time and ',' parts
// X from Y, as in "0:10,20;2:50%,25%".
Track<PointValue> ParsePointTrack(const std::string &option, const std::string &text) {
    return ParseTrack<PointValue>(option, text,
                                  [&](const std::string &v) { return ParsePoint(option, v); });
}

// Accepts any word, even an empty one; whether it names something is left to the caller.
Track<std::string> ParseWordTrack(const std::string &option, const std::string &text) {
    return ParseTrack<std::string>(option, text, [](const std::string &v) { return Trim(v); });
}

Track<bool> ParseSwitchTrack(const std::string &option, const std::string &text) {
    return ParseTrack<bool>(option, text,
                            [&](const std::string &v) { return ParseSwitch(option, v); });
}

// Flags are written into `options` by the library while it parses, but options with values are
// only collected then and applied afterwards from the map below. A mistake in the shape of the
// command line is therefore reported before a bad value.
Options ParseCommandLine(const std::vector<std::string> &args) {
    Options options;
    CLI::App app;
    app.set_help_flag();  // the help text is ours
    app.allow_extras();   // and so are the words for an unknown option
    app.add_flag("-h,--help", options.help);
    app.add_flag("--version", options.version);
    app.add_flag("--about", options.about);
    app.add_flag("--list-params", options.listParams);
    app.add_flag("--print-canvas", options.printCanvas);
    app.add_flag("--print-frames", options.printFrames);
    app.add_flag("-q,--quiet", options.quiet);
    app.add_flag("--progress", options.progressLines);
    app.add_flag("--no-wait", options.noWait);
    // Keyed by the option objects, which belong to `app`; the pointers are good only while `app`
    // lives, which is to the end of this function.
    std::map<const CLI::Option *, Apply> apply;
    for (const auto &[name, action] : ValueOptions()) {
        apply[app.add_option(name)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)] = action;
    }
    for (const char *name : kParameterOptions) {
        apply[app.add_option(name)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)] =
            KeepParameterText(name);
    }
    apply[app.add_flag(kAdjustOption)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)] =
        KeepParameterText(kAdjustOption);
    // The positional list takes every word that belongs to no option, not just two, and leaves the
    // count to CheckCombinations.
    app.add_option("files", options.positional);

    // Must come after all the options are registered, since it asks `app` which ones take a value,
    // and before parse, which would already have misread the cases it looks for.
    CheckInlineValues(app, args);
    // CLI11's parse for a vector takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch &) {
        // Every option's value is taken whatever it looks like, so only the
        // last argument can lack one.
        ThrowUsage(args.back() + " needs a value");
    } catch (const CLI::ParseError &e) {
        ThrowUsage(e.what());
    }
    // Unknown options end up here because of allow_extras. They are reported before any value is
    // applied, so a misspelled name is not hidden behind a complaint about another option's value.
    for (const std::string &extra : app.remaining()) {
        if (extra == "--") continue;
        // For "--amout=5" only "--amout" is compared and quoted.
        const std::string name = extra.substr(0, extra.find('='));
        std::vector<std::string> known;
        for (const CLI::Option *option : app.get_options()) {
            for (const std::string &alias : option->get_lnames()) known.push_back("--" + alias);
        }
        // A suggestion is looked for only when the word starts with "--"; for something like "-x"
        // the message points to --help.
        const std::string closest = name.rfind("--", 0) == 0 ? ClosestOption(name, known) : "";
        ThrowUsage("unknown option " + Quote(name) +
                   (closest.empty() ? " (see --help)" : "; did you mean " + closest + "?"));
    }
    // Values in the order given; an option given twice keeps its last.
    std::set<const CLI::Option *> applied;
    for (const CLI::Option *option : app.parse_order()) {
        auto found = apply.find(option);
        // parse_order lists an option once for each time it was given. With "--fps 24 --fps 30"
        // the first visit already reads 30 under TakeLast, and the second is skipped; for an
        // effect parameter a second visit would store it twice.
        if (found == apply.end() || !applied.insert(option).second) continue;
        found->second(options, option->as<std::string>());
    }
    // Last, because its rules compare options with each other and need the final values.
    CheckCombinations(options);
    return options;
}

namespace {

// ffmpeg's pattern at `at` (a '%'): %d, %Nd or %0Nd, its length and width;
// nothing for "%%" or any other '%'.
std::optional<FramePattern> PrintfPatternAt(const std::string &path, size_t at) {
    size_t i = at + 1;
    size_t digits = 0;
    size_t width = 0;
    // At most three digits are read, which also keeps `width` small; in "%1234d" the fourth digit
    // stands where the 'd' should be, so it is no pattern.
    while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i])) && digits < 3) {
        width = width * 10 + size_t(path[i] - '0');
        ++i;
        ++digits;
    }
    if (i >= path.size() || path[i] != 'd') return std::nullopt;
    FramePattern pattern;
    pattern.offset = at;
    pattern.length = i + 1 - at;
    // "%d" has no width and gets 1, meaning no padding. The leading zero is not remembered, so
    // "%4d" and "%04d" both give width 4 and are padded with zeros alike.
    pattern.width = std::max<size_t>(width, 1);
    pattern.printfStyle = true;
    return pattern;
}

}  // namespace

FramePattern FindFramePattern(const std::string &path) {
    // Only the file name may hold the pattern; a '#' or a '%' in a folder
    // name is a folder name.
    size_t nameStart = path.find_last_of('/');
    // A path without '/' is all file name, so the search starts at 0.
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    // ffmpeg's pattern first: where it is, every '#' is part of the name, as
    // it is to ffmpeg.
    std::optional<FramePattern> printfPattern;
    // "100%%_%03d.png" shows the steps: the pair at index 3 is skipped whole, so its second '%'
    // cannot start a pattern, and "%03d" is then found at index 6.
    for (size_t at = path.find('%', nameStart); at != std::string::npos;
         at = path.find('%', at + 1)) {
        if (at + 1 < path.size() && path[at + 1] == '%') {
            ++at;  // "%%": one '%'
            continue;
        }
        std::optional<FramePattern> found = PrintfPatternAt(path, at);
        // A '%' that starts neither a pair nor a pattern is an ordinary character of the name.
        if (!found) continue;
        if (printfPattern) {
            ThrowUsage(Quote(path) + " holds two frame-number patterns, " +
                       Quote(path.substr(printfPattern->offset, printfPattern->length)) + " and " +
                       Quote(path.substr(found->offset, found->length)) + "; keep one");
        }
        printfPattern = found;
        // Moves to the pattern's final 'd', so the next search begins just after it.
        at = found->offset + found->length - 1;
    }
    if (printfPattern) return *printfPattern;

    FramePattern pattern;
    size_t at = path.find('#', nameStart);
    // Returns the pattern untouched; callers recognise "no pattern" by an offset of npos.
    if (at == std::string::npos) return pattern;
    // Only the first run of '#' counts: "out.####.png" gives offset 4, length 4 and width 4, and
    // in "a##b#" the last '#' stays part of the name.
    size_t end = path.find_first_not_of('#', at);
    if (end == std::string::npos) end = path.size();
    pattern.offset = at;
    pattern.length = end - at;
    pattern.width = end - at;
    return pattern;
}

// Offset and length are positions in this very path, so the pattern must come from
// FindFramePattern on the same string and must have been found.
std::string ExpandFramePattern(const std::string &path, const FramePattern &pattern,
                               int64_t frame) {
    std::string number = std::to_string(frame);
    // Width is a minimum: with width 4, frame 7 becomes "0007" and frame 12345 keeps its five
    // digits.
    if (number.size() < pattern.width) number.insert(0, pattern.width - number.size(), '0');
    std::string before = path.substr(0, pattern.offset);
    std::string after = path.substr(pattern.offset + pattern.length);
    if (pattern.printfStyle) {
        // "%%" is one '%' in the file name, as ffmpeg reads it.
        size_t nameStart = before.find_last_of('/');
        nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
        // Erasing one of the pair leaves the other at `at`, and the search goes on behind it, so
        // "%%%%" becomes "%%" and not a single '%'.
        const auto single = [](std::string text, size_t from) {
            for (size_t at = text.find("%%", from); at != std::string::npos;
                 at = text.find("%%", at + 1)) {
                text.erase(at, 1);
            }
            return text;
        };
        // Folder names before nameStart keep their "%%" as typed. The text after the pattern has
        // no folders, since the pattern lies in the last part of the path, so it is handled from
        // its start.
        before = single(before, nameStart);
        after = single(after, 0);
    }
    return before + number + after;
}

// Writes the sign even for zero, as in "1920x1080+40+0", because ParseCanvas needs a sign in front
// of each offset. --help promises that the printed text can be handed to another run, so the two
// must change together.
std::string CanvasText(const Canvas &canvas) {
    const auto signedText = [](int v) { return (v < 0 ? "-" : "+") + std::to_string(std::abs(v)); };
    return std::to_string(canvas.width) + "x" + std::to_string(canvas.height) +
           signedText(canvas.layerX) + signedText(canvas.layerY);
}

CanvasChoice ParseCanvas(const std::string &text) {
    // Lower case is used for the parsing, so "1920X1080" works too; the messages quote the text as
    // it was typed.
    const std::string t = front::AsciiLower(Trim(text));
    if (t == "buffer") return {CanvasKind::Buffer, {}};
    if (t == "layer") return {CanvasKind::Layer, {}};
    if (t == "union") return {CanvasKind::Union, {}};
    // The return type lets this be called where a value is expected, but it does not return:
    // ThrowUsage leaves by an exception, and `side` and `offset` read *v after it on that basis.
    const auto refuse = [&]() -> CanvasChoice {
        ThrowUsage(
            "--canvas expects buffer, layer, union or WxH+X+Y (such as 1920x1080+40+0), "
            "not " +
            Quote(text));
    };
    // WxH, then the layer's place: +X+Y, each sign either way; none is +0+0.
    size_t i = 0;
    // Reads digits at the shared position `i` and moves it on. It gives nothing in two cases,
    // which callers tell apart by `i`: unmoved means no digit, moved means the number passed the
    // limit. That needs limits of at least 9, since a first digit over the limit would not move
    // `i`.
    const auto number = [&](int64_t limit) -> std::optional<int64_t> {
        const size_t start = i;
        int64_t value = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
            value = value * 10 + (t[i] - '0');
            // Tested after each digit, so a very long number stops early instead of overflowing.
            if (value > limit) return std::nullopt;
            ++i;
        }
        if (i == start) return std::nullopt;
        return value;
    };
    const auto side = [&](const char *which) -> int {
        const size_t start = i;
        std::optional<int64_t> v = number(kMaxCanvasSide);
        if (!v && i > start) {
            ThrowUsage("--canvas " + Quote(text) + ": the " + which + " is more than " +
                       std::to_string(kMaxCanvasSide));
        }
        if (!v) refuse();
        if (*v < 1) ThrowUsage("--canvas " + Quote(text) + ": the " + which + " must be 1 or more");
        return int(*v);
    };
    // The sign is required and comes off before the digits, so the limit applies to the distance
    // in either direction.
    const auto offset = [&]() -> int {
        if (i >= t.size() || (t[i] != '+' && t[i] != '-')) refuse();
        const bool negative = t[i] == '-';
        ++i;
        const size_t start = i;
        std::optional<int64_t> v = number(kMaxCanvasOffset);
        if (!v && i > start) {
            ThrowUsage("--canvas " + Quote(text) + ": the layer's place is more than " +
                       std::to_string(kMaxCanvasOffset) + " pixels away");
        }
        if (!v) refuse();
        return int(negative ? -*v : *v);
    };
    // For "640x480-20+0" the position goes 3, 4, 7, 10, 12: width, 'x', height, then the two
    // offsets, ending at the text's length. The calls are separate statements because each starts
    // where the one before it stopped.
    CanvasChoice choice{CanvasKind::Fixed, {}};
    choice.fixed.width = side("width");
    if (i >= t.size() || t[i] != 'x') refuse();
    ++i;
    choice.fixed.height = side("height");
    // Offsets come as a pair or not at all; "640x480+10" fails in the second call.
    if (i < t.size()) {
        choice.fixed.layerX = offset();
        choice.fixed.layerY = offset();
    }
    // Catches whatever follows a complete canvas, such as a third offset.
    if (i != t.size()) refuse();
    return choice;
}

// Optimal string alignment distance: typing slips (a letter left out, one
// too many, one for another, two swapped) count one each.
size_t EditDistance(const std::string &a, const std::string &b) {
    // d[i][j] is the distance between the first i letters of `a` and the first j of `b`. The first
    // row and column are the cost of building a word from nothing.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // The last two letters are the same pair in reverse, so "--amuont" is 1 away from
            // "--amount" where plain substitutions would make it 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The letters two words share in order: between two slips of one, the
// letter left out (--amout for --amount) is likelier than the letter
// changed (--about).
size_t CommonLetters(const std::string &a, const std::string &b) {
    // Longest common subsequence with two rows instead of a full table. After each swap `row`
    // holds the finished line; the old values in `next` are overwritten before they are read, and
    // index 0 stays 0 in both.
    std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            next[j] = a[i - 1] == b[j - 1] ? row[j - 1] + 1 : std::max(row[j], next[j - 1]);
        }
        std::swap(row, next);
    }
    return row[b.size()];
}

// Returns the known name with the lowest score, or an empty string when none is near enough. Only
// the typed word is lowered, so the known names are expected in lower case.
std::string ClosestOption(const std::string &unknown, const std::vector<std::string> &known) {
    // Close means a slip or two, and never most of the word: "--x" is no
    // "--fps".
    const std::string word = front::AsciiLower(unknown);
    // Letters without the leading "--". One slip is allowed for words of up to five letters and
    // two from six on.
    const size_t typed = word.size() > 2 ? word.size() - 2 : 0;
    const size_t allowed = std::min<size_t>(2, std::max<size_t>(1, typed / 3));
    std::string best;
    // One past the allowed distance with zeros behind it, so only a score whose first part is
    // within the limit can be smaller.
    std::tuple<size_t, size_t, size_t> bestScore = {allowed + 1, 0, 0};
    for (const std::string &name : known) {
        // A known option the word starts or that starts with the word is as
        // good as a slip: --frame for --frames, --adjust for --adjust-to-distance.
        const size_t distance = EditDistance(word, name);
        const bool prefix = typed >= 3 && (name.rfind(word, 0) == 0 || word.rfind(name, 0) == 0);
        // Compared part by part. "--frame" scores 1 first with both --frames and
        // --frames-in-flight, and the true distance, 1 against 11, picks --frames. For "--amout",
        // --amount and --about both have distance 1, and the unshared letters, 1 against 2, pick
        // --amount.
        const std::tuple<size_t, size_t, size_t> score = {
            prefix ? std::min<size_t>(distance, 1) : distance, distance,
            word.size() + name.size() - 2 * CommonLetters(word, name)};
        // Strictly smaller, so on a full tie the name that comes earlier in `known` stays.
        if (score < bestScore) {
            bestScore = score;
            best = name;
        }
    }
    return best;
}

// The text is printed as laid out here, line breaks and indents included. It is cut in two only to
// insert kMaxRunFrames, so that the printed limit follows the one CheckCombinations applies; the
// option names, defaults and examples are written by hand and must be changed along with the
// parsing code above.
std::string HelpText() {
    return R"(Usage: curvix-render INPUT OUTPUT [options]
  or:  curvix-render --demo DIR | --guide DIR
  or:  curvix-render --about | --list-params | --version | --help

Bends INPUT with the Curvix effect, run on the reference host, and writes it
to OUTPUT: a still as the whole output buffer the effect asks for (it may be
larger than INPUT), a sequence as frames of one size (see --canvas). Any format
the image library knows: PNG, TIFF, EXR, JPEG, ... in 8-bit, 16-bit or float.

Effect parameters (defaults: the effect's own; see --list-params):
  --style NAME              the Style popup: one of its entries, e.g. bend
  --amount V                Amount in slider units
  --top X,Y  --base X,Y     points in layer pixels; a % suffix means percent of
                            the layer's width (X) or height (Y): --top 50%,25%
  --adjust-to-distance      turn the checkbox on (or =on/off, or keyframes)
  Values may start with a minus sign: --amount -100, --top -40.5,-30.
  Any of them may take keyframes instead, TIME:VALUE;TIME:VALUE (seconds):
  --amount '0:0;2:100'. The host interpolates them: linearly for Amount and
  the points, held for Style and the checkbox.

Host settings:
  --quality high|draft      render quality (default high)
  --depth 8|16|float        world depth (default: from the INPUT file)
  --downsample N            render at 1/N resolution (default 1)
  --pixel-aspect R          layer pixel aspect ratio, e.g. 2 or 10/11 (default 1)
  --time T                  render at T seconds (default 0)
  --frames A-B              render frames A to B into an OUTPUT holding a
                            frame-number pattern: out.####.png, or ffmpeg's
                            out.%04d.png or out.%d.png; an INPUT with a
                            pattern too (in.####.png, in.%04d.png) gives
                            frame N the input frame N
  --fps F                   frames per second, e.g. 24 or 30000/1001 (default 30)
  --threads N               host worker threads (default: every core)
  --pixel-budget N          the most pixels the host gives the layer or the
                            output (default: what this machine's memory holds)
  --frames-in-flight N      frames of a sequence read, rendered and written at
                            once (default: as many as the cores and
                            --memory-budget allow)
  --memory-budget SIZE      the memory those frames may hold, e.g. 512M or 4G
                            (default: half of what this machine's memory holds)

Output and tool:
  --canvas C                what each file written is:
                              buffer   the effect's whole output buffer, which
                                       grows and moves with the bend (default
                                       for a still)
                              layer    the layer's own rectangle, as a video
                                       tool keeps it: the bend is cut where it
                                       leaves the layer
                              union    one frame that holds every frame's
                                       output buffer, sides rounded up to even
                                       numbers for video codecs (default with
                                       --frames)
                              WxH+X+Y  W x H, the layer's top-left at (X, Y);
                                       X and Y may be negative: 640x480-20+0
                            A sequence keeps one frame size and the layer at
                            one place, so that it goes back to video; a
                            still is the buffer, as the effect made it.
  --print-canvas            plan the run, render and write nothing, and print
                            the canvas it would use as WxH+X+Y, to hand one
                            canvas to several runs of one sequence
  --print-frames            plan the run, render and write nothing, and print
                            the name of every file it would write, each
                            followed by a NUL byte (after the canvas's line
                            with --print-canvas); these two take any range of
                            --frames, a run at most )" +
           std::to_string(kMaxRunFrames) + R"( frames
  --compression C           how OUTPUT's format compresses, in the image
                            library's words (defaults: the library's, but PNG
                            is written fast):
                              png   fast (default), zip, zip:0 ... zip:9, none
                              tiff  zip (default), zip:1 ... zip:9, lzw,
                                    packbits, none
                              exr   zip (default), zips, rle, piz, none, and
                                    the lossy pxr24, b44, b44a, dwaa[:N], dwab[:N]
                              jpeg  jpeg:1 ... jpeg:100 (quality)
                              webp  webp:1 ... webp:100 (quality)
                              tga   none (default), rle
  --report FILE|-           write a JSON report of the render ("-": stdout),
                            with each frame's output buffer and where it lies
                            in the file, and the times in full
  --no-wait                 fail at once (exit 2) when another run is writing
                            one of the output names, rather than wait for it
  -q, --quiet               print nothing but errors
  --progress                progress as plain lines on stderr, for logs (a
                            terminal gets a bar, anything else nothing)
  --module PATH             the effect module (default: the installed one, else
                            the one beside this tool; --version names it)
  --demo DIR                render the built-in test card through every style
                            into DIR, with a labelled contact sheet
  --guide DIR               make the pictures of the user's guide in DIR
  --about                   the effect's about text
  --list-params             the effect's parameters, ranges and defaults
  --version                 this tool's and the effect's versions
  --help                    this text

Files are replaced only when everything succeeded: a sequence is written in
full or not at all, and OUTPUT may not be INPUT. OUTPUT's folder must exist
(mkdir -p it first). Put -- before a file name that starts with '-'.

Exit status:
  0 success, 2 a bad command line, parameter value or output path, 1 anything
  else (unreadable input, a size beyond the pixel budget, a write that failed,
  an error from the effect or the host), 128 + the signal's number when
  interrupted (130 for Ctrl-C).
)";
}

}  // namespace curvix::cli
