/*
 * Feeds the AVI reader files that are missing, of another kind, cut short or damaged, and checks
 * what it reports and still delivers. Most tests write a good file, change its bytes and open it
 * again. A Messages object is created before each open, since the reader reports problems while it
 * opens. Even a failed open yields an object that can be queried, so the tests go on to check its
 * answers.
 */
#include "avi_fixtures.h"

#include "luclip/luAviFile.h"
#include "testsupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <vector>

using namespace avitest;

namespace {

std::unique_ptr<luAviFile> open_avi(const std::string& path) {
    return std::unique_ptr<luAviFile>(luAviFile::open(path));
}

// The counterpart of read_u32(): lowest byte first, written over four bytes that must already
// exist, so no offset in the file moves.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(v >> (8 * i));
}

/// A small AVI of ours with some header fields changed.
std::string patched(const lutest::TempDir& dir, const std::string& name,
                    void (*change)(std::string&)) {
    const std::string path = dir.file(name);
    write_avi(path, 16, 8, 24, 5, 5);
    std::string bytes = lutest::read_file(path);
    change(bytes);
    lutest::write_file(path, bytes);
    return path;
}

// The frame count is left out because a file can have a readable index and still no frame that
// decodes.
void expect_unreadable(luAviFile& avi) {
    EXPECT_FALSE(avi.is_valid());
    EXPECT_EQ(avi.frame_dib(), nullptr);
    EXPECT_EQ(avi.width(), 0);
    EXPECT_EQ(avi.height(), 0);
}

} // namespace

TEST(AviReaderBadInput, FilesThatDoNotOpenSayWhy) {
    lutest::TempDir dir;
    const std::string missing = dir.file("missing.avi");
    const std::string empty = dir.file("empty.avi");
    lutest::write_file(empty, "");
    const std::string wave = dir.file("sound.avi");
    // The explicit lengths keep the zero bytes, at the first of which a plain literal would end.
    // The sizes are consistent: 0x24 = 36 is 4 for WAVE, 24 for the fmt chunk and 8 for the empty
    // data chunk.
    lutest::write_file(wave, std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20) +
                                 std::string(16, '\1') + std::string("data\0\0\0\0", 8));
    const std::string text = dir.file("text.avi");
    // A playlist under an .avi name has to be turned down for its content instead of leading to
    // the file it lists.
    lutest::write_file(text, "#EXTM3U\n#EXT-X-TARGETDURATION:1\nfile:///etc/passwd\n");
    // A FIFO would block FFmpeg for ever: no writer ever opens this one.
    const std::string fifo = dir.file("pipe.avi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.avi");
    std::filesystem::create_directory(folder);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, "No such file or directory"},
        {empty, "Invalid data found when processing input"},
        {wave, "Invalid data found when processing input"},
        {text, "Invalid data found when processing input"},
        {fifo, "not an image: " + fifo + " is a FIFO"},
        {folder, folder + " is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        Messages messages;
        auto avi = open_avi(path);
        EXPECT_TRUE(messages.has("Unable to open " + path + ": " + reason, "AVIFileOpen"))
            << (messages.list.empty() ? path : messages.list[0].first);
        // One failure gives one message; the later steps of opening must not add their own.
        EXPECT_EQ(messages.list.size(), 1u);
        EXPECT_EQ(avi->path(), path);
        EXPECT_EQ(avi->frame_count(), 0);
        EXPECT_EQ(avi->select_frame(0), 0);
        expect_unreadable(*avi);
    }
}

TEST(AviReaderBadInput, AviWithoutVideo) {
    lutest::TempDir dir;
    const std::string path = dir.file("audio.avi");
    // The container is sound but holds a single audio stream, so the open gets past the file and
    // fails at the stream, with another caption.
    ASSERT_EQ(lutest::run({LUMKIT_FFMPEG_PROGRAM, "-v", "error", "-f", "lavfi", "-i",
                           "sine=duration=0.2", "-c:a", "pcm_s16le", path})
                  .status,
              0);
    Messages messages;
    auto avi = open_avi(path);
    EXPECT_TRUE(messages.has("Unable to open the AVI stream", "AVIFileGetStream"));
    EXPECT_EQ(avi->frame_count(), 0);
    expect_unreadable(*avi);
}

