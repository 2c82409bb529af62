// One filter instance: the effect on a reference host of its own, set up
// once for a frame size, then handed frame after frame. The effect is linked
// into this module and reaches the host only through its entry points (the
// in-process kind of module), so no effect module lies among the video tool's
// plug-ins for it to load by mistake.
//
// As frei0r has it, one instance serves one thread at a time; several
// instances may live and render at once, on any threads.
#ifndef CURVIX_FREI0R_INSTANCE_H
#define CURVIX_FREI0R_INSTANCE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frei0r/parameters.h"
#include "front/effect.h"

namespace curvix::frei0r {

// What every instance shares, learnt once per process from a host of its
// own: the effect's version and its parameters as frei0r sees them.
struct Catalogue {
    std::string error;  // why the effect could not be set up; empty when it was
    int majorVersion = 0;
    int minorVersion = 0;
    std::vector<Parameter> parameters;
};

const Catalogue &TheCatalogue();

struct Instance {
    A_long width = 0;
    A_long height = 0;
    front::Effect effect;
    refhost::World layer;  // the frame in the host's pixels, reused
    // A value is read back from the host's store, except where the store
    // cannot give back what the video tool set: a slider holds slider units
    // and a point layer pixels, and the tool's fraction does not always
    // survive the trip there and back; High Quality is the host's setting,
    // no parameter of the store. Those keep the value last accepted, per
    // frei0r parameter (unused for the others).
    std::vector<double> fractions;
    bool highQuality = true;
    // Per frei0r parameter: what was last refused, so that a value sent
    // again with every frame is told of once.
    std::vector<std::string> refused;
    bool failureTold = false;
};

// Null and a message when the effect cannot be set up or the host cannot hold
// frames of that size.
std::unique_ptr<Instance> MakeInstance(unsigned width, unsigned height, std::string *error);

// `value` points at a double (bools and doubles) or at a char pointer
// (strings), as frei0r passes them. A value the effect does not take (not a
// number, an unknown style, a point the host's 16.16 values cannot hold) is
// refused with a line on standard error, and the last one accepted stays.
void SetParameter(Instance &instance, int index, const void *value);
void GetParameter(const Instance &instance, int index, void *value);

// Bends one frame: straight-alpha RGBA bytes, width x height, rows packed.
// The output is the layer's rectangle of the effect's output: what the bend
// moves outside it is cut, what it uncovers is transparent black. A frame
// the effect or the host fails is written unchanged, and the first failure
// is told on standard error.
void Update(Instance &instance, const uint32_t *in, uint32_t *out);

}  // namespace curvix::frei0r

#endif
