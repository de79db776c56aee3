#pragma once

#include "lucore/luCoreExport.h"

#include <cstddef>
#include <ctime>
#include <list>
#include <string>
#include <utility>

/// An ordered list of (key, value) text pairs. Keys may repeat; pairs are
/// never replaced in place. FITS headers hold card values as written in the
/// file (strings keep their quotes), EXIF headers hold libexif's texts.
class LUCORE_API luImageHeader {
public:
    using Pair = std::pair<std::string, std::string>;
    using List = std::list<Pair>;
    using iterator = List::iterator;
    using const_iterator = List::const_iterator;

    luImageHeader() = default;
    luImageHeader(const luImageHeader&) = default;
    luImageHeader& operator=(const luImageHeader&) = default;
    virtual ~luImageHeader();

    /// Appends "DateTimeOriginal" with t (seconds since 1970) as UTC "%Y.%m.%d %H:%M:%S".
    virtual void push_back(long t);
    virtual void push_back(const std::string& key, long value);
    virtual void push_back(const std::string& key, const std::string& value);
    virtual void set_bitpix(int bitpix);
    virtual int bitpix() const;
    virtual int xdim() const;
    virtual int ydim() const;
    /// The time the image was taken, or null when none is known.
    virtual const struct tm* image_time() const;
    virtual void copy_header(luImageHeader* other);

    iterator begin() { return m_pairs.begin(); }
    iterator end() { return m_pairs.end(); }
    const_iterator begin() const { return m_pairs.begin(); }
    const_iterator end() const { return m_pairs.end(); }

    /// First pair whose key equals `key` exactly (case-sensitive), or end().
    iterator find(const std::string& key);
    const_iterator find(const std::string& key) const;
    /// False when the key is absent (v untouched); else v = atof(value).
    bool find_double(const std::string& key, double& v) const;
    void clear() { m_pairs.clear(); }
    std::size_t size() const { return m_pairs.size(); }

protected:
    List m_pairs;
};

/// Type of the process-wide header that holds the messages of the last failed open.
class luImageHeaderError : public luImageHeader {};

/// Formats t (seconds since 1970) as UTC "%Y.%m.%d %H:%M:%S".
LUCORE_API std::string lu_format_utc(long t);
