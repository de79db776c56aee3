#pragma once

#include "lufits/luFitsExport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

/// Base of the FITS objects.
class LUFITS_API luFits {
public:
    virtual ~luFits();
};

/// Image parameters: BITPIX and the first two axes.
class LUFITS_API luFitsImgParam {
public:
    long xdim() const { return m_xdim; }
    long ydim() const { return m_ydim; }
    int bitpix() const { return m_bitpix; }
    int naxis() const { return m_naxis; }
    void set_params(int bitpix, int naxis, int xdim, int ydim);

private:
    int m_bitpix = 0;
    int m_naxis = 0;
    long m_xdim = 0;
    long m_ydim = 0;
};

/// Lowest and highest data value of the image read.
class LUFITS_API luFitsImage {
public:
    double min_pix() const { return m_min; }
    double max_pix() const { return m_max; }
    void set_range(double min, double max) {
        m_min = min;
        m_max = max;
    }

private:
    double m_min = 0.0;
    double m_max = 0.0;
};

/// A FITS file read or written through cfitsio. Paths are plain file names:
/// cfitsio's extended file-name syntax is never applied to them.
class LUFITS_API luFitsFile : public luFits {
public:
    using Card = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Card>::const_iterator;

    struct saveOptions {
        /// 16 signed, 20 unsigned 16-bit, 40 unsigned 32-bit, 48 RGB 16-bit; the
        /// copy of floating-point data takes -32 or -64
        int bitpix = 20;
        double blackLevel = -1.0;
        double whiteLevel = -1.0;
        double exposure = -1.0; ///< seconds, -1.0 = not written
        std::string exposure_comment;
        std::string creator = "Lumkit";
        int xbinning = 1;
        int ybinning = 1;
    };

    /// One header card as read, for copying into another file: its key (the
    /// whole name of a HIERARCH card), its value (a long string joined from
    /// its CONTINUE cards), its comment, and the 80-column cards it spans. A
    /// record made for a save may leave `text` empty: it is then written from
    /// key, value and comment.
    struct Record {
        std::string key;
        std::string value;
        std::string comment;
        std::string text;
    };

    /// One HDU of a file, as list_hdus() gives it.
    struct Hdu {
        int index = 0;    ///< 0 for the primary HDU
        std::string type; ///< "image", "compressed image", "table" or "binary table"
        std::string size; ///< "NAXIS1 x NAXIS2 ...", "no data", or "R rows x C columns"
        std::string extname;
        bool image = false; ///< an image with pixels, which open() can read
    };

    /// Called by open() when a file holds more than one image HDU: its path,
    /// the HDU read (0 = primary) and the number of image HDUs.
    using HduNotice = void (*)(const std::string& path, int hdu, int images);

    luFitsFile();
    ~luFitsFile() override;
    luFitsFile(const luFitsFile&) = delete;
    luFitsFile& operator=(const luFitsFile&) = delete;

    /// Reads the header cards and the image parameters of the image in `path`
    /// (the HDU of set_default_hdu(), else the primary image, or the first
    /// image extension when the primary HDU holds none); the pixels are read by image_long() /
    /// image_short(). A gzip or single-member zip file opens like the FITS file it holds. The flag
    /// is accepted for compatibility and changes nothing. On failure the cards
    /// hold the reason and cfitsio's messages.
    bool open(std::string path, bool);
    bool is_open() const { return m_open; }

    luFitsImgParam& params() { return m_params; }
    bool is_colour() const { return m_colour; }
    bool is_signed() { return m_signed; }
    /// For the next save: the monochrome values are two's complement signed.
    void set_signed(bool is_signed) { m_signed = is_signed; }

