#include "registration/luStackAccumulator.h"

#include "model/luLookahead.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <emmintrin.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/// Frames below this many pixels are spread by one thread.
constexpr std::size_t parallel_pixels = 1 << 20;
constexpr unsigned max_threads = 16;
/// Bands of target rows per spreading thread.
constexpr int bands_per_thread = 2;

/// Smallest singular value of the linear part: the closest two mapped pixel
/// centres can come.
double min_spacing(const luTransform& t) {
    const double p = t.a() * t.a() + t.d() * t.d(), q = t.b() * t.b() + t.e() * t.e();
    const double r = t.a() * t.b() + t.d() * t.e();
    const double mean = 0.5 * (p + q), spread = std::sqrt(0.25 * (p - q) * (p - q) + r * r);
    return std::sqrt(std::max(0.0, mean - spread));
}

std::uint32_t largest(const std::uint32_t* src, std::size_t n) {
    std::uint32_t top = 0;
    for (std::size_t i = 0; i < n; ++i)
        top = std::max(top, src[i]);
    return top;
}

/// Runs part(k) for k = 0 .. parts - 1, each on a thread of its own (on the
/// calling thread when there is one part or no thread can be had).
template <class Part> void run_parts(int parts, Part part) {
    if (parts <= 1) {
        part(0);
        return;
    }
    std::vector<std::thread> pool;
    for (int k = 0; k < parts; ++k) {
        try {
            pool.emplace_back(part, k);
        } catch (const std::system_error&) {
            part(k);
        }
    }
    for (std::thread& th : pool)
        th.join();
}

/// The largest of n pixels, found by `parts` threads.
std::uint32_t largest_parallel(const std::uint32_t* src, std::size_t n, int parts) {
    std::vector<std::uint32_t> tops(std::size_t(parts), 0);
    run_parts(parts, [&](int k) {
        const std::size_t lo = n * std::size_t(k) / std::size_t(parts);
        const std::size_t hi = n * std::size_t(k + 1) / std::size_t(parts);
        tops[std::size_t(k)] = largest(src + lo, hi - lo);
    });
    return *std::max_element(tops.begin(), tops.end());
}

/// Values of the per-pixel mapping stay this close to the straight line
/// that the column ranges below are worked out on.
constexpr double line_slack = 1e-3;

/// Narrows the columns [j0, j1) of a source row to those where
/// g(j) = p (j + 0.5) + q may lie in [lo, hi) (`inside` off), or to those
/// where it certainly does (`inside` on). Two columns and line_slack of
/// margin cover the rounding of the per-pixel mapping, which decides alone.
void narrow(double p, double q, double lo, double hi, bool inside, int& j0, int& j1) {
    if (inside) {
        lo += line_slack;
        hi -= line_slack;
    } else {
        lo -= line_slack;
        hi += line_slack;
    }
    if (j0 >= j1)
        return;
    if (!(lo < hi)) {
        j1 = j0;
        return;
    }
    if (p == 0.0) {
        if (!(q >= lo && q < hi))
            j1 = j0;
        return;
    }
    double u = (lo - q) / p - 0.5, v = (hi - q) / p - 0.5;
    if (p < 0.0)
        std::swap(u, v);
    if (std::isnan(u) || std::isnan(v)) {
        if (inside)
            j1 = j0;
        return;
    }
    const double margin = inside ? -2.0 : 2.0;
    const double from = std::clamp(std::floor(u) - margin, double(j0), double(j1));
    const double to = std::clamp(std::ceil(v) + margin, double(j0), double(j1));
    j0 = int(from);
    j1 = std::max(j0, int(to));
}

/// Where one band of a frame goes: sums and aligned copy (either may be
/// null), the grid's size and the owned target rows [first, end).
struct Band {
    std::uint32_t* sums;
    std::uint32_t* aligned;
    int xdim, ydim, first, end;
};

