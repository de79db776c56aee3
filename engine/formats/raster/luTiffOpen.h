#pragma once

#include <cstdint>
#include <string>
#include <tiffio.h>
#include <vector>

class luAtomicFile;

/// TIFFOpen for reading with this handle's warnings kept quiet and its
/// errors kept, never printed: libtiff's text of the last error goes to
/// `*errors` when it is given. No process-wide handler is touched.
TIFF* lu_tiff_open(const std::string& path, std::string* errors = nullptr);

/// What libtiff writes, gathered in memory and handed to the temporary of a
/// luAtomicFile in large blocks: a file of one row per strip costs a few
/// system calls instead of a write and a seek per row. Write failures are
/// recorded in the luAtomicFile with their system error.
class luTiffOutput {
public:
    explicit luTiffOutput(luAtomicFile& out) : m_out(out) {}

    /// Writes everything gathered so far; false when the file could not take it.
    bool flush();

    std::int64_t read(void* buf, std::int64_t n);
    std::int64_t write(const void* buf, std::int64_t n);
    std::uint64_t seek(std::uint64_t offset, int whence);
    std::uint64_t size() const { return m_end; }

private:
    luAtomicFile& m_out;
    std::vector<unsigned char> m_pending;
    std::uint64_t m_base = 0; ///< file offset of m_pending's first byte
    std::uint64_t m_pos = 0;
    std::uint64_t m_end = 0;
};

/// A TIFF written through `out`; call out.flush() after TIFFFlush. libtiff's
/// own error texts go to `*errors`.
TIFF* lu_tiff_create(luTiffOutput& out, const std::string& name, std::string* errors);
