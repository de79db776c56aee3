#pragma once

#include <cstdint>
#include <fitsio.h>

namespace lufits {

/// How the values of an image reach the 32-bit buffer.
enum class Reading {
    unsigned_short, ///< exact, read as 16-bit and widened (BITPIX 8, unsigned 16-bit)
    offset_short,   ///< unsigned 16-bit stored as BITPIX 16 + BZERO 32768, uncompressed:
                    ///< read unscaled, the offset applied while widening
    unsigned_int,   ///< exact (unsigned 32-bit)
    signed_int,     ///< two's complement (signed 16- and 32-bit, signed bytes)
    floating,       ///< rounded and clamped; data within 0..1 scaled by 65535
};

/// The reading for cfitsio's equivalent image type (after BZERO and BSCALE).
Reading reading_for(int equivalent_type);
/// The same, knowing the stored BITPIX and whether the image is tile-compressed.
Reading reading_for(int bitpix, int equivalent_type, bool compressed);

struct Plane {
    long xdim = 0;
    long ydim = 0;
    Reading reading = Reading::unsigned_int;
};

/// Reads the first plane into `out` (xdim x ydim values) and its lowest and
/// highest value (signed for signed data).
bool read_mono(fitsfile* f, const Plane& p, std::uint32_t* out, double& min, double& max,
               int& status);
/// Whether the values of `p` are unsigned 16-bit (read_unsigned16 reads them).
bool holds_unsigned16(const Plane& p);
/// Reads the first plane of unsigned 16-bit data into `out` (xdim x ydim
/// values): the values read_mono gives.
bool read_unsigned16(fitsfile* f, const Plane& p, std::uint16_t* out, int& status);
/// Reads planes red, green, blue into `out` as interleaved blue, green, red,
/// values clamped to 0..65535, with the lowest and highest sample.
bool read_colour(fitsfile* f, const Plane& p, unsigned short* out, double& min, double& max,
                 int& status);

} // namespace lufits
