/*
 * Runs saveToAvi on small generated FITS frames and checks the resulting video from outside,
 * through its probed properties, its decoded pixels and the raw size of its first frame chunk. The
 * helpers supply the options, numbered input files and the expected 8-bit value of a sample. A
 * Recorder passed to the sequence collects steps and messages and can end a run early. The later
 * tests cover what remains on disk after cancelled, mismatched, unreadable or unwritable runs.
 */
#include "faults.h"
#include "fixtures.h"
#include "testsupport.h"

#include "lucore/luImageSequence.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using seqtest::probe_video;
using seqtest::Recorder;
using Options = luImageSequence::AviOptions;

namespace {

// Gamma 1.0 leaves the samples as they are, so the tests can predict output from the levels alone.
// The default resample of -1.0 keeps the input size, as the 101 x 3 frames below show.
Options levels(int method, int offset1, int offset2, double resample = -1.0) {
    Options o;
    o.method = method;
    o.offset1 = offset1;
    o.offset2 = offset2;
    o.fps = 5;
    o.gamma = 1.0;
    o.resample = resample;
    return o;
}

std::list<std::string> frames(const lutest::TempDir& dir, int count, int w, int h,
                              const seqtest::Pixel& value) {
    std::list<std::string> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(dir.file("f" + std::to_string(i) + ".fit"));
        // Adding the frame number makes each file differ by one count from the one before, which
        // lets a test tell frames apart and notice a wrong order.
        seqtest::write_fits16(files.back(), w, h, [&](int x, int y) { return value(x, y) + i; });
    }
    return files;
}

/// Size of the first frame chunk ("00db"/"00dc") of the movi list.
long first_frame_chunk_size(const std::string& avi) {
    const std::string bytes = lutest::read_file(avi);
    const auto movi = bytes.find("movi");
    if (movi == std::string::npos)
        return -1;
    // RIFF chunks start on even offsets, so a step of 2 cannot miss one. The loop condition keeps
    // the 4-byte tag and the 4-byte size inside the buffer, which makes the copy below valid even
    // for a truncated file.
    for (auto pos = movi + 4; pos + 8 <= bytes.size(); pos += 2)
        if (bytes.compare(pos, 4, "00db") == 0 || bytes.compare(pos, 4, "00dc") == 0) {
            std::uint32_t size = 0;
            // The size field is little-endian and is copied as it stands, so this helper expects a
            // little-endian host.
            std::memcpy(&size, bytes.data() + pos + 4, 4);
            return size;
        }
    return -1;
}

// Maps black to 0 and white to 255, cuts off the fraction and clamps what lies outside. For
// example, 8192 between 0 and 16384 gives 127.5 and so 127. White must differ from black, or the
// division has no usable result.
unsigned char level_map(double s, double black, double white) {
    const double v = std::trunc((s - black) * 255.0 / (white - black));
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

TEST(SaveToAvi, ResampledFramesFixTheVideoSize) {
    lutest::TempDir dir;
    // The largest sample is 100 * 639 + 479 + 2 = 64381, which still fits in 16 bits.
    const auto files = frames(dir, 3, 640, 480, [](int x, int y) { return 100 * x + y; });
    Recorder progress;
    const std::string avi = dir.file("half.avi");
    ASSERT_TRUE(luImageSequence(&progress).saveToAvi(files, levels(2, 0, 0, 0.5), avi));
    EXPECT_EQ(progress.steps, 3);
    const auto probe = probe_video(avi);
    EXPECT_EQ(probe.at("codec_name"), "rawvideo");
    EXPECT_EQ(probe.at("pix_fmt"), "bgr24");
    EXPECT_EQ(probe.at("width"), "320");
    EXPECT_EQ(probe.at("height"), "240");
    EXPECT_EQ(probe.at("r_frame_rate"), "5/1");
    EXPECT_EQ(probe.at("nb_read_frames"), "3");
    // A row of 320 pixels takes 960 bytes, already a multiple of 4, so no padding is added here.
    EXPECT_EQ(first_frame_chunk_size(avi), 960L * 240);
}

TEST(SaveToAvi, RowsArePaddedAndStoredInPictureOrder) {
    lutest::TempDir dir;
    // The rows are 50 counts apart, so a picture stored upside down would fail the pixel check.
    // Samples run up to 301, which also exercises the clamp at 255.
    auto value = [](int x, int y) { return std::uint32_t(2 * x + 50 * y); };
    const auto files = frames(dir, 2, 101, 3, value);
    const std::string avi = dir.file("odd.avi");
    Options o = levels(0, 0, 255);
    o.fps = 12;
    ASSERT_TRUE(luImageSequence().saveToAvi(files, o, avi));
    // A row holds 101 * 3 = 303 bytes and is padded to 304, the next multiple of 4.
    EXPECT_EQ(first_frame_chunk_size(avi), 304L * 3);
    const auto probe = probe_video(avi);
    EXPECT_EQ(probe.at("r_frame_rate"), "12/1");
    EXPECT_EQ(probe.at("nb_read_frames"), "2");
    const std::string decoded = seqtest::decode_bgr24(avi);
    ASSERT_EQ(decoded.size(), 2u * 101 * 3 * 3);
    for (int f = 0; f < 2; ++f)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 101; ++x) {
                const unsigned char want = level_map(value(x, y) + f, 0, 255);
                // The decoded stream is tightly packed, without the padding byte of the file, so
                // the stride is 101 pixels and frame f starts at row 3 * f.
                const char* px = decoded.data() + ((f * 3 + y) * 101 + x) * 3;
                ASSERT_EQ((unsigned char)px[0], want) << f << " " << x << " " << y;
                ASSERT_EQ(px[0], px[1]);
                ASSERT_EQ(px[0], px[2]);
            }
}

