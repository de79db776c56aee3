/*
 * Turns the raw 80-column text of a FITS header into (key, value) pairs, and turns such pairs back
 * into cards. header_text cuts the header into cards; read_cards parses them and, for a
 * tile-compressed image, passes the list through image_header, which puts the image's own keys in
 * place of the table's. The values in that list still have their quotes, so obs_time goes through
 * unquote before it interprets a date or a clock. In the other direction make_card tests the key,
 * decides whether the value can stand as written or must be quoted, and lets cfitsio lay out the
 * card.
 */
#include "luFitsCards.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lufits {

namespace {

// Trims twice: first to bring the quotes to the ends, then to drop the padding inside them, so
// 'M31     ' gives M31. Doubled inner quotes stay doubled.
std::string unquote(const std::string& value) {
    std::string v = trim(value);
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'')
        v = v.substr(1, v.size() - 2);
    return trim(v);
}

// HIERARCH cards have their equals sign further along than column 9, so the keyword alone is
// enough for them. The card must have at least 8 characters.
bool has_value_indicator(const char* card) {
    return std::strncmp(card + 8, "= ", 2) == 0 || std::strncmp(card, "HIERARCH", 8) == 0;
}

Card parse_card(const char* card) {
    char name[FLEN_KEYWORD] = "";
    int length = 0, status = 0;
    fits_get_keyname(const_cast<char*>(card), name, &length, &status);
    // COMMENT, HISTORY and other cards without a value are split at column 8, and all their text
    // is kept.
    if (status > 0 || !has_value_indicator(card))
        return {trim(std::string(card, 8)), trim(std::string(card + 8))};
    char value[FLEN_VALUE] = "", comment[FLEN_COMMENT] = "";
    fits_parse_value(const_cast<char*>(card), value, comment, &status);
    // A value that cfitsio cannot parse is kept as plain text from column 11 on, so the card is
    // not lost.
    if (status > 0)
        return {name, trim(std::string(card + 10))};
    return {name, trim(value)};
}

// The first match wins. The pointer is into `cards` and is valid until that vector changes.
const std::string* find(const std::vector<Card>& cards, const char* key) {
    for (const auto& c : cards)
        if (c.first == key)
            return &c.second;
    return nullptr;
}

// Writes into t even when it returns false, so the caller has to reset the fields after a failure.
// Seconds below 61 allow for a leap second; fractions are cut, so 12:34:56.7 gives 12, 34, 56.
bool parse_clock(const std::string& text, ObsTime& t) {
    double seconds = 0.0;
    if (std::sscanf(text.c_str(), "%d:%d:%lf", &t.hour, &t.minute, &seconds) != 3)
        return false;
    t.second = static_cast<int>(seconds);
    return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && seconds >= 0.0 &&
           seconds < 61.0;
}

/// A FITS integer or real: what strtod takes whole, without hexadecimal, NaN or infinity.
bool is_number(const std::string& v) {
    if (v.empty() || v.find_first_of("0123456789") == std::string::npos ||
        v.find_first_of("xXnNiI") != std::string::npos)
        return false;
    std::string s = v;
    // FITS allows D as the exponent letter, which strtod does not know: 1.5D3 is tested as 1.5E3.
    // The change is made on a copy.
    for (char& c : s)
        if (c == 'D' || c == 'd')
            c = 'E';
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

/// A quoted FITS string whose inner quotes are doubled and that ends at its last quote.
bool is_fits_string(const std::string& v) {
    if (v.size() < 2 || v.front() != '\'' || v.back() != '\'')
        return false;
    // The quotes between the first and the last must come in pairs, and the second of a pair
    // cannot be the closing quote: 'O''Hara' passes, while 'a'' fails because its closing quote
    // would be used up by the pair.
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        if (v[i] != '\'')
            continue;
        if (v[i + 1] != '\'' || i + 2 == v.size())
            return false;
        ++i;
    }
    return true;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Checked before each character, so at most 65 characters stand before the last one is
        // added. With a doubled quote and the closing one the result has at most 68, which fits
        // the 70 columns left for a value.
        if (out.size() >= 66)
            break;
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

} // namespace

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    // Without this test an all-blank string would pass npos to substr, which throws.
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

