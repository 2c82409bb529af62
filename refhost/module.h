// A loaded effect module: what it says it is, and its command entry point.
#ifndef CURVIX_REFHOST_MODULE_H
#define CURVIX_REFHOST_MODULE_H

#include <memory>
#include <string>

#include "host/effect_api.h"
#include "refhost/effect_info.h"

namespace refhost {

class Module {
public:
    // Loads the module, learns what it is (its property resource on Windows,
    // its registration export elsewhere) and resolves the entry point that it
    // names. Null and a message saying why when the file is not a loadable
    // module, not an effect, lacks its entry point or describes itself badly.
    static std::unique_ptr<Module> Load(const std::string &path, std::string *error);

    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    const EffectInfo &info() const { return info_; }
    PF_MainEntryFunc entry() const { return entry_; }
    const std::string &path() const { return path_; }

private:
    Module() = default;

    std::string path_;
    void *handle_ = nullptr;
    EffectInfo info_;
    PF_MainEntryFunc entry_ = nullptr;
};

}  // namespace refhost

#endif
