#include "luclip/luAviFile.h"
#include "luclip/luAviMessage.h"

#include "lucommon/luModule.h"

#include <string>

// The reader and FFmpeg, with the hundred libraries FFmpeg brings, live in a
// module of their own that is loaded on the first open of a video, so that
// programs that read no video never load them.

namespace {

using ReaderOpen = luAviFile* (*)(const char*);

/// The reader's entry: already in the process (a program built with the
/// reader inside), else from the module beside this library.
ReaderOpen find_reader(std::string& problem) {
    return reinterpret_cast<ReaderOpen>(
        lucommon::module_entry(reinterpret_cast<const void*>(&lu_avi_message),
                               "libluclip_reader.so", "lu_avi_reader_open", problem));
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
