#include "cli/render_job.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/cli_error.h"
#include "cli/image_io.h"
#include "cli/interrupt.h"
#include "cli/json_writer.h"
#include "cli/pending_file.h"
#include "cli/progress.h"
#include "cli/world_convert.h"

namespace curvix::cli {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Seconds(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", t);
    return text;
}

// Redraws the bar while a frame renders. The host says nothing about how
// far a render has got, but it counts its samples, and a bent pixel takes
// one: against the layer's pixel count that is a fair estimate.
class FrameTicker {
public:
    FrameTicker(ProgressBar &bar, const refhost::Host &host, double begin, double span,
                double expectedSamples, std::string detail)
        : bar_(bar),
          host_(host),
          begin_(begin),
          span_(span),
          expected_(std::max(1.0, expectedSamples)),
          detail_(std::move(detail)),
          start_(host.areaSamples()) {
        if (bar_.enabled()) thread_ = std::thread([this] { Run(); });
    }
    ~FrameTicker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    FrameTicker(const FrameTicker &) = delete;
    FrameTicker &operator=(const FrameTicker &) = delete;

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(150), [this] { return done_; })) {
            double within = double(host_.areaSamples() - start_) / expected_;
            bar_.Set(begin_ + span_ * std::min(within, 0.99), detail_);
        }
    }

    ProgressBar &bar_;
    const refhost::Host &host_;
    double begin_, span_, expected_;
    std::string detail_;
    int64_t start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

struct FrameJob {
    std::optional<int64_t> frame;  // sequences only
    double time = 0.0;
    std::string output;
};

struct FrameRecord {
    FrameJob job;
    int width = 0, height = 0, originX = 0, originY = 0;
    std::string style;
    double renderMs = 0.0;
};

void WriteFrameFields(JsonWriter &json, const FrameRecord &r, const EffectSession &session,
                      int layerW, int layerH) {
    if (r.job.frame) json.Field("frame", int64_t(*r.job.frame));
    json.Field("time", r.job.time);
    json.Field("output", r.job.output);
    json.Field("width", r.width);
    json.Field("height", r.height);
    json.Field("origin_x", r.originX);
    json.Field("origin_y", r.originY);
    json.Field("style", r.style);
    const refhost::ParamStore &store = session.host->params();
    auto value = [&](const char *option, PF_ParamType type) {
        int index = ParameterIndex(session, option, type);
        return index < 0 ? refhost::ParamValue{} : store.ValueAt(index, r.job.time, layerW, layerH);
    };
    json.Field("amount", value("amount", PF_Param_FIX_SLIDER).x);
    json.Field("adjust_to_distance", value("adjust-to-distance", PF_Param_CHECKBOX).x != 0.0);
    refhost::ParamValue top = value("top", PF_Param_POINT), base = value("base", PF_Param_POINT);
    const double topXY[2] = {top.x, top.y};
    const double baseXY[2] = {base.x, base.y};
    json.Field("top", topXY);
    json.Field("base", baseXY);
    json.Field("render_ms", r.renderMs);
}

}  // namespace

void TimeBaseFor(const Rational &fps, refhost::RenderRequest &request) {
    // A thousand ticks a frame keeps --time precise to a millisecond or so
    // at any rate; rates given with large terms keep their own.
    int64_t scale = 1000;
    if (fps.num > INT32_MAX / scale || fps.den > INT32_MAX / scale) scale = 1;
    request.timeScale = A_u_long(fps.num * scale);
    request.timeStep = A_long(fps.den * scale);
}

RenderedFrame RenderOnHost(EffectSession &session, const refhost::World &layer,
                           const refhost::RenderRequest &request, const std::string &what) {
    refhost::Host &host = *session.host;
    Clock::time_point start = Clock::now();
    refhost::RenderResult result = host.Render(layer, request);
    double ms = MillisecondsSince(start);
    // The ledger is for tests; over a long sequence it would only grow.
    host.ledger().Clear();

    if (result.frameSetupErr != PF_Err_NONE) {
        ThrowFailure("the effect failed frame set-up " + what + ": error " +
                     DescribeError(result.frameSetupErr));
    }
    if (result.renderErr != PF_Err_NONE) {
        ThrowFailure("the effect failed to render " + what + ": error " +
                     DescribeError(result.renderErr));
    }
    if (result.err != PF_Err_NONE) {
        ThrowFailure("the host could not render " + what + ": " +
                     (result.error.empty() ? "error " + DescribeError(result.err) : result.error));
    }
    if (!result.guardsIntact) ThrowFailure("the effect wrote outside its worlds " + what);
    if (result.suitesLeftHeld > 0) {
        ThrowFailure("the effect left " + std::to_string(result.suitesLeftHeld) +
                     " host suite(s) acquired " + what);
    }
    if (result.checkoutsLeftOut > 0) {
        ThrowFailure("the effect left " + std::to_string(result.checkoutsLeftOut) +
                     " parameter(s) checked out " + what);
    }
    if (!result.output) ThrowFailure("the host returned no output " + what);

    RenderedFrame frame;
    frame.image = WorldToImage(*result.output);
    frame.originX = result.originH;
    frame.originY = result.originV;
    frame.renderMs = ms;
    return frame;
}