/// Spreads source pixels [j0, j1) of one row; the largest new sum when Track.
template <bool Sums, bool Aligned, bool Track>
std::uint32_t spread_row(const std::uint32_t* src, int row, int j0, int j1, const luTransform& t,
                         const Band& b) {
    const double y = row + 0.5;
    // a x + b y + c with b y taken once per row: the same sums of the same products.
    const double by = t.b() * y, ey = t.e() * y;
    const double a = t.a(), c = t.c(), d = t.d(), f = t.f();
    const int xdim = b.xdim, ydim = b.ydim, first = b.first, end = b.end;
    std::uint32_t* const sums = b.sums;
    std::uint32_t* const aligned = b.aligned;
    std::uint32_t top = 0;
    auto put = [&](std::size_t at, double share) {
        const std::uint32_t s = static_cast<std::uint32_t>(share);
        if constexpr (Sums) {
            const std::uint32_t n = sums[at] + s;
            sums[at] = n;
            if constexpr (Track)
                top = std::max(top, n);
        }
        if constexpr (Aligned)
            aligned[at] += s;
    };
    for (int j = j0; j < j1; ++j) {
        const double x = j + 0.5;
        const double X = a * x + by + c, Y = d * x + ey + f;
        if (!(X >= 0.0 && X < xdim && Y >= 0.0 && Y < ydim))
            continue;
        const int ix = static_cast<int>(X), iy = static_cast<int>(Y);
        const double fx = X - ix - 0.5, fy = Y - iy - 0.5;
        const bool right = fx > 0.0, below = fy > 0.0;
        const int cl = right ? ix : ix - 1, cr = cl + 1;
        const int rt = below ? iy : iy - 1, rb = rt + 1;
        const double wl = right ? 1.0 - fx : -fx, wr = right ? fx : 1.0 + fx;
        const double wt = below ? 1.0 - fy : -fy, wb = below ? fy : 1.0 + fy;
        // The base-pixel rule: ix and iy decide which outer shares are dropped.
        const bool keep_l = ix > 0, keep_r = ix < xdim - 1;
        const bool keep_t = iy > 0 && rt >= first && rt < end;
        const bool keep_b = iy < ydim - 1 && rb >= first && rb < end;
        const double v = src[j];
        if (keep_t) {
            const std::size_t base = std::size_t(rt) * xdim;
            if (keep_l)
                put(base + cl, v * (wl * wt));
            if (keep_r)
                put(base + cr, v * (wr * wt));
        }
        if (keep_b) {
            const std::size_t base = std::size_t(rb) * xdim;
            if (keep_l)
                put(base + cl, v * (wl * wb));
            if (keep_r)
                put(base + cr, v * (wr * wb));
        }
    }
    return top;
}

/// Pixels of a row spread by one pass of the interior loop (even).
constexpr int chunk = 256;

/// Adds the shares of the pixels of a row to a grid, one after another. A
/// pixel's right-hand shares are held back while the next pixel's left-hand
/// shares go to the same targets, so that each target is written once.
class RowCombiner {
public:
    RowCombiner(std::uint32_t* grid, std::size_t xdim) : m_grid(grid), m_xdim(xdim) {}

    /// Shares top left, top right, bottom left, bottom right of a pixel whose
    /// top-left target is at `p`.
    void add(std::size_t p, const std::uint32_t (&v)[4]) {
        if (!m_held) {
            m_held = true;
        } else if (p == m_at + 1) {
            m_grid[p] += m_top + v[0];
            m_grid[p + m_xdim] += m_bottom + v[2];
            hold(p, v);
            return;
        } else {
            flush();
            m_held = true;
        }
        m_grid[p] += v[0];
        m_grid[p + m_xdim] += v[2];
        hold(p, v);
    }
    /// Adds the shares held back.
    void flush() {
        if (!m_held)
            return;
        m_grid[m_at + 1] += m_top;
        m_grid[m_at + 1 + m_xdim] += m_bottom;
        m_held = false;
    }

private:
    void hold(std::size_t p, const std::uint32_t (&v)[4]) {
        m_at = p;
        m_top = v[1];
        m_bottom = v[3];
    }

    std::uint32_t* m_grid;
    std::size_t m_xdim;
    bool m_held = false;
    std::size_t m_at = 0;
    std::uint32_t m_top = 0, m_bottom = 0;
};

