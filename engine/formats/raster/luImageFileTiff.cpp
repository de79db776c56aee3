#include "lucore/luImageFileTiff.h"
#include "formats/raster/luPixelAlloc.h"
#include "formats/raster/luTiffOpen.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace {

/// Deflate and LZW shrink flat data by three orders of magnitude at most;
/// a compressed file that claims more pixels than that is corrupt.
constexpr std::uint64_t max_compression_ratio = 4096;

struct Layout {
    std::uint32_t xdim = 0;
    std::uint32_t ydim = 0;
    std::uint16_t samples = 0;
    std::uint16_t bits = 0;

    std::uint64_t row_bytes(std::uint32_t width) const {
        return std::uint64_t(width) * samples * (bits / 8);
    }
};

/// Converted pixels (blue, green, red) with the range of the stored samples.
struct Pixels {
    std::unique_ptr<unsigned short[]> data;
    double min = 65535.0;
    double max = 0.0;
};

std::uint64_t file_bytes(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

/// One stored row of `n` pixels of S samples into 16-bit blue, green, red.
/// 8-bit samples are widened by 257; 16-bit samples widen the range.
template <class S, int Samples>
void convert_row(const S* src, std::uint32_t n, unsigned short* dst, Pixels& px) {
    constexpr unsigned widen = sizeof(S) == 1 ? 257 : 1;
    unsigned lo = 65535, hi = 0;
    for (std::uint32_t x = 0; x < n; ++x, src += Samples, dst += 3) {
        const unsigned r = src[0] * widen;
        const unsigned g = (Samples == 3 ? src[1] : src[0]) * widen;
        const unsigned b = (Samples == 3 ? src[2] : src[0]) * widen;
        dst[0] = static_cast<unsigned short>(b);
        dst[1] = static_cast<unsigned short>(g);
        dst[2] = static_cast<unsigned short>(r);
        lo = std::min({lo, r, g, b});
        hi = std::max({hi, r, g, b});
    }
    if constexpr (sizeof(S) == 2) {
        px.min = std::min(px.min, double(lo));
        px.max = std::max(px.max, double(hi));
    }
}

void convert(const void* src, std::uint32_t n, const Layout& l, unsigned short* dst, Pixels& px) {
    const auto* s8 = static_cast<const std::uint8_t*>(src);
    const auto* s16 = static_cast<const std::uint16_t*>(src);
    if (l.bits == 16 && l.samples == 3)
        convert_row<std::uint16_t, 3>(s16, n, dst, px);
    else if (l.bits == 16)
        convert_row<std::uint16_t, 1>(s16, n, dst, px);
    else if (l.samples == 3)
        convert_row<std::uint8_t, 3>(s8, n, dst, px);
    else
        convert_row<std::uint8_t, 1>(s8, n, dst, px);
}

/// Only contiguous 8- or 16-bit grey or RGB data, and no more pixels than the file can hold.
bool readable(TIFF* tif, const Layout& l, const std::string& path) {
    std::uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (l.xdim < 1 || l.ydim < 1 || (l.samples != 1 && l.samples != 3) ||
        (l.bits != 8 && l.bits != 16) || (l.samples == 3 && planar != PLANARCONFIG_CONTIG))
        return false;
    const std::uint64_t bytes = l.row_bytes(l.xdim) * l.ydim;
    const std::uint64_t ratio = compression == COMPRESSION_NONE ? 1 : max_compression_ratio;
    return bytes <= file_bytes(path) * ratio;
}

bool read_strips(TIFF* tif, const Layout& l, Pixels& px) {
    const tmsize_t size = TIFFScanlineSize(tif);
    if (size < 0 || std::uint64_t(size) < l.row_bytes(l.xdim))
        return false;
    std::unique_ptr<unsigned char[]> line(new (std::nothrow) unsigned char[size]);
    if (!line)
        return false;
    for (std::uint32_t y = 0; y < l.ydim; ++y) {
        if (TIFFReadScanline(tif, line.get(), y, 0) < 0)
            return false;
        convert(line.get(), l.xdim, l, px.data.get() + std::size_t(y) * l.xdim * 3, px);
    }
    return true;
}

/// Tiled files cannot be read line by line: each tile's rows go to their place.
bool read_tiles(TIFF* tif, const Layout& l, Pixels& px) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t size = TIFFTileSize(tif);
    if (tw < 1 || th < 1 || size < 0 || std::uint64_t(size) < l.row_bytes(tw) * th)
        return false;
    std::unique_ptr<unsigned char[]> tile(new (std::nothrow) unsigned char[size]);
    if (!tile)
        return false;
    for (std::uint32_t y0 = 0; y0 < l.ydim; y0 += th) {
        for (std::uint32_t x0 = 0; x0 < l.xdim; x0 += tw) {
            if (TIFFReadTile(tif, tile.get(), x0, y0, 0, 0) < 0)
                return false;
            const std::uint32_t w = std::min(tw, l.xdim - x0), h = std::min(th, l.ydim - y0);
            for (std::uint32_t r = 0; r < h; ++r)
                convert(tile.get() + r * l.row_bytes(tw), w, l,
                        px.data.get() + (std::size_t(y0 + r) * l.xdim + x0) * 3, px);
        }
    }
    return true;
}

bool read_pixels(TIFF* tif, const Layout& l, const std::string& path, Pixels& px) {
    if (!readable(tif, l, path))
        return false;
    std::uint16_t photometric = 0, compression = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    px.data.reset(lu_new_pixels<unsigned short>(std::size_t(l.xdim) * l.ydim * 3));
    if (!px.data)
        return false;
    const bool ok = TIFFIsTiled(tif) ? read_tiles(tif, l, px) : read_strips(tif, l, px);
    if (!ok)
        px.data.reset();
    return ok;
}

} // namespace

bool luImageBodyTiff::load(const std::string& path) {
    free_pixels();
    TIFF* tif = lu_tiff_open(path, "r");
    if (!tif)
        return false;
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.xdim);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.ydim);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    Pixels px;
    const bool ok = read_pixels(tif, l, path, px);
    TIFFClose(tif);
    if (!ok)
        return false;
    set_pixels(px.data.release(), int(l.xdim), int(l.ydim));
    if (l.bits == 16) {
        set_range(px.min, px.max);
        return true;
    }
    set_range(0.0, 65535.0);
    mark_widened();
    return true;
}

void luImageBodyTiff::mark_widened() {
    static const luImageHeader::Pair note{"MakerNote",
                                          "Image data converted from 8bit to 16bit on import"};
    luImageHeader* header = file()->header();
    for (const auto& pair : *header)
        if (pair == note)
            return;
    header->push_back(note.first, note.second);
}

luImageFileTiff::luImageFileTiff(const std::string& path) : luImageFileRgb16(path) {
    m_header.read(path);
}

luImageBody* luImageFileTiff::body() {
    if (!m_body.samples()) {
        m_body.load(m_path);
        m_header.set_bitpix(16);
        m_header.set_xdim(m_body.xdim());
        m_header.set_ydim(m_body.ydim());
    }
    return &m_body;
}

bool luImageFileTiff::save(const std::string& path, luImageOptions* options) {
    return save_restoring(path, options);
}
