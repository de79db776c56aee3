/*
 * Checks how whole lumkit runs behave at the edges: an image that does not fit in memory, header
 * text with control characters, a batch with one broken file, and interruption by Ctrl-C. Each
 * test makes its own input files, starts the program as a separate process, and judges it by its
 * exit status, its printed text and the files it leaves. The text checks mostly go through one
 * helper that picks out the lines containing a given part.
 */
#include "cli_helpers.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using clitest::lumkit;
using clitest::Strings;

namespace {

/// Lines of `text` that contain `part`.
Strings lines_with(const std::string& text, const std::string& part) {
    Strings lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further line break find() gives npos, and min() turns that into the end of the
        // text, so an unfinished last line still counts. For "a\nb" the lines are "a" and "b".
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        // An empty part is found in any string, so passing "" returns the lines unfiltered, blank
        // ones included.
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace

TEST(Run, AnImageTooLargeForMemoryEndsWithItsSize) {
    lutest::TempDir dir;
    // A valid 16-bit FITS of 100000 x 90000 pixels: a sparse file of 18 GB
    // whose 32-bit working copy (36 GB) no machine of ours can hold.
    clitest::python(R"(
h = fits.Header([("SIMPLE", True), ("BITPIX", 16), ("NAXIS", 2), ("NAXIS1", 100000),
                 ("NAXIS2", 90000), ("BZERO", 32768), ("BSCALE", 1)])
head = h.tostring().encode()
with open(sys.argv[1], "wb") as f:
    f.write(head)
    f.truncate(len(head) + (100000 * 90000 * 2 + 2879) // 2880 * 2880)
)",
                    {dir.file("huge.fit")});
    // The working copy takes 100000 x 90000 x 4 = 36,000,000,000 bytes. Divided by 1,048,576 that
    // is about 34332.3, and the message is expected to show the next whole number.
    const std::string size = "not enough memory for a 100000 x 90000 image (34333 MB)";
    const Strings runs[] = {
        {"save", dir.file("huge.fit"), dir.file("out.fit")},
        {"convert", "-q", "-o", dir.file("cnv"), dir.file("huge.fit")},
        {"stack", "-q", "-o", dir.file("st.fit"), dir.file("huge.fit"), dir.file("huge.fit")},
    };
    for (const auto& args : runs) {
#ifdef __SANITIZE_ADDRESS__
        // AddressSanitizer's operator new aborts where it should throw.
        if (args[0] == "stack")
            continue;
#endif
        // Under AddressSanitizer, a refused allocation must reach the program.
        Strings command{"env", "ASAN_OPTIONS=allocator_may_return_null=1",
                        lutest::program("lumkit")};
        // The command starts with env, so the setting holds for the child process and leaves the
        // environment of the test itself alone.
        command.insert(command.end(), args.begin(), args.end());
        const auto r = lutest::run(command);
        // The exact status 1 matters, since a process that died from an uncaught exception or was
        // killed would also give something other than 0.
        EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(size), std::string::npos) << args[0] << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.file("out.fit")));
}

