// TIFF, BMP and JPEG outputs replace a file whole or not at all: on a full
// disk, when the writer is killed at any moment, when two writers race for
// one name, and when Ctrl+C ends the program in the middle of a save.
#include "raster_fixtures.h"
#include "testsupport.h"

#include "lucore/luImageFile.h"
#include "lucore/luImageFileProxy.h"
#include "lucore/luSaveFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace rastertest;
namespace fs = std::filesystem;

namespace {

const char* const formats[] = {".tif", ".bmp", ".jpg"};

/// The names in a folder, sorted.
std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(folder))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

/// A monochrome picture of w x h noise values of 0..255, which no
/// compression shrinks much.
std::unique_ptr<luImageFileProxy> picture(int w, int h, unsigned seed) {
    std::vector<std::uint32_t> v(std::size_t(w) * h);
    std::mt19937 random(seed);
    for (auto& x : v)
        x = random() % 256;
    auto p = std::make_unique<luImageFileProxy>();
    p->proxy_body()->set_image(v.data(), w, h);
    return p;
}

/// A tmpfs of `kb` kilobytes mounted on a folder for the test's life; empty
/// path() when this process may not mount.
class SmallDisk {
public:
    explicit SmallDisk(int kb) {
        const std::string options = "size=" + std::to_string(kb) + "k";
        if (::mount("tmpfs", m_dir.path().c_str(), "tmpfs", 0, options.c_str()) == 0)
            m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(m_dir.path().c_str(), MNT_DETACH);
    }
    std::string path() const { return m_mounted ? m_dir.path().string() : std::string(); }

private:
    lutest::TempDir m_dir;
    bool m_mounted = false;
};

} // namespace

TEST(AtomicWrite, FullDiskKeepsTheOldFileAndSaysWhy) {
    SmallDisk disk(512);
    if (disk.path().empty())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    auto small = picture(16, 16, 1);
    auto big = picture(600, 600, 2); // 1 MB as BMP, 700 KB as TIFF, 200 KB as JPEG
    for (const char* ext : formats) {
        SCOPED_TRACE(ext);
        const std::string out = disk.path() + "/out" + ext;
        ASSERT_TRUE(small->save(out, nullptr));
        const std::string before = lutest::read_file(out);
        const std::string filler = disk.path() + "/filler";
        lutest::write_file(filler, std::string(460 * 1024 - before.size(), 'f'));
        EXPECT_FALSE(big->save(out, nullptr));
        EXPECT_EQ(lu_save_error(), "could not write " + out + ": No space left on device");
        EXPECT_TRUE(lutest::read_file(out) == before);
        EXPECT_EQ(names(disk.path()),
                  (std::vector<std::string>{"filler", "out" + std::string(ext)}));
        fs::remove(filler);
        fs::remove(out);
    }
}

TEST(AtomicWrite, MissingFolderSaysWhyAndLeavesNothing) {
    lutest::TempDir dir;
    auto p = picture(8, 8, 3);
    for (const char* ext : formats) {
        SCOPED_TRACE(ext);
        const std::string out = dir.file("missing/out") + ext;
        EXPECT_FALSE(p->save(out, nullptr));
        EXPECT_EQ(lu_save_error(), "could not write " + out + ": No such file or directory");
    }
    EXPECT_TRUE(p->save(dir.file("ok.tif"), nullptr));
    EXPECT_EQ(lu_save_error(), "");
    EXPECT_EQ(names(dir.path().string()), std::vector<std::string>{"ok.tif"});
}

