// Corrupt, truncated and hostile files fail cleanly with cfitsio's messages.
#include "fits_helpers.h"
#include "lufits/luFitsFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// One 2880-byte header block of 80-column cards.
std::string header_block(const std::vector<std::string>& cards) {
    // A block holds 36 cards of 80 characters, so at most 35 may be passed. With more, the resize
    // would cut off the END card.
    std::string h;
    // Padding before cutting gives exactly 80 characters for short and long cards alike, which
    // keeps the next card on its column.
    for (const auto& c : cards)
        h += (c + std::string(80, ' ')).substr(0, 80);
    h += (std::string("END") + std::string(80, ' ')).substr(0, 80);
    h.resize(2880, ' ');
    return h;
}

std::string card(const std::string& key, const std::string& value) {
    std::string k = (key + "        ").substr(0, 8);
    // The value is set flush right to column 30, which is 8 for the key, 2 for "= " and 20 for the
    // value: "16" gets 18 spaces in front. The min() keeps the unsigned subtraction from wrapping
    // round when a value is longer than 20.
    return k + "= " + std::string(20 - std::min<std::size_t>(20, value.size()), ' ') + value;
}

// NAXIS1 comes first in axes and is the row length. An empty list gives NAXIS = 0 and no axis
// cards.
std::string image_header(int bitpix, const std::vector<long>& axes) {
    std::vector<std::string> cards = {card("SIMPLE", "T"), card("BITPIX", std::to_string(bitpix)),
                                      card("NAXIS", std::to_string(axes.size()))};
    for (std::size_t i = 0; i < axes.size(); ++i)
        cards.push_back(card("NAXIS" + std::to_string(i + 1), std::to_string(axes[i])));
    return header_block(cards);
}

/// The reason of a failed open, or "" when the file opens.
std::string open_error(const std::string& path) {
    luFitsFile f;
    if (f.open(path, true))
        return {};
    // After a failed open the object still holds key and value pairs, and the reason is stored
    // among them under "Error".
    for (const auto& c : f)
        if (c.first == "Error")
            return c.second;
    return "(no reason)";
}