namespace {

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

} // namespace

bool is_table_key(const std::string& key) {
    static const char* const exact[] = {"XTENSION", "BITPIX",   "NAXIS",   "PCOUNT",   "GCOUNT",
                                        "TFIELDS",  "THEAP",    "ZIMAGE",  "ZCMPTYPE", "ZQUANTIZ",
                                        "ZDITHER0", "ZMASKCMP", "ZSIMPLE", "ZTENSION", "ZEXTEND",
                                        "ZBLOCKED", "ZPCOUNT",  "ZGCOUNT", "ZBITPIX",  "ZNAXIS",
                                        "CHECKSUM", "DATASUM"};
    for (const char* k : exact)
        if (key == k)
            return true;
    // These prefixes count only with a number after them: TTYPE12 is a table key, TTYPE and TTYPEX
    // are not.
    for (const char* prefix : {"NAXIS", "ZNAXIS", "ZTILE", "ZNAME", "ZVAL", "TTYPE", "TFORM",
                               "TUNIT", "TDIM", "TSCAL", "TZERO", "TNULL", "TDISP"})
        if (starts_with(key, prefix) && key.size() > std::strlen(prefix) &&
            key.find_first_not_of("0123456789", std::strlen(prefix)) == std::string::npos)
            return true;
    return false;
}

namespace {

const Card* find_card(const std::vector<Card>& cards, const char* key) {
    for (const auto& c : cards)
        if (c.first == key)
            return &c;
    return nullptr;
}

/// The header of the image that a tile-compressed table holds: SIMPLE, its
/// BITPIX and axes from the Z keys, EXTEND when the image had it, then every
/// card that is not the table's, with the image's own checksums.
std::vector<Card> image_header(const std::vector<Card>& table) {
    std::vector<Card> cards{{"SIMPLE", "T"}};
    const Card* naxis = find_card(table, "ZNAXIS");
    if (const Card* bitpix = find_card(table, "ZBITPIX"))
        cards.emplace_back("BITPIX", bitpix->second);
    if (naxis)
        cards.emplace_back("NAXIS", naxis->second);
    // A ZNAXIS that is not a number gives 0 and so no axes. The limit of 999 keeps a huge value
    // from running the loop for as long as it claims.
    const int n = naxis ? std::atoi(naxis->second.c_str()) : 0;
    for (int i = 1; i <= n && i <= 999; ++i)
        if (const Card* axis = find_card(table, ("ZNAXIS" + std::to_string(i)).c_str()))
            cards.emplace_back("NAXIS" + std::to_string(i), axis->second);
    if (const Card* extend = find_card(table, "ZEXTEND"))
        cards.emplace_back("EXTEND", extend->second);
    for (const auto& c : table) {
        // COMPRESSED_IMAGE is the name cfitsio gives the table itself; another EXTNAME belongs to
        // the image and stays.
        if (is_table_key(c.first) ||
            (c.first == "EXTNAME" && unquote(c.second) == "COMPRESSED_IMAGE"))
            continue;
        if (c.first == "ZHECKSUM")
            cards.emplace_back("CHECKSUM", c.second);
        else if (c.first == "ZDATASUM")
            cards.emplace_back("DATASUM", c.second);
        else
            cards.push_back(c);
    }
    return cards;
}

} // namespace

bool header_text(fitsfile* f, std::vector<std::string>& text, int& status) {
    char* header = nullptr;
    int nkeys = 0;
    // cfitsio functions return at once when status is already positive, so freeing with the
    // caller's failed status would leak the header.
    int free_status = 0;
    if (fits_hdr2str(f, 0, nullptr, 0, &header, &nkeys, &status) > 0) {
        if (header)
            fits_free_memory(header, &free_status);
        return false;
    }
    const std::size_t length = std::strlen(header);
    // The header is one string of cards without separators. Cards are appended to `text`, which is
    // not cleared first.
    for (std::size_t i = 0; i + 80 <= length; i += 80) {
        if (std::strncmp(header + i, "END     ", 8) == 0)
            break;
        text.emplace_back(header + i, 80);
    }
    fits_free_memory(header, &free_status);
    return true;
}

