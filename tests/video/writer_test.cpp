/*
 * Drives the AVIDLL writing interface and inspects the files it makes, both by parsing their
 * chunks and by having FFmpeg read them. The calls build on one another: AVIDLL_Init, open a file,
 * create a stream in it, set options to get the handle that takes frames, add frames in order,
 * then close. Other tests break off this sequence or make a write fail, and check what is left on
 * disk.
 */
#include "avi_fixtures.h"

#include "luclip/luAviFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/resource.h>

using namespace avitest;

namespace {

// Views the bytes as a header without copying; the pointer lasts until the vector is resized or
// destroyed.
AVIDLL_BITMAPINFOHEADER* header_of(std::vector<std::uint8_t>& dib) {
    return reinterpret_cast<AVIDLL_BITMAPINFOHEADER*>(dib.data());
}

} // namespace

TEST(AviWriter, HandlesCountFromOneInEachTable) {
    lutest::TempDir dir;
    auto dib = make_dib(8, 4, 24, 0);
    int file = 0, stream = 0, compressed = 0;
    ASSERT_TRUE(AVIDLL_Init());
    ASSERT_TRUE(AVIDLL_FileOpenWrite(file, dir.file("a.avi").c_str()));
    EXPECT_EQ(file, 1);
    ASSERT_TRUE(AVIDLL_CreateStream(file, stream, 5, header_of(dib)->biSizeImage, 8, 4));
    EXPECT_EQ(stream, 1);
    ASSERT_TRUE(AVIDLL_SetOptions(stream, compressed, header_of(dib)));
    // The options call returns a second handle from the table that already holds the stream, so it
    // continues at 2, while files are counted separately.
    EXPECT_EQ(compressed, 2);

    int second = 0;
    // The directory "missing" was not created, so the open has to fail.
    EXPECT_FALSE(AVIDLL_FileOpenWrite(second, dir.file("missing/b.avi").c_str()));
    EXPECT_EQ(second, 2) << "a failed open still hands out a handle";
    int dead = 0;
    // 96 is 8 * 3 bytes * 4 rows, a correct size, so the refusal comes from the dead file handle.
    EXPECT_FALSE(AVIDLL_CreateStream(second, dead, 5, 96, 8, 4));
    EXPECT_FALSE(AVIDLL_AddFrame(dead, 0, header_of(dib)));

    EXPECT_TRUE(AVIDLL_AddFrame(compressed, 0, header_of(dib)));
    // Frame 0 is in, so only index 1 would be accepted next.
    EXPECT_FALSE(AVIDLL_AddFrame(compressed, 5, header_of(dib))) << "frames go in order";
    // The two stream handles are given here with the compressed one first; large_test.cpp also
    // closes in this order, while replace_test.cpp uses the other.
    EXPECT_TRUE(AVIDLL_CloseStream(2, 1, 0));
    EXPECT_FALSE(AVIDLL_AddFrame(compressed, 1, header_of(dib))) << "the stream was released";
    EXPECT_TRUE(AVIDLL_CloseFile(file));
    EXPECT_TRUE(AVIDLL_Exit());

    ASSERT_TRUE(AVIDLL_Init());
    int again = 0;
    ASSERT_TRUE(AVIDLL_FileOpenWrite(again, dir.file("c.avi").c_str()));
    EXPECT_EQ(again, 1) << "AVIDLL_Init starts the handles again";
    EXPECT_TRUE(AVIDLL_Exit());
    // The refused calls must leave no trace: just the one accepted frame is in the file.
    EXPECT_EQ(ffprobe(dir.file("a.avi"))["nb_read_frames"], "1");
}

struct WrittenCase {
    int width, height, bits;
    // The pixel format ffprobe is expected to report for this depth.
    const char* pix_fmt;
};

class AviWriterFfmpeg : public testing::TestWithParam<WrittenCase> {};

