/*
 * Checks the tiles of the compressed image in the current HDU before any is decoded. For each
 * table row it works out how many pixels the tile should have, reads the length of its data, and
 * lets the pass for that compression type walk the bytes. The first tile that fails ends the
 * check.
 */
#include "luFitsLimits.h"
#include "luFitsStreams.h"

#include <algorithm>
#include <vector>

namespace lufits {

namespace {

/// Pixels of the tile stored in `row` (1-based); edge tiles are cut to the image.
std::uint64_t tile_pixels(const FITSfile& c, long long row) {
    std::uint64_t index = std::uint64_t(row - 1), pixels = 1;
    for (int d = 0; d < c.zndim && d < MAX_COMPRESS_DIM; ++d) {
        // The 0 keeps the division below from a zero divisor, and tiles_decodable takes it as a
        // failure.
        if (c.tilesize[d] < 1 || c.znaxis[d] < 1)
            return 0;
        const std::uint64_t size = std::uint64_t(c.tilesize[d]), axis = std::uint64_t(c.znaxis[d]);
        // Splits the row index into one tile position per axis, first axis fastest. An axis of 100
        // with tiles of 30 has 4 tiles; row 4 is at position 3 and gets min(30, 100 - 90) = 10
        // pixels, while row 5 starts the next line of tiles.
        const std::uint64_t tiles = (axis - 1) / size + 1, at = index % tiles;
        index /= tiles;
        pixels *= std::min(size, axis - at * size);
    }
    return pixels;
}

/// The compressed stream of one tile, checked by the pass that matches cfitsio's decoder.
bool stream_decodable(fitsfile* f, const FITSfile& c, long long row, long long length,
                      std::uint64_t pixels, int& status) {
    if (c.compress_type == PLIO_1) {
        // For PLIO the length counts 16-bit words, not bytes.
        std::vector<short> words(static_cast<std::size_t>(length));
        fits_read_col(f, TSHORT, c.cn_compressed, row, 1, length, nullptr, words.data(), nullptr,
                      &status);
        return status <= 0 && plio_list_fits(words.data(), words.size());
    }
    // Other compression types have no pass here and are accepted as they are.
    if (c.compress_type != RICE_1 && c.compress_type != HCOMPRESS_1)
        return true;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
    if (fits_read_col(f, TBYTE, c.cn_compressed, row, 1, length, nullptr, bytes.data(), nullptr,
                      &status) > 0)
        return false;
    if (c.compress_type == RICE_1)
        return rice_stream_fits(bytes.data(), bytes.size(), pixels, c.rice_blocksize,
                                c.rice_bytepix);
    return hcompress_stream_fits(bytes.data(), bytes.size(), pixels);
}

} // namespace

bool tiles_decodable(fitsfile* f) {
    const FITSfile& c = *f->Fptr;
    int status = 0;
    long long rows = 0;
    // Without a column of compressed data there is nothing to check and the result is true; a
    // failed row count gives false.
    if (c.cn_compressed < 1 || fits_get_num_rowsll(f, &rows, &status) > 0)
        return status <= 0;
    for (long long row = 1; row <= rows; ++row) {
        const std::uint64_t pixels = tile_pixels(c, row);
        long long length = 0, offset = 0;
        if (pixels == 0 ||
            fits_read_descriptll(f, c.cn_compressed, row, &length, &offset, &status) > 0)
            return false;
        if (length > 0 && !stream_decodable(f, c, row, length, pixels, status))
            return false;
        // cfitsio reads a tile stored without compression straight into the
        // tile's pixels.
        if (length == 0 && c.cn_uncompressed >= 1 &&
            (fits_read_descriptll(f, c.cn_uncompressed, row, &length, &offset, &status) > 0 ||
             std::uint64_t(length) > pixels))
            return false;
    }
    return true;
}

} // namespace lufits