void read_cards(fitsfile* f, const std::vector<std::string>& text, std::vector<Card>& cards) {
    std::vector<Card> read;
    for (const std::string& card : text) {
        Card c = parse_card(card.c_str());
        // Entirely blank cards are dropped here.
        if (!c.first.empty() || !c.second.empty())
            read.push_back(std::move(c));
    }
    int compressed_status = 0;
    if (fits_is_compressed_image(f, &compressed_status))
        read = image_header(read);
    cards.insert(cards.end(), read.begin(), read.end());
}

bool obs_time(const std::vector<Card>& cards, ObsTime& t) {
    const std::string* date = find(cards, "DATE-OBS");
    if (!date)
        return false;
    std::string text = unquote(*date);
    int status = 0;
    double seconds = 0.0;
    // Accepts a date alone or a date and time joined by T; the day and month checks below come on
    // top of cfitsio's own.
    fits_str2time(text.data(), &t.year, &t.month, &t.day, &t.hour, &t.minute, &seconds, &status);
    if (status > 0 || t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
        return false;
    t.second = static_cast<int>(seconds);
    if (text.find('T') != std::string::npos)
        return true;
    // The clock keys are tried in order and the first valid one wins. When none is, the second
    // reset removes what a failed parse_clock left behind, and the date counts as midnight.
    t.hour = t.minute = t.second = 0;
    for (const char* key : {"TIME-OBS", "UT", "UTSTART"})
        if (const std::string* clock = find(cards, key); clock && parse_clock(unquote(*clock), t))
            return true;
    t.hour = t.minute = t.second = 0;
    return true;
}

bool is_reserved_key(const std::string& key) {
    static const char* const reserved[] = {
        "SIMPLE", "BITPIX",   "NAXIS",    "EXTEND",  "BZERO",   "BSCALE",   "BLANK",
        "END",    "XTENSION", "PCOUNT",   "GCOUNT",  "EXPTIME", "XBINNING", "YBINNING",
        "DATE",   "SWCREATE", "CHECKSUM", "DATASUM", "ZIMAGE",  "ZBITPIX",  "ZNAXIS"};
    // Whatever follows these prefixes is reserved too, digits or not, unlike in is_table_key.
    if (key.rfind("NAXIS", 0) == 0 || key.rfind("ZNAXIS", 0) == 0)
        return true;
    for (const char* r : reserved)
        if (key == r)
            return true;
    return false;
}

// Works byte by byte and keeps the length, so a two-byte UTF-8 letter becomes two question marks.
std::string printable(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
            c = '?';
    return out;
}

std::string make_card(const std::string& key, const std::string& value,
                      const std::string& comment) {
    int status = 0;
    // Keys longer than 8 characters are refused, not written as HIERARCH cards.
    if (key.empty() || key.size() > 8 || fits_test_keyword(key.c_str(), &status) > 0)
        return {};
    std::string v = trim(printable(value));
    const bool valid = is_fits_string(v) || v == "T" || v == "F" || is_number(v);
    // A value that starts with a quote but is malformed loses its outer quotes before it is quoted
    // again: 'it's' becomes it's and then 'it''s'. More than 70 characters would run past column
    // 80.
    if (!valid || v.size() > 70)
        v = quoted(v.size() >= 2 && v.front() == '\'' ? unquote(v) : v);
    char card[FLEN_CARD] = "";
    const std::string note = printable(comment);
    fits_make_key(key.c_str(), v.data(), note.empty() ? nullptr : note.c_str(), card, &status);
    return status > 0 ? std::string() : std::string(card);
}

} // namespace lufits
