#include "bench/effect_bench.h"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "refhost/host.h"

namespace curvix::bench {

namespace {

using refhost::Depth;
using refhost::World;

// What the kernels get back from a sampler that does no sampling: the cost
// left is the effect's own and the iteration's.
PF_Err ConstantSample8(PF_ProgPtr, PF_Fixed, PF_Fixed, const PF_SampPB *, PF_Pixel *out) {
    *out = {255, 200, 100, 50};
    return PF_Err_NONE;
}

PF_Err ConstantSample16(PF_ProgPtr, PF_Fixed, PF_Fixed, const PF_SampPB *, PF_Pixel16 *out) {
    *out = {PF_MAX_CHAN16, 25000, 12500, 6250};
    return PF_Err_NONE;
}

constexpr std::array<std::pair<BendStyle, const char *>, 4> kStyles = {
    {{Bend, "bend"}, {Wavelin, "wavelin"}, {Sharp, "sharp"}, {Boxer, "boxer"}}};

// Top and Base of one figure, in layer pixels.
struct Axis {
    double topX, topY, baseX, baseY;
};

// A Base-Top axis of 8 pixels across the middle of the 4K layer (of 1/270 of
// the layer's height on any layer, so that the quick frame's boxes are the
// same), at Amount 150: Sharp's box is 291 x 0.5 pixels on every bent pixel,
// against the scene's 2 x 0.5. A user animating Top towards Base passes it.
inline constexpr double kShortAxisAmount = 150.0;

Axis ShortAxis(const Scene &scene) {
    const double half = scene.height / 540.0;
    return {scene.width * 0.5, scene.height * 0.5 - half, scene.width * 0.5,
            scene.height * 0.5 + half};
}

}  // namespace

class EffectRig {
public:
    enum class Sampler { Host, Constant };

    Scene scene;
    int allCores = 1;
    std::unique_ptr<refhost::Module> module;
    World layer8, layer16;

    refhost::Host &host(int threads, Sampler sampler) {
        return *hosts_[threads == 1 ? 0 : 1][sampler == Sampler::Host ? 0 : 1];
    }
    const World &layer(int bits) const { return bits == 8 ? layer8 : layer16; }

    bool Init(std::string *error) {
        module = refhost::Module::Load(CURVIX_MODULE_PATH, error);
        if (!module) return false;
        for (int t = 0; t < 2; ++t) {
            for (int s = 0; s < 2; ++s) {
                refhost::HostOptions options;
                options.threads = t == 0 ? 1 : allCores;
                auto host = std::make_unique<refhost::Host>(*module, options);
                if (host->GlobalSetup() != PF_Err_NONE || host->ParamsSetup() != PF_Err_NONE) {
                    *error = "the module's global or parameter set-up failed";
                    return false;
                }
                if (!SetSceneValues(*host, error)) return false;
                if (s == 1) {
                    host->utils()->area_sample = &ConstantSample8;
                    host->utils()->area_sample16 = &ConstantSample16;
                }
                hosts_[t][s] = std::move(host);
            }
        }
        layer8 = World(scene.width, scene.height, Depth::Eight);
        layer16 = World(scene.width, scene.height, Depth::Sixteen);
        const PF_EffectWorld &w8 = layer8.effectWorld();
        const PF_EffectWorld &w16 = layer16.effectWorld();
        FillLayer8(w8.data, w8.rowbytes, scene.width, scene.height);
        FillLayer16(w16.data, w16.rowbytes, scene.width, scene.height);
        return true;
    }

    // Every host renders the same values; only the style changes per figure.
    bool SetStyle(refhost::Host &host, BendStyle style, std::string *error) {
        return host.params().Set(host.params().IndexOf("Style"), double(style), error);
    }

    bool SetAmount(refhost::Host &host, double amount, std::string *error) {
        return host.params().Set(host.params().IndexOf("Amount"), amount, error);
    }

    bool SetAxis(refhost::Host &host, const Axis &axis, std::string *error) {
        refhost::ParamStore &p = host.params();
        return p.Set(p.IndexOf("Top"), refhost::ParamValue{axis.topX, axis.topY}, error) &&
               p.Set(p.IndexOf("Base"), refhost::ParamValue{axis.baseX, axis.baseY}, error);
    }

