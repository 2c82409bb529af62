/*
 * Turns a Look into the two sides of a comparison: calls on a Filter, and a frame rendered by a
 * newly built host. Apply passes the values on as they are, with the switches as 1 or 0, while
 * Oracle first converts them to slider units, a popup number and layer pixels. Oracle keeps
 * nothing between calls. When the module or the render fails, it records a failure and returns an
 * empty vector.
 */
#include "tests/frei0r/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "entry/entry_points.h"
#include "refhost/host.h"
#include "refhost/pixels/straight_alpha.h"

namespace frei0r_test {

void Apply(Filter &filter, const Look &look) {
    filter.Set(Amount, look.amount);
    filter.Set(Style, look.style);
    filter.Set(AdjustToDistance, look.adjustToDistance ? 1.0 : 0.0);
    filter.Set(TopX, look.topX);
    filter.Set(TopY, look.topY);
    filter.Set(BaseX, look.baseX);
    filter.Set(BaseY, look.baseY);
    filter.Set(HighQuality, look.highQuality ? 1.0 : 0.0);
}

std::vector<uint8_t> Oracle(const Look &look, unsigned width, unsigned height,
                            const std::vector<uint8_t> &in) {
    std::string error;
    const auto module = refhost::Module::FromEntryPoints(
        {"oracle", curvix::PluginDataEntryFunction2, {{"MainEntry", curvix::MainEntry}}}, &error);
    if (!module) {
        ADD_FAILURE() << error;
        return {};
    }
    refhost::Host host(*module);
    EXPECT_EQ(host.GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(host.ParamsSetup(), PF_Err_NONE);
    refhost::ParamStore &p = host.params();
    const auto lower = [](std::string s) {
        for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const refhost::ParamDefinition &styles = p.definition(p.IndexOf("Style"));
    double choice = 0;
    // Popup choices count from 1, so the fourth name gives 4. A style that matches no name leaves
    // 0, which is no choice at all.
    for (size_t k = 0; k < styles.choices.size(); ++k) {
        if (lower(styles.choices[k]) == lower(look.style)) choice = double(k + 1);
    }
    const double w = width, h = height;
    // An amount of 0.9 becomes 200 and 0.5 becomes 0, the straight picture.
    EXPECT_TRUE(p.Set("Amount", -250.0 + 500.0 * std::clamp(look.amount, 0.0, 1.0), &error))
        << error;
    EXPECT_TRUE(p.Set("Style", choice, &error)) << error;
    EXPECT_TRUE(p.Set("Adjust To Distance", look.adjustToDistance ? 1.0 : 0.0, &error)) << error;
    EXPECT_TRUE(p.Set("Top", {look.topX * w, look.topY * h}, &error)) << error;
    EXPECT_TRUE(p.Set("Base", {look.baseX * w, look.baseY * h}, &error)) << error;

    refhost::World layer(A_long(width), A_long(height), refhost::Depth::Eight);
    refhost::StraightRgba8ToWorld(in.data(), size_t(width) * 4, layer);
    refhost::RenderRequest request;
    request.quality = look.highQuality ? PF_Quality_HI : PF_Quality_LO;
    const refhost::RenderResult r = host.Render(layer, request);
    if (r.err != PF_Err_NONE || !r.output) {
        ADD_FAILURE() << "the reference render failed: " << r.error;
        return {};
    }
    std::vector<uint8_t> out(in.size(), 0);
    for (A_long y = 0; y < A_long(height); ++y) {
        for (A_long x = 0; x < A_long(width); ++x) {
            // The output can start outside the layer: with originH 10, layer column 0 is output
            // column 10. Layer pixels the output does not cover keep the zeros they were given
            // above.
            const A_long ox = x + r.originH, oy = y + r.originV;
            if (ox < 0 || oy < 0 || ox >= r.output->width() || oy >= r.output->height()) continue;
            refhost::UnpremultiplyToStraight8(r.output->Pixel8(ox, oy),
                                              &out[(size_t(y) * width + size_t(x)) * 4]);
        }
    }
    return out;
}

}  // namespace frei0r_test
