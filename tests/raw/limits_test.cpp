// Opening identifies a raw file without decoding it; decodes stop at their
// time limit or when cancelled; a file that does not open says why.
#include "dng_fixture.h"
#include "raw_test_util.h"
#include "testsupport.h"

#include "lucam/luRawFile.h"
#include "lucore/luImageFile.h"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

/// Clears the process-wide cancel request and time limit when a test ends.
class Limits : public ::testing::Test {
protected:
    ~Limits() override {
        luRawFile::set_cancel(false);
        luRawFile::set_decode_time_limit(0.0);
    }
};

std::string first_error() {
    std::lock_guard lock(luImageFile::errors_mutex());
    const luImageHeader& errors = luImageFile::errors();
    return errors.size() == 0 ? std::string() : errors.begin()->second;
}

std::string header_value(luImageFile& file, const std::string& key) {
    auto it = file.header()->find(key);
    return it == file.header()->end() ? std::string() : it->second;
}

/// Pairs in the header of `path` when the image model opens and decodes it.
std::size_t header_size_after_decode(const std::string& path) {
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    file->body();
    return file->header()->size();
}

TEST_F(Limits, OpeningReadsTheHeaderAndLeavesThePixelsForTheBody) {
    lutest::TempDir dir;
    rawtest::DngFixture f;
    f.fill_distinct();
    const std::string path = dir.file("frame.dng");
    ASSERT_TRUE(f.write(path));
    rawtest::DefaultOption restore;
    luRawFile::set_default_bayer_opt(luRawFile::RAW_RGGB);
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->xdim(), 32);
    EXPECT_EQ(file->ydim(), 24);
    EXPECT_EQ(header_value(*file, "Model"), f.model);
    EXPECT_EQ(header_value(*file, "PixelXDimension"), "32.");
    EXPECT_EQ(file->header()->xdim(), 32);
    // The pixels are read when the body is first used: values written to the
    // file after the open are the ones decoded.
    for (auto& v : f.values)
        v = 1000;
    ASSERT_TRUE(f.write(path));
    const unsigned short* rgb = file->body()->imageBufferRGB16();
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb[2], 1000) << "red sample of the first pixel";
    EXPECT_EQ(file->header()->size(), header_size_after_decode(path));
}

TEST_F(Limits, FileCutInsideItsPixelsOpensAndFailsToRead) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    lutest::TempDir dir;
    const std::string whole = lutest::read_file(lutest::testdata("raw/RAW_NIKON_D1.NEF"));
    const std::string path = dir.file("cut.nef");
    lutest::write_file(path, whole.substr(0, whole.size() / 2));
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->xdim(), 2012);
    EXPECT_EQ(file->body()->imageBufferRGB16(), nullptr);
    EXPECT_EQ(file->xdim(), -1);
    EXPECT_EQ(first_error(), libraw_strerror(LIBRAW_IO_ERROR));
}

TEST_F(Limits, CancelRequestStopsOpeningAndDecoding) {
    lutest::TempDir dir;
    rawtest::DngFixture f;
    f.fill_distinct();
    const std::string path = dir.file("frame.dng");
    ASSERT_TRUE(f.write(path));
    std::lock_guard lock(luRawFile::decoder_mutex());
    luRawFile raw;
    ASSERT_TRUE(raw.open(path, luRawFile::Debayer_bilinear, true));
    luRawFile::set_cancel(true);
    EXPECT_EQ(raw.image_rgb(), nullptr);
    EXPECT_EQ(raw.error(), "decoding was cancelled");
    luRawFile other;
    EXPECT_FALSE(other.open(path, luRawFile::Debayer_bilinear, true));
    EXPECT_EQ(other.error(), "decoding was cancelled");
    luRawFile::set_cancel(false);
    std::unique_ptr<unsigned short[]> pixels(raw.image_rgb());
    EXPECT_NE(pixels, nullptr);
    EXPECT_EQ(raw.error(), "");
}

TEST_F(Limits, SlowDecodesStopAtTheTimeLimitOrWhenCancelled) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    const std::string nef = lutest::testdata("raw/RAW_NIKON_D1.NEF");
    std::lock_guard lock(luRawFile::decoder_mutex());
    luRawFile raw;
    ASSERT_TRUE(raw.open(nef, luRawFile::Debayer_adaptive, true));

    luRawFile::set_decode_time_limit(0.02);
    EXPECT_EQ(raw.image_rgb(), nullptr);
    EXPECT_EQ(raw.error(), "decoding took longer than the limit of 0.02 s");

    // A request from another thread, as a viewer or a Ctrl+C handler makes it,
    // stops the decode under way.
    luRawFile::set_decode_time_limit(0.0);
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        luRawFile::set_cancel(true);
    });
    unsigned short* pixels = raw.image_rgb();
    canceller.join();
    EXPECT_EQ(pixels, nullptr);
    delete[] pixels;
    EXPECT_EQ(raw.error(), "decoding was cancelled");

    // Nothing of either stop stays with the decoder.
    luRawFile::set_cancel(false);
    std::unique_ptr<unsigned short[]> again(raw.image_rgb());
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(raw.xdim(), 2012);
}

TEST_F(Limits, RawFilesThatDoNotOpenSayWhy) {
    lutest::TempDir dir;
    const std::string unsupported = libraw_strerror(LIBRAW_FILE_UNSUPPORTED);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"garbage.nef", unsupported},
        {"garbage.cr2", unsupported},
        {"garbage.xyz", ""}, // not a listed extension: no reader's reason
        {"garbage.avi", ""}, // another format's failure is not the decoder's
    };
    for (const auto& [name, reason] : cases) {
        lutest::write_file(dir.file(name), std::string(4000, 'x'));
        {
            std::lock_guard lock(luImageFile::errors_mutex());
            luImageFile::errors().clear();
        }
        EXPECT_EQ(std::unique_ptr<luImageFile>(luImageFile::open(dir.file(name))), nullptr);
        EXPECT_EQ(first_error(), reason) << name;
    }
    std::lock_guard lock(luRawFile::decoder_mutex());
    luRawFile raw;
    EXPECT_FALSE(raw.open(dir.path().string(), luRawFile::RAW_RGGB, true));
    EXPECT_EQ(raw.error(), dir.path().string() + " is a directory");
    EXPECT_FALSE(raw.open(dir.file("missing.nef"), luRawFile::RAW_RGGB, true));
    EXPECT_EQ(raw.error(), "No such file or directory");
}

} // namespace
