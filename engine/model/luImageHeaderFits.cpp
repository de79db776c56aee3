/*
 * Keeps a FITS header in two forms: the inherited pairs for lookup and m_records, which hold
 * further fields for each card. copy_from() fills both from an open FITS file, and copy_header()
 * takes over another header, translating EXIF tags into FITS keywords. The free functions format
 * and read single values for this.
 */
#include "lucore/luImageHeaderFits.h"
#include "lucore/luImageHeaderExif.h"
#include "lufits/luFitsFile.h"

#include <algorithm>
#include <cstdio>

namespace {

struct tm no_time() {
    struct tm t {};
    t.tm_sec = t.tm_min = t.tm_hour = t.tm_mday = t.tm_mon = t.tm_year = -1;
    t.tm_wday = t.tm_yday = t.tm_isdst = -1;
    return t;
}

// Cards with these keys may occur many times, so push_back() must not replace earlier ones.
bool is_commentary(const std::string& key) {
    return key.empty() || key == "COMMENT" || key == "HISTORY";
}

int binning(const luImageHeader& h, const char* key) {
    double v = 0.0;
    // Without the key the image counts as unbinned, 1. Fractions are cut off, so "2.0" gives 2.
    return h.find_double(key, v) ? static_cast<int>(v) : 1;
}

} // namespace

// A negative EXPTIME is passed over in favour of EXPOSURE; -1 means that no exposure was found.
double lu_fits_exposure(const luImageHeader& header) {
    double v = -1.0;
    if (header.find_double("EXPTIME", v) && v >= 0.0)
        return v;
    if (header.find_double("EXPOSURE", v))
        return v;
    return -1.0;
}

// Make "A" with Model "B" gives 'A B' in the single quotes of a FITS string. Without a Make the
// result is empty, and copy_header() then writes no INSTRUME.
std::string lu_instrume_from_exif(const luImageHeader& exif) {
    auto make = exif.find("Make");
    if (make == exif.end())
        return {};
    std::string value = make->second;
    for (const char* key : {"Model", "Model2"}) {
        auto it = exif.find(key);
        if (it != exif.end())
            value += " " + it->second;
    }
    return "'" + value + "'";
}

std::string lu_date_obs_text(const struct tm& t) {
    char text[64];
    // struct tm counts years from 1900 and months from 0, so tm_year 100 and tm_mon 0 print as
    // 2000-01.
    std::snprintf(text, sizeof text, "'%i-%02i-%02iT%02i:%02i:%02i'", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

luImageHeaderFits::luImageHeaderFits() : m_time(no_time()) {}

void luImageHeaderFits::push_back(const std::string& key, const std::string& value) {
    luImageHeader::push_back(key, value);
    // A new value replaces the record of the same key, except for commentary.
    if (!is_commentary(key))
        std::erase_if(m_records, [&](const Record& r) { return r.key == key; });
    m_records.push_back({key, value, {}, {}});
}

const struct tm* luImageHeaderFits::image_time() const {
    return m_time.tm_year < 0 ? nullptr : &m_time;
}

int luImageHeaderFits::xbinning() const {
    return binning(*this, "XBINNING");
}
int luImageHeaderFits::ybinning() const {
    return binning(*this, "YBINNING");
}

void luImageHeaderFits::set_dims(int xdim, int ydim) {
    m_xdim = xdim;
    m_ydim = ydim;
}

// A null pointer or a header of another kind matches neither cast and changes nothing.
void luImageHeaderFits::copy_header(luImageHeader* other) {
    if (auto* exif = dynamic_cast<luImageHeaderExif*>(other)) {
        const std::string instrume = lu_instrume_from_exif(*exif);
        if (!instrume.empty())
            push_back("INSTRUME", instrume);
        if (const struct tm* t = exif->image_time()) {
            m_time = *t;
            push_back("DATE-OBS", lu_date_obs_text(*t));
        }
        auto exposure = exif->find("ExposureTime");
        if (exposure != exif->end())
            push_back("EXPTIME", exposure->second);
        auto clock = exif->find("DateTimeCameraClock");
        if (clock != exif->end())
            push_back("COMMENT", clock->second + " / Camera clock time");
    } else if (auto* fits = dynamic_cast<luImageHeaderFits*>(other); fits && fits != this) {
        // Uses the base push_back() because this class's own would also add records with empty
        // extra fields; the complete records follow in one insert.
        for (const auto& pair : *fits)
            luImageHeader::push_back(pair.first, pair.second);
        m_records.insert(m_records.end(), fits->m_records.begin(), fits->m_records.end());
    }
}

void luImageHeaderFits::copy_from(luFitsFile& file) {
    for (const auto& card : file)
        luImageHeader::push_back(card.first, card.second);
    // Replaces the records, whereas the pairs above are appended to those already present.
    m_records = file.records();
    m_xdim = static_cast<int>(file.params().xdim());
    m_ydim = static_cast<int>(file.params().ydim());
    m_bitpix = file.params().bitpix();
    int year, month, day, hour, minute, second;
    // Without a readable observation time, m_time keeps its earlier value.
    if (!file.obs_time(year, month, day, hour, minute, second))
        return;
    m_time.tm_sec = second;
    m_time.tm_min = minute;
    m_time.tm_hour = hour;
    m_time.tm_mday = day;
    m_time.tm_mon = month - 1;
    m_time.tm_year = year - 1900;
    m_time.tm_wday = m_time.tm_yday = m_time.tm_isdst = -1;
}
