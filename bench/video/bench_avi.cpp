// AVI reading and writing, ours beside FFmpeg on the same files:
//   ReadOurs / ReadFfmpeg     every frame of a 1000-frame 640 x 480 24-bit AVI
//                             (select_frame + frame_dib, against `ffmpeg -i FILE -f null -`)
//   WriteOurs / WriteFfmpeg   the same 1000 frames written as an uncompressed AVI
//                             (AVIDLL_AddFrame, against `ffmpeg -f rawvideo ... -c:v rawvideo`)
//   MjpegForward / MjpegBackward  every frame of an MJPEG AVI in order and in reverse order
#include "luclip/luAviDll.h"
#include "luclip/luAviFile.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Compares luclip's AVI code, called in this process, with FFmpeg run as a child process. The
// first call of files() builds a shared temporary directory holding raw frames, an uncompressed
// AVI and an MJPEG AVI, which the benchmarks then use as input. Reading goes through read_all and
// writing through Files::write_ours, while the FFmpeg cases go through run. The directory is
// removed when the static Files object is destroyed at program exit.
extern char** environ;

namespace {

constexpr int width = 640, height = 480, frames = 1000, mjpeg_frames = 300;
// 640 * 480 * 3 = 921600 bytes. A row is 1920 bytes, a multiple of 4, so the rows need no DIB
// padding and the raw frames can be used as they are.
constexpr std::size_t frame_bytes = std::size_t(width) * height * 3;

// Takes the arguments by value so that data() gives the writable pointers posix_spawn asks for.
// Returns the exit code, or -1 when the child could not be started or was ended by a signal.
int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The benchmark's files: raw frames, our AVI of them and an MJPEG AVI, made once.
struct Files {
    std::filesystem::path dir;
    std::string raw, avi, mjpeg;

