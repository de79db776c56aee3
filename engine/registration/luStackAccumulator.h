#pragma once

#include "lucore/luTransform.h"

#include <cstdint>
#include <memory>

/// Spreads frames bilinearly onto the reference grid of M x N pixels. Every
/// source pixel is mapped at its centre; its value is split over the four
/// target pixels around the mapped point, each share truncated to an integer,
/// and shares that fall on the outermost columns and rows by the base-pixel
/// rule are dropped.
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
    std::uint32_t max() const { return m_max; }
    /// Hands the sums over (the accumulator is empty afterwards).
    std::unique_ptr<std::uint32_t[]> release() { return std::move(m_sums); }

private:
    void add_row(const std::uint32_t* src, int width, int row, const luTransform& t, bool sum,
                 std::uint32_t* aligned);

    int m_xdim;
    int m_ydim;
    std::unique_ptr<std::uint32_t[]> m_sums;
    std::uint32_t m_max = 0;
};