/// open_error() as an unprivileged user, for permission checks when the
/// tests run as root.
std::string open_error_unprivileged(const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "(no pipe)";
    // Giving up root cannot be undone, so it happens in a child process while the tests go on with
    // their rights. The child leaves through _exit, so it neither runs further tests nor flushes
    // buffers copied from the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The group has to change first, because after setuid the process no longer has the right
        // to change it.
        const std::string e =
            ::setgid(65534) == 0 && ::setuid(65534) == 0 ? open_error(path) : "(setuid failed)";
        (void)!::write(fds[1], e.data(), e.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string e;
    char buffer[512];
    // read() returns 0 once no write end is open, which is why the parent closes its own copy
    // first. Waiting for the child comes after the loop, so the child cannot hang on a full pipe.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        e.append(buffer, std::size_t(n));
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return e;
}

bool has_key(const luFitsFile& f, const std::string& key) {
    for (const auto& c : f)
        if (c.first == key)
            return true;
    return false;
}

TEST(FitsBadInput, FailsCleanlyWithMessages) {
    lutest::TempDir d;
    // The seed is fixed and the standard prescribes the sequence of mt19937, so the noise is the
    // same in each run and a failure can be repeated.
    std::mt19937 rng(7);
    std::string noise(5000, '\0');
    for (char& c : noise)
        c = char(rng());
    // A 4 x 4 image of 16-bit pixels needs 32 bytes, and FITS fills its data up to a block of
    // 2880. The truncated case below keeps 10 of those bytes.
    const std::string good = image_header(16, {4, 4}) + std::string(2880, '\0');
    // Strings with a zero byte inside are built with an explicit length, or they would end at that
    // byte. In huge32.fit the claimed size is 2000000000 x 2000000000 x 8 = 3.2e19 bytes, more
    // than 64 bits can hold, so a plain product would wrap to a smaller number.
    const struct {
        const char* name;
        std::string bytes;
        bool from_cfitsio; ///< cfitsio's own messages are expected
    } cases[] = {
        {"empty.fit", "", true},
        {"random.fit", noise, true},
        {"truncated_header.fit", good.substr(0, 1000), true},
        {"truncated_data.fit", good.substr(0, 2880 + 10), false},
        {"huge.fit", image_header(16, {100000, 100000}), false},
        {"huge32.fit", image_header(-64, {2000000000, 2000000000}), false},
        {"naxis1_zero.fit", image_header(16, {0, 10}), false},
        {"naxis_zero.fit", image_header(16, {}), false},
        {"bad_bitpix.fit", image_header(17, {4, 4}) + std::string(2880, '\0'), true},
        {"gzip_garbage.fit", std::string("\x1f\x8b\x08\x00garbage", 12), false},
        {"zip_garbage.zip", std::string("PK\x03\x04garbage", 11), false},
        {"bzip2.fit", std::string("BZh91AY&SY"), false},
        // cfitsio takes any "PK" for a zip and allocates what its trailer says.
        {"pk.fit", "PK.bz2" + std::string(40, '\xff'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lutest::write_file(d.file(c.name), c.bytes);
        luFitsFile f;
        EXPECT_FALSE(f.open(d.file(c.name), true));
        EXPECT_FALSE(f.is_open());
        // Asking for pixels after a failed open has to be harmless and give null.
        EXPECT_EQ(f.image_long(), nullptr);
        EXPECT_TRUE(has_key(f, "Error"));
        // A false flag means that cfitsio's messages are not required, and their presence is no
        // failure either.
        if (c.from_cfitsio) {
            EXPECT_TRUE(has_key(f, "cfitsio"));
        }
        // The same file goes through the general way of opening images too, which reports failure
        // by a null result.
        EXPECT_EQ(fitstest::open_image(d.file(c.name)), nullptr);
    }
}

TEST(FitsBadInput, ErrorsReachTheFactory) {
    lutest::TempDir d;
    lutest::write_file(d.file("huge.fit"), image_header(16, {100000, 100000}));
    EXPECT_EQ(fitstest::open_image(d.file("huge.fit")), nullptr);
    // The error list is shared by the whole process, so the lock is held as long as the iterator
    // into it is in use.
    std::lock_guard lock(luImageFile::errors_mutex());
    auto it = luImageFile::errors().find("Error");
    ASSERT_NE(it, luImageFile::errors().end());
    EXPECT_NE(it->second.find("100000 x 100000"), std::string::npos) << it->second;
}

TEST(FitsBadInput, GzipThatClaimsMoreThanItHolds) {
    lutest::TempDir d;
    // A few kilobytes of gzip inflating to 10 MiB under a header that claims
    // 20000 x 20000 16-bit pixels (800 MB).
    fitstest::astropy(R"(
import gzip
hdr = fits.Header()
hdr['SIMPLE'] = True
hdr['BITPIX'] = 16
hdr['NAXIS'] = 2
hdr['NAXIS1'] = 20000
hdr['NAXIS2'] = 20000
with gzip.open(sys.argv[1], 'wb', compresslevel=9) as z:
    z.write(hdr.tostring().encode())
    block = bytes(1 << 20)
    for _ in range(10):
        z.write(block)
)",
                      {d.file("bomb.fit")});
    luFitsFile f;
    // The file on disk is small by nature, so its size alone proves nothing. The refusal has to
    // come from 800 MB claimed against roughly 10 MiB of inflated content.
    EXPECT_FALSE(f.open(d.file("bomb.fit"), true));
    EXPECT_TRUE(has_key(f, "Error"));
}

TEST(FitsBadInput, CorruptExtensionsAndTilesAreRefusedBeforeCfitsioTrustsThem) {
    lutest::TempDir d;
    // patch() rewrites the first 30 bytes of a card, so no offset behind it moves. The 6 x 8 image
    // is stored as one tile per row, each with an 8-byte descriptor of length and offset, so the
    // compressed bytes start 6 x 8 = 48 bytes after the first table row. The bytes 7f ff ff 00
    // make a length of 2147483392.
    fitstest::astropy(R"(
import io
d = sys.argv[1]
def card(name, value):
    return (name.ljust(8) + '= ' + str(value).rjust(20)).encode()
def patch(data, name, value):
    i = data.index(name.ljust(8).encode() + b'= ')
    return data[:i] + card(name, value) + data[i + 30:]
def tile_compressed(method):
    b = io.BytesIO()
    img = np.arange(48, dtype=np.int16).reshape(6, 8)
    fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(img, compression_type=method)]).writeto(b)
    return b.getvalue()
good = tile_compressed('GZIP_1')
rice = tile_compressed('RICE_1')
open(d + '/rice_block0.fit', 'wb').write(patch(rice, 'ZVAL1', 0))
open(d + '/complex_param.fit', 'wb').write(patch(rice, 'ZVAL2', '(2'))
open(d + '/good_tiles.fit', 'wb').write(good)
open(d + '/zero_tile.fit', 'wb').write(patch(good, 'ZTILE1', 0))
open(d + '/garbled_tile.fit', 'wb').write(patch(good, 'ZTILE2', '1BZ'))
open(d + '/garbled_rows.fit', 'wb').write(patch(good, 'NAXIS2', '%  6'))
i = good.index(b'NAXIS2  = ')
open(d + '/garbled_key.fit', 'wb').write(good[:i + 4] + b'\xaa\xcd' + good[i + 6:])
# The first tile's heap descriptor claims 2 GB of compressed bytes.
row = good.index(b'END' + b' ' * 77, 2880) // 2880 * 2880 + 2880
open(d + '/huge_tile.fit', 'wb').write(good[:row] + b'\x7f\xff\xff\x00' + good[row + 4:])
# A corrupt deflate stream in the first tile: cfitsio's inflate loop never ends.
corrupt = bytes.fromhex('1f8b0800000000000403ab546a663b18f83080e38d4babcaf33fdd0400eb2dd3fb')
heap = row + 48
open(d + '/endless_tile.fit', 'wb').write(good[:heap] + corrupt[:36] + good[heap + 36:])
b = io.BytesIO()
fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns([fits.Column('a', 'J', array=[1])]),
              fits.ImageHDU(np.zeros((2, 2), dtype=np.uint16))]).writeto(b)
