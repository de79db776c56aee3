/*
 * Checks how an AVI behaves when opened as an image: its header keys, frame selection, 16-bit
 * colour buffer, refusal to save and failure to open. Real clips from write_avi cover the usual
 * path through luImageFile::open. For other bitmap depths, bitmap() builds a DIB in memory,
 * FixedAvi serves it as a one-frame reader, and luImageBodyAvi::attach decodes it.
 */
#include "avi_fixtures.h"

#include "luclip/luAviFile.h"
#include "lucore/luImageFileAvi.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

using namespace avitest;

namespace {

// A missing key yields a visible marker, so a failed comparison prints it instead of dereferencing
// end().
std::string value_of(luImageHeader& h, const std::string& key) {
    auto it = h.find(key);
    return it == h.end() ? std::string("(absent)") : it->second;
}

/// A reader that hands out one given bitmap, for depths our own reader never delivers.
class FixedAvi : public luAviFile {
public:
    // The reader owns the bytes, so the pointer from frame_dib stays valid as long as the reader
    // does. Width and height are passed apart from the bitmap's own header so that a test can make
    // the two disagree.
    FixedAvi(std::vector<std::uint8_t> dib, int width, int height)
        : m_dib(std::move(dib)), m_width(width), m_height(height) {}
    void close() override {}
    bool is_valid() override { return true; }
    std::string& path() override { return m_path; }
    void set_raw_mode(bool) override {}
    int frame_count() override { return 1; }
    int height() override { return m_height; }
    int width() override { return m_width; }
    int select_frame(int) override { return 0; }
    int frame_index() override { return 0; }
    const AVIDLL_BITMAPINFOHEADER* frame_dib() override {
        return reinterpret_cast<const AVIDLL_BITMAPINFOHEADER*>(m_dib.data());
    }
    double frame_rate() override { return 1.0; }
    std::string codec() override { return "test"; }

private:
    std::vector<std::uint8_t> m_dib;
    std::string m_path;
    int m_width, m_height;
};

/// A bottom-up bitmap of `bits` bits per pixel whose samples come from value(x, y), y = 0 the top.
template <class Value>
std::vector<std::uint8_t> bitmap(int width, int height, int bits, Value value) {
    // Rows of 16-bit samples are packed without padding, so 7 pixels take 14 bytes. Other depths
    // round up to 4 bytes: 6 pixels at 8 bits give (48 + 31) / 32 * 4 = 8.
    const std::size_t stride = bits == 16 ? 2 * width : (std::size_t(width) * bits + 31) / 32 * 4;
    std::vector<std::uint8_t> dib(40 + stride * height, 0);
    AVIDLL_BITMAPINFOHEADER h{
        40, width, height, 1, std::uint16_t(bits), 0, std::uint32_t(stride * height), 0, 0, 0, 0};
    std::memcpy(dib.data(), &h, sizeof h);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned v = value(x, y);
            // Rows are stored bottom first, so y = 0 goes to the last stride of the buffer.
            std::uint8_t* p = dib.data() + 40 + stride * (height - 1 - y) + x * bits / 8;
            // The low byte goes first, which makes a 24-bit value 0xRRGGBB land as blue, green,
            // red.
            for (int i = 0; i < bits / 8; ++i)
                p[i] = std::uint8_t(v >> (8 * i));
        }
    return dib;
}

luImageBodyAvi* avi_body(luImageFile& file) {
    return dynamic_cast<luImageBodyAvi*>(file.body());
}

} // namespace

TEST(AviImage, FramesOfAnAviAsSixteenBitColour) {
    lutest::TempDir dir;
    const std::string path = dir.file("six.avi");
    ASSERT_TRUE(write_avi(path, 20, 10, 24, 6, 5));
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    auto* avi = dynamic_cast<luImageFileAvi*>(file.get());
    ASSERT_NE(avi, nullptr);
    EXPECT_EQ(avi->bitpix(), 16);
    EXPECT_EQ(avi->exposure(), -1.0);
    EXPECT_EQ(avi->xdim(), 20);
    EXPECT_EQ(avi->ydim(), 10);

    luImageHeader& h = *avi->header();
    std::vector<std::string> keys;
    for (const auto& pair : h)
        keys.push_back(pair.first);
    // Comparing whole vectors checks the order of iteration as well as the presence of the keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"Number of frames", "biSize", "biWidth", "biHeight",
                                              "biPlanes", "biBitCount", "biCompression",
                                              "biSizeImage", "biXPelsPerMeter", "biYPelsPerMeter",
                                              "biClrUsed", "biClrImportant"}));
    EXPECT_EQ(value_of(h, "Number of frames"), "6");
    EXPECT_EQ(avi->frame_count(), 6);
    EXPECT_EQ(value_of(h, "biBitCount"), "24");
    // 20 pixels * 3 bytes = 60, already a multiple of 4, times 10 rows.
    EXPECT_EQ(value_of(h, "biSizeImage"), "600");

    EXPECT_EQ(avi->select_frame(3), 3);
    EXPECT_EQ(avi->frame_index(), 3);
    // Valid indexes run from 0 to 5; a request for 6 is answered with the frame still selected.
    EXPECT_EQ(avi->select_frame(6), 3);
    luImageBody* body = avi->body();
    EXPECT_EQ(body->max_value(), 255.0);
    const unsigned short* s = body->imageBufferRGB16();
    ASSERT_NE(s, nullptr);
    // The buffer runs top row first in blue, green, red order. s advances without a gap between
    // rows, so any row padding would break the match. The 8-bit samples are widened but not
    // scaled.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x, s += 3) {
            const Bgr p = pattern(x, y, 3);
            ASSERT_TRUE(s[0] == p.b && s[1] == p.g && s[2] == p.r) << x << "," << y;
        }
}

