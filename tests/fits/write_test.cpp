// Files written by lumkit and by the library, checked by astropy and fitsverify.
#include "fits_helpers.h"
#include "lucore/luImageFileProxy.h"
#include "lufits/luFitsFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using fitstest::astropy_read;

// Writes FITS files through three entrances, the proxy image's save, luFitsFile::saveToFile and
// the lumkit program, and lets outside tools judge the result. Most tests build an image and its
// cards, save into a temporary folder, require an empty problem report from fitsverify and compare
// what astropy reads with literal values. Between them they cover saturation at each depth, signed
// input, plane and row order, header cards that must be repaired or dropped, and saves that must
// fail without harming an existing file.
std::vector<long long> astropy_values(const std::string& path) {
    return astropy_read(path).values;
}

/// A 3 x 2 proxy image with values across the 32-bit range.
std::unique_ptr<luImageFileProxy> wide_proxy() {
    auto p = std::make_unique<luImageFileProxy>();
    // The values sit at the limits of the output depths: 32767 is the largest signed 16-bit value,
    // 65535 the largest unsigned one, 70000 needs more than 16 bits and the last is the 32-bit
    // maximum.
    const std::uint32_t v[] = {0, 1, 32767, 65535, 70000, 4294967295u};
    p->proxy_body()->set_image(v, 3, 2);
    // Text values carry their FITS quotes inside the string; astropy returns them without. COMMENT
    // text has no quotes.
    p->header()->push_back("OBJECT", "'M 42'");
    p->header()->push_back("COMMENT", "first comment");
    p->header()->push_back("TELESCOP", "'Newton 200/1000'");
    return p;
}

