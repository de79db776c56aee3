#include "calibration/luCalibrationMath.h"

#include "model/luBands.h"
#include "model/luLookahead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <vector>

namespace lu_cal {

namespace {

constexpr std::size_t min_chunk = std::size_t(1) << 19;

/// Runs f(begin, end) over 0 .. n on up to 8 threads, parts of at least
/// min_chunk; every pixel is independent, so the result does not depend on
/// the split.
template <class F> void parallel(std::size_t n, F f) {
    const std::size_t parts =
        std::clamp<std::size_t>(n / min_chunk, 1, std::min<std::size_t>(lu_cores(), 8));
    lu_over_bands(n, unsigned(parts),
                  [&](unsigned, std::size_t first, std::size_t end) { f(first, end); });
}

inline std::uint32_t minus(std::uint32_t a, std::uint32_t b) {
    return a < b ? 0u : a - b;
}

inline void divide(std::uint32_t& u, std::uint32_t f, double mean) {
    if (f == 0)
        return;
    const double x = mean * u / f;
    if (x < 65536.0)
        u = static_cast<std::uint32_t>(x);
}

} // namespace

void add(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    parallel(n, [=](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i)
            a[i] += b[i];
    });
}

void add_corrected(std::uint32_t* a, const std::uint16_t* b, const std::uint32_t* c,
                   std::size_t n) {
    parallel(n, [=](std::size_t lo, std::size_t hi) {
        if (!c) {
            for (std::size_t i = lo; i < hi; ++i)
                a[i] += b[i];
            return;
        }
        for (std::size_t i = lo; i < hi; ++i)
            a[i] += minus(b[i], c[i]);
    });
}

void add_saturated(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    parallel(n, [=](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i)
            a[i] = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(std::uint64_t(a[i]) + b[i], 4294967295u));
    });
}

void subtract(std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
    parallel(n, [=](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i)
            a[i] = minus(a[i], b[i]);
    });
}

void scale(std::uint32_t* a, std::size_t n, double k) {
    parallel(n, [=](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) {
            const double v = std::trunc(k * a[i]);
            a[i] =
                v <= 0.0 ? 0u : (v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v));
        }
    });
}

namespace {

/// Four unsigned values widened to doubles, two at a time: exact, through the
/// signed conversion of the values moved down by 2^31.
inline void widen(__m128i v, __m128d& low, __m128d& high) {
    const __m128i moved = _mm_xor_si128(v, _mm_set1_epi32(std::int32_t(0x80000000u)));
    const __m128d back = _mm_set1_pd(2147483648.0);
    low = _mm_add_pd(_mm_cvtepi32_pd(moved), back);
    high = _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(moved, 0x4e)), back);
}

/// The dark subtraction and flat division of four pixels at once, with the
/// same operations on the same values as one pixel after another: u - o
/// clipped at 0, then fm * u / f, taken when f != 0 and below 65536.
inline __m128i calibrate_four(__m128i u, __m128i o, __m128i f, __m128d mean, bool offset,
                              bool divide_flat) {
    const __m128i sign = _mm_set1_epi32(std::int32_t(0x80000000u));
    if (offset) {
        const __m128i below = _mm_cmplt_epi32(_mm_xor_si128(u, sign), _mm_xor_si128(o, sign));
        u = _mm_andnot_si128(below, _mm_sub_epi32(u, o));
    }
    if (!divide_flat)
        return u;
    __m128d ul, uh, fl, fh;
    widen(u, ul, uh);
    widen(f, fl, fh);
    const __m128d xl = _mm_div_pd(_mm_mul_pd(mean, ul), fl);
    const __m128d xh = _mm_div_pd(_mm_mul_pd(mean, uh), fh);
    const __m128d top = _mm_set1_pd(65536.0);
    // 0 / 0 and u / 0 are never below 65536; the test of f keeps that plain.
    const __m128i take_l = _mm_castpd_si128(_mm_cmplt_pd(xl, top));
    const __m128i take_h = _mm_castpd_si128(_mm_cmplt_pd(xh, top));
    const __m128i take = _mm_andnot_si128(
        _mm_cmpeq_epi32(f, _mm_setzero_si128()),
        _mm_unpacklo_epi64(_mm_shuffle_epi32(take_l, 0x08), _mm_shuffle_epi32(take_h, 0x08)));
    const __m128i x = _mm_unpacklo_epi64(_mm_cvttpd_epi32(xl), _mm_cvttpd_epi32(xh));
    return _mm_or_si128(_mm_and_si128(take, x), _mm_andnot_si128(take, u));
}

} // namespace

