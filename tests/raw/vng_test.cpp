// The parallel VNG pass against LibRaw's own vng_interpolate(): real camera
// files and synthetic mosaics of every Bayer pattern, decoded by LibRaw with
// its own pass and with ours in its place, must give the same samples.
#include "luRawVng.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <libraw/libraw.h>
#include <omp.h>

#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Which code fills in the missing colours when the callback is reached.
enum class Pass { libraw, ours };

/// LibRaw with its Bayer de-mosaic step taken over: the chosen pass runs
/// there, and the image it leaves is kept.
class ProbedRaw : public LibRaw {
public:
    // Installing the callback makes dcraw_process() call it in place of LibRaw's own choice of
    // Bayer interpolation.
    explicit ProbedRaw(Pass pass) : m_pass(pass) {
        callbacks.interpolate_bayer_cb = &ProbedRaw::interpolate;
    }

    // Set when the callback is reached at all; it stays false for input that has no mosaic to
    // interpolate.
    bool ran = false;
    // True only if our pass accepted the image, which tells its result from that of the fallback.
    bool ours_ran = false;
    int colors = 0;
    std::vector<unsigned short> interpolated;

private:
    // The callback is a plain function pointer, so a static function takes it and finds the object
    // again through the context.
    static void interpolate(void* context) { static_cast<ProbedRaw*>(context)->run(); }

    void run() {
        const int width = imgdata.sizes.width;
        const int height = imgdata.sizes.height;
        const unsigned filters = imgdata.idata.filters;
        colors = imgdata.idata.colors;
        ran = true;
        if (m_pass == Pass::ours && lucam::vng_supported(width, height, filters, colors)) {
            // Our pass refines an image whose missing colours are already filled in bilinearly.
            // vng_interpolate() does this step itself, so only this branch needs the call.
            lin_interpolate();
            ours_ran = lucam::vng_pass(imgdata.image, width, height, filters, colors);
        } else {
            // Also reached when our pass does not support the image. The decode then still
            // succeeds, but ours_ran stays false and the comparison reports it.
            vng_interpolate();
        }
        const unsigned short* samples = imgdata.image[0];
        // Copied here because the later processing steps change the image in place. Each pixel has
        // four samples whatever the colour count, so 64 x 48 pixels give 12288.
        interpolated.assign(samples, samples + std::size_t(width) * height * 4);
    }

    Pass m_pass;
};

/// Opens the input in a LibRaw object; a LibRaw result code.
using Opener = std::function<int(LibRaw&)>;

// The first code that is not a success, or the result of the final copy; output stays empty if an
// earlier step failed.
struct Decode {
    int code = -1;
    std::vector<unsigned char> output; ///< copy_mem_image() of the result
};

Decode run(LibRaw& raw, const Opener& open, bool four_colour) {
    Decode d;
    // Quality 1 selects VNG in LibRaw, so the plain object uses the same algorithm as the two
    // probed ones.
    raw.imgdata.params.user_qual = 1;
    raw.imgdata.params.output_bps = 16;
    raw.imgdata.params.four_color_rgb = four_colour;
    d.code = open(raw);
    if (d.code == LIBRAW_SUCCESS)
        d.code = raw.unpack();
    if (d.code == LIBRAW_SUCCESS)
        d.code = raw.dcraw_process();
    if (d.code != LIBRAW_SUCCESS)
        return d;
    int width = 0, height = 0, colors = 0, bps = 0;
    raw.get_mem_image_format(&width, &height, &colors, &bps);
    // Bytes in a row without padding: 100 pixels of three 16-bit colours take 100 * 3 * 16 / 8 =
    // 600.
    const int stride = width * colors * bps / 8;
    d.output.resize(std::size_t(stride) * height);
    d.code = raw.copy_mem_image(d.output.data(), stride, 0);
    return d;
}

/// Samples of the image's colours that differ between the two passes.
std::size_t differing_samples(const ProbedRaw& a, const ProbedRaw& b) {
    // Images of different sizes cannot be compared sample by sample; the sum is then above zero,
    // so the caller's check for 0 fails.
    if (a.interpolated.size() != b.interpolated.size())
        return a.interpolated.size() + b.interpolated.size();
    std::size_t count = 0;
    // The remainder of i by 4 is the colour within the pixel. With three colours the sample at
    // remainder 3 is skipped, as it is no part of the image.
    for (std::size_t i = 0; i < a.interpolated.size(); ++i)
        if (int(i % 4) < a.colors && a.interpolated[i] != b.interpolated[i])
            ++count;
    return count;
}

