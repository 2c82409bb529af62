// curvix-editor-panels: makes, at build time, Kdenlive's effect description
// of the frei0r filter and the facts Shotcut's panel reads, from the built
// frei0r module (as every video tool sees it: dlopen and its f0r_ functions)
// and the built effect module (its parameter set-up on the reference host).
//   curvix-editor-panels FREI0R_MODULE EFFECT_MODULE KDENLIVE_XML SHOTCUT_JS
// Each file is written whole or not at all; on any failure it says why on
// standard error and exits with 1.
#include <dlfcn.h>
#include <frei0r.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "editors/panels.h"
#include "refhost/host.h"
#include "refhost/module.h"

namespace {

using curvix::editors::Frei0rFilter;
using curvix::editors::Frei0rParameter;

template <class Function>
bool Resolve(void *handle, const char *name, Function *out, std::string *error) {
    *out = reinterpret_cast<Function>(dlsym(handle, name));
    if (*out == nullptr) *error = std::string("the frei0r module has no ") + name;
    return *out != nullptr;
}

// The filter as a video tool learns it: its information, and the defaults a
// fresh instance reports.
bool ReadFrei0rFilter(const std::string &path, Frei0rFilter *filter, std::string *error) {
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = "cannot load " + path + ": " + dlerror();
        return false;
    }
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*pluginInfo)(f0r_plugin_info_t *) = nullptr;
    void (*paramInfo)(f0r_param_info_t *, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*getValue)(f0r_instance_t, f0r_param_t, int) = nullptr;
    bool ok = Resolve(handle, "f0r_init", &init, error) &&
              Resolve(handle, "f0r_deinit", &deinit, error) &&
              Resolve(handle, "f0r_get_plugin_info", &pluginInfo, error) &&
              Resolve(handle, "f0r_get_param_info", &paramInfo, error) &&
              Resolve(handle, "f0r_construct", &construct, error) &&
              Resolve(handle, "f0r_destruct", &destruct, error) &&
              Resolve(handle, "f0r_get_param_value", &getValue, error);
    if (ok && init() < 0) {
        *error = "f0r_init of " + path + " failed";
        ok = false;
    }
    if (ok) {
        f0r_plugin_info_t info{};
        pluginInfo(&info);
        filter->name = info.name != nullptr ? info.name : "";
        filter->explanation = info.explanation != nullptr ? info.explanation : "";
        filter->author = info.author != nullptr ? info.author : "";
        // A frame of the smallest size frei0r asks hosts for.
        f0r_instance_t instance = construct(8, 8);
        if (instance == nullptr) {
            *error = "the frei0r module makes no instance";
            ok = false;
        }
        for (int i = 0; ok && i < info.num_params; ++i) {
            f0r_param_info_t p{};
            paramInfo(&p, i);
            Frei0rParameter parameter;
            parameter.name = p.name != nullptr ? p.name : "";
            parameter.type = p.type;
            if (p.type == F0R_PARAM_STRING) {
                const char *text = nullptr;
                getValue(instance, &text, i);
                parameter.text = text != nullptr ? text : "";
            } else {
                getValue(instance, &parameter.number, i);
            }
            filter->parameters.push_back(parameter);
        }
        if (instance != nullptr) destruct(instance);
        deinit();
    }
    dlclose(handle);
    return ok;
}

bool WriteWhole(const std::string &path, const std::string &text, std::string *error) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::remove(part.c_str());
            *error = "cannot write " + part;
            return false;
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        *error = "cannot rename " + part + " to " + path;
        return false;
    }
    return true;
}

int Fail(const std::string &why) {
    std::fprintf(stderr, "curvix-editor-panels: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        return Fail(
            "usage: curvix-editor-panels FREI0R_MODULE EFFECT_MODULE KDENLIVE_XML SHOTCUT_JS");
    }
    std::string error;
    Frei0rFilter filter;
    if (!ReadFrei0rFilter(argv[1], &filter, &error)) return Fail(error);

    const auto module = refhost::Module::Load(argv[2], &error);
    if (!module) return Fail(error);
    refhost::HostOptions options;
    options.threads = 1;
    options.keepLedger = false;
    refhost::Host host(*module, options);
    if (host.GlobalSetup() != PF_Err_NONE || host.ParamsSetup() != PF_Err_NONE) {
        return Fail("the effect " + std::string(argv[2]) +
                    " failed its set-up: " + host.lastError());
    }

    std::vector<curvix::editors::PanelParameter> panel;
    if (!curvix::editors::MakePanel(filter, host.params(), &panel, &error)) return Fail(error);
    if (!WriteWhole(argv[3], curvix::editors::KdenliveDescription(filter, panel), &error) ||
        !WriteWhole(argv[4], curvix::editors::ShotcutFacts(filter, panel), &error)) {
        return Fail(error);
    }
    return 0;
}
