// Files written by astropy, read through the image model.
#include "fits_helpers.h"
#include "lucore/luImageFileFits.h"
#include "lufits/luFitsFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every case is a 4 x 2 image whose first stored row is y = 1.
const char* const make_fixtures = R"(
d = sys.argv[1]
def save(name, data, exptime=12.5, **keys):
    h = fits.PrimaryHDU(data)
    h.header['EXPTIME'] = exptime
    for k, v in keys.items():
        h.header[k] = v
    h.writeto(d + '/' + name, overwrite=True)
save('u8.fit', np.array([[0, 1, 2, 127], [128, 200, 254, 255]], dtype=np.uint8))
save('i16.fit', np.array([[-32768, -1, 0, 1], [2, 100, 32766, 32767]], dtype=np.int16))
save('u16.fit', np.array([[0, 1, 2, 32767], [32768, 40000, 65534, 65535]], dtype=np.uint16))
save('i32.fit', np.array([[-2147483648, -1, 0, 1], [2, 65536, 2147483646, 2147483647]],
                         dtype=np.int32))
save('u32.fit', np.array([[0, 1, 2, 65536], [2147483648, 3000000000, 4294967294, 4294967295]],
                         dtype=np.uint32))
nan = float('nan')
save('f32.fit', np.array([[0.4, 0.5, 1.5, 2.5], [65535.6, -3.0, nan, 5e9]], dtype=np.float32))
save('f64.fit', np.array([[0.0, 0.25, 0.5, 1.0], [nan, 1e-6, 0.75, 0.999]], dtype=np.float64))
h = fits.PrimaryHDU(np.array([[1, 2, 3, 4], [5, 6, 7, 8]], dtype=np.float64))
h.scale('int16', bscale=0.5, bzero=10)
h.header['EXPOSURE'] = 30.0
h.writeto(d + '/scaled.fit')
rgb = np.array([[[1, 2, 3, 4], [5, 6, 7, 8]],
                [[100, 200, 300, 400], [500, 600, 700, 800]],
                [[60000, 61000, 62000, 63000], [64000, 65000, 65534, 65535]]], dtype=np.uint16)
save('rgb.fits3p', rgb)
cube = np.arange(32, dtype=np.int16).reshape(4, 2, 4)
save('cube.fit', cube)
ext = fits.ImageHDU(np.array([[9, 8, 7, 6], [5, 4, 3, 2]], dtype=np.uint16))
ext.header['EXPTIME'] = 3.0
fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns(
    [fits.Column(name='a', format='J', array=np.arange(3))]), ext]).writeto(d + '/mef.fit')
big = (np.arange(700 * 400, dtype=np.int64) * 7919 % 65536).reshape(400, 700)
save('u16big.fit', big.astype(np.uint16))
save('u8big.fit', (big % 256).astype(np.uint8))
fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(big.astype(np.uint16),
              compression_type='RICE_1')]).writeto(d + '/rice16.fit')
import gzip, shutil, zipfile
with open(d + '/u16.fit', 'rb') as src, gzip.open(d + '/gz16.fit', 'wb') as dst:
    shutil.copyfileobj(src, dst)
with zipfile.ZipFile(d + '/zip16.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.write(d + '/u16.fit', 'inside.fit')
with zipfile.ZipFile(d + '/stored.zip', 'w', zipfile.ZIP_STORED) as z:
    z.write(d + '/i16.fit', 'inside.fits')
with zipfile.ZipFile(d + '/rgbzip.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.write(d + '/rgb.fits3p', 'rgb.fits')
)";

// The files are written once for the whole suite, since each Python run is costly, and are shared
// by its tests. Tests that need further files make their own TempDir, so the shared directory
// stays as it was written.
class AstropyFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new lutest::TempDir;
        // The script takes the target directory as its first argument and writes all the fixtures
        // in one run.
        fitstest::astropy(make_fixtures, {dir->path().string()});
    }
    static void TearDownTestSuite() { delete dir; }
    static std::string file(const std::string& name) { return dir->file(name); }
    static lutest::TempDir* dir;
};

// Null until SetUpTestSuite has run, so file() may be called from within the tests but not during
// static initialisation.
lutest::TempDir* AstropyFiles::dir = nullptr;

// What one fixture must read as. The values are in stored order, row y = 1 first, and signed
// pixels appear as their 32-bit two's complement pattern; is_signed tells how to interpret them.
struct MonoCase {
    const char* name;
    int bitpix;
    bool is_signed;
    double exposure;
    std::vector<std::uint32_t> values;
};