open(d + '/tfields.fit', 'wb').write(patch(b.getvalue(), 'TFIELDS', 100000000))
)",
                      {d.path().string()});
    luFitsFile good;
    // The unpatched file has to open and give its last pixel, 47, so that the refusals below can
    // be put down to the patches.
    ASSERT_TRUE(good.open(d.file("good_tiles.fit"), true));
    std::unique_ptr<std::uint32_t[]> pixels(good.image_long());
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[47], 47u);
    // Some of the damage sits in the header and some in the tile data, yet open() itself has to
    // refuse each of these files, before pixels are asked for.
    for (const char* name :
         {"zero_tile.fit", "garbled_tile.fit", "huge_tile.fit", "endless_tile.fit", "tfields.fit",
          "rice_block0.fit", "garbled_rows.fit", "garbled_key.fit"}) {
        luFitsFile f;
        EXPECT_FALSE(f.open(d.file(name), true)) << name;
        EXPECT_TRUE(has_key(f, "Error")) << name;
    }
}

TEST(FitsBadInput, DirectoriesUnreadableAndMissingFilesSayWhy) {
    lutest::TempDir d;
    const std::string missing = d.file("missing.fit"), folder = d.file("folder.fit"),
                      fifo = d.file("fifo.fit"), locked = d.file("locked.fit"),
                      huge = d.file("huge.fit");
    std::filesystem::create_directory(folder);
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not
    // look at the file type first would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Apart from its mode the file is a valid image, so the missing permission is the one thing
    // that can stop it.
    lutest::write_file(locked, image_header(16, {4, 4}) + std::string(2880, '\0'));
    ::chmod(locked.c_str(), 0);
    lutest::write_file(huge, image_header(16, {100000, 100000}) + std::string(2880, '\0'));
    EXPECT_EQ(open_error(missing), "cannot read " + missing + ": No such file or directory");
    EXPECT_EQ(open_error(folder), folder + " is a directory");
    EXPECT_EQ(open_error(fifo), "not an image: " + fifo + " is a FIFO");
    // Root may read a file whatever its mode says, so under root the check runs in a child with an
    // ordinary user id.
    EXPECT_EQ(::geteuid() == 0 ? open_error_unprivileged(locked) : open_error(locked),
              "cannot read " + locked + ": Permission denied");
    // 100000 x 100000 x 2 gives 20000000000 bytes, and the header adds 2880. The file has one
    // header block and one data block, 5760 bytes.
    EXPECT_EQ(open_error(huge), "the header claims 100000 x 100000 pixels (20000000000 bytes) "
                                "from byte 2880, 20000002880 bytes in all, but the file holds "
                                "only 5760 bytes");
}

TEST(FitsBadInput, ShortLastBlockReadsTheSamePixelsEveryTime) {
    lutest::TempDir d;
    // FITS stores the high byte first. The 100 pixels take 200 bytes, and the usual filling up to
    // 2880 is left out on purpose, so the pixels are complete and just the padding is missing.
    std::string data;
    for (int i = 0; i < 100; ++i)
        data += {char(i >> 8), char(i & 0xff)};
    lutest::write_file(d.file("short.fit"), image_header(16, {10, 10}) + data);
    luFitsFile f;
    ASSERT_TRUE(f.open(d.file("short.fit"), true));
    // A second read from the same open object must give the same values, so the first one may not
    // leave the reader in a state that spoils it.
    for (int pass = 0; pass < 2; ++pass) {
        std::unique_ptr<std::uint32_t[]> pixels(f.image_long());
        ASSERT_NE(pixels, nullptr) << pass;
        EXPECT_EQ(pixels[0], 0u);
        EXPECT_EQ(pixels[99], 99u);
    }
}

} // namespace
