/*
 * Writes an AVI file as a chain of RIFF segments, each with its own indexes, so that a video can
 * outgrow one segment. Streams and formats come first; the first sample then writes a provisional
 * header, which fixes the stream set and the header's size. Samples are appended at m_pos and
 * remembered as chunks of the open segment, and closing a segment turns that list into indexes and
 * fills in the sizes. Finishing closes the last segment, writes the header again with the final
 * counts and puts the file in place.
 */
#include "luAviWriter.h"
#include "luRiffBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t avif_flags = 0x10 | 0x100 | 0x800; // has index, interleaved, trust ids
constexpr std::uint32_t aviif_keyframe = 0x10;
// Shares a 32-bit index field with the sample size, so it takes the top bit.
constexpr std::uint32_t not_keyframe = 0x80000000u;
constexpr std::size_t dmlh_size = 248;

std::uint32_t clamp32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xffffffffu));
}

} // namespace

// On null, errno holds the reason the file could not be created.
std::unique_ptr<luAviWriter> luAviWriter::create(const std::string& path) {
    auto file = std::make_unique<luAtomicFile>(path);
    if (file->fd() < 0) {
        errno = file->error();
        return nullptr;
    }
    return std::unique_ptr<luAviWriter>(new luAviWriter(std::move(file)));
}

// m_fd is read from m_file, so m_file has to be declared before it in the class.
luAviWriter::luAviWriter(std::unique_ptr<luAtomicFile> file)
    : m_file(std::move(file)), m_fd(m_file->fd()) {}

// The result is lost here; a caller that needs it must call finish() first.
luAviWriter::~luAviWriter() {
    finish();
}

int luAviWriter::add_stream(const luAviStreamSettings& settings) {
    // Stream numbers have two decimal digits in the chunk ids, which the limit of 99 streams
    // respects. A stream added after the header is written would change the header's size.
    if (m_fd < 0 || m_movi || m_streams.size() >= 99)
        return -1;
    Stream s;
    s.settings = settings;
    m_streams.push_back(std::move(s));
    return static_cast<int>(m_streams.size()) - 1;
}

bool luAviWriter::set_format(int stream, const std::string& handler, const void* format,
                             std::size_t size) {
    if (m_fd < 0 || m_movi || stream < 0 || stream >= int(m_streams.size()))
        return false;
    auto& s = m_streams[stream].settings;
    s.handler = handler;
    const auto* p = static_cast<const std::uint8_t*>(format);
    // The bytes are copied, so the caller may free its format afterwards.
    s.format.assign(p, p + size);
    return true;
}

bool luAviWriter::write_sample(int stream, long index, const void* data, std::size_t size,
                               bool key) {
    if (m_fd < 0 || stream < 0 || stream >= int(m_streams.size()) || size > max_sample)
        return false;
    // Samples of a stream come without gaps or repeats: after three samples only index 3 is
    // accepted.
    if (index < 0 || std::uint64_t(index) != m_streams[stream].length)
        return false;
    if (!m_movi && !start_movi())
        return false;
    // A full segment is closed before the sample is written. If the segment is still empty, the
    // sample is refused instead of starting another one.
    if (!m_segments.back().closed && !fits(size)) {
        if (m_segments.back().chunks.empty() || !close_segment())
            return false;
    }
    // The last segment can also be closed already, when an earlier call closed it but could not
    // start the next; this call then tries again.
    if (m_segments.back().closed) {
        if (m_segments.size() >= max_segments || !start_segment())
            return false;
    }
    const std::uint64_t pos = m_pos;
    if (!write_chunk(chunk_id(stream), data, size)) {
        // Cuts off whatever part of the chunk reached the file, so the next chunk follows the last
        // complete one.
        truncate_to(pos);
        return false;
    }
    m_segments.back().chunks.push_back({stream, pos, static_cast<std::uint32_t>(size), key});
    Stream& s = m_streams[stream];
    ++s.length;
    s.largest = std::max(s.largest, static_cast<std::uint32_t>(size));
    return true;
}

bool luAviWriter::finish() {
    // A second call, such as the destructor's, only repeats the first result.
    if (m_fd < 0)
        return m_ok;
    // A file without samples still gets its header and an empty segment, provided each stream has
    // a format.
    bool ok = m_movi || start_movi();
    while (ok && !m_segments.back().closed && !close_segment()) {
        // No room for the indexes: give up frames from the end until they fit.
        if (drop_last_chunk())
            continue;
        // The segment has no chunks left, so it is removed whole. The one before it is already
        // closed, as a new segment starts only after that, and the loop can end.
        if (m_segments.size() > 1) {
            truncate_to(m_segments.back().riff_pos);
            m_segments.pop_back();
            break;
        }
        ok = false;
    }
    if (ok) {
        luRiffBuffer header;
        build_header(header);
        // Byte 12 lies behind "RIFF", the size and "AVI ". The new header must be exactly as long
        // as the first, because the movie data starts right after it.
        ok = header.size() == m_header_size && write_at(12, header.data(), header.size());
    }
    m_ok = ok && put_in_place();
    m_fd = -1;
    m_file.reset();
    return m_ok;
}

