/*
 * Writes an AVI of more than one gigabyte through the AVIDLL calls and checks that it is split
 * into two RIFF parts with consistent counts and indexes. The frames next to the split and at the
 * ends are then read back through luAviFile and compared with the bitmaps written. FFmpeg's decode
 * of the last two frames serves as an independent witness.
 */
#include "avi_fixtures.h"

#include "luclip/luAviFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace avitest;

namespace {

constexpr int width = 3000, height = 2000, frames = 64; // 18 MB frames, 1.15 GB in all

/// The bitmap of frame f: one picture, with f stamped on the first pixels of the top row.
void stamp(std::vector<std::uint8_t>& dib, int f) {
    // 3000 * 3 = 9000 is a multiple of 4, so the rows need no padding.
    const std::size_t stride = std::size_t(width) * 3;
    // The bitmap is bottom-up, so the last stored row is the top one. 48 bytes cover 16 pixels,
    // and f stays below 64, so it fits in a byte.
    std::memset(dib.data() + 40 + stride * (height - 1), f, 48);
}

} // namespace

TEST(AviLarge, FileOverOneGigabyteStaysReadableToTheLastFrame) {
    lutest::TempDir dir;
    const std::string path = dir.file("large.avi");
    auto dib = make_dib(width, height, 24, 1);
    auto* header = reinterpret_cast<AVIDLL_BITMAPINFOHEADER*>(dib.data());
    int file = 0, stream = 0, compressed = 0;
    ASSERT_TRUE(AVIDLL_Init());
    ASSERT_TRUE(AVIDLL_FileOpenWrite(file, path.c_str()));
    ASSERT_TRUE(AVIDLL_CreateStream(file, stream, 25, header->biSizeImage, width, height));
    ASSERT_TRUE(AVIDLL_SetOptions(stream, compressed, header));
    for (int f = 0; f < frames; ++f) {
        stamp(dib, f);
        ASSERT_TRUE(AVIDLL_AddFrame(compressed, f, header)) << f;
    }
    AVIDLL_CloseStream(compressed, stream, 0);
    ASSERT_TRUE(AVIDLL_CloseFile(file));
    AVIDLL_Exit();

    std::string problem;
    const auto chunks = riff_chunks(path, problem);
    EXPECT_EQ(problem, "");
    std::vector<const Chunk*> riffs;
    // A path with no second slash is a top-level chunk; lists nested in a RIFF are left out.
    for (const Chunk& c : chunks)
        if (c.path.rfind("/RIFF:", 0) == 0 && c.path.find('/', 1) == std::string::npos)
            riffs.push_back(&c);
    // 64 frames of 18,000,000 bytes make 1,152,000,000, more than the 1,073,741,824 allowed in the
    // first part.
    ASSERT_EQ(riffs.size(), 2u);
    EXPECT_EQ(riffs[0]->path, "/RIFF:AVI ");
    EXPECT_EQ(riffs[1]->path, "/RIFF:AVIX");
    // The stored chunk size leaves out the 8 bytes of tag and size.
    EXPECT_LE(riffs[0]->size + 8u, 1u << 30);
    EXPECT_EQ(read_u32(chunk_bytes(path, *find_chunk(chunks, "/dmlh")), 0), unsigned(frames));
    const std::string avih = chunk_bytes(path, *find_chunk(chunks, "/avih"));
    // The main header counts just the frames of the first RIFF, whereas dmlh holds the total. This
    // makes in_first the index of the first frame in the AVIX part.
    const int in_first = int(read_u32(avih, 16));
    EXPECT_LT(in_first, frames);
    // The super index must have two entries in use, one standard index for each RIFF part.
    EXPECT_EQ(read_u32(chunk_bytes(path, *find_chunk(chunks, "/indx")), 4), 2u);

    auto probe = ffprobe(path);
    EXPECT_EQ(probe["nb_frames"], std::to_string(frames));
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(frames));

    // FFmpeg's decode of the last two frames, and ours of frames on both sides of the boundary.
    const std::string out = dir.file("last.bgr");
    // The backslash keeps FFmpeg's filter parser from taking the comma inside gte() as a separator
    // between filters.
    ASSERT_EQ(lutest::run({LUMKIT_FFMPEG_PROGRAM, "-v", "error", "-i", path, "-vf",
                           "select=gte(n\\," + std::to_string(frames - 2) + ")", "-vsync", "0",
                           "-f", "rawvideo", "-pix_fmt", "bgr24", out})
                  .status,
              0);
    const std::string last = lutest::read_file(out);
    const std::size_t frame_bytes = std::size_t(width) * height * 3;
    ASSERT_EQ(last.size(), 2 * frame_bytes);
    std::unique_ptr<luAviFile> avi(luAviFile::open(path));
    ASSERT_EQ(avi->frame_count(), frames);
    // Starts at the end and steps backwards across the split, so the reader cannot rely on
    // sequential reading.
    for (int f : {frames - 1, frames - 2, in_first, in_first - 1, 0}) {
        stamp(dib, f);
        ASSERT_EQ(avi->select_frame(f), f);
        const auto* got = avi->frame_dib();
        ASSERT_NE(got, nullptr) << f;
        // Compares the header too, not just the pixels.
        EXPECT_EQ(std::memcmp(got, dib.data(), dib.size()), 0) << "frame " << f;
        if (f >= frames - 2) {
            const auto* ffmpeg = reinterpret_cast<const std::uint8_t*>(last.data()) +
                                 (f - (frames - 2)) * frame_bytes;
            EXPECT_EQ(dib_difference(got, ffmpeg, width, height), 0) << "frame " << f;
        }
    }
}
