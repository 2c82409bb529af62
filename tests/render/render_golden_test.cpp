// Whole frames through frame set-up and render, held against images checked
// into the test data. The reference host's sampling is exact integer
// arithmetic, so any difference at all is a change of behaviour.
//
// CURVIX_WRITE_GOLDENS=1 rewrites the images from the current build; do that
// only after checking that the change is the one intended.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "refhost/host.h"
#include "tests/render/module_rig.h"

namespace curvix {
namespace {

using refhost::Depth;
using test::Look;

// The file: "CVXG", then six little-endian 32-bit integers (format 1, bits
// per channel, width, height, origin h, origin v), then the output's pixels
// row after row, ARGB, channels little-endian.
constexpr char kMagic[4] = {'C', 'V', 'X', 'G'};

struct Image {
    int32_t bits = 0, width = 0, height = 0, originH = 0, originV = 0;
    std::vector<uint8_t> pixels;
};

void PutInt(std::vector<uint8_t> &out, int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

int32_t GetInt(const std::vector<uint8_t> &in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(in[at + size_t(i)]) << (8 * i);
    return int32_t(v);
}

std::vector<uint8_t> Encode(const Image &image) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    for (int32_t v : {1, image.bits, image.width, image.height, image.originH, image.originV})
        PutInt(out, v);
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
    return out;
}

bool Decode(const std::vector<uint8_t> &in, Image *image) {
    if (in.size() < 28 || std::memcmp(in.data(), kMagic, 4) != 0 || GetInt(in, 4) != 1)
        return false;
    image->bits = GetInt(in, 8);
    image->width = GetInt(in, 12);
    image->height = GetInt(in, 16);
    image->originH = GetInt(in, 20);
    image->originV = GetInt(in, 24);
    image->pixels.assign(in.begin() + 28, in.end());
    return true;
}

struct Golden {
    const char *file;
    Look look;
    Depth depth;
    bool highQuality;
};

// Each on the 23 x 17 test pattern at full resolution; see tests/data/README.md.
const Golden kGoldens[] = {
    {"render_bend_high_8.cvxg", {Bend, 60, false, 11, 3, 11, 14}, Depth::Eight, true},
    {"render_wavelin_normal_8.cvxg", {Wavelin, -80, true, 19, 2, 4, 15}, Depth::Eight, false},
    {"render_sharp_high_16.cvxg", {Sharp, 90, false, 6, 4, 17, 13}, Depth::Sixteen, true},
    {"render_boxer_high_16.cvxg", {Boxer, -60, false, 11, 2, 11, 12}, Depth::Sixteen, true},
};

class GoldenImages : public test::ModuleTest {};

TEST_F(GoldenImages, RendersMatchTheCheckedInImages) {
    const bool rewrite = std::getenv("CURVIX_WRITE_GOLDENS") != nullptr &&
                         std::string(std::getenv("CURVIX_WRITE_GOLDENS")) == "1";
    for (const Golden &g : kGoldens) {
        SCOPED_TRACE(g.file);
        SetLook(g.look);
        refhost::RenderRequest request;
        request.depth = g.depth;
        request.quality = g.highQuality ? PF_Quality_HI : PF_Quality_LO;
        const refhost::RenderResult r = host_->Render(test::PatternLayer(23, 17, g.depth), request);
        ASSERT_EQ(r.err, PF_Err_NONE) << r.error;
        Image got;
        got.bits = g.depth == Depth::Eight ? 8 : 16;
        got.width = r.output->width();
        got.height = r.output->height();
        got.originH = r.originH;
        got.originV = r.originV;
        got.pixels = r.output->PackedPixels();

        const std::string path = std::string(CURVIX_TEST_DATA_DIR) + "/" + g.file;
        if (rewrite) {
            const std::vector<uint8_t> bytes = Encode(got);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "missing " << path << "; CURVIX_WRITE_GOLDENS=1 writes it";
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        Image want;
        ASSERT_TRUE(Decode(bytes, &want)) << path << " is not a golden image";
        ASSERT_EQ(got.bits, want.bits);
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        EXPECT_EQ(got.originH, want.originH);
        EXPECT_EQ(got.originV, want.originV);
        ASSERT_EQ(got.pixels.size(), want.pixels.size());
        const size_t pixelBytes = size_t(got.bits / 2);
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < got.pixels.size(); i += pixelBytes) {
            if (std::memcmp(&got.pixels[i], &want.pixels[i], pixelBytes) == 0) continue;
            if (differing++ == 0) first = i / pixelBytes;
        }
        EXPECT_EQ(differing, 0u) << "first at (" << first % size_t(got.width) << ","
                                 << first / size_t(got.width) << ")";
    }
}

}  // namespace
}  // namespace curvix
