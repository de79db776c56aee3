/*
 * Checks what lumkit says when it cannot open or write something, and which compressed file names
 * it accepts. The tests build broken, locked or unsuitable inputs, run lumkit on them and search
 * standard error for the path and the reason. Output from a batch is first cut into one block per
 * failed file, so that every reason can be matched to its own file. Tests that rely on file
 * permissions go through a helper that gives up root rights.
 */
#include "cli_helpers.h"

#include "lucore/luImageFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using clitest::lumkit;
using clitest::Strings;

namespace {

/// The messages on standard error, one per failed file, each starting at
/// "Error reading file: " or at the "not found" text.
Strings messages_of(const std::string& err) {
    Strings blocks;
    std::size_t start = 0;
    while (start < err.size()) {
        // npos is the largest value of its type, so std::min treats "not found" as later than any
        // real position, and the nearer of the two headings wins.
        std::size_t next = std::string::npos;
        for (const char* head : {"\nError reading file: ", "\nSorry, File not found"})
            next = std::min(next, err.find(head, start + 1));
        // The block ends before the newline that starts the next heading. With "Error reading
        // file: A" and then "Sorry, File not found", the newline is at 21, so the first block is
        // characters 0 to 20 and the next begins at 22. Empty input gives no blocks; text before
        // the first heading becomes a block of its own.
        blocks.push_back(err.substr(start, next == std::string::npos ? next : next - start));
        start = next == std::string::npos ? err.size() : next + 1;
    }
    return blocks;
}

/// Runs `args` as an unprivileged user when the tests run as root, who
/// would not be stopped by file permissions.
lutest::CommandResult as_user(Strings args) {
    args.insert(args.begin(), lutest::program("lumkit"));
    // setpriv has to come before the program's path, which is why it is inserted after that.
    // Clearing the groups matters too, because a group kept from root could still grant access.
    if (geteuid() == 0)
        args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return lutest::run(args);
}

} // namespace

TEST(OpenMessages, CompressedFitsUnderTheNamesArchivesAndFpackGive) {
    lutest::TempDir dir;
    clitest::python(R"(
import gzip, shutil
d = (np.arange(40 * 30).reshape(30, 40) * 7).astype(np.int16)
fits.PrimaryHDU(d).writeto(sys.argv[1] + "/plain.fit")
for name in ["a.fits.gz", "b.fit.gz", "c.fts.gz", "D.FITS.GZ"]:
    with open(sys.argv[1] + "/plain.fit", "rb") as f, gzip.open(sys.argv[1] + "/" + name, "wb") as g:
        shutil.copyfileobj(f, g)
for name in ["e.fz", "f.fits.fz", "g.fit.fz"]:
    fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(d)]).writeto(sys.argv[1] + "/" + name)
)",
                    {dir.path().string()});
    for (const char* name :
         {"a.fits.gz", "b.fit.gz", "c.fts.gz", "D.FITS.GZ", "e.fz", "f.fits.fz", "g.fit.fz"}) {
        const auto r = lumkit({"header", dir.file(name)});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        // rfind with position 0 can match only at the start, so this tests that the output begins
        // with the size. numpy's shape (30, 40) is 40 wide and 30 high.
        EXPECT_EQ(r.out.rfind("Size:\t40 x 30\n", 0), 0u) << name << ": " << r.out;
        EXPECT_TRUE(luImageFile::isSupported(dir.file(name))) << name;
    }
    // These files do not exist: the name alone must be enough to refuse them. A .gz ending counts
    // only if a FITS extension comes before it.
    for (const char* name : {"x.gz", "x.txt.gz", "x.tar.gz"})
        EXPECT_FALSE(luImageFile::isSupported(name)) << name;
}