/// Two doubles: `yes` where the mask is set, else `no`.
inline __m128d pick(__m128d mask, __m128d yes, __m128d no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

/// Spreads source pixels [j0, j1) of one row whose four shares are all kept
/// (mapped inside the grid, away from its outermost columns and rows and from
/// the band's edges), for pixels below 2^31 and grids below 2^31 pixels. The
/// shares of two pixels at a time are worked out with the same operations on
/// the same values as spread_row (pixels and shares below 2^31 convert
/// exactly through signed integers; a weight of -0 gives a share of 0 either
/// way), then added in an order that cannot change an unsigned sum.
template <bool Sums, bool Aligned>
void spread_interior(const std::uint32_t* src, int row, int j0, int j1, const luTransform& t,
                     const Band& b) {
    const double y = row + 0.5;
    const __m128d a = _mm_set1_pd(t.a()), c = _mm_set1_pd(t.c()), d = _mm_set1_pd(t.d());
    const __m128d f = _mm_set1_pd(t.f()), by = _mm_set1_pd(t.b() * y);
    const __m128d ey = _mm_set1_pd(t.e() * y), half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0);
    const __m128d zero = _mm_setzero_pd(), sign = _mm_set1_pd(-0.0);
    const int xdim = b.xdim;
    const __m128d row_step = _mm_set1_pd(double(xdim)), minus_one = _mm_set1_pd(-1.0);
    alignas(16) std::int32_t at[chunk], share[4][chunk];
    RowCombiner sums(Sums ? b.sums : nullptr, std::size_t(xdim));
    RowCombiner aligned(Aligned ? b.aligned : nullptr, std::size_t(xdim));
    for (int j = j0; j < j1; j += chunk) {
        const int n = std::min(chunk, j1 - j);
        for (int k = 0; k < n; k += 2) {
            const __m128i cols = _mm_set_epi32(0, 0, j + k + 1, j + k);
            const __m128d x = _mm_add_pd(_mm_cvtepi32_pd(cols), half);
            const __m128d X = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, x), by), c);
            const __m128d Y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(d, x), ey), f);
            const __m128d ix = _mm_cvtepi32_pd(_mm_cvttpd_epi32(X));
            const __m128d iy = _mm_cvtepi32_pd(_mm_cvttpd_epi32(Y));
            const __m128d fx = _mm_sub_pd(_mm_sub_pd(X, ix), half);
            const __m128d fy = _mm_sub_pd(_mm_sub_pd(Y, iy), half);
            const __m128d right = _mm_cmpgt_pd(fx, zero), below = _mm_cmpgt_pd(fy, zero);
            const __m128d wl = pick(right, _mm_sub_pd(one, fx), _mm_xor_pd(fx, sign));
            const __m128d wr = pick(right, fx, _mm_add_pd(one, fx));
            const __m128d wt = pick(below, _mm_sub_pd(one, fy), _mm_xor_pd(fy, sign));
            const __m128d wb = pick(below, fy, _mm_add_pd(one, fy));
            // The top-left target, row * M + column, is below 2^31: exact in a double.
            const __m128d left = _mm_add_pd(ix, _mm_andnot_pd(right, minus_one));
            const __m128d top = _mm_add_pd(iy, _mm_andnot_pd(below, minus_one));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + k),
                             _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(top, row_step), left)));
            // An odd last pixel pairs with a 0 that is never added.
            const std::int32_t second = k + 1 < n ? std::int32_t(src[j + k + 1]) : 0;
            const __m128d v =
                _mm_cvtepi32_pd(_mm_set_epi32(0, 0, second, std::int32_t(src[j + k])));
            const __m128d w[4] = {_mm_mul_pd(wl, wt), _mm_mul_pd(wr, wt), _mm_mul_pd(wl, wb),
                                  _mm_mul_pd(wr, wb)};
            for (int q = 0; q < 4; ++q)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(share[q] + k),
                                 _mm_cvttpd_epi32(_mm_mul_pd(v, w[q])));
        }
        for (int k = 0; k < n; ++k) {
            const std::size_t p = std::size_t(at[k]);
            const std::uint32_t v[4] = {std::uint32_t(share[0][k]), std::uint32_t(share[1][k]),
                                        std::uint32_t(share[2][k]), std::uint32_t(share[3][k])};
            if constexpr (Sums)
                sums.add(p, v);
            if constexpr (Aligned)
                aligned.add(p, v);
        }
    }
    sums.flush();
    aligned.flush();
}

using RowSpreader = std::uint32_t (*)(const std::uint32_t*, int, int, int, const luTransform&,
                                      const Band&);

RowSpreader row_spreader(bool sums, bool aligned, bool track) {
    if (sums && aligned)
        return track ? spread_row<true, true, true> : spread_row<true, true, false>;
    if (sums)
        return track ? spread_row<true, false, true> : spread_row<true, false, false>;
    return spread_row<false, true, false>;
}

} // namespace

// A large grid is cleared by several threads: its pages are first touched
// there, not all on the run's own thread.
luStackAccumulator::luStackAccumulator(int xdim, int ydim)
    : m_xdim(xdim), m_ydim(ydim), m_sums(new std::uint32_t[std::size_t(xdim) * ydim]) {
    const std::size_t n = std::size_t(xdim) * std::size_t(ydim);
    const int parts = n >= parallel_pixels ? int(std::clamp(lu_cores(), 1u, max_threads)) : 1;
    run_parts(parts, [&](int k) {
        const std::size_t lo = n * std::size_t(k) / std::size_t(parts);
        const std::size_t hi = n * std::size_t(k + 1) / std::size_t(parts);
        std::fill(m_sums.get() + lo, m_sums.get() + hi, 0u);
    });
}

