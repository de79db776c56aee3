#pragma once

#include "formats/raster/luTiffLayout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tiffio.h>

/// The pixels of a TIFF image as blue, green, red 16-bit samples, with the
/// range of the stored samples; without pixels, `why` says why.
struct luTiffPixels {
    std::unique_ptr<unsigned short[]> data;
    double min = 65535.0;
    double max = 0.0;
    luTiffLayout layout;
    std::string why;
};

/// Reads the current image of `tif` (a file of `file_bytes` bytes) line by
/// line or tile by tile.
luTiffPixels lu_read_tiff(TIFF* tif, std::uint64_t file_bytes);