TEST(SaveToAvi, FramesRenderedAheadAreWrittenInListOrder) {
    // More frames than are rendered at once, each of its own value (frame f is f everywhere).
    lutest::TempDir dir;
    const int count = 40;
    const auto files = frames(dir, count, 8, 4, [](int, int) { return 0u; });
    const std::string avi = dir.file("order.avi");
    Recorder progress;
    ASSERT_TRUE(luImageSequence(&progress).saveToAvi(files, levels(0, 0, 255), avi));
    EXPECT_EQ(progress.steps, count);
    const std::string decoded = seqtest::decode_bgr24(avi);
    ASSERT_EQ(decoded.size(), std::size_t(count) * 8 * 4 * 3);
    for (int f = 0; f < count; ++f)
        for (std::size_t i = 0; i < 8 * 4 * 3; ++i)
            ASSERT_EQ((unsigned char)decoded[std::size_t(f) * 8 * 4 * 3 + i], level_map(f, 0, 255))
                << "frame " << f;
}

TEST(SaveToAvi, LevelMethods) {
    lutest::TempDir dir;
    // One frame from 1200 (first pixel) to 3000 (last pixel).
    auto value = [](int x, int y) { return std::uint32_t(1200 + 1800 * (x + 64 * y) / 511); };
    const auto files = frames(dir, 1, 64, 8, value);
    // With a frame minimum of 1200 and maximum of 3000, the expected limits show how each method
    // reads its offsets. Method 0 takes them as absolute levels, and 1 adds both to the minimum
    // (1200 + 10, 1200 + 500). Method 2 adds the first to the minimum and subtracts the second
    // from the maximum (1300, 2800), while 3 subtracts both from the maximum (2000, 2990).
    const struct {
        int method, offset1, offset2;
        double black, white;
    } cases[] = {
        {0, 1500, 2500, 1500, 2500}, {1, 10, 500, 1210, 1700}, {2, 100, 200, 1300, 2800},
        {3, 1000, 10, 2000, 2990},   {2, 0, 0, 1200, 3000},
    };
    for (const auto& c : cases) {
        // Method 2 occurs twice, so its second run writes over the first video; each is decoded
        // before the next run starts.
        const std::string avi = dir.file("m" + std::to_string(c.method) + ".avi");
        ASSERT_TRUE(
            luImageSequence().saveToAvi(files, levels(c.method, c.offset1, c.offset2), avi));
        const std::string decoded = seqtest::decode_bgr24(avi);
        ASSERT_EQ(decoded.size(), 64u * 8 * 3);
        for (int i = 0; i < 64 * 8; ++i)
            ASSERT_EQ((unsigned char)decoded[3 * i],
                      level_map(value(i % 64, i / 64), c.black, c.white))
                << "method " << c.method << " pixel " << i;
    }
}

