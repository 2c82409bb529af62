#include "editors/panels.h"

#include <frei0r.h>

#include <cstdio>

namespace curvix::editors {
namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string Lower(std::string text) {
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

// The panels' units for a number: shown = offset + factor x frei0r value.
struct Units {
    double offset = 0.0;
    double factor = 1.0;
};

// A slider's frei0r value runs over its valid range; a point's is a fraction
// of the frame, shown in percent.
Units FrameUnits(const PanelParameter &p) {
    if (p.role == Role::Slider) {
        return {p.definition.validMin, p.definition.validMax - p.definition.validMin};
    }
    return {0.0, 100.0};
}

// What a user reads beside each control, by the effect's names. A parameter
// the effect gains needs a sentence here before the panels can be made.
struct SliderHelp {
    const char *name;
    // {zero}: where the effect's value is 0; {low} {high}: the slider's
    // range; {min} {max}: every value the effect takes.
    const char *sentence;
};
constexpr SliderHelp kSliderHelp[] = {
    {"Amount",
     "How far the frame bends and to which side: {zero} leaves it straight, {low} to {high} is "
     "the useful range and {min} to {max} the whole of it."},
};

struct StyleHelp {
    const char *entry;
    const char *shape;
};
constexpr StyleHelp kStyleHelp[] = {
    {"Bend", "Bend grows from Base and runs on straight beyond Top"},
    {"Wavelin", "Wavelin is a smooth bump between them"},
    {"Sharp", "Sharp a pointed one"},
    {"Boxer", "Boxer a smooth step that holds beyond Top"},
};

struct NamedHelp {
    const char *name;
    const char *sentence;
};
constexpr NamedHelp kSwitchHelp[] = {
    {"Adjust To Distance",
     "On, the bend grows and shrinks with the distance from Base to Top; off, its size follows "
     "the frame's half-diagonal wherever the points lie."},
    {"High Quality",
     "On, each bent pixel is the average of the area it comes from, smooth but slower; off, it "
     "is the nearest pixel, faster but with stepped edges."},
};
constexpr NamedHelp kPointHelp[] = {
    {"Top", "Top, the point the bend's axis runs to,"},
    {"Base", "Base, the point the bend's axis starts from and below which nothing moves,"},
};

void Replace(std::string &text, const std::string &key, const std::string &value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), value);
        at += value.size();
    }
}

template <class Table>
const char *Find(const Table &table, const std::string &name) {
    for (const auto &entry : table) {
        if (name == entry.name) return entry.sentence;
    }
    return nullptr;
}

bool WriteHelp(PanelParameter &p, std::string *error) {
    const std::string &name = p.effectName;
    const char *sentence = nullptr;
    switch (p.role) {
        case Role::Slider:
            // Its numbers are filled in each panel's units (SliderHelpFrom).
            sentence = Find(kSliderHelp, name);
            break;
        case Role::Choice: {
            std::string shapes;
            for (size_t k = 0; k < p.definition.choices.size(); ++k) {
                const std::string &entry = p.definition.choices[k];
                const char *shape = nullptr;
                for (const StyleHelp &h : kStyleHelp) {
                    if (entry == h.entry) shape = h.shape;
                }
                if (shape == nullptr) {
                    *error = "no help is written for the entry " + entry + " of " + name;
                    return false;
                }
                const bool last = k + 1 == p.definition.choices.size();
                shapes += std::string(k == 0 ? "" : last ? ", and " : ", ") + shape;
            }
            p.help = "The shape of the bend along the axis from Base to Top: " + shapes + ".";
            return true;
        }
        case Role::Switch:
        case Role::Quality: sentence = Find(kSwitchHelp, name); break;
        case Role::PointX:
        case Role::PointY: {
            sentence = Find(kPointHelp, name);
            if (sentence == nullptr) break;
            const bool x = p.role == Role::PointX;
            p.help = std::string("Where ") + sentence +
                     (x ? " lies across the frame, in percent of its width: 0 is the left edge and "
                          "100 the right"
                        : " lies down the frame, in percent of its height: 0 is the top edge and "
                          "100 the bottom") +
                     "; " + Number(kPointPercentMin) + " to " + Number(kPointPercentMax) +
                     " reaches beyond it.";
            return true;
        }
    }
    if (sentence == nullptr) {
        *error = "no help is written for " + p.frei0r.name;
        return false;
    }
    p.help = sentence;
    return true;
}

// A slider's sentence with its numbers as a panel shows them: the effect's
// value less `start`.
std::string SliderHelpFrom(const PanelParameter &p, double start) {
    const auto shown = [&](double value) { return Number(value - start); };
    std::string help = p.help;
    Replace(help, "{zero}", shown(0.0));
    Replace(help, "{low}", shown(p.definition.sliderMin));
    Replace(help, "{high}", shown(p.definition.sliderMax));
    Replace(help, "{min}", shown(p.definition.validMin));
    Replace(help, "{max}", shown(p.definition.validMax));
    return help;
}

