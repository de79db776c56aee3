/*
 * Turns FITS pixels, read through cfitsio, into 32-bit or 16-bit integer buffers and finds their
 * lowest and highest value on the way. A Reading, chosen by reading_for from the image type,
 * decides which cfitsio type is requested and how values are widened. read_mono and read_colour
 * hand a sink to for_each_chunk, which settles the scaling and lets chunks_of walk the planes;
 * read_unsigned16 bypasses that path with one direct read. Floating-point data may be walked
 * twice, so whatever a sink accumulates must be reset by its restart callback.
 */
#include "luFitsPixels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace lufits {

namespace {

// Values per read, 262144: it bounds the buffers of the chunked readers, for instance 2 MiB of
// doubles per thread in read_floats.
constexpr long long chunk = 1 << 18;

/// What a pass over floating-point data learnt: whether every value that is
/// not NaN lies within 0..1.
struct FloatScan {
    // Stays false when every value is NaN, and then chunks_of makes no second pass.
    bool any = false;
    bool unit = true;
};

// Rounds to nearest, halves up: 0.49 gives 0 and 0.5 gives 1. The negated test sends NaN to 0 as
// well as negatives, and the upper limit is checked before the cast because converting a double
// out of range is undefined.
std::uint32_t round_clamped(double v) {
    if (!(v > 0.0))
        return 0;
    if (v >= 4294967294.5)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v + 0.5);
}

bool read_floats(fitsfile* f, long long first, long long n, double factor, std::uint32_t* dst,
                 FloatScan& scan, int& status) {
    static thread_local std::vector<double> values;
    values.resize(std::size_t(n));
    int anynul = 0;
    if (fits_read_img(f, TDOUBLE, first, n, nullptr, values.data(), &anynul, &status) > 0)
        return false;
    for (long long i = 0; i < n; ++i) {
        const double v = values[std::size_t(i)];
        if (std::isnan(v)) {
            dst[i] = 0;
            continue;
        }
        scan.any = true;
        // Tests v before the factor is applied, so the verdict concerns the data as cfitsio
        // delivers them. One value outside 0..1, infinity included, settles it for all planes.
        scan.unit = scan.unit && v >= 0.0 && v <= 1.0;
        dst[i] = round_clamped(v * factor);
    }
    return true;
}

/// Reads 16-bit data in their own type, which cfitsio converts fastest, and
/// widens them in one pass.
bool read_shorts(fitsfile* f, long long first, long long n, std::uint32_t* dst, int& status) {
    static thread_local std::vector<unsigned short> values;
    values.resize(std::size_t(n));
    int anynul = 0;
    if (fits_read_img(f, TUSHORT, first, n, nullptr, values.data(), &anynul, &status) > 0)
        return false;
    std::copy(values.begin(), values.begin() + n, dst);
    return true;
}

/// 16-bit values stored with BZERO 32768, read without cfitsio's scaling (see
/// for_each_chunk): the stored value v is v + 32768 as an unsigned value, the
/// same as cfitsio's own conversion gives, in the widening pass.
bool read_offset_shorts(fitsfile* f, long long first, long long n, std::uint32_t* dst,
                        int& status) {
    static thread_local std::vector<short> values;
    values.resize(std::size_t(n));
    int anynul = 0;
    if (fits_read_img(f, TSHORT, first, n, nullptr, values.data(), &anynul, &status) > 0)
        return false;
    // Flipping the top bit adds 32768 modulo 65536: stored -32768 (0x8000) gives 0, 0 gives 32768
    // and 32767 gives 65535. The cast to 16 bits comes first, otherwise sign extension would fill
    // the upper half of the result.
    for (long long i = 0; i < n; ++i)
        dst[i] = static_cast<std::uint16_t>(values[std::size_t(i)]) ^ 0x8000u;
    return true;
}

