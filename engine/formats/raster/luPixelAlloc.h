#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/mman.h>

/// A pixel array of n samples for a body to own (freed with delete[]), or
/// null when the memory is not there. Large arrays ask for transparent huge
/// pages before their first use: a 6000 x 4000 colour image is then touched
/// in a few dozen page faults instead of tens of thousands.
template <class T> T* lu_new_pixels(std::size_t n) {
    T* p = new (std::nothrow) T[n];
    constexpr std::size_t huge = std::size_t(2) << 20;
    const std::size_t bytes = n * sizeof(T);
    if (p && bytes >= 4 * huge) {
        const auto first = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
        const auto last = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(huge - 1);
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    return p;
}
