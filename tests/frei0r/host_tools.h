// The video tools and curvix-render run as a user runs them, in a folder of
// the test's own, and the frames they leave there.
#ifndef CURVIX_TESTS_FREI0R_HOST_TOOLS_H
#define CURVIX_TESTS_FREI0R_HOST_TOOLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/frei0r/oracle.h"

namespace frei0r_test {

struct ToolRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string err;
};

// The program found on PATH; empty when there is none.
std::string FindProgram(const std::string &name);

// Runs argv[0] (a path, or a name on PATH) in `dir`, standard input empty.
// A run that has not ended after two minutes is killed and made once more.
ToolRun RunIn(const std::string &dir, const std::vector<std::string> &argv);

// A fresh folder, removed with everything in it at destruction.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

std::vector<uint8_t> ReadBytes(const std::string &path);
void WriteText(const std::string &path, const std::string &text);

// The look as ffmpeg's filter_params: the eight values in order, '|' apart,
// each number exact to the last bit.
std::string FilterParams(const Look &look);

// What curvix-render makes of `inputPng` with the look's values, cut to the
// layer as its report places it: the frame a frei0r host must show. The
// values are the module's mapping written out: Amount = -250 + 500 x value,
// points at value x width and value x height, in layer pixels. Fails the test
// and returns nothing when curvix-render fails.
std::vector<uint8_t> CurvixRenderFrame(const Scratch &dir, const std::string &inputPng,
                                       const Look &look, unsigned width, unsigned height);

}  // namespace frei0r_test

#endif
