// Files that are not camera raw, damaged files, and concurrent use of the shared decoder.
#include "dng_fixture.h"
#include "raw_test_util.h"
#include "testsupport.h"

#include "lucam/luRawFile.h"
#include "lucore/luImageFile.h"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>

using rawtest::decode;

namespace {

TEST(RawRobust, FilesThatAreNotRawFailToOpen) {
    lutest::TempDir dir;
    lutest::write_file(dir.file("empty.nef"), "");
    lutest::write_file(dir.file("text.nef"), "SIMPLE  = T\nnot a camera file at all\n");
    // Multiplying the index by a large odd constant scatters the bytes while keeping the file the
    // same on each run.
    std::string noise(70000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    lutest::write_file(dir.file("noise.cr2"), noise);
    // Nobody writes to this FIFO, so an open that waited for a writer would hang the test.
    ASSERT_EQ(mkfifo(dir.file("pipe.nef").c_str(), 0600), 0);
    std::vector<std::string> paths = {dir.file("empty.nef"), dir.file("text.nef"),
                                      dir.file("noise.cr2"), dir.file("missing.nef"),
                                      dir.file("pipe.nef"),  dir.path().string()};
    if (lutest::have_testdata())
        paths.push_back(lutest::testdata("jpeg-exif/camera_original/22-canon_tags.jpg"));
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        std::lock_guard lock(luRawFile::decoder_mutex());
        // A new object for each path, so that the size of -1 shows what a failed first open
        // leaves.
        luRawFile raw;
        EXPECT_FALSE(raw.open(path, luRawFile::Debayer_gradients, true));
        EXPECT_EQ(raw.xdim(), -1);
        EXPECT_EQ(raw.image_rgb(), nullptr);
    }
    for (const auto& path : paths) {
        if (path == dir.file("pipe.nef"))
            continue; // the image model reads EXIF data before the decoder sees the file
        std::unique_ptr<luImageFile> file(luImageFile::open(path));
        // The JPEG is the one path that may open as an image, through another reader; for the
        // others the model must return null.
        EXPECT_FALSE(file && lu_lower_extension(path) != ".jpg") << path;
    }
}

TEST(RawRobust, TruncatedFilesGiveNoPixels) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    rawtest::DefaultOption restore;
    // luImageFile::open() below takes no option, so the process-wide default is fixed here and
    // restore puts it back at the end.
    luRawFile::set_default_bayer_opt(luRawFile::Debayer_gradients);
    lutest::TempDir dir;
    const std::string whole = lutest::read_file(lutest::testdata("raw/RAW_NIKON_D1.NEF"));
    // Ensures that the fixed cuts at 3000 and 400000 bytes, and the one 5000 bytes before the end,
    // really shorten the file.
    ASSERT_GT(whole.size(), 3000000u);
    for (std::size_t size :
         {std::size_t(3000), std::size_t(400000), whole.size() / 2, whole.size() - 5000}) {
        SCOPED_TRACE(size);
        const std::string path = dir.file("cut.nef");
        lutest::write_file(path, whole.substr(0, size));
        // One raw mosaic option and one de-mosaic: 0 is RAW_BGGR and 5 is Debayer_gradients.
        for (int opt : {0, 5}) {
            std::lock_guard lock(luRawFile::decoder_mutex());
            luRawFile raw;
            // Refusing the file at once is as good a result as failing later; only a file that
            // opens must then give no pixels.
            if (!raw.open(path, luRawFile::bayer_opt(opt), true))
                continue;
            EXPECT_EQ(std::unique_ptr<unsigned short[]>(raw.image_rgb()), nullptr);
        }
        // Opening identifies the file only: a file cut short inside its pixels
        // opens, and its reading then fails with the decoder's reason.
        std::unique_ptr<luImageFile> file(luImageFile::open(path));
        if (!file)
            continue;
        EXPECT_EQ(file->body()->imageBufferRGB16(), nullptr);
        // The size is asked for after the failed read, and must not be one taken from the header.
        EXPECT_EQ(file->xdim(), -1);
        // The error list is shared by the process, so its own mutex is held while it is read.
        std::lock_guard lock(luImageFile::errors_mutex());
        ASSERT_EQ(luImageFile::errors().size(), 1u);
        EXPECT_EQ(luImageFile::errors().begin()->second, libraw_strerror(LIBRAW_IO_ERROR));
    }
}

