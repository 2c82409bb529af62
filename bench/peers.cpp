/*
 * Times the same bend through OpenCV's remap and OpenImageIO's st_warp, beside a plain copy of the
 * layer's bytes. One frame is prepared up front with its source pixels, inverse map and
 * destination buffers, and the peers' timing functions share it through a shared pointer. They
 * overwrite the same destinations, so the figures have to run one after another. The OpenCV runs
 * set the size of OpenCV's thread pool before their loop, while st_warp takes its thread count as
 * an argument.
 */
#include "bench/peers.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace curvix::bench {

namespace {

namespace OIIO = OIIO_NAMESPACE;

// Output pixel (x, y) to the layer position it shows, in layer pixels, for
// cv::remap: the bend's inverse where the style bends, the same layer pixel
// where it does not. Written the way a user of the library would write it,
// over rows in OpenCV's own pool so that it runs on as many threads as the
// remap does.
void BuildInverseMap(const BendGeometry &g, const OutputBox &box, cv::Mat &mapX, cv::Mat &mapY) {
    // SourcePoint works in scaled units and the map holds layer pixels, so a position is
    // multiplied by the scale going in and divided by it coming out. With a scale of 0.5 an offset
    // of 10 columns goes in as 5, and a result of 5 comes back as 10. Neither scale may be zero.
    const double toLayerX = 1.0 / g.scaleX;
    const double toLayerY = 1.0 / g.scaleY;
    // Each range of rows writes its own part of the two maps and the geometry is just read, so the
    // threads need no lock.
    cv::parallel_for_(cv::Range(0, box.height), [&](const cv::Range &rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            float *mx = mapX.ptr<float>(y);
            float *my = mapY.ptr<float>(y);
            // The origin is where layer pixel (0, 0) lands in the output, so rows above it give
            // negative positions here.
            const double py = (y - box.originY) * g.scaleY;
            for (int x = 0; x < box.width; ++x) {
                const MovedPoint s = SourcePoint(g, (x - box.originX) * g.scaleX, py);
                mx[x] = static_cast<float>(s.x * toLayerX);
                my[x] = static_cast<float>(s.y * toLayerY);
            }
        }
    });
}

// The geometry and the box stay beside the map made from them so that a timed run can build it
// again.
struct PeerFrame {
    BendGeometry geometry{};
    OutputBox box;
    cv::Mat src8, src16;
    cv::Mat mapX, mapY;
    cv::Mat dst8, dst16;
    OIIO::ImageBuf oiioSrc8, oiioSt, oiioDst8;
};

// Allocates and fills the buffers before any timing starts, so page faults on the sources and the
// map stay out of the figures. The inverse map has to be complete before the st image, which is
// computed from it.
std::shared_ptr<PeerFrame> MakePeerFrame(const Scene &scene, const OutputBox &box) {
    auto f = std::make_shared<PeerFrame>();
    f->geometry = SceneGeometry(scene, Bend);
    f->box = box;
    f->src8.create(scene.height, scene.width, CV_8UC4);
    f->src16.create(scene.height, scene.width, CV_16UC4);
    FillLayer8(f->src8.data, ptrdiff_t(f->src8.step), scene.width, scene.height);
    FillLayer16(f->src16.data, ptrdiff_t(f->src16.step), scene.width, scene.height);
    f->mapX.create(box.height, box.width, CV_32FC1);
    f->mapY.create(box.height, box.width, CV_32FC1);
    BuildInverseMap(f->geometry, box, f->mapX, f->mapY);
    f->dst8.create(box.height, box.width, CV_8UC4);
    f->dst16.create(box.height, box.width, CV_16UC4);

    // st_warp takes positions normalised to the source, with pixel centres
    // at half-integers.
    f->oiioSrc8.reset(OIIO::ImageSpec(scene.width, scene.height, 4, OIIO::TypeDesc::UINT8));
    FillLayer8(f->oiioSrc8.localpixels(), ptrdiff_t(f->oiioSrc8.scanline_stride()), scene.width,
               scene.height);
    f->oiioSt.reset(OIIO::ImageSpec(box.width, box.height, 2, OIIO::TypeDesc::FLOAT));
    for (int y = 0; y < box.height; ++y) {
        auto *st = static_cast<float *>(f->oiioSt.pixeladdr(0, y));
        const float *mx = f->mapX.ptr<float>(y);
        const float *my = f->mapY.ptr<float>(y);
        for (int x = 0; x < box.width; ++x) {
            // OpenCV puts the centre of pixel 0 at 0, hence the half pixel added before dividing.
            // On a layer 3840 wide, column 0 becomes 0.5 / 3840 and column 3839 becomes 3839.5 /
            // 3840, so 0 and 1 are the layer's outer edges.
            st[2 * x] = (mx[x] + 0.5f) / float(scene.width);
            st[2 * x + 1] = (my[x] + 0.5f) / float(scene.height);
        }
    }
    f->oiioDst8.reset(OIIO::ImageSpec(box.width, box.height, 4, OIIO::TypeDesc::UINT8));
    return f;
}