// Gives the unsigned pattern under which the body holds a signed pixel: -1 becomes 4294967295 and
// -32768 becomes 4294934528.
std::uint32_t twos(long long v) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

TEST_F(AstropyFiles, MonochromeValuesAtEveryBitpix) {
    // In f32.fit halves round up, so 0.5, 1.5 and 2.5 give 1, 2 and 3; its values outside 0..1
    // keep it from being treated as normalised. In f64.fit 0.25 * 65535 = 16383.75 gives 16384,
    // and 1e-6 gives 0. In scaled.fit the value 1 is stored as (1 - 10) / 0.5 = -18 and read as
    // -18 * 0.5 + 10 = 1. In mef.fit the image follows an empty primary and a table, and its
    // exposure comes from its own header.
    const MonoCase cases[] = {
        {"u8.fit", 8, false, 12.5, {0, 1, 2, 127, 128, 200, 254, 255}},
        {"i16.fit", 16, true, 12.5, {twos(-32768), twos(-1), 0, 1, 2, 100, 32766, 32767}},
        {"u16.fit", 16, false, 12.5, {0, 1, 2, 32767, 32768, 40000, 65534, 65535}},
        {"i32.fit",
         32,
         true,
         12.5,
         {twos(-2147483648LL), twos(-1), 0, 1, 2, 65536, 2147483646, 2147483647}},
        {"u32.fit",
         32,
         false,
         12.5,
         {0, 1, 2, 65536, 2147483648u, 3000000000u, 4294967294u, 4294967295u}},
        // Rounded, not truncated; negative and NaN to 0; clamped at the top.
        {"f32.fit", -32, false, 12.5, {0, 1, 2, 3, 65536, 0, 0, 4294967295u}},
        // Every value within 0..1: normalised data, scaled by 65535.
        {"f64.fit", -64, false, 12.5, {0, 16384, 32768, 65535, 0, 0, 49151, 65469}},
        // BSCALE 0.5 and BZERO 10 applied before rounding.
        {"scaled.fit", 16, false, 30.0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"mef.fit", 16, false, 3.0, {9, 8, 7, 6, 5, 4, 3, 2}},
        {"gz16.fit", 16, false, 12.5, {0, 1, 2, 32767, 32768, 40000, 65534, 65535}},
        {"zip16.zip", 16, false, 12.5, {0, 1, 2, 32767, 32768, 40000, 65534, 65535}},
        {"stored.zip", 16, true, 12.5, {twos(-32768), twos(-1), 0, 1, 2, 100, 32766, 32767}},
        // A cube whose NAXIS3 is not 3: its first plane.
        {"cube.fit", 16, true, 12.5, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = fitstest::open_image(file(c.name));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->xdim(), 4);
        EXPECT_EQ(f->ydim(), 2);
        EXPECT_EQ(f->bitpix(), c.bitpix);
        EXPECT_DOUBLE_EQ(f->exposure(), c.exposure);
        EXPECT_EQ(f->body()->is_signed(), c.is_signed);
        // A monochrome image must have no RGB buffer. This holds for cube.fit too, whose four
        // planes are not colours.
        EXPECT_EQ(f->body()->imageBufferRGB16(), nullptr);
        EXPECT_EQ(fitstest::mono_values(*f), c.values);
    }
}

// Larger than one read of the pixel loop: the second part lands where it belongs.
TEST_F(AstropyFiles, UnsignedImagesOfSeveralReadsKeepEveryValue) {
    // Both files come from one pattern, so the modulus is all that differs between the 16-bit and
    // the 8-bit case.
    for (const auto& [name, modulus] :
         {std::pair<const char*, std::uint32_t>{"u16big.fit", 65536}, {"u8big.fit", 256}}) {
        SCOPED_TRACE(name);
        auto f = fitstest::open_image(file(name));
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->xdim(), 700);
        ASSERT_EQ(f->ydim(), 400);
        const std::vector<std::uint32_t> values = fitstest::mono_values(*f);
        ASSERT_EQ(values.size(), 700u * 400u);
        // Mismatches are counted rather than checked one by one, so a broken read gives one
        // failure instead of up to 280000.
        std::size_t wrong = 0;
        // The same formula as in the script, by flat index. For i = 9, 71271 % 65536 = 5735, which
        // is the 16-bit value; 5735 % 256 = 103 is the 8-bit one.
        for (std::size_t i = 0; i < values.size(); ++i)
            wrong += values[i] != std::uint32_t(i * 7919 % 65536 % modulus);
        EXPECT_EQ(wrong, 0u);
        // 7919 is odd, so the first 65536 pixels take every 16-bit value once. The range is
        // therefore exactly 0 to modulus - 1.
        EXPECT_DOUBLE_EQ(f->body()->min_value(), 0.0);
        EXPECT_DOUBLE_EQ(f->body()->max_value(), double(modulus - 1));
    }
}

