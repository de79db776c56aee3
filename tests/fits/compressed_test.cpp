// Tile-compressed images: every layout that astropy writes opens and reads as
// astropy reads it, and corrupt tile streams fail cleanly.
#include "fits_helpers.h"
#include "lufits/luFitsFile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

/// Python that writes `compressed(name, method, data, **options)`: the image
/// as astropy writes it, plus `expected(name, data)`: the values as astropy
/// decodes them, one integer per line, rounded as the reader rounds.
const char* const writers = R"(
d = sys.argv[1]
rng = np.random.default_rng(3)
y, x = np.mgrid[0:40, 0:56]
sky = rng.normal(300, 9, (40, 56)) + 9000 * np.exp(-((x - 20) ** 2 + (y - 14) ** 2) / 8.0)
def compressed(name, method, data, **options):
    hdu = fits.CompImageHDU(data, compression_type=method, **options)
    hdu.header['OBJECT'] = 'M 13'
    fits.HDUList([fits.PrimaryHDU(), hdu]).writeto(d + '/' + name)
def expected(name):
    with fits.open(d + '/' + name) as h:
        v = np.asarray(h[1].data, dtype=np.float64).ravel()
    open(d + '/' + name + '.txt', 'w').write('\n'.join(str(int(np.floor(max(a, 0) + 0.5))) for a in v))
)";

/// Rewrites the table header of a compressed file: `layout` moves the Z cards
/// behind 45 COMMENT cards with comments of their own, spaces values freely
/// with long comments, or marks the image as one that came from an extension.
const char* const layouts = R"(
def cards_of(data):
    start = 2880
    cards = []
    while True:
        c = data[start + 80 * len(cards): start + 80 * len(cards) + 80]
        cards.append(c)
        if c.startswith(b'END     '):
            break
    end = start + (80 * len(cards) + 2879) // 2880 * 2880
    return cards[:-1], end
def free_form(c, comment):
    key, value = c[:8], c[10:].split(b' /')[0].strip()
    return (key + b'= ' + value + b'   /' + comment).ljust(80)[:80]
def relayout(name, layout, out):
    data = open(d + '/' + name, 'rb').read()
    cards, end = cards_of(data)
    z = [c for c in cards if c.startswith(b'Z')]
    rest = [c for c in cards if not c.startswith(b'Z')]
    if layout == 'moved':
        filler = [('COMMENT   filler card %d' % i).ljust(80).encode() for i in range(45)]
        cards = rest + filler + [free_form(c, b' My special comment') for c in z]
    elif layout == 'spacing':
        long = b'a comment that runs on to the last column of the card ' * 2
        cards = rest[:8] + [free_form(c, long) for c in z] + rest[8:]
    elif layout == 'extension':
        extra = [b"ZTENSION= 'IMAGE   '           / My special comment",
                 b'ZPCOUNT =                    0 / My special PCOUNT comment',
                 b'ZGCOUNT =                    1 / My special GCOUNT comment']
        cards = cards + [c.ljust(80) for c in extra]
    header = b''.join(cards) + b'END'.ljust(80)
    header = header.ljust((len(header) + 2879) // 2880 * 2880)
    open(d + '/' + out, 'wb').write(data[:2880] + header + data[end:])
    open(d + '/' + out + '.txt', 'w').write(open(d + '/' + name + '.txt').read())
)";

std::vector<long long> expected_values(const std::string& path) {
    std::ifstream in(path);
    std::vector<long long> v;
    // Reading stops at the end or at the first thing that is not a number. A missing file gives an
    // empty vector, which the caller has to check for.
    for (long long x = 0; in >> x;)
        v.push_back(x);
    return v;
}

/// The largest difference between what the reader gives and `expected`; -1
/// when the file does not open or its pixels cannot be read.
long long worst_difference(const std::string& path, const std::vector<long long>& expected) {
    luFitsFile f;
    if (!f.open(path, true))
        return -1;
    // The caller owns the array that image_long() returns, and unique_ptr frees it on each way
    // out.
    std::unique_ptr<std::uint32_t[]> pixels(f.image_long());
    // Both sides are widened before the multiplication, so the product is not limited to the range
    // of the dimension type.
    const std::size_t n = std::size_t(f.params().xdim()) * std::size_t(f.params().ydim());
    // A different number of pixels also counts as unreadable, since comparing by index would then
    // run past one of the two arrays.
    if (!pixels || n != expected.size())
        return -1;
    long long worst = 0;
    // The unsigned pixel is made signed first. Otherwise 299 against an expected 300 could wrap
    // round to a huge number instead of giving a difference of 1.
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::llabs(static_cast<long long>(pixels[i]) - expected[i]));
    return worst;
}

