#include "luFfmpegVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char bottom_up_tail[] = "BottomUp";

/// FFmpeg's own log stays quiet unless the program chose a level: the
/// reader's messages are the ones meant for the user.
void quiet_ffmpeg_log() {
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_QUIET);
}

std::string fourcc_text(std::uint32_t tag) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xff);
        s += (c >= 32 && c < 127) ? c : '.';
    }
    return s;
}

} // namespace

luFfmpegVideo::luFfmpegVideo()
    : m_frame(av_frame_alloc()), m_ahead(av_frame_alloc()), m_work(av_frame_alloc()),
      m_pkt(av_packet_alloc()), m_sample(av_packet_alloc()) {}

luFfmpegVideo::~luFfmpegVideo() {
    av_packet_free(&m_sample);
    av_packet_free(&m_pkt);
    av_frame_free(&m_work);
    av_frame_free(&m_ahead);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_dec);
    avformat_close_input(&m_fmt);
    if (m_fd >= 0)
        ::close(m_fd);
}

luFfmpegVideo::Open luFfmpegVideo::open(const std::string& path) {
    quiet_ffmpeg_log();
    const AVInputFormat* avi = av_find_input_format("avi");
    if (!avi || !m_frame || !m_ahead || !m_work || !m_pkt || !m_sample)
        return Open::no_file;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + path;
    const int r = avformat_open_input(&m_fmt, url.c_str(), avi, &options);
    av_dict_free(&options);
    if (r < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = "";
        av_strerror(r, text, sizeof text);
        m_open_error = text;
        return Open::no_file;
    }
    m_index = av_find_best_stream(m_fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_index < 0)
        return Open::no_stream;
    m_st = m_fmt->streams[m_index];
    if (m_st->codecpar->width <= 0 || m_st->codecpar->height <= 0 || m_st->time_base.num <= 0 ||
        m_st->time_base.den <= 0)
        return Open::no_info;
    m_start = m_st->start_time != AV_NOPTS_VALUE ? m_st->start_time : 0;
    m_count = count_frames();
    if (!open_decoder())
        return Open::no_decoder;
    if (stored_as_bitmap()) {
        m_file_size = avio_size(m_fmt->pb);
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    return Open::ok;
}

bool luFfmpegVideo::open_decoder() {
    const AVCodecParameters* par = m_st->codecpar;
    if (par->width > max_side || par->height > max_side ||
        std::int64_t(par->width) * par->height > max_pixels)
        return false;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return false;
    m_dec = avcodec_alloc_context3(codec);
    if (m_dec && avcodec_parameters_to_context(m_dec, par) >= 0) {
        m_dec->pkt_timebase = m_st->time_base;
        m_dec->thread_count = 0;
        m_dec->thread_type = FF_THREAD_SLICE;
        if (avcodec_open2(m_dec, codec, nullptr) >= 0)
            return true;
    }
    avcodec_free_context(&m_dec);
    return false;
}

/// The stream's own total, but never more than the index or the file can hold.
int luFfmpegVideo::count_frames() const {
    std::int64_t n = m_st->nb_frames;
    const int entries = avformat_index_get_entries_count(m_st);
    if (entries > 1) {
        const std::int64_t indexed =
            avformat_index_get_entry(m_st, entries - 1)->timestamp - m_start + 1;
        n = n > 0 ? std::min(n, indexed) : indexed;
    }
    const std::int64_t file_size = avio_size(m_fmt->pb);
    if (file_size > 0)
        n = std::min(n, file_size / 8);
    return static_cast<int>(std::clamp<std::int64_t>(n, 0, INT_MAX));
}

int luFfmpegVideo::width() const {
    return m_st ? m_st->codecpar->width : 0;
}

int luFfmpegVideo::height() const {
    return m_st ? m_st->codecpar->height : 0;
}

double luFfmpegVideo::frame_rate() const {
    if (!m_st)
        return 0.0;
    const AVRational r = m_st->avg_frame_rate.num > 0 ? m_st->avg_frame_rate : m_st->r_frame_rate;
    return r.num > 0 && r.den > 0 ? av_q2d(r) : 1.0 / av_q2d(m_st->time_base);
}

std::string luFfmpegVideo::codec() const {
    if (!m_st)
        return {};
    const std::uint32_t tag = m_st->codecpar->codec_tag;
    const std::string name = avcodec_get_name(m_st->codecpar->codec_id);
    return name + " (" + (tag ? fourcc_text(tag) : std::string("DIB ")) + ")";
}

bool luFfmpegVideo::stored_dib24() const {
    const AVCodecParameters* par = m_st ? m_st->codecpar : nullptr;
    return par && par->codec_id == AV_CODEC_ID_RAWVIDEO && par->codec_tag == 0 &&
           par->bits_per_coded_sample == 24;
}

bool luFfmpegVideo::stored_as_bitmap() const {
    if (!m_dec || !stored_dib24())
        return false;
    const AVCodecParameters* par = m_st->codecpar;
    const int tail = sizeof bottom_up_tail; // with its zero
    return par->extradata_size >= tail &&
           std::memcmp(par->extradata + par->extradata_size - tail, bottom_up_tail, tail) == 0;
}

/// The index entry of frame n when it holds exactly `size` bytes inside the file.
const AVIndexEntry* luFfmpegVideo::stored_entry(int n, std::size_t size) const {
    if (m_fd < 0 || n < 0 || n >= m_count)
        return nullptr;
    const std::int64_t target = m_start + n;
    const AVIndexEntry* e = avformat_index_get_entry_from_timestamp(
        m_st, target, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD);
    if (!e || e->timestamp != target || std::size_t(e->size) != size ||
        e->pos + 8 + std::int64_t(size) > m_file_size)
        return nullptr;
    return e;
}

bool luFfmpegVideo::holds_stored(int n, std::size_t size) const {
    return stored_entry(n, size) != nullptr;
}

bool luFfmpegVideo::read_stored(int n, std::uint8_t* dst, std::size_t size) {
    const AVIndexEntry* e = stored_entry(n, size);
    std::uint8_t head[8];
    if (!e || !read_at(e->pos, head, 8))
        return false;
    const std::uint32_t stored =
        head[4] | head[5] << 8 | head[6] << 16 | std::uint32_t(head[7]) << 24;
    return stored == size && read_at(e->pos + 8, dst, size);
}

bool luFfmpegVideo::read_at(std::int64_t pos, std::uint8_t* dst, std::size_t size) const {
    while (size > 0) {
        const ssize_t n = ::pread(m_fd, dst, size, off_t(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        dst += n;
        pos += n;
        size -= std::size_t(n);
    }
    return true;
}

const AVFrame* luFfmpegVideo::frame(int n) {
    if (!m_dec || n < 0 || n >= m_count)
        return nullptr;
    const std::int64_t target = m_start + n;
    if (m_frame_ts == target)
        return m_frame;
    if (m_ahead_ts >= 0 && m_frame_ts < target && target <= m_ahead_ts) {
        // Between two frames out of the decoder: the later one, or the earlier
        // one for a stored frame without a picture.
        if (target < m_ahead_ts)
            return m_frame_ts >= 0 ? m_frame : nullptr;
        take_ahead();
        return m_frame;
    }
    if (m_ahead_ts >= 0 && m_ahead_ts < target)
        take_ahead();
    if (!can_continue(target) && !seek(target))
        return nullptr;
    for (int attempt = 0;; ++attempt) {
        if (decode_to(target))
            return m_frame;
        // Frames right after a key frame may need the frames before it (packed
        // B-frames): start from the key frame before.
        const bool too_late = m_frame_ts < 0 && m_ahead_ts > target;
        if (!too_late || attempt == 3 || m_landed <= m_start || !seek(m_landed - 1))
            return nullptr;
    }
}

/// Decodes on up to the target; true when the current frame is the target or,
/// for a stored frame without a picture, the nearest one before it.
bool luFfmpegVideo::decode_to(std::int64_t target) {
    // A stored frame after the target shows that the target is inside the video.
    bool beyond = false;
    while (m_last_ts < target) {
        if (!receive_frame(target) && !send_packet(target, beyond))
            break;
    }
    return m_frame_ts >= 0 && m_frame_ts <= target && (m_last_ts >= target || beyond);
}

bool luFfmpegVideo::can_continue(std::int64_t target) const {
    if (!m_positioned || m_draining || target <= m_last_ts)
        return false;
    const AVIndexEntry* key =
        avformat_index_get_entry_from_timestamp(m_st, target, AVSEEK_FLAG_BACKWARD);
    return !key || key->timestamp <= m_last_ts + 1;
}

bool luFfmpegVideo::seek(std::int64_t ts) {
    avcodec_flush_buffers(m_dec);
    av_frame_unref(m_frame);
    av_frame_unref(m_ahead);
    m_frame_ts = -1;
    m_ahead_ts = -1;
    m_last_ts = -1;
    m_landed = -1;
    m_last_read = -1;
    m_draining = false;
    m_positioned = av_seek_frame(m_fmt, m_index, ts, AVSEEK_FLAG_BACKWARD) >= 0 ||
                   av_seek_frame(m_fmt, m_index, m_start, AVSEEK_FLAG_BACKWARD) >= 0;
    return m_positioned;
}

/// Takes one frame out of the decoder: up to the target it becomes the current
/// frame, the first one after it is kept aside. False when none is ready.
bool luFfmpegVideo::receive_frame(std::int64_t target) {
    AVFrame* got = m_ahead_ts >= 0 ? m_work : m_ahead;
    const int r = avcodec_receive_frame(m_dec, got);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
        return false;
    if (r < 0)
        return true;
    // AVI stores no presentation times: a frame carries the time stamp of the
    // sample that made the decoder give it out, later by the decoder's delay.
    // The frames that only the end of the stream brings out are the last ones read.
    const int delay = m_dec->has_b_frames;
    std::int64_t ts = got->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE)
        ts -= delay;
    else if (m_draining)
        ts = m_last_read - std::max(delay, 1) + 1;
    m_last_ts = std::max(ts, m_last_ts + 1);
    ts = m_last_ts;
    if (ts > target) {
        if (got == m_ahead)
            m_ahead_ts = ts;
        else
            av_frame_unref(got);
        return true;
    }
    av_frame_unref(m_frame);
    av_frame_move_ref(m_frame, got);
    m_frame_ts = ts;
    return true;
}

void luFfmpegVideo::take_ahead() {
    av_frame_unref(m_frame);
    av_frame_move_ref(m_frame, m_ahead);
    m_frame_ts = m_ahead_ts;
    m_ahead_ts = -1;
}

/// Sends the next packet of the stream, or the end of the stream, to the
/// decoder; false when everything has been sent.
bool luFfmpegVideo::send_packet(std::int64_t target, bool& beyond) {
    if (m_draining)
        return false;
    const int r = av_read_frame(m_fmt, m_pkt);
    if (r < 0) {
        avcodec_send_packet(m_dec, nullptr);
        m_draining = true;
        return true;
    }
    if (m_pkt->stream_index == m_index) {
        if (m_pkt->dts != AV_NOPTS_VALUE && m_pkt->dts > target)
            beyond = true;
        add_palette(m_pkt);
        if (m_landed < 0)
            m_landed = m_pkt->dts;
        if (m_pkt->dts != AV_NOPTS_VALUE)
            m_last_read = m_pkt->dts;
        // An empty packet (a dropped frame) would end the decoder's stream.
        if (m_pkt->size > 0)
            avcodec_send_packet(m_dec, m_pkt);
    }
    av_packet_unref(m_pkt);
    return true;
}

/// The palette of 8-bit bitmaps reaches FFmpeg's decoder only with the first
/// packet read; every packet gets it here, so that frames after a seek keep it.
void luFfmpegVideo::add_palette(AVPacket* pkt) const {
    const AVCodecParameters* par = m_st->codecpar;
    if (par->codec_id != AV_CODEC_ID_RAWVIDEO || par->bits_per_coded_sample > 8 ||
        av_packet_get_side_data(pkt, AV_PKT_DATA_PALETTE, nullptr))
        return;
    int bytes = par->extradata_size;
    const int tail = sizeof bottom_up_tail; // with its zero
    if (bytes >= tail && std::memcmp(par->extradata + bytes - tail, bottom_up_tail, tail) == 0)
        bytes -= tail;
    const int entries = std::min(bytes / 4, AVPALETTE_COUNT);
    if (entries <= 0)
        return;
    auto* pal = reinterpret_cast<std::uint32_t*>(
        av_packet_new_side_data(pkt, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE));
    if (!pal)
        return;
    const std::uint8_t* q = par->extradata;
    for (int i = 0; i < entries; ++i, q += 4)
        pal[i] = 0xFFu << 24 | std::uint32_t(q[2]) << 16 | std::uint32_t(q[1]) << 8 | q[0];
}

const AVPacket* luFfmpegVideo::sample(int n, ReadError& error) {
    error = ReadError::disk;
    av_packet_unref(m_sample);
    if (!m_dec || n < 0 || n >= m_count)
        return nullptr;
    // The decoder keeps its frames; it seeks again before it decodes on.
    const std::int64_t target = m_start + n;
    m_positioned = false;
    if (av_seek_frame(m_fmt, m_index, target, AVSEEK_FLAG_BACKWARD) < 0)
        return nullptr;
    for (;;) {
        const int r = av_read_frame(m_fmt, m_sample);
        if (r < 0) {
            error = r == AVERROR(ENOMEM) ? ReadError::memory : ReadError::disk;
            return nullptr;
        }
        if (m_sample->stream_index == m_index && m_sample->dts == target) {
            error = ReadError::none;
            return m_sample;
        }
        const bool past = m_sample->stream_index == m_index && m_sample->dts > target;
        av_packet_unref(m_sample);
        if (past)
            return nullptr;
    }
}