    // The order matters: make_raw comes first because both write_ours and the FFmpeg call read the
    // raw file.
    Files() {
        dir = std::filesystem::temp_directory_path() /
              ("lumkit-bench-avi-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        raw = (dir / "frames.bgr").string();
        avi = (dir / "ours.avi").string();
        mjpeg = (dir / "mjpeg.avi").string();
        make_raw();
        write_ours(avi);
        // Raw video has no header, so pixel format, size and rate must stand before -i, and
        // 640x480 must agree with `width` and `height`. Only the first 300 of the 1000 frames are
        // encoded.
        run({LUMKIT_FFMPEG_PROGRAM,
             "-v",
             "error",
             "-y",
             "-f",
             "rawvideo",
             "-pix_fmt",
             "bgr24",
             "-s",
             "640x480",
             "-r",
             "25",
             "-i",
             raw,
             "-frames:v",
             std::to_string(mjpeg_frames),
             "-c:v",
             "mjpeg",
             "-q:v",
             "3",
             mjpeg});
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void make_raw() const {
        std::vector<std::uint8_t> frame(frame_bytes);
        const int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (int f = 0; f < frames; ++f) {
            // The value wraps at 256 and depends on column, row and frame: byte 3 of frame 1 is 7
            // + 5 + 0 = 12. Each frame adds 5 to every byte, so the pictures repeat after 256
            // frames.
            for (std::size_t i = 0; i < frame_bytes; ++i)
                frame[i] = std::uint8_t(i * 7 / 3 + f * 5 + (i / (width * 3)) * 3);
            if (::write(fd, frame.data(), frame.size()) != ssize_t(frame.size()))
                break;
        }
        ::close(fd);
    }

    /// Writes the raw frames through AVIDLL_, each read from the raw file into the bitmap.
    bool write_ours(const std::string& path) const {
        // One buffer holds the 40-byte header and the pixels right behind it. `header` points into
        // it, so reading the next frame at offset 40 is enough to change what AVIDLL_AddFrame is
        // given.
        std::vector<std::uint8_t> dib(40 + frame_bytes);
        AVIDLL_BITMAPINFOHEADER h{40, width, height, 1, 24, 0, std::uint32_t(frame_bytes),
                                  0,  0,     0,      0};
        std::memcpy(dib.data(), &h, sizeof h);
        auto* header = reinterpret_cast<AVIDLL_BITMAPINFOHEADER*>(dib.data());
        const int fd = ::open(raw.c_str(), O_RDONLY);
        int file = 0, stream = 0, compressed = 0;
        // Each step needs the handle from the one before, so the chain stops at the first failure
        // and the frame loop is then skipped.
        bool ok = AVIDLL_Init() && AVIDLL_FileOpenWrite(file, path.c_str()) &&
                  AVIDLL_CreateStream(file, stream, 25, frame_bytes, width, height) &&
                  AVIDLL_SetOptions(stream, compressed, header);
        // pread takes its own offset: frame 2 starts at byte 1843200. A short read ends the loop
        // with `ok` false.
        for (int f = 0; ok && f < frames; ++f)
            ok = ::pread(fd, dib.data() + 40, frame_bytes, off_t(f * frame_bytes)) ==
                     ssize_t(frame_bytes) &&
                 AVIDLL_AddFrame(compressed, f, header);
        ::close(fd);
        AVIDLL_CloseStream(compressed, stream, 0);
        // The close call stands left of && so that it runs even after an earlier failure.
        ok = AVIDLL_CloseFile(file) && ok;
        AVIDLL_Exit();
        return ok;
    }
};

Files& files() {
    static Files f;
    return f;
}

// Opening and closing the file are part of the measured time, as they are for the FFmpeg process.
// Backwards, 300 frames are visited as 299, 298, down to 0.
void read_all(benchmark::State& state, const std::string& path, bool backwards) {
    for (auto _ : state) {
        std::unique_ptr<luAviFile> avi(luAviFile::open(path));
        const int n = avi->frame_count();
        std::uint64_t sum = 0;
        for (int i = 0; i < n; ++i) {
            avi->select_frame(backwards ? n - 1 - i : i);
            const auto* dib = avi->frame_dib();
            if (!dib) {
                state.SkipWithError("a frame did not decode");
                return;
            }
            // Reads one pixel byte, 1000 bytes behind the 40-byte header, so each frame's data is
            // really touched; DoNotOptimize below keeps the sum from being dropped.
            sum += reinterpret_cast<const std::uint8_t*>(dib)[40 + 1000];
        }
        benchmark::DoNotOptimize(sum);
        state.counters["frames"] = n;
    }
}

void ReadOurs(benchmark::State& state) {
    read_all(state, files().avi, false);
}

void ReadFfmpeg(benchmark::State& state) {
    for (auto _ : state)
        if (run({LUMKIT_FFMPEG_PROGRAM, "-v", "error", "-i", files().avi, "-f", "null", "-"}) != 0)
            state.SkipWithError("ffmpeg failed");
}

void WriteOurs(benchmark::State& state) {
    // files() is called before the loop, so building the input files is not timed here. Each
    // iteration writes to the same path, which is removed once at the end.
    const std::string out = (files().dir / "written_ours.avi").string();
    for (auto _ : state)
        if (!files().write_ours(out))
            state.SkipWithError("writing failed");
    std::filesystem::remove(out);
}

void WriteFfmpeg(benchmark::State& state) {
    const std::string out = (files().dir / "written_ffmpeg.avi").string();
    for (auto _ : state)
        if (run({LUMKIT_FFMPEG_PROGRAM, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24",
                 "-s", "640x480", "-r", "25", "-i", files().raw, "-c:v", "rawvideo", out}) != 0)
            state.SkipWithError("ffmpeg failed");
    std::filesystem::remove(out);
}

void MjpegForward(benchmark::State& state) {
    read_all(state, files().mjpeg, false);
}

void MjpegBackward(benchmark::State& state) {
    read_all(state, files().mjpeg, true);
}

} // namespace

// Real time is needed because FFmpeg works in a child process, whose CPU time is not counted as
// this process's own.
BENCHMARK(ReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(ReadFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(WriteOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(WriteFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(MjpegForward)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(MjpegBackward)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
