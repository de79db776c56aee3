/*
 * Checks the PSD writer byte by byte on a two-pixel image, then its refusals.
 */
#include "lucam/luRawFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

TEST(Psd, TwoByOneImageHasPlanesRedGreenBlue) {
    lutest::TempDir dir;
    // All twelve bytes differ, so any swap of bytes, colours or pixels shows.
    unsigned short px[6] = {0x0102, 0x0304, 0x0506, 0x0708, 0x090a, 0x0b0c}; // B G R, B G R
    const std::string path = dir.file("x.psd");
    ASSERT_TRUE(luRawFile::saveToPsd(path, px, 2, 1));
    const std::string bytes = lutest::read_file(path);
    // The 12 bytes are 2 pixels * 3 colours * 2 bytes.
    ASSERT_EQ(bytes.size(), 40u + 12u);
    EXPECT_EQ(bytes.substr(0, 4), "8BPS");
    const std::string expected_header("\0\x01\0\0\0\0\0\0\0\x03\0\0\0\x01\0\0\0\x02\0\x10\0\x03"
                                      "\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
                                      36);
    EXPECT_EQ(bytes.substr(4, 36), expected_header);
    // Red is each pixel's third sample, so 0x0506 and 0x0b0c come first, high byte leading.
    const std::string planes("\x05\x06\x0b\x0c\x03\x04\x09\x0a\x01\x02\x07\x08", 12);
    EXPECT_EQ(bytes.substr(40), planes);
}

TEST(Psd, RefusesNullPixelsAndUnwritablePaths) {
    lutest::TempDir dir;
    unsigned short px[3] = {1, 2, 3};
    EXPECT_FALSE(luRawFile::saveToPsd(dir.file("a.psd"), nullptr, 1, 1));
    EXPECT_FALSE(luRawFile::saveToPsd(dir.file("missing/a.psd"), px, 1, 1));
    // This device can be opened, but writing to it fails as on a full disk.
    EXPECT_FALSE(luRawFile::saveToPsd("/dev/full", px, 1, 1));
}
