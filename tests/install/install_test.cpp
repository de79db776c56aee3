// The suite as a user gets it: `cmake --install` into a temporary root, then
// the installed programs, libraries, CMake package, desktop files, man page,
// completion and manual, used from there.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;
using lutest::run;

namespace {

fs::path build_dir() {
    // Takes off the program's name and the folder that holds it: <build>/bin/lumkit gives <build>.
    return fs::path(lutest::program("lumkit")).parent_path().parent_path();
}

/// One installation under /usr in a temporary root, made once for all tests.
class Installed : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. CMake puts DESTDIR in front of the prefix, so
    // files meant for /usr land in the temporary root's usr/, while the installed files are still
    // set up for /usr. The result is only stored here; SetUp() judges it.
    static void SetUpTestSuite() {
        root = new lutest::TempDir;
        const std::string destdir = "DESTDIR=" + root->path().string();
        const auto result = run({"/usr/bin/env", destdir, "cmake", "--install",
                                 build_dir().string(), "--prefix", "/usr"});
        install_log = result.out + result.err;
        install_status = result.status;
    }
    static void TearDownTestSuite() {
        delete root;
        root = nullptr;
    }
    // After a failed installation, each test stops here with the log instead of failing later on
    // some missing file.
    void SetUp() override { ASSERT_EQ(install_status, 0) << install_log; }

    static fs::path usr() { return root->path() / "usr"; }
    static std::string bin(const std::string& name) { return (usr() / "bin" / name).string(); }
    /// The installed files whose path relative to usr/ matches `pattern`.
    static std::vector<fs::path> installed(const std::string& pattern) {
        // Folders and links count as entries too. The pattern may match any part of the path, so
        // callers anchor it with ^ and $ to get an exact count. The result follows the order of
        // the directory walk, which isn't sorted.
        std::vector<fs::path> found;
        const std::regex re(pattern);
        for (const auto& entry : fs::recursive_directory_iterator(usr()))
            if (std::regex_search(entry.path().lexically_relative(usr()).string(), re))
                found.push_back(entry.path());
        return found;
    }

    // Set only between SetUpTestSuite() and TearDownTestSuite(). usr(), bin() and installed()
    // dereference it, so they can't be used outside tests of this fixture.
    static lutest::TempDir* root;
    static std::string install_log;
    static int install_status;
};

lutest::TempDir* Installed::root = nullptr;
std::string Installed::install_log;
// Starts as a failure, so that only a finished installation can set it to 0.
int Installed::install_status = -1;

std::string sample_fits() {
    return lutest::testdata("fits-single/HorseHead.fits");
}

