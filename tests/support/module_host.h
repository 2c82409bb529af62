// The built module, loaded the way a host loads it, and hosts that have run
// the effect's set-ups on it: the starting point of every test that drives
// the effect through its entry point.
#ifndef CURVIX_TESTS_SUPPORT_MODULE_HOST_H
#define CURVIX_TESTS_SUPPORT_MODULE_HOST_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "refhost/host.h"
#include "refhost/module.h"

namespace curvix::test {

// Loaded once per test program, as a host loads a module once per session.
inline const refhost::Module *BuiltModule() {
    static std::string error;
    static const std::unique_ptr<refhost::Module> module =
        refhost::Module::Load(CURVIX_MODULE_PATH, &error);
    if (!module) ADD_FAILURE() << error;
    return module.get();
}

// A host after global and parameter set-up; null, with a failure, otherwise.
inline std::unique_ptr<refhost::Host> ReadyHost(const refhost::HostOptions &options = {}) {
    const refhost::Module *module = BuiltModule();
    if (module == nullptr) return nullptr;
    auto host = std::make_unique<refhost::Host>(*module, options);
    if (host->GlobalSetup() != PF_Err_NONE || host->ParamsSetup() != PF_Err_NONE) {
        ADD_FAILURE() << "the effect's set-up failed: " << host->lastError();
        return nullptr;
    }
    return host;
}

}  // namespace curvix::test

#endif
