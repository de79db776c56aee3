#pragma once

#include <cstddef>
#include <cstdint>

// Bounds-checked passes over the compressed stream of one tile. cfitsio's
// decoders trust the stream: a corrupt one makes them read past the end of
// the tile's bytes or, for HCOMPRESS, write past the tile's pixels. Each pass
// consumes the stream exactly as the decoder does, without producing pixels,
// and is false where the decoder would leave its input or its output.
namespace lufits {

/// A RICE stream of `pixels` values of `bytepix` bytes (1, 2, anything else
/// is 4) coded in blocks of `block` pixels.
bool rice_stream_fits(const unsigned char* data, std::size_t size, std::uint64_t pixels, int block,
                      int bytepix);

/// An HCOMPRESS stream whose image must hold exactly `pixels` values.
bool hcompress_stream_fits(const unsigned char* data, std::size_t size, std::uint64_t pixels);

/// A PLIO line list of `words` 16-bit words.
bool plio_list_fits(const short* list, std::size_t words);

} // namespace lufits
