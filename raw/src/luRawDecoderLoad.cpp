#include "luRawDecoderEntry.h"

#include <dlfcn.h>

namespace {

using EntryFunction = const lucam::DecoderEntry* (*)();

constexpr char entry_name[] = "lu_raw_decoder_entry";
constexpr char module_name[] = "liblucam_decoder.so";

/// The folder of this library, where the module stands beside it.
std::string own_folder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&luRawFile::cancel_requested), &info) || !info.dli_fname)
        return {};
    const std::string file = info.dli_fname;
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

/// The decoder's table: already in the process (a program built with the
/// decoder inside), else from the module beside this library.
const lucam::DecoderEntry* load_entry(std::string& problem) {
    void* entry = dlsym(RTLD_DEFAULT, entry_name);
    if (!entry) {
        void* module = dlopen((own_folder() + module_name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = dlerror();
            problem = why ? why : module_name;
            return nullptr;
        }
        entry = dlsym(module, entry_name);
    }
    if (!entry) {
        problem = std::string(module_name) + " has no " + entry_name;
        return nullptr;
    }
    return reinterpret_cast<EntryFunction>(entry)();
}

} // namespace

namespace lucam {

const DecoderEntry* decoder_entry(std::string& problem) {
    static std::string why;
    static const DecoderEntry* const entry = load_entry(why);
    problem = why;
    return entry;
}

} // namespace lucam
