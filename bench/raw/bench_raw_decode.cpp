// Decoding the Nikon D1 NEF with VNG into 16-bit colour, by luRawFile and by
// the image model's raw body, against LibRaw's own dcraw_emu with the same
// settings and against the same LibRaw calls made directly (dcraw_emu's work
// without its file output).
#include "lucam/luRawFile.h"
#include "lucore/luImageFile.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string nef() {
    const char* dir = std::getenv("LUMKIT_TESTDATA");
    return std::string(dir && *dir ? dir : LUMKIT_TESTDATA_DIR) + "/raw/RAW_NIKON_D1.NEF";
}

void lucam_vng(benchmark::State& state) {
    const std::string path = nef();
    for (auto _ : state) {
        std::lock_guard lock(luRawFile::decoder_mutex());
        luRawFile raw;
        if (!raw.open(path, luRawFile::Debayer_gradients, true)) {
            state.SkipWithError("cannot open the NEF");
            return;
        }
        std::unique_ptr<unsigned short[]> pixels(raw.image_rgb());
        benchmark::DoNotOptimize(pixels.get());
    }
}

/// The same through the image model: open the file, its body holds the pixels.
void body_vng(benchmark::State& state) {
    const std::string path = nef();
    luRawFile::set_default_bayer_opt(luRawFile::Debayer_gradients);
    for (auto _ : state) {
        std::unique_ptr<luImageFile> file(luImageFile::open(path));
        if (!file || !file->body()->imageBufferRGB16()) {
            state.SkipWithError("cannot open the NEF");
            return;
        }
        benchmark::DoNotOptimize(file->body()->imageBufferRGB16());
    }
}

/// dcraw_emu -4 -q 1 -o 1 -t 0 -c 0, writing its 16-bit PPM to /dev/null.
void dcraw_emu_vng(benchmark::State& state) {
    const std::string path = nef();
    const char* argv[] = {"dcraw_emu", "-4", "-q", "1",  "-o", "1",          "-t",
                          "0",         "-c", "0",  "-Z", "-",  path.c_str(), nullptr};
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int r = posix_spawn(&pid, "/usr/bin/dcraw_emu", &actions, nullptr,
                                  const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (r != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("dcraw_emu failed");
            return;
        }
    }
}

/// The calls dcraw_emu makes, in this process, ending in a memory image.
void libraw_direct_vng(benchmark::State& state) {
    const std::string path = nef();
    for (auto _ : state) {
        auto raw = std::make_unique<LibRaw>();
        auto& p = raw->imgdata.params;
        p.user_qual = 1;
        p.output_bps = 16;
        p.no_auto_bright = 1;
        p.gamm[0] = p.gamm[1] = 1.0;
        p.adjust_maximum_thr = 0.0f;
        p.output_color = 1;
        p.user_flip = 0;
        int err = 0;
        if (raw->open_file(path.c_str()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS ||
            raw->dcraw_process() != LIBRAW_SUCCESS) {
            state.SkipWithError("LibRaw failed");
            return;
        }
        libraw_processed_image_t* image = raw->dcraw_make_mem_image(&err);
        benchmark::DoNotOptimize(image);
        LibRaw::dcraw_clear_mem(image);
    }
}

} // namespace

BENCHMARK(lucam_vng)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(body_vng)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(dcraw_emu_vng)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(libraw_direct_vng)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
