#include "lucore/luAutoStretch.h"
#include "lucore/luImageFile.h"
#include "model/luBands.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

constexpr std::size_t bin_count = 65536;

/// Values per thread below which a histogram is counted on one thread.
constexpr std::size_t part_values = std::size_t(1) << 20;
constexpr unsigned max_parts = 8;

/// Adds the bins of the values first..end to `bins`.
template <class T, class As>
void count_values(const T* v, std::size_t first, std::size_t end, double lo, double scale,
                  std::uint32_t* bins) {
    if (scale == 1.0) {
        const std::int64_t base = std::int64_t(lo);
        for (std::size_t i = first; i < end; ++i)
            ++bins[std::size_t(std::int64_t(static_cast<As>(v[i])) - base)];
    } else {
        for (std::size_t i = first; i < end; ++i)
            ++bins[std::size_t((double(static_cast<As>(v[i])) - lo) * scale + 0.5)];
    }
}

/// The first bin at which the running count reaches half of n.
std::size_t median_bin(const std::vector<std::uint32_t>& bins, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t b = 0; b < bins.size(); ++b) {
        seen += bins[b];
        if (2 * seen >= n)
            return b;
    }
    return bins.size() - 1;
}

/// The smallest distance d in bins such that half of n lie within d of `centre`.
std::size_t mad_bins(const std::vector<std::uint32_t>& bins, std::size_t centre, std::size_t n) {
    std::size_t seen = bins[centre];
    for (std::size_t d = 1; d < bins.size(); ++d) {
        if (2 * seen >= n)
            return d - 1;
        if (centre >= d)
            seen += bins[centre - d];
        if (centre + d < bins.size())
            seen += bins[centre + d];
    }
    return bins.size() - 1;
}

/// Integer spans below the bin count get one bin per value. Large images are
/// counted in parts on several threads, each into a table of its own.
template <class T, class As> luHistogram histogram_of(const T* v, std::size_t n) {
    luHistogram h;
    h.count = n;
    if (n == 0)
        return h;
    const std::size_t parts =
        std::clamp<std::size_t>(n / part_values, 1, std::min(max_parts, lu_cores()));
    lu_value_range<T, As>(v, n, unsigned(parts), h.lo, h.hi);
    // 32-bit counts keep the table in cache; no image the readers accept holds 2^32 pixels.
    h.bins.assign(bin_count, 0);
    if (h.hi == h.lo) {
        h.bins[0] = std::uint32_t(n);
        return h;
    }
    h.scale = std::min(1.0, double(bin_count - 1) / (h.hi - h.lo));
    std::vector<std::vector<std::uint32_t>> more(parts - 1);
    lu_over_bands(n, unsigned(parts), [&](std::size_t k, std::size_t first, std::size_t end) {
        std::uint32_t* bins = h.bins.data();
        if (k > 0) {
            more[k - 1].assign(bin_count, 0);
            bins = more[k - 1].data();
        }
        count_values<T, As>(v, first, end, h.lo, h.scale, bins);
    });
    for (const std::vector<std::uint32_t>& part : more)
        for (std::size_t b = 0; b < bin_count; ++b)
            h.bins[b] += part[b];
    return h;
}

luRobustStats stats_of(const luHistogram& h) {
    luRobustStats s;
    if (h.count == 0)
        return s;
    s.lo = h.lo;
    s.hi = h.hi;
    if (s.hi == s.lo) {
        s.median = s.lo;
        return s;
    }
    const std::size_t centre = median_bin(h.bins, h.count);
    s.median = h.lo + double(centre) / h.scale;
    s.mad = double(mad_bins(h.bins, centre, h.count)) / h.scale;
    return s;
}

} // namespace

double lu_mtf(double m, double x) {
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    return (m - 1.0) * x / ((2.0 * m - 1.0) * x - m);
}

luRobustStats lu_robust_stats(const std::uint32_t* values, std::size_t n, bool is_signed) {
    return stats_of(is_signed ? histogram_of<std::uint32_t, std::int32_t>(values, n)
                              : histogram_of<std::uint32_t, std::uint32_t>(values, n));
}

luRobustStats lu_robust_stats(const unsigned short* values, std::size_t n) {
    return stats_of(histogram_of<unsigned short, unsigned short>(values, n));
}

bool lu_histogram(luImageFile& file, luHistogram& out) {
    luImageBody* body = file.body();
    const int w = file.xdim(), h = file.ydim();
    out = luHistogram();
    if (!body || w < 1 || h < 1)
        return false;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    if (const std::uint32_t* mono = body->imageBufferMonochrome())
        out = body->is_signed() ? histogram_of<std::uint32_t, std::int32_t>(mono, n)
                                : histogram_of<std::uint32_t, std::uint32_t>(mono, n);
    else if (const unsigned short* rgb16 = body->imageBufferRGB16())
        out = histogram_of<unsigned short, unsigned short>(rgb16, 3 * n);
    else if (const unsigned char* rgb = body->imageBufferRGB())
        out = histogram_of<unsigned char, unsigned char>(rgb, 3 * n);
    else
        return false;
    return true;
}

bool lu_auto_stretch(luImageFile& file, luStretch& out, double target, double k) {
    luHistogram histogram;
    if (!lu_histogram(file, histogram))
        return false;
    const luRobustStats s = stats_of(histogram);
    out.white = s.hi;
    out.black = std::max(s.lo, s.median - k * 1.4826 * s.mad);
    out.midtones = 0.5;
    if (out.white <= out.black)
        return true;
    const double x = (s.median - out.black) / (out.white - out.black);
    // The midtones m with mtf(m, x) = target is mtf(target, x).
    out.midtones = x > 0.0 ? lu_mtf(target, x) : 0.5;
    return true;
}
