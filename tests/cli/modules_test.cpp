// FFTW, libexif and libzip come with their modules on first use, and cfitsio,
// libtiff and libjpeg are opened on the first call: a job loads only what it
// uses, and a missing module or library fails only what needs it.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ldd resolves the libraries of the program and, in turn, those that they need. A dependency that
// came in through one of the project's own libraries would therefore be found too.
TEST(Modules, TheProgramLinksNeitherFftwNorLibexifNorLibzip) {
    const auto ldd = lutest::run({"/usr/bin/ldd", lutest::program("lumkit")});
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    for (const char* library : {"libfftw3f", "libexif", "libzip"})
        EXPECT_EQ(ldd.out.find(library), std::string::npos) << library << "\n" << ldd.out;
}

// Uses two tools because they answer different questions. readelf shows only what one file itself
// asks for, so the program and both libraries are examined one by one; ldd then covers everything
// that is loaded at start, which also catches an indirect dependency.
TEST(Modules, NeitherLibraryNorProgramNeedsCfitsioLibtiffOrLibjpeg) {
    const fs::path lib = fs::path(lutest::program("lumkit")).parent_path() / "../lib";
    for (const std::string& file : {lutest::program("lumkit"), (lib / "liblucore.so.0").string(),
                                    (lib / "liblufits.so.0").string()}) {
        const auto dynamic = lutest::run({"/usr/bin/readelf", "-d", file});
        ASSERT_EQ(dynamic.status, 0) << dynamic.err;
        // A check on the check: without any NEEDED entry in the output, the searches below would
        // succeed merely because there was nothing to search.
        EXPECT_NE(dynamic.out.find("(NEEDED)"), std::string::npos) << file;
        for (const char* library : {"libcfitsio", "libtiff", "libjpeg"})
            EXPECT_EQ(dynamic.out.find(library), std::string::npos) << file << ": " << library;
    }
    const auto ldd = lutest::run({"/usr/bin/ldd", lutest::program("lumkit")});
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    for (const char* library : {"libcfitsio", "libtiff", "libjpeg", "libcurl"})
        EXPECT_EQ(ldd.out.find(library), std::string::npos) << library << "\n" << ldd.out;
}

/// Two frames of a disc, one shifted, a JPEG picture and the first frame zipped.
void write_inputs(const lutest::TempDir& dir) {
    // The discs have a radius of 12 pixels (144 is its square) and centres at x = 30 and x = 33,
    // so aligning the two frames means finding a shift of 3 pixels. The zip holds a copy of a.fit,
    // which lets the zip reader be tested with a file known to be readable by itself.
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
Image.new('RGB', (16, 8), (200, 100, 50)).save(folder + '/pic.tif')
with zipfile.ZipFile(folder + '/a.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.write(folder + '/a.fit', 'a.fit')
)",
                                         {dir.path().string()});
    // ASSERT_EQ returns from this function only, which is why it has to return void; the calling
    // test carries on after the failure has been recorded.
    ASSERT_EQ(made.status, 0) << made.err;
}