/// Reads n values from element `first` (1-based over the whole array) into dst.
bool read_values(fitsfile* f, Reading r, long long first, long long n, double factor,
                 std::uint32_t* dst, FloatScan& scan, int& status) {
    int anynul = 0;
    if (r == Reading::floating)
        return read_floats(f, first, n, factor, dst, scan, status);
    if (r == Reading::unsigned_short)
        return read_shorts(f, first, n, dst, status);
    if (r == Reading::offset_short)
        return read_offset_shorts(f, first, n, dst, status);
    const int type = r == Reading::signed_int ? TINT : TUINT;
    fits_read_img(f, type, first, n, nullptr, dst, &anynul, &status);
    // cfitsio reports NUM_OVERFLOW after it has clamped the values that do not fit, so the buffer
    // is usable and the status is cleared; left set, it would make later cfitsio calls return at
    // once.
    if (status == NUM_OVERFLOW)
        status = 0;
    return status <= 0;
}

/// Runs `sink(values, count, plane, offset)` over `planes` consecutive planes,
/// chunk by chunk within each plane. Floating-point data within 0..1 are read a
/// second time, scaled, after `restart()`.
template <class Sink, class Restart>
bool chunks_of(fitsfile* f, const Plane& p, int planes, std::uint32_t* direct, Sink sink,
               Restart restart, int& status) {
    // The product is taken in long long, as long may have only 32 bits. With `direct`, chunks land
    // at their offset within a plane, so it has room for one plane only; otherwise each chunk
    // overwrites the scratch buffer and the sink must use it at once.
    const long long size = (long long)p.xdim * p.ydim;
    std::vector<std::uint32_t> scratch(direct ? 0 : std::size_t(std::min(size, chunk)));
    FloatScan scan;
    double factor = 1.0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int q = 0; q < planes; ++q) {
            for (long long at = 0; at < size; at += chunk) {
                const long long n = std::min(chunk, size - at);
                std::uint32_t* dst = direct ? direct + at : scratch.data();
                // Elements count from 1 across all planes: in a 100 x 50 image, plane 1 starts at
                // 5000 + 0 + 1 = 5001.
                if (!read_values(f, p.reading, q * size + at + 1, n, factor, dst, scan, status))
                    return false;
                sink(dst, n, q, at);
            }
        }
        // The factor test ends the second pass, since `scan` still says 0..1 then. The scan covers
        // all planes, so colour planes share one factor and keep their balance.
        if (p.reading != Reading::floating || !scan.any || !scan.unit || factor != 1.0)
            break;
        factor = 65535.0;
        restart();
    }
    return true;
}

/// The offset of offset_short data is applied by read_offset_shorts: cfitsio's
/// scaling is switched off for the reading and set back to the header's after.
template <class Sink, class Restart>
bool for_each_chunk(fitsfile* f, const Plane& p, int planes, std::uint32_t* direct, Sink sink,
                    Restart restart, int& status) {
    if (p.reading != Reading::offset_short)
        return chunks_of(f, p, planes, direct, sink, restart, status);
    // Changes only the scaling cfitsio applies while reading, not the header's keywords.
    if (fits_set_bscale(f, 1.0, 0.0, &status) > 0)
        return false;
    const bool read = chunks_of(f, p, planes, direct, sink, restart, status);
    // A separate status, because cfitsio calls do nothing when handed an error: the scaling is
    // restored even after a failed read.
    int reset = 0;
    fits_set_bscale(f, 1.0, 32768.0, &reset);
    return read && reset <= 0;
}

template <class T> void widen_range(const std::uint32_t* v, long long n, double& min, double& max) {
    T lo = std::numeric_limits<T>::max(), hi = std::numeric_limits<T>::lowest();
    const T* s = reinterpret_cast<const T*>(v);
    // chunks_of passes at least one value, so the starting extremes are always replaced.
    for (long long i = 0; i < n; ++i) {
        lo = std::min(lo, s[i]);
        hi = std::max(hi, s[i]);
    }
    min = std::min(min, double(lo));
    max = std::max(max, double(hi));
}