    /// A new xdim x ydim monochrome array that the caller owns (delete[]), read
    /// from the file (the first plane of a cube); null for a colour file or
    /// when the pixels cannot be read. Sets image()'s range.
    std::uint32_t* image_long();
    /// The values of image_long() as a new xdim x ydim array of 16 bits that
    /// the caller owns (delete[]), when the image holds unsigned 16- or 8-bit
    /// values; null for any other image (signed, 32-bit, floating-point,
    /// colour) or when the pixels cannot be read. Sets no range.
    std::uint16_t* image_unsigned16();
    /// Whether the image is monochrome with unsigned 16- or 8-bit values, which
    /// image_unsigned16() reads.
    bool holds_unsigned16() const;
    /// A new xdim x ydim x 3 array (blue, green, red) that the caller owns
    /// (delete[]); null for a monochrome file or when the pixels cannot be read.
    unsigned short* image_short();
    const luFitsImage& image() const { return m_image; }
    /// Observation time (DATE-OBS); false when the file has none.
    bool obs_time(int& year, int& month, int& day, int& hour, int& minute, int& second);

    /// The HDU read (0 = primary) and the number of image HDUs of the file.
    int hdu() const { return m_hdu; }
    int image_hdus() const { return m_image_hdus; }
    /// Which HDU open() reads (0 = primary); a negative index (the default)
    /// takes the first one that holds an image. Process-wide.
    static void set_default_hdu(int index);
    static int default_hdu();
    /// Process-wide; null (the default) says nothing.
    static void set_hdu_notice(HduNotice notice);
    /// Every HDU of `path` in file order; false with `error` set when the
    /// file cannot be read (the HDUs read until then stay in `hdus`).
    static bool list_hdus(const std::string& path, std::vector<Hdu>& hdus, std::string& error);

    /// The cards of the HDU read, with their comments; for a save, the cards
    /// pushed by push_record(), written after those of push_back() except the
    /// keys that the writer sets itself or that describe the data layout.
    const std::vector<Record>& records() const { return m_records; }
    void push_record(const Record& record);

    const_iterator begin() const { return m_cards.begin(); }
    const_iterator end() const { return m_cards.end(); }
    /// Adds a card for the next save; a repeated key adds another card.
    void push_back(const std::string& key, const std::string& value);

    /// Writes params() xdim x ydim pixels, the cards and the options' keys
    /// (EXPTIME, XBINNING, YBINNING, SWCREATE, DATE). Bitpix 16 gives signed
    /// 16-bit, 40 unsigned 32-bit, any other unsigned 16-bit; values that the
    /// output cannot hold saturate. An existing file is replaced only when the
    /// new one is complete.
    bool saveToFile(const std::string& path, std::uint32_t* pixels, saveOptions* o);
    /// Writes 16-bit colour (blue, green, red interleaved) as NAXIS3 = 3 planes
    /// red, green, blue.
    bool saveToFile(const std::string& path, unsigned short* pixels, saveOptions* o);
    /// Fills out[0..n) with the values of elements first..first+n (0-based,
    /// plane after plane).
    using FloatValues = std::function<void(long long first, long long n, float* out)>;
    /// Writes `planes` (1, or 3 for red, green, blue) planes of xdim x ydim
    /// floats, which `values` gives a part at a time, as a 32-bit
    /// floating-point image.
    bool saveToFile(const std::string& path, int planes, const FloatValues& values, saveOptions* o);
    /// Writes the image of `source` (its first plane, or its three colour
    /// planes) with this file's cards as floating point, bitpix -32 or -64,
    /// reading the values in that type, so that floating-point data keep their
    /// values, NaN included, instead of passing through 32-bit integers.
    bool saveToFile(const std::string& path, luFitsFile& source, saveOptions* o);

private:
    struct Impl;
    bool open_image(int& status, std::string& what);
    bool select_image(int& status, std::string& what);
    bool select_hdu(int index, int& status, std::string& what);
    void count_images();
    bool check_size(int& status, std::string& what);
    bool reopen();
    void close();
    /// The image's pixels through `read` (one of the plane readers), or null.
    template <class T, class Read> T* read_pixels(bool colour, std::size_t per_pixel, Read read);
    /// Opens the image again for reading its pixels; false when they cannot be read.
    bool ready_to_read();

    Impl* m_impl;
    luFitsImgParam m_params;
    luFitsImage m_image;
    std::vector<Card> m_cards;
    std::vector<Record> m_records;
    int m_hdu = 0;
    int m_image_hdus = 0;
    bool m_open = false;
    bool m_colour = false;
    bool m_signed = false;
};
