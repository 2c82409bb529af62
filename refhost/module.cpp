/*
 * Brings an effect to the point where its command entry point can be called: gets hold of its
 * code, learns its EffectInfo, checks it and looks up the entry point the info names. On Windows,
 * Load reads the info from a resource in the module; elsewhere Load, and FromEntryPoints on every
 * platform, run the effect's registration function, which answers through the RegisterEffect
 * callback. The order is fixed, since the name of the entry point is known only once the info has
 * been read. Each failure goes through Reject and gives a null Module, and the half-built one
 * unloads its library as it is destroyed.
 */
#include "refhost/module.h"

#include <cstring>
#include <utility>

#include "refhost/module_string.h"

#ifdef _WIN32
#include <windows.h>

#include "refhost/property_resource.h"
#else
#include <dlfcn.h>
#endif

namespace refhost {
namespace {

constexpr int32_t kEffectKind = 0x65464B54;  // 'eFKT', first character on top

// Goes from the top byte to the lowest, so the text reads in the order the code is written. A byte
// outside printable ASCII becomes '?', which keeps the message readable: 0x41420043 gives "AB?C".
std::string FourChars(int32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// Returns false so that a bool check can report and fail in one statement. A null error drops the
// message but not the failure.
bool Reject(std::string *error, const std::string &path, const std::string &why) {
    if (error != nullptr) *error = path + ": " + why;
    return false;
}

// The facts every module must state before it gets a command.
bool CheckInfo(const EffectInfo &info, const std::string &path, std::string *error) {
    if (info.kind != kEffectKind) {
        return Reject(error, path, "not an effect (its kind is '" + FourChars(info.kind) + "')");
    }
    if (info.name.empty()) return Reject(error, path, "the effect gives no name");
    if (info.matchName.empty()) return Reject(error, path, "the effect gives no match name");
    if (info.entryPoint.empty()) {
        return Reject(error, path, "the effect names no entry point");
    }
    return true;
}

// What RegisterEffect collects during one registration. It travels through the effect as the
// opaque data pointer, so no global state is needed.
struct Registration {
    EffectInfo info;
    int calls = 0;
};

// The effect calls this back from inside its registration function. The strings are copied into
// the Registration, so the info does not depend on the effect keeping its buffers.
PF_Err RegisterEffect(PF_PluginDataPtr inPtr, const char *inNameZ, const char *inMatchNameZ,
                      const char *inCategoryZ, const char *inEntryPointNameZ, A_long inType,
                      A_long inAPIVersionMajor, A_long inAPIVersionMinor, A_long inReservedInfo,
                      const char *inSupportURLZ) {
    auto *registration = static_cast<Registration *>(inPtr);
    if (registration == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // Only the first call counts; a second one is reported by the loader.
    if (++registration->calls > 1) return PF_Err_NONE;
    EffectInfo &info = registration->info;
    info.kind = inType;
    info.name = ModuleString(inNameZ);
    info.matchName = ModuleString(inMatchNameZ);
    info.category = ModuleString(inCategoryZ);
    info.entryPoint = ModuleString(inEntryPointNameZ);
    info.apiMajor = inAPIVersionMajor;
    info.apiMinor = inAPIVersionMinor;
    info.reservedInfo = inReservedInfo;
    info.supportUrl = ModuleString(inSupportURLZ);
    return PF_Err_NONE;
}

// Registration happens before any command, so no suite is on offer yet.
SPErr RefuseAcquire(const char *, int32_t, const void **suite) {
    if (suite != nullptr) *suite = nullptr;
    return 1;
}
SPErr RefuseRelease(const char *, int32_t) {
    return 1;
}
// The one entry of the table that does its work, since comparing two strings needs nothing from
// the host. A null on either side compares as unequal, even null with null, because strcmp must
// not be given one.
int32_t TokensEqual(const char *a, const char *b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}
SPErr RefuseAllocate(size_t, void **block) {
    if (block != nullptr) *block = nullptr;
    return 1;
}
SPErr RefuseFree(void *) {
    return 1;
}
SPErr RefuseReallocate(void *, size_t, void **block) {
    if (block != nullptr) *block = nullptr;
    return 1;
}
SPErr Undefined() {
    return 1;
}

// Asks the effect what it is, through its registration entry point, and
// checks the answer.
bool Register(PF_PluginDataEntryFunc2 registerFn, const std::string &path, EffectInfo *info,
              std::string *error) {
    // The functions stand in the member order of SPBasicSuite. The table lives on this stack
    // frame, so it is valid only until registerFn returns.
    SPBasicSuite noSuites = {RefuseAcquire, RefuseRelease,    TokensEqual, RefuseAllocate,
                             RefuseFree,    RefuseReallocate, Undefined};
    Registration registration;
    const PF_Err result =
        registerFn(&registration, RegisterEffect, &noSuites, "Curvix reference host", "1.0");
    if (result != PF_Err_NONE) {
        return Reject(error, path, "registration failed with error " + std::to_string(result));
    }
    // Zero calls would leave the info empty, and two or more would leave it unclear which effect
    // is meant, as RegisterEffect keeps just the first. Both are refused here, with the count in
    // the message.
    if (registration.calls != 1) {
        return Reject(error, path,
                      "registration called back " + std::to_string(registration.calls) +
                          " times instead of once");
    }
    *info = std::move(registration.info);
    // The info has already been moved to the caller at this point, so on a false return it may
    // hold an incomplete description. Both callers throw their Module away then.
    return CheckInfo(*info, path, error);
}

}  // namespace

// The function pointer from entry() leads into the loaded library, so it must not be called once
// the Module is gone. An in-process module has no handle and nothing to unload.
Module::~Module() {
    if (handle_ == nullptr) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

#ifdef _WIN32

namespace {

// Converts UTF-8 to UTF-16 in two calls, the first asking for the length and the second filling
// the buffer. The length is passed explicitly, so no terminating zero is counted in n. A failed
// conversion gives an empty string, which Load takes as a sign to skip the wide attempt.
std::wstring Widen(const std::string &text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

}  // namespace

std::unique_ptr<Module> Module::Load(const std::string &path, std::string *error) {
    std::unique_ptr<Module> module(new Module());
    module->path_ = path;
    const std::wstring wide = Widen(path);
    HMODULE handle = wide.empty() ? nullptr : LoadLibraryW(wide.c_str());
    // Second attempt with the bytes as they came, for a path that is not UTF-8 but in the system's
    // code page. The error number reported below is then that of this attempt.
    if (handle == nullptr) handle = LoadLibraryA(path.c_str());
    if (handle == nullptr) {
        Reject(error, path,
               "cannot be loaded as a module (error " + std::to_string(GetLastError()) + ")");
        return nullptr;
    }
    // Stored before the first check that can fail, so that each return below unloads the library
    // through the destructor.
    module->handle_ = handle;

    HRSRC found = FindResourceExA(handle, "PIPL", MAKEINTRESOURCEA(16000),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (found == nullptr) {
        Reject(error, path, "carries no PIPL resource 16000: not an effect");
        return nullptr;
    }
    HGLOBAL loaded = LoadResource(handle, found);
    // The bytes belong to the loaded library and stay readable while it is loaded; LockResource
    // needs no matching unlock.
    const void *bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(handle, found);
    if (bytes == nullptr || size == 0) {
        Reject(error, path, "its PIPL resource cannot be read");
        return nullptr;
    }
    std::string why;
    if (!ParsePropertyResource(static_cast<const uint8_t *>(bytes), size, &module->info_, &why)) {
        Reject(error, path, "malformed PIPL resource: " + why);
        return nullptr;
    }
    // Register makes this check itself on the other path; here the info comes from the resource,
    // so it has to be called directly.
    if (!CheckInfo(module->info_, path, error)) return nullptr;

    FARPROC entry = GetProcAddress(handle, module->info_.entryPoint.c_str());
    if (entry == nullptr) {
        Reject(error, path, "has no entry point \"" + module->info_.entryPoint + "\"");
        return nullptr;
    }
    module->entry_ = reinterpret_cast<PF_MainEntryFunc>(reinterpret_cast<void *>(entry));
    return module;
}

#else

std::unique_ptr<Module> Module::Load(const std::string &path, std::string *error) {
    std::unique_ptr<Module> module(new Module());
    module->path_ = path;
    // A path without a slash would make dlopen search the library path.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // Clears any error left from an earlier call, so that the text read after a failed dlopen
    // belongs to this one.
    dlerror();
    // RTLD_NOW makes a missing symbol fail here, with a message, instead of in the middle of a
    // later command. RTLD_LOCAL keeps the module's symbols from resolving those of modules loaded
    // after it, which matters as effects export the same names.
    void *handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        Reject(error, path,
               std::string("cannot be loaded as a module: ") + (why != nullptr ? why : "unknown"));
        return nullptr;
    }
    module->handle_ = handle;

    void *registerSymbol = dlsym(handle, "PluginDataEntryFunction2");
    if (registerSymbol == nullptr) {
        Reject(error, path, "exports no PluginDataEntryFunction2: not an effect");
        return nullptr;
    }
    if (!Register(reinterpret_cast<PF_PluginDataEntryFunc2>(registerSymbol), path, &module->info_,
                  error)) {
        return nullptr;
    }

    void *entry = dlsym(handle, module->info_.entryPoint.c_str());
    if (entry == nullptr) {
        Reject(error, path, "has no entry point \"" + module->info_.entryPoint + "\"");
        return nullptr;
    }
    module->entry_ = reinterpret_cast<PF_MainEntryFunc>(entry);
    return module;
}

#endif

// handle_ stays null, which is what linked() tests and what keeps the destructor from unloading
// anything. The rest follows Load: registration first, then the lookup by the name it gave.
std::unique_ptr<Module> Module::FromEntryPoints(const LinkedEntryPoints &effect,
                                                std::string *error) {
    std::unique_ptr<Module> module(new Module());
    module->path_ = effect.name;
    if (effect.registration == nullptr) {
        Reject(error, effect.name, "hands over no PluginDataEntryFunction2: not an effect");
        return nullptr;
    }
    if (!Register(effect.registration, effect.name, &module->info_, error)) return nullptr;
    // The list takes the place of the dynamic symbol lookup. The first match wins; a matching name
    // paired with a null function ends in the same refusal as no match.
    for (const auto &[name, function] : effect.commandEntries) {
        if (name == module->info_.entryPoint) {
            module->entry_ = function;
            break;
        }
    }
    if (module->entry_ == nullptr) {
        Reject(error, effect.name, "has no entry point \"" + module->info_.entryPoint + "\"");
        return nullptr;
    }
    return module;
}

}  // namespace refhost
