/*
 * Checks how luFolderList lists a folder and steps through its images. load() fills the list and
 * leaves no current position; browse() then moves forward or back, opens what it finds and removes
 * entries that do not open. The fixture puts unreadable files between readable ones, so both
 * directions have to skip some.
 */
#include "lucore/luFolderList.h"
#include "testsupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// A valid 2 x 2 BITPIX 8 FITS file, written by hand.
std::string tiny_fits() {
    std::string header;
    for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                    8",
                             "NAXIS   =                    2", "NAXIS1  =                    2",
                             "NAXIS2  =                    2", "END"}) {
        std::string c(card);
        // A FITS card is exactly 80 characters, padded with blanks and without a line end.
        c.resize(80, ' ');
        header += c;
    }
    // FITS data comes in blocks of 2880 bytes: the six cards take 480 and blanks fill the rest.
    // The four pixels get a second block, padded with zeros.
    header.resize(2880, ' ');
    std::string data("\x01\x02\x03\x04", 4);
    data.resize(2880, '\0');
    return header + data;
}

class FolderListTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.fit", "c.fit", "e.fit"})
            lutest::write_file(dir.file(name), tiny_fits());
        lutest::write_file(dir.file("b.fit"), "not a FITS file");
        lutest::write_file(dir.file("d.txt"), "notes");
        // Has an image's extension, so it can be left out only by looking at the file type.
        std::filesystem::create_directory(dir.file("sub.fit"));
        folder = dir.path().string() + "/";
    }

    // Turns a null result into text, so a failed browse shows as a mismatch instead of a crash.
    std::string name_of(const std::unique_ptr<luImageFile>& f) {
        return f ? std::filesystem::path(f->path()).filename().string() : "(none)";
    }

    lutest::TempDir dir;
    std::string folder;
    luFolderList list;
};

} // namespace

TEST_F(FolderListTest, ListsFilesInByteOrderWithoutFolders) {
    // All five files count, even d.txt and the broken b.fit, because nothing is opened yet.
    EXPECT_EQ(list.load(folder), 5u);
    EXPECT_EQ(list.paths().front(), folder + "a.fit");
    EXPECT_EQ(list.current(), nullptr);
    list.set_current(folder + "c.fit");
    ASSERT_NE(list.current(), nullptr);
    EXPECT_EQ(*list.current(), folder + "c.fit");
}

TEST_F(FolderListTest, BrowsesCircularlyAndDropsWhatDoesNotOpen) {
    list.load(folder);
    EXPECT_EQ(name_of(list.browse(true)), "a.fit");
    EXPECT_EQ(name_of(list.browse(true)), "c.fit"); // b.fit dropped, c tried next
    // Only b.fit has gone; d.txt stays listed until browsing reaches it.
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(name_of(list.browse(true)), "e.fit"); // d.txt dropped
    EXPECT_EQ(name_of(list.browse(true)), "a.fit"); // wraps round
    EXPECT_EQ(name_of(list.browse(false)), "e.fit");
    EXPECT_EQ(list.size(), 3u);
}

TEST_F(FolderListTest, BackwardFromNoPositionStartsAtTheLast) {
    list.load(folder);
    EXPECT_EQ(name_of(list.browse(false)), "e.fit");
    // d.txt lies between e and c and is dropped on this step.
    EXPECT_EQ(name_of(list.browse(false)), "c.fit");
    EXPECT_EQ(name_of(list.browse(false)), "a.fit"); // b.fit dropped on the way
}

TEST(FolderList, EmptiesWhenItsOnlyFileCannotBeRead) {
    lutest::TempDir dir;
    lutest::write_file(dir.file("only.fit"), "garbage");
    luFolderList list;
    list.load(dir.path().string() + "/");
    // The search has to end once the last entry is dropped, rather than go round for ever.
    EXPECT_EQ(list.browse(true), nullptr);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.current(), nullptr);
    EXPECT_EQ(list.browse(false), nullptr);
}

TEST(FolderList, FolderOfAPath) {
    // The slash is kept, which is the form the tests above pass to load().
    EXPECT_EQ(lu_folder_of("/data/m42 1.fit"), "/data/");
    EXPECT_EQ(lu_folder_of("m42.fit"), "");
}