void luStackAccumulator::add(const std::uint32_t* src, int width, int height, const luTransform& t,
                             bool sum, std::uint32_t* aligned) {
    if (!sum && !aligned)
        return;
    const Job job{src, width, height, &t, sum ? m_sums.get() : nullptr, aligned};
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    const unsigned cores = std::min(max_threads, lu_cores());
    const bool large = pixels >= parallel_pixels && cores > 1 && m_ydim >= int(cores);
    const int threads = large ? int(cores) : 1;
    if (m_parallel_ok && (!job.sums || min_spacing(t) >= 0.5)) {
        const std::uint32_t top = largest_parallel(src, pixels, threads);
        if (cannot_wrap(job, top)) {
            add_parallel(job, threads, top);
            if (job.sums) {
                m_bound += 32 * std::uint64_t(top);
                m_max_stale = true;
            }
            return;
        }
    }
    m_parallel_ok = false;
    settle_max();
    m_max = std::max(m_max, add_rows(job, 0, m_ydim, true, false));
}

// A target pixel takes shares from the mapped centres within a 2 x 2 square;
// at a spacing of at least 0.5 there are at most 32 of them, so a frame adds
// at most 32 times its largest pixel to any sum.
bool luStackAccumulator::cannot_wrap(const Job& job, std::uint32_t top) {
    if (!job.sums)
        return true;
    const std::uint64_t most = 32 * std::uint64_t(top);
    if (m_bound + most <= 0xffffffffu)
        return true;
    settle_max();
    m_bound = m_max;
    return std::uint64_t(m_max) + most <= 0xffffffffu;
}

void luStackAccumulator::settle_max() {
    if (!m_max_stale || !m_sums)
        return;
    const std::size_t n = std::size_t(m_xdim) * std::size_t(m_ydim);
    const int parts = int(std::clamp(lu_cores(), 1u, max_threads));
    m_max = std::max(m_max, largest_parallel(m_sums.get(), n, parts));
    m_max_stale = false;
}

std::uint32_t luStackAccumulator::max() {
    settle_max();
    return m_max;
}

std::unique_ptr<std::uint32_t[]> luStackAccumulator::release() {
    settle_max();
    return std::move(m_sums);
}

// The grid is cut into a few bands per thread, which the threads take in
// turn: a thread held up by other work on the machine holds up one band, not
// a whole share of the frame.
void luStackAccumulator::add_parallel(const Job& job, int threads, std::uint32_t top) {
    const bool interior =
        top < 0x80000000u && std::uint64_t(m_xdim) * std::uint64_t(m_ydim) < 0x80000000u;
    const int bands = threads > 1 ? std::min(m_ydim, bands_per_thread * threads) : 1;
    std::atomic<int> next{0};
    run_parts(threads, [this, &job, &next, bands, interior](int) {
        for (int k = next++; k < bands; k = next++) {
            const int first = int(std::int64_t(m_ydim) * k / bands);
            const int end = int(std::int64_t(m_ydim) * (k + 1) / bands);
            add_rows(job, first, end, false, interior);
        }
    });
}

std::uint32_t luStackAccumulator::add_rows(const Job& job, int first, int end, bool track,
                                           bool interior) const {
    const luTransform& t = *job.t;
    const Band band{job.sums, job.aligned, m_xdim, m_ydim, first, end};
    const bool sums = job.sums != nullptr, aligned = job.aligned != nullptr;
    const RowSpreader spread = row_spreader(sums, aligned, track);
    using Inner = void (*)(const std::uint32_t*, int, int, int, const luTransform&, const Band&);
    const Inner inner = sums && aligned ? spread_interior<true, true>
                        : sums          ? spread_interior<true, false>
                                        : spread_interior<false, true>;
    // A source pixel reaches target rows [first, end) only when its mapped
    // row lies in [first - 1, end + 1); all four of its shares stay when it
    // lies in [first + 1, end - 1) and one pixel away from the grid's edges.
    const double lo = std::max(0.0, first - 1.0), hi = std::min(double(m_ydim), end + 1.0);
    const double in_lo = std::max(1.0, first + 1.0);
    const double in_hi = std::min(double(m_ydim) - 1.0, end - 1.0);
    std::uint32_t top = 0;
    for (int i = 0; i < job.height; ++i) {
        const double y = i + 0.5;
        const double qx = t.b() * y + t.c(), qy = t.e() * y + t.f();
        int j0 = 0, j1 = job.width;
        narrow(t.a(), qx, 0.0, double(m_xdim), false, j0, j1);
        narrow(t.d(), qy, lo, hi, false, j0, j1);
        if (j0 >= j1)
            continue;
        const std::uint32_t* row = job.src + std::size_t(i) * job.width;
        int k0 = j0, k1 = j1;
        if (interior) {
            narrow(t.a(), qx, 1.0, double(m_xdim) - 1.0, true, k0, k1);
            narrow(t.d(), qy, in_lo, in_hi, true, k0, k1);
        } else {
            k0 = k1 = j1;
        }
        if (k0 >= k1)
            k0 = k1 = j1;
        top = std::max(top, spread(row, i, j0, k0, t, band));
        if (k0 < k1)
            inner(row, i, k0, k1, t, band);
        top = std::max(top, spread(row, i, k1, j1, t, band));
    }
    return top;
}
