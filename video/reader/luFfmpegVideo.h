#pragma once

#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIndexEntry;
struct AVPacket;
struct AVStream;

/// The first video stream of an AVI file, demuxed and decoded by FFmpeg, with
/// exact frame selection: frame n is the frame whose time stamp is n.
class luFfmpegVideo {
public:
    /// How far open() got.
    enum class Open { ok, no_file, no_stream, no_info, no_decoder };
    /// Why sample() failed.
    enum class ReadError { none, memory, disk };

    luFfmpegVideo();
    ~luFfmpegVideo();
    luFfmpegVideo(const luFfmpegVideo&) = delete;
    luFfmpegVideo& operator=(const luFfmpegVideo&) = delete;

    /// Opens the file as AVI (never as another format or protocol) and its decoder.
    Open open(const std::string& path);
    /// FFmpeg's reason when open() gave no_file; "" when it gave none.
    const std::string& open_error() const { return m_open_error; }
    int width() const;
    int height() const;
    int frame_count() const { return m_count; }
    double frame_rate() const;
    std::string codec() const;
    /// The stored samples are uncompressed 24-bit bitmap rows.
    bool stored_dib24() const;
    /// The stored samples are exactly the pixel rows of a 24-bit bitmap, bottom row first.
    bool stored_as_bitmap() const;
    /// The index holds a sample of exactly `size` bytes for frame n inside the file.
    bool holds_stored(int n, std::size_t size) const;
    /// Reads the stored bytes of frame n straight into `dst` when holds_stored(n, size).
    bool read_stored(int n, std::uint8_t* dst, std::size_t size);

    /// Frame n decoded, or the nearest frame before it when n itself holds none
    /// (a dropped frame); null when the file holds no such frame. Valid until the next call.
    const AVFrame* frame(int n);
    /// The stored bytes of frame n, valid until the next call; null with `error` set.
    const AVPacket* sample(int n, ReadError& error);

    /// Largest picture accepted (pixels and side), against hostile headers.
    static constexpr std::int64_t max_pixels = std::int64_t(1) << 28;
    static constexpr int max_side = 32768;

private:
    bool open_decoder();
    const AVIndexEntry* stored_entry(int n, std::size_t size) const;
    bool read_at(std::int64_t pos, std::uint8_t* dst, std::size_t size) const;
    int count_frames() const;
    bool seek(std::int64_t ts);
    bool can_continue(std::int64_t ts) const;
    bool decode_to(std::int64_t target);
    bool receive_frame(std::int64_t target);
    bool send_packet(std::int64_t target, bool& beyond);
    void take_ahead();
    void add_palette(AVPacket* pkt) const;

    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_dec = nullptr;
    AVStream* m_st = nullptr;
    AVFrame* m_frame = nullptr; ///< the frame handed out
    AVFrame* m_ahead = nullptr; ///< the first frame out of the decoder after m_frame
    AVFrame* m_work = nullptr;
    AVPacket* m_pkt = nullptr;
    AVPacket* m_sample = nullptr; ///< the stored bytes handed out by sample()
    int m_fd = -1;                ///< the file itself, for stored bitmap rows
    std::int64_t m_file_size = 0;
    int m_index = -1;
    int m_count = 0;
    std::int64_t m_start = 0;
    std::int64_t m_frame_ts = -1;  ///< time stamp of m_frame, -1 when none
    std::int64_t m_ahead_ts = -1;  ///< time stamp of m_ahead, -1 when none
    std::int64_t m_last_ts = -1;   ///< time stamp of the last frame out of the decoder
    std::int64_t m_landed = -1;    ///< time stamp of the first sample read after a seek
    std::int64_t m_last_read = -1; ///< time stamp of the last sample read
    bool m_positioned = false;     ///< decoding may go on from m_last_ts
    bool m_draining = false;
    std::string m_open_error;
};
