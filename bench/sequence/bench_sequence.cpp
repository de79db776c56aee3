// Image sequences side by side with their baselines, on data made once in
// LUMKIT_BENCH_DIR (default /tmp/lumkit-bench-sequence):
//   FITS -> AVI   1000 unsigned 16-bit 640 x 480 frames: saveToAvi against
//                 FFmpeg reading the same frames (concat list) into a bgr24 AVI;
//   AVI -> FITS   the 1000-frame 24-bit AVI: AviExport against FFmpeg's
//                 `ffmpeg -i IN.avi OUT_%04d.fits` and its per-frame 16-bit export;
//   convert       100 FITS of 3000 x 2000 to TIFF, grey and planes, against a
//                 plain cfitsio read and libtiff write of each file in the same
//                 layout (one or three TIFFs), one file at a time, without and
//                 with lumkit's flush to disk and rename of every output
//                 (seconds per frame).
#include "lucore/luFrameMemory.h"
#include "lucore/luImageSequence.h"
#include "lufits/luFitsFile.h"

#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <list>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Data reuses files that already exist without checking their size, so after a change to these
// numbers the bench folder has to be emptied by hand. At 16 bits a video frame holds 614,400 bytes
// of pixels and a big one 12 MB.
constexpr int video_frames = 1000, video_w = 640, video_h = 480;
constexpr int big_frames = 100, big_w = 3000, big_h = 2000;

/// A star field with noise: a smooth background, a few hundred stars.
std::vector<std::uint32_t> star_field(int w, int h, unsigned seed) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    // The arithmetic wraps modulo 2^32, which is well defined for unsigned values, so a seed gives
    // the same frame on every machine. The noise below takes the top six bits, 0 to 63, because
    // the low bits of such a generator repeat with short periods.
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * w + x] = 1000 + (x + y) / 8 + (next() >> 26);
    // Each star adds its peak, 2000 to 51999, divided by four for every step away from the centre.
    // A peak of 40000 adds 10000 to the four direct neighbours, 2500 to the diagonal ones and 156
    // at the corners of the 5 x 5 patch.
    for (int s = 0; s < 300; ++s) {
        const int cx = int(next() % unsigned(w)), cy = int(next() % unsigned(h));
        const std::uint32_t peak = 2000 + next() % 50000;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int x = cx + dx, y = cy + dy;
                // Centres may fall on the border, so the part of a star outside the frame is cut
                // off.
                if (x >= 0 && y >= 0 && x < w && y < h)
                    px[std::size_t(y) * w + x] += peak >> (2 * (std::abs(dx) + std::abs(dy)));
            }
    }
    // Overlapping stars can add up to more than 16 bits hold. The sums are kept in 32 bits and
    // clamped here, so that no pixel exceeds the 16-bit range when the frame is saved.
    for (auto& v : px)
        v = v > 65535 ? 65535 : v;
    return px;
}

void write_frame(const std::string& path, int w, int h, unsigned seed) {
    auto px = star_field(w, h, seed);
    luFitsFile fits;
    fits.params().set_params(20, 2, w, h);
    luFitsFile::saveOptions o;
    o.bitpix = 20;
    fits.saveToFile(path, px.data(), &o);
}

// Runs a program found through PATH and waits for it, so a caller's timing covers the whole
// process. Returns its exit code, or -1 when it could not be started or was ended by a signal;
// callers treat anything but 0 as failure.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn. The cast only satisfies
    // the parameter type, and the list must end in a null pointer.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// An empty output folder, with the writes of earlier runs on disk so that
/// their write-back does not slow down the next run.
void fresh_folder(const fs::path& dir) {
    // This deletes everything below dir, so pass only folders made for output, never the root that
    // holds the generated input. Callers pause the timer around it, because sync() can take long.
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::sync();
}

