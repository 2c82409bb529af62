/*
 * Turns the parameters a frei0r module reports and the effect's own definitions into one panel
 * model, then prints that model as Kdenlive's XML and as JavaScript for Shotcut. MakePanel has to
 * run first and succeed: it pairs the parameters with their definitions, refuses entries that
 * cannot be joined and writes the help, and the two printers check none of this again. FrameUnits
 * links frei0r values to shown numbers for both. The printers only read the panel and keep its
 * order, which is that of the filter's parameters.
 */
#include "editors/panels.h"

#include <frei0r.h>

#include <cstdio>
#include <optional>

#include "front/text.h"

namespace curvix::editors {
namespace {

using front::Frei0rBinding;

// Fifteen significant digits give a decimal such as 0.1 back as 0.1, where seventeen would print
// 0.10000000000000001. The longest result is 22 characters, which fits the buffer.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// The panels' units for a number: shown = offset + factor x frei0r value.
struct Units {
    double offset = 0.0;
    double factor = 1.0;
};

// A slider shows the effect's value, which the frei0r value maps onto
// linearly; a point's frei0r value is a fraction of the frame, shown in
// percent.
Units FrameUnits(const PanelParameter &p) {
    if (p.role == Frei0rBinding::Slider) {
        // The line is fixed by its ends: the value shown at 0 is the offset, and the distance to
        // the one at 1 is the factor. Ends of -250 and 250 give {-250, 500}, so 0.5 shows as -250
        // + 500 x 0.5 = 0.
        const double start = front::Frei0rSliderUnits(p.definition, 0.0);
        return {start, front::Frei0rSliderUnits(p.definition, 1.0) - start};
    }
    return {0.0, 100.0};
}

// Types such as colour and position give an empty optional, which equals no kind, so Match passes
// over them and MakePanel reports the parameter as unmatched.
std::optional<front::Frei0rKind> KindOf(int type) {
    switch (type) {
        case F0R_PARAM_DOUBLE: return front::Frei0rKind::Number;
        case F0R_PARAM_BOOL: return front::Frei0rKind::Switch;
        case F0R_PARAM_STRING: return front::Frei0rKind::Text;
        default: return std::nullopt;
    }
}

// The parameter the front layer makes of the effect's definitions under that
// name and of that kind; null for none.
const front::Frei0rParameter *Match(const Frei0rParameter &f,
                                    const std::vector<front::Frei0rParameter> &made) {
    // The result points into made, which has to stay alive and unchanged while it is used.
    for (const front::Frei0rParameter &m : made) {
        if (m.name == f.name && m.kind == KindOf(f.type)) return &m;
    }
    return nullptr;
}

// Both panels' sentences, from the front layer's words.
bool WriteHelp(const refhost::ParamStore &store, const front::Frei0rParameter &made,
               PanelParameter &p, std::string *error) {
    front::Frei0rHelpUnits kdenlive;
    kdenlive.frei0r = false;
    // FrameUnits reads p.role and p.definition, so both must be set before this call. A slider
    // from -250 passes -250 here, since Kdenlive shows its values less that start.
    kdenlive.sliderStart = p.role == Frei0rBinding::Slider ? FrameUnits(p).offset : 0.0;
    kdenlive.pointMin = kPointPercentMin;
    kdenlive.pointMax = kPointPercentMax;
    // Shotcut's panel shows a slider in the effect's own units.
    front::Frei0rHelpUnits shotcut = kdenlive;
    shotcut.sliderStart = 0.0;
    const std::optional<std::string> k = front::Frei0rHelp(store, made, kdenlive, error);
    const std::optional<std::string> s = front::Frei0rHelp(store, made, shotcut, error);
    if (!k || !s) return false;
    p.kdenliveHelp = *k;
    p.shotcutHelp = *s;
    return true;
}

// Works in one pass over the input, so the ampersand of an entity just written is never escaped
// again. An apostrophe may stay, because Attribute puts its values in double quotes.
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

// Escapes the two characters that would end or alter a single-quoted literal. The text has to be
// one line, as such a literal cannot hold a line break.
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

// A letter after a space becomes a capital, the others small, and the spaces go: "High QUALITY"
// gives highQuality. Other characters pass through, so the name must be one that makes a valid
// JavaScript identifier.
std::string LowerCamel(const std::string &name) {
    std::string out;
    bool up = false;
    for (char c : name) {
        if (c == ' ') {
            up = !out.empty();
            continue;
        }
        out += up ? char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c)
                  : front::AsciiLower(std::string(1, c))[0];
        up = false;
    }
    return out;
}

}  // namespace

bool MakePanel(const Frei0rFilter &filter, const refhost::ParamStore &definitions,
               std::vector<PanelParameter> *panel, std::string *error) {
    // A failed call leaves the parameters handled before the failure in panel, so its contents
    // count only when the result is true.
    panel->clear();
    const std::vector<front::Frei0rParameter> made = front::Frei0rParameters(definitions);
    for (const Frei0rParameter &f : filter.parameters) {
        const front::Frei0rParameter *m = Match(f, made);
        if (m == nullptr) {
            *error = "the frei0r parameter " + f.name + " matches none of the effect's";
            return false;
        }
        PanelParameter p;
        p.role = m->binding;
        p.frei0r = f;
        if (m->binding == Frei0rBinding::Quality) {
            // The host's quality, which is not the effect's: a checkbox of its
            // own.
            p.effectName = f.name;
            p.definition.type = PF_Param_CHECKBOX;
            p.definition.label = f.name;
            p.definition.dephault.x = f.number;
        } else {
            p.definition = definitions.definition(m->hostIndex);
            p.effectName = refhost::DisplayName(p.definition);
        }
        // KdenliveDescription joins the choices with ; for the values and with , for the labels,
        // escaping neither, so an entry holding one of them would come apart into two.
        if (p.role == Frei0rBinding::Popup) {
            for (const std::string &entry : p.definition.choices) {
                if (entry.find_first_of(",;") != std::string::npos) {
                    *error = "the entry \"" + entry + "\" of " + f.name +
                             " cannot be listed: Kdenlive splits its lists at , and ;";
                    return false;
                }
            }
        }
        if (!WriteHelp(definitions, *m, p, error)) return false;
        panel->push_back(p);
    }
    return true;
}

