/*
 * Turns image samples into opaque 32-bit pixels and works out the mean sample value along the way.
 * map_body picks the buffer the body has; monochrome samples are computed one by one or four at a
 * time, colour samples go through a lookup table built once per call. A LevelMap holds the line c
 * + d * v, bent by a mid-tone curve when it is not linear. The SSE2 and scalar paths must agree in
 * pixels and sums, because the scalar loop finishes the last few pixels of an SSE2 run.
 */
#include "lumora/DisplayMapping.h"

#include "lucore/luAutoStretch.h"
#include "lucore/luImageBody.h"

#include <algorithm>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lumora {

namespace {

std::uint32_t grey(unsigned level) {
    // The level must be at most 255, or it would carry into the next byte; 0x80 gives 0xff808080.
    return 0xff000000u | level * 0x010101u;
}

/// Every possible sample value of an 8- or 16-bit store, mapped once.
template <class T> std::vector<std::uint8_t> level_table(const LevelMap& map) {
    // The inverted zero, cast back to T, is the largest sample, so the table has 256 or 65536
    // entries and each sample is a valid index.
    std::vector<std::uint8_t> table(std::size_t(T(~T(0))) + 1);
    for (std::size_t v = 0; v < table.size(); ++v)
        table[v] = static_cast<std::uint8_t>(map.map(double(v)));
    return table;
}

template <class T>
std::int64_t map_interleaved(const T* src, std::uint32_t* dst, std::size_t n, const LevelMap& map) {
    const auto table = level_table<T>(map);
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i, src += 3) {
        // The first sample goes to the lowest byte and the third to bits 16 to 23, so the source
        // order is blue, green, red.
        dst[i] = 0xff000000u | std::uint32_t(table[src[2]]) << 16 |
                 std::uint32_t(table[src[1]]) << 8 | table[src[0]];
        const double brightness = (double(src[0]) + src[1] + src[2]) * 0.33333;
        // The sum is truncated after each pixel: two pixels of 10, 10, 10 add 9.9999 each and give
        // 9, then 18.
        sum = static_cast<std::int64_t>(double(sum) + brightness);
    }
    return sum;
}

/// A stored value as a number: signed images keep their values as 32-bit two's complement.
template <bool Signed> inline std::int64_t value_of(std::uint32_t v) {
    if constexpr (Signed)
        return static_cast<std::int32_t>(v);
    return v;
}

template <bool Signed>
std::int64_t map_mono_scalar(const std::uint32_t* src, std::uint32_t* dst, std::size_t n,
                             const LevelMap& map) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t v = value_of<Signed>(src[i]);
        dst[i] = grey(map.map(double(v)));
        sum += v;
    }
    return sum;
}

#ifdef __SSE2__
/// Two unsigned 32-bit values (the low half of v ^ 0x80000000) as exact doubles.
inline __m128d to_double(__m128i flipped) {
    return _mm_add_pd(_mm_cvtepi32_pd(flipped), _mm_set1_pd(2147483648.0));
}

/// Clamping before the truncation gives the same levels as truncating first:
/// both send every x below 1 to 0 and every x from 255 on to 255.
inline __m128i levels(__m128d v, __m128d c, __m128d d) {
    __m128d x = _mm_add_pd(c, _mm_mul_pd(d, v));
    // _mm_max_pd returns its second operand when x is NaN, so NaN becomes level 0 here as it does
    // in LevelMap::map.
    x = _mm_min_pd(_mm_max_pd(x, _mm_setzero_pd()), _mm_set1_pd(255.0));
    return _mm_cvttpd_epi32(x);
}

/// Two 32-bit values of v as exact doubles: signed as they are, unsigned
/// through the flipped sign bit.
template <bool Signed> inline __m128d as_doubles(__m128i v) {
    if constexpr (Signed)
        return _mm_cvtepi32_pd(v);
    return to_double(_mm_xor_si128(v, _mm_set1_epi32(int(0x80000000u))));
}