TEST(FitsWrite, EveryMonochromeDepthSaturatesAndVerifies) {
    lutest::TempDir d;
    auto p = wide_proxy();
    const struct {
        // Selects the output format and is not always the BITPIX stored: 20 gives 16-bit data
        // reaching 65535 and 40 gives 32-bit data reaching 4294967295, while plain 16 stops at
        // 32767. So 70000 is written as 32767, 65535 or 70000.
        int bitpix;
        int file_bitpix;
        std::vector<long long> values;
    } cases[] = {
        {16, 16, {0, 1, 32767, 32767, 32767, 32767}},
        {20, 16, {0, 1, 32767, 65535, 65535, 65535}},
        {40, 32, {0, 1, 32767, 65535, 70000, 4294967295LL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitpix);
        const std::string out = d.file("out" + std::to_string(c.bitpix) + ".fit");
        luImageOptions o(0, 0, c.bitpix);
        // Exposure and binning reach the file from the options, while OBJECT, TELESCOP and the
        // comment come from the proxy's header; the checks below cover both sources.
        o.set_exposure(42.5, "Total exposure of the stack");
        o.set_binning(2, 3);
        ASSERT_TRUE(p->save(out, &o));
        EXPECT_EQ(fitstest::fitsverify_problems(out), "");
        const auto a = astropy_read(out);
        EXPECT_EQ(a.values, c.values);
        EXPECT_EQ(a.key("BITPIX"), std::to_string(c.file_bitpix));
        EXPECT_EQ(a.key("EXPTIME"), "42.5");
        EXPECT_EQ(a.comments.at("EXPTIME"), "Total exposure of the stack");
        EXPECT_EQ(a.key("XBINNING"), "2");
        EXPECT_EQ(a.key("YBINNING"), "3");
        EXPECT_EQ(a.key("SWCREATE"), "Lumkit");
        EXPECT_EQ(a.key("OBJECT"), "M 42");
        // The slash lies inside a quoted string, so it must not be taken for the start of the
        // card's comment.
        EXPECT_EQ(a.key("TELESCOP"), "Newton 200/1000");
        // Compares the complete list, so an extra COMMENT card added by the writer would fail too.
        EXPECT_EQ(a.comment_cards, std::vector<std::string>{"first comment"});
        EXPECT_NE(a.key("DATE"), "");
    }
}

TEST(FitsWrite, SignedSourceBecomesZeroInUnsignedOutput) {
    lutest::TempDir d;
    fitstest::astropy(R"(
fits.PrimaryHDU(np.array([[-40000, -5, 0], [5, 40000, 2000000000]], dtype=np.int32)).writeto(
    sys.argv[1])
)",
                      {d.file("signed.fit")});
    auto f = fitstest::open_image(d.file("signed.fit"));
    ASSERT_NE(f, nullptr);
    const struct {
        // Negative values survive only in signed 16-bit output, where -40000 stops at -32768; the
        // other two formats start at 0. At the upper end 2000000000 becomes 32767, 65535 or stays
        // as it is.
        int bitpix;
        std::vector<long long> values;
    } cases[] = {
        {16, {-32768, -5, 0, 5, 32767, 32767}},
        {20, {0, 0, 0, 5, 40000, 65535}},
        {40, {0, 0, 0, 5, 40000, 2000000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitpix);
        const std::string out = d.file("s" + std::to_string(c.bitpix) + ".fit");
        // The file's own bitpix (32) differs, but levels that map every value to
        // itself keep the values: the writer sees the body's signed buffer only
        // when no conversion is needed, so write through the library directly.
        luFitsFile fits;
        fits.params().set_params(32, 2, 3, 2);
        // Makes the writer take the 32-bit buffer as two's complement. Read as unsigned, -5 would
        // be 4294967291 and end at the upper limit instead of at 0.
        fits.set_signed(true);
        luFitsFile::saveOptions o;
        o.bitpix = c.bitpix;
        ASSERT_TRUE(fits.saveToFile(out, f->body()->imageBufferMonochrome(), &o));
        EXPECT_EQ(fitstest::fitsverify_problems(out), "");
        EXPECT_EQ(astropy_values(out), c.values);
    }
}

TEST(FitsWrite, ColourIsThreePlanesRedGreenBlue) {
    lutest::TempDir d;
    // Four pixels, interleaved as blue, green, red. The file holds whole planes with red first, so
    // the third value of each pixel, 1, 10, 7, 7, leads the expected list.
    const unsigned short bgr[] = {3, 2, 1, 30, 20, 10, 65535, 0, 7, 9, 8, 7};
    luFitsFile fits;
    fits.params().set_params(16, 2, 2, 2);
    fits.push_back("COMMENT", "colour");
    luFitsFile::saveOptions o;
    // This depth selects colour: the parameters above name only two axes, yet the file gets a
    // third of length 3.
    o.bitpix = 48;
    const std::string out = d.file("rgb.fit");
    ASSERT_TRUE(fits.saveToFile(out, const_cast<unsigned short*>(bgr), &o));
    EXPECT_EQ(fitstest::fitsverify_problems(out), "");
    const auto a = astropy_read(out);
    EXPECT_EQ(a.values, (std::vector<long long>{1, 10, 7, 7, 2, 20, 0, 8, 3, 30, 65535, 9}));
    EXPECT_EQ(a.key("NAXIS3"), "3");
    auto back = fitstest::open_image(out);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->body()->imageBufferRGB16(), nullptr);
    // Reading back must restore the interleaved blue, green, red order, 4 pixels of 3 samples.
    EXPECT_TRUE(std::equal(bgr, bgr + 12, back->body()->imageBufferRGB16()));
}

TEST(FitsWrite, FirstRowIsRowOneAndNothingIsFlipped) {
    lutest::TempDir d;
    luImageFileProxy p;
    const std::uint32_t v[] = {1, 2, 3, 4, 5, 6};
    // Two columns by three rows, so the first row is 1, 2. A writer that flipped the image would
    // give [5, 6] as astropy's row 0.
    p.proxy_body()->set_image(v, 2, 3);
    ASSERT_TRUE(p.save(d.file("rows.fit"), nullptr));
    EXPECT_EQ(fitstest::astropy(R"(
print(fits.getdata(sys.argv[1])[0].tolist(), end='')
)",
                                {d.file("rows.fit")}),
              "[1, 2]");
}

