// A small effect module of the tests' own, to drive the reference host where
// the real effect never goes: leaks, scribbles, odd answers, faults.
//
// Built several times: the registration macros make the variants that the
// loader must reject. The behaviour at frame set-up and render is chosen by
// the value of its first parameter, "Mode" (see FakeMode).
#include <atomic>
#include <cstring>

#include "fake_mode.h"
#include "host/effect_api.h"

// Plays the effect's side of the host's protocol: parameter set-up registers four parameters,
// frame set-up sizes the output, and render does what the first slider asks. Frame set-up and
// render both read the mode afresh from params[1], and the module keeps no state between calls.
// Modes that work pixel by pixel pass a Job and a pixel function to IterateOutput, which borrows
// the host's iteration suite for that one call. The registration function at the end is built from
// the macros below.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef FAKE_KIND
#define FAKE_KIND 0x65464B54  // 'eFKT'
#endif
#ifndef FAKE_NAME
#define FAKE_NAME "Fake Effect"
#endif
#ifndef FAKE_ENTRY
#define FAKE_ENTRY "FakeEntry"
#endif
#ifndef FAKE_REGISTER_RESULT
#define FAKE_REGISTER_RESULT 0
#endif
#ifndef FAKE_REGISTRATIONS
// At 0 the callback is never called, yet the function still answers FAKE_REGISTER_RESULT.
#define FAKE_REGISTRATIONS 1
#endif