TEST_F(Installed, programsRunFromTheInstalledTreeAlone) {
    const auto version = run({bin("lumkit"), "--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_NE(version.out.find("lumkit "), std::string::npos) << version.out;

    const auto header = run({bin("lumkit"), "header", sample_fits()});
    EXPECT_EQ(header.status, 0) << header.err;
    EXPECT_NE(header.out.find("Size:"), std::string::npos) << header.out;

    lutest::TempDir out;
    const std::string shot = out.file("lumora.png");
    // The offscreen platform lets the program run without a display. A picture that isn't empty
    // shows that it got as far as drawing, which the exit status alone wouldn't tell.
    const auto lumora = run({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen",
                             "LUMORA_SCREENSHOT=" + shot, bin("Lumora"), sample_fits()});
    EXPECT_EQ(lumora.status, 0) << lumora.err;
    EXPECT_TRUE(fs::exists(shot) && fs::file_size(shot) > 0);
}

TEST_F(Installed, nothingLinksBackIntoTheBuildFolder) {
    std::vector<fs::path> files = installed("^bin/(lumkit|Lumora|Lumpeek)$");
    // The optional middle part allows for a folder such as lib/x86_64-linux-gnu. Ending in one
    // number picks the name liblucore.so.0 and passes over both the plain .so and a longer version
    // such as .so.0.1.0, so each library counts once.
    const auto libraries = installed(R"(^lib/(.*/)?lib(lucore|lufits|lucam|luclip)\.so\.[0-9]+$)");
    ASSERT_EQ(libraries.size(), 4u);
    files.insert(files.end(), libraries.begin(), libraries.end());
    // The modules that the libraries load beside themselves on first use.
    for (const char* module :
         {"luclip_reader", "lucam_decoder", "lucore_fft", "lucore_exif", "lufits_zip"}) {
        const auto found = installed(std::string(R"(^lib/(.*/)?lib)") + module + R"(\.so$)");
        ASSERT_EQ(found.size(), 1u) << module;
        files.push_back(found[0]);
    }
    // Three programs, four libraries and five modules. The count also catches a missing program,
    // which the pattern above would pass over silently.
    ASSERT_EQ(files.size(), 12u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        // ldd resolves the libraries as the loader would. LD_LIBRARY_PATH is removed because it
        // could lead to the build folder, or hide a library that the installed files can't find by
        // themselves.
        const auto ldd = run({"/usr/bin/env", "-u", "LD_LIBRARY_PATH", "ldd", file.string()});
        ASSERT_EQ(ldd.status, 0) << ldd.err;
        // A path into the build folder would mean that the program works only as long as that
        // folder exists.
        EXPECT_EQ(ldd.out.find(build_dir().string()), std::string::npos) << ldd.out;
        EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << ldd.out;
    }
}

TEST_F(Installed, librariesCarryVersionedSonames) {
    for (const std::string lib : {"lucore", "lufits", "lucam", "luclip"}) {
        SCOPED_TRACE(lib);
        const auto so = installed("^lib/(.*/)?lib" + lib + R"(\.so\.[0-9]+$)");
        ASSERT_EQ(so.size(), 1u);
        const auto dump = run({"objdump", "-p", so[0].string()});
        // The SONAME is the name that programs linked with the library ask for at run time, so it
        // must carry the version and agree with the installed name. The run of spaces belongs to
        // objdump's output and has to match exactly.
        EXPECT_NE(dump.out.find("SONAME               lib" + lib + ".so.0"), std::string::npos)
            << dump.out;
    }
}

// cfitsio, libtiff and libjpeg are opened on first use, so dpkg-shlibdeps cannot find them in
// what the package links: the package configuration names them itself.
TEST(Package, dependsOnTheLibrariesOpenedOnFirstUse) {
    // Reads the configuration in the build folder, so this test needs no installation and doesn't
    // use the fixture.
    std::ifstream config(build_dir() / "CPackConfig.cmake");
    ASSERT_TRUE(config) << build_dir();
    std::string line, depends;
    // rfind() with position 0 tests only the start of the line. If the variable is set more than
    // once, the last line counts, as it would in CMake.
    while (std::getline(config, line))
        if (line.rfind("set(CPACK_DEBIAN_PACKAGE_DEPENDS ", 0) == 0)
            depends = line;
    // The text includes the opening of the version condition, so a package named without a minimum
    // version fails.
    for (const char* package : {"libcfitsio10 (>= ", "libtiff6 (>= ", "libjpeg62-turbo (>= "})
        EXPECT_NE(depends.find(package), std::string::npos) << package << "\n" << depends;
}

TEST_F(Installed, otherProgramsBuildAgainstTheCMakePackageAndPkgConfig) {
    lutest::TempDir project;
    // A project of its own that knows the suite only through find_package(), as another
    // developer's would. Linking to Lumkit::lucore must be enough to bring in the include folder.
    lutest::write_file(project.file("CMakeLists.txt"),
                       "cmake_minimum_required(VERSION 3.25)\n"
                       "project(consumer CXX)\n"
                       "set(CMAKE_CXX_STANDARD 20)\n"
                       "find_package(Lumkit REQUIRED)\n"
                       "add_executable(consumer main.cpp)\n"
                       "target_link_libraries(consumer PRIVATE Lumkit::lucore)\n");
    // The program returns 1 if the image doesn't open, so its status checks the library at work
    // and not just the linking.
    lutest::write_file(project.file("main.cpp"),
                       "#include <lucore/luImageFile.h>\n"
                       "#include <cstdio>\n#include <memory>\n"
                       "int main(int, char** argv) {\n"
                       "    std::unique_ptr<luImageFile> image(luImageFile::open(argv[1]));\n"
                       "    if (!image) return 1;\n"
                       "    std::printf(\"%d x %d\\n\", image->xdim(), image->ydim());\n"
                       "}\n");
    const std::string build = project.file("build");
    // The prefix path leads find_package() to the temporary tree. The first flag string is made a
    // std::string because two plain literals can't be joined with +.
    const auto configure = run({"cmake", "-S", project.path().string(), "-B", build, "-G", "Ninja",
                                "-DCMAKE_PREFIX_PATH=" + usr().string(),
                                std::string("-DCMAKE_CXX_FLAGS=") + LUMKIT_CONSUMER_FLAGS});
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    const auto compile = run({"cmake", "--build", build});
    ASSERT_EQ(compile.status, 0) << compile.out << compile.err;
    // No library path is needed: CMake gives a program in its build folder a run path to the
    // shared libraries it links.
    const auto used = run({build + "/consumer", sample_fits()});
    EXPECT_EQ(used.status, 0) << used.err;
    EXPECT_NE(used.out.find(" x "), std::string::npos) << used.out;

    const auto pc = installed(R"(^lib/(.*/)?pkgconfig/lucore\.pc$)");
    ASSERT_EQ(pc.size(), 1u);
    // The .pc file is written for /usr, so the sysroot setting puts the temporary root before its
    // include and library folders. Asking for lucore alone must also yield -llufits.
    const auto flags = run({"/usr/bin/env", "PKG_CONFIG_PATH=" + pc[0].parent_path().string(),
                            "PKG_CONFIG_SYSROOT_DIR=" + root->path().string(), "pkg-config",
                            "--cflags", "--libs", "lucore"});
    EXPECT_EQ(flags.status, 0) << flags.err;
    EXPECT_NE(flags.out.find("-llucore"), std::string::npos) << flags.out;
    EXPECT_NE(flags.out.find("-llufits"), std::string::npos) << flags.out;
}

TEST_F(Installed, desktopEntriesMimeTypeAndAppStreamDataValidate) {
    const auto entries = installed(R"(^share/applications/.*\.desktop$)");
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.string());
        const auto valid = run({"desktop-file-validate", entry.string()});
        EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
        const std::string text = lutest::read_file(entry.string());
        // The semicolon ends an entry in the desktop file's list, so a longer type that merely
        // starts the same doesn't match.
        EXPECT_NE(text.find("image/fits;"), std::string::npos);
        EXPECT_NE(text.find("image/x-nikon-nef;"), std::string::npos);
        EXPECT_NE(text.find("video/x-msvideo;"), std::string::npos);
    }
    const auto metainfo = installed(R"(^share/metainfo/.*\.metainfo\.xml$)");
    ASSERT_EQ(metainfo.size(), 2u);
    for (const auto& file : metainfo) {
        // --no-net keeps the validator from checking web addresses, so the result doesn't depend
        // on a connection.
        const auto valid = run({"appstreamcli", "validate", "--no-net", file.string()});
        EXPECT_EQ(valid.status, 0) << file << valid.out << valid.err;
    }
    EXPECT_EQ(installed(R"(^share/icons/hicolor/scalable/apps/com\.brisholt\.Lumora\.svg$)").size(),
              1u);
    EXPECT_EQ(installed(R"(^share/icons/hicolor/48x48/apps/com\.brisholt\.Lumpeek\.png$)").size(),
              1u);

    // The MIME database built from the package knows FITS by name and by content.
    const auto update = run({"update-mime-database", (usr() / "share/mime").string()});
    // The tool works on the temporary tree and writes the globs2 and magic files there, which the
    // checks below read. The system's own database stays untouched.
    ASSERT_EQ(update.status, 0) << update.err;
    const std::string globs = lutest::read_file((usr() / "share/mime/globs2").string());
    // A line of globs2 reads weight:type:pattern. The colon before and the line break after make
    // the match exact, so "*.fits" can't pass for "*.fit".
    for (const std::string glob : {"*.fit", "*.fits", "*.fts", "*.fits.gz", "*.fz"})
        EXPECT_NE(globs.find(":image/fits:" + glob + "\n"), std::string::npos) << glob;
    const std::string magic = lutest::read_file((usr() / "share/mime/magic").string());
    // The number in a section head of the magic file is the priority of the rule.
    EXPECT_NE(magic.find("[80:image/fits]"), std::string::npos);
    EXPECT_NE(magic.find("SIMPLE  ="), std::string::npos);
}

