#pragma once

#include "lucore/luImageHeaderExif.h"

#include <cstdint>
#include <string>
#include <tiffio.h>
#include <vector>

/// What the first image of a TIFF holds, read from its tags alone, and
/// whether the reader can turn it into 16-bit colour.
struct luTiffLayout {
    enum Kind { grey, rgb, palette, bilevel };

    std::uint32_t xdim = 0;
    std::uint32_t ydim = 0;
    std::uint16_t samples = 0;
    std::uint16_t bits = 0;
    std::uint16_t photometric = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    Kind kind = grey;
    bool min_is_white = false;
    /// Red, green, blue of every palette index, scaled to 16 bits.
    std::vector<unsigned short> colour_map;
    /// Why the image cannot be read; empty when it can.
    std::string refusal;

    /// Bytes of `width` stored pixels.
    std::uint64_t row_bytes(std::uint32_t width) const {
        return (std::uint64_t(width) * samples * bits + 7) / 8;
    }
    /// 8-bit samples or an 8-bit colour map: the values were widened by 257.
    bool from_8_bits() const { return m_from_8_bits; }
    void set_from_8_bits(bool v) { m_from_8_bits = v; }

private:
    bool m_from_8_bits = false;
};

/// Reads and checks the tags of the current image of `tif`; the file's size
/// bounds the pixels it can claim.
luTiffLayout lu_tiff_layout(TIFF* tif, std::uint64_t file_bytes);

/// The camera's clock of the file, DateTimeOriginal from its EXIF directory,
/// else DateTime: appended to `header` as pairs and taken as its image time.
void lu_tiff_read_times(TIFF* tif, luImageHeaderExif& header);