// Unsigned 16- and 8-bit monochrome images can also be read as 16-bit values:
// the values of the 32-bit read. Any other image has no such read.
TEST_F(AstropyFiles, SixteenBitReadsGiveTheValuesOfTheFullRead) {
    // The container does not matter: gzip, zip, an extension and Rice compression all qualify if
    // the pixels do. scaled.fit is refused although it reports 16 bits unsigned, because its
    // BSCALE and BZERO must be applied first. stored.zip holds the signed i16.fit.
    const std::pair<const char*, bool> cases[] = {
        {"u8.fit", true},      {"u16.fit", true},     {"gz16.fit", true},    {"zip16.zip", true},
        {"mef.fit", true},     {"u16big.fit", true},  {"u8big.fit", true},   {"rice16.fit", true},
        {"i16.fit", false},    {"i32.fit", false},    {"u32.fit", false},    {"f32.fit", false},
        {"f64.fit", false},    {"scaled.fit", false}, {"stored.zip", false}, {"cube.fit", false},
        {"rgb.fits3p", false}, {"rgbzip.zip", false},
    };
    for (const auto& [name, short_values] : cases) {
        SCOPED_TRACE(name);
        const std::string path = file(name);
        // Built directly, since mono_unsigned16() and fits_file() are called on the FITS class. No
        // body is loaded before the 16-bit read.
        luImageFileFits shorts(path);
        const std::unique_ptr<std::uint16_t[]> values = shorts.mono_unsigned16();
        ASSERT_EQ(values != nullptr, short_values);
        // holds_unsigned16() must give the same answer as the read itself.
        EXPECT_EQ(shorts.fits_file()->holds_unsigned16(), short_values);
        if (!values)
            continue;
        // A second, separate object supplies the 32-bit values, so the two reads share no state.
        auto full = fitstest::open_image(path);
        ASSERT_NE(full, nullptr);
        const std::vector<std::uint32_t> expected = fitstest::mono_values(*full);
        // The 16-bit array carries no length, so the size must be settled before std::equal reads
        // that many elements from it.
        ASSERT_EQ(expected.size(), std::size_t(shorts.xdim()) * shorts.ydim());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), values.get()));
        // Once read this way the file still loads its body as before.
        EXPECT_EQ(fitstest::mono_values(shorts), expected);
    }
}

// The body holds -1 as 4294967295. A range taken over the raw patterns would run from 0 to that,
// instead of from -32768 to 32767.
TEST_F(AstropyFiles, RangeOfSignedDataIsSigned) {
    auto f = fitstest::open_image(file("i16.fit"));
    ASSERT_NE(f, nullptr);
    f->body();
    EXPECT_DOUBLE_EQ(f->body()->min_value(), -32768.0);
    EXPECT_DOUBLE_EQ(f->body()->max_value(), 32767.0);
}

TEST_F(AstropyFiles, ThreePlanesAreRedGreenBlue) {
    // The same image plain and inside a zip; both must give the same result.
    for (const char* name : {"rgb.fits3p", "rgbzip.zip"}) {
        SCOPED_TRACE(name);
        auto f = fitstest::open_image(file(name));
        ASSERT_NE(f, nullptr);
        luImageBody* body = f->body();
        ASSERT_NE(body->imageBufferRGB16(), nullptr);
        EXPECT_EQ(body->imageBufferMonochrome(), nullptr);
        EXPECT_EQ(f->xdim(), 4);
        EXPECT_EQ(f->ydim(), 2);
        // The file stores whole planes, red first, but the buffer goes pixel by pixel. The first
        // pixel is therefore 60000, 100, 1: one value from each plane, last plane first.
        const unsigned short* s = body->imageBufferRGB16();
        // Interleaved blue, green, red.
        EXPECT_EQ(s[0], 60000);
        EXPECT_EQ(s[1], 100);
        EXPECT_EQ(s[2], 1);
        unsigned short r = 0, g = 0, b = 0;
        // The accessor returns red, green, blue whatever the buffer order. (4, 2) is the last
        // pixel, so it also checks the row and column arithmetic.
        ASSERT_TRUE(body->pixelValueRGB16(4, 2, r, g, b));
        EXPECT_EQ(r, 8);
        EXPECT_EQ(g, 800);
        EXPECT_EQ(b, 65535);
        // One range covers all three planes: the lowest value is in red and the highest in blue.
        EXPECT_DOUBLE_EQ(body->min_value(), 1.0);
        EXPECT_DOUBLE_EQ(body->max_value(), 65535.0);
    }
}

