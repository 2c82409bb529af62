/*
 * Spells the values in a parameter store as shell command lines, in two separate walks. One goes
 * through the store's definitions by type and yields option words for curvix-render; the other
 * follows the front layer's frei0r parameter list and yields fields in that order, which are then
 * written once in ffmpeg's form and once in melt's. The helpers return raw text, and
 * MakeCommandLines adds the shell quoting and the fixed parts around it. Nothing is kept between
 * calls, so the lines depend only on the arguments.
 */
#include "web/command_lines.h"

#include <string_view>
#include <vector>

#include "front/frei0r_parameters.h"
#include "front/parameters.h"
#include "front/text.h"

namespace curvix::web {
namespace {

// Where tools/demo.sh builds the frei0r module.
constexpr char kFrei0rModulePath[] = "FREI0R_PATH=build/native/frei0r";

// A word as a POSIX shell reads it back: as it is where nothing in it is
// special, in single quotes otherwise.
std::string ShellWord(const std::string &word) {
    // An empty word counts as special, because unquoted it would vanish from the command line; it
    // comes out as a pair of single quotes.
    bool plain = !word.empty();
    for (char c : word) {
        // This is a list of what may stay bare, so a space, a dollar sign, a tilde or a byte
        // outside ASCII all lead to quoting.
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') ||
                          std::string_view("_.,%+=:/-").find(c) != std::string_view::npos;
        plain = plain && safe;
    }
    if (plain) return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so an apostrophe closes them, adds an escaped
    // one and opens them again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Join(const std::vector<std::string> &words, const char *between) {
    std::string out;
    for (const std::string &w : words) out += (out.empty() ? "" : between) + w;
    return out;
}

// Both walks spell a popup through this, so its entry reads the same in every line.
std::string ChoiceText(const refhost::ParamDefinition &d, double k) {
    return front::AsciiLower(front::ChoiceName(d, k));
}

// curvix-render's words for the parameters: each by its option, entries
// first, then numbers, points and switches, as a user would write them.
std::vector<std::string> RenderWords(const refhost::ParamStore &store, A_long width,
                                     A_long height) {
    std::vector<std::string> words;
    // The outer loop sets the order of the groups, and within a group the words keep the store's
    // order. A parameter of a type not listed here adds no words.
    for (PF_ParamType type :
         {PF_Param_POPUP, PF_Param_FIX_SLIDER, PF_Param_POINT, PF_Param_CHECKBOX}) {
        // Parameters start at 1; index 0 is the effect's input layer.
        for (int i = 1; i < store.size(); ++i) {
            const refhost::ParamDefinition &d = store.definition(i);
            if (d.type != type) continue;
            const refhost::ParamValue v = store.ValueAt(i, 0.0, width, height);
            const std::string option = "--" + front::OptionNameOf(d);
            switch (type) {
                case PF_Param_POPUP: words.insert(words.end(), {option, ChoiceText(d, v.x)}); break;
                case PF_Param_FIX_SLIDER:
                    words.insert(words.end(), {option, front::ShortestFixedText(v.x)});
                    break;
                case PF_Param_POINT:
                    // Both coordinates form one word, such as 12.5,40, whose comma ShellWord
                    // leaves unquoted.
                    words.insert(words.end(), {option, front::ShortestFixedText(v.x) + "," +
                                                           front::ShortestFixedText(v.y)});
                    break;
                case PF_Param_CHECKBOX:
                    // A switch takes no value, so a checkbox that is off is expressed by leaving
                    // its option out.
                    if (v.x != 0.0) words.push_back(option);
                    break;
                default: break;
            }
        }
    }
    return words;
}

// A frei0r value as the tools take it: a number, a text, or a switch, which
// ffmpeg writes y or n and melt 1 or 0.
struct Field {
    std::string text;
    // Decides which member counts: text when false, on when true. A field built from text alone is
    // therefore not a switch.
    bool isSwitch = false;
    bool on = false;
};

// The frei0r filter's values in its order, each as short as the module's own
// arithmetic lets it be.
std::vector<Field> Frei0rFields(const refhost::ParamStore &store, A_long width, A_long height,
                                bool highQuality) {
    std::vector<Field> fields;
    for (const front::Frei0rParameter &p : front::Frei0rParameters(store)) {
        // Quality has no place in the store, so it is answered from the argument before hostIndex
        // is used.
        if (p.binding == front::Frei0rBinding::Quality) {
            fields.push_back({"", true, highQuality});
            continue;
        }
        const refhost::ParamDefinition &d = store.definition(p.hostIndex);
        const refhost::ParamValue v = store.ValueAt(p.hostIndex, 0.0, width, height);
        switch (p.binding) {
            case front::Frei0rBinding::Slider:
                // The lambda is the conversion back to the effect's units, so a shorter text is
                // judged by the value the effect would receive, not by the frei0r number itself.
                fields.push_back(
                    {front::ShortestFixedText(front::Frei0rSliderValue(d, v.x), [&](double f) {
                        return front::Frei0rSliderUnits(d, f);
                    })});
                break;
            case front::Frei0rBinding::Popup: fields.push_back({ChoiceText(d, v.x)}); break;
            case front::Frei0rBinding::Checkbox: fields.push_back({"", true, v.x != 0.0}); break;
            case front::Frei0rBinding::PointX:
            case front::Frei0rBinding::PointY: {
                // One host point fills two frei0r fields, so it is read once for each axis and
                // converted with that axis's extent: the width for x, the height for y.
                const bool x = p.binding == front::Frei0rBinding::PointX;
                const A_long extent = x ? width : height;
                fields.push_back({front::ShortestFixedText(
                    front::Frei0rPointValue(x ? v.x : v.y, extent),
                    [extent](double f) { return front::Frei0rPointPixels(f, extent); })});
                break;
            }
            case front::Frei0rBinding::Quality: break;
        }
    }
    return fields;
}

}  // namespace

CommandLines MakeCommandLines(const refhost::ParamStore &store, A_long width, A_long height,
                              bool highQuality, const std::string &inputName) {
    CommandLines lines;
    std::vector<std::string> words = {"curvix-render", inputName, "curvix.png"};
    for (const std::string &w : RenderWords(store, width, height)) words.push_back(w);
    // High quality adds no words; only draft is spelled out.
    if (!highQuality) words.insert(words.end(), {"--quality", "draft"});
    // Quoting comes last and once per word, so the input name and the parameter texts are treated
    // alike and the joining spaces stay outside the quotes.
    for (std::string &w : words) w = ShellWord(w);
    lines.render = Join(words, " ");

    const std::vector<Field> fields = Frei0rFields(store, width, height, highQuality);
    std::vector<std::string> ffmpeg, melt;
    for (size_t k = 0; k < fields.size(); ++k) {
        const Field &f = fields[k];
        // ffmpeg tells the values apart by position alone, so no field may be skipped or moved.
        // melt names each by its index: a switch that is on in third place is y for ffmpeg and 2=1
        // for melt.
        ffmpeg.push_back(f.isSwitch ? (f.on ? "y" : "n") : f.text);
        melt.push_back(std::to_string(k) + "=" + (f.isSwitch ? (f.on ? "1" : "0") : f.text));
    }
    const std::string input = ShellWord(inputName);
    // The double quotes keep the shell from taking the bars between the values as pipes.
    lines.ffmpeg = std::string(kFrei0rModulePath) + " ffmpeg -i " + input +
                   " -vf \"frei0r=filter_name=curvix:filter_params=" + Join(ffmpeg, "|") +
                   "\" curvix-ffmpeg.png";
    // melt keeps the frame as it is only at its own size with square pixels.
    if (width % kFfmpegFrei0rWidthMultiple != 0) {
        // A width of 1366 is 85 x 16 + 6 and gets this line; 1920 is 120 x 16 and leaves it empty.
        // out=0 ends the input after its first frame.
        lines.melt = std::string(kFrei0rModulePath) + " melt avformat:" + input +
                     " out=0 -filter frei0r.curvix " + Join(melt, " ") +
                     " -consumer avformat:curvix-melt.png vcodec=png pix_fmt=rgba width=" +
                     std::to_string(width) + " height=" + std::to_string(height) +
                     " progressive=1 sample_aspect_num=1 sample_aspect_den=1";
    }
    return lines;
}

}  // namespace curvix::web