unsigned short sample(std::uint32_t v, Reading r) {
    // A negative value seen as unsigned is huge (-1 is 4294967295) and would otherwise clamp to
    // 65535 instead of 0.
    if (r == Reading::signed_int && static_cast<std::int32_t>(v) < 0)
        return 0;
    return static_cast<unsigned short>(std::min<std::uint32_t>(v, 65535));
}

} // namespace

Reading reading_for(int equivalent_type) {
    switch (equivalent_type) {
    case BYTE_IMG:
    case USHORT_IMG:
        return Reading::unsigned_short;
    case ULONG_IMG:
        return Reading::unsigned_int;
    case SBYTE_IMG:
    case SHORT_IMG:
    case LONG_IMG:
        return Reading::signed_int;
    default:
        return Reading::floating;
    }
}

Reading reading_for(int bitpix, int equivalent_type, bool compressed) {
    // A compressed image of this type falls through to unsigned_short, where cfitsio applies the
    // offset itself.
    if (bitpix == SHORT_IMG && equivalent_type == USHORT_IMG && !compressed)
        return Reading::offset_short;
    return reading_for(equivalent_type);
}

bool read_mono(fitsfile* f, const Plane& p, std::uint32_t* out, double& min, double& max,
               int& status) {
    auto restart = [&] {
        // Drops the range of the unscaled pass: 0.4 was first rounded to 0, then becomes 26214.
        min = std::numeric_limits<double>::max();
        max = std::numeric_limits<double>::lowest();
    };
    restart();
    const bool is_signed = p.reading == Reading::signed_int;
    auto sink = [&](const std::uint32_t* v, long long n, int, long long) {
        if (is_signed)
            widen_range<std::int32_t>(v, n, min, max);
        else
            widen_range<std::uint32_t>(v, n, min, max);
    };
    return for_each_chunk(f, p, 1, out, sink, restart, status);
}

bool holds_unsigned16(const Plane& p) {
    return p.reading == Reading::unsigned_short || p.reading == Reading::offset_short;
}

bool read_unsigned16(fitsfile* f, const Plane& p, std::uint16_t* out, int& status) {
    // Returns false with `status` untouched, so callers must test the return value.
    if (!holds_unsigned16(p))
        return false;
    const long long n = (long long)p.xdim * p.ydim;
    int anynul = 0;
    if (p.reading == Reading::unsigned_short)
        return fits_read_img(f, TUSHORT, 1, n, nullptr, out, &anynul, &status) <= 0;
    // As read_offset_shorts: unscaled, the stored v is v + 32768 as an unsigned value.
    if (fits_set_bscale(f, 1.0, 0.0, &status) > 0)
        return false;
    fits_read_img(f, TSHORT, 1, n, nullptr, out, &anynul, &status);
    int reset = 0;
    fits_set_bscale(f, 1.0, 32768.0, &reset);
    if (status > 0 || reset > 0)
        return false;
    for (long long i = 0; i < n; ++i)
        out[i] ^= 0x8000u;
    return true;
}

bool read_colour(fitsfile* f, const Plane& p, unsigned short* out, double& min, double& max,
                 int& status) {
    unsigned short lo = 65535, hi = 0;
    auto restart = [&] {
        lo = 65535;
        hi = 0;
    };
    auto sink = [&](const std::uint32_t* v, long long n, int plane, long long at) {
        // Plane 0 (red) fills index 2 of each triple and plane 2 (blue) index 0; a pixel's triple
        // starts at three times its offset in the plane.
        unsigned short* dst = out + 3 * at + (2 - plane);
        for (long long i = 0; i < n; ++i) {
            const unsigned short s = sample(v[i], p.reading);
            dst[3 * i] = s;
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
    };
    if (!for_each_chunk(f, p, 3, nullptr, sink, restart, status))
        return false;
    // The range is handed over only on success; after a failure `min` and `max` keep the caller's
    // values.
    min = lo;
    max = hi;
    return true;
}

} // namespace lufits
