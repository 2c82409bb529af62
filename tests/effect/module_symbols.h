// The built module's exports, resolved the way a host resolves them, for tests
// that call the entry points with records of their own making.
#ifndef CURVIX_TESTS_EFFECT_MODULE_SYMBOLS_H
#define CURVIX_TESTS_EFFECT_MODULE_SYMBOLS_H

#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace curvix_test {

// The built module, or the one CURVIX_TEST_MODULE names (the copy in a
// package, say). Under Wine a path of the build machine is reached through
// its Z: drive.
inline std::string ModulePath() {
    const char *chosen = std::getenv("CURVIX_TEST_MODULE");
    std::string path = chosen != nullptr && *chosen != '\0' ? chosen : CURVIX_MODULE_PATH;
#if defined(_WIN32)
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
    return path;
}

// The symbol, or null. The module stays loaded for the test process's life.
inline void *ModuleSymbol(const char *name) {
#if defined(_WIN32)
    static HMODULE module = LoadLibraryA(ModulePath().c_str());
    return module ? reinterpret_cast<void *>(GetProcAddress(module, name)) : nullptr;
#else
    static void *module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    return module ? dlsym(module, name) : nullptr;
#endif
}

template <class Function>
Function ModuleFunction(const char *name) {
    return reinterpret_cast<Function>(ModuleSymbol(name));
}

}  // namespace curvix_test

#endif
