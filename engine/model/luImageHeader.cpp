/*
 * Keeps header entries as key and value text in the order they were added, and finds them by a
 * linear search. The base class knows no size, depth or time and answers -1 or null; derived
 * headers supply these.
 */
#include "lucore/luImageHeader.h"

#include <cstdlib>

// Takes seconds since the epoch, so 0 gives "1970.01.01 00:00:00". A time gmtime_r() cannot
// convert gives an empty string.
std::string lu_format_utc(long t) {
    const time_t tt = static_cast<time_t>(t);
    struct tm parts {};
    char text[255] = "";
    if (gmtime_r(&tt, &parts))
        strftime(text, sizeof text, "%Y.%m.%d %H:%M:%S", &parts);
    return text;
}

luImageHeader::~luImageHeader() = default;

// A lone number is taken as a time, not as a value without a key.
void luImageHeader::push_back(long t) {
    m_pairs.emplace_back("DateTimeOriginal", lu_format_utc(t));
}

void luImageHeader::push_back(const std::string& key, long value) {
    m_pairs.emplace_back(key, std::to_string(value));
}

void luImageHeader::push_back(const std::string& key, const std::string& value) {
    m_pairs.emplace_back(key, value);
}

void luImageHeader::set_bitpix(int) {}
int luImageHeader::bitpix() const {
    return -1;
}
int luImageHeader::xdim() const {
    return -1;
}
int luImageHeader::ydim() const {
    return -1;
}
const struct tm* luImageHeader::image_time() const {
    return nullptr;
}
void luImageHeader::copy_header(luImageHeader*) {}

// The match is exact, including case, and the first of several equal keys wins.
luImageHeader::iterator luImageHeader::find(const std::string& key) {
    for (auto it = m_pairs.begin(); it != m_pairs.end(); ++it)
        if (it->first == key)
            return it;
    return m_pairs.end();
}

luImageHeader::const_iterator luImageHeader::find(const std::string& key) const {
    for (auto it = m_pairs.begin(); it != m_pairs.end(); ++it)
        if (it->first == key)
            return it;
    return m_pairs.end();
}

// `v` keeps its value when the key is absent, so callers can preset a default. atof() reads the
// leading number: "30.5 s" gives 30.5, and text without one gives 0 with a true result.
bool luImageHeader::find_double(const std::string& key, double& v) const {
    auto it = find(key);
    if (it == end())
        return false;
    v = std::atof(it->second.c_str());
    return true;
}
