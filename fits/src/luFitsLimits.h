#pragma once

#include "luFitsSource.h"

#include <cstdint>
#include <fitsio.h>
#include <initializer_list>
#include <string>

// Checks made before cfitsio is let near a header or a pixel: it trusts sizes
// that the file declares and allocates (or divides) by them.
namespace lufits {

/// False, with the reason in `why`, when the header that starts at `offset`
/// has no END card within the file, or holds values that cfitsio trusts when
/// it reads the header: more than the 999 table fields the standard allows (it
/// allocates a column description for each), tile and axis sizes or a RICE
/// block size of a compressed image below 1 (it divides by them), and values
/// that its conversions cannot report.
bool header_is_sane(const Source& source, std::uint64_t offset, std::string& why);

/// The table that holds a tile-compressed image lies inside the file of
/// `size` bytes, its tiles are sane, and `bytes` of image can come out of its
/// compressed data (between `start` and `end`). `what` says why not.
bool compressed_size_fits(fitsfile* f, int naxis, const long long* naxes, std::uint64_t bytes,
                          long long start, long long end, std::uint64_t size,
                          const std::string& claim, std::string& what);

/// Every tile of the current tile-compressed image can go through cfitsio's
/// decoder without it reading or writing outside the tile's buffers.
bool tiles_decodable(fitsfile* f);

/// The product, or UINT64_MAX when it overflows.
std::uint64_t saturating_product(std::initializer_list<std::uint64_t> factors);

} // namespace lufits