// The frei0r module names its parameters after the effect's
// (frei0r/parameters.h), a point as two: "<name> X" and "<name> Y". A name
// that matches with another kind is no match.
bool Match(const Frei0rParameter &f, const refhost::ParamStore &store, PanelParameter *p) {
    for (int i = 1; i < store.size(); ++i) {
        const refhost::ParamDefinition &d = store.definition(i);
        const std::string &name = refhost::DisplayName(d);
        p->definition = d;
        p->frei0r = f;
        p->effectName = name;
        switch (d.type) {
            case PF_Param_FIX_SLIDER:
                p->role = Role::Slider;
                if (f.name == name && f.type == F0R_PARAM_DOUBLE) return true;
                break;
            case PF_Param_POPUP:
                p->role = Role::Choice;
                if (f.name == name && f.type == F0R_PARAM_STRING) return true;
                break;
            case PF_Param_CHECKBOX:
                p->role = Role::Switch;
                if (f.name == name && f.type == F0R_PARAM_BOOL) return true;
                break;
            case PF_Param_POINT:
                if (f.type != F0R_PARAM_DOUBLE) break;
                p->role = Role::PointX;
                if (f.name == name + " X") return true;
                p->role = Role::PointY;
                if (f.name == name + " Y") return true;
                break;
            default: break;
        }
    }
    return false;
}

