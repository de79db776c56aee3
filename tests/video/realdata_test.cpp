/*
 * Compares luAviFile with FFmpeg's decode on motion-JPEG sample files from the shared test data,
 * pixel for pixel, in jumps and then backwards through the whole clip. The Camera table states the
 * expected frame count and size.
 */
#include "avi_fixtures.h"

#include "luclip/luAviFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace avitest;

namespace {

struct Camera {
    const char* file;
    int frames, width, height;
};

class AviReaderCameraFiles : public testing::TestWithParam<Camera> {};

} // namespace

TEST_P(AviReaderCameraFiles, FramesMatchFfmpegsDecode) {
    // The samples are optional, so their absence skips the test before FFmpeg is asked to decode a
    // missing file.
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared sample files";
    const Camera c = GetParam();
    const std::string path = lutest::testdata(std::string("avi/") + c.file);
    const auto want = ffmpeg_decode(path);
    const std::size_t frame_bytes = std::size_t(c.width) * c.height * 3;
    // Checks the table against FFmpeg first, as the offsets below index into this buffer: 41
    // frames of 320 x 240 need 9,446,400 bytes.
    ASSERT_EQ(want.size(), frame_bytes * c.frames);

    Messages messages;
    std::unique_ptr<luAviFile> avi(luAviFile::open(path));
    ASSERT_TRUE(avi->is_valid());
    EXPECT_EQ(avi->frame_count(), c.frames);
    EXPECT_EQ(avi->width(), c.width);
    EXPECT_EQ(avi->height(), c.height);
    EXPECT_EQ(avi->codec().substr(0, 5), "mjpeg");
    const int last = c.frames - 1;
    // Frame 3 is asked for by number, so a sample needs at least 4 frames.
    for (int n : {0, 1, last / 2, last, last - 1, 3, 2, 1, 0}) {
        ASSERT_EQ(avi->select_frame(n), n);
        EXPECT_EQ(dib_difference(avi->frame_dib(), &want[n * frame_bytes], c.width, c.height), 0)
            << "frame " << n;
    }
    // Reaches each frame from the one after it, the direction in which a sequential decoder has to
    // seek.
    for (int n = last; n >= 0; --n) {
        avi->select_frame(n);
        ASSERT_EQ(dib_difference(avi->frame_dib(), &want[n * frame_bytes], c.width, c.height), 0)
            << "frame " << n << " stepping backwards";
    }
    EXPECT_TRUE(messages.list.empty());
}

INSTANTIATE_TEST_SUITE_P(Mjpeg, AviReaderCameraFiles,
                         testing::Values(Camera{"100_0306.AVI", 41, 320, 240},
                                         Camera{"MVI_4823.AVI", 78, 640, 480}));