    Axis SceneAxis() const { return {scene.topX, scene.topY, scene.baseX, scene.baseY}; }

private:
    bool SetSceneValues(refhost::Host &host, std::string *error) {
        refhost::ParamStore &p = host.params();
        return p.Set(p.IndexOf("Amount"), scene.amount, error) &&
               p.Set(p.IndexOf("Adjust To Distance"), scene.adjustToDistance ? 1.0 : 0.0, error) &&
               p.Set(p.IndexOf("Base"), refhost::ParamValue{scene.baseX, scene.baseY}, error) &&
               p.Set(p.IndexOf("Top"), refhost::ParamValue{scene.topX, scene.topY}, error) &&
               SetStyle(host, Bend, error);
    }

    std::unique_ptr<refhost::Host> hosts_[2][2];
};

std::shared_ptr<EffectRig> MakeEffectRig(const Scene &scene, int allCores, std::string *error) {
    auto rig = std::make_shared<EffectRig>();
    rig->scene = scene;
    rig->allCores = allCores;
    if (!rig->Init(error)) return nullptr;
    return rig;
}

OutputBox EffectOutputBox(EffectRig &rig) {
    refhost::Host &host = rig.host(rig.allCores, EffectRig::Sampler::Host);
    std::unique_ptr<refhost::CallFrame> frame =
        host.MakeFrame(PF_Cmd_FRAME_SETUP, &rig.layer8, refhost::RenderRequest{});
    OutputBox box;
    if (host.Dispatch(PF_Cmd_FRAME_SETUP, *frame) != PF_Err_NONE) return box;
    host.ledger().Clear();
    box.width = frame->out_data.width;
    box.height = frame->out_data.height;
    box.originX = frame->out_data.origin.h;
    box.originY = frame->out_data.origin.v;
    return box;
}

namespace {

// One render as users run it: frame set-up, the output world, the render.
void RenderFigure(benchmark::State &state, EffectRig &rig, refhost::Host &host, BendStyle style,
                  double amount, int bits, bool high, const Axis &axis) {
    std::string error;
    if (!rig.SetStyle(host, style, &error) || !rig.SetAmount(host, amount, &error) ||
        !rig.SetAxis(host, axis, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    refhost::RenderRequest request;
    request.quality = high ? PF_Quality_HI : PF_Quality_LO;
    request.depth = bits == 8 ? Depth::Eight : Depth::Sixteen;
    const World &layer = rig.layer(bits);
    for (auto _ : state) {
        refhost::RenderResult result = host.Render(layer, request);
        if (result.err != PF_Err_NONE || !result.output) {
            error = "render failed (" + std::to_string(result.err) + "): " + result.error;
            state.SkipWithError(error.c_str());
            break;
        }
        host.ledger().Clear();
        benchmark::DoNotOptimize(result.output->effectWorld().data);
    }
}

}  // namespace

void RegisterEffect(Figures &figures, const std::shared_ptr<EffectRig> &rig) {
    using Sampler = EffectRig::Sampler;
    const std::pair<Sampler, const char *> samplers[] = {{Sampler::Host, "effect"},
                                                         {Sampler::Constant, "effect_own_cost"}};
    for (int bits : {8, 16}) {
        figures.Add(
            "limit/host_copy/" + BitsLabel(bits), bits, 1, [rig, bits](benchmark::State &state) {
                const World &layer = rig->layer(bits);
                World to(layer.width(), layer.height(), layer.depth());
                for (auto _ : state) {
                    refhost::CopyWorld(layer.effectWorld(), to.effectWorld(), layer.depth());
                    benchmark::ClobberMemory();
                }
            });
        figures.Add("effect/nothing_bends/" + BitsLabel(bits) + "/" + ThreadsLabel(1), bits, 1,
                    [rig, bits](benchmark::State &state) {
                        RenderFigure(state, *rig, rig->host(1, Sampler::Host), Bend, 0.0, bits,
                                     true, rig->SceneAxis());
                    });
    }
    for (const auto &[sampler, group] : samplers) {
        for (int threads : {1, rig->allCores}) {
            for (const auto &[style, styleName] : kStyles) {
                for (int bits : {8, 16}) {
                    for (bool high : {true, false}) {
                        const std::string name = std::string(group) + "/" + styleName + "/" +
                                                 BitsLabel(bits) + "/" + (high ? "high" : "draft") +
                                                 "/" + ThreadsLabel(threads);
                        const Sampler s = sampler;
                        const BendStyle st = style;
                        figures.Add(name, bits, threads,
                                    [rig, s, st, bits, high, threads](benchmark::State &state) {
                                        RenderFigure(state, *rig, rig->host(threads, s), st,
                                                     rig->scene.amount, bits, high,
                                                     rig->SceneAxis());
                                    });
                    }
                }
            }
        }
    }
}

void RegisterShortAxis(Figures &figures, const std::shared_ptr<EffectRig> &rig) {
    for (int threads : {1, rig->allCores}) {
        for (int bits : {8, 16}) {
            figures.Add(ShortAxisName(bits, threads), bits, threads,
                        [rig, bits, threads](benchmark::State &state) {
                            RenderFigure(state, *rig, rig->host(threads, EffectRig::Sampler::Host),
                                         Sharp, kShortAxisAmount, bits, true,
                                         ShortAxis(rig->scene));
                        });
        }
    }
}

namespace {

inline constexpr int kSamplesPerFigure = 1 << 20;

// Positions in the order a render asks for them: along rows, one pixel
// apart with a fraction of their own, rows spread over the layer, a few
// hanging off its edges. Random positions would measure the memory's latency
// instead of the sampler.
std::vector<std::pair<PF_Fixed, PF_Fixed>> SamplePositions(const Scene &scene) {
    std::vector<std::pair<PF_Fixed, PF_Fixed>> positions(kSamplesPerFigure);
    const A_long across = scene.width + 16;
    const A_long rows = (kSamplesPerFigure + across - 1) / across;
    uint32_t state = 0x9E3779B9u;
    auto fraction = [&state] {
        state = state * 1664525u + 1013904223u;
        return PF_Fixed(state >> 16);
    };
    for (int k = 0; k < kSamplesPerFigure; ++k) {
        const A_long column = k % across - 8;
        const A_long row = A_long(int64_t(k / across) * (scene.height + 16) / rows) - 8;
        positions[size_t(k)] = {column * 65536 + fraction(), row * 65536 + fraction()};
    }
    return positions;
}

}  // namespace

void RegisterHostSampling(Figures &figures, const std::shared_ptr<EffectRig> &rig) {
    auto positions =
        std::make_shared<std::vector<std::pair<PF_Fixed, PF_Fixed>>>(SamplePositions(rig->scene));
    // In 16.16: the half-pixel box, the effect's typical high-quality box on
    // the 4K frame, larger boxes up to the largest square whose area the
    // field holds (90.5 pixels), and boxes far beyond what the effect hands
    // over, up to the widest radius the field holds: every box from 32
    // covered pixels on costs the same, and the last covers the whole layer.
    const PF_Fixed radii[] = {0x8000,   0x18000,        0x80000,  0x200000,
                              0x5A8000, 1000 * 0x10000, INT32_MAX};
    // The scene's commonest high-quality box, 1.875 x 0.5 pixels (3.75 x 1),
    // on whole rows as its upright axis hands it over and across two rows as
    // a tilted one would: the small boxes' path, beside the half-pixel box.
    for (int bits : {8, 16}) {
        for (bool wholeRows : {true, false}) {
            const std::string label =
                std::string("box=1.9x0.5px_") + (wholeRows ? "one_row" : "two_rows");
            figures.Add("host_sampling/" + BitsLabel(bits) + "/" + label + "/1M_samples", 0, 0,
                        [rig, positions, bits, wholeRows](benchmark::State &state) {
                            constexpr PF_Fixed kX = 0x1E000, kY = 0x8000;
                            const refhost::AreaSampler sampler(rig->layer(bits).effectWorld());
                            PF_Pixel p8{};
                            PF_Pixel16 p16{};
                            uint64_t sink = 0;
                            for (auto _ : state) {
                                for (const auto &[x, y0] : *positions) {
                                    const PF_Fixed y = wholeRows ? (y0 & ~0xFFFF) : y0;
                                    if (bits == 8) {
                                        sampler.Sample8(x, y, kX, kY, true, &p8);
                                        sink += p8.alpha;
                                    } else {
                                        sampler.Sample16(x, y, kX, kY, true, &p16);
                                        sink += p16.alpha;
                                    }
                                }
                                benchmark::DoNotOptimize(sink);
                            }
                        });
        }
    }
    for (int bits : {8, 16}) {
        for (PF_Fixed radius : radii) {
            char label[32];
            std::snprintf(label, sizeof label, "radius=%.1fpx", radius / 65536.0);
            figures.Add("host_sampling/" + BitsLabel(bits) + "/" + label + "/1M_samples", 0, 0,
                        [rig, positions, bits, radius](benchmark::State &state) {
                            const refhost::AreaSampler sampler(rig->layer(bits).effectWorld());
                            PF_Pixel p8{};
                            PF_Pixel16 p16{};
                            uint64_t sink = 0;
                            // Whatever the sampler prepares once per layer is
                            // made before the clock runs.
                            sampler.Sample8(0, 0, radius, radius, true, &p8);
                            sampler.Sample16(0, 0, radius, radius, true, &p16);
                            for (auto _ : state) {
                                for (const auto &[x, y] : *positions) {
                                    if (bits == 8) {
                                        sampler.Sample8(x, y, radius, radius, true, &p8);
                                        sink += p8.alpha;
                                    } else {
                                        sampler.Sample16(x, y, radius, radius, true, &p16);
                                        sink += p16.alpha;
                                    }
                                }
                                benchmark::DoNotOptimize(sink);
                            }
                        });
        }
    }
}

namespace {

inline constexpr A_long kSmallSetupLayer = 64;
inline constexpr A_long kLargeSetupLayer = 30000;

// The large layer's pixels are never looked at during frame set-up, so the
// host's records claim its size over a small world's buffer, with no pixel
// data at all: a read of one would fault rather than pass unnoticed.
void ClaimLayerSize(refhost::CallFrame &frame, A_long size) {
    PF_EffectWorld &ld = frame.paramDefs[0].u.ld;
    ld.width = ld.height = size;
    ld.data = nullptr;
    ld.rowbytes = size * A_long(sizeof(PF_Pixel));
    ld.extent_hint = {0, 0, size, size};
    frame.in_data.width = frame.in_data.height = size;
    frame.in_data.extent_hint = {0, 0, size, size};
    frame.fullWidth = frame.fullHeight = size;
}

}  // namespace

void RegisterFrameSetup(Figures &figures, const std::shared_ptr<EffectRig> &rig) {
    for (A_long size : {kSmallSetupLayer, kLargeSetupLayer}) {
        const std::string name = "frame_setup/" + std::to_string(size) + "x" + std::to_string(size);
        figures.Add(name, 0, 0, [rig, size](benchmark::State &state) {
            refhost::Host &host = rig->host(1, EffectRig::Sampler::Host);
            std::string error;
            if (!rig->SetStyle(host, Bend, &error) ||
                !rig->SetAmount(host, rig->scene.amount, &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            World small(kSmallSetupLayer, kSmallSetupLayer, Depth::Eight);
            std::unique_ptr<refhost::CallFrame> frame =
                host.MakeFrame(PF_Cmd_FRAME_SETUP, &small, refhost::RenderRequest{});
            if (size != kSmallSetupLayer) ClaimLayerSize(*frame, size);
            for (auto _ : state) {
                // As the host hands them over before every frame set-up.
                frame->out_data.width = size;
                frame->out_data.height = size;
                frame->out_data.origin = {0, 0};
                const PF_Err err = host.Dispatch(PF_Cmd_FRAME_SETUP, *frame);
                host.ledger().Clear();
                if (err != PF_Err_NONE) {
                    state.SkipWithError(("frame set-up failed: " + std::to_string(err)).c_str());
                    break;
                }
            }
        });
    }
}

}  // namespace curvix::bench
