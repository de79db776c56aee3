/*
 * Checks lumkit's convert command from the outside: stretching, widening of 8-bit samples, colour
 * modes, output formats and the refusal of clashing names. The tests write sources into a
 * temporary folder, run the command, and read the outputs back with Python, mostly as the text of
 * ranges_in. Expected strings therefore fix file names, array shapes, lowest and highest values,
 * and the sorted order of the names.
 */
#include "cli_helpers.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using clitest::lumkit;
using clitest::Strings;

namespace {

/// "NAME shape lowest highest" of each file written, in name order.
const char* const ranges = R"(
import os
for root, _, names in sorted(os.walk(sys.argv[1])):
    for name in sorted(names):
        a = read(os.path.join(root, name))
        print(name, a.shape, int(a.min()), int(a.max()))
)";

std::string ranges_in(const std::string& folder) {
    return clitest::python(ranges, {folder});
}

} // namespace

TEST(Convert, StretchMeansStretchInEveryModeAndForEverySource) {
    lutest::TempDir dir;
    clitest::make_sources(dir.path().string());
    const Strings inputs{dir.file("grey16.fit"), dir.file("grey32.fit"), dir.file("rgb16.fit"),
                         dir.file("rgb8.bmp")};
    for (const char* colour : {"planes", "rgb", "grey"}) {
        Strings args{"convert", "-q", "-o", dir.file(colour), "--colour", colour};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const auto r = lumkit(args);
        // A fatal check, since what follows reads the files of all three runs.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Each source spans 0..65535 as a whole; a plane of a colour source may
    // not reach both ends.
    EXPECT_EQ(ranges_in(dir.file("grey")).substr(0, 62), "grey16_gr.fit (12, 16) 0 65535\n"
                                                         "grey32_gr.fit (12, 16) 0 65535\n");
    // Grey of a colour source: the grey of its stretched samples.
    EXPECT_EQ(clitest::python(R"(
for name in ["rgb16", "rgb8"]:
    s = read(sys.argv[1] + "/" + name + (".fit" if name == "rgb16" else ".bmp")).astype(float)
    s = np.trunc((s - s.min()) * 65535 / (s.max() - s.min()))
    grey = np.trunc(0.299 * s[..., 0] + 0.587 * s[..., 1] + 0.114 * s[..., 2])
    out = read(sys.argv[1] + "/grey/" + name + "_gr.fit").astype(float)
    print(name, np.abs(out - grey).max() <= 1)
)",
                              {dir.path().string()}),
              "rgb16 True\nrgb8 True\n");
    const std::string rgb = ranges_in(dir.file("rgb"));
    EXPECT_EQ(rgb, "grey16_rgb.fit (12, 16, 3) 0 65535\n"
                   "grey32_rgb.fit (12, 16, 3) 0 65535\n"
                   "rgb16_rgb.fit (12, 16, 3) 0 65535\n"
                   "rgb8_rgb.fit (12, 16, 3) 0 65535\n");
    // Lines are searched for one by one, because the planes of the colour sources have extremes
    // that are not fixed here. A monochrome source repeats its full range in its planes.
    const std::string planes = ranges_in(dir.file("planes"));
    EXPECT_NE(planes.find("grey16_b.fit (12, 16) 0 65535\n"), std::string::npos) << planes;
    EXPECT_NE(planes.find("grey32_r.fit (12, 16) 0 65535\n"), std::string::npos) << planes;
}

