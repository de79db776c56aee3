#pragma once

#include "lucam/luCamExport.h"

#include <list>
#include <mutex>
#include <string>
#include <utility>

/// A camera raw file decoded by LibRaw into 16-bit colour, de-mosaiced or as
/// the bare sensor values laid out by their filter colour, with its metadata.
///
/// The decoder is one object shared by the whole process. Every user holds
/// decoder_mutex() from open() to the end of image_rgb(), so that no other
/// file is opened in between; each call also takes it itself. open() only
/// identifies the file (its size and metadata, without reading the pixels);
/// image_rgb() opens it again and decodes it, within a time limit and for as
/// long as no cancellation is requested.
class LUCAM_API luRawFile {
public:
    /// A fixed underlying type, so that every int is a valid option (values
    /// above Debayer_adaptive mean AHD).
    enum bayer_opt : int {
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

    /// The process-wide option of the image model's raw loads (Debayer_gradients at start).
    static bayer_opt default_bayer_opt();
    static void set_default_bayer_opt(bayer_opt opt);
    /// The label under which an option is offered ("RAW_BGGR", ..., "Debayer_adaptive");
    /// every value outside 0..5 is "Debayer_adaptive".
    static const char* bayer_label(bayer_opt opt);
    /// The option whose label is `label`; false when there is none.
    static bool bayer_from_label(const std::string& label, bayer_opt& opt);
    /// The lock of the shared decoder. Recursive, so a holder may call every operation.
    static std::recursive_mutex& decoder_mutex();

    /// Process-wide cancellation of decoding. While it is set, open() and
    /// image_rgb() fail at once and a decode under way stops at the decoder's
    /// next check, normally within milliseconds. Lock-free and async-signal-safe:
    /// a program sets it from its Ctrl+C handler, a viewer or an engine callback
    /// to abandon a load; it stays set until cleared with set_cancel(false).
    static void set_cancel(bool on);
    static bool cancel_requested();
    /// Longest time, in seconds, that one decode may take before it is stopped
    /// as failed; 0 or less restores the default of 10 s + 2 s per sensor megapixel.
    static void set_decode_time_limit(double seconds);

    /// Identifies `path` without decoding it: its output size and its metadata
    /// (the same pairs as image_rgb() gives). False when the decoder does not know
    /// it or the file cannot be read (xdim and ydim are then unchanged, error()
    /// says why). The bool is not used.
    bool open(std::string path, bayer_opt opt, bool);
    int xdim() const { return m_xdim; }
    int ydim() const { return m_ydim; }
    /// xdim x ydim x 3 samples (blue, green, red) from the top row, owned by
    /// the caller (delete[]); null when the file cannot be unpacked. Raw
    /// options put each sensor value unscaled into the sample of its colour in
    /// the option's pattern; de-mosaic options give linear sRGB scaled by the
    /// camera's default multipliers. Rebuilds the metadata and the image time.
    /// On failure error() says why (the decoder's text, or the time limit).
    unsigned short* image_rgb();
    /// open() and image_rgb() in one, with one pass of the decoder over the
    /// file's structure instead of two: the pixels, or null with error() set.
    unsigned short* decode_file(std::string path, bayer_opt opt);
    /// Why the last open(), image_rgb() or decode_file() failed; "" after a success.
    const std::string& error() const { return m_error; }
    /// The camera's clock time taken as local time, in seconds since 1970; 0 when none.
    long image_time() const { return m_image_time; }
    unsigned header_size() const { return static_cast<unsigned>(m_meta.size()); }
    const_iterator begin() const { return m_meta.begin(); }
    const_iterator end() const { return m_meta.end(); }

    /// Writes a 48-bit PSD of xdim x ydim interleaved blue, green, red samples,
    /// under a temporary name beside `path` that takes its name when the file is
    /// whole; false, with errno set and the temporary removed, on failure.
    static bool saveToPsd(const std::string& path, unsigned short* pixels, int xdim, int ydim);
    /// Removes the temporary files of every PSD still being written.
    /// Async-signal-safe, for a program's Ctrl+C path before it exits.
    static void remove_unfinished_files();

private:
    friend struct luRawDecoderEntry;
    // Defined in the decoder module, reached through open() and image_rgb().
    bool open_now(std::string path, bayer_opt opt);
    unsigned short* image_rgb_now();
    unsigned short* decode_file_now(std::string path, bayer_opt opt);
    static double decode_time_limit();
    unsigned short* decode();
    void rebuild_metadata();
    bool failed(const std::string& reason);

    std::list<Pair> m_meta;
    int m_xdim = -1;
    int m_ydim = -1;
    std::string m_path;
    long m_image_time = 0;
    bayer_opt m_bayer = Debayer_gradients;
    std::string m_error;
};
