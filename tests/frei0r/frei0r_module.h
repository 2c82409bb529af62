// curvix.so as a video tool loads a frei0r filter: opened with dlopen, every
// function resolved by name, instances made, fed and ended through them.
#ifndef CURVIX_TESTS_FREI0R_FREI0R_MODULE_H
#define CURVIX_TESTS_FREI0R_FREI0R_MODULE_H

extern "C" {
#include <frei0r.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace frei0r_test {

struct Frei0rModule {
    void *handle = nullptr;
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*getPluginInfo)(f0r_plugin_info_t *) = nullptr;
    void (*getParamInfo)(f0r_param_info_t *, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParamValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*getParamValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t *, uint32_t *) = nullptr;
};

// Opens the built module and calls f0r_init, as ffmpeg and MLT do; false and
// a message when it does not load or lacks a function.
bool OpenModule(Frei0rModule *module, std::string *error);
// f0r_deinit, then dlclose.
void CloseModule(Frei0rModule *module);

// The parameters by their numbers, as hosts address them.
enum Param { Amount, Style, AdjustToDistance, TopX, TopY, BaseX, BaseY, HighQuality, NumParams };

// One instance, ended at destruction.
class Filter {
public:
    Filter(const Frei0rModule &module, unsigned width, unsigned height);
    ~Filter();
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    bool ok() const { return instance_ != nullptr; }
    f0r_instance_t get() const { return instance_; }
    void Set(int index, double value);
    void Set(int index, const char *text);
    double Number(int index) const;
    std::string Text(int index) const;
    // One frame of width x height RGBA bytes through f0r_update.
    std::vector<uint8_t> Update(const std::vector<uint8_t> &in, double time = 0.0);

private:
    const Frei0rModule &module_;
    unsigned width_, height_;
    f0r_instance_t instance_;
};

// RGBA bytes, different in every pixel, opaque and translucent mixed.
std::vector<uint8_t> TestFrame(unsigned width, unsigned height, unsigned seed = 0);

// What one stretch of code wrote on standard error.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    // What was written since the capture began (or since the last call).
    std::string Take();

private:
    int saved_ = -1;
    int file_ = -1;
    long long read_ = 0;
};

}  // namespace frei0r_test

#endif
