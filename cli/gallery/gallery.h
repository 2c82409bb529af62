// What the demo gallery and the guide's pictures share: renders of the
// built-in test card with chosen values, and a folder of PNGs written whole.
#ifndef CURVIX_CLI_GALLERY_GALLERY_H
#define CURVIX_CLI_GALLERY_GALLERY_H

#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/gallery/contact_sheet.h"
#include "cli/io/path_checks.h"
#include "front/effect.h"
#include "front/image.h"

namespace curvix::cli {

// The parameters a gallery sets, as the effect registered them.
struct GalleryParameters {
    const refhost::ParamDefinition *style = nullptr;
    const refhost::ParamDefinition *amount = nullptr;
    const refhost::ParamDefinition *adjust = nullptr;
    const refhost::ParamDefinition *top = nullptr;
    const refhost::ParamDefinition *base = nullptr;
};
// Throws CliError when the effect registered no such parameter, or a style
// popup without entries.
GalleryParameters FindGalleryParameters(const front::Effect &effect);

// A parameter's name as the pictures label it: its display name in capitals.
std::string LabelOf(const refhost::ParamDefinition &definition);

// One render of the card: the values it sets; the rest keep the effect's
// defaults.
struct CardRender {
    std::string style;  // a registered popup entry
    double amount = 0.0;
    bool adjustToDistance = false;
    bool highQuality = true;
    std::optional<PointValue> top;  // empty: the effect's default
    std::optional<PointValue> base;
    // Keyframes of Amount as the command line writes them, instead of
    // `amount`, and the time of the frame rendered at that frame rate, so
    // that a frame of a clip is made as curvix-render makes it.
    std::optional<std::string> amountKeys;
    double time = 0.0;
    Rational fps{30, 1};
};

// Renders the card at 8 bits. The tile holds the whole output buffer, where
// the layer lies in it, and Top and Base marked where the render had them.
SheetTile RenderCard(front::Effect &effect, const front::Image &card, const CardRender &render,
                     const std::string &label);

// A folder of PNGs written all or none: made if missing, and gone again if
// nothing came into it.
class GalleryFolder {
public:
    // Every file's path is checked before anything is rendered; throws
    // CliError naming what is wrong.
    GalleryFolder(const std::string &dir, const std::vector<NamedPath> &files);
    ~GalleryFolder();
    GalleryFolder(const GalleryFolder &) = delete;
    GalleryFolder &operator=(const GalleryFolder &) = delete;

    // dir, ending in '/' unless empty: what file names are joined to.
    const std::string &prefix() const { return prefix_; }

    // Writes each image under its name in the folder, compressed as
    // --compression says (empty: the tool's default), then replaces the old
    // files together.
    void Write(const std::vector<std::pair<std::string, const front::Image *>> &files,
               const std::optional<std::string> &compression = std::nullopt);

private:
    void RemoveIfUnused();

    std::string dir_;
    std::string prefix_;
    bool created_ = false;
    bool written_ = false;
};

}  // namespace curvix::cli

#endif
