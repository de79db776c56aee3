// The FITS classes of the image model: header rules, body accessors, gamma,
// scale and the save path.
#include "fits_helpers.h"
#include "lucore/luImageFileFits.h"
#include "lufits/luFitsFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

/// Writes a w x h unsigned 16-bit FITS whose value at (x, y) is 100 * y + x,
/// with extra header cards, through the library.
std::string ramp_file(const lutest::TempDir& d, const std::string& name, int w, int h,
                      const std::vector<std::pair<std::string, std::string>>& cards = {}) {
    // Coordinates start at 1 while the vector starts at 0. In a 5 x 3 image, (1, 1) is index 0
    // with value 101, and (5, 3) is index 14 with value 305. Values stay distinct up to a width of
    // 100.
    std::vector<std::uint32_t> v(std::size_t(w) * h);
    for (int y = 1; y <= h; ++y)
        for (int x = 1; x <= w; ++x)
            v[std::size_t(y - 1) * w + (x - 1)] = 100 * y + x;
    luFitsFile fits;
    fits.params().set_params(16, 2, w, h);
    // Values are given as header text, so strings bring their own single quotes and numbers have
    // none.
    for (const auto& [k, value] : cards)
        fits.push_back(k, value);
    luFitsFile::saveOptions o;
    const std::string path = d.file(name);
    EXPECT_TRUE(fits.saveToFile(path, v.data(), &o));
    return path;
}

// With no exposure key the exposure reads as -1, and with no binning keys both binnings read as 1.
TEST(FitsImage, ExposureAndBinningFromTheHeader) {
    lutest::TempDir d;
    const struct {
        std::vector<std::pair<std::string, std::string>> cards;
        double exposure;
        int xbin, ybin;
    } cases[] = {
        {{{"EXPOSURE", "30"}}, 30.0, 1, 1},
        {{{"FOCUS", "1"}}, -1.0, 1, 1},
        {{{"OBSERVER", "'me'"}, {"EXPOSURE", "12.5"}}, 12.5, 1, 1},
    };
    // Numbers the files e0, e1 and e2, so no case overwrites another's.
    int n = 0;
    for (const auto& c : cases) {
        auto f =
            fitstest::open_image(ramp_file(d, "e" + std::to_string(n++) + ".fit", 2, 2, c.cards));
        ASSERT_NE(f, nullptr);
        EXPECT_DOUBLE_EQ(f->exposure(), c.exposure);
    }
    // EXPTIME = -1 falls back to EXPOSURE; XBINNING 2.7 truncates.
    fitstest::astropy(R"(
h = fits.PrimaryHDU(np.zeros((2, 2), dtype=np.uint16))
h.header['EXPTIME'] = -1
h.header['EXPOSURE'] = 30
h.header['XBINNING'] = 2.7
h.writeto(sys.argv[1], overwrite=True)
)",
                      {d.file("hand.fit")});
    auto f = fitstest::open_image(d.file("hand.fit"));
    ASSERT_NE(f, nullptr);
    EXPECT_DOUBLE_EQ(f->exposure(), 30.0);
    EXPECT_EQ(f->xbinning(), 2);
    // The file has XBINNING but no YBINNING, so y keeps the default of 1 instead of following x.
    EXPECT_EQ(f->ybinning(), 1);
}

TEST(FitsImage, HeaderOnlyUntilBody) {
    lutest::TempDir d;
    auto f = fitstest::open_image(ramp_file(d, "r.fit", 5, 3));
    ASSERT_NE(f, nullptr);
    // The factory returns the base type; the cast proves it chose the FITS class and gives access
    // to fits_file().
    auto* fits = dynamic_cast<luImageFileFits*>(f.get());
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->body()->xdim(), 5);
    EXPECT_EQ(f->header()->xdim(), 5);
    EXPECT_EQ(f->header()->bitpix(), 16);
    // Loading the body must leave the underlying file open.
    EXPECT_TRUE(fits->fits_file()->is_open());
}

