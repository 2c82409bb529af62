/*
 * Renders a card through the effect at a chosen time and writes sets of images into a folder.
 * RenderCard turns a CardRender's values into option text and sends them through ReadParameters
 * and ApplyParameters, so they meet the same parsing and checks as typed ones. The host's
 * parameter store is shared between calls: each render resets it first and leaves its own values
 * behind. GalleryFolder checks paths on construction, commits the images together in Write, and on
 * destruction removes a folder it made but did not fill.
 */
#include "cli/gallery/gallery.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/io/image_io.h"
#include "cli/io/interrupt.h"
#include "cli/io/pending_file.h"
#include "cli/io/world_convert.h"
#include "cli/run/host_render.h"
#include "cli/run/parameter_binder.h"
#include "front/parameters.h"
#include "front/text.h"

namespace curvix::cli {

namespace {

// Exactly the double, as the command line's grammar reads it back.
std::string Exact(double value) {
    // max_digits10 is 17 for an IEEE double; with fewer digits some values would read back as a
    // neighbouring one.
    return front::ShortNumber(value, std::numeric_limits<double>::max_digits10);
}

std::string PointText(const PointValue &p) {
    // Each coordinate carries its own percent flag, so the two can be mixed: 25 percent and a
    // plain 40 become "25%,40".
    const auto coord = [](const Coord &c) { return Exact(c.value) + (c.percent ? "%" : ""); };
    return coord(p.x) + "," + coord(p.y);
}

}  // namespace

GalleryParameters FindGalleryParameters(const front::Effect &effect) {
    const refhost::ParamStore &store = effect.host->params();
    auto find = [&](const char *option, PF_ParamType type) -> const refhost::ParamDefinition * {
        const int index = front::FindParameter(store, option);
        // The index test must come first, since a negative index has no definition to ask for its
        // type.
        if (index < 0 || !front::IsOfType(store.definition(index), type))
            ThrowFailure(std::string("the effect registered no --") + option + " to demonstrate");
        // Points into the host's store, so the result must not outlive the effect's host.
        return &store.definition(index);
    };
    GalleryParameters p;
    p.style = find("style", PF_Param_POPUP);
    p.amount = find("amount", PF_Param_FIX_SLIDER);
    p.adjust = find("adjust-to-distance", PF_Param_CHECKBOX);
    p.top = find("top", PF_Param_POINT);
    p.base = find("base", PF_Param_POINT);
    if (p.style->choices.empty()) ThrowFailure("the effect's style popup has no entries");
    return p;
}

std::string LabelOf(const refhost::ParamDefinition &definition) {
    return front::AsciiUpper(refhost::DisplayName(definition));
}

SheetTile RenderCard(front::Effect &effect, const front::Image &card, const CardRender &render,
                     const std::string &label) {
    ThrowIfInterrupted();
    refhost::ParamStore &store = effect.host->params();
    // Without this, a top, base or other value from the previous card would carry over. Index 0 is
    // the input layer in the After Effects API and is left alone.
    for (int i = 1; i < store.size(); ++i) store.Reset(i);
    // The values go the way the command line's do, through the one binder.
    std::vector<ParameterText> values = {
        {"style", render.style},
        {"amount", render.amountKeys.value_or(Exact(render.amount))},
        {"adjust-to-distance", render.adjustToDistance ? "on" : "off"}};
    if (render.top) values.push_back({"top", PointText(*render.top)});
    if (render.base) values.push_back({"base", PointText(*render.base)});
    // The card's size is what percentages in the points are resolved against.
    ApplyParameters(store, ReadParameters(store, values), card.width, card.height);

    refhost::RenderRequest request;
    request.quality = render.highQuality ? PF_Quality_HI : PF_Quality_LO;
    request.depth = refhost::Depth::Eight;
    request.timeSeconds = render.time;
    TimeBaseFor(render.fps, request);
    const refhost::World layer = ImageToWorld(card, refhost::Depth::Eight);
    RenderedFrame frame = RenderOnHost(effect, layer, request, "for " + label);
    SheetTile tile;
    tile.label = label;
    tile.image = WorldToImage(frame.output);
    tile.originX = frame.originX;
    tile.originY = frame.originY;
    for (const char *point : {"top", "base"}) {
        const int index = front::FindParameter(store, point);
        // Read at the render's own time, so that a mark shows where the point is in this very
        // frame.
        refhost::ParamValue at = store.ValueAt(index, render.time, card.width, card.height);
        // Without a colour the sheet draws the mark as a ring in the layer's colour instead of a
        // filled disc.
        tile.marks.push_back({at.x, at.y, LabelOf(store.definition(index)), std::nullopt});
    }
    return tile;
}

GalleryFolder::GalleryFolder(const std::string &dir, const std::vector<NamedPath> &files)
    : dir_(dir), prefix_(dir.empty() || dir.back() == '/' ? dir : dir + "/") {
    std::error_code ec;
    // False for a folder that already existed, which keeps RemoveIfUnused from touching it.
    created_ = std::filesystem::create_directories(dir, ec);
    if (ec) ThrowFailure("cannot make the folder '" + dir + "': " + ec.message());
    std::vector<NamedPath> outputs;
    for (const NamedPath &file : files) outputs.push_back({file.role, prefix_ + file.path});
    try {
        CheckOutputPaths({}, outputs);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the clean-up is
        // called by hand.
        RemoveIfUnused();
        throw;
    }
}

GalleryFolder::~GalleryFolder() {
    RemoveIfUnused();
}

// A folder made for files that never came goes again (only if empty).
void GalleryFolder::RemoveIfUnused() {
    std::error_code ignored;
    // Errors are ignored because this also runs in the destructor; a failed is_empty gives false
    // and the folder stays.
    if (created_ && !written_ && std::filesystem::is_empty(dir_, ignored)) {
        std::filesystem::remove(dir_, ignored);
    }
}

void GalleryFolder::Write(const std::vector<std::pair<std::string, const front::Image *>> &files,
                          const std::optional<std::string> &compression) {
    WriteSettings settings;
    settings.compression = compression;
    PendingSequence pending;
    for (const auto &[name, image] : files) {
        pending.Add(WriteImageBeside(prefix_ + name, RowsOf(*image), settings));
    }
    // The last point at which an interrupt stops the whole set, before Commit puts it in place.
    ThrowIfInterrupted();
    pending.Commit();
    // Stays false if anything above throws, so the destructor may still remove the empty folder.
    written_ = true;
}

}  // namespace curvix::cli