/// Sets the IMAGEWIDTH and IMAGELENGTH entries of a little-endian TIFF's first directory.
std::string claim_size(std::string tiff, std::uint16_t width, std::uint16_t height) {
    // The casts to uint8_t stop a char above 0x7f from being sign-extended, which would set the
    // high bits of the result.
    auto u16 = [&](std::size_t at) {
        return std::uint16_t(std::uint8_t(tiff[at]) | std::uint8_t(tiff[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16;
    };
    // Bytes 4 to 7 of a TIFF header hold the offset of the first directory.
    const std::size_t ifd = u32(4);
    for (std::size_t i = 0, n = u16(ifd); i < n; ++i) {
        // A directory is a two-byte count followed by 12-byte entries: with the directory at 8,
        // entry 1 starts at 8 + 2 + 12 = 22.
        const std::size_t entry = ifd + 2 + 12 * i;
        const std::uint16_t tag = u16(entry);
        if (tag != 256 && tag != 257)
            continue;
        const std::uint16_t v = tag == 256 ? width : height;
        // The value field starts 8 bytes into the entry. Only its low two bytes are replaced, low
        // byte first: 20000 is 0x4e20 and is stored as 0x20, 0x4e. The file keeps its length, so
        // the pixel data does not grow with the claim.
        tiff[entry + 8] = char(v & 0xff);
        tiff[entry + 9] = char(v >> 8);
    }
    return tiff;
}

TEST(RawRobust, ASmallFileClaimingAHugeSensorFailsCleanly) {
    lutest::TempDir dir;
    rawtest::DngFixture f;
    f.fill_distinct();
    ASSERT_TRUE(f.write(dir.file("small.dng")));
    const std::string bytes = lutest::read_file(dir.file("small.dng"));
    // The claims are 400 million and 3.6 billion pixels; the second count exceeds a signed 32-bit
    // integer.
    for (std::uint16_t side : {std::uint16_t(20000), std::uint16_t(60000)}) {
        SCOPED_TRACE(side);
        const std::string path = dir.file("huge.dng");
        lutest::write_file(path, claim_size(bytes, side, side));
        for (int opt : {0, 5}) {
            std::lock_guard lock(luRawFile::decoder_mutex());
            luRawFile raw;
            // A refusal to open is accepted here too; what must not happen is a crash or a
            // returned image.
            if (!raw.open(path, luRawFile::bayer_opt(opt), true))
                continue;
            EXPECT_EQ(std::unique_ptr<unsigned short[]>(raw.image_rgb()), nullptr);
        }
    }
}

TEST(RawRobust, FailedOpenKeepsTheSizeAndDecodesNothing) {
    lutest::TempDir dir;
    rawtest::DngFixture f;
    f.fill_distinct();
    ASSERT_TRUE(f.write(dir.file("a.dng")));
    lutest::write_file(dir.file("bad.nef"), "nothing");
    std::lock_guard lock(luRawFile::decoder_mutex());
    luRawFile raw;
    ASSERT_TRUE(raw.open(dir.file("a.dng"), luRawFile::RAW_RGGB, true));
    // The same object is used again, so the size checked below can only come from the first,
    // successful open.
    EXPECT_FALSE(raw.open(dir.file("bad.nef"), luRawFile::RAW_RGGB, true));
    EXPECT_EQ(raw.xdim(), f.width);
    EXPECT_EQ(raw.ydim(), f.height);
    // Although the old size remains, the pixels of the first file must not be returned after the
    // failed open.
    EXPECT_EQ(raw.image_rgb(), nullptr);
}

TEST(RawRobust, DecodingAgainAndCopiesGiveTheSamePixels) {
    lutest::TempDir dir;
    rawtest::DngFixture f;
    f.fill_distinct();
    ASSERT_TRUE(f.write(dir.file("a.dng")));
    rawtest::DngFixture g = f;
    // Another width makes b.dng differ in size from a.dng; the samples are filled again because
    // their number follows the size.
    g.width = 24;
    g.fill_distinct();
    ASSERT_TRUE(g.write(dir.file("b.dng")));
    const std::size_t n = std::size_t(f.width) * f.height * 3;

    std::lock_guard lock(luRawFile::decoder_mutex());
    luRawFile a;
    ASSERT_TRUE(a.open(dir.file("a.dng"), luRawFile::RAW_RGGB, true));
    // Copied before the first decode, so the copy cannot lean on pixels that a has already
    // produced.
    luRawFile copy(a);
    std::unique_ptr<unsigned short[]> first(a.image_rgb());
    std::unique_ptr<unsigned short[]> second(a.image_rgb());
    {
        // Another file in between takes the shared decoder over.
        luRawFile b;
        ASSERT_TRUE(b.open(dir.file("b.dng"), luRawFile::RAW_RGGB, true));
        std::unique_ptr<unsigned short[]> other(b.image_rgb());
        ASSERT_TRUE(other);
        EXPECT_EQ(b.xdim(), g.width);
    }
    // By now b.dng has used the decoder, so the copy has to get back to its own file to give the
    // pixels of a.dng.
    std::unique_ptr<unsigned short[]> third(copy.image_rgb());
    ASSERT_TRUE(first && second && third);
    EXPECT_TRUE(std::equal(first.get(), first.get() + n, second.get()));
    EXPECT_TRUE(std::equal(first.get(), first.get() + n, third.get()));
    EXPECT_EQ(copy.header_size(), 11u);
}

TEST(RawRobust, ThreadsDecodingAtOnceAreSerialised) {
    lutest::TempDir dir;
    rawtest::DngFixture f;
    f.width = 96;
    f.height = 64;
    f.fill_distinct();
    ASSERT_TRUE(f.write(dir.file("a.dng")));
    rawtest::DngFixture g = f;
    // Another filter layout and width make the two files decode differently, so a mix-up between
    // the threads shows as a mismatch.
    g.cfa[0] = 2;
    g.cfa[3] = 0;
    g.width = 64;
    g.fill_distinct();
    ASSERT_TRUE(g.write(dir.file("b.dng")));
    // The wanted results are decoded one after the other, before any thread starts.
    const auto want_a = decode(dir.file("a.dng"), luRawFile::Debayer_gradients);
    const auto want_b = decode(dir.file("b.dng"), luRawFile::Debayer_gradients);
    ASSERT_TRUE(want_a.samples && want_b.samples);

    // The worker takes no lock itself: the image model has to serialise the decoder. Each thread
    // writes only to its own counter, so the counters need no lock either.
    auto worker = [](const std::string& path, const rawtest::Decoded& want, int& mismatches) {
        const std::size_t n = std::size_t(want.xdim) * want.ydim * 3;
        for (int i = 0; i < 6; ++i) {
            std::unique_ptr<luImageFile> file(luImageFile::open(path));
            const unsigned short* px = file ? file->body()->imageBufferRGB16() : nullptr;
            // The order of the tests matters: samples are compared only once the pointer is
            // non-null and the width agrees.
            mismatches +=
                !px || file->xdim() != want.xdim || !std::equal(px, px + n, want.samples.get());
        }
    };
    int bad_a = 0, bad_b = 0;
    // std::thread copies its arguments, so the references have to be wrapped for the worker to
    // reach the caller's counter.
    std::thread ta(worker, dir.file("a.dng"), std::cref(want_a), std::ref(bad_a));
    std::thread tb(worker, dir.file("b.dng"), std::cref(want_b), std::ref(bad_b));
    // The counters may be read only after both joins.
    ta.join();
    tb.join();
    EXPECT_EQ(bad_a, 0);
    EXPECT_EQ(bad_b, 0);
}

TEST(RawOptions, LabelsAndTheProcessWideDefault) {
    rawtest::DefaultOption restore;
    const char* expected[] = {"RAW_BGGR",        "RAW_GRBG",         "RAW_GBRG",
                              "RAW_RGGB",        "Debayer_bilinear", "Debayer_gradients",
                              "Debayer_adaptive"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(luRawFile::bayer_label(luRawFile::bayer_opt(i)), expected[i]);
        luRawFile::bayer_opt opt{};
        ASSERT_TRUE(luRawFile::bayer_from_label(expected[i], opt));
        EXPECT_EQ(opt, i);
    }
    // A value outside the enumeration still gets a label, that of the adaptive mode.
    EXPECT_STREQ(luRawFile::bayer_label(luRawFile::bayer_opt(12)), "Debayer_adaptive");
    luRawFile::bayer_opt opt = luRawFile::RAW_GRBG;
    // Labels match by exact case, and a failed lookup leaves the caller's option as it was.
    EXPECT_FALSE(luRawFile::bayer_from_label("raw_bggr", opt));
    EXPECT_EQ(opt, luRawFile::RAW_GRBG);
    luRawFile::set_default_bayer_opt(luRawFile::RAW_GBRG);
    EXPECT_EQ(luRawFile::default_bayer_opt(), luRawFile::RAW_GBRG);
}

} // namespace
