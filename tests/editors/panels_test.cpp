// The editors' panels as the build made them, against the frei0r module as
// every video tool sees it and the effect's own definitions: a panel that
// names a property the module lacks, lists an entry it refuses or shows a
// number in other units than it says sets nothing, silently.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "editors/panels.h"
#include "refhost/host.h"
#include "refhost/module.h"
#include "tests/frei0r/frei0r_module.h"

namespace editors_test {
namespace {

using frei0r_test::Filter;

// A file that cannot be opened reads as an empty string, so a wrong path shows up in the callers'
// later checks and lookups rather than here.
std::string ReadText(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A <parameter> of the description: its attributes, and the text of its
// <name> and <paramlistdisplay>.
struct Described {
    std::map<std::string, std::string> attributes;
    std::string label, shown;
};

// Scans the text with regular expressions and keeps the elements in document order, which the
// Kdenlive order test relies on when it joins them to the filter's parameters by index.
std::vector<Described> Parameters(const std::string &xml) {
    std::vector<Described> out;
    // The space required after the tag name keeps a longer tag such as <parameters> from matching.
    // The lazy body ends at the first closing tag, and [\s\S] is used because a dot does not match
    // line ends in this grammar.
    const std::regex element("<parameter\\s([^>]*)>([\\s\\S]*?)</parameter>");
    const std::regex attribute("(\\w+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element);
         it != std::sregex_iterator(); ++it) {
        Described d;
        // Copied into named strings because the attribute iterators and the match below point into
        // the text they search, which must outlive them.
        const std::string attributes = (*it)[1], inner = (*it)[2];
        for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
             a != std::sregex_iterator(); ++a) {
            d.attributes[(*a)[1]] = (*a)[2];
        }
        std::smatch m;
        // A tag that is absent leaves its field empty; it is the comparison in the test that then
        // fails.
        if (std::regex_search(inner, m, std::regex("<name>([^<]*)</name>"))) d.label = m[1];
        if (std::regex_search(inner, m, std::regex("<paramlistdisplay>([^<]*)<"))) d.shown = m[1];
        out.push_back(d);
    }
    return out;
}

// Opens the two things the panels are held against: the frei0r module, with its parameter list,
// and the effect module run through the reference host up to its parameter definitions. Each test
// gets its own fresh pair.
class Panels : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here ends the set-up, and GoogleTest then skips the test's body, so the
        // tests can use the members without checking them again.
        ASSERT_TRUE(frei0r_test::OpenModule(&frei0r_, &error)) << error;
        effect_ = refhost::Module::Load(CURVIX_MODULE_PATH, &error);
        ASSERT_TRUE(effect_) << error;
        host_ = std::make_unique<refhost::Host>(*effect_);
        ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host_->ParamsSetup(), PF_Err_NONE);
        f0r_plugin_info_t info{};
        frei0r_.getPluginInfo(&info);
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t p{};
            frei0r_.getParamInfo(&p, i);
            // Stored in the module's own order, so a position in params_ is also the index that
            // Filter's Text and Number take.
            params_.push_back(p);
        }
    }
    void TearDown() override {
        // The host was built on effect_, so it goes first; effect_ itself is released later, with
        // the fixture's members.
        host_.reset();
        frei0r_test::CloseModule(&frei0r_);
    }
    const refhost::ParamDefinition &Definition(const char *name) {
        return host_->params().definition(host_->params().IndexOf(name));
    }

    frei0r_test::Frei0rModule frei0r_;
    std::unique_ptr<refhost::Module> effect_;
    std::unique_ptr<refhost::Host> host_;
    // The names and explanations in these records are pointers into the frei0r module, so they may
    // be read only while frei0r_ is open.
    std::vector<f0r_param_info_t> params_;
};

