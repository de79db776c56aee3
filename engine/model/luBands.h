#pragma once

#include "model/luLookahead.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

/// Below this many samples a pass over an image runs on one thread; above,
/// on one band per core, at most lu_max_bands.
constexpr std::size_t lu_parallel_samples = std::size_t(1) << 20;
constexpr unsigned lu_max_bands = 16;

/// How many bands to split a job of `amount` into: one per core, at most
/// `max_bands`, once `amount` reaches `parallel_from`; else one.
inline unsigned lu_band_count(std::size_t amount, std::size_t parallel_from, unsigned max_bands) {
    return amount >= parallel_from ? std::clamp(lu_cores(), 1u, max_bands) : 1u;
}

/// Runs band(k, first, end) over [0, n) in `bands` consecutive bands, each on
/// a thread of its own (one band, or fewer items than bands: all of it here).
/// A band that gets no thread runs here, so every band runs exactly once.
template <class Band> void lu_over_bands(std::size_t n, unsigned bands, Band band) {
    if (bands < 2 || n < bands) {
        band(0u, std::size_t(0), n);
        return;
    }
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < bands; ++k) {
        const std::size_t first = n * k / bands;
        const std::size_t end = n * (k + 1) / bands;
        try {
            pool.emplace_back(band, k, first, end);
        } catch (const std::system_error&) {
            band(k, first, end);
        }
    }
    for (std::thread& t : pool)
        t.join();
}

/// The lowest and highest of n values taken as As, found in `bands` bands.
template <class T, class As>
void lu_value_range(const T* v, std::size_t n, unsigned bands, double& lo, double& hi) {
    bands = std::max(bands, 1u);
    std::vector<As> lows(bands, std::numeric_limits<As>::max());
    std::vector<As> highs(bands, std::numeric_limits<As>::lowest());
    lu_over_bands(n, bands, [&](unsigned k, std::size_t first, std::size_t end) {
        As low = lows[k], high = highs[k];
        for (std::size_t i = first; i < end; ++i) {
            const As x = static_cast<As>(v[i]);
            low = std::min(low, x);
            high = std::max(high, x);
        }
        lows[k] = low;
        highs[k] = high;
    });
    lo = double(*std::min_element(lows.begin(), lows.end()));
    hi = double(*std::max_element(highs.begin(), highs.end()));
}