template <bool Signed>
std::int64_t map_mono_sse2(const std::uint32_t* src, std::uint32_t* dst, std::size_t n,
                           const LevelMap& map) {
    const __m128d c = _mm_set1_pd(map.c), d = _mm_set1_pd(map.d);
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u)), spread = _mm_set1_epi32(0x010101);
    __m128i sum = zero;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i lo = levels(as_doubles<Signed>(raw), c, d);
        // 0x4e swaps the 64-bit halves, which brings values 2 and 3 to the low half that the
        // conversion reads.
        const __m128i hi = levels(as_doubles<Signed>(_mm_shuffle_epi32(raw, 0x4e)), c, d);
        const __m128i lv = _mm_unpacklo_epi64(lo, hi);
        // level * 0x010101 without a 32-bit multiply (SSE2 has none): 16-bit lanes suffice.
        const __m128i g = _mm_or_si128(_mm_mullo_epi16(lv, spread), _mm_slli_epi32(lv, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(g, alpha));
        // The high halves of the 64-bit sums: zero, or the sign of each value.
        const __m128i high = Signed ? _mm_srai_epi32(raw, 31) : zero;
        // Pairing each value with its high word widens it to 64 bits, so the sums do not wrap at
        // 32 bits.
        sum = _mm_add_epi64(sum, _mm_unpacklo_epi32(raw, high));
        sum = _mm_add_epi64(sum, _mm_unpackhi_epi32(raw, high));
    }
    alignas(16) std::int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    return lanes[0] + lanes[1] + map_mono_scalar<Signed>(src + i, dst + i, n - i, map);
}
#endif

} // namespace

LevelMap::LevelMap(double black, double white, double midtones) : m(midtones) {
    // Equal levels would divide by zero. Levels 100 and 100 become 99 and 101, so d is 127.5 and a
    // sample of 100 maps to 127.
    if (black == white) {
        black -= 1.0;
        white += 1.0;
    }
    d = 255.0 / (white - black);
    c = -black * d;
}

unsigned LevelMap::map(double v) const {
    const double x = linear() ? c + d * v : 255.0 * lu_mtf(m, (c + d * v) / 255.0);
    if (!(x >= 1.0))
        return 0;
    return x >= 255.0 ? 255u : static_cast<unsigned>(x);
}

namespace {

template <bool Signed>
std::int64_t map_mono_as(const std::uint32_t* src, std::uint32_t* dst, std::size_t n,
                         const LevelMap& map) {
#ifdef __SSE2__
    // The SSE2 code computes just c + d * v, so a mid-tone curve needs the scalar loop.
    if (!map.linear())
        return map_mono_scalar<Signed>(src, dst, n, map);
    return map_mono_sse2<Signed>(src, dst, n, map);
#else
    return map_mono_scalar<Signed>(src, dst, n, map);
#endif
}

} // namespace

std::int64_t map_mono(const std::uint32_t* src, std::uint32_t* dst, std::size_t n,
                      const LevelMap& map, bool is_signed) {
    return is_signed ? map_mono_as<true>(src, dst, n, map) : map_mono_as<false>(src, dst, n, map);
}

std::int64_t map_rgb(const unsigned char* src, std::uint32_t* dst, std::size_t n,
                     const LevelMap& map) {
    return map_interleaved(src, dst, n, map);
}

std::int64_t map_rgb16(const unsigned short* src, std::uint32_t* dst, std::size_t n,
                       const LevelMap& map) {
    return map_interleaved(src, dst, n, map);
}

double map_body(luImageBody& body, std::uint32_t* dst, int w, int h, const LevelMap& map) {
    // Both w and h must be above 0, since the sum is divided by n at the end, and dst needs room
    // for n pixels.
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::int64_t sum = 0;
    if (const std::uint32_t* mono = body.imageBufferMonochrome())
        sum = map_mono(mono, dst, n, map, body.is_signed());
    else if (const unsigned char* rgb = body.imageBufferRGB())
        sum = map_rgb(rgb, dst, n, map);
    else if (const unsigned short* rgb16 = body.imageBufferRGB16())
        sum = map_rgb16(rgb16, dst, n, map);
    else
        return 0.0;
    // This is an integer division, so the mean loses its fraction: a sum of 7 over 2 pixels
    // returns 3.
    return double(sum / std::int64_t(n));
}

} // namespace lumora