void calibrate_pixels(std::uint32_t* u, const std::uint32_t* offset, const std::uint32_t* flat,
                      std::size_t n, std::uint32_t fm) {
    const double mean = fm;
    const bool divide_flat = flat && fm != 0;
    const __m128d means = _mm_set1_pd(mean);
    const __m128i none = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(u + i);
        const __m128i o =
            offset ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(offset + i)) : none;
        const __m128i f =
            divide_flat ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(flat + i)) : none;
        _mm_storeu_si128(
            at, calibrate_four(_mm_loadu_si128(at), o, f, means, offset != nullptr, divide_flat));
    }
    for (; i < n; ++i) {
        if (offset)
            u[i] = minus(u[i], offset[i]);
        if (divide_flat)
            divide(u[i], flat[i], mean);
    }
}

namespace {

/// The sum of the values, exact (it cannot wrap: n values of 32 bits).
std::uint64_t exact_sum(const std::uint32_t* a, std::size_t n) {
    const unsigned bands = lu_band_count(n, lu_parallel_samples, lu_max_bands);
    std::vector<std::uint64_t> sums(bands, 0);
    lu_over_bands(n, bands, [&](unsigned k, std::size_t first, std::size_t end) {
        std::uint64_t sum = 0;
        for (std::size_t i = first; i < end; ++i)
            sum += a[i];
        sums[k] = sum;
    });
    std::uint64_t total = 0;
    for (std::uint64_t sum : sums)
        total += sum;
    return total;
}

} // namespace

// The mean of the running double sum: exact, and so equal to the integer
// sum, while the sum stays below 2^53; beyond, the double sum itself.
std::uint32_t image_mean(const std::uint32_t* a, std::size_t n) {
    if (n == 0)
        return 0;
    constexpr std::uint64_t exact_doubles = std::uint64_t(1) << 53;
    const std::uint64_t total = exact_sum(a, n);
    double sum = 0.0;
    if (total < exact_doubles) {
        sum = static_cast<double>(total);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            sum += a[i];
    }
    return static_cast<std::uint32_t>(std::trunc(sum / static_cast<double>(n)));
}

HotSet detect_hot(const std::uint32_t* dark, std::size_t n,
                  const luImageStacker::calibrateOptions& options) {
    // The level is compared as an unsigned 32-bit value: a negative one wraps around.
    const std::int64_t mean = options.hot_simple ? 0 : image_mean(dark, n);
    const auto level = static_cast<std::uint32_t>(options.hot_offset + 2 * mean);
    HotSet hot;
    hot.mask.assign(n, 0);
    const unsigned bands = lu_band_count(n, lu_parallel_samples, lu_max_bands);
    std::vector<std::size_t> counts(bands, 0);
    lu_over_bands(n, bands, [&](unsigned k, std::size_t first, std::size_t end) {
        std::size_t count = 0;
        for (std::size_t i = first; i < end; ++i)
            if (dark[i] > level) {
                hot.mask[i] = 1;
                ++count;
            }
        counts[k] = count;
    });
    for (std::size_t count : counts)
        hot.count += count;
    if (hot.count == 0)
        std::vector<std::uint8_t>().swap(hot.mask); // no hot pixel: no mask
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

namespace {

/// The first member from index i on, or n. Hot pixels are few: eight mask
/// bytes at a time are passed over while all are clear.
std::ptrdiff_t next_member(const std::uint8_t* mask, std::ptrdiff_t i, std::ptrdiff_t n) {
    for (; i + 8 <= n; i += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, mask + i, 8);
        if (eight != 0)
            break;
    }
    while (i < n && !mask[i])
        ++i;
    return i;
}

} // namespace

void repair_hot(std::uint32_t* image, int width, const HotSet& hot) {
    if (hot.empty())
        return;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(hot.mask.size());
    const std::ptrdiff_t w = width;
    const std::uint8_t* mask = hot.mask.data();
    for (std::ptrdiff_t i = next_member(mask, 0, n); i < n; i = next_member(mask, i + 1, n)) {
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