TEST_F(Installed, manPageAndCompletionFollowTheHelpTexts) {
    const auto man = installed(R"(^share/man/man1/lumkit\.1$)");
    ASSERT_EQ(man.size(), 1u);
    const std::string page = lutest::read_file(man[0].string());
    // Each command needs a subsection of its own. The line break after the name keeps a longer
    // command from standing in for a shorter one.
    for (const std::string command : {"header", "save", "stars", "stack", "master", "calibrate",
                                      "diff", "convert", "avi info", "avi create", "avi export"})
        EXPECT_NE(page.find(".SS lumkit " + command + "\n"), std::string::npos) << command;
    const auto help = run({bin("lumkit"), "stack", "--help"});
    // The man page source writes each hyphen of an option as \-, while the help text has it plain,
    // so the same option is looked for in two spellings.
    EXPECT_NE(page.find("\\-\\-tolerance"), std::string::npos);
    EXPECT_NE(help.out.find("--tolerance"), std::string::npos);

    const auto completion = installed(R"(^share/bash-completion/completions/lumkit$)");
    ASSERT_EQ(completion.size(), 1u);
    // Plays the part of bash: it fills in the words typed and the index of the word under the
    // cursor, calls the completion function and prints the replies. Index 2 is the unfinished
    // option "--no-r", index 1 the unfinished command "st".
    const std::string script =
        "source '" + completion[0].string() +
        "'; COMP_WORDS=(lumkit stack --no-r); COMP_CWORD=2; _lumkit; echo ${COMPREPLY[*]};"
        " COMP_WORDS=(lumkit st); COMP_CWORD=1; _lumkit; echo ${COMPREPLY[*]}";
    const auto words = run({"bash", "-c", script});
    // The whole output is compared, so an extra suggestion fails as well as a missing one, and the
    // order "stars stack" counts too.
    EXPECT_EQ(words.out, "--no-rotate\nstars stack\n") << words.err;
}