/// Decodes the input three times: LibRaw alone, LibRaw's pass in the step and
/// ours in it; the two passes must leave the same image and all three the same output.
void expect_same_as_libraw(const Opener& open, bool four_colour, bool mosaic = true) {
    // LibRaw objects are large (750 kB): kept off the stack.
    const auto plain = std::make_unique<LibRaw>();
    const auto theirs = std::make_unique<ProbedRaw>(Pass::libraw);
    const auto ours = std::make_unique<ProbedRaw>(Pass::ours);
    // This object has no callback, so its output is the reference for both probed decodes.
    const Decode expected = run(*plain, open, four_colour);
    ASSERT_EQ(expected.code, LIBRAW_SUCCESS);
    const Decode oracle = run(*theirs, open, four_colour);
    const Decode got = run(*ours, open, four_colour);
    ASSERT_EQ(got.code, LIBRAW_SUCCESS);
    EXPECT_TRUE(got.output == expected.output);
    // Linear data must bypass the callback, so there is no interpolated image to compare and the
    // equal output is enough.
    if (!mosaic) {
        EXPECT_FALSE(ours->ran) << "a linear image went through the de-mosaic";
        return;
    }
    // Without this check the fallback could run in both objects, and LibRaw would be compared with
    // itself.
    ASSERT_TRUE(ours->ours_ran) << "the pass did not take this image";
    EXPECT_EQ(ours->colors, four_colour ? 4 : 3);
    EXPECT_EQ(differing_samples(*theirs, *ours), 0u);
    // Shows that taking over the step does not alter LibRaw's result in itself, so any difference
    // above comes from our pass.
    EXPECT_TRUE(oracle.output == expected.output);
}

Opener file_opener(const std::string& path) {
    // The path is captured by value because the opener outlives this call.
    return [path](LibRaw& raw) { return raw.open_file(path.c_str()); };
}

/// Runs the body with `threads` OpenMP threads, then restores the count.
class Threads {
public:
    // The old maximum is read before the new one is set; the destructor puts it back even when a
    // failed assertion leaves the test early.
    explicit Threads(int threads) : m_saved(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~Threads() { omp_set_num_threads(m_saved); }

private:
    int m_saved;
};

struct CameraCase {
    const char* file;
    bool four_colour;
    int threads;        ///< 0: OpenMP's default
    bool mosaic = true; ///< false: linear data, which LibRaw does not de-mosaic
};

// GoogleTest prints the parameter of a failing case through this operator.
std::ostream& operator<<(std::ostream& os, const CameraCase& c) {
    return os << c.file << (c.four_colour ? " four colours" : "") << " threads " << c.threads;
}

class CameraVng : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraVng, SameAsLibRaw) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no sample files";
    const CameraCase& c = GetParam();
    // A count of 0 becomes one thread for each processor.
    Threads threads(c.threads > 0 ? c.threads : omp_get_num_procs());
    expect_same_as_libraw(file_opener(lutest::testdata(c.file)), c.four_colour, c.mosaic);
}

INSTANTIATE_TEST_SUITE_P(Samples, CameraVng,
                         ::testing::Values(CameraCase{"raw/RAW_NIKON_D1.NEF", false, 0},
                                           CameraCase{"raw/RAW_NIKON_D1.NEF", false, 1},
                                           CameraCase{"raw/RAW_NIKON_D1.NEF", false, 7},
                                           CameraCase{"raw/RAW_NIKON_D1.NEF", true, 0},
                                           CameraCase{"raw/canon_eos_6d.dng", false, 0, false},
                                           CameraCase{"raw/QT150_1.QTK", false, 0},
                                           CameraCase{"raw/QT150_1.QTK", true, 3}));

/// A synthetic 16-bit mosaic: a flat band (no gradient at all), saturated
/// stripes (clipped results), values under the black level, and noise.
struct Mosaic {
    int width;
    int height;
    int margin; ///< left and top margin, outside the image
    unsigned char pattern;
    unsigned black;
    bool four_colour;
    int threads;
    std::vector<unsigned char> bytes;

    void fill() {
        // The seed follows from size and pattern, so a failing case gets the same samples again
        // when run alone.
        std::mt19937 random(width * 7919u + height * 31u + pattern);
        bytes.resize(std::size_t(width) * height * 2);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The first matching rule below replaces this noise, which reaches at most 4095 +
                // 2999 = 7094. The stripes go up to 60000 + 5535 = 65535, the 16-bit limit, and
                // the low values run from 0 to the black level itself.
                unsigned v = random() % 4096 + (y * 37u + x * 11u) % 3000;
                if (x < width / 4)
                    v = 1000;
                else if ((x / 5 + y / 7) % 3 == 0)
                    v = 60000 + random() % 5536;
                else if ((x + y) % 23 == 0)
                    v = random() % (black + 1);
                // Two bytes per sample, low byte first: in a mosaic 7 wide, x = 2 in row 1 starts
                // at (7 + 2) * 2 = 18.
                const std::size_t at = (std::size_t(y) * width + x) * 2;
                bytes[at] = v & 0xff;
                bytes[at + 1] = v >> 8;
            }
    }
};

