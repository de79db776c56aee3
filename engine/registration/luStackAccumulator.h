#pragma once

#include "lucore/luTransform.h"

#include <cstdint>
#include <memory>

/// Spreads frames bilinearly onto the reference grid of M x N pixels. Every
/// source pixel is mapped at its centre; its value is split over the four
/// target pixels around the mapped point, each share truncated to an integer,
/// and shares that fall on the outermost columns and rows by the base-pixel
/// rule are dropped.
///
/// Large frames are spread by several threads, each owning a band of target
/// rows, so no two threads touch one sum. Unsigned sums do not depend on the
/// order of the additions, and while no sum can wrap around the largest sum
/// seen is the largest final sum, so the result is that of one thread; a frame
/// that could make a sum wrap is spread by one thread in row order.
class luStackAccumulator {
public:
    luStackAccumulator(int xdim, int ydim);

    /// Adds the W x H frame through t to the sums (when `sum` is on) and to
    /// `aligned` (an M x N array, when non-null).
    void add(const std::uint32_t* src, int width, int height, const luTransform& t, bool sum,
             std::uint32_t* aligned);

    int xdim() const { return m_xdim; }
    int ydim() const { return m_ydim; }
    /// The largest sum seen while adding.
    std::uint32_t max();
    /// Hands the sums over (the accumulator is empty afterwards).
    std::unique_ptr<std::uint32_t[]> release();

private:
    struct Job {
        const std::uint32_t* src;
        int width;
        int height;
        const luTransform* t;
        std::uint32_t* sums;
        std::uint32_t* aligned;
    };

    /// Spreads the frame's contributions to target rows [first, end); returns
    /// the largest new sum when `track` is on, else 0. `interior`: the frame's
    /// pixels and the grid are below 2^31, so the inner parts of its rows may
    /// take the vector loop.
    std::uint32_t add_rows(const Job& job, int first, int end, bool track, bool interior) const;
    /// True when no sum can wrap around while a frame whose largest pixel is
    /// `top` is added.
    bool cannot_wrap(const Job& job, std::uint32_t top);
    /// Spreads, without tracking the largest sum, a frame whose largest pixel is `top`.
    void add_parallel(const Job& job, int threads, std::uint32_t top);
    /// Brings m_max up to the largest sum after frames spread without tracking it.
    void settle_max();

    int m_xdim;
    int m_ydim;
    std::unique_ptr<std::uint32_t[]> m_sums;
    std::uint32_t m_max = 0;
    /// While frames are spread by several threads the largest sum is found
    /// only when asked for: m_bound is then an upper bound of every sum.
    bool m_max_stale = false;
    std::uint64_t m_bound = 0;
    /// Cleared for good once a frame had to be added by one thread.
    bool m_parallel_ok = true;
};
