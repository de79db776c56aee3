// Reading and writing 6000 x 4000 JPEG, 24-bit BMP and 16-bit TIFF files,
// side by side with their baselines: libjpeg-turbo's own djpeg decoding the
// same JPEG to /dev/null, and a plain copy of the same file's bytes.
// The pictures come from outside programs (cjpeg, djpeg, ImageMagick).
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFileBmp.h"
#include "lucore/luImageFileJpg.h"
#include "lucore/luImageFileTiff.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// Times reading, opening and writing of large raster files with lumkit's classes, next to djpeg
// and plain byte copies. files() prepares one synthetic sky picture as JPEG, BMP and TIFF on first
// use and leaves it in the temporary folder for later runs. Small registered functions bind a
// format's class and paths to the shared templates, which load what they need before the loop and
// report bytes per second of the file on disk; the open benchmarks report time alone.
extern char** environ;

namespace {

constexpr int width = 6000;
constexpr int height = 4000;

// Unlike posix_spawn, posix_spawnp searches PATH, so bare names such as "djpeg" work. Gives the
// exit code, or -1 if the start failed or a signal ended the child.
int run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// A sky-like picture: smooth gradient, noise and a few hundred stars, as PPM.
void write_ppm(const std::string& path) {
    std::vector<unsigned char> rgb(std::size_t(width) * height * 3);
    // A fixed seed makes the picture the same each time it is generated.
    unsigned seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Four bits from the upper half of the generator's state, 0 to 15; the low bits of
            // such a generator repeat with short periods.
            const int noise = int((seed >> 16) & 15);
            // Integer arithmetic: the far corner gives 30 + 19 + 9 = 58 plus noise, at most 73.
            // With the largest channel offset of 8 that is 81, well inside a byte.
            const int sky = 30 + 20 * x / width + 10 * y / height + noise;
            unsigned char* p = &rgb[(std::size_t(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(sky + 4);
            p[1] = static_cast<unsigned char>(sky);
            p[2] = static_cast<unsigned char>(sky + 8);
        }
    for (int s = 0; s < 600; ++s) {
        // Multiplying by primes scatters the stars without a second generator: star 1 lands at x
        // 1919, y 729. The largest product, 599 x 104729, still fits in an int.
        const int cx = (s * 7919) % width, cy = (s * 104729) % height;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int x = cx + dx, y = cy + dy;
                // Star 0 sits at the corner (0, 0), so part of its 7 x 7 patch falls outside the
                // picture and has to be skipped.
                if (x < 0 || y < 0 || x >= width || y >= height)
                    continue;
                // Adds 220 at the centre and about 2.4 three pixels away along an axis, so cutting
                // the patch there leaves hardly an edge.
                const double v = 220.0 * std::exp(-(dx * dx + dy * dy) / 2.0);
                unsigned char* p = &rgb[(std::size_t(y) * width + x) * 3];
                // Without the limit a star centre, 220 on a sky of 58, would reach 278 and wrap
                // around in a byte.
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<unsigned char>(std::min(255.0, p[c] + v));
            }
    }
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
}

struct Files {
    std::filesystem::path dir;
    std::string jpg, bmp, tif, out_bmp, out_tif, copy;

    Files() {
        dir = std::filesystem::temp_directory_path() / "lumkit-bench-raster";
        std::filesystem::create_directories(dir);
        const std::string ppm = (dir / "sky.ppm").string();
        jpg = (dir / "sky.jpg").string();
        bmp = (dir / "sky.bmp").string();
        tif = (dir / "sky16.tif").string();
        out_bmp = (dir / "out.bmp").string();
        out_tif = (dir / "out.tif").string();
        copy = (dir / "copy.bin").string();
        // The TIFF is made last, so its presence stands for the whole set.
        if (!std::filesystem::exists(tif)) {
            write_ppm(ppm);
            // Goes through the shell for the output redirection; the quotes allow spaces in the
            // path.
            run({"sh", "-c", "cjpeg -quality 90 '" + ppm + "' > '" + jpg + "'"});
            // Decoded from the JPEG, so both files hold the same picture.
            run({"sh", "-c", "djpeg -bmp '" + jpg + "' > '" + bmp + "'"});
            run({"/usr/bin/convert", ppm, "-depth", "16", "-compress", "none", tif});
            std::filesystem::remove(ppm);
        }
    }
};

const Files& files() {
    static const Files f;
    return f;
}

// Throws if the file is missing, so output sizes are asked for after the loop has written them.
std::int64_t bytes_of(const std::string& path) {
    return std::int64_t(std::filesystem::file_size(path));
}

/// The baseline of the BMP and TIFF figures: cp of the same bytes.
bool copy_file(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = std::fopen(to.c_str(), "wb");
    std::vector<char> buffer(1 << 20);
    std::size_t n = 0;
    bool ok = in && out;
    // Ends at the end of the input, or at the first short write, which leaves ok false.
    while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        ok = std::fwrite(buffer.data(), 1, n, out) == n;
    if (in)
        std::fclose(in);
    // Closing flushes buffered bytes and can fail too. fclose stands first in the condition so
    // that it runs even when ok is already false.
    if (out)
        ok = std::fclose(out) == 0 && ok;
    return ok;
}

/// Reading a whole file into memory: the floor of any reader.
void read_file(const std::string& path, std::vector<char>& into) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    // The caller reuses the vector, so only its first call pays for allocating and zeroing.
    into.resize(std::size_t(bytes_of(path)));
    if (in) {
        benchmark::DoNotOptimize(std::fread(into.data(), 1, into.size(), in));
        std::fclose(in);
    }
}

template <class File> void read_ours(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        // A new object in each iteration, so that pixels loaded by the previous one cannot be
        // reused.
        File f(path);
        // Either buffer will do: 8 bits or 16 bits per channel.
        if (!f.body()->imageBufferRGB() && !f.body()->imageBufferRGB16())
            state.SkipWithError("no pixels");
        benchmark::DoNotOptimize(f.body());
    }
    // Counts bytes of the file, not of decoded pixels, so JPEG rates compare with djpeg's but not
    // with those of BMP or TIFF.
    state.SetBytesProcessed(state.iterations() * bytes_of(path));
}

