/*
 * Checks which pixel values lumkit save writes when source and output differ in bit depth, and
 * which output names it refuses. Prepared sources are saved in several formats, and a Python
 * script recomputes the expected values from the source by a named rule and compares them with the
 * file. The cases are strings of source, output and rule, used both to build the commands and as
 * arguments of the script. Further tests cover explicit levels and the exit status and message for
 * extensions that cannot be written.
 */
#include "cli_helpers.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using clitest::lumkit;
using clitest::Strings;

namespace {

// Compares what was written with the rule applied to the source: "same", "x257", "stretch"
// (lowest..highest onto 0..255), "levels" (0..65535 onto 0..255) or "saturate" (at 65535).
// JPEG is compared by its mean error.
const char* const check = R"(
def expected(s, rule):
    s = s.astype(float)
    if rule == "x257":
        return s * 257
    if rule == "stretch":
        return np.trunc((s - s.min()) * 255 / (s.max() - s.min()))
    if rule == "levels":
        return np.trunc(s * 255 / 65535)
    if rule == "saturate":
        return np.minimum(s, 65535)
    return s

folder = sys.argv[1]
for case in sys.argv[2:]:
    src, out, rule = case.split(":")
    s, o = read(folder + "/" + src), read(folder + "/" + out).astype(float)
    e = expected(s, rule)
    if o.ndim == 3 and e.ndim == 2:
        e = np.repeat(e[..., None], 3, axis=2)
    if o.shape != e.shape:
        print(case, "shape", o.shape, "instead of", e.shape)
        continue
    error = np.abs(o - e).mean() if out.endswith(".jpg") else np.abs(o - e).max()
    limit = 8 if out.endswith(".jpg") else (1 if rule == "stretch" else 0)
    print(case, "ok" if error <= limit else "off by %g" % error)
)";

} // namespace

// An 8-bit value widened to 16 bits is multiplied by 257, so 255 becomes 65535. Sources with more
// bits are stretched for BMP and JPEG: in one running from 100 to 1100, the value 600 becomes 127.
// 32-bit values above 65535 stop there, so 70000 is written as 65535. A BMP saved as TIFF keeps
// its values, while an 8-bit TIFF saved as TIFF is multiplied.
TEST(SaveLevels, DefaultLevelsFollowTheBitsOfSourceAndOutput) {
    lutest::TempDir dir;
    clitest::make_sources(dir.path().string());
    // source, output, rule
    const Strings cases = {
        "rgb8.bmp:bmp.bmp:same",       "rgb8.bmp:bmp.jpg:same",       "rgb8.bmp:bmp.tif:same",
        "rgb8.bmp:bmp.fit:x257",       "rgb8.bmp:bmp.psd:x257",       "rgb8.tif:tif.bmp:same",
        "rgb8.tif:tif.jpg:same",       "rgb8.tif:tif.tif:x257",       "rgb8.tif:tif.fit:x257",
        "rgb8.tif:tif.psd:x257",       "grey8.fit:g8.bmp:same",       "grey8.fit:g8.tif:x257",
        "grey8.fit:g8.fit:x257",       "grey8.fit:g8.psd:x257",       "grey16.fit:g16.bmp:stretch",
        "grey16.fit:g16.jpg:stretch",  "grey16.fit:g16.tif:same",     "grey16.fit:g16.fit:same",
        "grey16.fit:g16.psd:same",     "grey32.fit:g32.bmp:stretch",  "grey32.fit:g32.tif:saturate",
        "grey32.fit:g32.psd:saturate", "grey32.fit:g32.fit:saturate", "rgb16.fit:c16.fit:same",
        "rgb16.fit:c16.bmp:stretch",   "rgb16.fit:c16.tif:same",      "rgb16.fit:c16.psd:same",
    };
    std::string report;
    for (const auto& c : cases) {
        const std::string src = c.substr(0, c.find(':'));
        // The output name lies between the first and last colon. For "rgb8.bmp:bmp.fit:x257" it
        // starts at 9 and has 16 - 8 - 1 = 7 characters.
        const std::string out = c.substr(src.size() + 1, c.rfind(':') - src.size() - 1);
        const auto r = lumkit({"save", dir.file(src), dir.file(out)});
        EXPECT_EQ(r.status, 0) << c << ": " << r.err;
        report += c + " ok\n";
    }
    Strings args{dir.path().string()};
    args.insert(args.end(), cases.begin(), cases.end());
    EXPECT_EQ(clitest::python(check, args), report);
}

// Without options grey16.fit would be stretched between its own lowest and highest value. Given
// black 0 and white 65535, a pixel of 1000 must become 1000 * 255 / 65535, cut to 3, and the
// script allows no deviation for this rule.
TEST(SaveLevels, ExplicitLevelsAndBitDepthStillWin) {
    lutest::TempDir dir;
    clitest::make_sources(dir.path().string());
    ASSERT_EQ(lumkit({"save", dir.file("grey16.fit"), dir.file("l.bmp"), "--black", "0", "--white",
                      "65535"})
                  .status,
              0);
    ASSERT_EQ(
        lumkit({"save", dir.file("rgb16.fit"), dir.file("grey.fit"), "--bitpix", "20"}).status, 0);
    const std::string out = clitest::python(R"(
print(fits.getdata(sys.argv[1] + "/grey.fit").ndim)
)",
                                            {dir.path().string()});
    // By default rgb16.fit keeps its colour planes in a FITS output, which would read as three
    // dimensions. Two dimensions show that --bitpix 20 led to a grey image.
    EXPECT_EQ(out, "2\n");
    EXPECT_EQ(clitest::python(check, {dir.path().string(), "grey16.fit:l.bmp:levels"}),
              "grey16.fit:l.bmp:levels ok\n");
}

TEST(SaveLevels, AnExtensionThatIsNotWrittenSaysWhichAre) {
    lutest::TempDir dir;
    clitest::make_sources(dir.path().string());
    for (const char* out : {"y.fits", "y.png", "noext"}) {
        const auto r = lumkit({"save", dir.file("grey16.fit"), dir.file(out)});
        // Status 2 is for a command that cannot be carried out as given. The missing "could not
        // write" below shows that the name was refused before a write was tried.
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_NE(r.err.find("cannot write " + dir.file(out) + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(".fit or .fts (FITS)"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("could not write"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.file(out)));
    }
    // .fits comes close to an extension that is accepted, so the message has to name it
    // explicitly.
    EXPECT_NE(lumkit({"save", dir.file("grey16.fit"), dir.file("y.fits")}).err.find("not .fits"),
              std::string::npos);
}
