#include "luFitsLimits.h"

#include "luFitsSource.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <zlib.h>

namespace lufits {

namespace {

/// The card's value as a whole integer (digits with an optional sign between
/// blanks); -1 when it is anything else (cfitsio reads some of those as 0).
long card_integer(const char* card) {
    std::string value(card + 9, 71);
    value = value.substr(0, value.find('/'));
    const auto first = value.find_first_not_of(' ');
    if (first == std::string::npos)
        return -1;
    value = value.substr(first, value.find_last_not_of(' ') - first + 1);
    const std::size_t digits = value[0] == '+' || value[0] == '-' ? 1 : 0;
    if (value.size() == digits || value.size() > 18 ||
        value.find_first_not_of("0123456789", digits) != std::string::npos)
        return -1;
    return std::strtol(value.c_str(), nullptr, 10);
}

/// The card's value as cfitsio reads it into an int: a logical as 1 or 0,
/// otherwise the leading number of any form (also inside quotes), up to a
/// blank, truncated toward zero. Null when there is none, which cfitsio
/// refuses (it then keeps its default).
std::optional<double> card_int_value(const char* card) {
    std::string value(card + 9, 71);
    const auto first = value.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    if (value[first] == 'T' || value[first] == 'F')
        return value[first] == 'T' ? 1.0 : 0.0;
    if (value[first] == '\'') {
        const auto close = value.find('\'', first + 1);
        value = value.substr(first + 1, close == std::string::npos ? close : close - first - 1);
    } else {
        value = value.substr(0, value.find('/'));
    }
    for (char& ch : value)
        if (ch == 'D' || ch == 'd')
            ch = 'E';
    const char* begin = value.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin || (*end != '\0' && *end != ' ') || std::isnan(v))
        return std::nullopt;
    return std::trunc(v);
}

/// The text with anything but printable ASCII shown as '?'.
std::string printable_text(std::string text) {
    for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126)
            ch = '?';
    return text;
}

/// Printable ASCII only, as the standard requires of header cards.
bool printable(const char* card) {
    for (int i = 0; i < 80; ++i)
        if (static_cast<unsigned char>(card[i]) < 32 || static_cast<unsigned char>(card[i]) > 126)
            return false;
    return true;
}

bool value_starts_complex(const char* card) {
    const std::string value(card + 9, 71);
    const auto first = value.find_first_not_of(' ');
    return first != std::string::npos && value[first] == '(';
}

/// Keys that cfitsio reads as 64-bit integers when it reads a header.
bool is_integer_key(const std::string& key) {
    static const char* const exact[] = {"BITPIX",  "PCOUNT",   "GCOUNT",   "THEAP",  "BLANK",
                                        "ZBITPIX", "ZPCOUNT",  "ZGCOUNT",  "ZTHEAP", "ZBLANK",
                                        "EXTVER",  "EXTLEVEL", "ZDITHER0", "TFIELDS"};
    for (const char* k : exact)
        if (key == k)
            return true;
    for (const char* prefix : {"NAXIS", "ZNAXIS", "ZTILE", "ZVAL", "TNULL", "TBCOL"})
        if (key.rfind(prefix, 0) == 0)
            return true;
    return false;
}

/// cfitsio's message about a value that it cannot convert to a 64-bit integer
/// overflows its buffer, and the process aborts, when the value has 29
/// characters or more. Such values are refused: a long integer-looking value
/// must be a valid integer, a long number under a key read as an integer must
/// fit in 64 bits.
bool long_value_readable(const char* c) {
    if (c[8] != '=')
        return true;
    std::string value(c + 9, 71);
    const auto first = value.find_first_not_of(' ');
    if (first == std::string::npos || std::strchr("'(TF", value[first]))
        return true;
    value = value.substr(first);
    value = value.substr(0, value.find('/'));
    value = value.substr(0, value.find_last_not_of(' ') + 1);
    if (value.size() < 29)
        return true;
    char* end = nullptr;
    if (value.find_first_of(".ED") == std::string::npos) {
        errno = 0;
        std::strtoll(value.c_str(), &end, 10);
        return *end == '\0' && errno != ERANGE;
    }
    std::string number = value;
    std::replace(number.begin(), number.end(), 'D', 'E');
    const double v = std::strtod(number.c_str(), &end);
    if (*end != '\0')
        return false;
    std::string key(c, 8);
    key = key.substr(0, key.find_last_not_of(' ') + 1);
    return !is_integer_key(key) || std::fabs(v) < 9.2e18;
}

