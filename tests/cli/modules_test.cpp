// FFTW, libexif and libzip come with their modules on first use: a FITS job
// loads none of them, and a missing module fails only what needs it.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(Modules, TheProgramLinksNeitherFftwNorLibexifNorLibzip) {
    const auto ldd = lutest::run({"/usr/bin/ldd", lutest::program("lumkit")});
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    for (const char* library : {"libfftw3f", "libexif", "libzip"})
        EXPECT_EQ(ldd.out.find(library), std::string::npos) << library << "\n" << ldd.out;
}

/// Two frames of a disc, one shifted, a JPEG picture and the first frame zipped.
void write_inputs(const lutest::TempDir& dir) {
    const auto made = lutest::run_python(R"(
import sys, zipfile
import numpy as np
from astropy.io import fits
from PIL import Image
folder = sys.argv[1]
y, x = np.mgrid[0:64, 0:64]
for name, cx in (('a.fit', 30.0), ('b.fit', 33.0)):
    disc = np.where((x - cx) ** 2 + (y - 32.0) ** 2 < 144, 20000, 1000).astype(np.int16)
    fits.PrimaryHDU(disc).writeto(folder + '/' + name)
Image.new('RGB', (16, 8), (200, 100, 50)).save(folder + '/pic.jpg')
with zipfile.ZipFile(folder + '/a.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.write(folder + '/a.fit', 'a.fit')
)",
                                         {dir.path().string()});
    ASSERT_EQ(made.status, 0) << made.err;
}

TEST(Modules, AMissingModuleIsReportedAndFitsFilesStillRead) {
    lutest::TempDir dir;
    write_inputs(dir);
    const fs::path built = fs::path(lutest::program("lumkit")).parent_path() / "../lib";
    struct Case {
        const char* library;
        std::vector<std::string> args;
        int status;
        const char* text;
        const char* module;
    };
    const std::string a = dir.file("a.fit"), b = dir.file("b.fit");
    const Case cases[] = {
        {"liblucore.so.0",
         {"stack", "-q", "-o", dir.file("s.fit"), a, b, "--align", "planetary"},
         1,
         "the Fourier transform module is missing (",
         "/liblucore_fft.so: "},
        {"liblucore.so.0",
         {"header", dir.file("pic.jpg")},
         0,
         "the EXIF reader is missing (",
         "/liblucore_exif.so: "},
        {"liblufits.so.0",
         {"header", dir.file("a.zip")},
         1,
         "the zip reader is missing (",
         "/liblufits_zip.so: "},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The library alone in a folder of its own: the module it looks for beside itself is
        // absent.
        const fs::path lib = dir.path() / ("lib" + std::to_string(n++));
        fs::create_directory(lib);
        fs::copy_file(fs::canonical(built / c.library), lib / c.library);
        std::vector<std::string> argv{"/usr/bin/env", "LD_LIBRARY_PATH=" + lib.string(),
                                      lutest::program("lumkit")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = lutest::run(argv);
        EXPECT_EQ(r.status, c.status) << c.module << "\n" << r.err;
        const std::string said = r.out + r.err;
        for (const char* part : {c.text, c.module})
            EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
        const auto h = lutest::run({"/usr/bin/env", "LD_LIBRARY_PATH=" + lib.string(),
                                    lutest::program("lumkit"), "header", a});
        EXPECT_EQ(h.status, 0) << c.module << "\n" << h.err;
    }
}

TEST(Modules, EachModuleWorksWhereItStands) {
    lutest::TempDir dir;
    write_inputs(dir);
    const std::string stacked = dir.file("s.fit");
    const auto stack = lutest::run({lutest::program("lumkit"), "stack", "-q", "-o", stacked,
                                    dir.file("a.fit"), dir.file("b.fit"), "--align", "planetary"});
    EXPECT_EQ(stack.status, 0) << stack.err;
    EXPECT_TRUE(fs::exists(stacked));
    const auto jpg = lutest::run({lutest::program("lumkit"), "header", dir.file("pic.jpg")});
    EXPECT_EQ(jpg.status, 0) << jpg.err;
    EXPECT_EQ(jpg.out.find("is missing"), std::string::npos) << jpg.out;
    const auto zip = lutest::run({lutest::program("lumkit"), "header", dir.file("a.zip")});
    EXPECT_EQ(zip.status, 0) << zip.err;
    EXPECT_NE(zip.out.find("NAXIS1"), std::string::npos) << zip.out;
}

} // namespace
