#include "lucore/luImageFile.h"
#include "testsupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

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
    const struct {
        const char* name;
        bool supported;
    } cases[] = {
        {"a.FIT", true},         {"/x/y/m42.fits", true}, {"a.fits3p", true}, {"a.zip", true},
        {"a.jpg", true},         {"a.JPEG", false},       {"a.jpeg", false},  {"noext", false},
        {"a.NEF", true},         {"a.cr2", true},         {"a.avi", true},    {"a.tiff", true},
        {"dir.fit/file", false}, {"a.pef", true},         {"a.png", false},   {".fit", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(luImageFile::isSupported(c.name), c.supported) << c.name;
}

TEST(Factory, MissingFileLeavesTheErrorHeaderAlone) {
    set_errors("earlier", "failure");
    EXPECT_EQ(luImageFile::open("/no/such/file.fit"), nullptr);
    EXPECT_EQ(error_count(), 1u);
}

TEST(Factory, FoldersAndFifosAreNotOpened) {
    lutest::TempDir dir;
    std::filesystem::create_directory(dir.file("folder.fit"));
    ASSERT_EQ(::mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.nef").c_str(), 0600), 0);
    set_errors("earlier", "failure");
    for (const char* name : {"folder.fit", "pipe.jpg", "pipe.nef"}) {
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
