#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <fitsio.h>

#include "luFitsGrow.h"

namespace lufits {

/// Where the bytes of a FITS file come from: the file on disk, or memory
/// holding the inflated contents of a gzip or zip file. The first bytes decide,
/// never the name; cfitsio's extended file-name syntax is never applied.
class Source {
public:
    Source() = default;
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    /// Checks that `path` is a readable regular file and inflates it when it is
    /// compressed. False with `error` set otherwise.
    bool load(const std::string& path, std::string& error);
    /// Opens the bytes with cfitsio (read only).
    int open(fitsfile** f, int& status);

    /// Bytes that cfitsio sees: the file size, or the inflated size.
    std::uint64_t size() const { return m_memory ? m_size : m_file_size; }
    bool loaded() const { return m_loaded; }
    /// Makes the bytes at least `size` long, the missing ones zeros (for files
    /// whose last FITS block is short): a file on disk is mapped, not copied.
    /// False when it cannot be read.
    bool pad_to(std::uint64_t size);
    void release();
    /// Copies n bytes at `offset` of what cfitsio sees; false past the end.
    bool read_at(std::uint64_t offset, char* out, std::size_t n) const;

private:
    bool inflate_gzip(std::string& error);
    bool inflate_zip(std::string& error);
    bool map_padded(std::uint64_t size);

    std::string m_path;
    std::uint64_t m_file_size = 0;
    void* m_memory = nullptr; ///< malloc'ed or mapped; cfitsio keeps the address of this pointer
    std::size_t m_size = 0;
    bool m_mapped = false;
    bool m_loaded = false;
};

} // namespace lufits
