/*
 * Runs the lumkit program as a user would and checks its exit status, what it prints and the FITS
 * files it leaves. The fixture writes small uniform frames into a temporary directory, and their
 * paths go into the argument lists. Uniform frames keep the arithmetic checkable by hand, one
 * pixel standing for the image. Results come back through cfitsio, or through astropy where the
 * stored integers matter.
 */
#include "fits_fixture.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using caltest::flat_image;

lutest::CommandResult lumkit(std::vector<std::string> args) {
    args.insert(args.begin(), lutest::program("lumkit"));
    return lutest::run(args);
}

class CalibrationCli : public ::testing::Test {
protected:
    // The default exposure of 10 s is the same for darks and lights, so the dark is subtracted
    // unscaled unless a test passes another.
    std::string image(const std::string& name, std::uint32_t value, double exposure = 10.0,
                      int w = 6, int h = 4) {
        caltest::write_fits(dir.file(name), flat_image(w, h, value, exposure));
        return dir.file(name);
    }
    lutest::TempDir dir;
};

TEST_F(CalibrationCli, MastersThenCalibrationListsTheFilesWritten) {
    const std::string mbias = dir.file("mbias.fit"), mdark = dir.file("mdark.fit");
    auto r = lumkit(
        {"master", "bias", "-o", mbias, "-q", image("b1.fit", 100, 0), image("b2.fit", 102, 0)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = lumkit({"master", "dark", "-o", mdark, "--bias", mbias, image("d1.fit", 331),
                dir.file("missing.fit")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Skipped " + dir.file("missing.fit")), std::string::npos) << r.err;
    EXPECT_EQ(caltest::read_fits(mdark).at(0, 0), 331u - 101); // the mean of the frame read
    r = lumkit({"master", "flat", "-o", dir.file("mflat.fit"), "--bias", mbias, "--dark", mdark,
                "--hot-offset", "500", "--hot-simple", image("f1.fit", 20000, 1.0)});
    ASSERT_EQ(r.status, 0) << r.err;

    r = lumkit({"calibrate", "-o", dir.file("out"), "--bias", mbias, "--dark", mdark, "--flat",
                dir.file("mflat.fit"), "--names", "iris", "-q", image("m42_001.fit", 1200),
                image("m42_002.fit", 1300)});
    ASSERT_EQ(r.status, 0) << r.err;
    // The list on stdout is not silenced by -q, and the output directory, which the test does not
    // create, has to be made by the program.
    EXPECT_EQ(r.out, dir.file("out") + "/m42_cal_1.fit\n" + dir.file("out") + "/m42_cal_2.fit\n");
    // The bias is (100 + 102) / 2 = 101 and the dark 331 - 101 = 230, taken at the light's own
    // exposure. The uniform flat divides by its own mean and changes nothing, so 1300 becomes 969.
    EXPECT_EQ(caltest::read_fits(dir.file("out/m42_cal_2.fit")).at(0, 0), 1300u - 101 - 230);
}

TEST_F(CalibrationCli, ExitStatusesAndMessages) {
    const std::string l1 = image("l1.fit", 1000), small = image("small.fit", 5, 1.0, 3, 3);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 2 stands for a command line that is refused: an option the command does not take, an
    // unknown kind or naming style, a missing --bias. Status 1 is an accepted command that failed
    // or left a light unwritten. The text has to occur somewhere in stderr, not make up all of it.
    const std::vector<Case> cases{
        {{"master", "bias", "-o", dir.file("m.fit"), l1, small},
         1,
         "Incompatible image dimensions, run aborted"},
        {{"master", "dark", "-o", dir.file("m.fit"), "--bias", dir.file("no.fit"), l1},
         1,
         "Master bias file does not exist:\n" + dir.file("no.fit")},
        {{"master", "bias", "-o", dir.file("m.fit"), "--dark", l1, l1}, 2, "--dark"},
        {{"master", "sky", "-o", dir.file("m.fit"), l1}, 2, "sky"},
        {{"calibrate", "-o", dir.file("c"), l1}, 2, "--bias"},
        {{"calibrate", "-o", dir.file("c"), "--bias", small, l1},
         1,
         "Incompatible light frame image dimensions, run aborted"},
        {{"calibrate", "-o", dir.file("c"), "--names", "odd", "--bias", l1, l1}, 2, "odd"},
        {{"calibrate", "-o", dir.file("c"), "--bias", l1, l1, dir.file("gone.fit")},
         1,
         "1 of 2 lights were not written (they could not be read)"},
        {{"diff", l1, small, dir.file("d.fit")},
         1,
         "Error, images must have same x and y dimensions"},
        {{"diff", l1, dir.file("none.fit"), dir.file("d.fit")},
         1,
         "Cannot open " + dir.file("none.fit")},
    };
    for (const Case& c : cases) {
        const auto r = lumkit(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST_F(CalibrationCli, UnreadableLightsAreNamedInListOrderWithTheirReasons) {
    const std::string mbias = image("mbias.fit", 100, 0);
    std::vector<std::string> args{"calibrate", "-q", "-o", dir.file("out"), "--bias", mbias};
    // Lights 2, 12 and 22 are missing, 7 and 17 no FITS files.
    std::vector<std::string> unreadable;
    for (int i = 0; i < 24; ++i) {
        const std::string name = dir.file("l" + std::to_string(i) + ".fit");
        if (i % 5 == 2)
            unreadable.push_back(name);
        // Numbers ending in 7 also leave 2 when divided by 5, so they are already listed as
        // unreadable, and the line below does not replace the garbage with an image.
        if (i % 10 == 7)
            lutest::write_file(name, "SIMPLE  = garbage");
        args.push_back(i % 5 == 2 ? name : image("l" + std::to_string(i) + ".fit", 1000 + i));
    }
    const auto r = lumkit(args);
    EXPECT_EQ(r.status, 1);
    // Each warning with the reason of its own file: the headers are read several at once.
    const std::string warning = "lumkit calibrate: warning: skipped: ";
    // Each search starts just past the last match, so a warning out of list order is not found.
    std::size_t at = 0;
    for (const std::string& path : unreadable) {
        const std::string text =
            std::filesystem::exists(path)
                ? "Error reading file: " + path + "\n\nError  cannot read " + path
                : "Sorry, File not found, or this format may not be supported: \n" + path;
        const std::size_t found = r.err.find(warning + text, at);
        ASSERT_NE(found, std::string::npos) << path << " after " << at << ":\n" << r.err;
        at = found + 1;
    }
    EXPECT_NE(r.err.find("5 of 24 lights were not written (they could not be read)"),
              std::string::npos)
        << r.err;
}

TEST_F(CalibrationCli, DiffReportsWhetherImagesDiffer) {
    const std::string a = image("a.fit", 100), b = image("b.fit", 90), out = dir.file("d.fit");
    auto r = lumkit({"diff", a, a, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("identical"), std::string::npos);
    r = lumkit({"diff", a, b, out});
    // A difference is a result, not an error: the status is 0 both times, with the verdict on
    // stdout when equal and on stderr when not.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(" >>> " + a + " is different from " + b + ", see " + out),
              std::string::npos)
        << r.err;
    // The stored integers are read without applying BZERO: they hold A - B itself, here 100 - 90 =
    // 10.
    const auto check =
        lutest::run_python("import sys\nfrom astropy.io import fits\n"
                           "d = fits.getdata(sys.argv[1], do_not_scale_image_data=True)\n"
                           "assert d.shape == (4, 6) and (d == 10).all(), d\n",
                           {out});
    EXPECT_EQ(check.status, 0) << check.err;
}

} // namespace
