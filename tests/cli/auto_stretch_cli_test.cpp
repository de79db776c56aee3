/*
 * Runs the save command with --auto-stretch and checks that the sky of a preview lands near a
 * quarter of full scale, and that FITS output or explicit levels are refused with status 2.
 */
#include "cli_helpers.h"

#include <gtest/gtest.h>

using clitest::lumkit;

TEST(AutoStretchCli, PreviewPutsTheSkyAtAQuarter) {
    lutest::TempDir dir;
    clitest::python(R"(
rng = np.random.default_rng(1)
sky = rng.normal(1200, 15, (120, 160))
sky[60, 80] = 50000
fits.PrimaryHDU(sky.astype(np.int16)).writeto(sys.argv[1])
)",
                    {dir.file("sky.fit")});
    for (const char* out : {"sky.tif", "sky.bmp", "sky.psd"}) {
        const auto r = lumkit({"save", dir.file("sky.fit"), dir.file(out), "--auto-stretch"});
        ASSERT_EQ(r.status, 0) << out << ": " << r.err;
    }
    const std::string levels =
        clitest::python(R"(
for name in sys.argv[1:]:
    a = read(name).astype(float)
    top = 255 if a.max() <= 255 else 65535
    print("%.2f" % (np.median(a) / top))
)",
                        {dir.file("sky.tif"), dir.file("sky.bmp"), dir.file("sky.psd")});
    // Each line is four characters and a newline, so the three values start at 0, 5 and 10. The
    // median stands for the sky, as one bright pixel cannot move it.
    for (const std::string& line : {levels.substr(0, 4), levels.substr(5, 4), levels.substr(10, 4)})
        EXPECT_TRUE(line == "0.25" || line == "0.24") << levels;
}

TEST(AutoStretchCli, RefusesFitsOutputAndExplicitLevels) {
    lutest::TempDir dir;
    clitest::python(
        "fits.PrimaryHDU(np.arange(64, dtype=np.int16).reshape(8, 8)).writeto(sys.argv[1])",
        {dir.file("in.fit")});
    // The same input is readable, so the refusal comes from the combination of options and output
    // type.
    const auto fit = lumkit({"save", dir.file("in.fit"), dir.file("out.fit"), "--auto-stretch"});
    EXPECT_EQ(fit.status, 2);
    EXPECT_NE(fit.err.find("--auto-stretch makes previews"), std::string::npos) << fit.err;
    const auto levels =
        lumkit({"save", dir.file("in.fit"), dir.file("out.tif"), "--auto-stretch", "--black", "3"});
    EXPECT_EQ(levels.status, 2);
    EXPECT_NE(levels.err.find("without --black and --white"), std::string::npos) << levels.err;
}
