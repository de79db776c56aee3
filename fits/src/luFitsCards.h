#pragma once

#include "luFitsErrors.h"

#include <fitsio.h>
#include <string>
#include <vector>

namespace lufits {

/// The 80-column cards of the current HDU's header as written, up to END.
/// The header is read as written: cfitsio's own translation of a compressed
/// header fails on images that came from an extension (ZTENSION).
bool header_text(fitsfile* f, std::vector<std::string>& text, int& status);

/// The cards of `text`, the current HDU's header, as (key, value): values as
/// written in the card (strings keep their quotes), the text of COMMENT and
/// HISTORY cards. A tile-compressed image gives the header of the image it holds.
void read_cards(fitsfile* f, const std::vector<std::string>& text, std::vector<Card>& cards);

struct ObsTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

/// DATE-OBS, with the time of day from TIME-OBS or UT when DATE-OBS has only
/// a date. False when there is no valid date.
bool obs_time(const std::vector<Card>& cards, ObsTime& t);

/// Keys of the binary table and of the compression itself, which the header
/// of the image held in the table does not have.
bool is_table_key(const std::string& key);
/// Keys that the writer sets itself or that describe the data layout.
bool is_reserved_key(const std::string& key);
/// A valid 80-column card for key = value / comment; a value that is not a
/// valid FITS value is written as a string. Empty when the key cannot be written.
std::string make_card(const std::string& key, const std::string& value,
                      const std::string& comment = {});
/// The text without its leading and trailing blanks.
std::string trim(const std::string& s);
/// Printable ASCII only, as FITS headers allow.
std::string printable(const std::string& text);

} // namespace lufits