TEST(AviReaderBadInput, HugeClaimsInTheHeader) {
    lutest::TempDir dir;
    // Our files: avih at 32, strh data at 108, strf data at 172.
    const std::string frames = patched(dir, "frames.avi", [](std::string& b) {
        // The frame count stands in three headers: the main header, the stream header and dmlh.
        // All are raised, which leaves the index as the one place with the true count.
        put_u32(b, 32 + 16, 1000000000);
        put_u32(b, 108 + 32, 1000000000);
        // The + 8 skips the chunk's id and size to reach its first field.
        put_u32(b, b.find("dmlh") + 8, 1000000000);
    });
    {
        Messages messages;
        auto avi = open_avi(frames);
        EXPECT_TRUE(avi->is_valid());
        EXPECT_EQ(avi->frame_count(), 5) << "no more frames than the index holds";
        // A number past the end selects frame 0, not the last frame.
        EXPECT_EQ(avi->select_frame(999999999), 0);
        EXPECT_EQ(avi->select_frame(4), 4);
        EXPECT_NE(avi->frame_dib(), nullptr);
    }
    const std::string size = patched(dir, "size.avi", [](std::string& b) {
        // These are the width, height and image size of the bitmap header. At 3 bytes per pixel
        // the claimed picture would take 100000 * 100000 * 3 bytes, about 30 GB.
        put_u32(b, 172 + 4, 100000);
        put_u32(b, 172 + 8, 100000);
        put_u32(b, 172 + 20, 0);
    });
    Messages messages;
    auto avi = open_avi(size);
    EXPECT_TRUE(
        messages.has("Unable to prepare decompression for video stream", "AVIStreamGetFrameOpen"));
    EXPECT_TRUE(messages.has("Unable to read video frame", "AVIStreamGetFrame"));
    // The selection still moves to frame 1, although no picture can be had from it.
    EXPECT_EQ(avi->select_frame(1), 1);
    expect_unreadable(*avi);
}

TEST(AviReaderBadInput, TruncatedFileGivesWhatItHolds) {
    lutest::TempDir dir;
    const std::string path = dir.file("cut.avi");
    ASSERT_TRUE(write_avi(path, 64, 32, 24, 10, 5));
    const std::string bytes = lutest::read_file(path);
    const std::size_t movi = bytes.find("movi");
    // One stored frame is an 8-byte chunk header and 32 rows of 192 bytes, 6152 in all; 192 is a
    // multiple of 4, so the rows need no padding.
    const std::size_t frame = 8 + 64 * 3 * 32;
    // Keeps the headers, the list type, four whole frames and the first 100 bytes of the fifth.
    lutest::write_file(path, bytes.substr(0, movi + 4 + 4 * frame + 100));
    const auto want = topdown_frames(64, 32, 10);
    Messages messages;
    auto avi = open_avi(path);
    ASSERT_TRUE(avi->is_valid());
    for (int n = 0; n < 4; ++n) {
        ASSERT_EQ(avi->select_frame(n), n);
        EXPECT_EQ(dib_difference(avi->frame_dib(), &want[n * 64 * 32 * 3], 64, 32), 0) << n;
    }
    // The reader may or may not count the lost frames. Those it does count must give null, not
    // part of a picture.
    for (int n = 4; n < avi->frame_count(); ++n) {
        avi->select_frame(n);
        EXPECT_EQ(avi->frame_dib(), nullptr) << n;
    }
}

TEST(AviReaderBadInput, DamagedBytesFailCleanly) {
    lutest::TempDir dir;
    const std::string good = dir.file("good.avi");
    ASSERT_TRUE(write_avi(good, 20, 10, 8, 4, 5));
    const std::string bytes = lutest::read_file(good);
    // The fixed seed makes the same 40 damaged files on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::string damaged = bytes;
        for (int i = 0; i < 8; ++i)
            damaged[random() % 1200] = char(random());
        const std::string path = dir.file("damaged.avi");
        lutest::write_file(path, damaged);
        Messages messages;
        auto avi = open_avi(path);
        // The file was written with frames 0 to 3, so -1, 4 and 5 lie outside. Raw mode is on for
        // even numbers. No result is checked, since the damage may or may not leave a readable
        // file; the calls just have to return.
        for (int n = -1; n < 6; ++n) {
            avi->select_frame(n);
            avi->set_raw_mode(n % 2 == 0);
            avi->frame_dib();
        }
    }
}

TEST(AviReaderBadInput, DamagedFirstFrameLeavesTheOthersReadable) {
    lutest::TempDir dir;
    const std::string path = dir.file("mjpeg.avi");
    ASSERT_TRUE(ffmpeg_make(path, 32, 16, 4, {"-c:v", "mjpeg"}));
    // MJPEG is lossy, so the expected pixels are FFmpeg's decode of the intact file, not the
    // pattern itself. This has to come before the damage.
    const auto want = ffmpeg_decode(path);
    std::string bytes = lutest::read_file(path);
    // Searching from "movi" on finds the first video chunk of the frame data, not the same letters
    // in a header.
    const std::size_t first = bytes.find("00dc", bytes.find("movi"));
    ASSERT_NE(first, std::string::npos);
    const std::uint32_t size = read_u32(bytes, first + 4);
    // Blanks the frame's data and keeps its length, so the index still points at the later frames.
    bytes.replace(first + 8, size, size, '\0');
    lutest::write_file(path, bytes);

    Messages messages;
    auto avi = open_avi(path);
    // The message is there before any frame is selected: opening already tries to read the first
    // one.
    EXPECT_TRUE(messages.has("Unable to read video frame", "AVIStreamGetFrame"));
    EXPECT_EQ(avi->frame_count(), 4);
    ASSERT_EQ(avi->select_frame(2), 2);
    EXPECT_EQ(avi->width(), 32);
    // Frame 2 must match exactly, which shows that the failed first frame left nothing behind in
    // the decoder.
    EXPECT_EQ(dib_difference(avi->frame_dib(), &want[2 * 32 * 16 * 3], 32, 16), 0);
}