TEST(AviImage, SavingAnAviImageWritesNothing) {
    lutest::TempDir dir;
    const std::string path = dir.file("clip.avi");
    ASSERT_TRUE(write_avi(path, 8, 4, 24, 2, 5));
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    ASSERT_NE(file, nullptr);
    for (const char* out : {"out.fit", "out.tif", "out.avi"}) {
        EXPECT_FALSE(file->save(dir.file(out), nullptr));
        // A refused save must not leave even an empty file under the requested name.
        EXPECT_FALSE(std::filesystem::exists(dir.file(out)));
    }
}

TEST(AviImage, MissingAviDoesNotOpen) {
    lutest::TempDir dir;
    Messages messages;
    EXPECT_EQ(luImageFile::open(dir.file("none.avi")), nullptr);
    const std::string bad = dir.file("bad.avi");
    lutest::write_file(bad, "not a video");
    EXPECT_EQ(luImageFile::open(bad), nullptr);
    // The text after the path is FFmpeg's own wording for data it cannot recognise, passed on to
    // the user.
    EXPECT_TRUE(messages.has("Unable to open " + bad + ": Invalid data found when processing input",
                             "AVIFileOpen"));
}

TEST(AviImage, DecodesEveryBitmapDepthTheReaderMayGive) {
    // The path does not exist, yet the object must still offer a body to which a reader can be
    // attached.
    luImageFileAvi file("/nonexistent/clip.avi");
    Messages messages;
    luImageBodyAvi* body = avi_body(file);
    ASSERT_NE(body, nullptr);

    // x + 7 * y runs from 0 to 34, so the samples span exactly 100 to 4000, the limits expected
    // below.
    auto grey16 = bitmap(7, 5, 16, [](int x, int y) { return 100 + 3900 * (x + 7 * y) / 34; });
    ASSERT_TRUE(body->attach(std::make_unique<FixedAvi>(grey16, 7, 5)));
    EXPECT_EQ(body->min_value(), 100.0);
    EXPECT_EQ(body->max_value(), 4000.0);
    const unsigned short* s = body->imageBufferRGB16();
    EXPECT_TRUE(s[0] == 100 && s[1] == 100 && s[2] == 100) << "top left first";
    EXPECT_EQ(value_of(*file.header(), "biBitCount"), "16");

    auto grey8 = bitmap(6, 3, 8, [](int x, int y) { return 40 * y + x; });
    // bitmap() writes no palette, so 256 entries of 4 bytes are inserted after the 40-byte header.
    // Their 0xff filling would show up as 255 if the decoder looked colours up.
    grey8.insert(grey8.begin() + 40, 1024, 0xff);
    ASSERT_TRUE(body->attach(std::make_unique<FixedAvi>(grey8, 6, 3)));
    s = body->imageBufferRGB16();
    // Pixel 17 is the last one, x = 5 and y = 2, with the value 40 * 2 + 5 = 85.
    EXPECT_TRUE(s[3 * 17] == 85 && s[3 * 17 + 2] == 85) << "palette skipped, index as grey";
    // The largest sample is 85, so for 8 bits the maximum is the range of the depth, while the
    // 16-bit image reported its measured one.
    EXPECT_EQ(body->max_value(), 255.0);

    auto rgb32 = bitmap(4, 2, 32, [](int, int) { return 7u; });
    EXPECT_FALSE(body->attach(std::make_unique<FixedAvi>(rgb32, 4, 2)));
    // A refused bitmap also drops the image attached before it, so no stale pixels remain.
    EXPECT_EQ(body->imageBufferRGB16(), nullptr);
    // The bitmap is 4 pixels wide but the reader claims 8. Decoding by the claimed width would run
    // past the end of the pixel data.
    auto wrong_size = bitmap(4, 2, 24, [](int, int) { return 7u; });
    EXPECT_FALSE(body->attach(std::make_unique<FixedAvi>(wrong_size, 8, 2)));
}