/// The finished video replaces the file of its name. After a failed write it
/// holds only the frames before the failure: then it is kept only where no
/// older file of that name would be lost to it.
bool luAviWriter::put_in_place() {
    struct stat st {};
    // A failed write was recorded and a file of this name exists: the older file wins. The reason
    // is saved first, so that discard() cannot change what errno reports.
    if (m_file->error() != 0 && ::stat(m_file->path().c_str(), &st) == 0) {
        const int reason = m_file->error();
        m_file->discard();
        errno = reason;
        return false;
    }
    const int reason = m_file->error();
    m_file->clear_error();
    // The result may be true with errno set to the write failure: the file is in place but ends
    // early.
    const bool ok = m_file->commit();
    if (ok && reason != 0)
        errno = reason;
    return ok;
}

bool luAviWriter::start_movi() {
    for (const Stream& s : m_streams)
        if (s.settings.format.empty())
            return false;
    luRiffBuffer header;
    build_header(header);
    // This copy serves only to measure the header; start_segment() builds it again and writes it.
    m_header_size = header.size();
    m_movi = start_segment();
    return m_movi;
}

bool luAviWriter::start_segment() {
    const bool first = m_segments.empty();
    const std::uint64_t start = m_pos;
    luRiffBuffer out;
    out.begin("RIFF", first ? "AVI " : "AVIX");
    if (first)
        build_header(out);
    out.begin("LIST", "movi");
    if (!write_at(start, out.data(), out.size())) {
        truncate_to(start);
        return false;
    }
    // The segment remembers where the word "movi" stands, 4 bytes before the end of what was
    // written. The RIFF and LIST sizes stay open until close_segment() patches them.
    m_segments.push_back({start, start + out.size() - 4, {}});
    return true;
}

// Appends the indexes and fills in the two open sizes. On failure the tail is cut off and the
// segment stays open, so finish() can drop a chunk and try again.
bool luAviWriter::close_segment() {
    Segment& seg = m_segments.back();
    const std::uint64_t start = m_pos;
    std::vector<std::pair<int, SubIndex>> made;
    luRiffBuffer tail;
    for (int i = 0; i < int(m_streams.size()); ++i) {
        const std::size_t before = tail.size();
        build_std_index(tail, i, seg);
        // A stream without samples in this segment gets no index.
        if (tail.size() == before)
            continue;
        const auto n = std::count_if(seg.chunks.begin(), seg.chunks.end(),
                                     [i](const Chunk& c) { return c.stream == i; });
        made.push_back(
            {i, {start + before, std::uint32_t(tail.size() - before), std::uint32_t(n)}});
    }
    // The stream indexes count as part of the movi list, while idx1, written for the first segment
    // only, lies behind it but inside the RIFF.
    const std::uint64_t movi_end = start + tail.size();
    if (m_segments.size() == 1)
        build_idx1(tail, seg);
    const std::uint64_t riff_end = start + tail.size();
    if (!write_at(start, tail.data(), tail.size()) ||
        !patch32(seg.movi_pos - 4, clamp32(movi_end - seg.movi_pos)) ||
        !patch32(seg.riff_pos + 4, clamp32(riff_end - seg.riff_pos - 8))) {
        truncate_to(start);
        return false;
    }
    // Recorded only after all writes succeeded, otherwise a retry would list the same index twice.
    for (auto& [stream, index] : made)
        m_streams[stream].indexes.push_back(index);
    seg.closed = true;
    return true;
}

// Takes back the newest sample of the open segment. The stream's largest size is not lowered, so
// the buffer sizes in the header remain sufficient.
bool luAviWriter::drop_last_chunk() {
    Segment& seg = m_segments.back();
    if (seg.chunks.empty())
        return false;
    const Chunk c = seg.chunks.back();
    seg.chunks.pop_back();
    --m_streams[c.stream].length;
    truncate_to(c.pos);
    return true;
}

bool luAviWriter::fits(std::size_t size) const {
    const Segment& seg = m_segments.back();
    const std::uint64_t used = m_pos - seg.riff_pos;
    // Room for the indexes is reserved before each sample, since they must fit in the same
    // segment. A 5-byte sample needs 8 + 5 + 1 bytes besides them.
    return used + 8 + size + (size & 1) + index_bytes(1) <= riff_limit;
}

