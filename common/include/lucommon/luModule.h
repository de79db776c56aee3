#pragma once

#include <dlfcn.h>
#include <string>

// A library that keeps a dependency of its own out of the programs' start-up
// puts the code calling it in a module beside itself and loads that module on
// first use. These find the module's entry point.
namespace lucommon {

/// The folder, with its final '/', of the library holding `anchor`.
inline std::string module_folder(const void* anchor) {
    Dl_info info{};
    if (!dladdr(anchor, &info) || !info.dli_fname)
        return {};
    const std::string file = info.dli_fname;
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

/// The entry `entry` of the module `module`: already in the process (a program
/// built with the module's sources inside), else from the module in the folder
/// of the library holding `anchor`. Null, with the loader's reason in
/// `problem`, when the module or a library it needs cannot be loaded.
inline void* module_entry(const void* anchor, const char* module, const char* entry,
                          std::string& problem) {
    if (void* found = dlsym(RTLD_DEFAULT, entry))
        return found;
    void* handle = dlopen((module_folder(anchor) + module).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        problem = why ? why : module;
        return nullptr;
    }
    void* found = dlsym(handle, entry);
    if (!found)
        problem = std::string(module) + " has no " + entry;
    return found;
}

/// The table that the module's entry `entry` hands back, as module_entry finds it.
template <class Table>
const Table* module_table(const void* anchor, const char* module, const char* entry,
                          std::string& problem) {
    using EntryFunction = const Table* (*)();
    void* found = module_entry(anchor, module, entry, problem);
    return found ? reinterpret_cast<EntryFunction>(found)() : nullptr;
}

} // namespace lucommon