TEST(FitsImage, PixelAccessors) {
    lutest::TempDir d;
    auto f = fitstest::open_image(ramp_file(d, "r.fit", 5, 3));
    ASSERT_NE(f, nullptr);
    luImageBody* b = f->body();
    std::uint32_t v = 99;
    // The last three cases lie just outside the 5 x 3 image: x = 0, x = 6 and y = 4. Such reads
    // still return true, with the value 0.
    const struct {
        int x, y;
        std::uint32_t value;
    } cases[] = {{1, 1, 101}, {5, 3, 305}, {2, 3, 302}, {0, 1, 0}, {6, 1, 0}, {1, 4, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(b->pixelValueL(c.x, c.y, v));
        EXPECT_EQ(v, c.value) << c.x << "," << c.y;
    }
    unsigned short r, g, bl;
    // A monochrome image refuses the RGB accessor, so r, g and bl stay unset and are not looked
    // at.
    EXPECT_FALSE(b->pixelValueRGB16(1, 1, r, g, bl));
    double lo = 0, hi = 0;
    // The explicit scan and the stored range must agree: 101 at (1, 1) and 305 at (5, 3).
    b->scanMinMax(lo, hi);
    EXPECT_EQ(lo, 101.0);
    EXPECT_EQ(hi, 305.0);
    EXPECT_EQ(b->min_value(), 101.0);
    EXPECT_EQ(b->max_value(), 305.0);
}

TEST(FitsImage, ScaleReloadsAndGammaRestores) {
    lutest::TempDir d;
    auto f = fitstest::open_image(ramp_file(d, "r.fit", 100, 50));
    ASSERT_NE(f, nullptr);
    const auto original = fitstest::mono_values(*f);
    f->set_gamma(2.2);
    EXPECT_NE(fitstest::mono_values(*f), original);
    // The comparison is exact, so going back to gamma 1 must not leave rounding differences from
    // the 2.2 curve.
    f->set_gamma(1.0);
    EXPECT_EQ(fitstest::mono_values(*f), original);
    f->set_scale(2.0);
    EXPECT_EQ(f->xdim(), 200);
    EXPECT_EQ(f->ydim(), 100);
    // A scale is relative to the size in the file, not to the current size: 0.5 after 2.0 gives 50
    // x 25, not 100 x 50.
    f->set_scale(0.5);
    EXPECT_EQ(f->xdim(), 50);
    EXPECT_EQ(f->ydim(), 25);
    f->set_scale(1.0);
    EXPECT_EQ(f->xdim(), 100);
    EXPECT_EQ(fitstest::mono_values(*f), original);
    // Here the scale changes while a gamma is active. Undoing both must still give the pixels of
    // the file, so the gamma must not be baked into what a rescale starts from.
    f->set_gamma(2.2);
    f->set_scale(2.0);
    f->set_scale(1.0);
    f->set_gamma(1.0);
    EXPECT_EQ(fitstest::mono_values(*f), original);
}

TEST(FitsImage, SaveWithoutOptionsKeepsEveryCard) {
    lutest::TempDir d;
    const std::string in = ramp_file(d, "in.fit", 3, 2,
                                     {{"INSTRUME", "'ZWO ASI294MC'"},
                                      {"TELESCOP", "'RC8'"},
                                      {"OBSERVER", "'Ana'"},
                                      {"OBJECT", "'M 27'"},
                                      {"DATE-OBS", "'2024-08-01T22:10:00'"},
                                      {"COMMENT", "first"},
                                      {"COMMENT", "second"},
                                      {"FILTER", "'Ha'"},
                                      {"FOCUS", "1234"}});
    auto f = fitstest::open_image(in);
    ASSERT_NE(f, nullptr);
    // The upper-case extension is deliberate: FTS is accepted here, while the .fits name below is
    // refused and must leave no file behind.
    const std::string out = d.file("out.FTS");
    ASSERT_TRUE(f->save(out, nullptr));
    EXPECT_FALSE(f->save(d.file("out.fits"), nullptr));
    EXPECT_FALSE(std::filesystem::exists(d.file("out.fits")));
    EXPECT_EQ(fitstest::fitsverify_problems(out), "");
    // The values are joined with a bar so that one comparison covers them all. FOCUS is checked
    // for presence alone.
    const std::string keys = fitstest::astropy(R"(
h = fits.getheader(sys.argv[1])
print(h['BITPIX'], h['BZERO'], h['INSTRUME'], h['TELESCOP'], h['OBSERVER'], h['OBJECT'],
      h['DATE-OBS'], list(h['COMMENT']), h['FILTER'], 'FOCUS' in h, sep='|', end='')
)",
                                               {out});
    // BITPIX 16 with BZERO 32768 is how FITS stores unsigned 16-bit data: the value 0 is stored as
    // -32768. The string values come back without quotes, and both COMMENT cards survive in their
    // order.
    EXPECT_EQ(keys,
              "16|32768|ZWO ASI294MC|RC8|Ana|M 27|2024-08-01T22:10:00|['first', 'second']|Ha|True");
    auto back = fitstest::open_image(out);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(fitstest::mono_values(*back), fitstest::mono_values(*f));
}

