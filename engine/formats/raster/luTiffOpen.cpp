/*
 * Connects libtiff to the caller's error string and, for writing, to a luAtomicFile. A file to
 * read is opened by path; a file to write goes through luTiffOutput, which the client procedures
 * reach through the handle. It gathers bytes that extend the file and writes them out before any
 * read or rewrite, so the descriptor is up to date whenever it is used directly. A last flush() is
 * needed once libtiff has finished, because the tail may still be in memory.
 */
#include "formats/raster/luTiffOpen.h"
#include "model/luAtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each message replaces the one before and is cut to 511 characters. Returning 1 marks it as
// handled, so libtiff does not go on to its global handler.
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
    // The opened handle keeps this pointer after the options are freed, so the string must live
    // until TIFFClose.
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignore, nullptr);
    return options;
}

// Client procedures over a luTiffOutput.

luTiffOutput& output(thandle_t h) {
    return *static_cast<luTiffOutput*>(h);
}

tmsize_t read_proc(thandle_t h, void* buf, tmsize_t n) {
    return tmsize_t(output(h).read(buf, n));
}

tmsize_t write_proc(thandle_t h, void* buf, tmsize_t n) {
    return tmsize_t(output(h).write(buf, n));
}

toff_t seek_proc(thandle_t h, toff_t off, int whence) {
    return toff_t(output(h).seek(off, whence));
}

// The descriptor belongs to the luAtomicFile, so closing the TIFF neither closes it nor flushes
// the gathered bytes.
int close_proc(thandle_t) {
    return 0;
}

toff_t size_proc(thandle_t h) {
    return toff_t(output(h).size());
}

// Zero means that no mapping is available, and libtiff falls back to read_proc.
int map_proc(thandle_t, void**, toff_t*) {
    return 0;
}

void unmap_proc(thandle_t, void*, toff_t) {}

constexpr std::size_t block = std::size_t(1) << 20;

} // namespace

bool luTiffOutput::flush() {
    // With nothing gathered, the result still reports an earlier write failure.
    if (m_pending.empty())
        return !m_out.failed();
    if (::lseek(m_out.fd(), off_t(m_base), SEEK_SET) < 0) {
        m_out.fail(errno);
        return false;
    }
    const bool written = m_out.write(m_pending.data(), m_pending.size());
    m_base += m_pending.size();
    m_pending.clear();
    return written;
}

std::int64_t luTiffOutput::read(void* buf, std::int64_t n) {
    if (!flush() || ::lseek(m_out.fd(), off_t(m_pos), SEEK_SET) < 0)
        return -1;
    const ssize_t got = ::read(m_out.fd(), buf, std::size_t(n));
    if (got > 0)
        m_pos += std::uint64_t(got);
    return got;
}

// Bytes that continue the file are gathered; anything else (libtiff
// rewriting its header or a directory) goes to the file at once.
std::int64_t luTiffOutput::write(const void* buf, std::int64_t n) {
    const auto* bytes = static_cast<const unsigned char*>(buf);
    // Example: with m_end at 1000, a write at 1000 is gathered, while 4 bytes at offset 4 go
    // straight to the file and leave m_end at 1000.
    if (m_pos == m_end) {
        if (m_pending.empty())
            m_base = m_end;
        m_pending.insert(m_pending.end(), bytes, bytes + n);
        m_pos = m_end += std::uint64_t(n);
        return m_pending.size() < block || flush() ? n : -1;
    }
    if (!flush() || ::lseek(m_out.fd(), off_t(m_pos), SEEK_SET) < 0 ||
        !m_out.write(bytes, std::size_t(n)))
        return -1;
    m_pos += std::uint64_t(n);
    m_end = std::max(m_end, m_pos);
    return n;
}

// Only m_pos moves here; the descriptor is positioned when bytes are really transferred.
std::uint64_t luTiffOutput::seek(std::uint64_t offset, int whence) {
    if (whence == SEEK_CUR)
        offset += m_pos;
    else if (whence == SEEK_END)
        offset += m_end;
    m_pos = offset;
    return m_pos;
}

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

TIFF* lu_tiff_create(luTiffOutput& out, const std::string& name, std::string* errors) {
    TIFFOpenOptions* options = quiet_options(errors);
    if (!options)
        return nullptr;
    TIFF* tif = TIFFClientOpenExt(name.c_str(), "w", &out, read_proc, write_proc, seek_proc,
                                  close_proc, size_proc, map_proc, unmap_proc, options);
    TIFFOpenOptionsFree(options);
    return tif;
}