TEST(Run, HeaderValuesStayOnTheirLine) {
    lutest::TempDir dir;
    clitest::python(R"(
fits.PrimaryHDU(np.zeros((4, 4), np.uint16)).writeto(sys.argv[1])
exif = Image.Exif()
exif[0x010E] = "first line\nsecond line\r\nthird\tcolumn"
Image.new("RGB", (8, 6), (10, 20, 30)).save(sys.argv[2], exif=exif)
)",
                    {dir.file("t.fit"), dir.file("d.jpg")});
    const auto r = lumkit({"header", dir.file("t.fit"), dir.file("d.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Line breaks and tabs inside a value have to come out as two visible characters, a backslash
    // and a letter. Printed raw, "second line" would land on a line of its own.
    EXPECT_EQ(lines_with(r.out, "first line"),
              Strings{"ImageDescription\tfirst line\\nsecond line\\r\\nthird\\tcolumn"})
        << r.out;
    // Output is either a "==> " banner or a key, one tab and a value. A blank line has no tab and
    // would fail here too.
    for (const std::string& line : lines_with(r.out, ""))
        EXPECT_TRUE(line.rfind("==> ", 0) == 0 || std::count(line.begin(), line.end(), '\t') == 1)
            << line;
}

TEST(Run, ProgressReachesTheEndAndMessagesArePrintedWhole) {
    lutest::TempDir dir;
    Strings args{"convert", "-o", dir.file("out")};
    for (const char* name : {"a.fit", "b.fit", "c.fit"}) {
        clitest::python("fits.PrimaryHDU(np.arange(16, dtype=np.uint16).reshape(4, 4))"
                        ".writeto(sys.argv[1])",
                        {dir.file(name)});
        args.push_back(dir.file(name));
    }
    lutest::write_file(dir.file("bad.fit"), std::string(2880, 'x'));
    // Index 5 is where c.fit stands, behind "convert", "-o", the folder, a.fit and b.fit, so the
    // broken file comes third and a good one follows it.
    args.insert(args.begin() + 5, dir.file("bad.fit"));
    const auto r = lumkit(args);
    EXPECT_EQ(r.status, 1);
    const Strings counts = lines_with(r.err, "lumkit convert: ");
    ASSERT_GE(counts.size(), 4u) << r.err;
    // The fourth count has to be 4/4, so the file that failed is counted as done as well.
    EXPECT_EQ(counts[3].rfind("lumkit convert: 4/4", 0), 0u) << r.err;
    // The reader's message comes whole, between two progress lines.
    const std::size_t message = r.err.find("Error reading file: " + dir.file("bad.fit") + "\n");
    ASSERT_NE(message, std::string::npos) << r.err;
    const std::size_t next = r.err.find("lumkit convert: ", message);
    // If no progress line follows, next is npos and the length is cut at the end of the text, so
    // the block is then the rest of the output.
    const std::string block = r.err.substr(message, next - message);
    EXPECT_NE(block.find("cfitsio"), std::string::npos) << block;
    EXPECT_EQ(r.err[message - 1], '\n');
}

TEST(Run, ASecondCtrlCEndsTheRunAtOnceAndLeavesNoTemporaries) {
    lutest::TempDir dir;
    // The second and third files take long enough to decompress (about half
    // a second, which nothing interrupts) for both signals to come while one
    // of them is still being read: files are converted ahead.
    clitest::python(R"(
fits.PrimaryHDU(np.zeros((100, 100), np.uint16)).writeto(sys.argv[1] + "/a.fit")
for name in ["b", "c"]:
    fits.CompImageHDU(np.arange(3000 * 4000, dtype=np.uint32).reshape(3000, 4000),
                      compression_type="GZIP_1").writeto(sys.argv[1] + "/" + name + ".fit")
)",
                    {dir.path().string()});
    const Strings args{lutest::program("lumkit"), "convert",         "-o",
                       dir.file("out"),           dir.file("a.fit"), dir.file("b.fit"),
                       dir.file("c.fit")};
    const auto once = lutest::run_interrupted(args, 1);
    // 130 is 128 plus the number of SIGINT, 2, the status shells use for an interrupted command.
    // Here the program ends by itself after reporting how far it got.
    EXPECT_EQ(once.status, 130) << once.err;
    EXPECT_NE(once.err.find("lumkit convert: interrupted after "), std::string::npos) << once.err;
    // The first run's files must go, or the check of leftovers below would judge them along with
    // those of the second run.
    fs::remove_all(dir.file("out"));
    const auto twice = lutest::run_interrupted(args, 1, 2);
    // A negative status stands for death by that signal, in contrast to the orderly exit with 130
    // above.
    EXPECT_EQ(twice.status, -SIGINT) << twice.err;
    for (const auto& e : fs::directory_iterator(dir.file("out")))
        EXPECT_EQ(e.path().extension(), ".fit") << e.path();
}
