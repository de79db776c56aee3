// Real files from cameras and other software: every one opens or fails
// cleanly, and what opens holds the values astropy decodes.
#include "fits_helpers.h"
#include "lufits/luFitsFile.h"
#include "testsupport.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Checks the FITS reader against real files by comparing it with a second, independent decoder.
// One Python run decodes the files listed here with astropy, prints a line for each and writes its
// pixels to a temporary folder; the first test then reads the same files with luFitsFile and
// compares size and pixels. The position in this list ties together the printed line, the numbered
// .u32 file and the file under test. The other tests pin properties of chosen files, save
// floating-point images again and damage single bytes of a compressed one. They are skipped when
// the shared test data is absent.
const char* const files[] = {
    "fits-single/HorseHead.fits",
    "fits-single/2mass_gc_jhk/gc_2mass_j.fits",
    "fits-single/2mass_gc_jhk/gc_2mass_h.fits",
    "fits-single/2mass_gc_jhk/gc_2mass_k.fits",
    "fits-single/HST_WFPC_II_bis.fits",
    "fits-single/HST_WFPC_II.fits",
    "fits-single/hips_Npix134_unpadded.fits",
    "fits-dialects/sbig_ccdops_st7_neon.fit",
    "fits-dialects/maximdl_6_18_header.fit",
    "fits-dialects/maximdl_5_23_header.fit",
    "fits-dialects/celestron_nightscape_10100_astro_fx_v106.fit",
    "fits-calibration/biastest1.fit",
    "fits-calibration/aspen_flat_trimmed.fit",
    "fits-compressed/m13.fits",
    "fits-compressed/m13_gzip.fits",
    "fits-compressed/m13_rice.fits",
    "fits-compressed/m13_hcomp.fits",
    "fits-compressed/m13_plio.fits",
    "fits-compressed/m13real.fits",
    "fits-compressed/m13real_rice.fits",
    "fits-compressed/siril_qhy268m_star_test1.fit.fz",
    "fits-compressed/ad43021000gis25670_lo.totsky.gz",
};

// Decodes each file with astropy and applies the documented reading rules:
// integers exact (signed as two's complement), floating point rounded and
// clamped, NaN 0, data within 0..1 scaled by 65535; a cube gives its first plane.
const char* const oracle = R"(
import warnings
warnings.simplefilter('ignore')
out = sys.argv[1]
def first_image(h):
    return next(x for x in h if x.is_image and x.data is not None and x.data.size)
def physical(path):
    # Scaled integers in float64 (astropy itself would use float32).
    with fits.open(path, do_not_scale_image_data=True) as h:
        hdu = first_image(h)
        if not isinstance(hdu, fits.CompImageHDU):
            raw = hdu.data
            scale, zero = hdu.header.get('BSCALE', 1), hdu.header.get('BZERO', 0)
            if raw.dtype.kind in 'iu' and scale == 1 and float(zero).is_integer():
                return raw.astype(np.int64) + int(zero)
            return raw.astype(np.float64) * scale + zero
    with fits.open(path) as h:
        return first_image(h).data
for i, path in enumerate(sys.argv[2:]):
    try:
        d = physical(path)
    except Exception as e:
        print(i, 'fail', type(e).__name__)
        continue
    if d.ndim == 3:
        d = d[0]
    if d.dtype.kind in 'iu':
        v = d.astype(np.int64) & 0xffffffff
    else:
        f = d.astype(np.float64)
        finite = f[~np.isnan(f)]
        if finite.size and finite.min() >= 0 and finite.max() <= 1:
            f = f * 65535
        f = np.where(np.isnan(f), 0, f)
        v = np.clip(np.floor(f + 0.5), 0, 4294967295)
    v.astype('<u4').tofile('%s/%d.u32' % (out, i))
    print(i, d.shape[1], d.shape[0])
)";