TEST_F(Panels, KdenliveDescribesEveryFilterParameterInOrderWithItsKindAndDefault) {
    const std::vector<Described> described = Parameters(ReadText(CURVIX_KDENLIVE_DESCRIPTION));
    ASSERT_EQ(described.size(), params_.size());
    // Nothing is set on this instance, so what it reports for each index is the filter's default.
    // The frame size plays no part in the comparison.
    Filter fresh(frei0r_, 16, 16);
    ASSERT_TRUE(fresh.ok());
    // Frei0r's parameter types and the words Kdenlive's description uses for them. A parameter of
    // a type not listed makes the lookup throw, which fails the test.
    const std::map<int, std::string> kinds = {
        {F0R_PARAM_DOUBLE, "animated"}, {F0R_PARAM_STRING, "list"}, {F0R_PARAM_BOOL, "bool"}};
    for (size_t i = 0; i < params_.size(); ++i) {
        SCOPED_TRACE(params_[i].name);
        const Described &d = described[i];
        EXPECT_EQ(d.attributes.at("name"), params_[i].name);
        EXPECT_EQ(d.attributes.at("type"), kinds.at(params_[i].type));
        if (params_[i].type == F0R_PARAM_STRING) {
            EXPECT_EQ(d.attributes.at("default"), fresh.Text(int(i)));
        } else {
            // Compared as numbers, so "0.5" and "0.50" are the same default; a style's default
            // above must match as text.
            EXPECT_DOUBLE_EQ(std::stod(d.attributes.at("default")), fresh.Number(int(i)));
        }
    }
}

TEST_F(Panels, KdenliveListsTheStylesTheFilterTakesAndShowsNumbersInUnitsItNames) {
    const std::vector<Described> described = Parameters(ReadText(CURVIX_KDENLIVE_DESCRIPTION));
    std::map<std::string, Described> byName;
    for (const Described &d : described) byName[d.attributes.at("name")] = d;

    // Every listed value is one the filter takes, shown as the effect names it.
    const Described &style = byName.at("Style");
    const refhost::ParamDefinition &styles = Definition("Style");
    std::string shown;
    // Joins the effect's choices with commas: two entries A and B give "A,B". Order counts, since
    // the whole string is compared.
    for (const std::string &entry : styles.choices) shown += (shown.empty() ? "" : ",") + entry;
    EXPECT_EQ(style.shown, shown);
    Filter filter(frei0r_, 16, 16);
    // The values handed to the filter are separated by semicolons, while the names shown are
    // separated by commas.
    std::stringstream values(style.attributes.at("paramlist"));
    std::string value;
    int listed = 0;
    while (std::getline(values, value, ';')) {
        // Setting a text returns no verdict here, so each entry is written and read back; getting
        // the same text shows that the filter took it.
        filter.Set(frei0r_test::Style, value.c_str());
        EXPECT_EQ(filter.Text(frei0r_test::Style), value) << "not taken";
        ++listed;
    }
    // The loop above checks only what is listed; the count also catches a list that is too short
    // or empty.
    EXPECT_EQ(listed, int(styles.choices.size()));

    // Kdenlive hands MLT what it shows divided by the factor, and adds
    // nothing: "Amount + 250" must be the effect's Amount plus 250 over the
    // whole valid range, with the slider's range as the visual one.
    const Described &amount = byName.at("Amount");
    const refhost::ParamDefinition &a = Definition("Amount");
    // The label's offset is the valid minimum with its sign turned: -250 gives "Amount + 250".
    EXPECT_EQ(amount.label, "Amount + " + std::to_string(int(-a.validMin)));
    // The comparison below holds at a nonzero bound only if the factor equals the width of the
    // valid range. With a range of -250 to 250 and a factor of 500, a shown 100 becomes 0.2, which
    // maps to -250 + 500 * 0.2 = -150, the same as 100 - 250.
    const double factor = std::stod(amount.attributes.at("factor"));
    for (const char *bound : {"min", "max", "visualmin", "visualmax"}) {
        const double shownValue = std::stod(amount.attributes.at(bound));
        // The module's mapping of its 0 ... 1 value onto the valid range.
        const double effectValue = a.validMin + (a.validMax - a.validMin) * (shownValue / factor);
        const double stated = shownValue + a.validMin;
        EXPECT_DOUBLE_EQ(effectValue, stated) << bound;
    }
    // Agreement of the units does not fix the limits themselves. These four lines do: the shown
    // minimum must be 0, the shown maximum the width of the valid range, and the visual limits the
    // slider's ends moved by the same offset.
    EXPECT_DOUBLE_EQ(std::stod(amount.attributes.at("min")) + a.validMin, a.validMin);
    EXPECT_DOUBLE_EQ(std::stod(amount.attributes.at("max")) + a.validMin, a.validMax);
    EXPECT_DOUBLE_EQ(std::stod(amount.attributes.at("visualmin")) + a.validMin, a.sliderMin);
    EXPECT_DOUBLE_EQ(std::stod(amount.attributes.at("visualmax")) + a.validMin, a.sliderMax);

    // Points in percent of the frame, reaching beyond it on every side.
    for (const char *point : {"Top X", "Top Y", "Base X", "Base Y"}) {
        const Described &p = byName.at(point);
        EXPECT_EQ(p.attributes.at("factor"), "100") << point;
        EXPECT_EQ(p.attributes.at("suffix"), "%") << point;
        EXPECT_LT(std::stod(p.attributes.at("min")), 0) << point;
        EXPECT_GT(std::stod(p.attributes.at("max")), 100) << point;
    }
}