TEST(FitsWrite, HostileCardValuesStillGiveAValidFile) {
    lutest::TempDir d;
    luFitsFile fits;
    fits.params().set_params(16, 2, 1, 1);
    // The opening quote has no partner, so it is kept as part of the text rather than treated as a
    // delimiter.
    fits.push_back("OBJECT", "'unbalanced");
    // FITS text allows only printable ASCII, so the last two bytes each become a question mark;
    // the apostrophe must survive as well.
    fits.push_back("OBSERVER", "O'Brien \x01\xff");
    fits.push_back("FILTER", "not a number");
    // Cards that describe the data's layout must come from the image itself: NAXIS1 stays 1 in
    // spite of the 5 pushed below.
    fits.push_back("BITPIX", "99");
    fits.push_back("NAXIS1", "5");
    // A pushed exposure is not copied; with these default options EXPTIME reads back empty.
    fits.push_back("EXPTIME", "7");
    fits.push_back("lower case", "1");
    fits.push_back("FOCUS", "1.5E+03");
    // OBJECT is already present, and the first one wins.
    fits.push_back("OBJECT", "'second'");
    // Longer than one 80-column card can hold, so the text cannot be written as a single card.
    fits.push_back("COMMENT", std::string(200, 'c'));
    std::uint32_t px = 3;
    luFitsFile::saveOptions o;
    const std::string out = d.file("cards.fit");
    ASSERT_TRUE(fits.saveToFile(out, &px, &o));
    EXPECT_EQ(fitstest::fitsverify_problems(out), "");
    const auto a = astropy_read(out);
    EXPECT_EQ(a.key("OBJECT"), "'unbalanced");
    EXPECT_EQ(a.key("OBSERVER"), "O'Brien ??");
    EXPECT_EQ(a.key("FILTER"), "not a number");
    EXPECT_EQ(a.key("FOCUS"), "1500.0");
    EXPECT_EQ(a.key("NAXIS1"), "1");
    EXPECT_EQ(a.key("EXPTIME"), "");
    EXPECT_EQ(a.values, (std::vector<long long>{3}));
}

/// An 80-column card of `text`, padded with spaces.
std::string card(const std::string& text) {
    // Padding before cutting gives exactly 80 characters for text of any length; longer text loses
    // its end.
    return (text + std::string(80, ' ')).substr(0, 80);
}

TEST(FitsWrite, CardsTakenOverAreWrittenAsReadOrLeftOutWhole) {
    lutest::TempDir d;
    luFitsFile fits;
    fits.params().set_params(16, 2, 1, 1);
    // key, value, comment, cards as read
    const std::vector<luFitsFile::Record> records = {
        {"GAIN", "1.25", "[e-/ADU]", card("GAIN    =                 1.25 / [e-/ADU]")},
        {"BAD@KEY", "1", "", card("BAD@KEY =                    1")},
        {"NOTES", "'abcdef'", "", card("NOTES   = 'abc&'") + card("CONTINUE  'def'")},
        {"GAIN", "9", "", card("GAIN    =                    9")},
        {"BLANK", "7", "", card("BLANK   =                    7")},
        {"DATAMAX", "65535", "", card("DATAMAX =                65535")},
        {"HISTORY", "done \x01", "", card("HISTORY done \x01")},
        {"FOCUS", "1500", "steps", ""},
        {"HISTORY", "made here", "", ""},
    };
    // Order matters: the first GAIN is kept with its comment and the second dropped, while
    // repeated HISTORY cards all stay, in sequence. NOTES spans two cards that must travel
    // together to read as abcdef. FOCUS has no card text, so its card is built from value and
    // comment.
    for (const auto& r : records)
        fits.push_record(r);
    std::uint32_t px = 3;
    luFitsFile::saveOptions o;
    const std::string out = d.file("records.fit");
    ASSERT_TRUE(fits.saveToFile(out, &px, &o));
    EXPECT_EQ(fitstest::fitsverify_problems(out), "");
    // Prints everything as one line to compare. BLANK and DATAMAX must be absent because they
    // describe the source's pixels, not the ones written, and the count shows that GAIN occurs
    // once.
    EXPECT_EQ(fitstest::astropy(R"(
h = fits.getheader(sys.argv[1])
print(h["GAIN"], h.comments["GAIN"], h["NOTES"], "BLANK" in h, "DATAMAX" in h, h["FOCUS"],
      h.comments["FOCUS"], list(h["HISTORY"]), list(h.keys()).count("GAIN"), sep="|", end="")
)",
                                {out}),
              "1.25|[e-/ADU]|abcdef|False|False|1500|steps|['done ?', 'made here']|1");
}

