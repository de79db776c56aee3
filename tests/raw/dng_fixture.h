#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rawtest {

/// A small uncompressed DNG written with libtiff, for tests that need a raw
/// file whose sensor values are known.
struct DngFixture {
    int width = 32;
    int height = 24;
    /// Colour of the 2 x 2 filter cells in row order (0 red, 1 green, 2 blue),
    /// for a mosaic; ignored by linear files.
    std::uint8_t cfa[4] = {0, 1, 1, 2};
    /// 1 for a mosaic (one value per pixel), 3 for a linear (already
    /// de-mosaiced) file with red, green, blue per pixel.
    int samples = 1;
    std::uint16_t black = 64;
    std::uint16_t white = 4095;
    /// width x height x samples values, row-major from the top row.
    std::vector<std::uint16_t> values;
    std::string model = "Sensor One";
    /// TIFF orientation (1 = as stored, 6 = turn 90 degrees clockwise to view).
    std::uint16_t orientation = 1;

    /// Distinct values below `white` for every sample.
    void fill_distinct();
    bool write(const std::string& path) const;
};

/// The filter cells of the four raw options' patterns, in option order.
extern const std::uint8_t option_cfa[4][4];

} // namespace rawtest
