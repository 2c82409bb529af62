/*
 * Renders the test card through the loaded effect in a fixed series of settings and writes the
 * results, the plain card and a contact sheet to one folder. DemoCases derives the series from the
 * parameters the effect registered, and both the list of output names and the renders come from
 * it, so the two agree. RunDemo hands the names to GalleryFolder before the first render, keeps
 * all images in memory and writes them together at the end. The listing is printed after that
 * write.
 */
#include "cli/demo.h"

#include "cli/cli_error.h"
#include "cli/gallery.h"
#include "cli/number_text.h"
#include "cli/path_checks.h"
#include "cli/pending_file.h"
#include "cli/test_card.h"
#include "cli/text_case.h"

namespace curvix::cli {
namespace {

struct DemoCase {
    CardRender render;
    std::string fileName;
    std::string label;
};

// Each style gives a high and a draft render, in that order, and the first style gives two more,
// so three styles make eight cases. The style list must not be empty, since its front entry is
// taken.
std::vector<DemoCase> DemoCases(const GalleryParameters &p) {
    std::vector<DemoCase> cases;
    for (const std::string &style : p.style->choices) {
        for (bool high : {true, false}) {
            DemoCase c;
            c.render.style = style;
            c.render.amount = kDemoAmount;
            c.render.highQuality = high;
            c.fileName = Lower(style) + (high ? "-high.png" : "-draft.png");
            c.label = Upper(style) + (high ? " HIGH" : " DRAFT");
            cases.push_back(c);
        }
    }
    const std::string &first = p.style->choices.front();
    DemoCase negative;
    negative.render.style = first;
    negative.render.amount = -kDemoAmount;
    negative.fileName = Lower(first) + "-negative-" + OptionNameOf(*p.amount) + ".png";
    negative.label = Upper(first) + " " + LabelOf(*p.amount) + " " + ShortNumber(-kDemoAmount);
    cases.push_back(negative);
    DemoCase adjusted;
    adjusted.render.style = first;
    adjusted.render.amount = kDemoAmount;
    adjusted.render.adjustToDistance = true;
    adjusted.fileName = Lower(first) + "-" + OptionNameOf(*p.adjust) + ".png";
    adjusted.label = Upper(first) + " " + LabelOf(*p.adjust);
    cases.push_back(adjusted);
    return cases;
}

// Each piece starts with a comma, so DemoTitle can append the result straight after the amount.
std::string PointDefaults(const GalleryParameters &p) {
    std::string text;
    for (const refhost::ParamDefinition *point : {p.top, p.base}) {
        text += ", " + LabelOf(*point) + " " + ShortNumber(point->dephault.x) + "%," +
                ShortNumber(point->dephault.y) + "%";
    }
    return text;
}

}  // namespace

std::vector<DemoRender> RenderDemo(EffectSession &session) {
    const GalleryParameters parameters = FindGalleryParameters(session);
    const Image card = MakeTestCard(kDemoCardWidth, kDemoCardHeight);
    std::vector<DemoRender> renders;
    for (const DemoCase &c : DemoCases(parameters)) {
        renders.push_back({c.fileName, RenderCard(session, card, c.render, c.label)});
    }
    return renders;
}

std::string DemoTitle(const EffectSession &session) {
    const GalleryParameters p = FindGalleryParameters(session);
    return session.module->info().name + " " + EffectVersion(session.host->version()) + "  " +
           LabelOf(*p.amount) + " " + ShortNumber(kDemoAmount) + PointDefaults(p);
}

int RunDemo(const std::string &dir, EffectSession &session) {
    std::vector<NamedPath> outputs = {{"the contact sheet", kContactSheetName},
                                      {"the test card", "test-card.png"}};
    for (const DemoCase &c : DemoCases(FindGalleryParameters(session))) {
        outputs.push_back({"a demo render", c.fileName});
    }
    GalleryFolder folder(dir, outputs);
    const std::string &prefix = folder.prefix();

    std::vector<DemoRender> renders = RenderDemo(session);
    std::vector<SheetTile> tiles;
    // The tiles are copied, not moved, because the list of files below points at the images in
    // renders.
    for (const DemoRender &r : renders) tiles.push_back(r.tile);
    // With four columns, a style's high and draft renders, which are neighbours in the list, share
    // a row.
    const Image sheet =
        MakeContactSheet(DemoTitle(session), tiles, kDemoCardWidth, kDemoCardHeight, 4);
    const Image card = MakeTestCard(kDemoCardWidth, kDemoCardHeight);

    // The list holds bare pointers, so sheet, card and renders have to stay in place until Write
    // has returned.
    std::vector<std::pair<std::string, const Image *>> files = {{kContactSheetName, &sheet},
                                                                {"test-card.png", &card}};
    for (const DemoRender &r : renders) files.push_back({r.fileName, &r.tile.image});
    folder.Write(files);

    std::string listing = "Demo gallery in " + prefix + " (" + std::to_string(files.size()) +
                          " PNGs)\n  contact sheet: " + prefix + kContactSheetName +
                          "\n  test card:     " + prefix + "test-card.png\n";
    for (const DemoRender &r : renders) listing += "  " + prefix + r.fileName + "\n";
    WriteToStandardOutputAfterCommit(listing, "the gallery's listing");
    return 0;
}

}  // namespace curvix::cli