TEST_F(Panels, ShotcutNamesEveryPropertyOfTheFilter) {
    const std::string facts = ReadText(std::string(CURVIX_SHOTCUT_PANEL_DIR) + "/parameters.js");
    for (const f0r_param_info_t &p : params_) {
        // A plain text search, so the script must keep this exact spelling: the key, one space and
        // single quotes. The closing quote stops a name from matching as the start of a longer
        // one.
        EXPECT_NE(facts.find(std::string("property: '") + p.name + "'"), std::string::npos)
            << p.name;
    }
    for (const std::string &entry : Definition("Style").choices) {
        std::string lower = entry;
        // The cast is needed because std::tolower is undefined for negative values, which a plain
        // char can hold.
        for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(facts.find("'" + lower + "'"), std::string::npos) << entry;
    }
    for (const char *file : {"meta.qml", "ui.qml", "vui.qml"}) {
        EXPECT_NE(ReadText(std::string(CURVIX_SHOTCUT_PANEL_DIR) + "/" + file)
                      .find("import 'parameters.js' as Curvix"),
                  std::string::npos)
            << file << " does not read the facts";
    }
}

// The numbers in a sentence, in order.
std::vector<double> NumbersIn(const std::string &text) {
    std::vector<double> numbers;
    // A hyphen directly before a digit counts as a minus sign: "-250 to 250" gives -250 and 250,
    // but "0-100" would give 0 and -100. Help texts must therefore not write ranges with a bare
    // hyphen.
    const std::regex number("-?[0-9]+(\\.[0-9]+)?");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
         it != std::sregex_iterator(); ++it) {
        numbers.push_back(std::stod(it->str()));
    }
    return numbers;
}

