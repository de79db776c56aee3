#pragma once

// The frames the viewer's benchmarks open: sky noise written as a 16-bit
// unsigned FITS image with cfitsio.
#include <fitsio.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lumorabench {

/// w x h values of sky noise around 1200 (sigma 30), the same on every call.
inline std::vector<std::uint32_t> sky_noise(int w, int h) {
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    std::mt19937 rng(1);
    std::normal_distribution<double> sky(1200.0, 30.0);
    for (auto& p : pixels)
        p = std::uint32_t(std::max(0.0, sky(rng)));
    return pixels;
}

/// Writes w x h values of the cfitsio type `datatype` as an image of `imgtype`
/// (USHORT_IMG, SHORT_IMG, ...); false when cfitsio fails.
template <class T>
bool write_fits_image(const std::string& path, int w, int h, int imgtype, int datatype,
                      std::vector<T>& values) {
    fitsfile* f = nullptr;
    int status = 0;
    long axes[2] = {w, h};
    fits_create_diskfile(&f, path.c_str(), &status);
    fits_create_img(f, imgtype, 2, axes, &status);
    fits_write_img(f, datatype, 1, long(values.size()), values.data(), &status);
    fits_close_file(f, &status);
    return status == 0;
}

/// Writes `pixels` (w x h) as a 16-bit unsigned FITS image; false when cfitsio fails.
inline bool write_fits16(const std::string& path, int w, int h,
                         const std::vector<std::uint32_t>& pixels) {
    std::vector<unsigned short> values(pixels.begin(), pixels.end());
    return write_fits_image(path, w, h, USHORT_IMG, TUSHORT, values);
}

} // namespace lumorabench