TEST(SaveToAvi, GammaComesBeforeTheLevelsAndReductionBeforeMeasuring) {
    lutest::TempDir dir;
    const std::string in = dir.file("g.fit");
    seqtest::write_fits16(in, 3, 1, [](int x, int) {
        return std::uint32_t(x == 0 ? 0 : x == 1 ? 4096 : 16384);
    });
    // Method 2 with zero offsets spans the frame's own minimum to maximum. Without the gamma step
    // the middle pixel would come out as 4096 * 255 / 16384, that is 63.
    Options o = levels(2, 0, 0);
    o.gamma = 2.0;
    ASSERT_TRUE(luImageSequence().saveToAvi({in}, o, dir.file("g.avi")));
    const std::string decoded = seqtest::decode_bgr24(dir.file("g.avi"));
    ASSERT_EQ(decoded.size(), 9u);
    EXPECT_EQ((unsigned char)decoded[0], 0);
    EXPECT_EQ((unsigned char)decoded[3], 127); // 4096 -> 8192 by the gamma, then 0..16384 -> 0..255
    EXPECT_EQ((unsigned char)decoded[6], 255);

    // A lone hot pixel: the reduced frame's own maximum (2496) maps to 255.
    const std::string hot = dir.file("hot.fit");
    seqtest::write_fits16(
        hot, 8, 8, [](int x, int y) { return std::uint32_t(x == 3 && y == 3 ? 60000 : 100); });
    // The factor 0.625 turns 8 x 8 into 5 x 5. Were the levels measured on the full frame, with
    // its maximum of 60000, the brightest reduced pixel would only reach 10.
    ASSERT_TRUE(luImageSequence().saveToAvi({hot}, levels(2, 0, 0, 0.625), dir.file("hot.avi")));
    const std::string small = seqtest::decode_bgr24(dir.file("hot.avi"));
    ASSERT_EQ(small.size(), 5u * 5 * 3);
    // Plain char may be signed, in which case 255 would compare as -1 and lose to 0; the casts
    // give the order of the byte values.
    EXPECT_EQ((unsigned char)*std::max_element(
                  small.begin(), small.end(),
                  [](char a, char b) { return (unsigned char)a < (unsigned char)b; }),
              level_map(2496, 100, 2496));
}

TEST(SaveToAvi, CancellingAfterTwoFramesLeavesAValidTwoFrameVideo) {
    lutest::TempDir dir;
    const auto files = frames(dir, 5, 40, 30, [](int x, int y) { return x * y; });
    Recorder progress(2);
    const std::string avi = dir.file("cut.avi");
    // Cancelling counts as success for saveToAvi, unlike convert, which returns false when it is
    // cancelled.
    EXPECT_TRUE(luImageSequence(&progress).saveToAvi(files, levels(2, 0, 0), avi));
    EXPECT_EQ(progress.steps, 2);
    const auto probe = probe_video(avi);
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe.at("nb_read_frames"), "2");
}

TEST(SaveToAvi, AFrameOfAnotherSizeEndsTheRunAndKeepsTheVideo) {
    lutest::TempDir dir;
    auto files = frames(dir, 2, 64, 48, [](int x, int) { return x; });
    files.push_back(dir.file("small.fit"));
    seqtest::write_fits16(files.back(), 32, 48, [](int x, int) { return x; });
    // A frame of the right size follows the odd one, so a run that merely skipped the mismatch
    // would reach three steps.
    files.push_back(dir.file("f0.fit"));
    Recorder progress;
    const std::string avi = dir.file("mixed.avi");
    EXPECT_FALSE(luImageSequence(&progress).saveToAvi(files, levels(2, 0, 0), avi));
    EXPECT_EQ(progress.messages,
              std::vector<std::string>{"Incompatible image dimensions, run aborted"});
    EXPECT_EQ(progress.steps, 2);
    EXPECT_EQ(probe_video(avi).at("nb_read_frames"), "2");
}

TEST(SaveToAvi, UnreadableFilesAreSkipped) {
    lutest::TempDir dir;
    auto files = frames(dir, 2, 16, 16, [](int x, int y) { return x + y; });
    files.insert(std::next(files.begin()), dir.file("missing.fit"));
    // This junk is 2880 bytes long, a whole FITS block, so it cannot be turned down for being too
    // short for one.
    lutest::write_file(dir.file("junk.fit"), std::string(2880, 'x'));
    files.push_back(dir.file("junk.fit"));
    Recorder progress;
    const std::string avi = dir.file("gaps.avi");
    EXPECT_TRUE(luImageSequence(&progress).saveToAvi(files, levels(2, 0, 0), avi));
    EXPECT_EQ(progress.steps, 2);
    EXPECT_TRUE(progress.messages.empty());
    EXPECT_EQ(probe_video(avi).at("nb_read_frames"), "2");
}

