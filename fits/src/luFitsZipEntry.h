#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// libzip, with the compressors it brings, lives in a module of its own that
// lufits loads on the first zipped FITS file, so that programs reading plain
// or gzipped files never load it.
namespace lufits {

struct ZipEntry {
    /// Inflates the first file of the zip archive at `path` (`file_size`
    /// bytes) into `*memory`, malloc'ed, of `*size` bytes. False with `*error`
    /// set otherwise; `*memory` is then for the caller to free.
    bool (*inflate)(const char* path, std::uint64_t file_size, void** memory, std::size_t* size,
                    std::string* error);
};

/// The module's table, loaded on the first call; null, with the loader's
/// reason in `problem`, when the module or libzip cannot be loaded.
const ZipEntry* zip_entry(std::string& problem);

} // namespace lufits

extern "C" const lufits::ZipEntry* lu_fits_zip_entry();
