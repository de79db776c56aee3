/*
 * Runs the lumkit program as a child process and judges its avi commands by exit status, printed
 * text and the files left behind. The info tests go through lutest::run, which hands back status,
 * output and errors together. The Ctrl+C test forks and execs by itself instead, because it has to
 * signal the child while it is still writing and then reap it.
 */
#include "avi_fixtures.h"

#include "testsupport.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace avitest;

TEST(AviCli, InfoPrintsWhatTheVideoHolds) {
    lutest::TempDir dir;
    const std::string ours = dir.file("ours.avi");
    ASSERT_TRUE(write_avi(ours, 20, 10, 8, 6, 25));
    auto r = lutest::run({lutest::program("lumkit"), "avi", "info", ours});
    EXPECT_EQ(r.status, 0) << r.err;
    // The clip was written with 8 bits per pixel, yet 24 is reported: the figure describes the
    // bitmap the reader delivers, not the stored samples.
    EXPECT_EQ(r.out, "Frames:\t6\nSize:\t20 x 10\nFrame rate:\t25\nCodec:\trawvideo (DIB )\n"
                     "Bits/pix.:\t24\n");

    const std::string mjpeg = dir.file("mjpeg.avi");
    ASSERT_TRUE(ffmpeg_make(mjpeg, 32, 16, 3, {"-c:v", "mjpeg"}));
    r = lutest::run({lutest::program("lumkit"), "avi", "info", mjpeg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Frames:\t3\nSize:\t32 x 16\nFrame rate:\t5\nCodec:\tmjpeg (MJPG)\n"),
              std::string::npos)
        << r.out;
}

TEST(AviCli, InfoFailures) {
    lutest::TempDir dir;
    const std::string missing = dir.file("missing.avi");
    auto r = lutest::run({lutest::program("lumkit"), "avi", "info", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("AVIFileOpen: Unable to open " + missing), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Status 2 marks an incomplete command line, as opposed to 1 for a file that cannot be opened.
    EXPECT_EQ(lutest::run({lutest::program("lumkit"), "avi"}).status, 2);
    EXPECT_EQ(lutest::run({lutest::program("lumkit"), "avi", "info"}).status, 2);
}

TEST(AviCli, InfoOnAFifoFailsAtOnceWithTheReason) {
    lutest::TempDir dir;
    const std::string fifo = dir.file("pipe.avi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto r = lutest::run({lutest::program("lumkit"), "avi", "info", fifo});
    EXPECT_EQ(r.status, 1);
    // The command refuses it before the reader (which says the same) is asked.
    EXPECT_NE(r.err.find("not an image: " + fifo + " is a FIFO"), std::string::npos) << r.err;
}

namespace {

/// The size of the first file in `folder` whose name starts with `prefix`; -1 when none.
long long size_of_first(const std::filesystem::path& folder, const std::string& prefix) {
    for (const std::string& name : lutest::list_dir(folder))
        if (name.starts_with(prefix)) {
            // The non-throwing overload matters because the writer may rename or remove the file
            // between the listing and this query; that counts as "none" too.
            std::error_code ec;
            const auto size = std::filesystem::file_size(folder / name, ec);
            return ec ? -1 : static_cast<long long>(size);
        }
    return -1;
}

} // namespace

TEST(AviCli, CtrlCKeepsTheFramesWrittenUnderTheVideosName) {
    lutest::TempDir dir;
    const std::string frame = dir.file("frame.fit");
    const auto made = lutest::run_python(R"(
import sys, numpy as np
from astropy.io import fits
fits.PrimaryHDU((np.arange(256 * 256) % 4000).reshape(256, 256).astype('int16')).writeto(sys.argv[1])
)",
                                         {frame});
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::string> argv = {lutest::program("lumkit"), "avi", "create", "-o",
                                     dir.file("out.avi")};
    // Hard links give 3000 input names for the disk space of one frame, and a run long enough to
    // be interrupted.
    for (int i = 0; i < 3000; ++i) {
        const std::string link = dir.file("f" + std::to_string(i) + ".fit");
        std::filesystem::create_hard_link(frame, link);
        argv.push_back(link);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        // execv needs a null-terminated array; the pointers stay valid because argv outlives them.
        args.push_back(nullptr);
        ::freopen("/dev/null", "w", stderr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Ctrl+C once a few frames are in the temporary file.
    const long long frame_bytes = 256 * 256 * 3;
    // Polls for up to 10000 sleeps of 1 ms until the temporary holds 5 * 196608 = 983040 bytes.
    // The -1 for a file not yet created also counts as too small.
    for (int wait = 0; wait < 10000 && size_of_first(dir.path(), "out.avi.part-") < 5 * frame_bytes;
         ++wait)
        ::usleep(1000);
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The program has to catch the signal and exit by itself; 130 is 128 plus SIGINT's 2.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(size_of_first(dir.path(), "out.avi.part-"), -1) << "no temporary is left";
    auto probe = ffprobe(dir.file("out.avi"));
    const int frames = std::stoi(probe["nb_read_frames"]);
    EXPECT_GE(frames, 5);
    // Fewer than 3000 frames proves that the signal arrived before the run was complete.
    EXPECT_LT(frames, 3000);
    // The count stored in the file must agree with the frames actually decoded, so the headers
    // were completed after the interrupt.
    EXPECT_EQ(probe["nb_frames"], probe["nb_read_frames"]);
}