// Both panels say what the module's own help says, in their own units:
// Kdenlive shows Amount less the start of its range, Shotcut the effect's
// value; where no number is shown the words are the module's, the entries
// as each panel lists them.
TEST_F(Panels, SayTheModulesWordsInTheirOwnUnits) {
    std::map<std::string, std::string> kdenlive, shotcut;
    const std::string xml = ReadText(CURVIX_KDENLIVE_DESCRIPTION);
    // Expects name to be the first attribute. A parameter without a comment would run on to the
    // next one's comment and swallow that parameter, leaving the map an entry short, which the
    // size check below reports.
    const std::regex comment("<parameter name=\"([^\"]*)\"[\\s\\S]*?<comment>([^<]*)</comment>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), comment);
         it != std::sregex_iterator(); ++it) {
        kdenlive[(*it)[1]] = (*it)[2];
    }
    const std::string facts = ReadText(std::string(CURVIX_SHOTCUT_PANEL_DIR) + "/parameters.js");
    // Reads a single-quoted script string in which a backslash escapes the next character, so an
    // escaped quote does not end the help text early.
    const std::regex property("property: '([^']*)', help: '((?:[^'\\\\]|\\\\.)*)'");
    for (auto it = std::sregex_iterator(facts.begin(), facts.end(), property);
         it != std::sregex_iterator(); ++it) {
        // Drops each escaping backslash and keeps the character after it, so effect\'s becomes
        // effect's before the words are compared.
        shotcut[(*it)[1]] = std::regex_replace(std::string((*it)[2]), std::regex("\\\\(.)"), "$1");
    }
    ASSERT_EQ(kdenlive.size(), params_.size());
    ASSERT_EQ(shotcut.size(), params_.size());

    const refhost::ParamDefinition &a = Definition("Amount");
    // Listed in the order in which the help sentence must name them, and complete: one further
    // number in the sentence makes the comparison fail.
    const std::vector<double> effectValues = {0, a.sliderMin, a.sliderMax, a.validMin, a.validMax};
    std::vector<double> kdenliveShown;
    // With a valid minimum of -250, the effect's 0 is shown by Kdenlive as 250 and the minimum
    // itself as 0.
    for (double v : effectValues) kdenliveShown.push_back(v - a.validMin);
    EXPECT_EQ(NumbersIn(kdenlive.at("Amount")), kdenliveShown) << kdenlive.at("Amount");
    EXPECT_EQ(NumbersIn(shotcut.at("Amount")), effectValues) << shotcut.at("Amount");

    const auto lower = [](std::string text) {
        for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (const f0r_param_info_t &p : params_) {
        SCOPED_TRACE(p.name);
        // Sentences about numbers may differ between panels because of their units, so their words
        // are not compared here; Amount's figures were checked above.
        if (p.type == F0R_PARAM_DOUBLE) continue;
        // Case is ignored against the module, because the panels may list entries in another case,
        // but the two panels must agree exactly.
        EXPECT_EQ(lower(kdenlive.at(p.name)), lower(p.explanation));
        EXPECT_EQ(shotcut.at(p.name), kdenlive.at(p.name));
    }
}

TEST_F(Panels, RefuseAFilterTheyCannotDescribe) {
    const auto parameter = [](const char *name, int type) {
        curvix::editors::Frei0rParameter p;
        p.name = name;
        p.type = type;
        return p;
    };
    curvix::editors::Frei0rFilter filter;
    for (const f0r_param_info_t &p : params_)
        filter.parameters.push_back(parameter(p.name, p.type));
    std::vector<curvix::editors::PanelParameter> panel;
    std::string error;
    // The unchanged filter must be accepted first; otherwise the refusals below could have some
    // other cause than the change made.
    ASSERT_TRUE(curvix::editors::MakePanel(filter, host_->params(), &panel, &error)) << error;
    EXPECT_EQ(panel.size(), params_.size());

    using Change = std::function<void(curvix::editors::Frei0rFilter &)>;
    const std::pair<const char *, Change> cases[] = {
        {"a parameter the effect does not have",
         [&](auto &f) {
             f.parameters.insert(f.parameters.begin() + 1, parameter("Twist", F0R_PARAM_DOUBLE));
         }},
        {"a switch the effect does not have, before the last",
         [&](auto &f) {
             f.parameters.insert(f.parameters.begin(), parameter("Mirror", F0R_PARAM_BOOL));
         }},
        {"a parameter of another kind than the effect's",
         [](auto &f) { f.parameters[0].type = F0R_PARAM_STRING; }},
    };
    for (const auto &[what, change] : cases) {
        // Each case alters its own copy, so the changes do not add up.
        curvix::editors::Frei0rFilter changed = filter;
        change(changed);
        // Cleared so that a message from the case before cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(curvix::editors::MakePanel(changed, host_->params(), &panel, &error)) << what;
        EXPECT_FALSE(error.empty()) << what;
    }
}

}  // namespace
}  // namespace editors_test
