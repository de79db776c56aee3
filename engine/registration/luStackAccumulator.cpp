#include "registration/luStackAccumulator.h"

#include "model/luLookahead.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/// Frames below this many pixels are spread by one thread.
constexpr std::size_t parallel_pixels = 1 << 20;
constexpr unsigned max_threads = 16;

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

} // namespace

luStackAccumulator::luStackAccumulator(int xdim, int ydim)
    : m_xdim(xdim), m_ydim(ydim), m_sums(new std::uint32_t[std::size_t(xdim) * ydim]()) {}

void luStackAccumulator::add(const std::uint32_t* src, int width, int height, const luTransform& t,
                             bool sum, std::uint32_t* aligned) {
    if (!sum && !aligned)
        return;
    const Job job{src, width, height, &t, sum ? m_sums.get() : nullptr, aligned};
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    const unsigned threads = std::min(max_threads, lu_cores());
    if (pixels >= parallel_pixels && threads > 1 && m_ydim >= int(threads) && m_parallel_ok &&
        cannot_wrap(job)) {
        add_parallel(job, int(threads));
        return;
    }
    m_parallel_ok = false;
    m_max = std::max(m_max, add_rows(job, 0, m_ydim));
}

bool luStackAccumulator::cannot_wrap(const Job& job) const {
    if (!job.sums)
        return true;
    // A target pixel takes shares from the mapped centres within a 2 x 2
    // square; at a spacing of at least 0.5 there are at most 32 of them.
    if (!(min_spacing(*job.t) >= 0.5))
        return false;
    const std::uint64_t top = largest(job.src, std::size_t(job.width) * job.height);
    return std::uint64_t(m_max) + 32 * top <= 0xffffffffu;
}

void luStackAccumulator::add_parallel(const Job& job, int threads) {
    std::vector<std::uint32_t> tops(std::size_t(threads), 0);
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k) {
        const int first = int(std::int64_t(m_ydim) * k / threads);
        const int end = int(std::int64_t(m_ydim) * (k + 1) / threads);
        auto band = [this, &job, &tops, k, first, end] {
            tops[std::size_t(k)] = add_rows(job, first, end);
        };
        try {
            pool.emplace_back(band);
        } catch (const std::system_error&) {
            band(); // no thread to be had: this band on the calling thread
        }
    }
    for (std::thread& th : pool)
        th.join();
    m_max = std::max(m_max, *std::max_element(tops.begin(), tops.end()));
}

std::uint32_t luStackAccumulator::add_rows(const Job& job, int first, int end) const {
    const luTransform& t = *job.t;
    std::uint32_t top = 0;
    for (int i = 0; i < job.height; ++i) {
        // Y is linear along a source row: skip rows that reach no owned target row.
        const double y = i + 0.5;
        const double y0 = t.y(0.5, y), y1 = t.y(job.width - 0.5, y);
        const double lo = std::min(y0, y1), hi = std::max(y0, y1);
        if (hi < first - 1.0 || lo >= end + 1.0)
            continue;
        top = std::max(top, add_row(job, i, first, end));
    }
    return top;
}

std::uint32_t luStackAccumulator::add_row(const Job& job, int row, int first, int end) const {
    const luTransform& t = *job.t;
    const std::uint32_t* src = job.src + std::size_t(row) * job.width;
    const double y = row + 0.5;
    const int xdim = m_xdim, ydim = m_ydim;
    std::uint32_t* const sums = job.sums;
    std::uint32_t* const aligned = job.aligned;
    std::uint32_t top = 0;
    auto put = [&](std::size_t at, double share) {
        const std::uint32_t s = static_cast<std::uint32_t>(share);
        if (sums) {
            const std::uint32_t n = sums[at] + s;
            sums[at] = n;
            top = std::max(top, n);
        }
        if (aligned)
            aligned[at] += s;
    };
    for (int j = 0; j < job.width; ++j) {
        const double x = j + 0.5;
        const double X = t.x(x, y), Y = t.y(x, y);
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
