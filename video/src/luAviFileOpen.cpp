#include "luclip/luAviFile.h"
#include "luclip/luAviMessage.h"

#include <dlfcn.h>
#include <mutex>
#include <string>

// The reader and FFmpeg, with the hundred libraries FFmpeg brings, live in a
// module of their own that is loaded on the first open of a video, so that
// programs that read no video never load them.

namespace {

using ReaderOpen = luAviFile* (*)(const char*);

constexpr char entry_name[] = "lu_avi_reader_open";
constexpr char module_name[] = "libluclip_reader.so";

/// The folder of this library, where the module stands beside it.
std::string own_folder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&lu_avi_message), &info) || !info.dli_fname)
        return {};
    const std::string file = info.dli_fname;
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

/// The reader's entry: already in the process (a program built with the
/// reader inside), else from the module beside this library.
ReaderOpen find_reader(std::string& problem) {
    if (void* entry = dlsym(RTLD_DEFAULT, entry_name))
        return reinterpret_cast<ReaderOpen>(entry);
    void* module = dlopen((own_folder() + module_name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        problem = why ? why : module_name;
        return nullptr;
    }
    return reinterpret_cast<ReaderOpen>(dlsym(module, entry_name));
}

} // namespace

luAviFile::~luAviFile() = default;

luAviFile* luAviFile::open(const std::string& path) {
    static std::string problem;
    static const ReaderOpen reader = find_reader(problem);
    if (!reader) {
        lu_avi_message("Unable to open " + path + ": the video reader is missing (" + problem + ")",
                       "AVIFileOpen");
        return nullptr;
    }
    return reader(path.c_str());
}
