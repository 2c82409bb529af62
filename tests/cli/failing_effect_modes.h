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
};

inline constexpr int kUnknownCode = 4242;

}  // namespace cli_test

#endif
