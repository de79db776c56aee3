#pragma once

#include "model/luDemosaic.h"

#include <array>
#include <cstddef>
#include <vector>

// The interpolations of a colour sensor's mosaic. Every one writes xdim x ydim
// pixels of interleaved blue, green, red samples; rows are independent, so
// each works on the band of rows [first, end) it is given.

/// Sample index of a colour (0 red, 1 green, 2 blue) in a pixel stored blue, green, red.
constexpr int lu_sample_of(int colour) {
    return 2 - colour;
}

/// A mosaic of 16-bit values and its layout.
class luMosaic {
public:
    luMosaic(const unsigned short* values, int xdim, int ydim, const luBayerLayout& layout)
        : m_v(values), m_x(xdim), m_y(ydim), m_layout(layout) {}

    int xdim() const { return m_x; }
    int ydim() const { return m_y; }
    int colour(int row, int column) const { return m_layout.colour[row & 1][column & 1]; }
    int v(int row, int column) const { return m_v[std::size_t(row) * m_x + column]; }

    /// Each value in its own colour's sample, the other two 0.
    void lay_out(unsigned short* out, int first, int end) const;
    /// The missing colours of every pixel as the mean of the pixels of that
    /// colour among its eight neighbours: the four or two nearest for each.
    void bilinear(unsigned short* out, int first, int end) const;
    void bilinear_pixel(int r, int c, unsigned short* px) const;
    /// Variable number of gradients: of the eight directions, those whose
    /// gradient is at most 1.5 x the smallest + 0.5 x the spread take part;
    /// each missing colour is the pixel's own value plus the mean colour
    /// difference of the 3 x 3 blocks next to it in those directions. The
    /// two outer rows and columns are bilinear.
    void gradients(unsigned short* out, int first, int end) const;
    /// Adaptive homogeneity-directed: the image is interpolated twice, along
    /// the rows and along the columns (green by the neighbours corrected by
    /// the own colour's curvature, red and blue by colour differences); at
    /// every pixel the one whose neighbourhood is more homogeneous in CIELab
    /// is taken, the mean of both where they tie. The three outer rows and
    /// columns are bilinear.
    void adaptive(unsigned short* out, int first, int end) const;

    /// The mean of each colour in the 3 x 3 block around (r, c), within the
    /// image; the pixel's own value for a colour the block lacks.
    std::array<float, 3> block_means(int r, int c) const;

private:
    using Means = std::vector<std::array<float, 3>>;
    void gradients_pixel(int r, int c, const Means& means, int first_row, unsigned short* px) const;

    const unsigned short* m_v;
    int m_x;
    int m_y;
    luBayerLayout m_layout;
};

/// 0..65535, rounded.
inline unsigned short lu_to_sample(double value) {
    return value <= 0.0 ? 0 : (value >= 65535.0 ? 65535 : static_cast<unsigned short>(value + 0.5));
}