TEST_P(AviWriterFfmpeg, FfmpegReadsEveryFrameExactly) {
    const WrittenCase c = GetParam();
    lutest::TempDir dir;
    const std::string path = dir.file("ours.avi");
    const int frames = 6;
    ASSERT_TRUE(write_avi(path, c.width, c.height, c.bits, frames, 5));

    auto probe = ffprobe(path);
    EXPECT_EQ(probe["codec_name"], "rawvideo");
    EXPECT_EQ(probe["pix_fmt"], c.pix_fmt);
    EXPECT_EQ(probe["width"], std::to_string(c.width));
    EXPECT_EQ(probe["height"], std::to_string(c.height));
    EXPECT_EQ(probe["r_frame_rate"], "5/1");
    // nb_frames is what the file claims and nb_read_frames what decoding found, so checking both
    // catches a wrong header count and lost frames.
    EXPECT_EQ(probe["nb_frames"], std::to_string(frames));
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(frames));

    const auto decoded = ffmpeg_decode(path);
    const std::size_t frame_bytes = std::size_t(c.width) * c.height * 3;
    // Must be fatal, since the loops below index into this buffer.
    ASSERT_EQ(decoded.size(), frame_bytes * frames);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // The decode is packed and runs top row first: at width 31, pixel (2, 1) of frame
                // 0 starts at (31 + 2) * 3 = 99.
                const std::uint8_t* p = &decoded[f * frame_bytes + (y * c.width + x) * 3];
                if (c.bits == 8) {
                    // FFmpeg resolves the 8-bit samples through the stored palette, so equal
                    // channels with the written value show that the palette is a plain grey ramp.
                    const std::uint8_t g = grey_pattern(x, y, f);
                    ASSERT_TRUE(p[0] == g && p[1] == g && p[2] == g) << x << "," << y << "," << f;
                } else {
                    const Bgr want = pattern(x, y, f);
                    ASSERT_TRUE(p[0] == want.b && p[1] == want.g && p[2] == want.r)
                        << x << "," << y << "," << f;
                }
            }
}

// The odd widths test row padding at both depths: 31 pixels of 24 bits are 93 bytes padded to 96,
// and 33 pixels of 8 bits are padded to 36.
INSTANTIATE_TEST_SUITE_P(Widths, AviWriterFfmpeg,
                         testing::Values(WrittenCase{32, 20, 24, "bgr24"},
                                         WrittenCase{31, 17, 24, "bgr24"},
                                         WrittenCase{32, 20, 8, "pal8"},
                                         WrittenCase{33, 17, 8, "pal8"}));

TEST(AviWriter, LayoutHasTheStreamSettingsAndEveryIndex) {
    lutest::TempDir dir;
    const std::string path = dir.file("layout.avi");
    ASSERT_TRUE(write_avi(path, 31, 10, 8, 4, 25));
    std::string problem;
    const auto chunks = riff_chunks(path, problem);
    EXPECT_EQ(problem, "");

    const Chunk* strh = find_chunk(chunks, "/LIST:strl/strh");
    ASSERT_NE(strh, nullptr);
    const std::string h = chunk_bytes(path, *strh);
    // The stream type comes first, followed by the handler code.
    EXPECT_EQ(h.substr(0, 8), "vidsDIB ");
    EXPECT_EQ(read_u32(h, 20), 1u) << "scale";
    // The frame rate is rate divided by scale, here 25 / 1.
    EXPECT_EQ(read_u32(h, 24), 25u) << "rate";
    EXPECT_EQ(read_u32(h, 32), 4u) << "length";
    // 31 pixels of one byte are padded to 32, times 10 rows.
    EXPECT_EQ(read_u32(h, 36), 32u * 10) << "suggested buffer size";
    EXPECT_EQ(read_u32(h, 48), 0u) << "left, top";
    // The frame rectangle holds 16-bit numbers, two to a 32-bit read with the first in the low
    // half: 31 + 10 * 65536 = 655391.
    EXPECT_EQ(read_u32(h, 52), 31u | 10u << 16) << "right, bottom";

    const Chunk* strf = find_chunk(chunks, "/LIST:strl/strf");
    ASSERT_NE(strf, nullptr);
    // An 8-bit format is followed by 256 palette entries of 4 bytes.
    EXPECT_EQ(strf->size, 40u + 1024u) << "header plus palette";
    const Chunk* dmlh = find_chunk(chunks, "/LIST:odml/dmlh");
    ASSERT_NE(dmlh, nullptr);
    EXPECT_EQ(read_u32(chunk_bytes(path, *dmlh), 0), 4u);
    const Chunk* indx = find_chunk(chunks, "/LIST:strl/indx");
    ASSERT_NE(indx, nullptr);
    // The super index at the stream level points to the ix00 chunk, which in turn lists the 4
    // frames.
    EXPECT_EQ(read_u32(chunk_bytes(path, *indx), 4), 1u) << "one standard index in use";
    const Chunk* ix = find_chunk(chunks, "/LIST:movi/ix00");
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(read_u32(chunk_bytes(path, *ix), 4), 4u);
    const Chunk* idx1 = find_chunk(chunks, "RIFF:AVI /idx1");
    ASSERT_NE(idx1, nullptr);
    const std::string legacy = chunk_bytes(path, *idx1);
    // An entry of the old-style index has 16 bytes: chunk id, flags, offset and size.
    ASSERT_EQ(legacy.size(), 4u * 16);
    EXPECT_EQ(legacy.substr(0, 4), "00db");
    // An uncompressed frame depends on no other, so it is flagged as a key frame.
    EXPECT_EQ(read_u32(legacy, 4), 0x10u) << "key frame";
}