// Each of the 11 methods is tried with the header as astropy writes it and in three other layouts,
// 44 files in all. In the moved layout 45 filler cards come before the Z cards. A header block
// holds 36 cards, so a reader that looks at the first block alone would miss them.
TEST(FitsCompressed, EveryMethodAndHeaderLayoutOpensAndReadsAsAstropyDoes) {
    lutest::TempDir d;
    // Integer images must match exactly. For floats the reader and astropy may land on different
    // sides of a half: 300.499 rounds to 300 and 300.501 to 301, so a difference of 1 is accepted.
    const struct {
        const char* name;
        const char* python;
        long long tolerance; ///< quantised floats may round the other way
    } methods[] = {
        {"rice_i16", "compressed(n, 'RICE_1', sky.astype(np.int16))", 0},
        {"gzip1_i16", "compressed(n, 'GZIP_1', sky.astype(np.int16))", 0},
        {"gzip2_i32", "compressed(n, 'GZIP_2', (sky * 50).astype(np.int32))", 0},
        {"plio_i16", "compressed(n, 'PLIO_1', sky.astype(np.int16))", 0},
        {"hcomp_i16", "compressed(n, 'HCOMPRESS_1', sky.astype(np.int16), tile_shape=(8, 56))", 0},
        {"hcomp_i32",
         "compressed(n, 'HCOMPRESS_1', (sky * 50).astype(np.int32), "
         "tile_shape=(8, 56))",
         0},
        {"rice_f32_dither1", "compressed(n, 'RICE_1', sky.astype(np.float32), quantize_method=1)",
         1},
        {"rice_f32_dither2", "compressed(n, 'RICE_1', sky.astype(np.float32), quantize_method=2)",
         1},
        {"rice_f32_nodither", "compressed(n, 'RICE_1', sky.astype(np.float32), quantize_method=-1)",
         1},
        {"hcomp_f32", "compressed(n, 'HCOMPRESS_1', sky.astype(np.float32), tile_shape=(8, 56))",
         1},
        {"gzip2_f32_lossless",
         "compressed(n, 'GZIP_2', sky.astype(np.float32), quantize_level=0.0)", 1},
    };
    std::string code = std::string(writers) + layouts;
    // The name goes into the Python variable n, which the snippet in the table uses for its file.
    // expected() must run before relayout(), because relayout() copies the text file with the
    // values. The layouts change the header and leave the compressed data alone, so the same
    // values hold for them.
    for (const auto& m : methods)
        code += std::string("n = '") + m.name + ".fits'\n" + m.python + "\nexpected(n)\n" +
                "for layout in ('moved', 'spacing', 'extension'):\n"
                "    relayout(n, layout, layout + '_' + n)\n";
    // The snippets are joined into a single script, so Python and astropy start once for the whole
    // table.
    fitstest::astropy(code, {d.path().string()});
    for (const auto& m : methods)
        for (const std::string layout : {"", "moved_", "spacing_", "extension_"}) {
            // The empty prefix is the untouched file. The others give names such as
            // moved_rice_i16.fits, put together just as the script does it.
            const std::string name = layout + m.name + ".fits";
            const auto expected = expected_values(d.file(name + ".txt"));
            // Without this check a missing list of values would show up later as a file that did
            // not read, which points to the wrong place.
            ASSERT_FALSE(expected.empty()) << name;
            const long long worst = worst_difference(d.file(name), expected);
            // worst_difference() returns -1 for a file it cannot read, and -1 would pass the upper
            // limit below, so the lower bound is needed as well.
            EXPECT_GE(worst, 0) << name << " did not read";
            EXPECT_LE(worst, m.tolerance) << name;
        }
}

