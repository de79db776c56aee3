#pragma once

#include <complex>
#include <cstddef>
#include <string>

// FFTW lives in a module of its own that lucore loads on the first phase
// correlation, so that programs that never align on the whole image never
// load it. The module hands lucore this table.
struct luFftEntry {
    /// Memory aligned for the transforms; released with `release`.
    void* (*alloc)(std::size_t bytes);
    void (*release)(void* memory);
    /// The h x w real-to-half-complex forward transform, `out` of
    /// (w / 2 + 1) x h values; false when no plan could be made.
    bool (*forward)(int h, int w, float* in, std::complex<float>* out);
    /// Its inverse, unnormalised; `in` is overwritten.
    bool (*inverse)(int h, int w, std::complex<float>* in, float* out);
};

extern "C" const luFftEntry* lu_fft_entry();

/// The module's table, loaded on the first call; null, with the loader's
/// reason in `problem`, when the module or FFTW cannot be loaded.
const luFftEntry* lu_fft(std::string& problem);
