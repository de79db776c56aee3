#include "formats/raster/luTiffOpen.h"
#include "model/luAtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int keep_error(TIFF*, void* user_data, const char*, const char* fmt, va_list ap) {
    if (auto* errors = static_cast<std::string*>(user_data)) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        *errors = text;
    }
    return 1;
}

int ignore(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

TIFFOpenOptions* quiet_options(std::string* errors) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignore, nullptr);
    return options;
}

// Client procedures over the temporary of a luAtomicFile.

tmsize_t read_proc(thandle_t h, void* buf, tmsize_t n) {
    const int fd = static_cast<luAtomicFile*>(h)->fd();
    return tmsize_t(::read(fd, buf, std::size_t(n)));
}

tmsize_t write_proc(thandle_t h, void* buf, tmsize_t n) {
    auto* out = static_cast<luAtomicFile*>(h);
    return out->write(buf, std::size_t(n)) ? n : tmsize_t(-1);
}

toff_t seek_proc(thandle_t h, toff_t off, int whence) {
    const off_t at = ::lseek(static_cast<luAtomicFile*>(h)->fd(), off_t(off), whence);
    return at < 0 ? toff_t(-1) : toff_t(at);
}

int close_proc(thandle_t) {
    return 0;
}

toff_t size_proc(thandle_t h) {
    struct stat st {};
    return ::fstat(static_cast<luAtomicFile*>(h)->fd(), &st) == 0 ? toff_t(st.st_size) : 0;
}

int map_proc(thandle_t, void**, toff_t*) {
    return 0;
}

void unmap_proc(thandle_t, void*, toff_t) {}

} // namespace

TIFF* lu_tiff_open(const std::string& path, std::string* errors) {
    TIFFOpenOptions* options = quiet_options(errors);
    if (!options)
        return nullptr;
    TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!tif && errors && errors->empty())
        *errors = "not a readable TIFF file";
    return tif;
}

TIFF* lu_tiff_create(luAtomicFile& out, const std::string& name, std::string* errors) {
    TIFFOpenOptions* options = quiet_options(errors);
    if (!options)
        return nullptr;
    TIFF* tif = TIFFClientOpenExt(name.c_str(), "w", &out, read_proc, write_proc, seek_proc,
                                  close_proc, size_proc, map_proc, unmap_proc, options);
    TIFFOpenOptionsFree(options);
    return tif;
}