TEST(SaveToAvi, FailuresBeforeTheFirstFrame) {
    lutest::TempDir dir;
    const auto files = frames(dir, 1, 16, 16, [](int x, int y) { return x + y; });
    {
        Recorder progress;
        // An unreadable first file ends the run even though a good one follows, whereas the test
        // above skips unreadable files once a frame has been written. An empty list fails too, and
        // neither case gives a message or creates a file.
        EXPECT_FALSE(luImageSequence(&progress).saveToAvi({dir.file("missing.fit"), files.front()},
                                                          levels(2, 0, 0), dir.file("a.avi")));
        EXPECT_TRUE(progress.messages.empty());
        EXPECT_FALSE(fs::exists(dir.file("a.avi")));
        EXPECT_FALSE(luImageSequence(&progress).saveToAvi({}, levels(2, 0, 0), dir.file("a.avi")));
    }
    fs::create_directory(dir.file("folder.avi"));
    // A missing parent folder and a folder standing at the output path give the same message, and
    // the folder must survive the attempt.
    for (const std::string& avi : {dir.file("nowhere/a.avi"), dir.file("folder.avi")}) {
        Recorder progress;
        EXPECT_FALSE(luImageSequence(&progress).saveToAvi(files, levels(2, 0, 0), avi));
        EXPECT_EQ(progress.messages,
                  std::vector<std::string>{
                      "Could not create new file: " + avi +
                      "\nAccess to the file was denied. The file may be opened by another "
                      "program.\nPlease stop any program using it or use another file name."});
        EXPECT_EQ(progress.steps, 0);
    }
    EXPECT_TRUE(fs::is_directory(dir.file("folder.avi")));
}

TEST(SaveToAvi, AnExistingVideoIsReplaced) {
    lutest::TempDir dir;
    const auto files = frames(dir, 3, 16, 8, [](int x, int y) { return x + y; });
    const std::string avi = dir.file("v.avi");
    lutest::write_file(avi, std::string(100000, 'z'));
    ASSERT_TRUE(luImageSequence().saveToAvi(files, levels(2, 0, 0), avi));
    EXPECT_EQ(probe_video(avi).at("nb_read_frames"), "3");
}

TEST(SaveToAvi, AFailedRunKeepsTheOlderVideoOfItsName) {
    lutest::SmallTmpfs disk(256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    lutest::TempDir dir;
    // Each frame takes 100 * 100 * 3 = 30000 bytes, so 20 frames need 600000 and cannot fit in the
    // 262144 bytes of the disk. The inputs lie elsewhere and use up none of that space.
    const auto files = frames(dir, 20, 100, 100, [](int x, int y) { return x * y; });
    const std::string avi = disk.file("older.avi");
    const std::string older(20000, 'z');
    lutest::write_file(avi, older);
    // The two rates fail at different points: 5 runs until the disk is full, while 0 is refused
    // for its value. The older file has to come through both byte for byte.
    for (int fps : {5, 0}) {
        Options o = levels(2, 0, 0);
        o.fps = fps;
        Recorder progress;
        EXPECT_FALSE(luImageSequence(&progress).saveToAvi(files, o, avi));
        const std::string why = fps == 0 ? "The frame rate must be at least 1 frame per second"
                                         : "could not write " + avi + ": No space left on device";
        EXPECT_EQ(progress.messages, std::vector<std::string>{why});
        EXPECT_EQ(lutest::read_file(avi), older) << "fps " << fps;
    }
}

TEST(SaveToAvi, AFullDiskIsReportedAndKeepsTheFramesBeforeIt) {
    lutest::SmallTmpfs disk(256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    lutest::TempDir dir;
    const auto files = frames(dir, 20, 100, 100, [](int x, int y) { return x * y; });
    const std::string avi = disk.file("full.avi");
    Recorder progress;
    // No older video exists at this path, so the frames written before the failure are kept, in
    // contrast to the test above.
    EXPECT_FALSE(luImageSequence(&progress).saveToAvi(files, levels(2, 0, 0), avi));
    EXPECT_EQ(progress.messages,
              std::vector<std::string>{"could not write " + avi + ": No space left on device"});
    EXPECT_GE(progress.steps, 1);
    EXPECT_LT(progress.steps, 20);
    const auto probe = probe_video(avi);
    ASSERT_FALSE(probe.empty());
    const int kept = std::stoi(probe.at("nb_read_frames"));
    EXPECT_GE(kept, 1);
    // Fewer frames than steps are accepted, but the video may not hold more frames than were
    // reported as done.
    EXPECT_LE(kept, progress.steps);
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(avi).parent_path()),
                            fs::directory_iterator{}),
              1)
        << "no temporary is left behind";
}
