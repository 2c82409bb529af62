// What a frame through the module must come to: the same frame rendered on a
// reference host of the test's own, with the effect linked into the test,
// and cut to the layer pixel by pixel.
#ifndef CURVIX_TESTS_FREI0R_ORACLE_H
#define CURVIX_TESTS_FREI0R_ORACLE_H

#include <cstdint>
#include <vector>

#include "tests/frei0r/frei0r_module.h"

namespace frei0r_test {

// The eight frei0r values, in the hosts' terms.
struct Look {
    double amount = 0.5;
    const char *style = "bend";
    bool adjustToDistance = false;
    double topX = 0.5, topY = 0.25, baseX = 0.5, baseY = 0.75;
    bool highQuality = true;
};

// Sets every parameter of the instance to the look.
void Apply(Filter &filter, const Look &look);

// Amount = -250 + 500 x value, held to [0, 1]; points at value x width and
// value x height. Fails the test when the reference host refuses.
std::vector<uint8_t> Oracle(const Look &look, unsigned width, unsigned height,
                            const std::vector<uint8_t> &in);

}  // namespace frei0r_test

#endif