// The shared input of all benchmarks. Construction writes only the files that are missing, so the
// first run is slow and later ones start quickly. Each benchmark calls data() before its loop,
// which keeps this work out of the timings.
struct Data {
    fs::path root;
    std::list<std::string> frames;
    std::string concat;
    std::string avi;
    std::list<std::string> big;

    Data() {
        // A variable that is set but empty counts as unset.
        const char* env = std::getenv("LUMKIT_BENCH_DIR");
        root = env && *env ? env : "/tmp/lumkit-bench-sequence";
        fs::create_directories(root / "frames");
        fs::create_directories(root / "big");
        // The list is rewritten on every run. The stream is a local, so it is flushed and closed
        // when the constructor ends, before a benchmark can hand the file to FFmpeg.
        std::ofstream list(root / "frames.txt");
        for (int i = 0; i < video_frames; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IN_%04d.fits", i);
            const std::string path = (root / "frames" / name).string();
            if (!fs::exists(path))
                write_frame(path, video_w, video_h, unsigned(i));
            frames.push_back(path);
            list << "file '" << path << "'\n";
        }
        concat = (root / "frames.txt").string();
        // Seeds from 5000 up keep these frames apart from the video frames, which use 0 to 999.
        for (int i = 0; i < big_frames; ++i) {
            const std::string path =
                (root / "big" / ("big_" + std::to_string(i) + ".fit")).string();
            if (!fs::exists(path))
                write_frame(path, big_w, big_h, unsigned(5000 + i));
            big.push_back(path);
        }
        avi = (root / "video.avi").string();
        // Both export benchmarks read this one AVI, so they decode identical input.
        if (!fs::exists(avi))
            luImageSequence().saveToAvi(frames, avi_options(), avi);
    }

    // Used for the prepared AVI and for the timed saveToAvi alike. The 25 frames per second match
    // the rate in the FFmpeg command.
    static luImageSequence::AviOptions avi_options() {
        luImageSequence::AviOptions o;
        o.method = 2;
        o.offset1 = 0;
        o.offset2 = 0;
        o.fps = 25;
        return o;
    }
};

Data& data() {
    static Data d;
    return d;
}