TEST(FitsRealData, EveryFileOpensOrFailsCleanlyAndMatchesAstropy) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    lutest::TempDir d;
    // The output folder must come first: the script takes it as sys.argv[1] and numbers the paths
    // from sys.argv[2:] on, so its numbers equal the indices of the list.
    std::vector<std::string> args = {d.path().string()};
    for (const char* f : files)
        args.push_back(lutest::testdata(f));
    std::istringstream expected(fitstest::astropy(oracle, args));
    for (std::size_t i = 0; i < std::size(files); ++i) {
        SCOPED_TRACE(files[i]);
        std::size_t index = 0;
        std::string w, h;
        // Both kinds of line have three words, so one read serves both: "0 891 893" for a decoded
        // file, or the index, "fail" and the exception's type name, which then lands in h.
        expected >> index >> w >> h;
        // Stops at once if the output and the list fall out of step, since later comparisons would
        // be made against another file's values.
        ASSERT_EQ(index, i);
        luFitsFile f;
        const bool opened = f.open(lutest::testdata(files[i]), true);
        // The caller owns the array image_long returns. It is asked for only after a successful
        // open, and a null result counts as a failed read below.
        std::unique_ptr<std::uint32_t[]> pixels(opened ? f.image_long() : nullptr);
        if (w == "fail") {
            // Where astropy fails, the reader may refuse at either step, at opening or at reading
            // the pixels; only delivering an image is an error.
            EXPECT_FALSE(opened && pixels) << "astropy could not read it (" << h << ")";
            continue;
        }
        // The message shows the first card's value, and the test against end() keeps it from
        // dereferencing an empty list.
        ASSERT_TRUE(opened) << (f.begin() != f.end() ? f.begin()->second : "");
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(std::to_string(f.params().xdim()), w);
        EXPECT_EQ(std::to_string(f.params().ydim()), h);
        const std::string truth = lutest::read_file(d.file(std::to_string(i) + ".u32"));
        // The cast comes first so that the product is computed in size_t. For 891 x 893 pixels n
        // is 795663, and the oracle's file must hold 3182652 bytes; the assertion below also keeps
        // the copy loop inside that string.
        const std::size_t n = std::size_t(f.params().xdim()) * f.params().ydim();
        ASSERT_EQ(truth.size(), n * 4);
        std::size_t differ = 0;
        for (std::size_t k = 0; k < n; ++k) {
            std::uint32_t t;
            // Copied rather than cast, because the string's bytes carry no alignment promise for
            // 32-bit reads.
            std::memcpy(&t, truth.data() + 4 * k, 4);
            // Differences are counted, so a wrong file gives one failure rather than one for each
            // pixel. Signed values compare by bit pattern: the oracle masks -5 to 4294967291.
            differ += t != pixels[k];
        }
        EXPECT_EQ(differ, 0u);
    }
}

TEST(FitsRealData, InterestingFiles) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    auto horse = fitstest::open_image(lutest::testdata("fits-single/HorseHead.fits"));
    ASSERT_NE(horse, nullptr);
    EXPECT_EQ(horse->xdim(), 891);
    EXPECT_EQ(horse->ydim(), 893);
    EXPECT_EQ(horse->bitpix(), 16);
    // Signedness is part of what a file holds: this one reports signed samples, the SBIG file
    // below unsigned ones.
    EXPECT_TRUE(horse->body()->is_signed());

    auto cube = fitstest::open_image(lutest::testdata("fits-single/HST_WFPC_II.fits"));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->bitpix(), -32);
    // Having several planes does not make a file colour: this one must offer the monochrome buffer
    // and no RGB buffer.
    EXPECT_NE(cube->body()->imageBufferMonochrome(), nullptr);
    EXPECT_EQ(cube->body()->imageBufferRGB16(), nullptr);

    auto sbig = fitstest::open_image(lutest::testdata("fits-dialects/sbig_ccdops_st7_neon.fit"));
    ASSERT_NE(sbig, nullptr);
    EXPECT_DOUBLE_EQ(sbig->exposure(), 10.0);
    EXPECT_FALSE(sbig->body()->is_signed());

    const char* m13[] = {"m13_gzip.fits", "m13_rice.fits", "m13_hcomp.fits", "m13_plio.fits"};
    auto plain = fitstest::open_image(lutest::testdata("fits-compressed/m13.fits"));
    ASSERT_NE(plain, nullptr);
    // These two numbers anchor the uncompressed image independently, because the compressed copies
    // are compared only with it.
    EXPECT_EQ(plain->body()->min_value(), 109.0);
    EXPECT_EQ(plain->body()->max_value(), 3618.0);
    const auto reference = fitstest::mono_values(*plain);
    for (const char* name : m13) {
        SCOPED_TRACE(name);
        auto f = fitstest::open_image(lutest::testdata(std::string("fits-compressed/") + name));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->bitpix(), 16);
        // Compares the whole vector without tolerance, so each of the four compressed copies must
        // restore exactly the pixels of the plain file.
        EXPECT_EQ(fitstest::mono_values(*f), reference);
        // The header shown is the image's, not the table's that stores it.
        EXPECT_EQ(f->header()->find("TTYPE1"), f->header()->end());
    }

    // A gzip file without a FITS name is not a FITS file to the factory.
    EXPECT_EQ(
        fitstest::open_image(lutest::testdata("fits-compressed/ad43021000gis25670_lo.totsky.gz")),
        nullptr);

    auto hips = fitstest::open_image(lutest::testdata("fits-single/hips_Npix134_unpadded.fits"));
    ASSERT_NE(hips, nullptr);
    EXPECT_EQ(hips->xdim(), 512);
    EXPECT_NE(hips->body()->imageBufferMonochrome(), nullptr);
}