std::string Xml(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Js(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string Attribute(const char *key, const std::string &value) {
    return std::string(" ") + key + "=\"" + Xml(value) + "\"";
}

std::string LowerCamel(const std::string &name) {
    std::string out;
    bool up = false;
    for (char c : name) {
        if (c == ' ') {
            up = !out.empty();
            continue;
        }
        out += up ? char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : Lower(std::string(1, c))[0];
        up = false;
    }
    return out;
}

}  // namespace

bool MakePanel(const Frei0rFilter &filter, const refhost::ParamStore &definitions,
               std::vector<PanelParameter> *panel, std::string *error) {
    panel->clear();
    for (size_t i = 0; i < filter.parameters.size(); ++i) {
        const Frei0rParameter &f = filter.parameters[i];
        PanelParameter p;
        if (!Match(f, definitions, &p)) {
            // The host's quality, last, matches no definition of the effect.
            if (i + 1 != filter.parameters.size() || f.type != F0R_PARAM_BOOL) {
                *error = "the frei0r parameter " + f.name + " matches none of the effect's";
                return false;
            }
            p = PanelParameter{};
            p.role = Role::Quality;
            p.frei0r = f;
            p.effectName = f.name;
            p.definition.type = PF_Param_CHECKBOX;
            p.definition.label = f.name;
            p.definition.dephault.x = f.number;
        }
        if (p.role == Role::Choice) {
            for (const std::string &entry : p.definition.choices) {
                if (entry.find_first_of(",;") != std::string::npos) {
                    *error = "the entry \"" + entry + "\" of " + f.name +
                             " cannot be listed: Kdenlive splits its lists at , and ;";
                    return false;
                }
            }
        }
        if (!WriteHelp(p, error)) return false;
        panel->push_back(p);
    }
    return true;
}

std::string KdenliveDescription(const Frei0rFilter &filter,
                                const std::vector<PanelParameter> &panel) {
    const std::string service = "frei0r." + Lower(filter.name);
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
    xml +=
        "<!-- Made at build time from the parameters the effect registers and the frei0r\n"
        "     module reports, by curvix-editor-panels; a change here is lost at the next\n"
        "     build. -->\n";
    xml +=
        "<effect LC_NUMERIC=\"C\"" + Attribute("tag", service) + Attribute("id", service) + ">\n";
    xml += "    <name>" + Xml(filter.name) + "</name>\n";
    xml += "    <description>" + Xml(filter.explanation) + "</description>\n";
    xml += "    <author>" + Xml(filter.author) + "</author>\n";
    for (const PanelParameter &p : panel) {
        std::string label = p.frei0r.name;
        std::string attributes;
        std::string inner;
        switch (p.role) {
            case Role::Slider: {
                const Units u = FrameUnits(p);
                const double start = u.offset;
                if (start < 0) label += " + " + Number(-start);
                if (start > 0) label += " - " + Number(start);
                attributes = Attribute("type", "animated") +
                             Attribute("default", Number(p.frei0r.number)) + Attribute("min", "0") +
                             Attribute("max", Number(u.factor)) +
                             Attribute("visualmin", Number(p.definition.sliderMin - start)) +
                             Attribute("visualmax", Number(p.definition.sliderMax - start)) +
                             Attribute("factor", Number(u.factor)) +
                             Attribute("decimals", Number(p.definition.precision));
                break;
            }
            case Role::Choice: {
                std::string values, shown;
                for (const std::string &entry : p.definition.choices) {
                    values += (values.empty() ? "" : ";") + Lower(entry);
                    shown += (shown.empty() ? "" : ",") + entry;
                }
                attributes = Attribute("type", "list") + Attribute("default", p.frei0r.text) +
                             Attribute("paramlist", values);
                inner = "        <paramlistdisplay>" + Xml(shown) + "</paramlistdisplay>\n";
                break;
            }
            case Role::Switch:
            case Role::Quality:
                attributes = Attribute("type", "bool") +
                             Attribute("default", p.frei0r.number >= 0.5 ? "1" : "0");
                break;
            case Role::PointX:
            case Role::PointY:
                attributes = Attribute("type", "animated") +
                             Attribute("default", Number(p.frei0r.number)) +
                             Attribute("min", Number(kPointPercentMin)) +
                             Attribute("max", Number(kPointPercentMax)) +
                             Attribute("factor", Number(FrameUnits(p).factor)) +
                             Attribute("decimals", "2") + Attribute("suffix", "%");
                break;
        }
        xml += "    <parameter" + Attribute("name", p.frei0r.name) + attributes + ">\n" + inner;
        xml += "        <name>" + Xml(label) + "</name>\n";
        const std::string help =
            p.role == Role::Slider ? SliderHelpFrom(p, FrameUnits(p).offset) : p.help;
        xml += "        <comment>" + Xml(help) + "</comment>\n";
        xml += "    </parameter>\n";
    }
    xml += "</effect>\n";
    return xml;
}

std::string ShotcutFacts(const Frei0rFilter &filter, const std::vector<PanelParameter> &panel) {
    std::string js =
        "// Made at build time from the parameters the effect registers and the frei0r module\n"
        "// reports, by curvix-editor-panels; a change here is lost at the next build. Numbers\n"
        "// are shown as offset + factor x the frei0r value.\n"
        ".pragma library\n\n";
    js += "var service = " + Js("frei0r." + Lower(filter.name)) + ";\n";
    js += "var name = " + Js(filter.name) + ";\n";
    js += "var description = " + Js(filter.explanation) + ";\n";
    std::string points;
    for (const PanelParameter &p : panel) {
        // Shotcut's panel shows a slider in the effect's own units.
        const std::string help = p.role == Role::Slider ? SliderHelpFrom(p, 0.0) : p.help;
        const std::string common = "property: " + Js(p.frei0r.name) + ", help: " + Js(help);
        switch (p.role) {
            case Role::Slider: {
                const Units u = FrameUnits(p);
                js += "var " + LowerCamel(p.effectName) + " = {" + common +
                      ", label: " + Js(p.effectName) + ", offset: " + Number(u.offset) +
                      ", factor: " + Number(u.factor) + ", min: " + Number(p.definition.validMin) +
                      ", max: " + Number(p.definition.validMax) +
                      ", sliderMin: " + Number(p.definition.sliderMin) +
                      ", sliderMax: " + Number(p.definition.sliderMax) +
                      ", decimals: " + Number(p.definition.precision) +
                      ", dephault: " + Number(u.offset + u.factor * p.frei0r.number) + "};\n";
                break;
            }
            case Role::Choice: {
                std::string values, labels;
                for (const std::string &entry : p.definition.choices) {
                    values += (values.empty() ? "" : ", ") + Js(Lower(entry));
                    labels += (labels.empty() ? "" : ", ") + Js(entry);
                }
                js += "var " + LowerCamel(p.effectName) + " = {" + common +
                      ", label: " + Js(p.effectName) + ", values: [" + values + "], labels: [" +
                      labels + "], dephault: " + Js(p.frei0r.text) + "};\n";
                break;
            }
            case Role::Switch:
            case Role::Quality:
                js += "var " + LowerCamel(p.effectName) + " = {" + common +
                      ", label: " + Js(p.effectName) +
                      ", dephault: " + (p.frei0r.number >= 0.5 ? "true" : "false") + "};\n";
                break;
            case Role::PointX:
            case Role::PointY: {
                const Units u = FrameUnits(p);
                const std::string axis = p.role == Role::PointX ? "x" : "y";
                points += "    " + axis + ": {" + common +
                          ", dephault: " + Number(u.offset + u.factor * p.frei0r.number) + "},\n";
                if (p.role == Role::PointY) {
                    js += "var " + LowerCamel(p.effectName) +
                          " = {\n    label: " + Js(p.effectName) + ",\n" + points +
                          "    offset: " + Number(u.offset) + ", factor: " + Number(u.factor) +
                          ", min: " + Number(kPointPercentMin) +
                          ", max: " + Number(kPointPercentMax) + ", decimals: 2\n};\n";
                    points.clear();
                }
                break;
            }
        }
    }
    return js;
}

}  // namespace curvix::editors