TEST(Convert, WithoutStretchValuesAreKeptAndEightBitSamplesWidened) {
    lutest::TempDir dir;
    clitest::make_sources(dir.path().string());
    for (const char* colour : {"rgb", "grey"}) {
        const auto r = lumkit({"convert", "-q", "--no-stretch", "-o", dir.file(colour), "--colour",
                               colour, dir.file("grey16.fit"), dir.file("rgb8.bmp")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The 16-bit values come through as they are, while 8-bit samples are multiplied by 257, which
    // maps 255 onto 65535: 10 * 257 = 2570 and 235 * 257 = 60395.
    EXPECT_EQ(ranges_in(dir.file("rgb")), "grey16_rgb.fit (12, 16, 3) 1000 5450\n"
                                          "rgb8_rgb.fit (12, 16, 3) 2570 60395\n");
    const std::string grey = ranges_in(dir.file("grey"));
    EXPECT_NE(grey.find("grey16_gr.fit (12, 16) 1000 5450\n"), std::string::npos) << grey;
}

TEST(Convert, ColourOfAMonochromeSourceIsColourInEveryFormat) {
    lutest::TempDir dir;
    clitest::make_sources(dir.path().string());
    for (const char* format : {"tif", "jpg", "bmp", "psd", "fit"}) {
        // All formats share one folder; the extension keeps the outputs apart.
        const auto r = lumkit({"convert", "-q", "-o", dir.file("out"), "--colour", "rgb",
                               "--format", format, dir.file("grey16.fit")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The three channels must be equal in each pixel. The 0.97 leaves room for JPEG's losses: a
    // highest value of 248 out of 255 still counts as full range.
    EXPECT_EQ(clitest::python(R"(
import os
for name in sorted(os.listdir(sys.argv[1])):
    a = read(sys.argv[1] + "/" + name).astype(float)
    equal = a.ndim == 3 and bool((a[..., 0] == a[..., 1]).all() and (a[..., 1] == a[..., 2]).all())
    top = 255 if name[-3:] in ("jpg", "bmp") else 65535
    print(name, a.ndim, equal, "full range" if a.max() >= 0.97 * top else a.max())
)",
                              {dir.file("out")}),
              "grey16_rgb.bmp 3 True full range\n"
              "grey16_rgb.fit 3 True full range\n"
              "grey16_rgb.jpg 3 True full range\n"
              "grey16_rgb.psd 3 True full range\n"
              "grey16_rgb.tif 3 True full range\n");
}

TEST(Convert, SingleChannelImagesInEightBitFormatsAreNotClipped) {
    lutest::TempDir dir;
    clitest::make_sources(dir.path().string());
    for (const char* format : {"jpg", "bmp"}) {
        const auto r = lumkit(
            {"convert", "-q", "-o", dir.file(format), "--format", format, dir.file("grey16.fit")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Source values start at 1000, so cutting them off at 255 would make the whole picture white;
    // 0 to 255 shows that they were scaled. Without --colour the command writes one file per
    // plane.
    EXPECT_EQ(ranges_in(dir.file("bmp")), "grey16_b.bmp (12, 16, 3) 0 255\n"
                                          "grey16_g.bmp (12, 16, 3) 0 255\n"
                                          "grey16_r.bmp (12, 16, 3) 0 255\n");
    // JPEG is lossy, so names and shapes are compared but not the extremes. The two-number shape
    // proves a single-channel file.
    const std::string jpg = ranges_in(dir.file("jpg"));
    EXPECT_EQ(jpg.substr(0, 17), "grey16_b.jpg (12,") << jpg;
    EXPECT_NE(jpg.find("grey16_r.jpg (12, 16) "), std::string::npos) << "greyscale JPEG: " << jpg;
}

TEST(Convert, InputsWithTheSameNameAreRefusedBeforeAnyWork) {
    lutest::TempDir dir;
    fs::create_directories(dir.path() / "night1");
    fs::create_directories(dir.path() / "night2");
    clitest::make_sources(dir.file("night1"));
    fs::copy_file(dir.file("night1/grey16.fit"), dir.file("night2/grey16.fit"));
    // Text in place of an image: the clash must be found from the names, before the file is
    // opened.
    lutest::write_file(dir.file("night2/rgb16.tif"), "never read");
    const std::string a = dir.file("night1/grey16.fit"), b = dir.file("night2/grey16.fit");
    // In the convert run another file stands between the two clashing ones, so comparing
    // neighbours alone would miss them.
    const Strings runs[] = {
        {"convert", "-q", "-o", dir.file("out"), a, dir.file("night1/rgb16.fit"), b},
        {"calibrate", "-q", "-o", dir.file("out"), "--bias", a, a, b},
    };
    for (const auto& args : runs) {
        const auto r = lumkit(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(a + " and " + b + " have the same name"), std::string::npos) << r.err;
        // The runs share this output folder, so one that created it would also fail the checks
        // after it.
        EXPECT_FALSE(fs::exists(dir.file("out")));
    }
    // The stem decides: x.fit and x.tif would both give x_r.fit.
    const auto r = lumkit({"convert", "-q", "-o", dir.file("out"), dir.file("night1/rgb16.fit"),
                           dir.file("night2/rgb16.tif")});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(dir.file("out")));
    // Numbered names cannot clash.
    EXPECT_EQ(
        lumkit({"calibrate", "-q", "-o", dir.file("iris"), "--names", "iris", "--bias", a, a, b})
            .status,
        0);
}