TEST(AviWriter, UnfinishedFileClaimsNoFrames) {
    lutest::TempDir dir;
    const std::string path = dir.file("open.avi");
    auto dib = make_dib(16, 8, 24, 0);
    int file = 0, stream = 0, compressed = 0;
    AVIDLL_Init();
    ASSERT_TRUE(AVIDLL_FileOpenWrite(file, path.c_str()));
    ASSERT_TRUE(AVIDLL_CreateStream(file, stream, 5, header_of(dib)->biSizeImage, 16, 8));
    ASSERT_TRUE(AVIDLL_SetOptions(stream, compressed, header_of(dib)));
    for (int f = 0; f < 3; ++f)
        ASSERT_TRUE(AVIDLL_AddFrame(compressed, f, header_of(dib)));
    // The video is written under a temporary name until it is closed.
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto names = lutest::list_dir(dir.path());
    ASSERT_EQ(names.size(), 1u);
    // Only the beginning of the temporary's name is fixed, hence the prefix test.
    ASSERT_TRUE(names[0].starts_with("open.avi.part-")) << names[0];
    const std::string bytes = lutest::read_file(dir.file(names[0]));
    // The tags are searched for in the raw bytes of the still open file, without relying on its
    // chunk sizes.
    const auto avih = bytes.find("avih"), strh = bytes.find("strh");
    ASSERT_NE(avih, std::string::npos);
    ASSERT_NE(strh, std::string::npos);
    // 8 skips the tag and size of the chunk; 16 is the offset of the frame count in the main
    // header.
    EXPECT_EQ(read_u32(bytes, avih + 8 + 16), 0u) << "total frames";
    // The stream length lies 32 bytes into the stream header. Both counts stay 0 until the file is
    // finished.
    EXPECT_EQ(read_u32(bytes, strh + 8 + 32), 0u) << "stream length";
    // Neither the stream nor the file was closed, so finishing and renaming fall to this call.
    AVIDLL_Exit();
    EXPECT_EQ(ffprobe(path)["nb_frames"], "3") << "AVIDLL_Exit finishes the file";
    EXPECT_EQ(lutest::list_dir(dir.path()), std::vector<std::string>{"open.avi"});
}

TEST(AviWriter, TextStreamBesideTheVideo) {
    lutest::TempDir dir;
    const std::string path = dir.file("text.avi");
    auto dib = make_dib(16, 8, 24, 0);
    int file = 0, stream = 0, compressed = 0;
    AVIDLL_Init();
    ASSERT_TRUE(AVIDLL_FileOpenWrite(file, path.c_str()));
    ASSERT_TRUE(AVIDLL_CreateStream(file, stream, 5, header_of(dib)->biSizeImage, 16, 8));
    ASSERT_TRUE(AVIDLL_SetOptions(stream, compressed, header_of(dib)));
    // The caller picks the text handle, 7, which AVIDLL_AddText and AVIDLL_CloseStream then use.
    // The strip is 16 wide and 4 high and lies below the 8 rows of the video, as the rectangle
    // checked further down shows.
    ASSERT_TRUE(AVIDLL_SetText(file, 7, "unused", 16, 8, 4));
    for (int f = 0; f < 3; ++f) {
        ASSERT_TRUE(AVIDLL_AddFrame(compressed, f, header_of(dib)));
        ASSERT_TRUE(AVIDLL_AddText(7, f, "frame"));
    }
    EXPECT_TRUE(AVIDLL_CloseStream(compressed, stream, 7));
    EXPECT_TRUE(AVIDLL_CloseFile(file));
    AVIDLL_Exit();

    std::string problem;
    const auto chunks = riff_chunks(path, problem);
    EXPECT_EQ(problem, "");
    std::vector<std::string> headers;
    // Collects the stream headers in file order, so index 0 is the video and 1 the text.
    for (const Chunk& c : chunks)
        if (c.path.ends_with("/strh"))
            headers.push_back(chunk_bytes(path, c));
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[1].substr(0, 8), "txtsDRAW");
    EXPECT_EQ(read_u32(headers[1], 24), 60u) << "rate";
    EXPECT_EQ(read_u32(headers[1], 32), 3u) << "length";
    // The low half is left and the high half top: the text begins where the 8 video rows end.
    EXPECT_EQ(read_u32(headers[1], 48), 8u << 16) << "left 0, top 8";
    // The bottom edge is 8 + 4 = 12.
    EXPECT_EQ(read_u32(headers[1], 52), 16u | 12u << 16) << "right, bottom";
    // The digits in the chunk name are the stream number, and 01 is the second stream.
    const Chunk* text = find_chunk(chunks, "/01tx");
    ASSERT_NE(text, nullptr);
    // The length of 6 includes the terminating zero, which is stored with the text.
    EXPECT_EQ(chunk_bytes(path, *text), std::string("frame", 6));
    EXPECT_EQ(ffprobe(path)["nb_read_frames"], "3");
}