namespace {

/// Starts `lumkit save in out` and returns its process id.
pid_t start_save(const std::string& in, const std::string& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string lumkit = lutest::program("lumkit");
        execl(lumkit.c_str(), lumkit.c_str(), "save", in.c_str(), out.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

/// Removes the temporaries a killed writer had no chance to remove.
void remove_leftovers(const std::string& folder) {
    for (const std::string& name : names(folder))
        if (name.find(".part-") != std::string::npos)
            fs::remove(folder + "/" + name);
}

} // namespace

// SIGKILL at points spread over the whole save: what stands under the name
// is always the old file or the whole new one.
TEST(AtomicWrite, KilledSaveLeavesTheOldFileOrTheWholeNewOne) {
    lutest::TempDir dir;
    const std::string src = dir.file("src.tif");
    ASSERT_TRUE(picture(2400, 1600, 4)->save(src, nullptr));
    for (const char* ext : formats) {
        SCOPED_TRACE(ext);
        const std::string out = dir.file(std::string("out") + ext);
        const std::string ref = dir.file(std::string("ref") + ext);
        ASSERT_TRUE(picture(32, 32, 5)->save(out, nullptr));
        const std::string old_bytes = lutest::read_file(out);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(wait_for(start_save(src, ref)), 0);
        const auto took = std::chrono::steady_clock::now() - t0;
        const std::string new_bytes = lutest::read_file(ref);
        std::mt19937 random(11);
        int old_seen = 0;
        for (int i = 0; i < 10; ++i) {
            const auto delay = took * (i + std::uniform_real_distribution<>(0, 1)(random)) / 10;
            const pid_t pid = start_save(src, out);
            std::this_thread::sleep_for(delay);
            kill(pid, SIGKILL);
            wait_for(pid);
            const std::string now = lutest::read_file(out);
            ASSERT_TRUE(now == old_bytes || now == new_bytes) << "torn after " << i;
            old_seen += now == old_bytes;
            if (now == new_bytes)
                lutest::write_file(out, old_bytes);
            remove_leftovers(dir.path().string());
        }
        EXPECT_GT(old_seen, 0) << "no kill came before the rename";
        fs::remove(ref);
    }
}

// Two writers of one TIFF at once: the result is one of their files, whole.
TEST(AtomicWrite, ConcurrentSavesNeverMix) {
    lutest::TempDir dir;
    const std::string a = dir.file("a.tif"), b = dir.file("b.tif");
    ASSERT_TRUE(picture(1200, 900, 6)->save(a, nullptr));
    ASSERT_TRUE(picture(1200, 900, 7)->save(b, nullptr));
    const std::string ra = dir.file("ra.tif"), rb = dir.file("rb.tif");
    ASSERT_EQ(wait_for(start_save(a, ra)), 0);
    ASSERT_EQ(wait_for(start_save(b, rb)), 0);
    const std::string bytes_a = lutest::read_file(ra), bytes_b = lutest::read_file(rb);
    ASSERT_NE(bytes_a, bytes_b);
    const std::string out = dir.file("out.tif");
    for (int i = 0; i < 8; ++i) {
        const pid_t p = start_save(a, out), q = start_save(b, out);
        EXPECT_EQ(wait_for(p), 0);
        EXPECT_EQ(wait_for(q), 0);
        const std::string now = lutest::read_file(out);
        ASSERT_TRUE(now == bytes_a || now == bytes_b) << "mixed in round " << i;
    }
    EXPECT_EQ(names(dir.path().string()),
              (std::vector<std::string>{"a.tif", "b.tif", "out.tif", "ra.tif", "rb.tif"}));
}

namespace {

void remove_and_leave(int) {
    lu_remove_save_temporaries();
    _exit(130);
}

} // namespace

// The Ctrl+C path: a handler that calls lu_remove_save_temporaries() leaves
// no temporary behind, wherever the save was, and the file stays whole.
TEST(AtomicWrite, InterruptRemovesTheTemporary) {
    lutest::TempDir dir;
    auto big = picture(3000, 2000, 9);
    const std::string out = dir.file("out.bmp"), ref = dir.file("ref.bmp");
    ASSERT_TRUE(big->save(ref, nullptr));
    const std::string new_bytes = lutest::read_file(ref);
    fs::remove(ref);
    ASSERT_TRUE(picture(8, 8, 8)->save(out, nullptr));
    const std::string old_bytes = lutest::read_file(out);
    for (int delay_ms : {5, 20, 40, 80, 160}) {
        SCOPED_TRACE(delay_ms);
        const pid_t pid = fork();
        if (pid == 0) {
            std::signal(SIGINT, remove_and_leave);
            for (;;)
                (void)big->save(out, nullptr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(pid, SIGINT);
        const int status = wait_for(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130);
        EXPECT_EQ(names(dir.path().string()), std::vector<std::string>{"out.bmp"});
        const std::string now = lutest::read_file(out);
        EXPECT_TRUE(now == old_bytes || now == new_bytes);
    }
}
