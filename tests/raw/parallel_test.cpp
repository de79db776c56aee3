// The decoder's parallel loops against LibRaw's own: the same file or sensor
// data processed through both must give the same image, histograms and output.
#include "luRawDecoder.h"
#include "luRawParallel.h"
#include "testsupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t histogram_values = std::size_t(4) * LIBRAW_HISTOGRAM_SIZE;

/// A decoder whose histograms the test can read.
template <class Base> struct Observed : Base {
    Observed() {
        this->set_memerror_handler(nullptr, nullptr);
        this->set_dataerror_handler(nullptr, nullptr);
    }
    std::vector<int> histogram() const {
        const int* h = this->libraw_internal_data.output_data.histogram[0];
        return h ? std::vector<int>(h, h + histogram_values) : std::vector<int>();
    }
};
using Plain = Observed<LibRaw>;
using Parallel = Observed<lucam::ParallelRaw>;

/// What one decode leaves: the processed pixels, histograms and the output samples.
struct Result {
    int code = LIBRAW_UNSPECIFIED_ERROR;
    int xdim = 0;
    int ydim = 0;
    std::vector<ushort> image;
    std::vector<int> histogram;
    std::vector<unsigned short> out;
};

/// The image's own samples: the first `colors` of each pixel (VNG leaves
/// the fourth of a three-colour image as it found it, LibRaw a leftover).
void keep_image(const libraw_data_t& d, Result& r) {
    const std::size_t n = std::size_t(d.sizes.iwidth) * d.sizes.iheight;
    const int colors = std::clamp(int(d.idata.colors), 1, 4);
    r.image.clear();
    for (std::size_t i = 0; i < n; ++i)
        r.image.insert(r.image.end(), d.image[i], d.image[i] + colors);
}

/// LibRaw's own processing and copy, as the decoder did before its loops ran in parallel.
Result process_plain(Plain& raw) {
    Result r;
    r.code = raw.dcraw_process();
    if (r.code != LIBRAW_SUCCESS)
        return r;
    int colors = 0;
    int bps = 0;
    raw.get_mem_image_format(&r.xdim, &r.ydim, &colors, &bps);
    r.out.resize(std::size_t(r.xdim) * r.ydim * colors);
    r.code = raw.copy_mem_image(r.out.data(), r.xdim * colors * 2, 1);
    keep_image(raw.imgdata, r);
    r.histogram = raw.histogram();
    return r;
}

/// The decoder's own path: processing and copy through the parallel loops.
Result process_parallel(Parallel& raw) {
    Result r;
    std::unique_ptr<unsigned short[]> out(lucam::demosaiced(raw, r.xdim, r.ydim, r.code));
    if (!out)
        return r;
    r.out.assign(out.get(), out.get() + std::size_t(r.xdim) * r.ydim * 3);
    keep_image(raw.imgdata, r);
    r.histogram = raw.histogram();
    return r;
}

/// The plain result's output as the decoder lays it out: grey spread to three samples.
void spread_grey(Result& plain) {
    if (plain.out.size() == std::size_t(plain.xdim) * plain.ydim * 3)
        return;
    std::vector<unsigned short> bgr;
    for (unsigned short v : plain.out)
        bgr.insert(bgr.end(), {v, v, v});
    plain.out.swap(bgr);
}

void expect_same(Result& plain, const Result& parallel) {
    ASSERT_EQ(plain.code, LIBRAW_SUCCESS);
    ASSERT_EQ(parallel.code, LIBRAW_SUCCESS);
    ASSERT_EQ(plain.xdim, parallel.xdim);
    ASSERT_EQ(plain.ydim, parallel.ydim);
    spread_grey(plain);
    EXPECT_TRUE(plain.image == parallel.image) << "processed pixels differ";
    EXPECT_TRUE(plain.histogram == parallel.histogram) << "histograms differ";
    EXPECT_TRUE(plain.out == parallel.out) << "output samples differ";
}

const luRawFile::bayer_opt demosaic_modes[] = {
    luRawFile::Debayer_bilinear, luRawFile::Debayer_gradients, luRawFile::Debayer_adaptive};

class ParallelOnFile : public ::testing::TestWithParam<const char*> {};

TEST_P(ParallelOnFile, EveryModeGivesLibRawsOwnResult) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no sample files";
    const std::string path = lutest::testdata(std::string("raw/") + GetParam());
    for (luRawFile::bayer_opt mode : demosaic_modes) {
        SCOPED_TRACE(luRawFile::bayer_label(mode));
        auto plain = std::make_unique<Plain>();
        auto parallel = std::make_unique<Parallel>();
        lucam::apply_settings(*plain, mode);
        lucam::apply_settings(*parallel, mode);
        ASSERT_EQ(plain->open_file(path.c_str()), LIBRAW_SUCCESS);
        ASSERT_EQ(parallel->open_file(path.c_str()), LIBRAW_SUCCESS);
        ASSERT_EQ(plain->unpack(), LIBRAW_SUCCESS);
        ASSERT_EQ(parallel->unpack(), LIBRAW_SUCCESS);
        Result a = process_plain(*plain);
        Result b = process_parallel(*parallel);
        expect_same(a, b);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, ParallelOnFile,
                         ::testing::Values("RAW_NIKON_D1.NEF", "canon_eos_6d.dng", "QT150_1.QTK"));

