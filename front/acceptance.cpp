/*
 * Reduces a render's or a frame set-up's result to one record and words the first problem found in
 * it. The two public functions only fill the record; the ordered checks are in Problem, so a rule
 * added there holds for both.
 */
#include "front/acceptance.h"

#include "front/effect.h"

namespace curvix::front {
namespace {

// What either kind of call told of itself.
struct Outcome {
    PF_Err frameSetupErr = PF_Err_NONE;
    PF_Err renderErr = PF_Err_NONE;
    PF_Err err = PF_Err_NONE;
    // Borrowed from the caller's result, and dereferenced whenever err is set, so a record with an
    // err needs it.
    const std::string *error = nullptr;
    bool guardsIntact = true;
    int suitesLeftHeld = 0;
    int checkoutsLeftOut = 0;
    bool outputWanted = false;
    bool hasOutput = false;
};

std::optional<std::string> Problem(const Outcome &o, const std::string &what) {
    const std::string at = what.empty() ? "" : " " + what;
    // The effect's own errors come before the host's, so when both are set the message names the
    // effect's step.
    if (o.frameSetupErr != PF_Err_NONE) {
        return "the effect failed frame set-up" + at + ": error " + ErrorText(o.frameSetupErr);
    }
    if (o.renderErr != PF_Err_NONE) {
        return "the effect failed to render" + at + ": error " + ErrorText(o.renderErr);
    }
    if (o.err != PF_Err_NONE) {
        return "the host could not render" + at + ": " +
               (o.error->empty() ? "error " + ErrorText(o.err) : *o.error);
    }
    if (!o.guardsIntact) return "the effect wrote outside its worlds" + at;
    if (o.suitesLeftHeld > 0) {
        return "the effect left " + std::to_string(o.suitesLeftHeld) + " host suite(s) acquired" +
               at;
    }
    if (o.checkoutsLeftOut > 0) {
        return "the effect left " + std::to_string(o.checkoutsLeftOut) +
               " parameter(s) checked out" + at;
    }
    if (o.outputWanted && !o.hasOutput) return "the host returned no output" + at;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> RenderProblem(const refhost::RenderResult &r, const std::string &what) {
    // Filled by position, so the order must follow Outcome's fields; the literal true asks for an
    // output.
    return Problem({r.frameSetupErr, r.renderErr, r.err, &r.error, r.guardsIntact, r.suitesLeftHeld,
                    r.checkoutsLeftOut, true, r.output.has_value()},
                   what);
}

std::optional<std::string> FrameSetupProblem(const refhost::FrameSetupResult &r,
                                             const std::string &what) {
    // A set-up alone renders nothing, so no output is wanted and the last check is skipped.
    return Problem({r.frameSetupErr, PF_Err_NONE, r.err, &r.error, r.guardsIntact, r.suitesLeftHeld,
                    r.checkoutsLeftOut, false, false},
                   what);
}

}  // namespace curvix::front