TEST_F(Installed, manualLiesBesideTheProgramsWithEveryDialog) {
    const std::string pdf = bin("Lumkit.pdf");
    ASSERT_TRUE(fs::exists(pdf));
    const auto info = run({"pdfinfo", pdf});
    ASSERT_EQ(info.status, 0) << info.err;
    std::smatch pages;
    ASSERT_TRUE(std::regex_search(info.out, pages, std::regex(R"(Pages:\s+([0-9]+))")));
    EXPECT_GE(std::stoi(pages[1]), 5);
    // The last argument sends the text to standard output, and -layout keeps it arranged as on the
    // page.
    auto text = run({"pdftotext", "-layout", pdf, "-"});
    // The PDF's text has the font's ligatures: read them as their letters.
    for (const auto& [ligature, letters] :
         {std::pair<std::string, std::string>{"\xef\xac\x81", "fi"}, {"\xef\xac\x82", "fl"}})
        for (auto at = text.out.find(ligature); at != std::string::npos;
             at = text.out.find(ligature, at))
            text.out.replace(at, ligature.size(), letters);
    // These are compared after the ligatures are replaced. Otherwise a heading such as "FITS
    // files" could be missed because its "fi" is a single character in the PDF.
    for (const std::string heading :
         {"Processing ...", "Align & stack images (Deep Sky)", "Calibrate Images",
          "Batch convert images", "Create AVI from FITS sequence", "Export from AVI", "AVI Player",
          "Stars & triangles", "Watch Folder", "lumkit stars, stack", "FITS files", "Conventions"})
        EXPECT_NE(text.out.find(heading), std::string::npos) << heading;
}

} // namespace