/// A synthetic sensor: 16-bit little-endian values, some of them saturated.
std::vector<unsigned char> sensor_data(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 65535);
    std::vector<unsigned char> data(std::size_t(width) * height * 2);
    for (std::size_t i = 0; i < data.size(); i += 2) {
        const int v = i % 22 == 0 ? 65535 : value(random);
        data[i] = static_cast<unsigned char>(v & 0xff);
        data[i + 1] = static_cast<unsigned char>(v >> 8);
    }
    return data;
}

struct Shape {
    int width;
    int height;
};

const Shape shapes[] = {{5, 4}, {16, 16}, {33, 17}, {64, 49}, {257, 130}};
const unsigned char patterns[] = {LIBRAW_OPENBAYER_RGGB, LIBRAW_OPENBAYER_BGGR,
                                  LIBRAW_OPENBAYER_GRBG, LIBRAW_OPENBAYER_GBRG};
const unsigned black_levels[] = {0, 2048};

Result decode_synthetic(bool parallel, std::vector<unsigned char>& data, const Shape& s,
                        unsigned char pattern, unsigned black, luRawFile::bayer_opt mode) {
    auto setup = [&](LibRaw& raw) {
        lucam::apply_settings(raw, mode);
        const int code = raw.open_bayer(data.data(), unsigned(data.size()), ushort(s.width),
                                        ushort(s.height), 0, 0, 0, 0, 0, pattern, 0, 0, black);
        return code == LIBRAW_SUCCESS ? raw.unpack() : code;
    };
    Result failed;
    if (parallel) {
        auto raw = std::make_unique<Parallel>();
        failed.code = setup(*raw);
        return failed.code == LIBRAW_SUCCESS ? process_parallel(*raw) : failed;
    }
    auto raw = std::make_unique<Plain>();
    failed.code = setup(*raw);
    return failed.code == LIBRAW_SUCCESS ? process_plain(*raw) : failed;
}

TEST(ParallelOnSyntheticSensor, EveryShapePatternAndBlackGivesLibRawsOwnResult) {
    unsigned seed = 1;
    for (const Shape& s : shapes)
        for (unsigned char pattern : patterns)
            for (unsigned black : black_levels)
                for (luRawFile::bayer_opt mode : demosaic_modes) {
                    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) +
                                 " pattern " + std::to_string(pattern) + " black " +
                                 std::to_string(black) + " " + luRawFile::bayer_label(mode));
                    std::vector<unsigned char> data = sensor_data(s.width, s.height, seed++);
                    Result a = decode_synthetic(false, data, s, pattern, black, mode);
                    Result b = decode_synthetic(true, data, s, pattern, black, mode);
                    expect_same(a, b);
                }
}

// Inside another parallel region the loops get a team of one thread, fewer than
// they may ask for; the histograms must count that team's pixels only.
TEST(ParallelOnSyntheticSensor, NestedInAParallelRegionGivesLibRawsOwnResult) {
    const Shape s{64, 49};
    std::vector<unsigned char> data = sensor_data(s.width, s.height, 11);
    Result a =
        decode_synthetic(false, data, s, LIBRAW_OPENBAYER_GRBG, 512, luRawFile::Debayer_bilinear);
    Result b;
#pragma omp parallel num_threads(2)
#pragma omp single
    b = decode_synthetic(true, data, s, LIBRAW_OPENBAYER_GRBG, 512, luRawFile::Debayer_bilinear);
    expect_same(a, b);
}

// The place for another de-mosaic of Bayer data: it replaces LibRaw's choice,
// and the steps after it still run.
TEST(ParallelOnSyntheticSensor, InstalledBayerInterpolationReplacesLibRawsOwn) {
    const Shape s{33, 17};
    std::vector<unsigned char> data = sensor_data(s.width, s.height, 7);
    auto raw = std::make_unique<Parallel>();
    static int calls;
    calls = 0;
    lucam::apply_settings(*raw, luRawFile::Debayer_bilinear);
    raw->set_bayer_interpolation([](void* context) {
        ++calls;
        auto* self = static_cast<LibRaw*>(context);
        const std::size_t n = std::size_t(self->imgdata.sizes.width) * self->imgdata.sizes.height;
        for (std::size_t i = 0; i < n; ++i)
            self->imgdata.image[i][0] = self->imgdata.image[i][1] = self->imgdata.image[i][2] = 0;
    });
    ASSERT_EQ(raw->open_bayer(data.data(), unsigned(data.size()), ushort(s.width), ushort(s.height),
                              0, 0, 0, 0, 0, LIBRAW_OPENBAYER_RGGB, 0, 0, 0),
              LIBRAW_SUCCESS);
    ASSERT_EQ(raw->unpack(), LIBRAW_SUCCESS);
    Result r = process_parallel(*raw);
    ASSERT_EQ(r.code, LIBRAW_SUCCESS);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.out, std::vector<unsigned short>(r.out.size(), 0));
}

} // namespace