TEST(AviWriter, FailedWriteKeepsTheFramesBeforeIt) {
    lutest::TempDir dir;
    const std::string path = dir.file("full.avi");
    auto dib = make_dib(320, 240, 24, 0);
    int file = 0, stream = 0, compressed = 0;
    AVIDLL_Init();
    ASSERT_TRUE(AVIDLL_FileOpenWrite(file, path.c_str()));
    ASSERT_TRUE(AVIDLL_CreateStream(file, stream, 5, header_of(dib)->biSizeImage, 320, 240));
    ASSERT_TRUE(AVIDLL_SetOptions(stream, compressed, header_of(dib)));

    // A file-size limit stands in for a full disk: writes past it fail.
    rlimit old{};
    // The old limit is kept because it applies to the whole process and has to be put back.
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead.
    // This has to happen before the limit is lowered.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit changes, as a lowered hard limit could not be raised again without
    // privileges. Eight frames of 230,400 bytes make 1,843,200 and fit; a ninth would reach
    // 2,073,600.
    small.rlim_cur = 2'000'000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int written = 0;
    while (written < 20) {
        auto frame = make_dib(320, 240, 24, written);
        if (!AVIDLL_AddFrame(compressed, written, header_of(frame)))
            break;
        ++written;
    }
    // Closed while the limit still holds, so the indexes and final headers must also fit below it.
    const bool closed = AVIDLL_CloseFile(file);
    // The limit and handler are restored before the assertions, since a fatal one would leave the
    // test with them still in place.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    AVIDLL_Exit();

    ASSERT_GT(written, 0);
    // Shows that the limit was really met; 20 frames would have needed about 4.6 MB.
    ASSERT_LT(written, 20);
    EXPECT_TRUE(closed);
    auto probe = ffprobe(path);
    EXPECT_EQ(probe["nb_frames"], std::to_string(written));
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(written));
    std::unique_ptr<luAviFile> avi(luAviFile::open(path));
    ASSERT_EQ(avi->frame_count(), written);
    const auto last = topdown_frames(320, 240, written);
    avi->select_frame(written - 1);
    // The last accepted frame must be intact, untouched by the failed write after it.
    EXPECT_EQ(dib_difference(avi->frame_dib(), &last[(written - 1) * 320 * 240 * 3], 320, 240), 0);
}

TEST(AviWriter, VideoWithoutFramesIsStillAValidFile) {
    lutest::TempDir dir;
    const std::string path = dir.file("empty.avi");
    ASSERT_TRUE(write_avi(path, 16, 8, 24, 0, 5));
    std::string problem;
    // Only the parser's complaint is of interest here, so the returned chunks are dropped.
    riff_chunks(path, problem);
    EXPECT_EQ(problem, "");
    auto probe = ffprobe(path);
    // Size and codec come from the stream headers, which are complete even without a frame.
    EXPECT_EQ(probe["width"], "16");
    EXPECT_EQ(probe["codec_name"], "rawvideo");
    Messages messages;
    std::unique_ptr<luAviFile> avi(luAviFile::open(path));
    EXPECT_EQ(avi->frame_count(), 0);
    // The open still yields a reader with zero frames, and the user is told that no first frame
    // could be read.
    EXPECT_TRUE(messages.has("Unable to read video frame", "AVIStreamGetFrame"));
}