/// The card's keyword, for messages.
std::string key_of(const char* c) {
    const std::string key = printable_text(std::string(c, 8));
    return key.substr(0, key.find_last_not_of(' ') + 1);
}

/// The value text of a card, without its comment, for messages.
std::string value_text(const char* c) {
    std::string value = printable_text(std::string(c + 10, 70));
    value = value.substr(0, value[0] == '\'' ? std::string::npos : value.find('/'));
    const auto first = value.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return value.substr(first, value.find_last_not_of(' ') - first + 1);
}

/// NAXIS, NAXISn, PCOUNT and GCOUNT: the sizes of an extension.
bool is_structure_key(const std::string& key) {
    if (key == "NAXIS" || key == "PCOUNT" || key == "GCOUNT")
        return true;
    return key.size() > 5 && key.rfind("NAXIS", 0) == 0 &&
           key.find_first_not_of("0123456789", 5) == std::string::npos;
}

bool valid_bitpix(long bitpix) {
    return bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == 64 || bitpix == -32 ||
           bitpix == -64;
}

/// A card whose value cfitsio would take without a check that matters; `why`
/// says what is wrong with it.
bool card_is_sane(const char* c, std::string& why) {
    const std::string key = key_of(c);
    if (!long_value_readable(c))
        why = key + " = " + value_text(c) + " is no number cfitsio can read";
    // cfitsio goes on with values it could not read when the table's
    // structure keys are garbled, and allocates by them.
    else if (!std::all_of(c, c + 8, [](char ch) { return ch >= 32 && ch <= 126; }))
        why = "a keyword holds characters that are not printable: " + key;
    else if (is_structure_key(key) && c[8] == '=' && card_integer(c) < 0)
        why = key + " = " + value_text(c) + " is not a whole number";
    else if (key == "BITPIX" && c[8] == '=' && !valid_bitpix(card_integer(c)))
        why = "BITPIX = " + value_text(c) + " is not 8, 16, 32, 64, -32 or -64";
    else if (key == "TFIELDS" && c[8] == '=' && (card_integer(c) < 0 || card_integer(c) > 999))
        why = "TFIELDS = " + value_text(c) + " is not a number of fields from 0 to 999";
    // cfitsio reads the parameters of a compressed image as numbers even from
    // cards without a value, and its conversion of a complex value overruns a
    // buffer.
    else if (c[0] == 'Z' && (c[8] != '=' || !printable(c) || value_starts_complex(c)))
        why = "the compression keyword " + key + " has no plain value";
    // cfitsio divides by the tile sizes of a compressed image.
    else if ((std::strncmp(c, "ZTILE", 5) == 0 || std::strncmp(c, "ZNAXIS", 6) == 0) &&
             card_integer(c) < 1)
        why = key + " = " + value_text(c) + " is not a whole number of at least 1";
    else
        return true;
    return false;
}

/// The ZNAMEn / ZVALn pairs, the method and the dithering offset of a
/// compressed image: cfitsio divides by the Rice block size and the bytes per
/// pixel, and indexes a table with the offset. A repeated key may be the one
/// cfitsio finds (it searches from where its last search ended), so every
/// occurrence counts.
class CompressionParameters {
public:
    void note(const char* c) {
        if (c[8] != '=')
            return;
        if (std::strncmp(c, "ZCMPTYPE", 8) == 0)
            m_methods.push_back(quoted_text(c));
        if (std::strncmp(c, "ZDITHER0", 8) == 0)
            m_dithers.push_back(card_int_value(c));
        if (std::strncmp(c, "ZNAME", 5) && std::strncmp(c, "ZVAL", 4))
            return;
        const bool is_name = c[1] == 'N';
        const int n = std::atoi(std::string(c + (is_name ? 5 : 4), is_name ? 3 : 4).c_str());
        if (is_name)
            m_names.emplace(n, quoted_text(c));
        else
            m_values.emplace(n, card_int_value(c));
    }

