/*
 * Checks luAviFile against FFmpeg's own decode and against the known test pattern, for frame
 * access in any order, closing, raw mode and late loading of FFmpeg. A test makes a clip, opens
 * it, selects a frame and compares the bitmap from frame_dib, which is bottom-up with padded rows,
 * with packed top-down BGR data. Frame selection and raw mode are state of the reader, so the
 * order of these calls decides what frame_dib shows.
 */
#include "avi_fixtures.h"

#include "luclip/luAviFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace avitest;

namespace {

struct Made {
    const char* name;
    // Extra encoder arguments passed on to ffmpeg_make.
    std::vector<std::string> codec;
    int width, height;
    int tolerance; ///< against FFmpeg's own decode to BGR24
    bool lossless; ///< the frames keep the written pattern
};

std::unique_ptr<luAviFile> open_avi(const std::string& path) {
    return std::unique_ptr<luAviFile>(luAviFile::open(path));
}

} // namespace

class AviReaderFfmpegFiles : public testing::TestWithParam<Made> {};

TEST_P(AviReaderFfmpegFiles, FramesMatchFfmpegsDecodeInAnyOrder) {
    const Made c = GetParam();
    lutest::TempDir dir;
    const std::string path = dir.file(std::string(c.name) + ".avi");
    const int frames = 7;
    ASSERT_TRUE(ffmpeg_make(path, c.width, c.height, frames, c.codec));
    const auto want = ffmpeg_decode(path);
    // The reference decode has no row padding, unlike the bitmaps it is compared with.
    const std::size_t frame_bytes = std::size_t(c.width) * c.height * 3;
    ASSERT_EQ(want.size(), frame_bytes * frames);

    Messages messages;
    auto avi = open_avi(path);
    ASSERT_TRUE(avi->is_valid());
    EXPECT_EQ(avi->frame_count(), frames);
    EXPECT_EQ(avi->width(), c.width);
    EXPECT_EQ(avi->height(), c.height);
    EXPECT_DOUBLE_EQ(avi->frame_rate(), 5.0);
    // Goes forwards, jumps both ways and then steps backwards, so a decoder that just reads on
    // from its last position would deliver wrong frames.
    for (int n : {0, 1, 2, 3, 4, 5, 6, 2, 0, 6, 5, 4, 3, 1, 0}) {
        ASSERT_EQ(avi->select_frame(n), n);
        EXPECT_EQ(avi->frame_index(), n);
        const int diff =
            dib_difference(avi->frame_dib(), &want[n * frame_bytes], c.width, c.height);
        // Needed beside the upper limit: a negative result would pass the tolerance check
        // unnoticed.
        EXPECT_GE(diff, 0) << "frame " << n;
        EXPECT_LE(diff, c.tolerance) << "frame " << n;
    }
    EXPECT_TRUE(messages.list.empty());
    if (!c.lossless)
        return;
    // The pattern's rows run top to bottom: the bitmap's last row is the top.
    avi->select_frame(3);
    const auto* dib = avi->frame_dib();
    // Rounds rows up to 4 bytes: 31 pixels take 93 bytes and are stored as 96.
    const std::size_t stride = (std::size_t(c.width) * 3 + 3) / 4 * 4;
    const auto* top = reinterpret_cast<const std::uint8_t*>(dib) + 40 + stride * (c.height - 1);
    // Pixels are stored blue, green, red, so offset 2 is the red sample.
    EXPECT_EQ(top[2], pattern(0, 0, 3).r);
    EXPECT_EQ(top[2 + 3 * (c.width - 1)], pattern(c.width - 1, 0, 3).r);
}

