/*
 * Runs the lumkit program on small frames with known row order and checks whether the rows it
 * writes come out as they were or last to first. Python writes the source frames into a temporary
 * folder, lumkit turns them into pictures, FITS files or a video, and a second Python script reads
 * source and output back and prints a verdict per file. The C++ side builds the text it expects
 * and compares it with that printout, so the script's wording and the expected strings have to
 * change together.
 */
#include "cli_helpers.h"

#include <gtest/gtest.h>

using clitest::lumkit;
using clitest::Strings;

namespace {

// Three 16-bit frames of rows that all differ, as capture programs write them: one with
// ROWORDER = 'BOTTOM-UP', one with 'TOP-DOWN', one without the card.
const char* const make_frames = R"(
folder = sys.argv[1]
data = (np.arange(12)[:, None] * 1000 + np.arange(16)[None, :] * 7 + 300).astype(np.uint16)
for name, order in (("up", "BOTTOM-UP"), ("down", "TOP-DOWN"), ("none", None)):
    hdu = fits.PrimaryHDU(data)
    if order:
        hdu.header["ROWORDER"] = (order, "Order of the rows in the image array")
    hdu.writeto(folder + "/" + name + ".fit")
Image.fromarray(np.uint8(data // 64)).convert("RGB").save(folder + "/photo.tif")
)";

// For each "source:output:order", whether the output's rows are the source's ("same") or
// last to first ("flipped"); a FITS output also reports its ROWORDER card.
const char* const check = R"(
def rows(a):
    return (a.mean(axis=2) if a.ndim == 3 else a).astype(float).mean(axis=1)

folder = sys.argv[1]
for case in sys.argv[2:]:
    src, out, order = case.split(":")
    s, o = rows(read(folder + "/" + src)), rows(read(folder + "/" + out))
    r = np.corrcoef(s, o)[0, 1]
    found = "same" if r > 0.99 else ("flipped" if r < -0.99 else "other")
    if out.endswith(".fit"):
        found += "," + str(fits.getheader(folder + "/" + out).get("ROWORDER"))
    print(case, "ok" if found == order else "is " + found)
)";

} // namespace

// A picture made from a BOTTOM-UP source is turned over unless --no-flip is given, and --flip
// turns over the other sources. A FITS output keeps the order of the rows even with --flip. It
// carries over the card of a FITS source, or its absence, and gets TOP-DOWN when the source is a
// TIFF.
TEST(RowOrder, PicturesFollowRowOrderUnlessForced) {
    lutest::TempDir dir;
    clitest::python(make_frames, {dir.path().string()});
    // source, output, flags, expected rows of the output
    const std::vector<Strings> cases = {
        {"up.fit", "up.tif", "", "flipped"},
        {"up.fit", "up.bmp", "", "flipped"},
        {"up.fit", "up.psd", "", "flipped"},
        {"up.fit", "up.jpg", "", "flipped"},
        {"up.fit", "up_no.tif", "--no-flip", "same"},
        {"down.fit", "down.tif", "", "same"},
        {"down.fit", "down_flip.tif", "--flip", "flipped"},
        {"none.fit", "none.bmp", "", "same"},
        {"none.fit", "none_flip.bmp", "--flip", "flipped"},
        {"up.fit", "up.fit", "", "same,BOTTOM-UP"},
        {"up.fit", "up_flip.fit", "--flip", "same,BOTTOM-UP"},
        {"none.fit", "none.fit", "", "same,None"},
        {"photo.tif", "photo.fit", "", "same,TOP-DOWN"},
    };
    Strings args{dir.path().string()};
    std::string report;
    for (const auto& c : cases) {
        // The prefix keeps cases such as up.fit to up.fit from writing over a source that later
        // cases still read.
        const std::string out = "out_" + c[1];
        Strings cmd{"save", dir.file(c[0]), dir.file(out)};
        if (!c[2].empty())
            cmd.push_back(c[2]);
        const auto r = lumkit(cmd);
        EXPECT_EQ(r.status, 0) << c[1] << ": " << r.err;
        // The script splits this at the colons into exactly three parts, as in
        // "up.fit:out_up.fit:same,BOTTOM-UP", so the card is joined to the order with a comma.
        const std::string item = c[0] + ":" + out + ":" + c[3];
        args.push_back(item);
        report += item + " ok\n";
    }
    // One Python run judges the whole table. A case that differs prints "is" and what was found,
    // which then shows in the string comparison.
    EXPECT_EQ(clitest::python(check, args), report);
}

TEST(RowOrder, FlipAndNoFlipExcludeEachOther) {
    lutest::TempDir dir;
    clitest::python(make_frames, {dir.path().string()});
    const auto r = lumkit({"save", dir.file("up.fit"), dir.file("x.tif"), "--flip", "--no-flip"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("excludes"), std::string::npos) << r.err;
}

TEST(RowOrder, ConvertAndVideoTurnBottomUpFramesOver) {
    lutest::TempDir dir;
    clitest::python(make_frames, {dir.path().string()});
    ASSERT_EQ(
        lumkit({"convert", dir.file("up.fit"), "-o", dir.file("conv"), "--format", "tif", "-q"})
            .status,
        0);
    ASSERT_EQ(lumkit({"convert", dir.file("up.fit"), "-o", dir.file("conv_no"), "--format", "tif",
                      "--no-flip", "-q"})
                  .status,
              0);
    // The same frame is given twice, so whichever one the first video frame shows, the expected
    // orientation is the same.
    const auto avi = lumkit(
        {"avi", "create", dir.file("up.fit"), dir.file("up.fit"), "-o", dir.file("up.avi"), "-q"});
    ASSERT_EQ(avi.status, 0) << avi.err;
    // Comparing just the first and last rows is enough, because the row means rise from 352.5 to
    // 11352.5, a gap that survives level changes and lossy video coding.
    const char* const frame = R"(
import subprocess
folder = sys.argv[1]
subprocess.run(["ffmpeg", "-loglevel", "error", "-i", folder + "/up.avi", "-frames:v", "1",
                folder + "/frame.png"], check=True)
s = read(folder + "/up.fit").astype(float)
for name in ("conv/up_b.tif", "conv_no/up_b.tif", "frame.png"):
    o = np.asarray(Image.open(folder + "/" + name)).astype(float)
    o = o[..., 0] if o.ndim == 3 else o
    top_dark = o[0].mean() < o[-1].mean()
    print(name, "same" if top_dark == (s[0].mean() < s[-1].mean()) else "flipped")
)";
    EXPECT_EQ(clitest::python(frame, {dir.path().string()}),
              "conv/up_b.tif flipped\nconv_no/up_b.tif same\nframe.png flipped\n");
}
