// A render through the module held against the naive render of the same
// frame, pixel by pixel.
#ifndef CURVIX_TESTS_RENDER_ORACLE_CHECK_H
#define CURVIX_TESTS_RENDER_ORACLE_CHECK_H

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "refhost/host.h"
#include "tests/render/module_rig.h"
#include "tests/render/render_oracle.h"

namespace curvix::test {

// "" when every pixel agrees; otherwise how many differ, and the first few.
template <class Pixel>
std::string Differences(const refhost::World &got, const std::vector<Pixel> &want) {
    std::ostringstream out;
    int count = 0;
    for (A_long y = 0; y < got.height(); ++y) {
        for (A_long x = 0; x < got.width(); ++x) {
            const Pixel &g = oracle::At<Pixel>(got, x, y);
            const Pixel &w = want[size_t(y) * size_t(got.width()) + size_t(x)];
            if (std::memcmp(&g, &w, sizeof g) == 0) continue;
            if (++count <= 5) {
                out << " (" << x << "," << y << ") got " << +g.alpha << "/" << +g.red << "/"
                    << +g.green << "/" << +g.blue << " want " << +w.alpha << "/" << +w.red << "/"
                    << +w.green << "/" << +w.blue << ";";
            }
        }
    }
    if (count == 0) return "";
    return std::to_string(count) + " pixels differ:" + out.str();
}

// The naive render of what the module was asked for: the look's points at
// 1/downsample in 16.16, rounded to nearest as the host rounds them, into the
// output the render made.
template <class Pixel>
std::string OracleDifferences(const refhost::World &layer, const Look &look, int downsample,
                              bool highQuality, const refhost::RenderResult &r) {
    const refhost::World seen = refhost::Downsample(layer, downsample);
    const double perPixel = 65536.0 / downsample;
    oracle::Frame f{};
    f.style = look.style;
    f.amount = look.amount;
    f.adjustToDistance = look.adjustToDistance;
    auto fixed = [&](double pixels) { return PF_Fixed(std::nearbyint(pixels * perPixel)); };
    f.topX = fixed(look.topX), f.topY = fixed(look.topY);
    f.baseX = fixed(look.baseX), f.baseY = fixed(look.baseY);
    f.scaleX = f.scaleY = downsample;
    f.highQuality = highQuality;
    f.outputWidth = r.output->width();
    f.outputHeight = r.output->height();
    f.originH = r.originH;
    f.originV = r.originV;
    return Differences(*r.output, oracle::Render<Pixel>(seen, f));
}

}  // namespace curvix::test

#endif
