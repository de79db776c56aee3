// The VNG de-mosaic of the Nikon D1 NEF, in this process: LibRaw's own
// vng_interpolate() against the decoder's parallel pass (after the same
// lin_interpolate()). The step benches time the de-mosaic step alone, inside
// dcraw_process(); the process benches time the whole of dcraw_process().
// The file is opened and unpacked once; each iteration processes it again.
#include "luRawVng.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>
#include <omp.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string nef() {
    const char* dir = std::getenv("LUMKIT_TESTDATA");
    return std::string(dir && *dir ? dir : LUMKIT_TESTDATA_DIR) + "/raw/RAW_NIKON_D1.NEF";
}

/// LibRaw's VNG, ours, or LibRaw's bilinear step alone (the part both share).
enum class Pass { libraw, ours, bilinear };

/// LibRaw whose Bayer de-mosaic step runs the chosen pass and times it.
class TimedRaw : public LibRaw {
public:
    explicit TimedRaw(Pass pass) : m_pass(pass) {
        callbacks.interpolate_bayer_cb = &TimedRaw::interpolate;
    }

    double seconds = 0.0;

private:
    static void interpolate(void* context) { static_cast<TimedRaw*>(context)->run(); }

    void run() {
        const auto start = std::chrono::steady_clock::now();
        const int width = imgdata.sizes.width;
        const int height = imgdata.sizes.height;
        const unsigned filters = imgdata.idata.filters;
        const int colors = imgdata.idata.colors;
        if (m_pass == Pass::bilinear) {
            lin_interpolate();
        } else if (m_pass == Pass::ours && lucam::vng_supported(width, height, filters, colors)) {
            lin_interpolate();
            lucam::vng_pass(imgdata.image, width, height, filters, colors);
        } else {
            vng_interpolate();
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    Pass m_pass;
};

std::unique_ptr<TimedRaw> unpacked(Pass pass) {
    auto raw = std::make_unique<TimedRaw>(pass);
    raw->imgdata.params.user_qual = 1;
    raw->imgdata.params.output_bps = 16;
    if (raw->open_file(nef().c_str()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS)
        return nullptr;
    return raw;
}

/// Arguments: the pass (0 LibRaw, 1 ours, 2 bilinear), the OpenMP threads (0: all), whole process
/// (1) or step (0).
void vng(benchmark::State& state) {
    const Pass pass = static_cast<Pass>(state.range(0));
    const int saved = omp_get_max_threads();
    omp_set_num_threads(state.range(1) > 0 ? int(state.range(1)) : omp_get_num_procs());
    const bool whole = state.range(2) != 0;
    std::unique_ptr<TimedRaw> raw = unpacked(pass);
    if (!raw) {
        state.SkipWithError("cannot open the NEF");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (raw->dcraw_process() != LIBRAW_SUCCESS) {
            state.SkipWithError("LibRaw failed");
            break;
        }
        const std::chrono::duration<double> all = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(whole ? all.count() : raw->seconds);
    }
    omp_set_num_threads(saved);
}

void passes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"pass", "threads", "whole"});
    for (int whole : {0, 1}) {
        b->Args({0, 0, whole});
        b->Args({1, 0, whole});
    }
    for (int threads : {1, 2, 4, 8})
        b->Args({1, threads, 0});
    b->Args({2, 0, 0});
}

} // namespace

BENCHMARK(vng)->Apply(passes)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

BENCHMARK_MAIN();