std::uint64_t luAviWriter::index_bytes(std::size_t extra) const {
    const Segment& seg = m_segments.back();
    const std::uint64_t n = seg.chunks.size() + extra;
    // A stream index has 8 bytes of chunk header, 24 of fields and 8 per sample. In the first
    // segment idx1 adds 8 and 16 per sample: 2 streams and 100 chunks need 64 + 800 + 8 + 1600 =
    // 2472 bytes. Streams without samples are counted too, so this is an upper bound.
    const std::uint64_t ix = 32 * m_streams.size() + 8 * n;
    return m_segments.size() == 1 ? ix + 8 + 16 * n : ix;
}

void luAviWriter::build_header(luRiffBuffer& out) const {
    const std::size_t hdrl = out.begin("LIST", "hdrl");
    build_main_header(out);
    for (int i = 0; i < int(m_streams.size()); ++i)
        build_stream_list(out, i);
    const std::size_t odml = out.begin("LIST", "odml");
    const std::size_t dmlh = out.begin("dmlh");
    const int v = first_video();
    // Counts the frames of all segments, whereas the main header counts those of the first only.
    out.u32(v >= 0 ? clamp32(m_streams[v].length) : 0);
    out.zeros(dmlh_size - 4);
    out.end(dmlh);
    out.end(odml);
    out.end(hdrl);
}

void luAviWriter::build_main_header(luRiffBuffer& out) const {
    const int v = first_video();
    std::uint64_t per_second = 0;
    std::uint32_t suggested = 0;
    for (const Stream& s : m_streams) {
        suggested = std::max({suggested, s.settings.suggested_buffer, s.largest});
        if (s.settings.scale)
            per_second += std::uint64_t(s.largest) * s.settings.rate / s.settings.scale;
    }
    const luAviStreamSettings* vs = v >= 0 ? &m_streams[v].settings : nullptr;
    const std::size_t at = out.begin("avih");
    // Microseconds per frame: scale 1 and rate 25 give 40000.
    out.u32(vs && vs->rate ? clamp32(std::llround(1e6 * vs->scale / vs->rate)) : 0);
    out.u32(clamp32(per_second));
    out.u32(0);
    out.u32(avif_flags);
    out.u32(clamp32(frames_in_first_riff()));
    out.u32(0);
    out.u32(static_cast<std::uint32_t>(m_streams.size()));
    out.u32(suggested);
    out.u32(vs ? std::uint32_t(vs->right - vs->left) : 0);
    out.u32(vs ? std::uint32_t(vs->bottom - vs->top) : 0);
    out.zeros(16);
    out.end(at);
}

void luAviWriter::build_stream_list(luRiffBuffer& out, int i) const {
    const Stream& s = m_streams[i];
    const luAviStreamSettings& st = s.settings;
    const std::size_t strl = out.begin("LIST", "strl");
    const std::size_t strh = out.begin("strh");
    out.fourcc(st.type);
    std::string handler = st.handler;
    // The field has exactly four bytes; a shorter handler is filled with zeros, a longer one cut.
    handler.resize(4, '\0');
    out.fourcc(handler);
    out.u32(0);
    out.u32(0);
    out.u32(0);
    out.u32(st.scale);
    out.u32(st.rate);
    out.u32(0);
    out.u32(clamp32(s.length));
    out.u32(std::max(st.suggested_buffer, s.largest));
    out.u32(0xffffffffu);
    out.u32(0);
    for (std::int16_t v : {st.left, st.top, st.right, st.bottom})
        out.u16(static_cast<std::uint16_t>(v));
    out.end(strh);
    const std::size_t strf = out.begin("strf");
    out.bytes(st.format.data(), st.format.size());
    out.end(strf);
    const std::size_t indx = out.begin("indx");
    out.u16(4);
    out.u8(0);
    out.u8(0);
    out.u32(static_cast<std::uint32_t>(s.indexes.size()));
    out.fourcc(chunk_id(i));
    out.zeros(12);
    for (const SubIndex& ix : s.indexes) {
        out.u64(ix.pos);
        out.u32(ix.size);
        out.u32(ix.duration);
    }
    // Unused entries are zeroed so that the header keeps its size however many segments follow.
    // write_sample() stops at max_segments, which keeps this subtraction from wrapping.
    out.zeros(16 * (max_segments - s.indexes.size()));
    out.end(indx);
    out.end(strl);
}

