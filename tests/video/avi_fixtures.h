#pragma once

#include "luclip/luAviDll.h"
#include "luclip/luAviMessage.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

/// Helpers of the AVI tests: known frames, files written through AVIDLL_ and
/// by FFmpeg, FFmpeg's own decode, a RIFF walker and a message recorder.
namespace avitest {

/// Blue, green, red of pixel (x, y) of frame f; y = 0 is the top row.
struct Bgr {
    std::uint8_t b, g, r;
};
Bgr pattern(int x, int y, int f);
/// The grey index of pixel (x, y) of frame f in 8-bit files.
std::uint8_t grey_pattern(int x, int y, int f);

/// A packed bitmap of frame f: header, palette (256 greys for 8 bits), rows bottom first.
std::vector<std::uint8_t> make_dib(int width, int height, int bits, int f);
/// Writes `frames` frames through the AVIDLL_ functions; false when a call failed.
bool write_avi(const std::string& path, int width, int height, int bits, int frames, int rate);
/// Frames top row first, 3 bytes per pixel, no padding.
std::vector<std::uint8_t> topdown_frames(int width, int height, int frames);
/// Makes an AVI with FFmpeg from topdown_frames(); `codec` holds the output options.
bool ffmpeg_make(const std::string& path, int width, int height, int frames,
                 const std::vector<std::string>& codec);
/// FFmpeg's decode of every frame as top-down BGR24.
std::vector<std::uint8_t> ffmpeg_decode(const std::string& path);
/// ffprobe's key=value answers on the first video stream (with -count_frames).
std::map<std::string, std::string> ffprobe(const std::string& path);

/// Largest difference of any sample between a 24-bit bitmap and a top-down
/// BGR24 frame; -1 when the bitmap has another size or depth.
int dib_difference(const AVIDLL_BITMAPINFOHEADER* dib, const std::uint8_t* topdown, int width,
                   int height);

/// One chunk of a RIFF file: its path ("RIFF:AVI /LIST:hdrl/avih"), where its
/// data start and how many bytes they have.
struct Chunk {
    std::string path;
    std::uint64_t data;
    std::uint32_t size;
};
/// Every chunk of the file; `problem` names the first chunk that does not fit its parent.
std::vector<Chunk> riff_chunks(const std::string& file, std::string& problem);
/// The data of one chunk.
std::string chunk_bytes(const std::string& file, const Chunk& chunk);
/// The first chunk whose path ends with `suffix`, or null.
const Chunk* find_chunk(const std::vector<Chunk>& chunks, const std::string& suffix);
std::uint32_t read_u32(const std::string& bytes, std::uint64_t at);

/// Records the AVI library's messages while it lives.
class Messages {
public:
    Messages();
    ~Messages();
    std::vector<std::pair<std::string, std::string>> list; ///< text, caption
    bool has(const std::string& text, const std::string& caption) const;

private:
    luAviMessageHandler m_previous;
};

} // namespace avitest