std::ostream& operator<<(std::ostream& os, const Mosaic& m) {
    return os << m.width << "x" << m.height << " margin " << m.margin << " pattern "
              << int(m.pattern) << " black " << m.black << (m.four_colour ? " four colours" : "")
              << " threads " << m.threads;
}

class MosaicVng : public ::testing::TestWithParam<Mosaic> {};

TEST_P(MosaicVng, SameAsLibRaw) {
    // The parameter is constant and carries no samples, so a copy is filled only when its case
    // runs.
    Mosaic m = GetParam();
    m.fill();
    Threads threads(m.threads);
    // Captured by reference: m has to stay alive and unchanged through all three decodes, which
    // read the same bytes.
    const Opener open = [&m](LibRaw& raw) {
        return raw.open_bayer(m.bytes.data(), unsigned(m.bytes.size()), ushort(m.width),
                              ushort(m.height), ushort(m.margin), ushort(m.margin), 0, 0, 0,
                              m.pattern, 0, 0, m.black);
    };
    expect_same_as_libraw(open, m.four_colour);
}

std::vector<Mosaic> mosaics() {
    const unsigned char patterns[] = {LIBRAW_OPENBAYER_RGGB, LIBRAW_OPENBAYER_BGGR,
                                      LIBRAW_OPENBAYER_GRBG, LIBRAW_OPENBAYER_GBRG};
    struct Size {
        int width, height, margin;
    };
    // The first size is the smallest that the pass accepts. Margins cut only the left and top, so
    // 23 x 31 with margin 1 leaves an image of 22 x 30.
    const Size sizes[] = {{6, 6, 0},   {7, 9, 0},   {22, 22, 0},
                          {23, 31, 1}, {64, 48, 2}, {101, 77, 3}};
    std::vector<Mosaic> all;
    for (unsigned char pattern : patterns) {
        for (const Size& s : sizes)
            all.push_back({s.width, s.height, s.margin, pattern, 0, false, 4, {}});
        // Taller than one chunk of rows, on several thread counts.
        all.push_back({333, 517, 1, pattern, 256, false, 3, {}});
        all.push_back({334, 601, 0, pattern, 0, true, 15, {}});
    }
    // The extremes of the thread count: one thread alone, then 64 for an image of 700 rows.
    all.push_back({97, 700, 0, LIBRAW_OPENBAYER_RGGB, 64, false, 1, {}});
    all.push_back({97, 700, 0, LIBRAW_OPENBAYER_GBRG, 64, true, 64, {}});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Synthetic, MosaicVng, ::testing::ValuesIn(mosaics()));

TEST(VngPass, TakesBayerImagesOfThreeOrFourColoursOnly) {
    struct Case {
        int width, height;
        unsigned filters;
        int colors;
        bool supported;
    };
    // Both sides have to be at least 6, and the colours three or four. The filter values 0, 1 and
    // 9 are refused even at a size that fits.
    const Case cases[] = {
        {64, 64, 0x94949494, 3, true},  {64, 64, 0x16161616, 4, true},
        {6, 6, 0x94949494, 3, true},    {5, 64, 0x94949494, 3, false},
        {64, 5, 0x94949494, 3, false},  {64, 64, 9, 3, false},
        {64, 64, 1, 3, false},          {64, 64, 0, 3, false},
        {64, 64, 0x94949494, 1, false}, {64, 64, 0x94949494, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " filters " << c.filters
                                        << " colours " << c.colors);
        // The query and the pass itself have to agree on each case; the pass is called for refused
        // images too, not only after a positive answer.
        EXPECT_EQ(lucam::vng_supported(c.width, c.height, c.filters, c.colors), c.supported);
        std::vector<unsigned short> image(std::size_t(c.width) * c.height * 4);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<unsigned short>(i * 2654435761u >> 16);
        // Kept to prove that a refusal comes before the first write to the image.
        const std::vector<unsigned short> before = image;
        auto* pixels = reinterpret_cast<unsigned short(*)[4]>(image.data());
        EXPECT_EQ(lucam::vng_pass(pixels, c.width, c.height, c.filters, c.colors), c.supported);
        if (!c.supported) {
            EXPECT_TRUE(image == before) << "an image it does not take was changed";
        }
    }
}

} // namespace
