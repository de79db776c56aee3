// Videos replace files whole: full disks, kills and Ctrl+C while writing, and
// the command line's Ctrl+C, which keeps the frames written.
#include "avi_fixtures.h"
#include "faults.h"
#include "testsupport.h"

#include "luclip/luAviDll.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace avitest;

namespace {

/// Writes frames 0, 1, ... of `width` x `height` until `frames` or a failure;
/// the number written, with `closed` the answer of AVIDLL_CloseFile.
int write_frames(const std::string& path, int width, int height, int frames, bool& closed) {
    int file = 0, stream = 0, compressed = 0;
    // This first bitmap only supplies the format; the loop builds a new one for each frame.
    auto dib = make_dib(width, height, 24, 0);
    auto* format = reinterpret_cast<AVIDLL_BITMAPINFOHEADER*>(dib.data());
    AVIDLL_Init();
    AVIDLL_FileOpenWrite(file, path.c_str());
    AVIDLL_CreateStream(file, stream, 5, format->biSizeImage, width, height);
    AVIDLL_SetOptions(stream, compressed, format);
    int written = 0;
    for (; written < frames; ++written) {
        // Stamping the frame number into the picture makes the frames differ, so files can be
        // compared byte for byte.
        auto frame = make_dib(width, height, 24, written);
        if (!AVIDLL_AddFrame(compressed, written,
                             reinterpret_cast<AVIDLL_BITMAPINFOHEADER*>(frame.data())))
            break;
    }
    // The streams are released before their file is closed.
    AVIDLL_CloseStream(stream, compressed, 0);
    closed = AVIDLL_CloseFile(file);
    // AVIDLL_Exit may change errno, so the reason left by the close is saved across it for the
    // caller.
    const int reason = errno;
    AVIDLL_Exit();
    errno = reason;
    return written;
}

TEST(AviReplace, FullDiskKeepsTheOldVideo) {
    // One MiB holds the small first video but only four of the 320 x 240 frames: each takes
    // 230,400 bytes, and a fifth would bring the total to 1,152,000.
    lutest::SmallTmpfs disk(1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string path = disk.file("jupiter.avi");
    bool closed = false;
    ASSERT_EQ(write_frames(path, 32, 16, 3, closed), 3);
    ASSERT_TRUE(closed);
    const std::string old = lutest::read_file(path);

    // Cleared so that ENOSPC below can only come from the second video.
    errno = 0;
    const int written = write_frames(path, 320, 240, 40, closed);
    EXPECT_LT(written, 40);
    EXPECT_FALSE(closed);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(lutest::read_file(path) == old);
    // The abandoned temporary must be gone as well, or it would go on filling the disk.
    EXPECT_EQ(lutest::list_dir(std::filesystem::path(path).parent_path()),
              std::vector<std::string>{"jupiter.avi"});
}

TEST(AviReplace, KilledMidWriteLeavesTheOldVideoOrTheNewOneWhole) {
    lutest::TempDir dir;
    // The reference lives in a directory of its own, out of reach of the interrupted runs.
    lutest::TempDir elsewhere;
    bool closed = false;
    const std::string reference = elsewhere.file("new.avi");
    ASSERT_EQ(write_frames(reference, 640, 480, 30, closed), 30);
    // The comparison relies on equal frames giving an identical file, byte for byte.
    const std::string whole_new = lutest::read_file(reference);
    const std::string path = dir.file("capture.avi");
    ASSERT_EQ(write_frames(path, 64, 48, 5, closed), 5);
    const std::string old = lutest::read_file(path);
    // The fixed seed repeats the same delays in each execution, which helps to reproduce a
    // failure.
    std::mt19937 random(3);
    for (int run = 0; run < 12; ++run) {
        const long delay = std::uniform_int_distribution<long>(0, 40000)(random);
        SCOPED_TRACE(delay);
        lutest::run_and_signal(
            [&] {
                bool ignored = false;
                write_frames(path, 640, 480, 30, ignored);
            },
            delay);
        const std::string now = lutest::read_file(path);
        // A partial file would match neither version; its size is printed as a clue.
        EXPECT_TRUE(now == old || now == whole_new) << now.size();
        // The run finished before the signal, so the old video is put back. Without this, later
        // runs could not tell an untouched file from a replaced one.
        if (now == whole_new) {
            ASSERT_EQ(write_frames(path, 64, 48, 5, closed), 5);
        }
    }
    // A run that was not killed in time shows that the comparison can succeed.
    lutest::run_and_signal([&] { write_frames(path, 640, 480, 30, closed); }, 5'000'000);
    EXPECT_TRUE(lutest::read_file(path) == whole_new);
}

// Cleans up inside the signal handler and leaves by _exit, which skips exit handlers and static
// destructors that are unsuitable there.
void remove_and_exit(int) {
    AVIDLL_RemoveUnfinished();
    ::_exit(130);
}

TEST(AviReplace, CtrlCPathRemovesTheUnfinishedVideo) {
    lutest::TempDir dir;
    const std::string path = dir.file("capture.avi");
    bool closed = false;
    ASSERT_EQ(write_frames(path, 64, 48, 5, closed), 5);
    const std::string old = lutest::read_file(path);
    // The child inherits the handler, so that no signal comes before it.
    const auto previous = std::signal(SIGINT, remove_and_exit);
    const int status = lutest::run_and_signal(
        [&] {
            // The child leaves a video open with one frame written and then waits, so the signal
            // meets an unfinished temporary.
            int file = 0, stream = 0, compressed = 0;
            auto dib = make_dib(64, 48, 24, 0);
            auto* format = reinterpret_cast<AVIDLL_BITMAPINFOHEADER*>(dib.data());
            AVIDLL_Init();
            AVIDLL_FileOpenWrite(file, path.c_str());
            AVIDLL_CreateStream(file, stream, 5, format->biSizeImage, 64, 48);
            AVIDLL_SetOptions(stream, compressed, format);
            AVIDLL_AddFrame(compressed, 0, format);
            ::pause();
        },
        200'000, SIGINT);
    // Puts the test process's own SIGINT handling back for the tests that follow.
    std::signal(SIGINT, previous);
    ASSERT_TRUE(WIFEXITED(status));
    // This is the handler's exit code, proof that it ran to its end instead of the signal killing
    // the child.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // The old video alone remains; the temporary was removed.
    EXPECT_EQ(lutest::list_dir(dir.path()), std::vector<std::string>{"capture.avi"});
    EXPECT_TRUE(lutest::read_file(path) == old);
}

} // namespace