void luAviWriter::build_std_index(luRiffBuffer& out, int stream, const Segment& seg) const {
    std::vector<const Chunk*> mine;
    for (const Chunk& c : seg.chunks)
        if (c.stream == stream)
            mine.push_back(&c);
    if (mine.empty())
        return;
    const std::string id = chunk_id(stream);
    const std::size_t at = out.begin("ix" + id.substr(0, 2));
    out.u16(2);
    out.u8(0);
    out.u8(1);
    out.u32(static_cast<std::uint32_t>(mine.size()));
    out.fourcc(id);
    out.u64(seg.movi_pos);
    out.u32(0);
    for (const Chunk* c : mine) {
        // Offsets count from the "movi" word and point at the data behind the 8-byte chunk header,
        // so the first chunk of a segment has 12.
        out.u32(static_cast<std::uint32_t>(c->pos + 8 - seg.movi_pos));
        out.u32(c->size | (c->key ? 0 : not_keyframe));
    }
    out.end(at);
}

void luAviWriter::build_idx1(luRiffBuffer& out, const Segment& seg) const {
    const std::size_t at = out.begin("idx1");
    for (const Chunk& c : seg.chunks) {
        out.fourcc(chunk_id(c.stream));
        out.u32(c.key ? aviif_keyframe : 0);
        // Here the offset points at the chunk header itself, so the first chunk has 4, not 12 as
        // in the stream index.
        out.u32(static_cast<std::uint32_t>(c.pos - seg.movi_pos));
        out.u32(c.size);
    }
    out.end(at);
}

std::string luAviWriter::chunk_id(int stream) const {
    // Stream 0 as video gives "00db", stream 12 as text "12tx".
    const char digits[3] = {char('0' + stream / 10), char('0' + stream % 10), 0};
    return std::string(digits) + (m_streams[stream].settings.type == "vids" ? "db" : "tx");
}

int luAviWriter::first_video() const {
    for (int i = 0; i < int(m_streams.size()); ++i)
        if (m_streams[i].settings.type == "vids")
            return i;
    return -1;
}

std::uint64_t luAviWriter::frames_in_first_riff() const {
    const int v = first_video();
    if (v < 0 || m_segments.empty())
        return 0;
    const auto& chunks = m_segments.front().chunks;
    return std::count_if(chunks.begin(), chunks.end(),
                         [v](const Chunk& c) { return c.stream == v; });
}

bool luAviWriter::write_at(std::uint64_t pos, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, p, size, static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The recorded error outlives this call: put_in_place() consults it when deciding
            // whether to replace an older file.
            m_file->fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        pos += n;
        size -= n;
    }
    // Only moves forward, so rewriting the header near the start does not disturb the append
    // position.
    m_pos = std::max(m_pos, pos);
    return true;
}

// Hands header, data and padding to the system together, without copying the sample. Odd sizes get
// a zero byte that the size field does not count.
bool luAviWriter::write_chunk(const std::string& id, const void* data, std::size_t size) {
    luRiffBuffer head;
    head.fourcc(id);
    head.u32(static_cast<std::uint32_t>(size));
    const char pad = 0;
    iovec parts[3] = {{const_cast<std::uint8_t*>(head.data()), head.size()},
                      {const_cast<void*>(data), size},
                      {const_cast<char*>(&pad), size & 1}};
    std::uint64_t pos = m_pos;
    std::size_t left = head.size() + size + (size & 1);
    iovec* part = parts;
    int count = 3;
    while (left > 0) {
        const ssize_t n = ::pwritev(m_fd, part, count, static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_file->fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        pos += n;
        left -= n;
        // After a short write, skips what was written: with an 8-byte header and 5 data bytes, n =
        // 10 uses up the header and 2 data bytes, and the next round starts at the third.
        for (std::size_t done = n; done > 0 && count > 0;) {
            const std::size_t step = std::min(done, part->iov_len);
            part->iov_base = static_cast<char*>(part->iov_base) + step;
            part->iov_len -= step;
            done -= step;
            if (part->iov_len == 0) {
                ++part;
                --count;
            }
        }
    }
    // Set only after the whole chunk is written; on failure the caller still has the old position
    // to cut back to.
    m_pos = pos;
    return true;
}

bool luAviWriter::patch32(std::uint64_t pos, std::uint32_t v) {
    luRiffBuffer b;
    b.u32(v);
    const std::uint64_t end = m_pos;
    const bool ok = write_at(pos, b.data(), b.size());
    m_pos = end;
    return ok;
}

void luAviWriter::truncate_to(std::uint64_t pos) {
    // Moved back even if the file cannot be shortened, so later writes overwrite the leftover
    // bytes.
    m_pos = pos;
    if (::ftruncate(m_fd, static_cast<off_t>(pos)) != 0)
        m_ok = false;
}
