// What the failing test effect does, chosen by its Amount.
#ifndef CURVIX_TESTS_CLI_FAILING_EFFECT_MODES_H
#define CURVIX_TESTS_CLI_FAILING_EFFECT_MODES_H

namespace cli_test {

enum class FailMode : int {
    Succeed = 0,          // a transparent frame of the layer's size
    FrameSetupError = 1,  // frame set-up answers 516
    RenderError = 2,      // render answers 4
    HugeOutput = 3,       // frame set-up asks for 30000 x 30000, which the host refuses
    KeepsSuite = 4,       // render succeeds but keeps a suite acquired
    UnknownCode = 5,      // render answers a code the host does not name
    SlowRender = 6,       // iterates through the host, 2 ms a pixel: a render to cancel
    StuckRender = 7,      // the same at 200 ms a pixel: rows longer than any wait for them
};

inline constexpr int kUnknownCode = 4242;

// Made in the working folder when a slow or stuck render has begun iterating,
// so that a test knows when to send its signal.
inline constexpr char kRenderBeganMarker[] = "render-began";

}  // namespace cli_test

#endif
