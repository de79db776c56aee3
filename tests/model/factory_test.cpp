/*
 * Checks which paths luImageFile accepts and what the user is told when opening fails. Readers
 * leave their messages in an error header shared by the whole process and guarded by a mutex. The
 * tests therefore plant an entry of their own before opening, then look at the count or the final
 * message to see what the failed open did. Folders, FIFOs and locked files are made in a temporary
 * directory.
 */
#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"
#include "testsupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Leaves exactly one entry. Clearing and adding happen under one lock, so a thread that takes the
// same mutex never finds the header empty in between.
void set_errors(const std::string& key, const std::string& value) {
    std::lock_guard lock(luImageFile::errors_mutex());
    luImageFile::errors().clear();
    luImageFile::errors().push_back(key, value);
}

std::size_t error_count() {
    std::lock_guard lock(luImageFile::errors_mutex());
    return luImageFile::errors().size();
}

} // namespace

TEST(Factory, IsSupportedByExtension) {
    // Upper case is accepted, but only the end of the file name counts: "dir.fit/file" has its dot
    // in the folder and ".fit" has nothing before it. A .gz needs a FITS extension in front, so
    // "a.fits.gz" passes and "a.tar.gz" does not, while .fz is enough alone.
    const struct {
        const char* name;
        bool supported;
    } cases[] = {
        {"a.FIT", true},         {"/x/y/m42.fits", true}, {"a.fits3p", true},  {"a.zip", true},
        {"a.jpg", true},         {"a.JPEG", false},       {"a.jpeg", false},   {"noext", false},
        {"a.NEF", true},         {"a.cr2", true},         {"a.avi", true},     {"a.tiff", true},
        {"dir.fit/file", false}, {"a.pef", true},         {"a.png", false},    {".fit", false},
        {"a.fits.gz", true},     {"A.FIT.GZ", true},      {"a.fts.gz", true},  {"a.fz", true},
        {"a.fits.fz", true},     {"a.gz", false},         {"a.tar.gz", false}, {".gz", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(luImageFile::isSupported(c.name), c.supported) << c.name;
}

TEST(Factory, MissingFileLeavesTheErrorHeaderAlone) {
    set_errors("earlier", "failure");
    EXPECT_EQ(luImageFile::open("/no/such/file.fit"), nullptr);
    // Still 1: the missing file neither added a message nor emptied the header.
    EXPECT_EQ(error_count(), 1u);
}

TEST(Factory, FoldersAndFifosAreNotOpened) {
    lutest::TempDir dir;
    std::filesystem::create_directory(dir.file("folder.fit"));
    // A plain open of a FIFO for reading waits until a writer comes, so trying to read one would
    // hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.nef").c_str(), 0600), 0);
    set_errors("earlier", "failure");
    for (const char* name : {"folder.fit", "pipe.jpg", "pipe.nef"}) {
        // The pointer owns whatever open returns, so an unexpected success is freed as well.
        std::unique_ptr<luImageFile> f(luImageFile::open(dir.file(name)));
        EXPECT_EQ(f, nullptr) << name;
    }
    EXPECT_EQ(error_count(), 1u);
}

TEST(Factory, UnlistedAndMissingExtensionsFailCleanly) {
    lutest::TempDir dir;
    lutest::write_file(dir.file("photo.jpeg"), "not really a jpeg");
    lutest::write_file(dir.file("noext"), "plain bytes");
    lutest::write_file(dir.file("notes.txt"), "text");
    for (const char* name : {"photo.jpeg", "noext", "notes.txt"}) {
        std::unique_ptr<luImageFile> f(luImageFile::open(dir.file(name)));
        EXPECT_EQ(f, nullptr) << name;
    }
}

TEST(Factory, FailureMessagesGiveTheReasonAndNeverCallAnExistingFileNotFound) {
    lutest::TempDir dir;
    std::filesystem::create_directory(dir.file("folder.fit"));
    ASSERT_EQ(::mkfifo(dir.file("pipe.fit").c_str(), 0600), 0);
    lutest::write_file(dir.file("notes.txt"), "text");
    lutest::write_file(dir.file("locked.fit"), "x");
    ::chmod(dir.file("locked.fit").c_str(), 0);
    const std::string failed = "Error reading file: ";
    // Only the missing file gets the "not found" wording. The others name the path first and give
    // the reason after a blank line.
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {"missing.fit", "Sorry, File not found, or this format may not be supported: \n" +
                            dir.file("missing.fit")},
        {"folder.fit",
         failed + dir.file("folder.fit") + "\n\n" + dir.file("folder.fit") + " is a directory"},
        {"pipe.fit", failed + dir.file("pipe.fit") + "\n\nnot an image: " + dir.file("pipe.fit") +
                         " is a FIFO"},
        {"notes.txt", failed + dir.file("notes.txt") + "\n\nthis format may not be supported"},
        {"locked.fit", failed + dir.file("locked.fit") + "\n\ncannot read " +
                           dir.file("locked.fit") + ": Permission denied"},
    };
    for (const auto& c : cases) {
        if (c.name == "locked.fit" && ::geteuid() == 0)
            continue; // root reads it anyway
        // What an earlier file left in the error header does not explain this one.
        set_errors("Error", "an earlier file");
        EXPECT_EQ(luImageFile::open(dir.file(c.name)), nullptr);
        if (c.name == "notes.txt") { // a file whose reader left no message
            std::lock_guard lock(luImageFile::errors_mutex());
            // With the header empty there is no recorded reason, so the general one must appear.
            // In the other rows the planted "an earlier file" must not turn up in the text.
            luImageFile::errors().clear();
        }
        EXPECT_EQ(lu_open_failure_message(dir.file(c.name)), c.message);
    }
    // Only the path is judged here: notes.txt exists and can be read, so there is no problem to
    // report, although it is not an image.
    EXPECT_EQ(lu_path_problem(dir.file("notes.txt")), "");
}