TEST_F(AstropyFiles, HeaderIsThatOfTheImageRead) {
    auto f = fitstest::open_image(file("mef.fit"));
    ASSERT_NE(f, nullptr);
    luImageHeader* h = f->header();
    // XTENSION appears in extension headers and not in a primary one, so finding it shows which
    // header was loaded.
    ASSERT_NE(h->find("XTENSION"), h->end());
    // The header keeps the value as card text, with its quotes and its padding to eight
    // characters.
    EXPECT_EQ(h->find("XTENSION")->second, "'IMAGE   '");
    EXPECT_EQ(h->find("EXPTIME")->second, "3.0");
}

TEST_F(AstropyFiles, FileNamesAreNeverParsedAsCfitsioSyntax) {
    lutest::TempDir d;
    // In cfitsio's extended file names, brackets select a part of the file, a leading ! means
    // overwrite and +n picks an extension. Here they are ordinary characters of the name.
    for (const char* name : {"light[1].fit", "!bang.fit", "a b+c.fit"}) {
        std::filesystem::copy_file(file("u16.fit"), d.file(name));
        auto f = fitstest::open_image(d.file(name));
        ASSERT_NE(f, nullptr) << name;
        // Eight values are the full 4 x 2 image, so nothing was cut out by the brackets.
        EXPECT_EQ(fitstest::mono_values(*f).size(), 8u);
    }
}

TEST_F(AstropyFiles, MissingNameNeverOpensACompressedSibling) {
    lutest::TempDir d;
    // Only alone.fit.gz exists. cfitsio can try a compressed name when the plain one is missing,
    // so both the direct open and the factory must refuse alone.fit.
    std::filesystem::copy_file(file("gz16.fit"), d.file("alone.fit.gz"));
    luFitsFile fits;
    EXPECT_FALSE(fits.open(d.file("alone.fit"), true));
    EXPECT_EQ(fitstest::open_image(d.file("alone.fit")), nullptr);
}

TEST_F(AstropyFiles, ObservationTime) {
    lutest::TempDir d;
    fitstest::astropy(R"(
def save(name, **keys):
    h = fits.PrimaryHDU(np.zeros((2, 2), dtype=np.uint16))
    for k, v in keys.items():
        h.header[k] = v
    h.writeto(sys.argv[1] + '/' + name)
save('iso.fit', **{'DATE-OBS': '2024-03-05T21:07:09.75'})
save('split.fit', **{'DATE-OBS': '2024-03-05', 'TIME-OBS': '21:07:09'})
save('old.fit', **{'DATE-OBS': '05/03/94'})
save('bad.fit', **{'DATE-OBS': 'yesterday'})
)",
                      {d.path().string()});
    // The fraction in iso.fit is dropped, so 9.75 seconds reads as 9. split.fit takes its time of
    // day from TIME-OBS. old.fit uses the old day/month/year form, so 05/03/94 is 5 March 1994, at
    // midnight because no time is given. bad.fit cannot be parsed and must give a null time.
    const struct {
        const char* name;
        bool known;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {"iso.fit", true, 2024, 3, 5, 21, 7, 9},
        {"split.fit", true, 2024, 3, 5, 21, 7, 9},
        {"old.fit", true, 1994, 3, 5, 0, 0, 0},
        {"bad.fit", false, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = fitstest::open_image(d.file(c.name));
        ASSERT_NE(f, nullptr);
        const struct tm* t = f->header()->image_time();
        ASSERT_EQ(t != nullptr, c.known);
        // The expected null has been confirmed by now, and there are no fields to compare.
        if (!t)
            continue;
        // struct tm counts years from 1900 and months from 0, so March 2024 is held as 124 and 2.
        EXPECT_EQ(t->tm_year + 1900, c.year);
        EXPECT_EQ(t->tm_mon + 1, c.month);
        EXPECT_EQ(t->tm_mday, c.day);
        EXPECT_EQ(t->tm_hour, c.hour);
        EXPECT_EQ(t->tm_min, c.minute);
        EXPECT_EQ(t->tm_sec, c.second);
    }
}

} // namespace