int RunRender(const Options &options, EffectSession &session) {
    Clock::time_point runStart = Clock::now();
    const std::string &inputPath = options.positional[0];
    const std::string &outputPath = options.positional[1];

    // Everything that can be refused before any work is refused first.
    CheckWritableLocation(outputPath);
    CheckImageFormat(outputPath);
    const bool reportToFile = options.reportPath && *options.reportPath != "-";
    if (reportToFile) CheckWritableLocation(*options.reportPath);

    LoadedImage input = ReadImage(inputPath);
    const int layerW = input.image.width, layerH = input.image.height;
    ApplyParameters(session, options, layerW, layerH);
    const refhost::Depth depth = options.depth.value_or(input.depth);
    const refhost::World layer = ImageToWorld(input.image, depth);

    refhost::RenderRequest request;
    request.depth = depth;
    request.quality = options.highQuality ? PF_Quality_HI : PF_Quality_LO;
    request.downsample = options.downsample;
    request.pixelAspect = {A_long(options.pixelAspect.num), A_u_long(options.pixelAspect.den)};
    const Rational fps = options.fps.value_or(Rational{30, 1});
    TimeBaseFor(fps, request);

    std::vector<FrameJob> jobs;
    if (options.frames) {
        FramePattern pattern = FindFramePattern(outputPath);
        for (int64_t f = options.frames->first; f <= options.frames->last; ++f) {
            jobs.push_back({f, double(f) * double(fps.den) / double(fps.num),
                            ExpandFramePattern(outputPath, pattern, f)});
        }
    } else {
        jobs.push_back({std::nullopt, options.time.value_or(0.0), outputPath});
    }

    // The host counts time in 32-bit ticks; say so before rendering anything.
    const double maxSeconds = double(INT32_MAX) / double(request.timeScale);
    for (const FrameJob &job : jobs) {
        if (std::fabs(job.time) > maxSeconds) {
            ThrowUsage("time " + Seconds(job.time) + " is beyond the host's range of +-" +
                       Seconds(std::floor(maxSeconds)) + " at " + JsonNumber(fps.Value()) +
                       " frames per second");
        }
    }

    const bool bigFrame = int64_t(layerW) * layerH >= 4'000'000;
    ProgressBar bar(StderrIsTerminal() && (jobs.size() > 1 || bigFrame), "curvix-render");

    WriteSettings settings;
    settings.depth = depth;
    settings.pixelAspect = options.pixelAspect.Value();
    std::vector<PendingFile> written;
    std::vector<FrameRecord> records;
    written.reserve(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        ThrowIfInterrupted();
        const FrameJob &job = jobs[i];
        std::string what =
            job.frame ? "at frame " + std::to_string(*job.frame) + " (" + Seconds(job.time) + ")"
                      : "at " + Seconds(job.time);
        request.timeSeconds = job.time;
        // Half of a frame's share of the bar is its render, half the writing,
        // which for large PNGs takes the longer.
        const double share = 1.0 / double(jobs.size());
        const double begin = double(i) * share;
        const std::string count = jobs.size() > 1 ? "frame " + std::to_string(i + 1) + " of " +
                                                        std::to_string(jobs.size())
                                                  : "";
        auto phase = [&count](const std::string &step) {
            return count.empty() ? step : count + "  " + step;
        };
        RenderedFrame frame;
        {
            FrameTicker ticker(
                bar, *session.host, begin, share / 2,
                double(layerW) * layerH / (double(options.downsample) * options.downsample),
                phase("rendering"));
            frame = RenderOnHost(session, layer, request, what);
        }
        bar.Set(begin + share / 2, phase("writing " + job.output));
        written.push_back(WriteImageBeside(job.output, frame.image, settings));
        bar.Set(begin + share, count);

        FrameRecord record;
        record.job = job;
        record.width = frame.image.width;
        record.height = frame.image.height;
        record.originX = frame.originX;
        record.originY = frame.originY;
        record.style = StyleNameAt(session, job.time, layerW, layerH);
        record.renderMs = frame.renderMs;
        records.push_back(record);
    }
    bar.Clear();
    ThrowIfInterrupted();

    std::string report;
    if (options.reportPath) {
        double totalRender = 0.0;
        for (const FrameRecord &r : records) totalRender += r.renderMs;
        JsonWriter json;
        json.BeginObject();
        json.Field("input", inputPath);
        json.Field("input_width", layerW);
        json.Field("input_height", layerH);
        json.Field("depth", DepthName(depth));
        json.Field("quality", options.highQuality ? "high" : "draft");
        json.Field("downsample", options.downsample);
        json.Field("pixel_aspect", options.pixelAspect.Value());
        // 0 asks the host for one worker per core.
        int threads = session.host->options().threads;
        if (threads == 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
        json.Field("threads", threads);
        json.Field("effect", session.module->info().name);
        json.Field("effect_version", EffectVersion(session.host->version()));
        if (records.size() == 1 && !records[0].job.frame) {
            WriteFrameFields(json, records[0], session, layerW, layerH);
        } else {
            json.Field("fps", fps.Value());
            json.Field("render_ms", totalRender);
            json.BeginArray("frames");
            for (const FrameRecord &r : records) {
                json.BeginObject();
                WriteFrameFields(json, r, session, layerW, layerH);
                json.EndObject();
            }
            json.EndArray();
        }
        json.Field("elapsed_ms", MillisecondsSince(runStart));
        json.EndObject();
        report = json.Text();
    }

    // Nothing has replaced anything yet; now everything does, report last.
    std::optional<PendingFile> reportFile;
    if (reportToFile) reportFile.emplace(WriteTextBeside(*options.reportPath, report));
    CommitAll(written);
    if (reportFile) reportFile->Commit();

    if (options.reportPath && !reportToFile) {
        std::cout << report << std::flush;
    } else if (records.size() == 1) {
        const FrameRecord &r = records[0];
        std::cout << "wrote " << r.job.output << ": " << r.width << " x " << r.height
                  << ", origin (" << r.originX << ", " << r.originY << "), depth "
                  << DepthName(depth) << ", " << JsonNumber(r.renderMs) << " ms\n";
    } else {
        std::cout << "wrote " << records.size() << " frames, " << records.front().job.output
                  << " to " << records.back().job.output << "\n";
    }
    return 0;
}

}  // namespace curvix::cli
