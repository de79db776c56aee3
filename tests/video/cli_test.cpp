#include "avi_fixtures.h"

#include "testsupport.h"

#include <gtest/gtest.h>

using namespace avitest;

TEST(AviCli, InfoPrintsWhatTheVideoHolds) {
    lutest::TempDir dir;
    const std::string ours = dir.file("ours.avi");
    ASSERT_TRUE(write_avi(ours, 20, 10, 8, 6, 25));
    auto r = lutest::run({lutest::program("lumkit"), "avi", "info", ours});
    EXPECT_EQ(r.status, 0) << r.err;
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
    EXPECT_EQ(lutest::run({lutest::program("lumkit"), "avi"}).status, 2);
    EXPECT_EQ(lutest::run({lutest::program("lumkit"), "avi", "info"}).status, 2);
}
