/*
 * Runs single-precision 2-D transforms with FFTW and exports them as a function table. Each call
 * makes its own plan, executes it and destroys it, so no plan is shared between calls.
 */
#include "luFftEntry.h"

#include <fftw3.h>

#include <mutex>

namespace {

/// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& planner_mutex() {
    static std::mutex m;
    return m;
}

/// Runs a plan once made and destroys it, the planner under its lock.
template <class Make> bool run_plan(Make make) {
    fftwf_plan plan;
    {
        std::lock_guard<std::mutex> lock(planner_mutex());
        plan = make();
    }
    if (!plan)
        return false;
    // Runs outside the lock so that transforms on several threads can overlap.
    fftwf_execute(plan);
    std::lock_guard<std::mutex> lock(planner_mutex());
    fftwf_destroy_plan(plan);
    return true;
}

void* alloc(std::size_t bytes) {
    return fftwf_malloc(bytes);
}

void release(void* memory) {
    fftwf_free(memory);
}

bool forward(int h, int w, float* in, std::complex<float>* out) {
    auto* spec = reinterpret_cast<fftwf_complex*>(out);
    // FFTW_ESTIMATE plans without touching the arrays; a measuring plan would overwrite the input,
    // which is already filled here.
    return run_plan([&] { return fftwf_plan_dft_r2c_2d(h, w, in, spec, FFTW_ESTIMATE); });
}

bool inverse(int h, int w, std::complex<float>* in, float* out) {
    auto* spec = reinterpret_cast<fftwf_complex*>(in);
    return run_plan([&] { return fftwf_plan_dft_c2r_2d(h, w, spec, out, FFTW_ESTIMATE); });
}

constexpr luFftEntry entry{alloc, release, forward, inverse};

} // namespace

extern "C" __attribute__((visibility("default"))) const luFftEntry* lu_fft_entry() {
    return &entry;
}