// The width of 31 exercises row padding. The mpeg4 clip, with key frames 3 apart and a B-frame
// allowed, makes frames depend on their neighbours, which tests seeking. Only the bgr24 case is
// held to the written pattern, as the others convert or compress the colours.
INSTANTIATE_TEST_SUITE_P(
    Codecs, AviReaderFfmpegFiles,
    testing::Values(
        Made{"bgr24_topdown", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, 31, 20, 0, true},
        Made{"pal8", {"-c:v", "rawvideo", "-pix_fmt", "pal8"}, 31, 20, 0, false},
        Made{"y800", {"-c:v", "rawvideo", "-pix_fmt", "gray"}, 31, 20, 0, false},
        Made{"yuy2", {"-c:v", "rawvideo", "-pix_fmt", "yuyv422"}, 32, 20, 0, false},
        Made{"i420", {"-c:v", "rawvideo", "-pix_fmt", "yuv420p"}, 32, 20, 0, false},
        Made{"mjpeg", {"-c:v", "mjpeg", "-q:v", "3"}, 48, 32, 0, false},
        Made{"mpeg4_gop3", {"-c:v", "mpeg4", "-g", "3", "-bf", "1"}, 48, 32, 0, false}),
    [](const testing::TestParamInfo<Made>& info) { return std::string(info.param.name); });

TEST(AviReader, SelectOutsideTheVideoKeepsTheCurrentFrame) {
    lutest::TempDir dir;
    const std::string path = dir.file("ours.avi");
    ASSERT_TRUE(write_avi(path, 16, 8, 24, 6, 5));
    const auto want = topdown_frames(16, 8, 6);
    auto avi = open_avi(path);
    EXPECT_EQ(avi->frame_index(), 0);
    ASSERT_EQ(avi->select_frame(5), 5);
    // The answer is the frame now selected, not an error code, so callers must compare it with
    // what they asked for.
    EXPECT_EQ(avi->select_frame(6), 5);
    EXPECT_EQ(avi->select_frame(-1), 5);
    // The picture is checked as well as the index: a refused selection must not disturb the
    // decoded frame.
    EXPECT_EQ(dib_difference(avi->frame_dib(), &want[5 * 16 * 8 * 3], 16, 8), 0);
    EXPECT_EQ(avi->select_frame(0), 0);
    EXPECT_EQ(dib_difference(avi->frame_dib(), &want[0], 16, 8), 0);
    EXPECT_EQ(avi->codec(), "rawvideo (DIB )");

    // A closed reader still answers queries, with empty values and index -1.
    avi->close();
    EXPECT_EQ(avi->path(), "");
    EXPECT_EQ(avi->frame_count(), 0);
    EXPECT_EQ(avi->frame_index(), -1);
    EXPECT_FALSE(avi->is_valid());
    EXPECT_EQ(avi->frame_dib(), nullptr);
}

TEST(AviReader, RawModeShowsTheStoredBytesAsGrey) {
    lutest::TempDir dir;
    const std::string path = dir.file("raw640.avi");
    ASSERT_TRUE(write_avi(path, 640, 480, 24, 3, 5));
    Messages messages;
    auto avi = open_avi(path);
    avi->select_frame(2);
    // Raw mode is switched on after the selection and must apply to the frame already current.
    avi->set_raw_mode(true);
    const auto* dib = avi->frame_dib();
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->biBitCount, 8);
    EXPECT_EQ(dib->biWidth, 640);
    EXPECT_EQ(dib->biHeight, 480);
    // 640 * 480 bytes; the palette is not counted in biSizeImage.
    EXPECT_EQ(dib->biSizeImage, 307200u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(dib);
    // Entry i must be the grey i in blue, green and red with a zero fourth byte, so stored bytes
    // appear as their own brightness.
    for (int i : {0, 1, 128, 255})
        EXPECT_TRUE(bytes[40 + 4 * i] == i && bytes[41 + 4 * i] == i && bytes[42 + 4 * i] == i &&
                    bytes[43 + 4 * i] == 0)
            << "palette entry " << i;
    // The sample is frame 2's bottom-up 24-bit rows; raw mode takes its first
    // 640 x 480 bytes as rows top first and stores them bottom first.
    const auto stored = make_dib(640, 480, 24, 2);
    // A stored row has 1920 bytes, so raw mode's 307200 bytes come from the first 160 of the 480
    // rows, and three raw rows show one stored row.
    const std::uint8_t* sample = stored.data() + 40;
    // Skips the 40-byte header and the 256 palette entries of 4 bytes.
    const std::uint8_t* pixels = bytes + 40 + 1024;
    for (int r : {0, 1, 240, 479})
        EXPECT_EQ(std::memcmp(pixels + (479 - r) * 640, sample + r * 640, 640), 0) << "row " << r;
    EXPECT_TRUE(messages.list.empty());
}