TEST(FitsCompressed, ImageFromAnExtensionKeepsItsHeaderWithoutTheTableKeys) {
    lutest::TempDir d;
    // The extension layout adds ZTENSION, ZPCOUNT and ZGCOUNT, the cards that mark a compressed
    // image as having been an extension before compression.
    fitstest::astropy(std::string(writers) + layouts + R"(
compressed('c.fits', 'RICE_1', sky.astype(np.int16))
expected('c.fits')
relayout('c.fits', 'extension', 'ext.fits')
)",
                      {d.path().string()});
    luFitsFile f;
    ASSERT_TRUE(f.open(d.file("ext.fits"), true));
    std::vector<std::string> keys;
    // The keys are gathered in the order in which the reader gives them, so the check of the first
    // four tests their order as well as their presence.
    for (const auto& c : f)
        keys.push_back(c.first);
    // The range of four keys below needs at least that many elements, so the test has to stop here
    // if there are fewer.
    ASSERT_GE(keys.size(), 4u);
    // The reader has to present the picture as a plain image: SIMPLE comes first although the file
    // has an XTENSION table at this place, and BITPIX and the axes follow as in an ordinary
    // primary header.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
              (std::vector<std::string>{"SIMPLE", "BITPIX", "NAXIS", "NAXIS1"}));
    // These cards describe the table that holds the tiles, or are the Z copies of image cards.
    // Left in, they would tell a user of the header about a table that no longer exists once the
    // image is decoded.
    for (const char* table_key : {"XTENSION", "TFIELDS", "TTYPE1", "ZIMAGE", "ZCMPTYPE", "ZTILE1",
                                  "ZVAL1", "ZTENSION", "ZPCOUNT", "ZNAXIS", "PCOUNT"})
        EXPECT_EQ(std::count(keys.begin(), keys.end(), table_key), 0) << table_key;
    // OBJECT is set on the image when it is written. Finding it once shows that dropping the table
    // cards neither loses nor doubles a card of the image itself.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "OBJECT"), 1);
}

/// Python that corrupts the tiles of compressed files: `tile(data, row)` is
/// the (heap offset, length) of a row's stream, `put` patches bytes.
const char* const corrupters = R"(
import struct
def table(data):
    h = fits.Header.fromstring(data[2880:].split(b'END' + b' ' * 77)[0].decode() + 'END')
    start = 2880 + (data[2880:].index(b'END' + b' ' * 77) // 80 + 1 + 35) // 36 * 2880
    return h, start
def tile(data, row):
    h, start = table(data)
    n, off = struct.unpack('>ii', data[start + h['NAXIS1'] * row: start + h['NAXIS1'] * row + 8])
    return start + h['NAXIS1'] * h['NAXIS2'] + h.get('THEAP', 0) + off, n, start + h['NAXIS1'] * row
def put(data, at, raw):
    return data[:at] + raw + data[at + len(raw):]
)";

TEST(FitsCompressed, CorruptTileStreamsAreRefusedBeforeCfitsioDecodesThem) {
    lutest::TempDir d;
    // Each patch keeps the file length, so the offsets of the other tiles stay right. The zeros
    // case keeps the first 2 or 4 bytes of a stream, puts one code byte behind them and fills the
    // remaining n - first - 1 bytes with zeros, n in all. The cut cases leave the stream as it is
    // and write a smaller length into its descriptor.
    fitstest::astropy(std::string(writers) + corrupters + R"(
compressed('rice.fits', 'RICE_1', sky.astype(np.int16))
compressed('rice_float.fits', 'RICE_1', sky.astype(np.float32), quantize_method=1)
compressed('hcomp.fits', 'HCOMPRESS_1', sky.astype(np.int16), tile_shape=(8, 56))
compressed('hcomp32.fits', 'HCOMPRESS_1', (sky * 50).astype(np.int32), tile_shape=(8, 56))
compressed('plio.fits', 'PLIO_1', sky.astype(np.int16))
def save(name, data):
    open(d + '/' + name, 'wb').write(data)
for src, first, code in (('rice.fits', 2, b'\x10'), ('rice_float.fits', 4, b'\x08')):
    data = open(d + '/' + src, 'rb').read()
    heap, n, desc = tile(data, 5)
    # A block coded with fs = 0, then nothing but zero bytes: the decoder ran
    # on through memory looking for the next set bit.
    save('zeros_' + src, put(data, heap + first, code + b'\x00' * (n - first - 1)))
    # The stream of the row is cut to 5 bytes: the decoder read past its end.
    save('cut_' + src, put(data, desc, struct.pack('>i', 5)))
data = open(d + '/hcomp.fits', 'rb').read()
heap, n, desc = tile(data, 1)
# The stream claims a 400 x 56 image in an 8 x 56 tile: the decoder wrote past the tile.
save('big_hcomp.fits', put(data, heap + 2, struct.pack('>i', 400)))
save('cut_hcomp.fits', put(data, desc, struct.pack('>i', 30)))
data = open(d + '/hcomp32.fits', 'rb').read()
heap, n, desc = tile(data, 0)
save('big_hcomp32.fits', put(data, heap + 6, struct.pack('>i', 5000)))
data = open(d + '/plio.fits', 'rb').read()
heap, n, desc = tile(data, 3)
# The line list claims more words than the tile holds.
save('long_plio.fits', put(data, heap + 4, struct.pack('>h', 30000)))
)",
                      {d.path().string()});
    for (const char* name :
         {"zeros_rice.fits", "cut_rice.fits", "zeros_rice_float.fits", "cut_rice_float.fits",
          "big_hcomp.fits", "cut_hcomp.fits", "big_hcomp32.fits", "long_plio.fits"}) {
        luFitsFile f;
        // The header of these files is intact, so opening has to succeed. The damage lies in the
        // compressed streams and comes to light when the pixels are asked for.
        ASSERT_TRUE(f.open(d.file(name), true)) << name << ": the header still reads";
        // One bad tile makes the whole read fail with null, so no partly decoded picture is handed
        // out. Should an array come back after all, the temporary unique_ptr frees it.
        EXPECT_EQ(std::unique_ptr<std::uint32_t[]>(f.image_long()), nullptr) << name;
    }
}