    bool sane(std::string& why) const {
        // For RICE cfitsio takes ZVAL1 as the block size and ZVAL2 as the
        // bytes per pixel whatever the ZNAMEs say.
        const bool rice = std::any_of(m_methods.begin(), m_methods.end(), [](const auto& m) {
            return m == "RICE_1" || m == "RICE_ONE";
        });
        if (rice && any_value(1, below_one))
            why = "the RICE block size ZVAL1 is below 1";
        else if (rice && (any_value(1, beyond_int) || any_value(2, beyond_int)))
            why = "a RICE parameter (ZVAL1 or ZVAL2) is too large for an int";
        // cfitsio picks the dithering random numbers at (row + ZDITHER0 - 1)
        // modulo 10000, and reads before its table for a negative index.
        else if (std::any_of(m_dithers.begin(), m_dithers.end(),
                             [](const Value& d) { return d && (*d < 0.0 || *d > 1e9); }))
            why = "ZDITHER0 is negative or too large";
        else
            for (const auto& [n, name] : m_names)
                if ((name == "BLOCKSIZE" || name == "BYTEPIX") && any_value(n, below_one))
                    why = "ZVAL" + std::to_string(n) + " (" + name + ") is below 1";
        return why.empty();
    }

private:
    using Value = std::optional<double>;

    static std::string quoted_text(const char* c) {
        const std::string value(c + 9, 71);
        const auto open = value.find('\''), close = value.find('\'', open + 1);
        if (open == std::string::npos || close == std::string::npos)
            return {};
        std::string text = value.substr(open + 1, close - open - 1);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    /// A number below 1 (an absent or unreadable value keeps cfitsio's default).
    static bool below_one(const Value& v) { return v && *v < 1.0; }
    /// A number that an int cannot hold.
    static bool beyond_int(const Value& v) { return v && std::fabs(*v) >= 2147483648.0; }

    bool any_value(int n, bool (*test)(const Value&)) const {
        const auto [first, last] = m_values.equal_range(n);
        return std::any_of(first, last, [test](const auto& v) { return test(v.second); });
    }

    std::vector<std::string> m_methods;
    std::vector<Value> m_dithers;
    std::multimap<int, std::string> m_names;
    std::multimap<int, Value> m_values;
};

} // namespace

bool header_is_sane(const Source& source, std::uint64_t offset, std::string& why) {
    char block[2880];
    CompressionParameters parameters;
    why.clear();
    for (; source.read_at(offset, block, sizeof block); offset += sizeof block) {
        for (std::size_t card = 0; card < sizeof block; card += 80) {
            const char* c = block + card;
            if (std::strncmp(c, "END     ", 8) == 0)
                return parameters.sane(why);
            if (!card_is_sane(c, why))
                return false;
            parameters.note(c);
        }
    }
    why = "it has no END card within the file";
    return false;
}

