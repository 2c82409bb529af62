// What the tests' fake module does at frame set-up and render, chosen by the
// value of its "Mode" slider.
#ifndef CURVIX_TESTS_REFHOST_FAKE_MODE_H
#define CURVIX_TESTS_REFHOST_FAKE_MODE_H

namespace refhost_test {

enum class FakeMode : int {
    Shift = 0,              // output = layer moved by the origin (2, 1), sampled through the host
    Leak = 1,               // keeps a suite and a checked-out parameter
    Scribble = 2,           // writes one byte past the output's first row
    BadArea = 3,            // Shift, with every sample's area wrong
    CheckoutNextFrame = 4,  // "x y" of Spot checked out one time step on, in return_msg
    LongMessage = 5,        // 399 characters sprintf'd into return_msg
    CountPixels = 6,        // iterates, and writes how many pixel calls it saw
    HugeOutput = 7,         // frame set-up asks for 30000 x 30000
    EmptyOutput = 8,        // frame set-up asks for width 0
    SampleWorlds = 9,       // by column: samples the layer, the output, a world not the host's
    IterateSource = 10,     // iterates with the layer as source world and copies it
};

}  // namespace refhost_test

#endif
