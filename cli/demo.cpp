#include "cli/demo.h"

#include <filesystem>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/image_io.h"
#include "cli/interrupt.h"
#include "cli/number_text.h"
#include "cli/path_checks.h"
#include "cli/pending_file.h"
#include "cli/render_job.h"
#include "cli/test_card.h"
#include "cli/text_case.h"
#include "cli/world_convert.h"

namespace curvix::cli {
namespace {

struct DemoCase {
    std::string style;  // a registered popup entry
    bool highQuality = true;
    double amount = kDemoAmount;
    bool adjustToDistance = false;
    std::string fileName;
    std::string label;
};

// The parameters the demo sets, as the effect registered them.
struct DemoParameters {
    const refhost::ParamDefinition *style = nullptr;
    const refhost::ParamDefinition *amount = nullptr;
    const refhost::ParamDefinition *adjust = nullptr;
    std::vector<const refhost::ParamDefinition *> points;  // Top, Base
};

DemoParameters FindDemoParameters(const EffectSession &session) {
    const refhost::ParamStore &store = session.host->params();
    auto find = [&](const char *option, PF_ParamType type) -> const refhost::ParamDefinition * {
        int index = ParameterIndex(session, option, type);
        if (index < 0)
            ThrowFailure(std::string("the effect registered no --") + option + " to demonstrate");
        return &store.definition(index);
    };
    DemoParameters p;
    p.style = find("style", PF_Param_POPUP);
    p.amount = find("amount", PF_Param_FIX_SLIDER);
    p.adjust = find("adjust-to-distance", PF_Param_CHECKBOX);
    p.points = {find("top", PF_Param_POINT), find("base", PF_Param_POINT)};
    if (p.style->choices.empty()) ThrowFailure("the effect's style popup has no entries");
    return p;
}

std::string NameOf(const refhost::ParamDefinition &d) {
    return Upper(refhost::DisplayName(d));
}

std::vector<DemoCase> DemoCases(const DemoParameters &p) {
    std::vector<DemoCase> cases;
    for (const std::string &style : p.style->choices) {
        for (bool high : {true, false}) {
            DemoCase c;
            c.style = style;
            c.highQuality = high;
            c.fileName = Lower(style) + (high ? "-high.png" : "-draft.png");
            c.label = Upper(style) + (high ? " HIGH" : " DRAFT");
            cases.push_back(c);
        }
    }
    const std::string &first = p.style->choices.front();
    DemoCase negative;
    negative.style = first;
    negative.amount = -kDemoAmount;
    negative.fileName = Lower(first) + "-negative-" + OptionNameOf(*p.amount) + ".png";
    negative.label = Upper(first) + " " + NameOf(*p.amount) + " " + ShortNumber(-kDemoAmount);
    cases.push_back(negative);
    DemoCase adjusted;
    adjusted.style = first;
    adjusted.adjustToDistance = true;
    adjusted.fileName = Lower(first) + "-" + OptionNameOf(*p.adjust) + ".png";
    adjusted.label = Upper(first) + " " + NameOf(*p.adjust);
    cases.push_back(adjusted);
    return cases;
}

std::string PointDefaults(const DemoParameters &p) {
    std::string text;
    for (const refhost::ParamDefinition *point : p.points) {
        text += ", " + NameOf(*point) + " " + ShortNumber(point->dephault.x) + "%," +
                ShortNumber(point->dephault.y) + "%";
    }
    return text;
}

}  // namespace

std::vector<DemoRender> RenderDemo(EffectSession &session) {
    const DemoParameters parameters = FindDemoParameters(session);
    const Image card = MakeTestCard(kDemoCardWidth, kDemoCardHeight);
    const refhost::World layer = ImageToWorld(card, refhost::Depth::Eight);
    refhost::ParamStore &store = session.host->params();
    std::vector<DemoRender> renders;
    for (const DemoCase &c : DemoCases(parameters)) {
        ThrowIfInterrupted();
        for (int i = 1; i < store.size(); ++i) store.Reset(i);
        Options options;
        options.style = Track<std::string>{{{0.0, c.style, c.style}}, false};
        options.amount = Track<double>{{{0.0, c.amount, ShortNumber(c.amount)}}, false};
        options.adjustToDistance =
            Track<bool>{{{0.0, c.adjustToDistance, c.adjustToDistance ? "on" : "off"}}, false};
        ApplyParameters(session, options, card.width, card.height);

        refhost::RenderRequest request;
        request.quality = c.highQuality ? PF_Quality_HI : PF_Quality_LO;
        request.depth = refhost::Depth::Eight;
        RenderedFrame frame = RenderOnHost(session, layer, request, "for " + c.fileName);
        SheetTile tile{c.label, WorldToImage(frame.output), frame.originX, frame.originY, {}};
        for (const char *point : {"top", "base"}) {
            int index = ParameterIndex(session, point, PF_Param_POINT);
            refhost::ParamValue at = store.ValueAt(index, 0.0, card.width, card.height);
            tile.marks.push_back({at.x, at.y, NameOf(store.definition(index))});
        }
        renders.push_back({c.fileName, std::move(tile)});
    }
    return renders;
}

std::string DemoTitle(const EffectSession &session) {
    const DemoParameters p = FindDemoParameters(session);
    return session.module->info().name + " " + EffectVersion(session.host->version()) + "  " +
           NameOf(*p.amount) + " " + ShortNumber(kDemoAmount) + PointDefaults(p);
}

int RunDemo(const std::string &dir, EffectSession &session) {
    std::error_code ec;
    const bool created = std::filesystem::create_directories(dir, ec);
    if (ec) ThrowFailure("cannot make the demo folder '" + dir + "': " + ec.message());
    // A folder made for a gallery that never came goes again (only if empty).
    struct RemoveIfUnused {
        std::string path;
        bool armed;
        ~RemoveIfUnused() {
            std::error_code ignored;
            if (armed && std::filesystem::is_empty(path, ignored)) {
                std::filesystem::remove(path, ignored);
            }
        }
    } madeHere{dir, created};
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    std::vector<NamedPath> outputs = {{"the contact sheet", prefix + kContactSheetName},
                                      {"the test card", prefix + "test-card.png"}};
    const DemoParameters parameters = FindDemoParameters(session);
    for (const DemoCase &c : DemoCases(parameters)) {
        outputs.push_back({"a demo render", prefix + c.fileName});
    }
    CheckOutputPaths({}, outputs);

    std::vector<DemoRender> renders = RenderDemo(session);
    std::vector<SheetTile> tiles;
    for (const DemoRender &r : renders) tiles.push_back(r.tile);
    const Image sheet =
        MakeContactSheet(DemoTitle(session), tiles, kDemoCardWidth, kDemoCardHeight, 4);
    const Image card = MakeTestCard(kDemoCardWidth, kDemoCardHeight);

    WriteSettings settings;
    PendingSequence files;
    files.Add(WriteImageBeside(prefix + kContactSheetName, RowsOf(sheet), settings));
    files.Add(WriteImageBeside(prefix + "test-card.png", RowsOf(card), settings));
    for (const DemoRender &r : renders) {
        files.Add(WriteImageBeside(prefix + r.fileName, RowsOf(r.tile.image), settings));
    }
    ThrowIfInterrupted();
    const size_t count = files.size();
    files.Commit();
    madeHere.armed = false;

    std::string listing = "Demo gallery in " + prefix + " (" + std::to_string(count) +
                          " PNGs)\n  contact sheet: " + prefix + kContactSheetName +
                          "\n  test card:     " + prefix + "test-card.png\n";
    for (const DemoRender &r : renders) listing += "  " + prefix + r.fileName + "\n";
    try {
        WriteToStandardOutput(listing, "the gallery's listing");
    } catch (const CliError &e) {
        ThrowFailure(std::string(e.what()) + "; the files were written");
    }
    return 0;
}

}  // namespace curvix::cli
