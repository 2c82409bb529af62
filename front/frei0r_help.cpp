// What a user reads beside each control of the frei0r filter, in frei0r's
// own panel (f0r_get_param_info) and in the editors' panels: the words are
// written here once, by the effect's names, and each panel's numbers are
// filled in its own units.
#include <string_view>

#include "front/frei0r_parameters.h"
#include "front/text.h"

namespace curvix::front {
namespace {

// Numbers in the help sentences go through here, so they are all shortened by the same rule.
std::string Brief(double value) {
    return ShortNumber(value, kBriefDigits);
}

// A slider's sentence. {zero}: where the effect's value is 0; {useful}: the
// slider's range; {whole}: every value the effect takes.
struct SliderWords {
    std::string_view name;
    std::string_view sentence;
};
// The name must match the displayed name exactly, case included. SliderHelp fills the three keys
// in braces; a key spelled differently here would stay in the sentence as it stands, since Replace
// would not find it.
constexpr SliderWords kSliderWords[] = {
    {"Amount",
     "How far the frame bends and to which side: {zero} leaves it straight, {useful} is the "
     "useful range and {whole} the whole of it."},
};

// A style's shape, as it follows the name of its entry in one list.
struct EntryWords {
    std::string_view entry;
    std::string_view shape;
};
// Fragments that read on from kStyleOpening, each after its entry's name. StyleHelp joins them in
// the order of the effect's own list, not of this table, and "a pointed one" leans on the bump
// named just before it, so a new order in the effect calls for new wording here.
constexpr EntryWords kStyleWords[] = {
    {"Bend", "grows from Base and runs on straight beyond Top"},
    {"Wavelin", "is a smooth bump between them"},
    {"Sharp", "a pointed one"},
    {"Boxer", "a smooth step that holds beyond Top"},
};
constexpr std::string_view kStyleOpening =
    "The shape of the bend along the axis from Base to Top: ";

struct NamedWords {
    std::string_view name;
    std::string_view sentence;
};
// Frei0rHelp reaches these by two routes: a checkbox by its displayed name, the quality switch by
// the frei0r parameter's own name.
constexpr NamedWords kSwitchWords[] = {
    {"Adjust To Distance",
     "On, the bend grows and shrinks with the distance from Base to Top; off, its size follows "
     "the frame's half-diagonal wherever the points lie."},
    {kFrei0rQualityName,
     "On, each bent pixel is the average of the area it comes from, smooth but slower; off, it "
     "is the nearest pixel, faster but with stepped edges."},
};
// Who a point is, as the subject of "Where ... lies".
constexpr NamedWords kPointWords[] = {
    {"Top", "Top, the point the bend's axis runs to,"},
    {"Base", "Base, the point the bend's axis starts from and below which nothing moves,"},
};

// Takes a table of any type with a name and a sentence per entry, compares names exactly and
// returns the first match. The pointer leads into the table, so the table must outlive it; the
// ones here are constants of the program.
template <class Table>
const std::string_view *Find(const Table &table, const std::string &name) {
    for (const auto &entry : table) {
        if (name == entry.name) return &entry.sentence;
    }
    return nullptr;
}

// Replaces every occurrence of key, which must not be empty: an empty key would match at each
// position and the loop would never end.
void Replace(std::string &text, const std::string &key, const std::string &value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), value);
        // Searching goes on behind the inserted text, so a value that itself holds the key is not
        // replaced again.
        at += value.size();
    }
}

// "0.3 to 0.7 (Amount -100 to 100)" in frei0r's units, "150 to 350" in a
// panel's: the effect's values from `low` to `high`.
std::string Span(const refhost::ParamDefinition &d, double low, double high, bool named,
                 const Frei0rHelpUnits &units) {
    // A panel's slider counts from sliderStart. With sliderStart at -250, the effect's -100 to 100
    // reads 150 to 350; `named` plays no part here.
    if (!units.frei0r) {
        return Brief(low - units.sliderStart) + " to " + Brief(high - units.sliderStart);
    }
    // For a valid range of -250 to 250, -100 becomes (-100 + 250) / 500 = 0.3 and 100 becomes 0.7,
    // followed by the effect's own numbers in brackets.
    return Brief(Frei0rSliderValue(d, low)) + " to " + Brief(Frei0rSliderValue(d, high)) + " (" +
           (named ? refhost::DisplayName(d) + " " : "") + Brief(low) + " to " + Brief(high) + ")";
}

