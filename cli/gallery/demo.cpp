/*
 * Builds the demo gallery from a list of cases: renders each, arranges them on a contact sheet,
 * writes everything and prints a listing. DemoCases is the one source of settings, file names and
 * labels, so the paths RunDemo checks beforehand are the ones RenderDemo's results are written to.
 * RunDemo has to set up the folder before rendering and print after writing, so that path errors
 * come early and the listing names files already in place.
 */
#include "cli/gallery/demo.h"

#include "cli/cli_error.h"
#include "cli/gallery/gallery.h"
#include "cli/io/path_checks.h"
#include "cli/io/pending_file.h"
#include "front/parameters.h"
#include "front/test_card.h"
#include "front/text.h"

namespace curvix::cli {
namespace {

struct DemoCase {
    CardRender render;
    std::string fileName;
    std::string label;
};

// Gives two cases per style plus two on the first style: three styles make 3 x 2 + 2 = 8. Their
// order here is the order on the contact sheet.
std::vector<DemoCase> DemoCases(const GalleryParameters &p) {
    std::vector<DemoCase> cases;
    for (const std::string &style : p.style->choices) {
        for (bool high : {true, false}) {
            DemoCase c;
            c.render.style = style;
            c.render.amount = kDemoAmount;
            c.render.highQuality = high;
            c.fileName = front::AsciiLower(style) + (high ? "-high.png" : "-draft.png");
            c.label = front::AsciiUpper(style) + (high ? " HIGH" : " DRAFT");
            cases.push_back(c);
        }
    }
    // Needs at least one style, which FindGalleryParameters has made sure of by throwing on an
    // empty popup.
    const std::string &first = p.style->choices.front();
    DemoCase negative;
    negative.render.style = first;
    negative.render.amount = -kDemoAmount;
    // The parameter part comes from the registered name, as the option does, so the file name
    // follows what the effect calls it.
    negative.fileName =
        front::AsciiLower(first) + "-negative-" + front::OptionNameOf(*p.amount) + ".png";
    negative.label = front::AsciiUpper(first) + " " + LabelOf(*p.amount) + " " +
                     front::ShortNumber(-kDemoAmount, front::kPreciseDigits);
    cases.push_back(negative);
    DemoCase adjusted;
    adjusted.render.style = first;
    adjusted.render.amount = kDemoAmount;
    adjusted.render.adjustToDistance = true;
    adjusted.fileName = front::AsciiLower(first) + "-" + front::OptionNameOf(*p.adjust) + ".png";
    adjusted.label = front::AsciiUpper(first) + " " + LabelOf(*p.adjust);
    cases.push_back(adjusted);
    return cases;
}

std::string PointDefaults(const GalleryParameters &p) {
    std::string text;
    for (const refhost::ParamDefinition *point : {p.top, p.base}) {
        // The leading comma joins this to the amount in DemoTitle. The registered defaults are
        // true of every demo render because no case sets top or base and RenderCard resets both.
        text += ", " + LabelOf(*point) + " " +
                front::ShortNumber(point->dephault.x, front::kPreciseDigits) + "%," +
                front::ShortNumber(point->dephault.y, front::kPreciseDigits) + "%";
    }
    return text;
}

}  // namespace

std::vector<DemoRender> RenderDemo(front::Effect &effect) {
    const GalleryParameters parameters = FindGalleryParameters(effect);
    const front::Image card = front::MakeTestCard(kDemoCardWidth, kDemoCardHeight);
    std::vector<DemoRender> renders;
    for (const DemoCase &c : DemoCases(parameters)) {
        renders.push_back({c.fileName, RenderCard(effect, card, c.render, c.label)});
    }
    return renders;
}

std::string DemoTitle(const front::Effect &effect) {
    const GalleryParameters p = FindGalleryParameters(effect);
    // States the positive amount that most cases share; the negative case carries its own value in
    // its label.
    return effect.module->info().name + " " + front::VersionText(effect.host->version()) + "  " +
           LabelOf(*p.amount) + " " + front::ShortNumber(kDemoAmount, front::kPreciseDigits) +
           PointDefaults(p);
}

int RunDemo(const std::string &dir, front::Effect &effect, bool quiet) {
    std::vector<NamedPath> outputs = {{"the contact sheet", kContactSheetName},
                                      {"the test card", "test-card.png"}};
    for (const DemoCase &c : DemoCases(FindGalleryParameters(effect))) {
        outputs.push_back({"a demo render", c.fileName});
    }
    // Comes before the renders so an unusable path costs no rendering time. If a render throws,
    // its destructor takes a newly made folder away again, provided it is empty.
    GalleryFolder folder(dir, outputs);
    const std::string &prefix = folder.prefix();

    std::vector<DemoRender> renders = RenderDemo(effect);
    std::vector<SheetTile> tiles;
    for (const DemoRender &r : renders) tiles.push_back(r.tile);
    // Four columns put two styles on a row, each with HIGH beside DRAFT.
    const front::Image sheet =
        MakeContactSheet(DemoTitle(effect), tiles, kDemoCardWidth, kDemoCardHeight, 4);
    const front::Image card = front::MakeTestCard(kDemoCardWidth, kDemoCardHeight);

    // Holds pointers to the sheet, the card and the images inside renders, so none of these may
    // change or go away before Write returns. The names must match those given to the folder
    // above.
    std::vector<std::pair<std::string, const front::Image *>> files = {{kContactSheetName, &sheet},
                                                                       {"test-card.png", &card}};
    for (const DemoRender &r : renders) files.push_back({r.fileName, &r.tile.image});
    folder.Write(files);

    std::string listing = "Demo gallery in " + prefix + " (" + std::to_string(files.size()) +
                          " PNGs)\n  contact sheet: " + prefix + kContactSheetName +
                          "\n  test card:     " + prefix + "test-card.png\n";
    for (const DemoRender &r : renders) listing += "  " + prefix + r.fileName + "\n";
    // Reached only when Write has not thrown; failures leave this function as exceptions, not as a
    // status.
    if (!quiet) WriteToStandardOutputAfterCommit(listing, "the gallery's listing");
    return 0;
}

}  // namespace curvix::cli
