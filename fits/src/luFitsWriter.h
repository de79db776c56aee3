#pragma once

#include "lufits/luFitsFile.h"

#include <cstdint>
#include <fitsio.h>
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
/// Writes `planes` planes (1 or 3) of job.xdim x job.ydim floats, plane after
/// plane, as a 32-bit floating-point image, taking them part by part from `values`.
bool write_floats(const std::string& path, int planes, const luFitsFile::FloatValues& values,
                  const WriteJob& job);
/// Copies `planes` planes of job.xdim x job.ydim values of the open image
/// `from` into a new floating-point image (bitpix -64: double, else float),
/// read in that type so that float data and NaN pass unchanged.
bool copy_floats(const std::string& path, fitsfile* from, int planes, const WriteJob& job);

} // namespace lufits