// Copies the slider's template and fills its keys. `missing` is written only on failure, and must
// then point to a string.
std::optional<std::string> SliderHelp(const refhost::ParamDefinition &d,
                                      const Frei0rHelpUnits &units, std::string *missing) {
    const std::string_view *words = Find(kSliderWords, refhost::DisplayName(d));
    if (words == nullptr) {
        *missing = "no help is written for " + refhost::DisplayName(d);
        return std::nullopt;
    }
    std::string help(*words);
    // Where the effect's 0 lies: for -250 to 250 it is 0.5 in frei0r's units and 250 in a panel
    // that starts at -250. Subtracting from 0.0 gives a plain zero when sliderStart is 0, where a
    // bare minus sign would give a negative zero.
    Replace(help, "{zero}",
            units.frei0r ? Brief(Frei0rSliderValue(d, 0.0)) : Brief(0.0 - units.sliderStart));
    // Only this span carries the parameter's name, so the finished sentence gives it once beside
    // the numbers.
    Replace(help, "{useful}", Span(d, d.sliderMin, d.sliderMax, true, units));
    Replace(help, "{whole}", Span(d, d.validMin, d.validMax, false, units));
    return help;
}

std::optional<std::string> StyleHelp(const refhost::ParamDefinition &d,
                                     const Frei0rHelpUnits &units, std::string *missing) {
    std::string shapes;
    for (size_t k = 0; k < d.choices.size(); ++k) {
        const std::string &entry = d.choices[k];
        const std::string_view *shape = nullptr;
        for (const EntryWords &w : kStyleWords) {
            if (entry == w.entry) shape = &w.shape;
        }
        // One entry without words fails the whole sentence, so a style added to the effect cannot
        // go undescribed unnoticed.
        if (shape == nullptr) {
            *missing =
                "no help is written for the entry " + entry + " of " + refhost::DisplayName(d);
            return std::nullopt;
        }
        const bool last = k + 1 == d.choices.size();
        // The first entry is tested before the last, so a list of one gets no "and"; three entries
        // read "a ..., b ..., and c ...". Entries are in lower case for frei0r because that is how
        // its choices are handed out.
        shapes += std::string(k == 0 ? ""
                              : last ? ", and "
                                     : ", ") +
                  (units.frei0r ? AsciiLower(entry) : entry) + " " + std::string(*shape);
    }
    return std::string(kStyleOpening) + shapes + ".";
}

// One definition serves two controls, and x picks which half of the point is described. Both
// halves share the subject from kPointWords; pointMin and pointMax are read only for a panel, as
// frei0r's sentence names no limits.
std::optional<std::string> PointHelp(const refhost::ParamDefinition &d, bool x,
                                     const Frei0rHelpUnits &units, std::string *missing) {
    const std::string_view *who = Find(kPointWords, refhost::DisplayName(d));
    if (who == nullptr) {
        *missing = "no help is written for " + refhost::DisplayName(d);
        return std::nullopt;
    }
    const std::string whole = units.frei0r ? "1" : "100";
    return "Where " + std::string(*who) +
           (x ? " lies across the frame, " : " lies down the frame, ") +
           (units.frei0r ? "as a fraction of" : "in percent of") +
           (x ? " its width: 0 is the left edge and " + whole + " the right; "
              : " its height: 0 is the top edge and " + whole + " the bottom; ") +
           (units.frei0r
                ? "below 0 or above 1 lies beyond them, where the host passes such values."
                : Brief(units.pointMin) + " to " + Brief(units.pointMax) + " reaches beyond it.");
}

}  // namespace

std::optional<std::string> Frei0rHelp(const refhost::ParamStore &store,
                                      const Frei0rParameter &parameter,
                                      const Frei0rHelpUnits &units, std::string *missing) {
    // Handled before the store is asked: the quality's hostIndex is 0, which in the store is the
    // layer and not a control.
    if (parameter.binding == Frei0rBinding::Quality) {
        const std::string_view *words = Find(kSwitchWords, parameter.name);
        if (words != nullptr) return std::string(*words);
        *missing = "no help is written for " + parameter.name;
        return std::nullopt;
    }
    const refhost::ParamDefinition &d = store.definition(parameter.hostIndex);
    switch (parameter.binding) {
        case Frei0rBinding::Slider: return SliderHelp(d, units, missing);
        case Frei0rBinding::Popup: return StyleHelp(d, units, missing);
        case Frei0rBinding::Checkbox: {
            const std::string_view *words = Find(kSwitchWords, refhost::DisplayName(d));
            if (words != nullptr) return std::string(*words);
            *missing = "no help is written for " + refhost::DisplayName(d);
            return std::nullopt;
        }
        case Frei0rBinding::PointX: return PointHelp(d, true, units, missing);
        case Frei0rBinding::PointY: return PointHelp(d, false, units, missing);
        // Answered above and listed only so that the switch names every binding.
        case Frei0rBinding::Quality: break;
    }
    return std::nullopt;
}

}  // namespace curvix::front
