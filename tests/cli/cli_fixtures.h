// Running curvix-render as a user would, in a folder of its own, and the
// small image files the tests feed it and read back.
#ifndef CURVIX_TESTS_CLI_CLI_FIXTURES_H
#define CURVIX_TESTS_CLI_CLI_FIXTURES_H

#include <OpenImageIO/typedesc.h>

#include <set>
#include <string>
#include <vector>

namespace cli_test {

struct ToolRun {
    int status = -1;  // exit status; -1 if it did not exit normally
    std::string out;
    std::string err;
};

// Runs the tool with these arguments, in `dir`.
ToolRun RunTool(const std::vector<std::string> &args, const std::string &dir);

// A fresh folder, removed with everything in it at destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    // Every entry's name, hidden ones included.
    std::set<std::string> Entries() const;

private:
    std::string path_;
};

// Pixels as the file holds them: channel samples as float, row after row.
struct FileImage {
    int width = 0, height = 0, channels = 0;
    OIIO::TypeDesc format;
    bool unassociatedAlpha = false;
    std::vector<float> samples;
    float At(int x, int y, int c) const {
        return samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)];
    }
};

// Writes samples to a file as they are: no alpha conversion on the way.
void WriteFile(const std::string &path, const FileImage &image);
// Reads samples as the file stores them; an empty image when unreadable.
FileImage ReadFile(const std::string &path);

// An opaque RGBA ramp, different in every pixel, in 8-bit samples.
FileImage Ramp(int width, int height);

// The integer or number after "key": in a JSON text, the n-th occurrence.
double JsonNumberAt(const std::string &json, const std::string &key, int occurrence = 0);
std::string JsonStringAt(const std::string &json, const std::string &key, int occurrence = 0);

}  // namespace cli_test

#endif
