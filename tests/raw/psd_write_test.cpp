// The PSD writer replaces files whole: full disks, kills and Ctrl+C mid-write.
#include "faults.h"
#include "testsupport.h"

#include "lucam/luRawFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

/// xdim x ydim interleaved samples, all `value`.
std::vector<unsigned short> picture(int xdim, int ydim, unsigned short value) {
    // Widening xdim first keeps the product out of int arithmetic. Three samples belong to each
    // pixel, so 300 x 300 gives 270000 samples or 540000 bytes.
    return std::vector<unsigned short>(std::size_t(xdim) * ydim * 3, value);
}

bool save(const std::string& path, std::vector<unsigned short>& px, int xdim, int ydim) {
    return luRawFile::saveToPsd(path, px.data(), xdim, ydim);
}

TEST(PsdWrite, FullDiskKeepsTheOldFileAndLeavesNoTemporary) {
    // The size must lie between the two pictures: 40 x 30 needs 7200 bytes of samples and fits,
    // 300 x 300 needs 540000 and cannot.
    lutest::SmallTmpfs disk(256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string path = disk.file("m42.psd");
    auto small = picture(40, 30, 0x1234);
    ASSERT_TRUE(save(path, small, 40, 30));
    const std::string old = lutest::read_file(path);

    auto big = picture(300, 300, 0x4321); // 540 kB: more than the disk holds
    // Cleared so that the value checked below comes from this save and not from an earlier call.
    errno = 0;
    EXPECT_FALSE(save(path, big, 300, 300));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(lutest::read_file(path) == old);
    // An exact listing also catches a temporary under a name the test does not know.
    EXPECT_EQ(lutest::list_dir(std::filesystem::path(path).parent_path()),
              std::vector<std::string>{"m42.psd"});
}

TEST(PsdWrite, WritesIntoDevicesAndFifosInPlace) {
    // A rename would put a regular file where the device was.
    auto px = picture(2, 2, 7);
    EXPECT_TRUE(save("/dev/null", px, 2, 2));
    errno = 0;
    EXPECT_FALSE(save("/dev/full", px, 2, 2));
    EXPECT_EQ(errno, ENOSPC);
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // A FIFO that nobody reads fails at once instead of blocking the save; a
    // save that blocks is killed after 5 s.
    lutest::TempDir dir;
    const std::string fifo = dir.file("pipe.psd");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The child reports through its exit code: 0 only if the save failed with ENXIO. It leaves by
    // _exit so that the test program's exit handlers do not run a second time in the child.
    const int status = lutest::run_and_signal(
        [&] { ::_exit(!save(fifo, px, 2, 2) && errno == ENXIO ? 0 : 1); }, 5'000'000);
    // A child killed by the signal has not exited normally, so a save that blocks fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(lutest::list_dir(dir.path()), std::vector<std::string>{"pipe.psd"});
}

TEST(PsdWrite, KilledMidWriteLeavesTheOldFileOrTheNewOneWhole) {
    lutest::TempDir dir;
    const std::string path = dir.file("big.psd");
    const std::string reference = dir.file("reference.psd");
    auto old_px = picture(1000, 800, 0x1111);
    auto new_px = picture(1000, 800, 0x2222);
    // The complete new file is made under another name, so that path still holds the old picture
    // when the first child starts.
    ASSERT_TRUE(save(reference, new_px, 1000, 800));
    const std::string whole_new = lutest::read_file(reference);
    ASSERT_TRUE(save(path, old_px, 1000, 800));
    const std::string whole_old = lutest::read_file(path);
    std::mt19937 random(42);
    for (int run = 0; run < 12; ++run) {
        // Microseconds, so the signal comes within the first 60 ms of the child. The fixed seed
        // repeats the same delays on each run of the test.
        const long delay = std::uniform_int_distribution<long>(0, 60000)(random);
        SCOPED_TRACE(delay);
        lutest::run_and_signal([&] { save(path, new_px, 1000, 800); }, delay);
        const std::string now = lutest::read_file(path);
        // Only the content under the final name counts here; a leftover temporary is not looked
        // for, unlike in the Ctrl+C test.
        EXPECT_TRUE(now == whole_old || now == whole_new) << now.size();
        // If the child finished its save, the old picture is put back; otherwise later runs could
        // not tell a kept file from a replaced one.
        if (now == whole_new) {
            ASSERT_TRUE(save(path, old_px, 1000, 800));
        }
    }
}

// Runs in the child as its SIGINT handler. _exit may be called from a signal handler where exit
// may not, and 130 is the shell's 128 plus signal number 2.
void remove_and_exit(int) {
    luRawFile::remove_unfinished_files();
    ::_exit(130);
}

TEST(PsdWrite, CtrlCPathRemovesTheTemporary) {
    lutest::TempDir dir;
    lutest::TempDir elsewhere;
    const std::string path = dir.file("big.psd");
    auto px = picture(2000, 1500, 0x3333);
    auto other = picture(2000, 1500, 0x4444);
    ASSERT_TRUE(save(path, px, 2000, 1500));
    // Written to a second directory because the listing check below allows nothing but big.psd in
    // the first.
    ASSERT_TRUE(save(elsewhere.file("new.psd"), other, 2000, 1500));
    const std::string old = lutest::read_file(path);
    const std::string whole_new = lutest::read_file(elsewhere.file("new.psd"));
    // The child inherits the handler, so that no signal comes before it.
    const auto previous = std::signal(SIGINT, remove_and_exit);
    std::mt19937 random(7);
    for (int run = 0; run < 6; ++run) {
        const long delay = std::uniform_int_distribution<long>(1000, 40000)(random);
        SCOPED_TRACE(delay);
        const int status = lutest::run_and_signal(
            [&] {
                // A save that ends before the signal waits in pause() for it, so the child still
                // leaves through the handler with 130.
                save(path, other, 2000, 1500);
                ::pause();
            },
            delay, SIGINT);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_EQ(lutest::list_dir(dir.path()), std::vector<std::string>{"big.psd"});
        const std::string now = lutest::read_file(path);
        EXPECT_TRUE(now == old || now == whole_new);
        if (now != old) {
            ASSERT_TRUE(save(path, px, 2000, 1500));
        }
    }
    std::signal(SIGINT, previous);
}

} // namespace
