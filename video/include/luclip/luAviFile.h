#pragma once

#include "luclip/luClipExport.h"

#include "luclip/luAviDll.h"

#include <string>

/// Reads the video stream of an AVI file frame by frame. Every frame is handed
/// out as a packed bitmap: the 40-byte header, then 24-bit blue, green, red
/// rows, bottom row first, each padded to 4 bytes. Failures are shown through
/// the AVI message handler (luAviMessage.h) and give null bitmaps, 0 counts
/// or unchanged indices. One reader is used by one thread.
class LUCLIP_API luAviFile {
public:
    /// Always a new reader, which the caller deletes; when the file cannot be
    /// read the messages have been shown and is_valid() is false.
    static luAviFile* open(const std::string& path);

    /// close().
    virtual ~luAviFile();
    /// Releases the file; afterwards there is no stream and the path is empty.
    virtual void close() = 0;
    /// A current frame is available.
    virtual bool is_valid() = 0;
    virtual std::string& path() = 0;
    /// Raw mode: the stored bytes of 24-bit frames shown as 8-bit grey sensor data.
    virtual void set_raw_mode(bool on) = 0;
    /// Frames of the video stream; 0 without a stream.
    virtual int frame_count() = 0;
    /// Size of the frames handed out: the stream's picture once a frame has
    /// been read, 0 before (and without a stream).
    virtual int height() = 0;
    virtual int width() = 0;
    /// Makes frame n current when it is inside the video; returns the current index.
    virtual int select_frame(int n) = 0;
    virtual int frame_index() = 0;
    /// The current frame (in raw mode its 8-bit form), owned by the reader and
    /// valid until the next select_frame, frame_dib or close; null on failure.
    virtual const AVIDLL_BITMAPINFOHEADER* frame_dib() = 0;
    /// Frames per second; 0 without a stream.
    virtual double frame_rate() = 0;
    /// The stream's codec: FFmpeg's name and the stored FourCC, e.g. "rawvideo (DIB )".
    virtual std::string codec() = 0;
};
