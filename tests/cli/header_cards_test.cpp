/*
 * Runs lumkit as a child process on FITS files that astropy writes on the spot, then lets astropy
 * and fitsverify read the results back, so the headers are judged by software other than lumkit's
 * own. Python scripts make the inputs, a lumkit job turns them into new files, and a second script
 * prints what it finds there. The tests compare that printed text in full or search it for lines.
 * Exit statuses are mostly asserted first, because a failed job leaves nothing useful to inspect.
 * Inputs live in temporary folders that the tests create for themselves.
 */
#include "cli_helpers.h"

#include <gtest/gtest.h>

using clitest::lumkit;
using clitest::Strings;

namespace {

// A 16-bit frame as capture and plate-solving programs leave it: WCS with SIP,
// camera and site cards with comments, a long string, a HIERARCH card,
// COMMENT and HISTORY, and cards that a new file must not repeat.
const char* const make_frame = R"(
out = sys.argv[1]
data = (np.arange(48)[:, None] * 40 + np.arange(64)[None, :] * 3 + 200).astype(np.uint16)
h = fits.Header()
for key, value, comment in [
        ("CTYPE1", "RA---TAN-SIP", "gnomonic with SIP distortion"), ("CTYPE2", "DEC--TAN-SIP", ""),
        ("CRVAL1", 83.822, "[deg] RA at the reference pixel"), ("CRVAL2", -5.391, "[deg] Dec"),
        ("CRPIX1", 32.5, ""), ("CRPIX2", 24.5, ""), ("CD1_1", -2.1e-4, ""), ("CD1_2", 1.0e-6, ""),
        ("CD2_1", -1.0e-6, ""), ("CD2_2", 2.1e-4, ""), ("A_ORDER", 2, ""), ("A_2_0", 1.5e-6, ""),
        ("A_0_2", -3.0e-7, ""), ("B_ORDER", 2, ""), ("B_1_1", 2.0e-6, ""),
        ("GAIN", 1.25, "[e-/ADU] sensor gain"), ("CCD-TEMP", -10.2, "[C] sensor temperature"),
        ("RA", 83.8221, "[deg] telescope pointing"), ("DEC", -5.3911, "[deg] telescope pointing"),
        ("SITELAT", 47.5, "[deg] observatory latitude"), ("FOCALLEN", 530.0, "[mm] focal length"),
        ("OBJECT", "M 42", "target"), ("EXPTIME", 30.0, "[s] exposure"),
        ("EXPOSURE", 30.0, "[s] exposure"), ("DATAMIN", 0, "lowest value"),
        ("NOTES", "guided " * 30 + "end", "a string longer than one card")]:
    h[key] = (value, comment)
h["HIERARCH CAMERA SENSOR MODEL"] = ("IMX571", "a key longer than eight characters")
h["COMMENT"] = "first comment"
h["COMMENT"] = "second comment"
h["HISTORY"] = "dark-subtracted by the capture program"
fits.PrimaryHDU(data, h).writeto(out)
fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(data, h, compression_type="RICE_1")]).writeto(
    out.replace(".fits", ".fz"))
)";

// Compares every card of the source (of its HDU argv[3], else the primary)
// that a new file takes over with the output: value and comment, each once;
// prints what differs, then "done".
const char* const compare = R"(
from astropy.wcs import WCS
import warnings
warnings.simplefilter("ignore")
src = fits.getheader(sys.argv[1], int(sys.argv[3]) if len(sys.argv) > 3 else 0)
out = fits.getheader(sys.argv[2])
gone = {"EXPOSURE", "DATAMIN"}
layout = {"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "EXTEND", "BZERO", "BSCALE", "EXPTIME",
          "XTENSION", "PCOUNT", "GCOUNT", "COMMENT", "HISTORY"}
keys = [k for k in out.keys() if k not in ("COMMENT", "HISTORY")]
if len(keys) != len(set(keys)):
    print("repeated keys", sorted(k for k in set(keys) if keys.count(k) > 1))
for card in src.cards:
    if card.keyword in layout | gone:
        continue
    if card.keyword not in out:
        print("missing", card.keyword)
    elif out[card.keyword] != card.value or out.comments[card.keyword] != card.comment:
        print("differs", card.keyword, repr(out[card.keyword]), repr(out.comments[card.keyword]))