namespace {

/// The gzip stream of one tile inflates completely to at most `limit` bytes.
/// cfitsio sizes its buffer from the stream's trailer and, on a corrupt
/// stream, keeps growing it without end.
bool gzip_tile_inflates(fitsfile* f, int column, long long row, long long length, std::size_t limit,
                        int& status) {
    std::vector<unsigned char> in(static_cast<std::size_t>(length)), out(limit + 1);
    int anynul = 0;
    if (fits_read_col(f, TBYTE, column, row, 1, length, nullptr, in.data(), &anynul, &status) > 0)
        return false;
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        return false;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.total_out <= limit;
    inflateEnd(&z);
    return whole;
}

/// cfitsio takes the length of each compressed tile from its heap descriptor
/// and allocates that much: every tile must lie inside the heap, and a
/// gzip-compressed tile must inflate to no more than a tile could hold.
bool tile_columns_sane(fitsfile* f, unsigned long long tile_pixels) {
    int status = 0;
    long long heap = 0, rows = 0;
    char method[FLEN_VALUE] = "";
    fits_read_key(f, TLONGLONG, "PCOUNT", &heap, nullptr, &status);
    fits_read_key(f, TSTRING, "ZCMPTYPE", method, nullptr, &status);
    fits_get_num_rowsll(f, &rows, &status);
    const std::string compression = method;
    const struct {
        const char* name;
        bool gzip;
    } columns[] = {{"COMPRESSED_DATA", compression.rfind("GZIP_", 0) == 0},
                   {"GZIP_COMPRESSED_DATA", true},
                   {"UNCOMPRESSED_DATA", false}};
    for (const auto& c : columns) {
        int column = 0, type = 0, s = 0;
        long repeat = 0, width = 0;
        if (fits_get_colnum(f, CASEINSEN, const_cast<char*>(c.name), &column, &s) > 0 ||
            fits_get_coltype(f, column, &type, &repeat, &width, &s) > 0)
            continue;
        for (long long row = 1; row <= rows && status <= 0; ++row) {
            long long length = 0, offset = 0;
            fits_read_descriptll(f, column, row, &length, &offset, &status);
            if (status > 0 || length < 0 || offset < 0 || offset > heap ||
                (width > 0 && length > (heap - offset) / width))
                return false;
            if (c.gzip && length > 0 &&
                !gzip_tile_inflates(f, column, row, length, std::size_t(tile_pixels * 8), status))
                return false;
        }
    }
    return status <= 0;
}

/// cfitsio allocates a buffer for one whole tile: a tile larger than the
/// image itself is a corrupt header.
bool tiles_fit(fitsfile* f, int naxis, const long long* naxes) {
    unsigned long long tile = 1, image = 1;
    for (int i = 0; i < naxis && i < 9; ++i) {
        long long n = i == 0 ? naxes[0] : 1;
        const std::string key = "ZTILE" + std::to_string(i + 1);
        int status = 0;
        fits_write_errmark();
        fits_read_key(f, TLONGLONG, key.c_str(), &n, nullptr, &status);
        fits_clear_errmark();
        if (n < 1)
            return false;
        tile *= (unsigned long long)n;
        image *= (unsigned long long)naxes[i];
        if (tile > image)
            return false;
    }
    fits_write_errmark();
    const bool sane = tile_columns_sane(f, tile);
    fits_clear_errmark();
    return sane;
}

} // namespace

std::uint64_t saturating_product(std::initializer_list<std::uint64_t> factors) {
    std::uint64_t p = 1;
    for (std::uint64_t f : factors)
        if (__builtin_mul_overflow(p, f, &p))
            return UINT64_MAX;
    return p;
}

/// The table that holds a tile-compressed image lies inside the file, its
/// tiles are sane, and `bytes` of image can come out of its compressed data.
bool compressed_size_fits(fitsfile* f, int naxis, const long long* naxes, std::uint64_t bytes,
                          long long start, long long end, std::uint64_t size,
                          const std::string& claim, std::string& what) {
    if (std::uint64_t(end) > size) {
        what = "the compressed image is truncated: " + std::to_string(end) + " bytes expected, " +
               std::to_string(size) + " in the file";
        return false;
    }
    if (!tiles_fit(f, naxis, naxes)) {
        what = "the compressed image's tiles are corrupt";
        return false;
    }
    if (bytes > expansion_limit(std::uint64_t(end - start))) {
        what = claim + ", more than " + std::to_string(end - start) +
               " bytes of compressed data could hold";
        return false;
    }
    return true;
}

} // namespace lufits
