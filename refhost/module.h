// An effect module: what it says it is, and its command entry point.
//
// Two kinds: a module the host loads from a file, and one whose entry points
// a program that links the effect into itself hands over (where a module
// cannot be loaded, as in WebAssembly, or must not lie among a host's
// plug-ins). Either way the host learns what the effect is before its first
// command and reaches it only through the entry point the effect names.
#ifndef CURVIX_REFHOST_MODULE_H
#define CURVIX_REFHOST_MODULE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/effect_api.h"
#include "refhost/effect_info.h"

namespace refhost {

// The entry points of an effect linked into the program, as a loaded module
// would export them: its registration entry point and its command entry
// points by the names they would be exported under.
struct LinkedEntryPoints {
    std::string name;                                // stands for the module's path in messages
    PF_PluginDataEntryFunc2 registration = nullptr;  // "PluginDataEntryFunction2"
    std::vector<std::pair<std::string, PF_MainEntryFunc>> commandEntries;
};

class Module {
public:
    // Loads the module, learns what it is (its property resource on Windows,
    // its registration export elsewhere) and resolves the entry point that it
    // names. Null and a message saying why when the file is not a loadable
    // module, not an effect, lacks its entry point or describes itself badly.
    static std::unique_ptr<Module> Load(const std::string &path, std::string *error);

    // The in-process kind: learns what the effect is through its
    // registration, on every platform, and takes the command entry point the
    // registration names from the ones handed over. Null and a message, in
    // Load's words, on the same faults.
    static std::unique_ptr<Module> FromEntryPoints(const LinkedEntryPoints &effect,
                                                   std::string *error);

    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    const EffectInfo &info() const { return info_; }
    PF_MainEntryFunc entry() const { return entry_; }
    // The file it was loaded from; for the in-process kind, the name it was
    // given.
    const std::string &path() const { return path_; }
    bool linked() const { return handle_ == nullptr; }

private:
    Module() = default;

    std::string path_;
    void *handle_ = nullptr;  // null for the in-process kind
    EffectInfo info_;
    PF_MainEntryFunc entry_ = nullptr;
};

}  // namespace refhost

#endif
