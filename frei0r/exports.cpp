// The module's frei0r entry points: the plug-in's C face, and a wall that no
// exception crosses. Everything behind them is in instance.cpp.
#include <cstdio>
#include <exception>
#include <string>

#include "frei0r/frei0r_api.h"
#include "frei0r/instance.h"
#include "refhost/pixels/page_buffer.h"

namespace {

using curvix::frei0r::Instance;

Instance *InstanceOf(f0r_instance_t instance) {
    return static_cast<Instance *>(instance);
}

}  // namespace

// Nothing to set up: each instance brings up its own host, so that hosts which
// call this once per filter, or never, are served alike.
int f0r_init(void) {
    return 1;
}

// Hosts may end instances after this, so it only gives back the frames' spare
// memory.
void f0r_deinit(void) {
    refhost::ReleaseCachedPages();
}

void f0r_get_plugin_info(f0r_plugin_info_t *info) {
    if (info == nullptr) return;
    info->name = "Curvix";
    info->author = "the Curvix developers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->explanation =
        "Bends the frame sideways along the axis from Base to Top, in one of four styles";
    info->major_version = 0;
    info->minor_version = 0;
    info->num_params = 0;
    try {
        const curvix::frei0r::Catalogue &catalogue = curvix::frei0r::TheCatalogue();
        info->major_version = catalogue.majorVersion;
        info->minor_version = catalogue.minorVersion;
        info->num_params = int(catalogue.parameters.size());
    } catch (...) {
        // No memory for the catalogue: a filter without parameters, whose
        // instances refuse to start.
    }
}

void f0r_get_param_info(f0r_param_info_t *info, int param_index) {
    if (info == nullptr) return;
    try {
        const auto &parameters = curvix::frei0r::TheCatalogue().parameters;
        if (param_index < 0 || size_t(param_index) >= parameters.size()) return;
        const curvix::frei0r::Parameter &p = parameters[size_t(param_index)];
        info->name = p.name.c_str();
        info->type = curvix::frei0r::TypeOf(p);
        info->explanation = p.help.c_str();
    } catch (...) {
    }
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    std::string error;
    try {
        if (auto instance = curvix::frei0r::MakeInstance(width, height, &error)) {
            return instance.release();
        }
    } catch (const std::exception &e) {
        error = e.what();
    } catch (...) {
        error = "an unknown failure";
    }
    std::fprintf(stderr, "curvix: cannot start the filter: %s\n", error.c_str());
    return nullptr;
}

void f0r_destruct(f0r_instance_t instance) {
    delete InstanceOf(instance);
    // An instance ends as a clip or a size does; the memory its frames kept
    // for the next one goes back to the system.
    refhost::ReleaseCachedPages();
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr) return;
    try {
        curvix::frei0r::SetParameter(*InstanceOf(instance), param_index, param);
    } catch (...) {
        // Out of memory for a message: the value is not taken.
    }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr) return;
    curvix::frei0r::GetParameter(*InstanceOf(instance), param_index, param);
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t *inframe, uint32_t *outframe) {
    (void)time;
    if (instance == nullptr) return;
    try {
        curvix::frei0r::Update(*InstanceOf(instance), inframe, outframe);
    } catch (...) {
        // Only telling of a failure can throw, after the frame is written.
    }
}