// A sample that straddles the layer's edge blends with the zero border. The destination already
// has the map's size and the source's type, so remap writes into it without allocating.
void Remap(const cv::Mat &src, const PeerFrame &f, cv::Mat &dst) {
    cv::remap(src, dst, f.mapX, f.mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

}  // namespace

void RegisterLimits(Figures &figures, const Scene &scene) {
    for (int bits : {8, 16}) {
        // Four channels a pixel, widened before multiplying: 3840 x 2160 is 33,177,600 bytes at 8
        // bits and twice that at 16.
        const size_t bytes = size_t(scene.width) * size_t(scene.height) * 4 * (bits / 8);
        figures.Add(MemcpyName(bits), bits, 1, [bytes](benchmark::State &state) {
            // Filling both vectors touches their pages before the timed loop begins.
            std::vector<uint8_t> from(bytes, 0x5A), to(bytes, 0);
            for (auto _ : state) {
                std::memcpy(to.data(), from.data(), bytes);
                benchmark::ClobberMemory();
            }
        });
    }
}

void RegisterPeers(Figures &figures, const Scene &scene, const OutputBox &box, int allCores) {
    std::shared_ptr<PeerFrame> frame = MakePeerFrame(scene, box);
    for (int threads : {1, allCores}) {
        for (int bits : {8, 16}) {
            figures.Add(OpenCvTimedName(bits, threads), bits, threads,
                        [frame, bits, threads](benchmark::State &state) {
                            // The pool size is global to OpenCV, so each run sets it again instead
                            // of inheriting the previous figure's.
                            cv::setNumThreads(threads);
                            PeerFrame &f = *frame;
                            for (auto _ : state) {
                                // The rebuild writes the same values as before, so the runs on the
                                // prebuilt map still find it valid afterwards.
                                BuildInverseMap(f.geometry, f.box, f.mapX, f.mapY);
                                Remap(bits == 8 ? f.src8 : f.src16, f,
                                      bits == 8 ? f.dst8 : f.dst16);
                                benchmark::ClobberMemory();
                            }
                        });
            figures.Add(
                "peer/opencv_remap/map_prebuilt/" + BitsLabel(bits) + "/" + ThreadsLabel(threads),
                bits, threads, [frame, bits, threads](benchmark::State &state) {
                    cv::setNumThreads(threads);
                    PeerFrame &f = *frame;
                    for (auto _ : state) {
                        Remap(bits == 8 ? f.src8 : f.src16, f, bits == 8 ? f.dst8 : f.dst16);
                        benchmark::ClobberMemory();
                    }
                });
        }
        figures.Add("peer/oiio_st_warp/map_prebuilt/8bit/" + ThreadsLabel(threads), 8, threads,
                    [frame, threads](benchmark::State &state) {
                        PeerFrame &f = *frame;
                        for (auto _ : state) {
                            // A filter width of 0 selects the filter's default width. Channels 0
                            // and 1 of the st image hold s and t, and neither is flipped.
                            if (!OIIO::ImageBufAlgo::st_warp(f.oiioDst8, f.oiioSrc8, f.oiioSt,
                                                             "triangle", 0.0f, 0, 1, false, false,
                                                             OIIO::ROI::All(), threads)) {
                                // OpenImageIO leaves the error text on the destination image. The
                                // loop has to be left once the run is marked as skipped.
                                state.SkipWithError(f.oiioDst8.geterror().c_str());
                                break;
                            }
                            benchmark::ClobberMemory();
                        }
                    });
    }
}

}  // namespace curvix::bench
