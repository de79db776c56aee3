#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

/// Gamma and bilinear resampling shared by every pixel store. Samples are
/// interleaved, C samples per pixel.
namespace lu_pixel {

template <class T> T clamp_to(double v) {
    if (!(v > 0.0))
        return 0;
    constexpr double top = static_cast<double>(std::numeric_limits<T>::max());
    return v >= top ? std::numeric_limits<T>::max() : static_cast<T>(v);
}

/// dst = trunc(max * (src / max)^(1/g)) for n samples. The curve is computed
/// once per possible value into a table whenever that is cheaper than once per
/// sample (every 8- and 16-bit buffer, and 32-bit buffers whose largest value
/// is small), which gives the same results as computing each sample.
template <class T> void apply_gamma(const T* src, T* dst, std::size_t n, double max, double g) {
    if (!(max > 0.0) || !(g > 0.0)) {
        std::memcpy(dst, src, n * sizeof(T));
        return;
    }
    const double e = 1.0 / g;
    auto curve = [max, e](double s) { return clamp_to<T>(max * std::pow(s / max, e)); };
    std::size_t top = std::numeric_limits<T>::max();
    if constexpr (sizeof(T) > 2) {
        top = n ? std::size_t(*std::max_element(src, src + n)) : 0;
        if (top >= std::min(n, std::size_t(1) << 22)) {
            for (std::size_t i = 0; i < n; ++i)
                dst[i] = curve(double(src[i]));
            return;
        }
    }
    std::vector<T> table(top + 1);
    for (std::size_t s = 0; s <= top; ++s)
        table[s] = curve(double(s));
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = table[src[i]];
}

/// Bilinear resampling of an xdim x ydim image by factor s into an
/// trunc(s*xdim) x trunc(s*ydim) image. Neighbours outside the image read the
/// first pixel (colour, C == 3) or 0 (monochrome, C == 1).
template <class T, int C>
std::unique_ptr<T[]> resample(const T* src, int xdim, int ydim, double s, int& n, int& m) {
    n = static_cast<int>(s * xdim);
    m = static_cast<int>(s * ydim);
    if (n < 1 || m < 1)
        return nullptr;
    std::unique_ptr<T[]> out(new T[std::size_t(n) * m * C]);
    auto at = [&](long x, long y, int c) -> double {
        if (x < 1 || x > xdim || y < 1 || y > ydim)
            return C == 1 ? 0.0 : double(src[c]);
        return double(src[(std::size_t(y - 1) * xdim + (x - 1)) * C + c]);
    };
    T* o = out.get();
    for (int i = 1; i <= m; ++i) {
        const double y = i / s;
        const long y0 = static_cast<long>(y);
        const double dy = y - y0;
        for (int j = 1; j <= n; ++j) {
            const double x = j / s;
            const long x0 = static_cast<long>(x);
            const double dx = x - x0;
            for (int c = 0; c < C; ++c) {
                const double p00 = at(x0, y0, c), p10 = at(x0 + 1, y0, c);
                const double p01 = at(x0, y0 + 1, c), p11 = at(x0 + 1, y0 + 1, c);
                *o++ = clamp_to<T>(std::trunc(p00 + dx * (p10 - p00) + dy * (p01 - p00) +
                                              dx * dy * (p11 - p10 - p01 + p00)));
            }
        }
    }
    return out;
}

} // namespace lu_pixel
