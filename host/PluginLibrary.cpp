/*
 * Opens a plug-in library with the platform loader (LoadLibraryW on Windows, dlopen elsewhere),
 * resolves its six ACF entry points into CPluginLibrary's function pointers, and unloads it again.
 * Open closes any earlier library first, and a failed load or lookup leaves nothing loaded, with
 * the reason in the error text. Abandon nulls the pointers without unloading the module.
 */
#include "PluginLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kphost {
namespace {

#ifdef _WIN32
// Two passes: the first asks for the UTF-16 length, the second converts. Invalid UTF-8 gives an
// empty string, which LoadModule treats as a failed load.
std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

void* LoadModule(const std::string& path, std::string* error) {
    const std::wstring wide = Utf8ToWide(path);
    HMODULE module = wide.empty() ? nullptr : LoadLibraryW(wide.c_str());
    // GetLastError is read at once, before any string building can overwrite the thread's last
    // error.
    const DWORD why = module == nullptr ? GetLastError() : 0;
    // Named like dlerror's text: the path first.
    if (module == nullptr && error) *error = path + ": LoadLibrary failed, error " + std::to_string(why);
    return reinterpret_cast<void*>(module);
}
void* FindSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}
void UnloadModule(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }
#else
void* LoadModule(const std::string& path, std::string* error) {
    // RTLD_NOW binds every symbol now, so a missing dependency fails the open rather than a later
    // call; RTLD_LOCAL keeps the plug-in's symbols from resolving other libraries' references.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error) {
        const char* why = dlerror();
        *error = why ? why : "dlopen failed";
    }
    return handle;
}
void* FindSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void UnloadModule(void* handle) { dlclose(handle); }
#endif

template <class Fn>
bool Resolve(void* handle, const char* name, Fn* fn, std::string* error) {
    *fn = reinterpret_cast<Fn>(FindSymbol(handle, name));
    if (*fn == nullptr && error) *error = std::string("entry point ") + name + " missing";
    return *fn != nullptr;
}

}  // namespace

bool CPluginLibrary::Open(const std::string& path, std::string* error) {
    Close();
    void* handle = LoadModule(path, error);
    if (handle == nullptr) return false;
    m_Handle = handle;
    // The && chain stops at the first missing symbol, so the error names only that entry point.
    if (Resolve(handle, "ACFRegisterPlugin", &RegisterPlugin, error) &&
        Resolve(handle, "ACFRegisterComponent", &RegisterComponent, error) &&
        Resolve(handle, "ACFGetClassFactory", &GetClassFactory, error) &&
        Resolve(handle, "ACFCanUnloadNow", &CanUnloadNow, error) &&
        Resolve(handle, "ACFStartup", &Startup, error) && Resolve(handle, "ACFShutdown", &Shutdown, error)) {
        return true;
    }
    // Nulls the pointers already resolved and unloads the module.
    Close();
    return false;
}

void CPluginLibrary::Abandon() {
    // With the handle cleared first, Close only nulls the pointers and skips UnloadModule.
    m_Handle = nullptr;
    Close();
}

void CPluginLibrary::Close() {
    RegisterPlugin = nullptr;
    RegisterComponent = nullptr;
    GetClassFactory = nullptr;
    CanUnloadNow = nullptr;
    Startup = nullptr;
    Shutdown = nullptr;
    if (m_Handle != nullptr) {
        UnloadModule(m_Handle);
        m_Handle = nullptr;
    }
}

}  // namespace kphost
