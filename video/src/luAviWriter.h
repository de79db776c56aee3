#pragma once

#include "lucommon/luAtomicFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class luRiffBuffer;

/// What the stream header of one AVI stream says.
struct luAviStreamSettings {
    std::string type;    ///< "vids" or "txts"
    std::string handler; ///< four letters, "DIB ", "DRAW", or four zero bytes
    std::uint32_t scale = 1;
    std::uint32_t rate = 0;
    std::uint32_t suggested_buffer = 0;
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    std::vector<std::uint8_t> format; ///< the strf contents
};

/// Our own RIFF AVI writer in the OpenDML (AVI 2.0) layout: a first RIFF 'AVI '
/// of at most 1 GiB with a legacy idx1, then 'AVIX' RIFFs; in each RIFF one
/// standard index (ix##) per stream, an indx super index per stream and the
/// true total in odml/dmlh. Headers with the final counts are written by
/// finish(), so a file that is not finished claims no frames, and a failed
/// write leaves the frames before it readable. The file is written under a
/// temporary name and takes its own name when finished.
class luAviWriter {
public:
    /// Starts the file beside `path`; null, with errno set, when it cannot be created.
    static std::unique_ptr<luAviWriter> create(const std::string& path);
    ~luAviWriter();
    luAviWriter(const luAviWriter&) = delete;
    luAviWriter& operator=(const luAviWriter&) = delete;

    /// The new stream's number, or -1 once samples have been written.
    int add_stream(const luAviStreamSettings& settings);
    /// Replaces the handler and the format of a stream; false once samples have been written.
    bool set_format(int stream, const std::string& handler, const void* format, std::size_t size);
    /// Appends sample `index` of the stream; samples go in order 0, 1, 2, ...
    bool write_sample(int stream, long index, const void* data, std::size_t size, bool key);
    /// Writes the indexes and the final headers, closes the file and gives it its
    /// name; false, with errno set, when that failed. After a failed write the
    /// frames before it are kept only where no older file of that name exists;
    /// otherwise the older file stays as it was and the answer is false.
    /// Later calls answer the same.
    bool finish();

    /// Largest RIFF segment.
    static constexpr std::uint64_t riff_limit = std::uint64_t(1) << 30;
    /// Largest sample: a fresh segment must hold it with its headers and indexes.
    static constexpr std::uint64_t max_sample = riff_limit - (std::uint64_t(1) << 20);
    /// Entries of each stream's super index, so RIFF segments per file.
    static constexpr std::size_t max_segments = 256;

private:
    struct Chunk {
        int stream;
        std::uint64_t pos; ///< of the chunk header
        std::uint32_t size;
        bool key;
    };
    struct Segment {
        std::uint64_t riff_pos;
        std::uint64_t movi_pos; ///< of the 'movi' four-letter code
        std::vector<Chunk> chunks;
        bool closed = false;
    };
    struct SubIndex {
        std::uint64_t pos;
        std::uint32_t size;
        std::uint32_t duration;
    };
    struct Stream {
        luAviStreamSettings settings;
        std::uint64_t length = 0;
        std::uint32_t largest = 0;
        std::vector<SubIndex> indexes;
    };

    explicit luAviWriter(std::unique_ptr<luAtomicFile> file);
    bool put_in_place();
    bool start_movi();
    bool start_segment();
    bool close_segment();
    bool drop_last_chunk();
    bool fits(std::size_t size) const;
    std::uint64_t index_bytes(std::size_t extra) const;
    void build_header(luRiffBuffer& out) const;
    void build_stream_list(luRiffBuffer& out, int i) const;
    void build_main_header(luRiffBuffer& out) const;
    void build_std_index(luRiffBuffer& out, int stream, const Segment& seg) const;
    void build_idx1(luRiffBuffer& out, const Segment& seg) const;
    std::string chunk_id(int stream) const;
    int first_video() const;
    std::uint64_t frames_in_first_riff() const;
    bool write_at(std::uint64_t pos, const void* data, std::size_t size);
    bool write_chunk(const std::string& id, const void* data, std::size_t size);
    bool patch32(std::uint64_t pos, std::uint32_t v);
    void truncate_to(std::uint64_t pos);

    std::unique_ptr<luAtomicFile> m_file;
    int m_fd = -1;
    bool m_ok = true;
    bool m_movi = false;
    std::size_t m_header_size = 0;
    std::uint64_t m_pos = 0;
    std::vector<Stream> m_streams;
    std::vector<Segment> m_segments;
};
