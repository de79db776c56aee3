#pragma once

#include "lufits/luFitsFile.h"

#include <fitsio.h>
#include <set>
#include <string>
#include <vector>

namespace lufits {

using Record = luFitsFile::Record;

/// The cards of `text`, the current HDU's header (header_text), with their
/// comments, a long string and its CONTINUE cards as one record. A
/// tile-compressed image gives the cards of the image it holds, without
/// those of the table and of the compression.
void read_records(fitsfile* f, const std::vector<std::string>& text, std::vector<Record>& records);

/// Puts the layout cards that `cards` starts with (SIMPLE, BITPIX, NAXISn,
/// EXTEND: those made for a compressed image) before the records.
void add_layout_records(const std::vector<luFitsFile::Card>& cards, std::vector<Record>& records);

/// Writes the records that another file may take over: not the keys of the
/// data layout, not those the writer sets itself (`written` holds the keys
/// written so far and gains those written here), no key twice.
void write_records(fitsfile* f, const std::vector<Record>& records, std::set<std::string>& written,
                   int& status);

} // namespace lufits