/// What `lumkit header` pays: the factory's open, which reads the headers
/// only. Its baseline is read_ours, the decoding read of the same file.
void open_ours(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        std::unique_ptr<luImageFile> f(luImageFile::open(path));
        if (!f || f->xdim() < 1)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(f.get());
    }
}

/// `File::save`, with the save wrapper's pristine copy of the body.
template <class File>
void write_ours(benchmark::State& state, const std::string& from, const std::string& to) {
    File f(from);
    // Decodes before the loop, which leaves only the save to be timed.
    f.body();
    for (auto _ : state)
        if (!f.save(to, nullptr))
            state.SkipWithError("save failed");
    state.SetBytesProcessed(state.iterations() * bytes_of(to));
}

/// The writer alone, through the save dispatcher.
template <class File>
void write_dispatcher(benchmark::State& state, const std::string& from, const std::string& to) {
    File f(from);
    f.body();
    // Declared after the file it points to, so it is destroyed first.
    luImageBodyAdapter adapter(&f);
    for (auto _ : state)
        if (!adapter.save(to))
            state.SkipWithError("save failed");
    state.SetBytesProcessed(state.iterations() * bytes_of(to));
}

void BM_JpegRead_Lumkit(benchmark::State& s) {
    read_ours<luImageFileJpg>(s, files().jpg);
}
void BM_JpegRead_djpeg(benchmark::State& s) {
    // Each iteration includes starting the djpeg process.
    for (auto _ : s)
        if (run({"djpeg", "-outfile", "/dev/null", files().jpg}) != 0)
            s.SkipWithError("djpeg failed");
    s.SetBytesProcessed(s.iterations() * bytes_of(files().jpg));
}

void BM_JpegOpen_Lumkit(benchmark::State& s) {
    open_ours(s, files().jpg);
}
void BM_TiffOpen_Lumkit(benchmark::State& s) {
    open_ours(s, files().tif);
}
void BM_BmpOpen_Lumkit(benchmark::State& s) {
    open_ours(s, files().bmp);
}

void BM_BmpRead_Lumkit(benchmark::State& s) {
    read_ours<luImageFileBmp>(s, files().bmp);
}
void BM_BmpWrite_Lumkit(benchmark::State& s) {
    write_ours<luImageFileBmp>(s, files().bmp, files().out_bmp);
}
void BM_BmpWrite_Dispatcher(benchmark::State& s) {
    write_dispatcher<luImageFileBmp>(s, files().bmp, files().out_bmp);
}
void BM_BmpRead_FileRead(benchmark::State& s) {
    std::vector<char> bytes;
    for (auto _ : s)
        read_file(files().bmp, bytes);
    s.SetBytesProcessed(s.iterations() * bytes_of(files().bmp));
}
void BM_BmpCopy_FileCopy(benchmark::State& s) {
    for (auto _ : s)
        copy_file(files().bmp, files().copy);
    s.SetBytesProcessed(s.iterations() * bytes_of(files().bmp));
}

void BM_TiffRead_Lumkit(benchmark::State& s) {
    read_ours<luImageFileTiff>(s, files().tif);
}
void BM_TiffWrite_Lumkit(benchmark::State& s) {
    write_ours<luImageFileTiff>(s, files().tif, files().out_tif);
}
void BM_TiffWrite_Dispatcher(benchmark::State& s) {
    write_dispatcher<luImageFileTiff>(s, files().tif, files().out_tif);
}
void BM_TiffRead_FileRead(benchmark::State& s) {
    std::vector<char> bytes;
    for (auto _ : s)
        read_file(files().tif, bytes);
    s.SetBytesProcessed(s.iterations() * bytes_of(files().tif));
}
void BM_TiffCopy_FileCopy(benchmark::State& s) {
    for (auto _ : s)
        copy_file(files().tif, files().copy);
    s.SetBytesProcessed(s.iterations() * bytes_of(files().tif));
}

} // namespace

// Real time is needed because djpeg works in a child process, whose CPU time is not counted in
// this one's. Each benchmark runs for at least two seconds.
#define RASTER_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)
RASTER_BENCH(BM_JpegRead_Lumkit);
RASTER_BENCH(BM_JpegRead_djpeg);
RASTER_BENCH(BM_JpegOpen_Lumkit);
RASTER_BENCH(BM_TiffOpen_Lumkit);
RASTER_BENCH(BM_BmpOpen_Lumkit);
RASTER_BENCH(BM_BmpRead_Lumkit);
RASTER_BENCH(BM_BmpRead_FileRead);
RASTER_BENCH(BM_BmpWrite_Lumkit);
RASTER_BENCH(BM_BmpWrite_Dispatcher);
RASTER_BENCH(BM_BmpCopy_FileCopy);
RASTER_BENCH(BM_TiffRead_Lumkit);
RASTER_BENCH(BM_TiffRead_FileRead);
RASTER_BENCH(BM_TiffWrite_Lumkit);
RASTER_BENCH(BM_TiffWrite_Dispatcher);
RASTER_BENCH(BM_TiffCopy_FileCopy);

BENCHMARK_MAIN();