TEST(Modules, AMissingModuleIsReportedAndFitsFilesStillRead) {
    lutest::TempDir dir;
    write_inputs(dir);
    const fs::path built = fs::path(lutest::program("lumkit")).parent_path() / "../lib";
    // One job that needs a module: the library that loads it, the arguments, the expected exit
    // status and two pieces of the message. The text stops at the opening parenthesis, and the
    // module's file name is searched separately, so the path in between may vary.
    struct Case {
        const char* library;
        std::vector<std::string> args;
        int status;
        const char* text;
        const char* module;
    };
    const std::string a = dir.file("a.fit"), b = dir.file("b.fit");
    // The JPEG case expects status 0, unlike the others: without the EXIF reader the picture's
    // header can still be shown, so the loss is only reported. The stack and the zip file cannot
    // be handled at all without their modules.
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
    // Numbers the folders lib0, lib1 and lib2. Two cases use liblucore.so.0, and copy_file throws
    // if its target already exists, so they cannot share a folder.
    int n = 0;
    for (const Case& c : cases) {
        // The library alone in a folder of its own: the module it looks for beside itself is
        // absent.
        const fs::path lib = dir.path() / ("lib" + std::to_string(n++));
        fs::create_directory(lib);
        // The copy has to carry the soname, since that is the name the loader looks for in
        // LD_LIBRARY_PATH.
        fs::copy_file(fs::canonical(built / c.library), lib / c.library);
        // env sets the variable for the child alone, so the test process and later runs are not
        // affected.
        std::vector<std::string> argv{"/usr/bin/env", "LD_LIBRARY_PATH=" + lib.string(),
                                      lutest::program("lumkit")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = lutest::run(argv);
        EXPECT_EQ(r.status, c.status) << c.module << "\n" << r.err;
        // Both streams are joined, so the test does not depend on which of them carries the
        // message.
        const std::string said = r.out + r.err;
        for (const char* part : {c.text, c.module})
            EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
        // The same incomplete set of libraries must still read a plain FITS file, which shows that
        // the missing module harms only the jobs that use it.
        const auto h = lutest::run({"/usr/bin/env", "LD_LIBRARY_PATH=" + lib.string(),
                                    lutest::program("lumkit"), "header", a});
        EXPECT_EQ(h.status, 0) << c.module << "\n" << h.err;
    }
}

// Runs lumkit with the libraries of the given folder searched first. The status is handed back
// unchecked because several callers expect a failure.
lutest::CommandResult run_with_libraries(const fs::path& folder, std::vector<std::string> args) {
    std::vector<std::string> argv{"/usr/bin/env", "LD_LIBRARY_PATH=" + folder.string(),
                                  lutest::program("lumkit")};
    argv.insert(argv.end(), args.begin(), args.end());
    return lutest::run(argv);
}

// lufits and lucore built to open a soname that does not exist (tests/cli/CMakeLists.txt)
// stand for a system without that library: the jobs that need it fail with the loader's
// reason, every other job runs.
TEST(Modules, AMissingLibraryFailsOnlyTheJobsThatNeedIt) {
    lutest::TempDir dir;
    write_inputs(dir);
    const std::string a = dir.file("a.fit"), jpg = dir.file("pic.jpg"), tif = dir.file("pic.tif");
    // For each absent library, the folder that holds the special build, the message, and the files
    // whose reading must fail or succeed without it. The three input files are spread over both
    // lists, so every library is tested against every format.
    struct Case {
        const char* folder;
        const char* text;
        std::vector<std::string> failing;
        std::vector<std::string> working;
    };
    const Case cases[] = {
        {"cfitsio",
         "the FITS library is missing (libcfitsio-absent.so.10: cannot open shared object",
         {a},
         {jpg, tif}},
        {"tiff",
         "the TIFF library is missing (libtiff-absent.so.6: cannot open shared object file",
         {tif},
         {a, jpg}},
        {"jpeg",
         "the JPEG library is missing (libjpeg-absent.so.62: cannot open shared object file",
         {jpg},
         {a, tif}},
    };
    for (const Case& c : cases) {
        const fs::path folder = fs::path(LUMKIT_ABSENT_DIR) / c.folder;
        // Asking for the version reads no image. It has to succeed, or the failures below could
        // come from a program that does not even start.
        const auto version = run_with_libraries(folder, {"--version"});
        EXPECT_EQ(version.status, 0) << c.folder << "\n" << version.err;
        for (const std::string& file : c.failing) {
            const auto r = run_with_libraries(folder, {"header", file});
            EXPECT_EQ(r.status, 1) << c.folder << " " << file;
            EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
        }
        for (const std::string& file : c.working) {
            const auto r = run_with_libraries(folder, {"header", file});
            // The status alone would miss a library that is opened needlessly and whose absence is
            // merely reported, so the message is ruled out as well.
            EXPECT_EQ(r.status, 0) << c.folder << " " << file << "\n" << r.out << r.err;
            EXPECT_EQ((r.out + r.err).find("library is missing"), std::string::npos) << r.out;
        }
    }
}

TEST(Modules, AWriterWithoutItsLibraryFailsAndLeavesNoFile) {
    lutest::TempDir dir;
    write_inputs(dir);
    for (const char* format : {"tif", "jpg"}) {
        const fs::path out = dir.path() / format;
        fs::create_directory(out);
        // The name of the format and that of the folder differ: "tif" needs the build in "tiff",
        // "jpg" the one in "jpeg". Wrapping the literal in std::string makes == compare the
        // characters instead of two pointers.
        const fs::path folder =
            fs::path(LUMKIT_ABSENT_DIR) / (format == std::string("tif") ? "tiff" : "jpeg");
        const auto r = run_with_libraries(
            folder, {"convert", "-q", "-o", out.string(), "--format", format, dir.file("a.fit")});
        EXPECT_EQ(r.status, 1) << format << "\n" << r.out << r.err;
        const std::string library = format == std::string("tif") ? "TIFF" : "JPEG";
        // The output of a.fit is named a_b with the format as its extension. For "tif" the message
        // must thus contain the path ending in a_b.tif, followed by ": the TIFF library is missing
        // (".
        const std::string said = "could not write " + (out / "a_b.").string() + format + ": the " +
                                 library + " library is missing (";
        EXPECT_NE((r.out + r.err).find(said), std::string::npos) << said << "\n" << r.out << r.err;
        // The folder was made for this run, so a single entry would mean that the failed writer
        // left an empty or partial file behind.
        EXPECT_TRUE(fs::is_empty(out)) << format;
    }
}

// The counterpart to the missing-module test: the same three jobs with the modules in their normal
// place. Without it, a module that never loads anywhere could go unnoticed.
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
    // The status proves little here, as this job also ends with 0 when the EXIF reader is absent;
    // only the missing message shows that the module was loaded.
    EXPECT_EQ(jpg.out.find("is missing"), std::string::npos) << jpg.out;
    const auto zip = lutest::run({lutest::program("lumkit"), "header", dir.file("a.zip")});
    EXPECT_EQ(zip.status, 0) << zip.err;
    // NAXIS1 is a card of the FITS file inside the archive, so finding it shows that the member
    // was unpacked and read.
    EXPECT_NE(zip.out.find("NAXIS1"), std::string::npos) << zip.out;
}

} // namespace
