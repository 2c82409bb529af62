/*
 * Loads curvix.so, drives single instances of it through its C functions, and supplies input
 * frames and a catcher for standard error. OpenModule fills a Frei0rModule with function pointers;
 * a Filter keeps a reference to that struct and makes its calls through it. The struct must
 * therefore outlive its filters, and CloseModule comes after the last of them is gone. TestFrame
 * and StderrCapture work without a module.
 */
#include "tests/frei0r/frei0r_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace frei0r_test {
namespace {

template <class Function>
bool Resolve(void *handle, const char *name, Function *out, std::string *error) {
    *out = reinterpret_cast<Function>(dlsym(handle, name));
    if (*out == nullptr) *error = std::string("curvix.so has no ") + name;
    return *out != nullptr;
}

}  // namespace

bool OpenModule(Frei0rModule *m, std::string *error) {
    // RTLD_NOW makes a missing dependency symbol fail here, with a message, rather than at the
    // first call that needs it.
    m->handle = dlopen(CURVIX_FREI0R_PATH, RTLD_NOW | RTLD_LOCAL);
    if (m->handle == nullptr) {
        *error = std::string("cannot load " CURVIX_FREI0R_PATH ": ") + dlerror();
        return false;
    }
    // The chain stops at the first name that does not resolve, so the message names that one and
    // the later pointers stay null.
    const bool all = Resolve(m->handle, "f0r_init", &m->init, error) &&
                     Resolve(m->handle, "f0r_deinit", &m->deinit, error) &&
                     Resolve(m->handle, "f0r_get_plugin_info", &m->getPluginInfo, error) &&
                     Resolve(m->handle, "f0r_get_param_info", &m->getParamInfo, error) &&
                     Resolve(m->handle, "f0r_construct", &m->construct, error) &&
                     Resolve(m->handle, "f0r_destruct", &m->destruct, error) &&
                     Resolve(m->handle, "f0r_set_param_value", &m->setParamValue, error) &&
                     Resolve(m->handle, "f0r_get_param_value", &m->getParamValue, error) &&
                     Resolve(m->handle, "f0r_update", &m->update, error);
    if (!all) {
        dlclose(m->handle);
        m->handle = nullptr;
        return false;
    }
    if (m->init() < 0) {
        *error = "f0r_init failed";
        return false;
    }
    return true;
}

void CloseModule(Frei0rModule *m) {
    // A null handle marks a module that was never loaded or is already closed, so a second call
    // does nothing.
    if (m->handle == nullptr) return;
    m->deinit();
    dlclose(m->handle);
    m->handle = nullptr;
}

Filter::Filter(const Frei0rModule &module, unsigned width, unsigned height)
    : module_(module), width_(width), height_(height), instance_(module.construct(width, height)) {}

Filter::~Filter() {
    if (instance_ != nullptr) module_.destruct(instance_);
}

void Filter::Set(int index, double value) {
    module_.setParamValue(instance_, &value, index);
}

void Filter::Set(int index, const char *text) {
    // frei0r hands a string over as a pointer to the host's pointer.
    char *pointer = const_cast<char *>(text);
    module_.setParamValue(instance_, &pointer, index);
}

double Filter::Number(int index) const {
    // Preset, so that a module that writes nothing for this index gives -12345 instead of an
    // indeterminate value.
    double value = -12345.0;
    module_.getParamValue(instance_, &value, index);
    return value;
}

std::string Filter::Text(int index) const {
    char *text = nullptr;
    module_.getParamValue(instance_, &text, index);
    return text != nullptr ? text : "(null)";
}

std::vector<uint8_t> Filter::Update(const std::vector<uint8_t> &in, double time) {
    EXPECT_EQ(in.size(), size_t(width_) * height_ * 4);
    // Filled with a pattern, so that a pixel the module leaves alone shows.
    std::vector<uint8_t> out(in.size(), 0xA5);
    module_.update(instance_, time, reinterpret_cast<const uint32_t *>(in.data()),
                   reinterpret_cast<uint32_t *>(out.data()));
    return out;
}

std::vector<uint8_t> TestFrame(unsigned width, unsigned height, unsigned seed) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            uint8_t *p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 7 + y * 3 + seed);
            p[1] = uint8_t(x * 2 + y * 11 + seed * 5);
            p[2] = uint8_t((x ^ y) * 13 + seed * 3);
            // Bands of opaque, translucent and nearly clear pixels.
            const unsigned band = (x / 5 + y / 3 + seed) % 4;
            // At x = 5, y = 3, seed = 0 the band is (1 + 1) % 4 = 2, so alpha is 5 * 17 + 3 = 88.
            // Sums past 255 wrap in the cast.
            p[3] = band == 0 ? 255 : band == 1 ? 200 : band == 2 ? uint8_t(x * 17 + y) : 1;
        }
    }
    return rgba;
}

StderrCapture::StderrCapture() {
    std::fflush(stderr);
    char path[] = "/tmp/frei0r_stderr_XXXXXX";
    file_ = mkstemp(path);
    if (file_ < 0) {
        ADD_FAILURE() << "no file to capture standard error in";
        return;
    }
    // The name goes at once, but the file lives on until its last descriptor is closed, so nothing
    // is left in /tmp.
    unlink(path);
    saved_ = dup(2);
    dup2(file_, 2);
}

StderrCapture::~StderrCapture() {
    // Text still buffered belongs to the capture, so it is flushed before descriptor 2 points back
    // to the saved stream.
    std::fflush(stderr);
    if (saved_ >= 0) {
        dup2(saved_, 2);
        close(saved_);
    }
    if (file_ >= 0) close(file_);
}

std::string StderrCapture::Take() {
    std::fflush(stderr);
    std::string text;
    char buffer[4096];
    for (;;) {
        // Descriptor 2 shares its file offset with file_. pread leaves that offset alone, so later
        // writes still land at the end, while read_ remembers how far Take has come.
        const ssize_t n = pread(file_, buffer, sizeof buffer, off_t(read_));
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        read_ += n;
    }
    return text;
}

}  // namespace frei0r_test
