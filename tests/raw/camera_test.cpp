// Real camera files: metadata, sensor layout and de-mosaicing against LibRaw's own tools.
#include "raw_test_util.h"
#include "testsupport.h"

#include "lucam/luRawFile.h"
#include "lucore/luImageFile.h"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <ctime>
#include <memory>
#include <ostream>
#include <vector>

using rawtest::decode;

namespace {

// One real file with what its decode must give. pairs is in the decoder's own order, because
// SizeMetadataAndTime compares the sequence of keys as well as the values. A new entry therefore
// needs the complete list, with empty strings for what the file lacks.
struct Camera {
    const char* file;
    int xdim;
    int ydim;
    std::vector<std::pair<std::string, std::string>> pairs;
    struct {
        int year, month, day, hour, minute, second;
    } clock;                      ///< the camera's clock; year 0 when none
    // Doubles as the decode option and as the row index into the samples table below, so it must
    // be one of the four RAW_ options.
    luRawFile::bayer_opt pattern; ///< the sensor's own pattern
    bool mosaic;                  ///< false: linear data, no pattern
};

const Camera cameras[] = {
    {"raw/RAW_NIKON_D1.NEF",
     2012,
     1324,
     {{"Make", "Nikon"},
      {"Model", "D1"},
      {"Model2", ""},
      {"Flash_used", "0."},
      {"Iso_speed", "200."},
      {"ExposureTime", "4.e-003"},
      {"Aperture", "7.6"},
      {"Focal_length", "20."},
      {"PixelXDimension", "2012."},
      {"PixelYDimension", "1324."},
      {"DateTimeCameraClock", "2000.11.19 13:01:50"}},
     {2000, 11, 19, 13, 1, 50},
     luRawFile::RAW_BGGR,
     true},
    {"raw/canon_eos_6d.dng",
     1224,
     816,
     {{"Make", "Canon"},
      {"Model", "EOS 6D"},
      {"Model2", ""},
      {"Flash_used", "0."},
      {"Iso_speed", "1000."},
      {"ExposureTime", "1.667e-002"},
      {"Aperture", "5.6"},
      {"Focal_length", "65."},
      {"PixelXDimension", "1224."},
      {"PixelYDimension", "816."},
      {"DateTimeCameraClock", "2019.06.06 07:29:51"}},
     {2019, 6, 6, 7, 29, 51},
     luRawFile::RAW_RGGB,
     false},
    {"raw/QT150_1.QTK",
     640,
     480,
     {{"Make", "Apple"},
      {"Model", "QuickTake 150"},
      {"Model2", ""},
      {"Flash_used", "0."},
      {"Iso_speed", "0."},
      {"ExposureTime", "0."},
      {"Aperture", "0."},
      {"Focal_length", "0."},
      {"PixelXDimension", "640."},
      {"PixelYDimension", "480."},
      {"DateTimeCameraClock", ""}},
     {0, 0, 0, 0, 0, 0},
     luRawFile::RAW_GRBG,
     true},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Camera. Failures then name the file instead of dumping the bytes of the struct.
void PrintTo(const Camera& c, std::ostream* os) {
    *os << c.file;
}

// The camera's clock carries no zone, so it is read as local time of the machine running the test.
// The expected number of seconds thus follows the TZ setting, and 0 stands for no clock.
long local_time(const Camera& c) {
    if (c.clock.year == 0)
        return 0;
    struct tm t {};
    // struct tm counts years from 1900 and months from 0: 2000.11.19 becomes tm_year 100 and
    // tm_mon 10.
    t.tm_year = c.clock.year - 1900;
    t.tm_mon = c.clock.month - 1;
    t.tm_mday = c.clock.day;
    t.tm_hour = c.clock.hour;
    t.tm_min = c.clock.minute;
    t.tm_sec = c.clock.second;
    // A negative value lets mktime work out whether summer time applies. With 0, the June date of
    // the EOS 6D would be an hour off in zones that observe it.
    t.tm_isdst = -1;
    return static_cast<long>(mktime(&t));
}

/// The unpacked sensor data as LibRaw gives it, for the visible area.
struct Sensor {
    LibRaw raw;
    bool ok = false;
    explicit Sensor(const std::string& path) {
        // unpack() runs only after a successful open. No processing step follows, so the values
        // stay as the sensor data was stored.
        ok = raw.open_file(path.c_str()) == LIBRAW_SUCCESS && raw.unpack() == LIBRAW_SUCCESS;
    }
    /// Value at visible (row, col) of a mosaic, or colour c of linear data.
    unsigned short at(int row, int col, int c = 0) const {
        const auto& s = raw.imgdata.sizes;
        const auto& d = raw.imgdata.rawdata;
        // LibRaw's buffer includes the masked border, so visible (0, 0) lies top_margin rows down
        // and left_margin columns in.
        const std::size_t r = std::size_t(row) + s.top_margin;
        const std::size_t k = std::size_t(col) + s.left_margin;
        // raw_pitch is the row length in bytes. A mosaic has one 16-bit value per pixel, hence the
        // division by 2; linear data has four per pixel, hence 8.
        if (d.raw_image)
            return d.raw_image[r * (s.raw_pitch / 2) + k];
        return d.color4_image[r * (s.raw_pitch / 8) + k][c];
    }
};

class CameraFile : public ::testing::TestWithParam<Camera> {
protected:
    // A skip in SetUp keeps the test body from running, so the bodies need no check of their own
    // for the data.
    void SetUp() override {
        if (!lutest::have_testdata())
            GTEST_SKIP() << "no shared test data";
    }
    std::string path() const { return lutest::testdata(GetParam().file); }
};

TEST_P(CameraFile, SizeMetadataAndTime) {
    const Camera& c = GetParam();
    // One raw layout and one de-mosaicing option: size, metadata and time must not depend on which
    // is used.
    for (int opt : {0, 5}) {
        const auto d = decode(path(), luRawFile::bayer_opt(opt));
        ASSERT_TRUE(d.samples) << opt;
        EXPECT_EQ(d.xdim, c.xdim);
        EXPECT_EQ(d.ydim, c.ydim);
        std::vector<std::string> keys;
        for (const auto& [key, value] : c.pairs) {
            keys.push_back(key);
            EXPECT_EQ(d.meta.at(key), value) << key;
        }
        // The lookups above would miss an extra or reordered key; comparing the whole key list
        // catches both.
        EXPECT_EQ(d.keys, keys);
        EXPECT_EQ(d.time, local_time(c));
    }
}

TEST_P(CameraFile, RawModesLayTheSensorValuesOutByThePattern) {
    const Camera& c = GetParam();
    Sensor sensor(path());
    ASSERT_TRUE(sensor.ok);
    const auto d = decode(path(), c.pattern);
    ASSERT_TRUE(d.samples);
    // Sample (0 blue, 1 green, 2 red) of each 2 x 2 cell position per raw option.
    static const int samples[4][4] = {{0, 1, 1, 2}, {1, 2, 0, 1}, {1, 0, 2, 1}, {2, 1, 1, 0}};
    std::size_t wrong = 0, zero = 0;
    unsigned short highest = 0;
    for (int r = 0; r < c.ydim; ++r)
        for (int k = 0; k < c.xdim; ++k) {
            // The sensor's colours run red, green, blue while decoded samples run blue first, so
            // colour 0 is compared with sample 2. The zero and highest counts are left to mosaics.
            if (!c.mosaic) {
                for (int colour = 0; colour < 3; ++colour)
                    wrong += d.at(r, k, 2 - colour) != sensor.at(r, k, colour);
                continue;
            }
            // The cell index is row parity times 2 plus column parity. For RAW_RGGB, row {2, 1, 1,
            // 0}, pixel (1, 0) has index 2 and so belongs in sample 1, green; the other two
            // samples must be 0.
            const int s = samples[c.pattern][(r & 1) * 2 + (k & 1)];
            const unsigned short v = sensor.at(r, k);
            highest = std::max(highest, v);
            zero += v == 0;
            for (int i = 0; i < 3; ++i)
                wrong += d.at(r, k, i) != (i == s ? v : 0);
        }
    EXPECT_EQ(wrong, 0u);
    if (c.mosaic) {
        // Two all-zero pictures would agree perfectly, so zeros must stay below one percent: 26638
        // pixels for the D1.
        EXPECT_LT(zero, std::size_t(c.xdim) * c.ydim / 100);
        EXPECT_LE(highest, sensor.raw.imgdata.color.maximum);
    }
}

TEST_P(CameraFile, DemosaicGivesFullColourIdenticalToDcrawEmu) {
    lutest::TempDir dir;
    for (int opt = 4; opt <= 6; ++opt) {
        SCOPED_TRACE(opt);
        const auto d = decode(path(), luRawFile::bayer_opt(opt));
        ASSERT_TRUE(d.samples);
        std::size_t coloured = 0;
        const std::size_t n = std::size_t(d.xdim) * d.ydim;
        // Counts pixels with at least two non-zero samples. A raw layout fills at most one, so
        // passing the 90 percent mark shows that interpolation took place.
        for (std::size_t i = 0; i < n; ++i)
            coloured += (d.samples[3 * i] != 0) + (d.samples[3 * i + 1] != 0) +
                            (d.samples[3 * i + 2] != 0) >=
                        2;
        EXPECT_GT(coloured, n * 9 / 10);

        const std::string ppm = dir.file("emu.ppm");
        ASSERT_TRUE(rawtest::run_dcraw_emu(path(), luRawFile::bayer_opt(opt), ppm));
        rawtest::Ppm emu;
        ASSERT_TRUE(rawtest::read_ppm16(ppm, emu));
        ASSERT_EQ(emu.xdim, d.xdim);
        ASSERT_EQ(emu.ydim, d.ydim);
        std::size_t differ = 0;
        // The PPM stores red first and the decoder blue first, hence the index 2 - k. The sizes
        // were asserted equal above, which keeps both indexes in range.
        for (std::size_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                differ += d.samples[3 * i + k] != emu.rgb[3 * i + 2 - k];
        EXPECT_EQ(differ, 0u);
    }
}

TEST(CameraModel, TheNefThroughTheImageModel) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    rawtest::DefaultOption restore;
    // luImageFile::open takes no option of its own, so the default has to be set before the file
    // is opened.
    luRawFile::set_default_bayer_opt(luRawFile::Debayer_gradients);
    std::unique_ptr<luImageFile> file(luImageFile::open(lutest::testdata("raw/RAW_NIKON_D1.NEF")));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->xdim(), 2012);
    EXPECT_EQ(file->ydim(), 1324);
    EXPECT_EQ(file->bitpix(), 16);
    EXPECT_DOUBLE_EQ(file->exposure(), 0.004);
    luImageHeader* h = file->header();
    ASSERT_GT(h->size(), 0u);
    EXPECT_EQ(h->begin()->first, "DateTimeOriginal");
    EXPECT_TRUE(h->image_time());
    // cameras[0] must remain the D1. Its local clock goes through mktime and is then written as
    // UTC, so the expected text shifts with the machine's zone.
    EXPECT_EQ(h->begin()->second, lu_format_utc(local_time(cameras[0])));
    EXPECT_EQ(file->body()->max_value(), 65535.0);
}

INSTANTIATE_TEST_SUITE_P(Raw, CameraFile, ::testing::ValuesIn(cameras), [](const auto& info) {
    std::string name = info.param.file;
    // Drops "raw/" and the extension: in "raw/RAW_NIKON_D1.NEF" the dot is at 16, so 12 characters
    // remain, RAW_NIKON_D1. The loop below is needed because GoogleTest accepts only letters,
    // digits and underscores in these names.
    name = name.substr(4, name.find('.') - 4);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

} // namespace