TEST(FitsWrite, ReplacesAFileOnlyWhenTheNewOneIsComplete) {
    lutest::TempDir d;
    const std::string out = d.file("keep.fit");
    lutest::write_file(out, "old contents");
    luFitsFile fits;
    luFitsFile::saveOptions o;
    std::uint32_t px = 1;
    // An image without pixels must be refused before the existing file is touched.
    fits.params().set_params(16, 2, 0, 0);
    EXPECT_FALSE(fits.saveToFile(out, &px, &o));
    // The cast gives the null pointer a type, since saveToFile takes both 16-bit and 32-bit
    // buffers.
    EXPECT_FALSE(fits.saveToFile(out, static_cast<std::uint32_t*>(nullptr), &o));
    EXPECT_EQ(lutest::read_file(out), "old contents");
    fits.params().set_params(16, 2, 1, 1);
    ASSERT_TRUE(fits.saveToFile(out, &px, &o));
    EXPECT_EQ(astropy_values(out), (std::vector<long long>{1}));
    EXPECT_FALSE(fits.saveToFile(d.file("no/such/folder/x.fit"), &px, &o));
    // A folder of the target's name cannot be replaced by a file, so this save must fail at its
    // destination although the image is valid.
    std::filesystem::create_directory(d.file("dir.fit"));
    EXPECT_FALSE(fits.saveToFile(d.file("dir.fit"), &px, &o));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(d.path()))
        ++files;
    // The two entries are keep.fit and the folder dir.fit; a leftover from any of the failed saves
    // in this folder would raise the count.
    EXPECT_EQ(files, 2u) << "no temporary file is left behind";
}

TEST(FitsWrite, LumkitSaveAtEveryDepth) {
    lutest::TempDir d;
    fitstest::astropy(R"(
d = sys.argv[1]
h = fits.PrimaryHDU(np.array([[0, 1, 1000], [40000, 65534, 65535]], dtype=np.uint16))
h.header['EXPTIME'] = 60.0
h.header['XBINNING'] = 2
h.header['OBJECT'] = 'NGC 7000'
h.writeto(d + '/in.fit')
fits.PrimaryHDU(np.array([[[1, 2, 3], [4, 5, 6]], [[7, 8, 9], [10, 11, 12]],
                          [[13, 14, 15], [16, 17, 65535]]], dtype=np.uint16)).writeto(d + '/rgb.fit')
)",
                      {d.path().string()});
    // Black 0 and white 65535 map each value to itself, so only the range of the chosen depth can
    // change the pixels: 40000 becomes 32767 at 16 and stays at 20 and 40. The first case passes
    // no options and must keep the source's values.
    const struct {
        const char* in;
        std::vector<std::string> args;
        std::vector<long long> values;
        const char* bitpix;
    } cases[] = {
        {"in.fit", {}, {0, 1, 1000, 40000, 65534, 65535}, "16"},
        {"in.fit",
         {"--bitpix", "16", "--black", "0", "--white", "65535"},
         {0, 1, 1000, 32767, 32767, 32767},
         "16"},
        {"in.fit",
         {"--bitpix", "20", "--black", "0", "--white", "65535"},
         {0, 1, 1000, 40000, 65534, 65535},
         "16"},
        {"in.fit",
         {"--bitpix", "40", "--black", "0", "--white", "65535"},
         {0, 1, 1000, 40000, 65534, 65535},
         "32"},
        {"rgb.fit",
         {"--bitpix", "48", "--black", "0", "--white", "65535"},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 65535},
         "16"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Numbered rather than named after the input, because in.fit is used by several cases.
        const std::string out = d.file("out" + std::to_string(n++) + ".fit");
        SCOPED_TRACE(out);
        std::vector<std::string> argv = {lutest::program("lumkit"), "save", d.file(c.in), out};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = lutest::run(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fitstest::fitsverify_problems(out), "");
        const auto a = astropy_read(out);
        EXPECT_EQ(a.values, c.values);
        EXPECT_EQ(a.key("BITPIX"), c.bitpix);
        // Only in.fit was given these cards; rgb.fit has none of them to compare.
        if (std::string(c.in) == "in.fit") {
            EXPECT_EQ(a.key("EXPTIME"), "60.0");
            EXPECT_EQ(a.key("OBJECT"), "NGC 7000");
            // lumkit save hands the source's binning to the options it builds.
            EXPECT_EQ(a.key("XBINNING"), "2");
        }
    }
}

} // namespace