TEST(AviReader, RawModeRevertsToColourWhereItCannotWork) {
    lutest::TempDir dir;
    const std::string odd = dir.file("raw642.avi");
    ASSERT_TRUE(write_avi(odd, 642, 4, 24, 2, 5));
    const std::string grey = dir.file("grey.avi");
    ASSERT_TRUE(write_avi(grey, 640, 4, 8, 2, 5));
    struct Case {
        std::string path, text, caption;
    };
    // The two clips fail for different reasons: 642 leaves a remainder of 2 when divided by 4,
    // while the second has a valid width but 8-bit samples.
    for (const Case& c : {Case{odd, "Image width  is not a multiplum of 4.\nReverting to colour",
                               "Image dimension not supported in RAW mode"},
                          Case{grey, "Reverting to normal display", "Input AVI is not 24 bit"}}) {
        Messages messages;
        auto avi = open_avi(c.path);
        avi->set_raw_mode(true);
        const auto* dib = avi->frame_dib();
        ASSERT_NE(dib, nullptr);
        // The same call that meets the problem still delivers a usable colour bitmap.
        EXPECT_EQ(dib->biBitCount, 24);
        ASSERT_EQ(messages.list.size(), 1u);
        EXPECT_TRUE(messages.has(c.text, c.caption)) << messages.list[0].first;
        // A second request must stay silent; otherwise the user would be told again for each frame
        // shown.
        avi->frame_dib();
        EXPECT_EQ(messages.list.size(), 1u) << "raw mode switched itself off";
    }
}

TEST(AviReader, RawModeOffAgainShowsTheDecodedFrame) {
    lutest::TempDir dir;
    const std::string path = dir.file("topdown.avi");
    ASSERT_TRUE(ffmpeg_make(path, 32, 8, 3, {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}));
    const auto frames = topdown_frames(32, 8, 3);
    const std::uint8_t* frame1 = &frames[32 * 8 * 3];
    auto avi = open_avi(path);
    avi->select_frame(1);
    avi->set_raw_mode(true);
    const auto* raw = avi->frame_dib();
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(raw->biBitCount, 8);
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(raw) + 40 + 1024;
    // Raw row 0 lies in the last of the 8 stored rows, hence 7 * 32. Its 32 bytes are the first
    // bytes of the sample, here the start of the top row.
    EXPECT_EQ(std::memcmp(pixels + 7 * 32, frame1, 32), 0) << "FFmpeg stores the top row first";
    avi->set_raw_mode(false);
    // No new selection is made: switching the mode off must by itself bring back the colour
    // picture of frame 1.
    EXPECT_EQ(dib_difference(avi->frame_dib(), frame1, 32, 8), 0);
    avi->select_frame(2);
    EXPECT_EQ(dib_difference(avi->frame_dib(), &frames[2 * 32 * 8 * 3], 32, 8), 0);
}

namespace {

// Linux lists the files mapped into the process in /proc/self/maps, so a loaded shared library
// shows up there by name.
bool process_has_loaded(const std::string& library) {
    return lutest::read_file("/proc/self/maps").find(library) != std::string::npos;
}

} // namespace

TEST(AviReaderModule, FfmpegIsLoadedOnlyWhenAVideoIsRead) {
    // This precondition holds only while nothing earlier in the process has loaded FFmpeg, so the
    // test depends on running before a video is opened there.
    ASSERT_FALSE(process_has_loaded("libavformat"));
    lutest::TempDir dir;
    const std::string path = dir.file("clip.avi");
    ASSERT_TRUE(write_avi(path, 16, 8, 24, 2, 5));
    EXPECT_FALSE(process_has_loaded("libavformat")) << "writing needs no FFmpeg";
    std::unique_ptr<luAviFile> avi(luAviFile::open(path));
    ASSERT_NE(avi, nullptr);
    EXPECT_EQ(avi->frame_count(), 2);
    EXPECT_TRUE(process_has_loaded("libavformat"));
}
