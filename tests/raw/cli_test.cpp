// lumkit on camera raw files: the global --bayer option, header and save.
#include "dng_fixture.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Puts the path of the program in front of the arguments; the result carries the exit status and
// the captured output and error texts.
lutest::CommandResult lumkit(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {lutest::program("lumkit")};
    argv.insert(argv.end(), args.begin(), args.end());
    return lutest::run(argv);
}

TEST(RawCli, HeaderListsTheDecodersPairs) {
    if (!lutest::have_testdata())
        GTEST_SKIP() << "no shared test data";
    const auto r = lumkit({"header", lutest::testdata("raw/RAW_NIKON_D1.NEF")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each text runs from the key over the tab to the line end, so a longer value such as 2000.
    // for Iso_speed would not match.
    for (const char* line :
         {"Make\tNikon\n", "Model\tD1\n", "Iso_speed\t200.\n", "ExposureTime\t4.e-003\n",
          "PixelXDimension\t2012.\n", "PixelYDimension\t1324.\n",
          "DateTimeCameraClock\t2000.11.19 13:01:50\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

TEST(RawCli, BayerOptionChoosesTheLayoutOfASavedPsd) {
    lutest::TempDir dir;
    rawtest::DngFixture f;
    // The smallest value written is black + 1 = 65, so a zero in the saved file can only mean a
    // sample that the layout left empty.
    f.fill_distinct();
    const std::string in = dir.file("frame.dng");
    ASSERT_TRUE(f.write(in));
    // Red plane of an RGGB layout: only even rows and even columns are set.
    const std::string check = R"(
import sys, numpy as np
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'8BPS', data[:4]
h, w = int.from_bytes(data[14:18], 'big'), int.from_bytes(data[18:22], 'big')
planes = np.frombuffer(data[40:], '>u2').reshape(3, h, w)
red = planes[0]
nonzero = red != 0
print(w, h, int(nonzero[0::2, 0::2].sum()), int(nonzero.sum()), int(red[0, 0]), int(red[0, 2]))
)";
    // The sensor data is the same in both passes. With RAW_BGGR the red cells are at odd rows and
    // odd columns, so the even positions count 0 while the total stays at a quarter of the pixels.
    for (const auto& [bayer, red_at_origin] :
         {std::pair<std::string, bool>{"RAW_RGGB", true}, {"RAW_BGGR", false}}) {
        SCOPED_TRACE(bayer);
        const std::string out = dir.file(bayer + ".psd");
        const auto r = lumkit({"--bayer", bayer, "save", in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        // The script reads pixels from a fixed offset of 40 bytes, which holds only while the
        // saved PSD has empty sections between its header and its uncompressed planes.
        const auto py = lutest::run_python(check, {out});
        ASSERT_EQ(py.status, 0) << py.err;
        const int quarter = f.width * f.height / 4;
        // For RAW_RGGB this is "32 24 192 192 65 79": 32 * 24 / 4 cells, then values 0 and 2 of
        // the fixture, 64 + 1 and 64 + 1 + 14.
        const std::string expected =
            red_at_origin
                ? "32 24 " + std::to_string(quarter) + " " + std::to_string(quarter) + " " +
                      std::to_string(f.values[0]) + " " + std::to_string(f.values[2]) + "\n"
                : "32 24 0 " + std::to_string(quarter) + " 0 0\n";
        EXPECT_EQ(py.out, expected);
    }
}

TEST(RawCli, UnknownBayerLabelIsAUsageError) {
    // The label differs from a valid one only in case. The error must name the option, not the
    // input file, which this test never creates.
    const auto r = lumkit({"--bayer", "raw_bggr", "header", "x.nef"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--bayer"), std::string::npos) << r.err;
}

// LibRaw and FFmpeg come with their modules on first use: a FITS job loads neither.
TEST(RawCli, TheProgramLinksNeitherLibRawNorFfmpeg) {
    // ldd also lists indirect dependencies, so a library pulled in through liblucam would show up
    // here too.
    const auto ldd = lutest::run({"/usr/bin/ldd", lutest::program("lumkit")});
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    for (const char* library : {"libraw", "libavcodec", "libavformat", "libswscale"})
        EXPECT_EQ(ldd.out.find(library), std::string::npos) << library << "\n" << ldd.out;
}

TEST(RawCli, AMissingDecoderModuleIsReportedAndOtherFilesStillRead) {
    lutest::TempDir dir;
    rawtest::DngFixture f;
    f.fill_distinct();
    const std::string raw = dir.file("frame.nef");
    ASSERT_TRUE(f.write(raw));
    // lucam alone in a folder of its own: the module it looks for beside itself is absent.
    const std::filesystem::path lib = dir.path() / "lib";
    std::filesystem::create_directory(lib);
    // canonical() follows symbolic links to the real file; the copy then gets the name that the
    // loader asks for.
    const auto lucam = std::filesystem::canonical(
        std::filesystem::path(lutest::program("lumkit")).parent_path() / "../lib/liblucam.so.0");
    std::filesystem::copy_file(lucam, lib / "liblucam.so.0");
    // Passed through env, so it affects only the child process. The loader then finds the lone
    // copy of lucam first.
    const std::string env = "LD_LIBRARY_PATH=" + lib.string();

    const auto r = lutest::run({"/usr/bin/env", env, lutest::program("lumkit"), "header", raw});
    EXPECT_NE(r.status, 0);
    // Two separate pieces, because the temporary folder's path stands between them.
    for (const char* part : {"the camera raw decoder is missing (", "/lib/liblucam_decoder.so: "})
        EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;

    const std::string fits = dir.file("still.fit");
    // This run goes without the changed library path, so the decoder is found and a FITS file can
    // be made. Reading that file under the changed path then shows that only raw files need the
    // module.
    const auto made = lutest::run({lutest::program("lumkit"), "save", raw, fits});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto h = lutest::run({"/usr/bin/env", env, lutest::program("lumkit"), "header", fits});
    EXPECT_EQ(h.status, 0) << h.err;
}

} // namespace