std::string KdenliveDescription(const Frei0rFilter &filter,
                                const std::vector<PanelParameter> &panel) {
    const std::string service = "frei0r." + front::AsciiLower(filter.name);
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
            case Frei0rBinding::Slider: {
                const Units u = FrameUnits(p);
                const double start = u.offset;
                // A start of -250 turns the label "Amount" into "Amount + 250", which tells the
                // user what the shown value has had added; a start of 0 leaves the label alone.
                if (start < 0) label += " + " + Number(-start);
                if (start > 0) label += " - " + Number(start);
                // The default is the plain frei0r value, while the limits are in shown units less
                // the start. With start -250 and factor 500, min is 0 and max 500, and a sliderMax
                // of 100 gives a visualmax of 100 + 250 = 350.
                attributes = Attribute("type", "animated") +
                             Attribute("default", Number(p.frei0r.number)) + Attribute("min", "0") +
                             Attribute("max", Number(u.factor)) +
                             Attribute("visualmin", Number(p.definition.sliderMin - start)) +
                             Attribute("visualmax", Number(p.definition.sliderMax - start)) +
                             Attribute("factor", Number(u.factor)) +
                             Attribute("decimals", Number(p.definition.precision));
                break;
            }
            case Frei0rBinding::Popup: {
                // Both lists follow the order of choices, so the label at each place belongs to
                // the value at that place. The values are lower case; the labels keep the effect's
                // spelling.
                std::string values, shown;
                for (const std::string &entry : p.definition.choices) {
                    values += (values.empty() ? "" : ";") + front::AsciiLower(entry);
                    shown += (shown.empty() ? "" : ",") + entry;
                }
                attributes = Attribute("type", "list") + Attribute("default", p.frei0r.text) +
                             Attribute("paramlist", values);
                inner = "        <paramlistdisplay>" + Xml(shown) + "</paramlistdisplay>\n";
                break;
            }
            case Frei0rBinding::Checkbox:
            case Frei0rBinding::Quality:
                // A frei0r switch is a double, on from 0.5 upwards.
                attributes = Attribute("type", "bool") +
                             Attribute("default", p.frei0r.number >= 0.5 ? "1" : "0");
                break;
            case Frei0rBinding::PointX:
            case Frei0rBinding::PointY:
                // With a factor of 100 the limits of -100 and 200 stand for frei0r values from -1
                // to 2, and a default of 0.5 appears as 50 %.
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
        xml += "        <comment>" + Xml(p.kdenliveHelp) + "</comment>\n";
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
    js += "var service = " + Js("frei0r." + front::AsciiLower(filter.name)) + ";\n";
    js += "var name = " + Js(filter.name) + ";\n";
    js += "var description = " + Js(filter.explanation) + ";\n";
    std::string points;
    for (const PanelParameter &p : panel) {
        const std::string common =
            "property: " + Js(p.frei0r.name) + ", help: " + Js(p.shotcutHelp);
        switch (p.role) {
            case Frei0rBinding::Slider: {
                const Units u = FrameUnits(p);
                // Unlike in the XML, the default is converted to shown units: offset -250, factor
                // 500 and a frei0r value of 0.5 give 0. The limits come straight from the
                // definition, with no start taken off.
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
            case Frei0rBinding::Popup: {
                std::string values, labels;
                for (const std::string &entry : p.definition.choices) {
                    values += (values.empty() ? "" : ", ") + Js(front::AsciiLower(entry));
                    labels += (labels.empty() ? "" : ", ") + Js(entry);
                }
                js += "var " + LowerCamel(p.effectName) + " = {" + common +
                      ", label: " + Js(p.effectName) + ", values: [" + values + "], labels: [" +
                      labels + "], dephault: " + Js(p.frei0r.text) + "};\n";
                break;
            }
            case Frei0rBinding::Checkbox:
            case Frei0rBinding::Quality:
                js += "var " + LowerCamel(p.effectName) + " = {" + common +
                      ", label: " + Js(p.effectName) +
                      ", dephault: " + (p.frei0r.number >= 0.5 ? "true" : "false") + "};\n";
                break;
            case Frei0rBinding::PointX:
            case Frei0rBinding::PointY: {
                const Units u = FrameUnits(p);
                const std::string axis = p.role == Frei0rBinding::PointX ? "x" : "y";
                points += "    " + axis + ": {" + common +
                          ", dephault: " + Number(u.offset + u.factor * p.frei0r.number) + "},\n";
                // The object is written when Y comes, so a point's X has to stand before its Y in
                // the panel, with no other point between them. Y's offset and factor serve both
                // axes, since FrameUnits gives {0, 100} for either.
                if (p.role == Frei0rBinding::PointY) {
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
