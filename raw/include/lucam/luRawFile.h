#pragma once

#include <list>
#include <string>
#include <utility>

/// A camera raw file decoded by LibRaw into 16-bit colour, de-mosaiced or as
/// the bare sensor values laid out by their filter colour, with its metadata.
/// The decoder is not re-entrant: every use from open() to the end of
/// image_rgb() holds the process-wide lock (see luRawFile.cpp).
class luRawFile {
public:
    enum bayer_opt {
        RAW_BGGR = 0,
        RAW_GRBG = 1,
        RAW_GBRG = 2,
        RAW_RGGB = 3,
        Debayer_bilinear = 4,
        Debayer_gradients = 5,
        Debayer_adaptive = 6,
    };
    using Pair = std::pair<std::string, std::string>;
    using const_iterator = std::list<Pair>::const_iterator;

    luRawFile();
    luRawFile(const luRawFile&) = default;
    luRawFile& operator=(const luRawFile&) = default;
    virtual ~luRawFile();

    static bayer_opt default_bayer_opt();
    static void set_default_bayer_opt(bayer_opt opt);
    /// The label under which an option is offered ("RAW_BGGR", ..., "Debayer_adaptive").
    static const char* bayer_label(bayer_opt opt);

    /// Identifies the file; false when the decoder does not know it.
    bool open(std::string path, bayer_opt opt, bool);
    int xdim() const { return m_xdim; }
    int ydim() const { return m_ydim; }
    /// xdim x ydim x 3 samples (blue, green, red) from the top row, owned by
    /// the caller (delete[]); null when the file cannot be unpacked.
    unsigned short* image_rgb();
    long image_time() const { return m_image_time; }
    unsigned header_size() const { return static_cast<unsigned>(m_meta.size()); }
    const_iterator begin() const { return m_meta.begin(); }
    const_iterator end() const { return m_meta.end(); }

    /// Writes a 48-bit PSD of xdim x ydim interleaved blue, green, red samples.
    static bool saveToPsd(const std::string& path, unsigned short* pixels, int xdim, int ydim);

private:
    std::list<Pair> m_meta;
    int m_xdim = -1;
    int m_ydim = -1;
    std::string m_path;
    long m_image_time = 0;
    bayer_opt m_bayer = Debayer_gradients;
};
