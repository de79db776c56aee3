#include "calibration/luCalibrationMath.h"

#include <cmath>

namespace lu_cal {

void add(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        a[i] += b[i];
}

void subtract(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        a[i] = a[i] < b[i] ? 0u : a[i] - b[i];
}

void scale(std::uint32_t* a, std::size_t n, double k) {
    for (std::size_t i = 0; i < n; ++i) {
        const double v = std::trunc(k * a[i]);
        a[i] = v <= 0.0 ? 0u : (v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v));
    }
}

std::uint32_t image_mean(const std::uint32_t* a, std::size_t n) {
    if (n == 0)
        return 0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += a[i];
    return static_cast<std::uint32_t>(std::trunc(sum / static_cast<double>(n)));
}

void flat_divide(std::uint32_t* u, const std::uint32_t* flat, std::size_t n, std::uint32_t fm) {
    if (fm == 0)
        return;
    const double mean = fm;
    for (std::size_t i = 0; i < n; ++i) {
        if (flat[i] == 0)
            continue;
        const double x = mean * u[i] / flat[i];
        if (x < 65536.0)
            u[i] = static_cast<std::uint32_t>(x);
    }
}

HotSet detect_hot(const std::uint32_t* dark, std::size_t n,
                  const luImageStacker::calibrateOptions& options) {
    const double mean = options.hot_simple ? 0.0 : image_mean(dark, n);
    const double level = options.hot_offset + 2.0 * mean;
    HotSet hot;
    for (std::size_t i = 0; i < n; ++i) {
        if (dark[i] > level) {
            if (hot.mask.empty())
                hot.mask.assign(n, 0);
            hot.mask[i] = 1;
            ++hot.count;
        }
    }
    return hot;
}

HotSet grow(const HotSet& hot, int width) {
    HotSet out = hot;
    if (hot.empty())
        return out;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(hot.mask.size());
    const std::ptrdiff_t w = width;
    const std::ptrdiff_t offsets[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (!hot.mask[i])
            continue;
        for (std::ptrdiff_t d : offsets) {
            const std::ptrdiff_t j = i + d;
            if (j >= 1 && j < n && !out.mask[j]) {
                out.mask[j] = 1;
                ++out.count;
            }
        }
    }
    return out;
}

void repair_hot(std::uint32_t* image, int width, const HotSet& hot) {
    if (hot.empty())
        return;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(hot.mask.size());
    const std::ptrdiff_t w = width;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (!hot.mask[i])
            continue;
        std::uint64_t sum = 0;
        unsigned used = 0;
        for (std::ptrdiff_t dy = -2; dy <= 2; ++dy)
            for (std::ptrdiff_t dx = -2; dx <= 2; ++dx) {
                const std::ptrdiff_t j = i + dy * w + dx;
                if (j >= 0 && j < n && !hot.mask[j]) {
                    sum += image[j];
                    ++used;
                }
            }
        image[i] = used ? static_cast<std::uint32_t>(sum / used) : 0u;
    }
}

} // namespace lu_cal