TEST(FitsCompressed, CompressionParametersAreCheckedAsCfitsioReadsThem) {
    lutest::TempDir d;
    // patched() works on the current content of the variable data and replaces a full card of 80
    // bytes, so the calls after float.fits is loaded act on that file. BLOCKSIZE and XLOCKSIZE are
    // equally long, so renaming the parameter moves nothing either.
    fitstest::astropy(std::string(writers) + R"(
compressed('rice.fits', 'RICE_1', sky.astype(np.int16))
data = open(d + '/rice.fits', 'rb').read()
def card(name, value, comment=''):
    return (name.ljust(8) + '= ' + value.rjust(20) + (' / ' + comment if comment else '')).ljust(80).encode()
def patched(old_name, new_card):
    i = data.index(old_name.ljust(8).encode() + b'= ')
    return data[:i] + new_card + data[i + 80:]
open(d + '/renamed_zero.fits', 'wb').write(
    patched('ZVAL1', card('ZVAL1', '0')).replace(b"'BLOCKSIZE'", b"'XLOCKSIZE'"))
open(d + '/fraction.fits', 'wb').write(patched('ZVAL1', card('ZVAL1', '0.5')))
open(d + '/trailing.fits', 'wb').write(patched('ZVAL1', card('ZVAL1', '0    32')))
open(d + '/huge_bytepix.fits', 'wb').write(patched('ZVAL2', card('ZVAL2', '5' * 59)))
open(d + '/commented.fits', 'wb').write(patched('ZVAL1', card('ZVAL1', '32', 'My special comment')))
open(d + '/float_form.fits', 'wb').write(patched('ZVAL1', card('ZVAL1', '3.2E1')))
open(d + '/logical.fits', 'wb').write(patched('ZVAL1', card('ZVAL1', 'F         32')))
compressed('float.fits', 'RICE_1', sky.astype(np.float32), quantize_method=1)
data = open(d + '/float.fits', 'rb').read()
open(d + '/dither_negative.fits', 'wb').write(patched('ZDITHER0', card('ZDITHER0', '-2000000000')))
open(d + '/dither_last.fits', 'wb').write(patched('ZDITHER0', card('ZDITHER0', '10000')))
)",
                      {d.path().string()});
    // What counts is the number that is read, not how it is written: 3.2E1 is 32 and passes, while
    // 0.5 and 0 followed by a stray 32 are refused. A trailing comment does no harm. The zero
    // stays forbidden even when its parameter has another name. For ZDITHER0 the standard allows 1
    // to 10000, so 10000 is the last value to pass.
    const struct {
        const char* name;
        bool opens;
    } cases[] = {
        {"renamed_zero.fits", false}, {"fraction.fits", false},        {"trailing.fits", false},
        {"huge_bytepix.fits", false}, {"commented.fits", true},        {"float_form.fits", true},
        {"logical.fits", false},      {"dither_negative.fits", false}, {"dither_last.fits", true}};
    for (const auto& c : cases) {
        luFitsFile f;
        EXPECT_EQ(f.open(d.file(c.name), true), c.opens) << c.name;
        // An accepted parameter has to work in decoding too, so the pixels are read as well. The
        // refused files already fail in open(), unlike those with damaged streams in the test
        // above.
        if (c.opens) {
            EXPECT_NE(std::unique_ptr<std::uint32_t[]>(f.image_long()), nullptr) << c.name;
        }
    }
}

} // namespace