namespace {

using refhost_test::FakeMode;

// host_test.cpp has its own copy of both numbers; change them together.
constexpr int kOriginH = 2;
constexpr int kOriginV = 1;

// Lives on Render's stack and reaches the pixel functions as refcon. Several threads may share it,
// so the one field they write, calls, is atomic.
struct Job {
    PF_InData *in;
    PF_EffectWorld *layer;
    PF_EffectWorld *output;
    FakeMode mode;
    std::atomic<int> calls{0};
};

// Output pixel (x, y) shows layer pixel (x - 2, y - 1), so output (2, 1) samples (0, 0).
// Coordinates are 16.16 fixed point, hence the factor 65536.
PF_Err Shifted(void *refcon, A_long x, A_long y, PF_Pixel *, PF_Pixel *out) {
    Job &job = *static_cast<Job *>(refcon);
    job.calls.fetch_add(1);
    PF_SampPB pb{};
    // Half a pixel each way, a box of 1 x 1 pixels, whose area in 16.16 is 0x10000. BadArea passes
    // 1 instead, which does not fit the radii.
    pb.x_radius = pb.y_radius = 0x8000;
    pb.area = job.mode == FakeMode::BadArea ? 1 : 0x10000;
    pb.src = job.layer;
    return job.in->utils->area_sample(job.in->effect_ref, (x - kOriginH) * 65536,
                                      (y - kOriginV) * 65536, &pb, out);
}

// Columns 0, 3, ...: the layer, shifted as in Shift; 1, 4, ...: the output
// itself at this pixel, which nothing has written yet; 2, 5, ...: a world that
// is none of the host's, which the host must refuse, and then a mark.
PF_Err SampledWorlds(void *refcon, A_long x, A_long y, PF_Pixel *in, PF_Pixel *out) {
    Job &job = *static_cast<Job *>(refcon);
    PF_SampPB pb{};
    pb.x_radius = pb.y_radius = 0x8000;
    pb.area = 0x10000;
    switch (x % 3) {
        case 0: return Shifted(refcon, x, y, in, out);
        case 1:
            pb.src = job.output;
            return job.in->utils->area_sample(job.in->effect_ref, x * 65536, y * 65536, &pb, out);
        default: {
            PF_Pixel own[4] = {};
            // Apart from the struct's own address, only the data pointer tells this world from the
            // layer, so a host comparing just sizes or row bytes would take it for its own.
            PF_EffectWorld foreign = *job.layer;
            foreign.data = own;
            pb.src = &foreign;
            const PF_Err err = job.in->utils->area_sample(job.in->effect_ref, 0, 0, &pb, out);
            // Any other answer, success included, fails the render, so the test needs no separate
            // check of the refusal.
            if (err != PF_Err_BAD_CALLBACK_PARAM) return PF_Err_INTERNAL_STRUCT_DAMAGED;
            *out = PF_Pixel{1, 2, 3, 4};
            return PF_Err_NONE;
        }
    }
}

// The host's source pixel, or its transparent black outside the source.
PF_Err CopiedSource(void *, A_long, A_long, PF_Pixel *in, PF_Pixel *out) {
    // A host that passed null beyond the source's edge would fail the render here rather than
    // crash it.
    if (in == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    *out = *in;
    return PF_Err_NONE;
}

// Writes alpha alone; the colours stay as the host handed them over.
PF_Err Counted(void *refcon, A_long, A_long, PF_Pixel *, PF_Pixel *out) {
    static_cast<Job *>(refcon)->calls.fetch_add(1);
    out->alpha = 255;
    return PF_Err_NONE;
}

// The order of the add_param calls fixes the indices: the layer is 0, then Mode 1, Choice 2, Flag
// 3, Spot 4. Render, FrameSetup and the tests rely on these numbers. The first refusal is returned
// at once, before num_params is set.
PF_Err Setup(PF_InData *in, PF_OutData *out) {
    PF_ParamDef def{};
    def.param_type = PF_Param_FIX_SLIDER;
    std::strcpy(def.name, "Mode");
    def.uu.id = 1;
    def.u.fd.valid_min = def.u.fd.slider_min = 0;
    // Slider values are 16.16, so this is 20; readers shift right by 16 to get the mode back.
    def.u.fd.valid_max = def.u.fd.slider_max = 20 << 16;
    if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;

    // Cleared between parameters because u is a union: slider values left in it would be read as
    // popup fields.
    def = PF_ParamDef{};
    def.param_type = PF_Param_POPUP;
    std::strcpy(def.name, "Choice");
    def.uu.id = 2;
    def.u.pd.num_choices = 3;
    // Popup choices count from 1, so this is "Two".
    def.u.pd.dephault = def.u.pd.value = 2;
    def.u.pd.u.namesptr = "One|Two|Three";
    if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;

    def = PF_ParamDef{};
    def.param_type = PF_Param_CHECKBOX;
    def.uu.id = 3;
    def.u.bd.u.nameptr = "Flag";
    if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;

    def = PF_ParamDef{};
    def.param_type = PF_Param_POINT;
    std::strcpy(def.name, "Spot");
    def.uu.id = 4;
    def.u.td.x_dephault = def.u.td.x_value = 25 << 16;  // percent of the layer
    def.u.td.y_dephault = def.u.td.y_value = 50 << 16;
    if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;

    // The four above and the input layer.
    out->num_params = 5;
    return PF_Err_NONE;
}

// Adds to the size the host has already put in out: a 5 x 3 layer gives 9 x 5 with the layer at
// (2, 1). HugeOutput and EmptyOutput also answer success, which leaves the refusal to the host.
PF_Err FrameSetup(PF_InData *, PF_OutData *out, PF_ParamDef *params[]) {
    const auto mode = static_cast<FakeMode>(params[1]->u.fd.value >> 16);
    if (mode == FakeMode::HugeOutput) {
        out->width = out->height = 30000;
    } else if (mode == FakeMode::EmptyOutput) {
        out->width = 0;
    } else {
        out->width += 2 * kOriginH;
        out->height += 2 * kOriginV;
        out->origin = {kOriginH, kOriginV};
    }
    return PF_Err_NONE;
}

PF_Err IterateOutput(PF_InData *in, PF_EffectWorld *output, Job &job, PF_IteratePixel8Func fn,
                     PF_EffectWorld *source = nullptr) {
    const void *suite = nullptr;
    SPBasicSuite *basic = in->pica_basicP;
    // A host may answer success and still hand over no suite, so both are checked. Neither case
    // leaves anything to release.
    if (basic->AcquireSuite(kPFIterate8Suite, kPFIterateSuiteVersion1, &suite) != 0 ||
        suite == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The hint is in layer coordinates, iterate wants the output's. For a 5 x 3 layer, -2 ... 7 by
    // -1 ... 4 becomes 0 ... 9 by 0 ... 5.
    PF_Rect area = output->extent_hint;
    area.left += in->output_origin_x;
    area.right += in->output_origin_x;
    area.top += in->output_origin_y;
    area.bottom += in->output_origin_y;
    const PF_Err err = static_cast<const PF_Iterate8Suite1 *>(suite)->iterate(
        in, 0, area.bottom - area.top, source, &area, &job, fn, output);
    // Released whatever iterate answered, so a failed or cancelled iteration leaves no suite held.
    basic->ReleaseSuite(kPFIterate8Suite, kPFIterateSuiteVersion1);
    return err;
}

PF_Err Render(PF_InData *in, PF_OutData *out, PF_ParamDef *params[], PF_EffectWorld *output) {
    Job job;
    job.in = in;
    job.layer = &params[0]->u.ld;
    job.output = output;
    job.mode = static_cast<FakeMode>(params[1]->u.fd.value >> 16);
    switch (job.mode) {
        // Answers success, so only the host's own counts can show the leak.
        case FakeMode::Leak: {
            const void *suite = nullptr;
            in->pica_basicP->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite);
            PF_ParamDef kept;
            in->inter.checkout_param(in->effect_ref, 1, in->current_time, in->time_step,
                                     in->time_scale, &kept);
            return PF_Err_NONE;
        }
        case FakeMode::Scribble:
            // One byte past the last pixel of the first row.
            static_cast<uint8_t *>(output->data)[output->width * sizeof(PF_Pixel)] = 0x5A;
            return PF_Err_NONE;
        case FakeMode::CheckoutNextFrame: {
            PF_ParamDef spot;
            const PF_Err err =
                in->inter.checkout_param(in->effect_ref, 4, in->current_time + in->time_step,
                                         in->time_step, in->time_scale, &spot);
            // Prints the raw 16.16 numbers: 15 reads as 983040.
            in->utils->ansi.sprintf(out->return_msg, "%d %d", spot.u.td.x_value, spot.u.td.y_value);
            in->inter.checkin_param(in->effect_ref, &spot);
            return err;
        }
        case FakeMode::LongMessage: {
            char text[400];
            std::memset(text, 'x', sizeof text - 1);
            text[sizeof text - 1] = '\0';
            const int written = in->utils->ansi.sprintf(out->return_msg, "%s", text);
            // The answer says how much was stored, which the test checks.
            return written == PF_MAX_EFFECT_MSG_LEN ? PF_Err_NONE : PF_Err_INTERNAL_STRUCT_DAMAGED;
        }
        case FakeMode::CountPixels: {
            const PF_Err err = IterateOutput(in, output, job, Counted);
            // Written even when the iteration failed, so the test can see how many pixels ran
            // before it stopped.
            in->utils->ansi.sprintf(out->return_msg, "%d", job.calls.load());
            return err;
        }
        case FakeMode::SampleWorlds: return IterateOutput(in, output, job, SampledWorlds);
        case FakeMode::IterateSource:
            return IterateOutput(in, output, job, CopiedSource, job.layer);
        // Shift and BadArea both come here; Shifted tells them apart by job.mode.
        default: return IterateOutput(in, output, job, Shifted);
    }
}

}  // namespace

FAKE_EXPORT PF_Err FakeEntry(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data,
                             PF_ParamDef *params[], PF_LayerDef *output, void *) {
    switch (cmd) {
        case PF_Cmd_PARAMS_SETUP: return Setup(in_data, out_data);
        case PF_Cmd_FRAME_SETUP: return FrameSetup(in_data, out_data, params);
        case PF_Cmd_RENDER: return Render(in_data, out_data, params, output);
        default: return PF_Err_NONE;
    }
}

#ifndef FAKE_NO_REGISTRATION
FAKE_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inCallback,
                                            SPBasicSuite *, const char *, const char *) {
    PF_Err err = PF_Err_NONE;
    for (int i = 0; i < FAKE_REGISTRATIONS; ++i) {
        // Each turn overwrites err, so the last callback's answer is the one that counts.
        err = inCallback(inPtr, FAKE_NAME, FAKE_NAME, "Tests", FAKE_ENTRY, FAKE_KIND, 13, 28, 0,
                         "https://curvix.example.org/fake");
    }
    // A refusal by the host outranks the result the build asked for.
    return err != PF_Err_NONE ? err : FAKE_REGISTER_RESULT;
}
#endif