for key in gone:
    if key in out:
        print("kept", key)
for kind in ("COMMENT", "HISTORY"):
    for text in src[kind]:
        if text not in list(out[kind]):
            print("lost", kind, text)
pix = np.array([[1.0, 1.0], [64.0, 48.0], [20.5, 33.25]])
if not np.allclose(WCS(src).all_pix2world(pix, 1), WCS(out).all_pix2world(pix, 1), atol=1e-12):
    print("the sky coordinates differ")
print("HISTORY:", " | ".join(h for h in out["HISTORY"] if h.startswith("Lumkit")))
print("done")
)";

// Four HDUs of different kinds: a primary without data, a 16 x 12 image, a table and a second
// image of the same size. The pixel values differ between the two images, so a mean tells which
// one was read. Only the first image has GAIN, so a card taken from the wrong HDU shows too.
const char* const make_mef = R"(
out = sys.argv[1]
sci = (np.arange(12)[:, None] * 100 + np.arange(16)[None, :] + 1000).astype(np.uint16)
hdus = [fits.PrimaryHDU(), fits.ImageHDU(sci, name="SCI"),
        fits.BinTableHDU.from_columns([fits.Column(name="flux", format="E", array=np.ones(5))],
                                      name="CATALOG"),
        fits.ImageHDU((sci // 4).astype(np.int16), name="ERR")]
hdus[1].header["GAIN"] = (2.0, "[e-/ADU] gain of the science image")
fits.HDUList(hdus).writeto(out)
)";

// Only the standard output comes back and the exit status is not looked at, so callers must search
// for "verification OK"; any other output, an empty one included, counts as a failure there.
std::string verify(const std::string& path) {
    const auto r = lutest::run({"fitsverify", "-q", "-e", path});
    return r.out;
}

// The order of the members matters: dir has to exist before the initialisers below call
// dir.file(). The constructor body runs last and writes both files, although it passes only the
// first path. The script derives the second by replacing ".fits" with ".fz", so the name in the
// member below must stay in step with that rule.
struct Made {
    lutest::TempDir dir;
    std::string frame = dir.file("frame.fits");
    std::string compressed = dir.file("frame.fz"); ///< the same, tile-compressed in HDU 1
    Made() { clitest::python(make_frame, {frame}); }
};

} // namespace

TEST(HeaderCards, SaveConvertStackAndCalibrateKeepTheSourceCards) {
    Made m;
    // A constant bias of 64 x 48 pixels, the size of the frame; numpy gives the height first. Its
    // file name reappears in the HISTORY expected from calibrate.
    const std::string bias = m.dir.file("bias.fits");
    clitest::python("fits.PrimaryHDU(np.full((48, 64), 100, np.uint16)).writeto(sys.argv[1])",
                    {bias});
    ASSERT_EQ(lumkit({"save", m.frame, m.dir.file("saved.fit")}).status, 0);
    // The same header, but read from a tile-compressed image that sits in HDU 1 behind an empty
    // primary.
    ASSERT_EQ(lumkit({"save", m.compressed, m.dir.file("unpacked.fit")}).status, 0);
    ASSERT_EQ(lumkit({"convert", m.frame, "-o", m.dir.file("conv")}).status, 0);
    ASSERT_EQ(lumkit({"stack", m.frame, "-o", m.dir.file("stacked.fit")}).status, 0);
    ASSERT_EQ(lumkit({"calibrate", m.frame, "--bias", bias, "-o", m.dir.file("cal")}).status, 0);
    // Each case holds the output file, the HISTORY line that the compare script must print and, if
    // the source is the compressed file, the HDU to compare with. "HISTORY: " ends in a space
    // because Python's print puts one before the empty joined string. It means that save and
    // convert add no line starting with "Lumkit"; the source's own HISTORY is checked separately
    // by the script.
    const std::vector<Strings> cases = {
        {"saved.fit", "HISTORY: "},
        {"unpacked.fit", "HISTORY: ", "1"},
        {"conv/frame_r.fit", "HISTORY: "},
        {"stacked.fit", "HISTORY: Lumkit stack: 1 frame, sum | Lumkit stack: aligned by their "
                        "stars | Lumkit stack: reference frame frame.fits"},
        {"cal/frame_cal.fit", "HISTORY: Lumkit calibrate: bias bias.fits subtracted"},
    };
    for (const auto& c : cases) {
        const std::string out = m.dir.file(c[0]);
        // Without a third argument the script reads the primary HDU of the source. For the
        // unpacked file it needs "1", since the primary of the compressed file has no image cards
        // to compare.
        const Strings args =
            c.size() > 2 ? Strings{m.compressed, out, c[2]} : Strings{m.frame, out};
        // The script prints every difference before the HISTORY line, so demanding equality with
        // the whole output makes one lost, changed or repeated card fail the test. The closing
        // "done" shows that the script ran to its end.
        EXPECT_EQ(clitest::python(compare, args), c[1] + "\ndone\n") << c[0];
        EXPECT_NE(verify(out).find("verification OK"), std::string::npos) << c[0] << verify(out);
    }
}

TEST(HeaderCards, StackTakesTheReferenceCardsAndSaysHowItCombined) {
    lutest::TempDir dir;
    // Three synthetic lights of 60 s each; the count and the exposure give the 180 s expected from
    // the sum below.
    const auto made = lutest::run({lutest::program("lustarfield"), "lights", "-o",
                                   dir.path().string(), "--count", "3", "--width", "320",
                                   "--height", "240", "--stars", "80", "--exposure", "60"});
    ASSERT_EQ(made.status, 0) << made.err;
    const Strings frames = {dir.file("light_0001.fit"), dir.file("light_0002.fit"),
                            dir.file("light_0003.fit")};
    // Every frame gets its own GAIN, 1.5, 2.5 and 3.5, so the value in the stack reveals which
    // frame supplied the cards. EXPOSURE is added because it repeats the exposure of a single
    // frame and must not survive next to the summed EXPTIME.
    clitest::python(R"(
for i, path in enumerate(sys.argv[1:]):
    with fits.open(path, mode="update") as f:
        f[0].header["GAIN"] = (1.5 + i, "[e-/ADU] gain of frame %d" % i)
        f[0].header["EXPOSURE"] = (60.0, "[s] exposure")
)",
                    frames);
    // --kappa is followed by two values, the low limit 2.5 and the high limit 3, and the HISTORY
    // text must report them in that order.
    Strings args = {"stack", "--method", "sigma", "--kappa", "2.5",
                    "3",     "--norm",   "add",   "-o",      dir.file("stack.fit")};
    // The frames follow the options in the order of their numbers, and light_0001.fit is the one
    // that the result must name as its reference.
    args.insert(args.end(), frames.begin(), frames.end());
    const auto r = lumkit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // GAIN 1.5 comes from the first frame, EXPTIME is 3 x 60 = 180 with a new comment, and
    // EXPOSURE is gone. All HISTORY cards are printed, one to a line, so an additional one would
    // fail the comparison as well.
    EXPECT_EQ(clitest::python(R"(
h = fits.getheader(sys.argv[1])
print(h["GAIN"], h.comments["GAIN"], "EXPOSURE" in h, h["EXPTIME"], h.comments["EXPTIME"])
print(*h["HISTORY"], sep="\n")
)",
                              {dir.file("stack.fit")}),
              "1.5 [e-/ADU] gain of frame 0 False 180.0 [seconds] Sum of 3 exposures.\n"
              "Lumkit stack: 3 frames, sigma (kappa low 2.5, high 3)\n"
              "Lumkit stack: aligned by their stars, normalised add\n"
              "Lumkit stack: reference frame light_0001.fit\n");
    EXPECT_NE(verify(dir.file("stack.fit")).find("verification OK"), std::string::npos);

    // The same frames as a colour sensor's mosaics, stacked into colour.
    clitest::python(R"(
for path in sys.argv[1:]:
    with fits.open(path, mode="update") as f:
        f[0].header["BAYERPAT"] = ("RGGB", "pattern of the sensor")
)",
                    frames);
    // The frames were changed in place, so they still carry the GAIN values from above along with
    // the new BAYERPAT.
    args = {"stack", "--debayer", "-o", dir.file("colour.fit")};
    args.insert(args.end(), frames.begin(), frames.end());
    ASSERT_EQ(lumkit(args).status, 0);
    // Colour gives three planes. BAYERPAT must go, because the stacked planes are no longer a
    // mosaic and a reader trusting the card would de-mosaic them again. Only the last HISTORY card
    // is looked at here.
    EXPECT_EQ(clitest::python(R"(
h = fits.getheader(sys.argv[1])
print(h["NAXIS3"], "BAYERPAT" in h, h["GAIN"], list(h["HISTORY"])[-1])
)",
                              {dir.file("colour.fit")}),
              "3 False 1.5 Lumkit stack: de-mosaiced, red, green and blue apart\n");
}