TEST(OpenMessages, EachFailureInABatchHasItsOwnReason) {
    lutest::TempDir dir;
    // One FITS block of 2880 bytes without a single valid card. bad2.fit below is the opposite:
    // its header is intact, but only 100 of the 240000 data bytes (400 x 300 x 2) are left.
    lutest::write_file(dir.file("bad1.fit"), std::string(2880, 'x'));
    clitest::python(R"(
fits.PrimaryHDU(np.zeros((300, 400), np.int16)).writeto(sys.argv[1])
with open(sys.argv[1], "r+b") as f:
    f.truncate(2880 + 100)
)",
                    {dir.file("bad2.fit")});
    fs::create_directory(dir.file("folder.fit"));
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // program has to look at the kind of file first, or this test would hang.
    ASSERT_EQ(::mkfifo(dir.file("pipe.fit").c_str(), 0600), 0);
    lutest::write_file(dir.file("notes.txt"), "not an image");
    const Strings names{"bad1.fit", "missing.fit", "folder.fit",
                        "pipe.fit", "notes.txt",   "bad2.fit"};
    Strings args{"header"};
    for (const auto& n : names)
        args.push_back(dir.file(n));
    const auto r = lumkit(args);
    EXPECT_EQ(r.status, 1);
    const Strings blocks = messages_of(r.err);
    // Has to be an ASSERT, because the loop and the checks after it index blocks by the position
    // of the name.
    ASSERT_EQ(blocks.size(), names.size()) << r.err;
    // In the same order as names. For the two damaged files only the name is required, as the
    // wording of the reason is left open.
    const struct {
        const char* reason;
        bool not_found;
    } expected[] = {
        {"bad1.fit", false},
        {"File not found", true},
        {" is a directory", false},
        {"not an image: ", false},
        {"lumkit reads images named ", false},
        {"bad2.fit", false},
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(blocks[i]);
        EXPECT_NE(blocks[i].find(dir.file(names[i])), std::string::npos);
        EXPECT_NE(blocks[i].find(expected[i].reason), std::string::npos);
        EXPECT_EQ(blocks[i].find("File not found") != std::string::npos, expected[i].not_found);
        for (std::size_t j = 0; j < names.size(); ++j)
            if (j != i) {
                // No message may mention another file of the batch, as would happen if the reason
                // of an earlier failure were carried over to the next.
                EXPECT_EQ(blocks[i].find(names[j]), std::string::npos) << names[j];
            }
    }
    EXPECT_NE(blocks[3].find(dir.file("pipe.fit") + " is a FIFO"), std::string::npos);
    EXPECT_NE(blocks[4].find(".fits.gz"), std::string::npos);
}

TEST(OpenMessages, AReadFailureIsNeverReportedAsAWriteFailure) {
    lutest::TempDir dir;
    // The unprivileged user must be able to enter the folder and write to it. Otherwise the folder
    // itself would cause the failure, and the locked file would not be what is tested.
    fs::permissions(dir.path(), fs::perms::all);
    clitest::python("fits.PrimaryHDU(np.ones((8, 8), np.uint16)).writeto(sys.argv[1])",
                    {dir.file("locked.fit")});
    fs::permissions(dir.file("locked.fit"), fs::perms::none);
    lutest::write_file(dir.file("junk.fit"), "SIMPLE  = nonsense");
    for (const std::string in : {"locked.fit", "junk.fit", "missing.fit"}) {
        const auto r = as_user({"save", dir.file(in), dir.file("out.fit")});
        EXPECT_EQ(r.status, 1) << in;
        EXPECT_EQ(r.err.find("could not write"), std::string::npos) << r.err;
        if (in == "locked.fit") {
            EXPECT_NE(r.err.find("cannot read " + dir.file(in) + ": Permission denied"),
                      std::string::npos)
                << r.err;
        }
    }
    // Checked after all three runs, which share this output name: none of them may have created
    // it.
    EXPECT_FALSE(fs::exists(dir.file("out.fit")));
}

TEST(OpenMessages, WriteFailuresAndVideosThatAreNoFilesSayWhy) {
    lutest::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    clitest::python("fits.PrimaryHDU(np.ones((8, 8), np.uint16)).writeto(sys.argv[1])",
                    {dir.file("in.fit")});
    fs::create_directory(dir.file("ro"));
    // Nobody gets write permission, but both the owner and others may enter. This covers a run as
    // an ordinary user, who owns the folder, and one as root, where the helper's user counts among
    // the others.
    fs::permissions(dir.file("ro"), fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    auto r = as_user({"save", dir.file("in.fit"), dir.file("ro/out.fit")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not write " + dir.file("ro/out.fit") + ": Permission denied"),
              std::string::npos)
        << r.err;
    ASSERT_EQ(::mkfifo(dir.file("pipe.avi").c_str(), 0600), 0);
    const std::string fifo = "not an image: " + dir.file("pipe.avi") + " is a FIFO";
    // Both subcommands must refuse the FIFO with the same words. No permissions are involved, so
    // these runs need no change of user.
    const std::pair<Strings, std::string> runs[] = {
        {{"avi", "info", dir.file("pipe.avi")}, fifo},
        {{"avi", "export", dir.file("pipe.avi"), "-o", dir.file("e")}, fifo},
        {{"avi", "info", dir.file("ro")}, dir.file("ro") + " is a directory"},
    };
    for (const auto& [args, reason] : runs) {
        r = lumkit(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    }
}
