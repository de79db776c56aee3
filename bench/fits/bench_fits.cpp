// FITS reading and writing side by side with cfitsio's own calls on the same
// 4096 x 4096 unsigned 16-bit image (also tile-compressed), the gamma and scale
// passes, the peak memory of `lumkit save` to bitpix 20, and the copy of a
// 4096 x 4096 floating-point image.
#include "lucore/luImageFile.h"
#include "lufits/luFitsFile.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fitsio.h>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Measures lufits and luImageFile against plain cfitsio calls on identical pixels. The inputs are
// made on demand by image(), compressed_file() and float_file() from fixed seeds, and kept in one
// temporary folder per process, which the cleanup object removes at exit. Benchmarks ask for their
// input before the timing loop, so making it is not timed, and they delete an output file before
// writing it again. Most report pixels per second; the scale and gamma passes report time per
// pixel, and the save command, run as a child process, reports peak memory.
constexpr long side = 4096;
// Widened before the multiplication; the product is 16,777,216.
constexpr long long pixels = (long long)side * side;

// The process id in the name keeps two runs at the same time from sharing, or deleting, each
// other's files.
const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("lumkit-bench-fits-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

std::string in_file() {
    return (folder() / "in.fit").string();
}

/// Writes the input file with cfitsio on first use and gives its values.
const std::vector<std::uint32_t>& image() {
    static const std::vector<std::uint32_t> values = [] {
        std::vector<std::uint32_t> v(pixels);
        std::mt19937 rng(3);
        for (auto& x : v)
            x = 500 + rng() % 4000;
        std::filesystem::remove(in_file());
        fitsfile* f = nullptr;
        int status = 0;
        long naxes[2] = {side, side};
        // The diskfile calls take the name literally, without cfitsio's extended file name syntax.
        // Creating fails if the file exists, hence the removal above.
        fits_create_diskfile(&f, in_file().c_str(), &status);
        // Calls made with a positive status return without doing their work, so one status can run
        // through the whole chain.
        fits_create_img(f, USHORT_IMG, 2, naxes, &status);
        fits_write_img(f, TUINT, 1, pixels, v.data(), &status);
        fits_close_file(f, &status);
        return v;
    }();
    return values;
}

void BM_Read_Cfitsio(benchmark::State& state) {
    // Called for its side effect: the input file must exist before the loop opens it.
    image();
    for (auto _ : state) {
        fitsfile* f = nullptr;
        int status = 0, anynul = 0;
        // FITS pixel coordinates start at 1.
        long fpixel[2] = {1, 1};
        fits_open_diskfile(&f, in_file().c_str(), READONLY, &status);
        // new[] without an initialiser leaves the memory unset, so no zeroing pass is added to the
        // baseline's time.
        std::unique_ptr<std::uint32_t[]> buffer(new std::uint32_t[pixels]);
        fits_read_pix(f, TUINT, fpixel, pixels, nullptr, buffer.get(), &anynul, &status);
        fits_close_file(f, &status);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_Read_Lumkit(benchmark::State& state) {
    image();
    for (auto _ : state) {
        // Opening and loading the body both fall inside the timed loop, as the open and the read
        // do in the baseline.
        std::unique_ptr<luImageFile> file(luImageFile::open(in_file()));
        benchmark::DoNotOptimize(file->body()->imageBufferMonochrome());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_Write_Cfitsio(benchmark::State& state) {
    const auto& v = image();
    const std::string out = (folder() / "cfitsio.fit").string();
    for (auto _ : state) {
        // Part of the timed work here and in the library's write benchmarks, so the comparison
        // stays even.
        std::filesystem::remove(out);
        fitsfile* f = nullptr;
        int status = 0;
        long naxes[2] = {side, side}, fpixel[2] = {1, 1};
        fits_create_diskfile(&f, out.c_str(), &status);
        fits_create_img(f, USHORT_IMG, 2, naxes, &status);
        fits_write_pix(f, TUINT, fpixel, pixels, const_cast<std::uint32_t*>(v.data()), &status);
        fits_close_file(f, &status);
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

/// The library's save of the same buffer as bitpix 20.
void BM_Write_Lufits(benchmark::State& state) {
    const auto& v = image();
    const std::string out = (folder() / "lufits.fit").string();
    luFitsFile fits;
    fits.params().set_params(16, 2, side, side);
    luFitsFile::saveOptions options;
    // 20 is the value of cfitsio's USHORT_IMG, so this writes the same pixel type as
    // BM_Write_Cfitsio.
    options.bitpix = 20;
    for (auto _ : state) {
        std::filesystem::remove(out);
        benchmark::DoNotOptimize(
            fits.saveToFile(out, const_cast<std::uint32_t*>(v.data()), &options));
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

/// The image's save as bitpix 20: without options the body's buffer is
/// written as it is; with options of another bitpix than the file's the save
/// dispatcher first makes a levelled copy.
void BM_Write_Image(benchmark::State& state) {
    image();
    std::unique_ptr<luImageFile> file(luImageFile::open(in_file()));
    // Loads the pixels ahead of the loop, so that the iterations time the save and not the first
    // read.
    file->body();
    const std::string out = (folder() / "image.fit").string();
    luImageOptions options(0, 0, 20);
    for (auto _ : state) {
        std::filesystem::remove(out);
        // Argument 0 saves without options, argument 1 with them.
        benchmark::DoNotOptimize(file->save(out, state.range(0) ? &options : nullptr));
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_SetScale2(benchmark::State& state) {
    image();
    std::unique_ptr<luImageFile> file(luImageFile::open(in_file()));
    file->body();
    for (auto _ : state) {
        file->set_scale(2.0);
        // Going back to scale 1.0 is left out of the timing, and it makes each iteration start
        // from the same state.
        state.PauseTiming();
        file->set_scale(1.0);
        state.ResumeTiming();
    }
    // Per output pixel: the 2.0 scale makes four of them per source pixel.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations()) * pixels * 4,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SetGamma22(benchmark::State& state) {
    image();
    std::unique_ptr<luImageFile> file(luImageFile::open(in_file()));
    file->body();
    for (auto _ : state) {
        file->set_gamma(2.2);
        state.PauseTiming();
        file->set_gamma(1.0);
        state.ResumeTiming();
    }
    // Gamma keeps the image size, so the source pixel count is used without the factor of four.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations()) * pixels,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/// Peak resident memory of one `lumkit save IN OUT --bitpix B` run (20, or
/// -32 for floats), as a multiple of the image's 32-bit buffer.
void BM_LumkitSavePeakMemory(benchmark::State& state) {
    image();
    const std::string lumkit = std::string(LUMKIT_BIN_DIR) + "/lumkit";
    const std::string out = (folder() / "saved.fit").string();
    const std::string bitpix = std::to_string(state.range(0));
    long peak_kb = 0;
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Runs in the child only and silences the command's messages; the parent's stderr is
            // untouched.
            freopen("/dev/null", "w", stderr);
            // The value is joined with "=" so that -32 cannot be taken for an option of its own.
            // execl returns only if it fails.
            execl(lumkit.c_str(), "lumkit", "save", in_file().c_str(), out.c_str(),
                  ("--bitpix=" + bitpix).c_str(), static_cast<char*>(nullptr));
            // _exit skips static destructors; a plain exit in the child would run Cleanup and
            // delete the folder the parent is still using.
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("lumkit save failed");
        // Keeps the highest peak of all iterations, in KiB as Linux reports it.
        peak_kb = std::max(peak_kb, usage.ru_maxrss);
    }
    // 16,777,216 pixels of 4 bytes are 65,536 KiB, so a peak of 131,072 KiB gives a ratio of 2.
    const double buffer_kb = double(pixels) * 4 / 1024;
    state.counters["peak_MiB"] = double(peak_kb) / 1024;
    state.counters["peak_over_buffer"] = double(peak_kb) / buffer_kb;
}

/// The input image tile-compressed by cfitsio with `method`, one tile a row.
std::string compressed_file(int method) {
    const std::string path = (folder() / ("in_" + std::to_string(method) + ".fit")).string();
    // The method number is part of the name, so each method's file is made once and shared by both
    // readers.
    if (std::filesystem::exists(path))
        return path;
    // Narrowing loses nothing, as the values stay below 4500.
    const std::vector<unsigned short> values(image().begin(), image().end());
    fitsfile* f = nullptr;
    int status = 0;
    long naxes[2] = {side, side};
    fits_create_diskfile(&f, path.c_str(), &status);
    // Must come before fits_create_img, which is where the compression request takes effect.
    fits_set_compression_type(f, method, &status);
    fits_create_img(f, USHORT_IMG, 2, naxes, &status);
    fits_write_img(f, TUSHORT, 1, pixels, const_cast<unsigned short*>(values.data()), &status);
    fits_close_file(f, &status);
    return path;
}

void BM_ReadCompressed_Cfitsio(benchmark::State& state) {
    const std::string path = compressed_file(int(state.range(0)));
    for (auto _ : state) {
        fitsfile* f = nullptr;
        int status = 0, anynul = 0, type = 0;
        long fpixel[2] = {1, 1};
        fits_open_diskfile(&f, path.c_str(), READONLY, &status);
        // cfitsio stores a tile-compressed image in a binary table extension, so the pixels are in
        // the second HDU and the primary one is empty.
        fits_movabs_hdu(f, 2, &type, &status);
        std::unique_ptr<std::uint32_t[]> buffer(new std::uint32_t[pixels]);
        fits_read_pix(f, TUINT, fpixel, pixels, nullptr, buffer.get(), &anynul, &status);
        fits_close_file(f, &status);
        // The status carries over from every call above, so a single check covers open, move, read
        // and close.
        if (status > 0)
            state.SkipWithError("cfitsio could not read the file");
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

/// The same read through lufits, which checks every tile before cfitsio decodes it.
void BM_ReadCompressed_Lufits(benchmark::State& state) {
    const std::string path = compressed_file(int(state.range(0)));
    for (auto _ : state) {
        luFitsFile f;
        // The buffer from image_long() belongs to the caller and is released here with delete[]. A
        // failed open leaves the pointer null, which is reported below.
        std::unique_ptr<std::uint32_t[]> buffer(f.open(path, true) ? f.image_long() : nullptr);
        if (!buffer)
            state.SkipWithError("lufits could not read the file");
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

/// A 32-bit floating-point image of values outside 0..1, written with cfitsio on first use.
std::string float_file() {
    const std::string path = (folder() / "float.fit").string();
    if (std::filesystem::exists(path))
        return path;
    std::vector<float> values(pixels);
    std::mt19937 rng(5);
    // Mean 1000 and deviation 30 keep the values far above 1.
    std::normal_distribution<float> noise(1000.0f, 30.0f);
    for (auto& v : values)
        v = noise(rng);
    fitsfile* f = nullptr;
    int status = 0;
    long naxes[2] = {side, side};
    fits_create_diskfile(&f, path.c_str(), &status);
    fits_create_img(f, FLOAT_IMG, 2, naxes, &status);
    fits_write_img(f, TFLOAT, 1, pixels, values.data(), &status);
    fits_close_file(f, &status);
    return path;
}

/// Baseline: cfitsio reads the floats whole and writes them to a new file.
void BM_FloatCopy_Cfitsio(benchmark::State& state) {
    const std::string in = float_file(), out = (folder() / "float_cfitsio.fit").string();
    for (auto _ : state) {
        std::filesystem::remove(out);
        fitsfile *f = nullptr, *g = nullptr;
        int status = 0, anynul = 0;
        long naxes[2] = {side, side};
        // Allocated in each iteration, so the baseline's time includes getting and zeroing the 64
        // MiB buffer.
        std::vector<float> values(pixels);
        fits_open_diskfile(&f, in.c_str(), READONLY, &status);
        fits_read_img(f, TFLOAT, 1, pixels, nullptr, values.data(), &anynul, &status);
        fits_close_file(f, &status);
        fits_create_diskfile(&g, out.c_str(), &status);
        fits_create_img(g, FLOAT_IMG, 2, naxes, &status);
        fits_write_img(g, TFLOAT, 1, pixels, values.data(), &status);
        fits_close_file(g, &status);
        if (status > 0)
            state.SkipWithError("cfitsio could not copy the file");
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

/// What `lumkit save float.fit out.fit` does: open, load the integer body
/// (which the command checks for pixels), then save, which copies the floats.
void BM_FloatCopy_Image(benchmark::State& state) {
    const std::string in = float_file(), out = (folder() / "float_image.fit").string();
    for (auto _ : state) {
        std::filesystem::remove(out);
        std::unique_ptr<luImageFile> file(luImageFile::open(in));
        file->body();
        // No options are passed, so no other bitpix is asked for.
        if (!file->save(out, nullptr))
            state.SkipWithError("the save failed");
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

BENCHMARK(BM_Read_Cfitsio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Lumkit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCompressed_Cfitsio)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("method")
    ->Arg(RICE_1)
    ->Arg(HCOMPRESS_1)
    ->Arg(PLIO_1)
    ->Arg(GZIP_1);
BENCHMARK(BM_ReadCompressed_Lufits)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("method")
    ->Arg(RICE_1)
    ->Arg(HCOMPRESS_1)
    ->Arg(PLIO_1)
    ->Arg(GZIP_1);
BENCHMARK(BM_Write_Cfitsio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Lufits)->Unit(benchmark::kMillisecond);
// The argument picks the path: 0 for the direct save, 1 for the one with options.
BENCHMARK(BM_Write_Image)->Unit(benchmark::kMillisecond)->ArgName("options")->Arg(0)->Arg(1);
BENCHMARK(BM_SetScale2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetGamma22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LumkitSavePeakMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->ArgName("bitpix")
    ->Arg(20)
    ->Arg(-32);
BENCHMARK(BM_FloatCopy_Cfitsio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatCopy_Image)->Unit(benchmark::kMillisecond);

/// Removes the folder at exit; making it first makes its path outlive this.
struct Cleanup {
    // Statics are destroyed in reverse order of completion, and folder()'s path is complete before
    // this constructor returns.
    Cleanup() { folder(); }
    ~Cleanup() {
        std::error_code ec;
        // The error_code form reports a failed removal without throwing, which a destructor at
        // exit must not do.
        std::filesystem::remove_all(folder(), ec);
    }
} cleanup;

} // namespace

BENCHMARK_MAIN();