// Checks the record that calibration leaves, not the pixels. The dark alone gets an EXPTIME: its
// 60 s against the 30 s of the light is what makes the expected text say "scaled to the exposure".
TEST(HeaderCards, CalibratedLightsNameTheirMasters) {
    Made m;
    clitest::python(R"(
folder = sys.argv[1]
for name, value, exposure in (("bias", 100, None), ("dark", 40, 60.0), ("flat", 20000, None)):
    hdu = fits.PrimaryHDU(np.full((48, 64), value, np.uint16))
    if exposure:
        hdu.header["EXPTIME"] = exposure
    hdu.writeto(folder + "/" + name + ".fits")
)",
                    {m.dir.path().string()});
    const auto r = lumkit({"calibrate", m.frame, "--bias", m.dir.file("bias.fits"), "--dark",
                           m.dir.file("dark.fits"), "--flat", m.dir.file("flat.fits"), "-o",
                           m.dir.file("cal")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The three lines must appear in the order bias, dark, flat, joined by the script with " | ".
    // The same run also proves that the source cards outlived all three steps.
    EXPECT_EQ(clitest::python(compare, {m.frame, m.dir.file("cal/frame_cal.fit")}),
              "HISTORY: Lumkit calibrate: bias bias.fits subtracted | Lumkit calibrate: dark "
              "dark.fits subtracted, scaled to the exposure | Lumkit calibrate: flat flat.fits "
              "divided\ndone\n");
}

// The cube has 8 x 6 pixels in 4 planes, and the result keeps two axes. Cards that mention axis 3
// would describe an axis that no longer exists, and WCSAXES = 3 would still announce it. PC1_2
// links the two axes that stay, so it has to be kept.
TEST(HeaderCards, FirstPlaneOfACubeDropsTheCoordinatesOfTheOtherAxes) {
    lutest::TempDir dir;
    const std::string cube = dir.file("cube.fits"), out = dir.file("plane.fit");
    clitest::python(R"(
h = fits.Header()
for i, kind in ((1, "RA---TAN"), (2, "DEC--TAN"), (3, "WAVE")):
    h["CTYPE%d" % i] = kind
    h["CRPIX%d" % i] = 1.0
    h["CDELT%d" % i] = 1e-4
    h["CTYPE%dA" % i] = kind
h["PC1_3"] = 0.0
h["PC3_3"] = 1.0
h["PV3_1"] = 2.0
h["PC1_2"] = 0.01
h["WCSAXES"] = 3
fits.PrimaryHDU(np.ones((4, 6, 8), np.uint16), h).writeto(sys.argv[1])
)",
                    {cube});
    ASSERT_EQ(lumkit({"save", cube, out}).status, 0);
    // The filter lets through every keyword with one of the coordinate prefixes, so a leftover
    // such as PC1_3, PV3_1 or CTYPE3A would show up in the printed list. The list also fixes the
    // order of the cards, which is that of the source.
    EXPECT_EQ(clitest::python("h = fits.getheader(sys.argv[1])\n"
                              "print(*[k for k in h if k[:2] in ('CT', 'CR', 'CD', 'PC', 'PV', "
                              "'WC')])",
                              {out}),
              "CTYPE1 CRPIX1 CDELT1 CTYPE1A CTYPE2 CRPIX2 CDELT2 CTYPE2A PC1_2\n");
    EXPECT_NE(verify(out).find("verification OK"), std::string::npos) << verify(out);
}

