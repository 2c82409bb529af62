// Renders through the built module and the reference host, the way the host
// application drives a render.
#ifndef CURVIX_TESTS_RENDER_MODULE_RIG_H
#define CURVIX_TESTS_RENDER_MODULE_RIG_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/effect_api.h"
#include "params/bend_params.h"
#include "refhost/host.h"
#include "tests/support/module_host.h"

namespace curvix::test {

// One frame's parameter values, points in full-resolution layer pixels.
struct Look {
    // With these defaults Base lies 50 px straight below Top, so a test need only change the
    // fields it is about.
    BendStyle style = Bend;
    double amount = 100;
    bool adjustToDistance = false;
    double topX = 50, topY = 25, baseX = 50, baseY = 75;
};

// Premultiplied ARGB with every channel varying over the layer. The 16-bit and
// float layers hold the 8-bit values scaled, so that renders at the three
// depths can be compared.
inline uint8_t PatternChannel(A_long c, A_long r, int channel) {
    // Alpha runs from 96 to 255, and the remainder by alpha + 1 keeps each colour at or below it,
    // as premultiplied pixels require. At (5, 0) alpha is 96 + 185 % 160 = 121 and red is 265 %
    // 122 = 21. Coordinates must not be negative, or the remainders could be too.
    const int alpha = 96 + (c * 37 + r * 11) % 160;
    switch (channel) {
        case 0: return uint8_t(alpha);
        case 1: return uint8_t((c * 53 + r * 7) % (alpha + 1));
        case 2: return uint8_t((c * 5 + r * 29) % (alpha + 1));
        default: return uint8_t(((c ^ r) * 17) % (alpha + 1));
    }
}

inline uint16_t To16(uint8_t v) {
    // Adding 127 before the division rounds to nearest: 255 gives exactly 32768, and 1 gives 32895
    // / 255 = 129.
    return uint16_t((v * 32768 + 127) / 255);
}

inline refhost::World PatternLayer(A_long width, A_long height, refhost::Depth depth) {
    refhost::World layer(width, height, depth);
    for (A_long r = 0; r < height; ++r) {
        for (A_long c = 0; c < width; ++c) {
            const uint8_t a = PatternChannel(c, r, 0), red = PatternChannel(c, r, 1),
                          g = PatternChannel(c, r, 2), b = PatternChannel(c, r, 3);
            switch (depth) {
                case refhost::Depth::Eight: layer.Pixel8(c, r) = PF_Pixel{a, red, g, b}; break;
                case refhost::Depth::Sixteen:
                    layer.Pixel16(c, r) = PF_Pixel16{To16(a), To16(red), To16(g), To16(b)};
                    break;
                case refhost::Depth::Float:
                    layer.PixelFloat(c, r) =
                        PF_PixelFloat{a / 255.0f, red / 255.0f, g / 255.0f, b / 255.0f};
                    break;
            }
        }
    }
    return layer;
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { MakeHost({}); }

    void MakeHost(const refhost::HostOptions &options) {
        // A second call replaces the host, so references into the earlier one dangle and the look
        // has to be set again.
        host_ = ReadyHost(options);
        // A failed assertion returns from this helper only. During SetUp that skips the test body,
        // but a test calling it directly runs on unless it checks HasFatalFailure().
        ASSERT_TRUE(host_);
    }

    void SetLook(const Look &look) { SetLook(*host_, look); }

    static void SetLook(refhost::Host &host, const Look &look) {
        refhost::ParamStore &p = host.params();
        std::string error;
        ASSERT_TRUE(p.Set(p.IndexOf("Amount"), look.amount, &error)) << error;
        ASSERT_TRUE(p.Set(p.IndexOf("Style"), double(look.style), &error)) << error;
        ASSERT_TRUE(
            p.Set(p.IndexOf("Adjust To Distance"), look.adjustToDistance ? 1.0 : 0.0, &error))
            << error;
        // Points go in unscaled even for a downsampled render; OracleDifferences does its own
        // scaling, so 50 px at downsample 2 becomes 25 px, or 1638400 in 16.16.
        ASSERT_TRUE(p.Set(p.IndexOf("Top"), refhost::ParamValue{look.topX, look.topY}, &error))
            << error;
        ASSERT_TRUE(p.Set(p.IndexOf("Base"), refhost::ParamValue{look.baseX, look.baseY}, &error))
            << error;
    }

    std::unique_ptr<refhost::Host> host_;
};

}  // namespace curvix::test

#endif