// Floating-point pixels are copied as they are only while the body holds
// them as read; a gamma changes what is saved, and a source gone since it was
// read fails the save instead of writing something else.
TEST(FitsImage, FloatSourceIsCopiedOnlyWhileItsPixelsAreAsRead) {
    lutest::TempDir d;
    const std::string in = d.file("in.fit");
    fitstest::astropy(R"(
h = fits.PrimaryHDU((np.arange(12, dtype=np.float32).reshape(3, 4) * 250.5 - 100.25))
h.header['OBJECT'] = 'M 27'
h.writeto(sys.argv[1])
)",
                      {in});
    auto f = fitstest::open_image(in);
    ASSERT_NE(f, nullptr);
    // Saved before any gamma is set, so the float pixels are copied and BITPIX stays -32.
    ASSERT_TRUE(f->save(d.file("copy.fit"), nullptr));
    f->set_gamma(2.0);
    // Taken while the gamma is active, to compare with what gamma.fit gives when it is read back
    // at the end.
    const auto gamma_values = fitstest::mono_values(*f);
    ASSERT_TRUE(f->save(d.file("gamma.fit"), nullptr));
    // Gamma 1 makes the pixels count as unchanged again, so the next save needs the source file.
    // With that removed, it must fail and create nothing.
    f->set_gamma(1.0);
    std::filesystem::remove(in);
    EXPECT_FALSE(f->save(d.file("gone.fit"), nullptr));
    EXPECT_FALSE(std::filesystem::exists(d.file("gone.fit")));
    EXPECT_EQ(fitstest::fitsverify_problems(d.file("copy.fit")), "");
    // The first three floats are 0, 1 and 2 times 250.5, less 100.25. Their fractions and the
    // negative value show that copy.fit was not rounded, while gamma.fit has become 16-bit.
    EXPECT_EQ(fitstest::astropy(R"(
c = fits.open(sys.argv[1])[0]
print(c.header['BITPIX'], c.header['OBJECT'], c.data[0, :3].tolist(), end=' ')
print(fits.getheader(sys.argv[2])['BITPIX'], end='')
)",
                                {d.file("copy.fit"), d.file("gamma.fit")}),
              "-32 M 27 [-100.25, 150.25, 400.75] 16");
    auto back = fitstest::open_image(d.file("gamma.fit"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(fitstest::mono_values(*back), gamma_values);
}

TEST(FitsImage, FailedOpenKeepsTheMessagesAndNoDimensions) {
    lutest::TempDir d;
    lutest::write_file(d.file("junk.fit"), std::string(3000, 'j'));
    // Built directly because the factory returns null for a file it cannot read, which would leave
    // no object to ask for its messages.
    luImageFileFits f(d.file("junk.fit"));
    EXPECT_EQ(f.xdim(), -1);
    EXPECT_GT(f.header()->size(), 0u);
    EXPECT_NE(f.header()->find("cfitsio"), f.header()->end());
    // body() still returns an object after a failed open. It has no pixel buffer and a width of
    // -1, and its pixel reads return false.
    luImageBody* b = f.body();
    EXPECT_EQ(b->imageBufferMonochrome(), nullptr);
    EXPECT_EQ(b->xdim(), -1);
    std::uint32_t v;
    EXPECT_FALSE(b->pixelValueL(1, 1, v));
    EXPECT_FALSE(f.save(d.file("out.fit"), nullptr));
}

} // namespace