TEST(HeaderCards, CommentsShowEachCardOnceWithItsComment) {
    Made m;
    const auto r = lumkit({"header", "--comments", m.frame});
    ASSERT_EQ(r.status, 0);
    // Fields are separated by tabs and the second tab stays even when there is no comment, as for
    // CTYPE2. The HIERARCH key is listed without that word, and 'IMX571  ' keeps the blanks that
    // pad a FITS string to eight characters.
    for (const char* line :
         {"GAIN\t1.25\t[e-/ADU] sensor gain\n",
          "CAMERA SENSOR MODEL\t'IMX571  '\ta key longer than eight characters\n",
          "COMMENT\tfirst comment\t\n", "CTYPE2\t'DEC--TAN-SIP'\t\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    // The string has 30 x 7 + 3 = 213 characters, too many for one 80-character card, so the file
    // stores it with CONTINUE cards. The end is searched from the position of the key, which shows
    // that the value follows its key with the comment behind it.
    const auto notes = r.out.find("NOTES\t'guided ");
    ASSERT_NE(notes, std::string::npos);
    EXPECT_NE(r.out.find("end'\ta string longer than one card\n", notes), std::string::npos);
    EXPECT_EQ(r.out.find("CONTINUE"), std::string::npos);
    EXPECT_NE(lumkit({"header", m.frame}).out.find("CONTINUE"), std::string::npos)
        << "without --comments the cards are listed as before";
}

TEST(HeaderCards, HdusAreListedAndPicked) {
    lutest::TempDir dir;
    const std::string mef = dir.file("mef.fits");
    clitest::python(make_mef, {mef});
    const auto list = lumkit({"header", "--hdus", mef});
    // The columns are number, kind, size, name and a mark on the HDU that is read by default. That
    // is HDU 1, as the primary has no data. Empty names keep their tab.
    EXPECT_EQ(list.out, "0\timage\tno data\t\n"
                        "1\timage\t16 x 12\tSCI\tread\n"
                        "2\tbinary table\t5 rows x 1 columns\tCATALOG\n"
                        "3\timage\t16 x 12\tERR\n");
    // --hdu stands before the subcommand. It moves the mark: the SCI line now ends after its name
    // and the ERR line gains "read".
    const std::string picked = lumkit({"--hdu", "3", "header", "--hdus", mef}).out;
    EXPECT_NE(picked.find("\tSCI\n"), std::string::npos) << picked;
    EXPECT_NE(picked.find("\tERR\tread\n"), std::string::npos) << picked;

    // HDU, what the saved file holds (mean, EXTNAME, GAIN), what lumkit says
    const std::vector<Strings> cases = {
        {"", "1557.5 SCI 2.0", "holds 2 images; HDU 1 was read"},
        {"3", "389.0 ERR None", "holds 2 images; HDU 3 was read"},
    };
    for (const auto& c : cases) {
        const std::string out = dir.file("hdu" + c[0] + ".fit");
        Strings args = {"save", mef, out};
        // The option goes in front of "save", since it belongs to the program and not to the
        // subcommand.
        if (!c[0].empty())
            args.insert(args.begin(), {"--hdu", c[0]});
        const auto r = lumkit(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c[2]), std::string::npos) << r.err;
        // The saved image is expected in the primary HDU, whichever HDU it came from, with its
        // EXTNAME still there. The script prints None for ERR, because a GAIN there could only
        // have come from the other image.
        EXPECT_EQ(clitest::python("h = fits.open(sys.argv[1])[0]\n"
                                  "print(h.data.mean(), h.header.get('EXTNAME'), "
                                  "h.header.get('GAIN'))",
                                  {out}),
                  c[1] + "\n");
        EXPECT_NE(verify(out).find("verification OK"), std::string::npos) << verify(out);
    }
    // HDU, message
    const std::vector<Strings> failures = {
        {"2", "HDU 2 holds no image"},
        {"7", "has no HDU 7 (it has 4, numbered from 0)"},
    };
    for (const auto& f : failures) {
        const auto r = lumkit({"--hdu", f[0], "save", mef, dir.file("bad.fit")});
        EXPECT_NE(r.status, 0);
        EXPECT_NE((r.out + r.err).find(f[1]), std::string::npos) << r.out << r.err;
    }
}

// With a single HDU there is nothing to choose, so a remark about HDUs would only be noise on
// standard error. The listing still works and consists of one line with an empty name.
TEST(HeaderCards, FileWithoutExtensionsSaysNothingOfHdus) {
    Made m;
    const auto r = lumkit({"save", m.frame, m.dir.file("one.fit")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("HDU"), std::string::npos) << r.err;
    EXPECT_EQ(lumkit({"header", "--hdus", m.frame}).out, "0\timage\t64 x 48\t\tread\n");
}
