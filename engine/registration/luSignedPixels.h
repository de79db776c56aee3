#pragma once

#include <cstddef>
#include <cstdint>

/// The lowest of n signed pixels (32-bit two's complement) when it is below
/// 0, as stored; else 0.
std::uint32_t lu_negative_lowest(const std::uint32_t* pixels, std::size_t n);

/// Adds `by` to each of n pixels modulo 2^32: adding 0 - lowest takes signed
/// pixels to 0 and up in their order, adding lowest brings them back.
void lu_shift_values(std::uint32_t* pixels, std::size_t n, std::uint32_t by);
