#include "cli/demo.h"

#include <cctype>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/image_io.h"
#include "cli/interrupt.h"
#include "cli/pending_file.h"
#include "cli/render_job.h"
#include "cli/test_card.h"
#include "cli/world_convert.h"

namespace curvix::cli {
namespace {

std::string Lower(const std::string &text) {
    std::string out;
    for (char c : text) out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Upper(const std::string &text) {
    std::string out;
    for (char c : text) out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

struct DemoCase {
    std::string style;  // a registered popup entry
    bool highQuality = true;
    double amount = kDemoAmount;
    bool adjustToDistance = false;
    std::string fileName;
    std::string label;
};

std::vector<DemoCase> DemoCases(const EffectSession &session) {
    std::vector<std::string> styles;
    const refhost::ParamStore &store = session.host->params();
    for (int i = 1; i < store.size(); ++i) {
        const refhost::ParamDefinition &d = store.definition(i);
        if (d.type == PF_Param_POPUP && OptionNameOf(d) == "style") styles = d.choices;
    }
    if (styles.empty()) ThrowFailure("the effect registered no Style popup to demonstrate");

    std::vector<DemoCase> cases;
    for (const std::string &style : styles) {
        for (bool high : {true, false}) {
            DemoCase c;
            c.style = style;
            c.highQuality = high;
            c.fileName = Lower(style) + (high ? "-high.png" : "-draft.png");
            c.label = Upper(style) + (high ? " HIGH" : " DRAFT");
            cases.push_back(c);
        }
    }
    DemoCase negative;
    negative.style = styles.front();
    negative.amount = -kDemoAmount;
    negative.fileName = Lower(styles.front()) + "-negative-amount.png";
    negative.label = Upper(styles.front()) + " AMOUNT -" + std::to_string(int(kDemoAmount));
    cases.push_back(negative);
    DemoCase adjusted;
    adjusted.style = styles.front();
    adjusted.adjustToDistance = true;
    adjusted.fileName = Lower(styles.front()) + "-adjust-to-distance.png";
    adjusted.label = Upper(styles.front()) + " ADJUST TO DIST.";
    cases.push_back(adjusted);
    return cases;
}

}  // namespace

std::vector<DemoRender> RenderDemo(EffectSession &session) {
    const Image card = MakeTestCard(kDemoCardWidth, kDemoCardHeight);
    const refhost::World layer = ImageToWorld(card, refhost::Depth::Eight);
    std::vector<DemoRender> renders;
    for (const DemoCase &c : DemoCases(session)) {
        ThrowIfInterrupted();
        refhost::ParamStore &store = session.host->params();
        for (int i = 1; i < store.size(); ++i) store.Reset(i);
        Options options;
        options.style = Track<std::string>{{{0.0, c.style}}, false};
        options.amount = Track<double>{{{0.0, c.amount}}, false};
        options.adjustToDistance = Track<bool>{{{0.0, c.adjustToDistance}}, false};
        ApplyParameters(session, options, card.width, card.height);

        refhost::RenderRequest request;
        request.quality = c.highQuality ? PF_Quality_HI : PF_Quality_LO;
        request.depth = refhost::Depth::Eight;
        RenderedFrame frame = RenderOnHost(session, layer, request, "for " + c.fileName);
        SheetTile tile{c.label, std::move(frame.image), frame.originX, frame.originY, {}};
        for (const char *point : {"top", "base"}) {
            for (int i = 1; i < store.size(); ++i) {
                const refhost::ParamDefinition &d = store.definition(i);
                if (d.type != PF_Param_POINT || OptionNameOf(d) != point) continue;
                refhost::ParamValue at = store.ValueAt(i, 0.0, card.width, card.height);
                tile.marks.push_back({at.x, at.y, Upper(d.name)});
            }
        }
        renders.push_back({c.fileName, std::move(tile)});
    }
    return renders;
}

int RunDemo(const std::string &dir, EffectSession &session) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) ThrowFailure("cannot make the demo folder '" + dir + "': " + ec.message());
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    CheckWritableLocation(prefix + kContactSheetName);

    std::vector<DemoRender> renders = RenderDemo(session);
    std::vector<SheetTile> tiles;
    for (const DemoRender &r : renders) tiles.push_back(r.tile);
    const Image sheet = MakeContactSheet(
        session.module->info().name + " " + EffectVersion(session.host->version()) + "  AMOUNT " +
            std::to_string(int(kDemoAmount)) + ", TOP 50%,25%, BASE 50%,75%",
        tiles, kDemoCardWidth, kDemoCardHeight, 4);

    WriteSettings settings;
    std::vector<PendingFile> files;
    files.push_back(WriteImageBeside(prefix + kContactSheetName, sheet, settings));
    files.push_back(WriteImageBeside(prefix + "test-card.png",
                                     MakeTestCard(kDemoCardWidth, kDemoCardHeight), settings));
    for (const DemoRender &r : renders) {
        files.push_back(WriteImageBeside(prefix + r.fileName, r.tile.image, settings));
    }
    ThrowIfInterrupted();
    CommitAll(files);

    std::cout << "Demo gallery in " << dir << "/ (" << files.size() << " PNGs)\n"
              << "  contact sheet: " << prefix << kContactSheetName << "\n"
              << "  test card:     " << prefix << "test-card.png\n";
    for (const DemoRender &r : renders) std::cout << "  " << prefix << r.fileName << "\n";
    return 0;
}

}  // namespace curvix::cli
