#include "luFitsRecords.h"

#include "luFitsCards.h"
#include "luFitsErrors.h"

#include <cstring>

namespace lufits {

namespace {

bool is_commentary(const std::string& key) {
    return key.empty() || key == "COMMENT" || key == "HISTORY";
}

/// A string value that goes on in a CONTINUE card.
bool continues(const Record& r) {
    const std::string& v = r.value;
    return r.key != "CONTINUE" && !is_commentary(r.key) && v.size() >= 3 && v.front() == '\'' &&
           v.compare(v.size() - 2, 2, "&'") == 0;
}

/// The quoted string that starts `text` (doubled quotes kept) and the
/// comment after it; false when `text` holds no whole string.
bool split_string(const std::string& text, std::string& value, std::string& comment) {
    if (text.empty() || text.front() != '\'')
        return false;
    std::size_t i = 1;
    for (; i < text.size(); ++i) {
        if (text[i] != '\'')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '\'') {
            ++i;
            continue;
        }
        break;
    }
    if (i >= text.size())
        return false;
    value = text.substr(0, i + 1);
    const auto slash = text.find('/', i + 1);
    comment = slash == std::string::npos ? std::string() : trim(text.substr(slash + 1));
    return true;
}

/// Adds a CONTINUE card to the long string `r`; false when it continues nothing.
bool append_continue(Record& r, const char* card) {
    std::string value, comment;
    if (!split_string(trim(std::string(card + 8)), value, comment))
        return false;
    r.value = r.value.substr(0, r.value.size() - 2) + value.substr(1);
    if (!comment.empty())
        r.comment = r.comment.empty() ? comment : r.comment + " " + comment;
    r.text += std::string(card, 80);
    return true;
}

Record parse_record(const char* card) {
    Record r;
    r.text.assign(card, 80);
    char name[FLEN_KEYWORD] = "";
    int length = 0, status = 0;
    fits_get_keyname(const_cast<char*>(card), name, &length, &status);
    const bool valued =
        std::strncmp(card + 8, "= ", 2) == 0 || std::strncmp(card, "HIERARCH", 8) == 0;
    if (status > 0 || !valued) {
        r.key = trim(std::string(card, 8));
        r.value = trim(std::string(card + 8));
        return r;
    }
    r.key = name;
    char value[FLEN_VALUE] = "", comment[FLEN_COMMENT] = "";
    fits_parse_value(const_cast<char*>(card), value, comment, &status);
    if (status > 0) {
        r.value = trim(std::string(card + 10));
        return r;
    }
    r.value = trim(value);
    r.comment = trim(comment);
    return r;
}

/// Drops what belongs to the table that holds a compressed image.
void keep_image_records(std::vector<Record>& records) {
    std::vector<Record> kept;
    for (auto& r : records) {
        if (is_table_key(r.key) || r.key == "ZHECKSUM" || r.key == "ZDATASUM" ||
            (r.key == "EXTNAME" && r.value.find("COMPRESSED_IMAGE") != std::string::npos))
            continue;
        kept.push_back(std::move(r));
    }
    records.swap(kept);
}

/// Keys that another file takes over: not the layout, not what the writer
/// sets, and not what the new pixels make wrong (their range, an exposure
/// key beside the EXPTIME written, the primary header an extension took
/// cards from).
bool is_copied_key(const std::string& key) {
    for (const char* dropped : {"EXPOSURE", "DATAMIN", "DATAMAX", "INHERIT", "CONTINUE"})
        if (key == dropped)
            return false;
    return !is_reserved_key(key) && !is_table_key(key);
}

/// A card whose name cfitsio writes: a FITS keyword, HIERARCH, or blank.
bool has_valid_name(const std::string& text) {
    const std::string name = trim(text.substr(0, 8));
    int status = 0;
    if (name.empty() || name == "HIERARCH" || fits_test_keyword(name.c_str(), &status) <= 0)
        return true;
    forget_errors();
    return false;
}

/// The record's 80-column cards, each checked before any is written, so that
/// a card the standard does not allow is left out whole. A long string gets
/// LONGSTRN before it, once, as readers of the convention look for it.
void write_text(fitsfile* f, const std::string& text, std::set<std::string>& written, int& status) {
    if (!has_valid_name(text))
        return;
    std::vector<std::string> cards;
    for (std::size_t at = 0; at + 80 <= text.size(); at += 80) {
        std::string card = printable(text.substr(at, 80));
        int test = 0;
        if (fits_test_record(card.data(), &test) > 0) {
            forget_errors();
            return;
        }
        cards.push_back(std::move(card));
    }
    if (cards.size() > 1 && written.insert("LONGSTRN").second)
        fits_write_key_str(f, "LONGSTRN", "OGIP 1.0", "The OGIP long string convention is used",
                           &status);
    for (const auto& card : cards)
        fits_write_record(f, card.c_str(), &status);
}

void write_made(fitsfile* f, const Record& r, int& status) {
    if (r.key == "COMMENT")
        fits_write_comment(f, printable(r.value).c_str(), &status);
    else if (r.key == "HISTORY")
        fits_write_history(f, printable(r.value).c_str(), &status);
    else if (const std::string card = make_card(r.key, r.value, r.comment); !card.empty())
        fits_write_record(f, card.c_str(), &status);
}

} // namespace

void read_records(fitsfile* f, const std::vector<std::string>& text, std::vector<Record>& records) {
    for (const std::string& card : text) {
        if (card.compare(0, 8, "CONTINUE") == 0 && !records.empty() && continues(records.back()) &&
            append_continue(records.back(), card.c_str()))
            continue;
        Record r = parse_record(card.c_str());
        if (!r.key.empty() || !r.value.empty())
            records.push_back(std::move(r));
    }
    int compressed_status = 0;
    if (fits_is_compressed_image(f, &compressed_status))
        keep_image_records(records);
}

void add_layout_records(const std::vector<luFitsFile::Card>& cards, std::vector<Record>& records) {
    std::vector<Record> layout;
    for (const auto& [key, value] : cards) {
        if (key != "SIMPLE" && key != "BITPIX" && key != "EXTEND" && key.rfind("NAXIS", 0) != 0)
            break;
        layout.push_back({key, value, {}, {}});
    }
    records.insert(records.begin(), layout.begin(), layout.end());
}

void write_records(fitsfile* f, const std::vector<Record>& records, std::set<std::string>& written,
                   int& status) {
    for (const Record& r : records) {
        if (status > 0)
            return;
        if (!is_copied_key(r.key) || (!is_commentary(r.key) && !written.insert(r.key).second))
            continue;
        if (!r.text.empty())
            write_text(f, r.text, written, status);
        else if (!r.key.empty())
            write_made(f, r, status);
    }
}

} // namespace lufits
