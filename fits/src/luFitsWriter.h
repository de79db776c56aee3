#pragma once

#include "lufits/luFitsFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lufits {

/// What a save writes besides the pixels.
struct WriteJob {
    long xdim = 0;
    long ydim = 0;
    bool source_signed = false; ///< monochrome values are two's complement
    const std::vector<luFitsFile::Card>* cards = nullptr;
    const std::vector<luFitsFile::Record>* records = nullptr; ///< cards taken over, with comments
    luFitsFile::saveOptions options;
};

/// Writes a monochrome image: bitpix 16 signed 16-bit, 40 unsigned 32-bit,
/// anything else unsigned 16-bit. Values the output cannot hold saturate.
/// The file appears under `path` only once it is complete.
bool write_mono(const std::string& path, const std::uint32_t* pixels, const WriteJob& job);
/// Writes interleaved blue, green, red samples as unsigned 16-bit planes red,
/// green, blue.
bool write_colour(const std::string& path, const unsigned short* pixels, const WriteJob& job);

} // namespace lufits
