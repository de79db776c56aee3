#pragma once

#include "lucam/luRawFile.h"

#include <cstdint>
#include <memory>
#include <string>

class luImageHeader;

/// Which colour (0 red, 1 green, 2 blue) the sensor pixel in stored row r,
/// column c has: colour[r % 2][c % 2].
struct luBayerLayout {
    int colour[2][2] = {{0, 1}, {1, 2}};
};

/// The pattern of the header's BAYERPAT card in capitals without quotes and
/// blanks, when it is one of the four; else "".
std::string lu_bayer_pattern(const luImageHeader& header);

/// The layout of a mosaic of `ydim` rows whose pattern (four letters) is
/// given, as the capture programs write it, for the rows from the top of the
/// picture, shifted by XBAYROFF columns and YBAYROFF rows: from the first
/// stored row, or from the last one when the rows are stored bottom-up.
luBayerLayout lu_bayer_layout(const std::string& pattern, int xoff, int yoff, int ydim,
                              bool bottom_up);

/// De-mosaics `mono` (xdim x ydim values, negative ones taken as 0, values
/// above 65535 as 65535) into a new array of interleaved blue, green, red
/// samples: the raw options keep each value in its own colour, the others
/// interpolate. Null when the memory cannot be had.
std::unique_ptr<unsigned short[]> lu_demosaic(const std::uint32_t* mono, int xdim, int ydim,
                                              bool is_signed, const luBayerLayout& layout,
                                              luRawFile::bayer_opt opt);

/// The four-letter pattern of a raw option (RAW_BGGR ... RAW_RGGB), "" for the others.
std::string lu_raw_option_pattern(luRawFile::bayer_opt opt);

class luImageFile;

/// The layout of a FITS file's mosaic for the option: the raw options lay the
/// values out by their own pattern, the others interpolate by the file's.
/// False when the file records no pattern.
bool lu_file_bayer_layout(luImageFile& file, luRawFile::bayer_opt opt, int ydim,
                          luBayerLayout& out);