void per_frame(benchmark::State& state, int frames) {
    // The flags turn the count into seconds per frame: 1000 frames in 8 s are a rate of 125,
    // inverted to 0.008. The count covers a single pass, so the result is right only while the
    // benchmarks are registered with Iterations(1).
    state.counters["s_per_frame"] = benchmark::Counter(
        double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FitsToAvi_Lumkit(benchmark::State& state) {
    Data& d = data();
    const std::string out = (d.root / "ours.avi").string();
    for (auto _ : state) {
        state.PauseTiming();
        // The AVI goes to the root, not into scratch, so what counts here is the sync() inside
        // fresh_folder.
        fresh_folder(d.root / "scratch");
        state.ResumeTiming();
        if (!luImageSequence().saveToAvi(d.frames, Data::avi_options(), out))
            state.SkipWithError("saveToAvi failed");
    }
    per_frame(state, video_frames);
}

void BM_FitsToAvi_FFmpeg(benchmark::State& state) {
    Data& d = data();
    // "-safe 0" lets the concat list name absolute paths. The filter numbers the frames in units
    // of 1/25 s, so that "-r 25" has no reason to drop or repeat any, and the output is raw bgr24.
    const std::vector<std::string> args{"ffmpeg",
                                        "-v",
                                        "error",
                                        "-nostdin",
                                        "-y",
                                        "-f",
                                        "concat",
                                        "-safe",
                                        "0",
                                        "-i",
                                        d.concat,
                                        "-vf",
                                        "settb=1/25,setpts=N,format=bgr24",
                                        "-r",
                                        "25",
                                        "-c:v",
                                        "rawvideo",
                                        "-pix_fmt",
                                        "bgr24",
                                        (d.root / "ffmpeg.avi").string()};
    for (auto _ : state) {
        state.PauseTiming();
        fresh_folder(d.root / "scratch");
        state.ResumeTiming();
        if (run(args) != 0)
            state.SkipWithError("ffmpeg failed");
    }
    per_frame(state, video_frames);
}

void BM_AviToFits_Lumkit(benchmark::State& state) {
    Data& d = data();
    const fs::path out = d.root / "export-ours";
    luImageSequence::AviExportOptions o;
    o.basename = "OUT";
    for (auto _ : state) {
        state.PauseTiming();
        fresh_folder(out);
        state.ResumeTiming();
        if (!luImageSequence().AviExport(d.avi, o, out.string() + "/"))
            state.SkipWithError("AviExport failed");
    }
    per_frame(state, video_frames);
}

void ffmpeg_export(benchmark::State& state, const std::vector<std::string>& codec) {
    Data& d = data();
    const fs::path out = d.root / "export-ffmpeg";
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", d.avi};
    // FFmpeg applies options to the next file named, so the codec options must stand after the
    // input and before the output to act on the output.
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back((out / "OUT_%04d.fits").string());
    for (auto _ : state) {
        state.PauseTiming();
        fresh_folder(out);
        state.ResumeTiming();
        if (run(args) != 0)
            state.SkipWithError("ffmpeg failed");
    }
    per_frame(state, video_frames);
}

void BM_AviToFits_FFmpegOneFile(benchmark::State& state) {
    // Without codec options FFmpeg chooses the format from the output name.
    ffmpeg_export(state, {});
}

void BM_AviToFits_FFmpegGray16Frames(benchmark::State& state) {
    // image2 writes one file per frame, and gray16be gives 16-bit samples in the big-endian order
    // that FITS stores.
    ffmpeg_export(state, {"-f", "image2", "-c:v", "fits", "-pix_fmt", "gray16be"});
}

// The mode decides which baseline is comparable: 2 is the grey layout, set against one TIFF per
// input, and 0 the planes layout, set against three.
void convert_with(benchmark::State& state, int colour_mode) {
    Data& d = data();
    const fs::path out = d.root / "convert-ours";
    luImageSequence::ConvertOptions o;
    o.extension = "tif";
    o.color_mode = colour_mode;
    for (auto _ : state) {
        state.PauseTiming();
        fresh_folder(out);
        state.ResumeTiming();
        luImageSequence().convert(d.big, o, out.string() + "/");
    }
    per_frame(state, big_frames);
}

void BM_ConvertToTiff_LumkitGrey(benchmark::State& state) {
    convert_with(state, 2);
}
void BM_ConvertToTiff_LumkitPlanes(benchmark::State& state) {
    convert_with(state, 0);
}

/// Writes one 16-bit grey TIFF with libtiff, row by row; with `synced` under
/// a temporary name that is flushed to disk and renamed into place, as
/// lumkit writes every output.
bool write_tiff(const std::string& out, const std::vector<unsigned short>& px, long w, long h,
                bool synced) {
    // The temporary name lies in the same folder as the final one, so the rename stays within one
    // file system.
    const std::string name = synced ? out + ".part" : out;
    TIFF* t = TIFFOpen(name.c_str(), "w");
    if (!t)
        return false;
    // TIFFSetField is variadic and reads these two tags as 32-bit values, so the long arguments
    // have to be converted explicitly.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The default strip size is worked out from the width, sample size and layout, so those tags
    // must be set first.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    bool ok = true;
    // Stops at the first row that fails. The cast only meets libtiff's non-const parameter: mode
    // "w" writes in the machine's byte order, so rows are not swapped in place and px can be
    // written again for the next copy.
    for (long y = 0; ok && y < h; ++y)
        ok = TIFFWriteScanline(t, const_cast<unsigned short*>(px.data()) + std::size_t(y) * w,
                               std::uint32_t(y)) == 1;
    // Closing writes out the remaining data and the directory, so it must come before the fsync.
    TIFFClose(t);
    if (!ok || !synced)
        return ok;
    // libtiff has closed its own descriptor, so the file is opened again just for the flush.
    // Renaming only after a successful fsync means the final name never appears for data that did
    // not reach the disk.
    const int fd = ::open(name.c_str(), O_WRONLY);
    ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok && std::rename(name.c_str(), out.c_str()) == 0;
}

/// The plain baseline: cfitsio reads the 16-bit image, libtiff writes it as
/// `copies` 16-bit grey TIFFs (1 the grey layout, 3 the planes layout).
bool plain_copy(const std::string& in, const std::string& out, int copies, bool synced) {
    fitsfile* f = nullptr;
    int status = 0, bitpix = 0, naxis = 0;
    long naxes[2] = {0, 0};
    // Unlike fits_open_file, this call takes the name literally, so brackets in a path are not
    // read as cfitsio's filename syntax.
    if (fits_open_diskfile(&f, in.c_str(), READONLY, &status))
        return false;
    // cfitsio calls do nothing once status holds an error, and closing still releases the file, so
    // the single check after fits_close_file covers all the steps. If this call fails, naxes stays
    // zero and the buffer is empty.
    fits_get_img_param(f, 2, &bitpix, &naxis, naxes, &status);
    std::vector<unsigned short> px(std::size_t(naxes[0]) * naxes[1]);
    // FITS pixel coordinates start at 1, not 0.
    long first[2] = {1, 1};
    fits_read_pix(f, TUSHORT, first, long(px.size()), nullptr, px.data(), nullptr, &status);
    fits_close_file(f, &status);
    bool ok = status == 0;
    // Every copy holds the same pixels. Three of them stand for the output volume of the planes
    // layout, while the input is read only once.
    for (int c = 0; ok && c < copies; ++c)
        ok = write_tiff(out + "_" + std::to_string(c) + ".tif", px, naxes[0], naxes[1], synced);
    return ok;
}

void plain_baseline(benchmark::State& state, int copies, bool synced) {
    Data& d = data();
    const fs::path out = d.root / "convert-plain";
    for (auto _ : state) {
        state.PauseTiming();
        fresh_folder(out);
        state.ResumeTiming();
        for (const auto& in : d.big)
            if (!plain_copy(in, (out / fs::path(in).stem()).string(), copies, synced))
                state.SkipWithError("plain copy failed");
    }
    per_frame(state, big_frames);
}

/// One file at a time, no flush to disk: the figure the goals are set against.
void BM_ConvertToTiff_CfitsioLibtiff(benchmark::State& state) {
    plain_baseline(state, 1, false);
}
void BM_ConvertToTiff_CfitsioLibtiffPlanes(benchmark::State& state) {
    plain_baseline(state, 3, false);
}
/// The same work as lumkit: every output flushed to disk and renamed into place.
void BM_ConvertToTiff_CfitsioLibtiffSynced(benchmark::State& state) {
    plain_baseline(state, 1, true);
}
void BM_ConvertToTiff_CfitsioLibtiffPlanesSynced(benchmark::State& state) {
    plain_baseline(state, 3, true);
}

} // namespace

// Wall-clock time is needed throughout because FFmpeg works in a child process, whose CPU time
// would not be counted here.
BENCHMARK(BM_FitsToAvi_Lumkit)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FitsToAvi_FFmpeg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AviToFits_Lumkit)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AviToFits_FFmpegOneFile)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AviToFits_FFmpegGray16Frames)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ConvertToTiff_LumkitGrey)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ConvertToTiff_LumkitPlanes)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ConvertToTiff_CfitsioLibtiff)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ConvertToTiff_CfitsioLibtiffPlanes)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ConvertToTiff_CfitsioLibtiffSynced)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ConvertToTiff_CfitsioLibtiffPlanesSynced)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// Written out instead of BENCHMARK_MAIN() so that the memory setting is in place before any
// benchmark allocates a frame.
int main(int argc, char** argv) {
    lu_keep_freed_frames(); // as lumkit's main does, for both sides of every pair
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so anything left over is a mistyped option and
    // ends the run before the slow data set is built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
