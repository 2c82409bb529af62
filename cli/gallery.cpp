/*
 * Renders a single image through the effect with chosen settings and writes finished images into a
 * folder as one set. RenderCard puts a CardRender's values into the session's parameter store, has
 * the host render, and turns the frame into a labelled tile with its two points marked. The store
 * is shared by successive cards and keeps the last card's values afterwards. GalleryFolder checks
 * the output paths when it is constructed and writes later, so building it before rendering makes
 * a bad path fail early.
 */
#include "cli/gallery.h"

#include <filesystem>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/image_io.h"
#include "cli/interrupt.h"
#include "cli/number_text.h"
#include "cli/pending_file.h"
#include "cli/render_job.h"
#include "cli/text_case.h"
#include "cli/world_convert.h"

namespace curvix::cli {

// The pointers are borrowed from the host's parameter store and hold only while the session's host
// lives. No field is null on return: a missing parameter throws instead, and so does a style popup
// without entries.
GalleryParameters FindGalleryParameters(const EffectSession &session) {
    const refhost::ParamStore &store = session.host->params();
    auto find = [&](const char *option, PF_ParamType type) -> const refhost::ParamDefinition * {
        int index = ParameterIndex(session, option, type);
        if (index < 0)
            ThrowFailure(std::string("the effect registered no --") + option + " to demonstrate");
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
    return Upper(refhost::DisplayName(definition));
}

SheetTile RenderCard(EffectSession &session, const Image &card, const CardRender &render,
                     const std::string &label) {
    ThrowIfInterrupted();
    refhost::ParamStore &store = session.host->params();
    // Clears what an earlier card set, so a top or base this render leaves out falls back to its
    // default. Index 0 is skipped because in the After Effects API it is the input layer, not a
    // setting.
    for (int i = 1; i < store.size(); ++i) store.Reset(i);
    Options options;
    options.style = Track<std::string>{{{0.0, render.style, render.style}}, false};
    options.amount = Track<double>{{{0.0, render.amount, ShortNumber(render.amount)}}, false};
    options.adjustToDistance = Track<bool>{
        {{0.0, render.adjustToDistance, render.adjustToDistance ? "on" : "off"}}, false};
    if (render.top) options.top = Track<PointValue>{{{0.0, *render.top, "top"}}, false};
    if (render.base) options.base = Track<PointValue>{{{0.0, *render.base, "base"}}, false};
    ApplyParameters(session, options, card.width, card.height);

    refhost::RenderRequest request;
    request.quality = render.highQuality ? PF_Quality_HI : PF_Quality_LO;
    request.depth = refhost::Depth::Eight;
    const refhost::World layer = ImageToWorld(card, refhost::Depth::Eight);
    RenderedFrame frame = RenderOnHost(session, layer, request, "for " + label);
    SheetTile tile;
    tile.label = label;
    tile.image = WorldToImage(frame.output);
    tile.originX = frame.originX;
    tile.originY = frame.originY;
    // Reads the points back from the store after ApplyParameters, so defaults and percentages
    // arrive as positions on this card, ready to be drawn as marks.
    for (const char *point : {"top", "base"}) {
        int index = ParameterIndex(session, point, PF_Param_POINT);
        refhost::ParamValue at = store.ValueAt(index, 0.0, card.width, card.height);
        tile.marks.push_back({at.x, at.y, LabelOf(store.definition(index))});
    }
    return tile;
}

GalleryFolder::GalleryFolder(const std::string &dir, const std::vector<NamedPath> &files)
    : dir_(dir), prefix_(dir.empty() || dir.back() == '/' ? dir : dir + "/") {
    std::error_code ec;
    // True only if this call made the folder; one that was already there is never removed.
    created_ = std::filesystem::create_directories(dir, ec);
    if (ec) ThrowFailure("cannot make the folder '" + dir + "': " + ec.message());
    std::vector<NamedPath> outputs;
    for (const NamedPath &file : files) outputs.push_back({file.role, prefix_ + file.path});
    try {
        CheckOutputPaths({}, outputs);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the new folder has to be cleaned
        // up here.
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
    // On an error is_empty returns false, so a folder that cannot be read is left alone.
    if (created_ && !written_ && std::filesystem::is_empty(dir_, ignored)) {
        std::filesystem::remove(dir_, ignored);
    }
}

void GalleryFolder::Write(const std::vector<std::pair<std::string, const Image *>> &files,
                          const std::optional<std::string> &compression) {
    WriteSettings settings;
    settings.compression = compression;
    PendingSequence pending;
    for (const auto &[name, image] : files) {
        pending.Add(WriteImageBeside(prefix_ + name, RowsOf(*image), settings));
    }
    ThrowIfInterrupted();
    pending.Commit();
    // Set last: if a write, an interrupt or Commit throws, the destructor still sees the folder as
    // unused.
    written_ = true;
}

}  // namespace curvix::cli