// Floating-point files of archives and cameras written again as FITS hold the
// physical values astropy reads from them (the first plane of a cube), as
// 32-bit floats: BZERO applied, quantised tiles decoded, nothing rounded.
TEST(FitsRealData, FloatFilesKeepTheirValuesWhenWrittenAgain) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    lutest::TempDir d;
    const char* floats[] = {"fits-single/HST_WFPC_II_bis.fits", "fits-single/HST_WFPC_II.fits",
                            "fits-calibration/biastest1.fit", "fits-compressed/m13real.fits",
                            "fits-compressed/m13real_rice.fits"};
    std::vector<std::string> args;
    std::string report;
    for (const char* name : floats) {
        auto f = fitstest::open_image(lutest::testdata(name));
        ASSERT_NE(f, nullptr) << name;
        // stem() drops the folder and the last extension, as in HST_WFPC_II_bis.fit. The five
        // stems differ, so no output overwrites another.
        const std::string out = d.file(std::filesystem::path(name).stem().string() + ".fit");
        ASSERT_TRUE(f->save(out, nullptr)) << name;
        EXPECT_EQ(fitstest::fitsverify_problems(out), "") << name;
        // Source and output alternate, which is the order the script's two slices, [1::2] and
        // [2::2], take apart again.
        args.insert(args.end(), {lutest::testdata(name), out});
        // Builds the very line the script prints for a good file, so a single string comparison
        // covers all files and its message names the one that differs.
        report += out + " -32 same\n";
    }
    // The source is reduced to its first plane and to float32 before comparing, as the saved file
    // is. equal_nan is needed because NaN never equals itself, and blank pixels must stay NaN here
    // rather than turn into 0.
    EXPECT_EQ(fitstest::astropy(R"(
for src, out in zip(sys.argv[1::2], sys.argv[2::2]):
    s = next(h.data for h in fits.open(src) if h.is_image and h.data is not None)
    s = (s[0] if s.ndim == 3 else s).astype(np.float32)
    o = fits.open(out)[0]
    print(out, o.header['BITPIX'], 'same' if np.array_equal(s, o.data, equal_nan=True) else 'differs')
)",
                                args),
              report);
}

TEST(FitsRealData, CorruptBytesInQuantisedRiceTilesFailThePixelReadOnly) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    lutest::TempDir d;
    const std::string original =
        lutest::read_file(lutest::testdata("fits-compressed/m13real_rice.fits"));
    // The highest offset changed below is 16474, so the file must be longer than that for the
    // write to stay inside the string.
    ASSERT_GT(original.size(), 16474u);
    // Each of these bytes sent cfitsio's RICE decoder out of its buffer.
    for (const auto& [offset, value] : {std::pair<std::size_t, char>{16474, char(0x80)},
                                        std::pair<std::size_t, char>{16189, char(0x20)}}) {
        // Starts from the intact bytes in each round, so that exactly one byte is damaged at a
        // time.
        std::string bytes = original;
        bytes[offset] = value;
        const std::string path = d.file("m13_" + std::to_string(offset) + ".fits");
        lutest::write_file(path, bytes);
        luFitsFile f;
        // The damage lies in the compressed tile data, so the header must still open and give the
        // width; only image_long reports the failure, by returning null. The unique_ptr frees the
        // array should one come back after all.
        ASSERT_TRUE(f.open(path, true)) << offset;
        EXPECT_EQ(f.params().xdim(), 300) << offset;
        EXPECT_EQ(std::unique_ptr<std::uint32_t[]>(f.image_long()), nullptr) << offset;
    }
}

} // namespace
