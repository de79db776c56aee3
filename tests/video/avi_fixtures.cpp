/*
 * Makes AVI files with known pixels and reads files back by independent means. The pattern
 * functions define each sample from its position and frame number; make_dib() packs them for the
 * AVIDLL_ calls of write_avi(), and topdown_frames() lays the same colours out for FFmpeg and for
 * dib_difference(). riff_chunks() walks the chunk tree of a file and yields paths and offsets that
 * find_chunk() and chunk_bytes() take. A Messages object redirects the library's message handler
 * to its list until it is destroyed.
 */
#include "avi_fixtures.h"

#include "testsupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace avitest {

// The channels weigh x, y and f differently, so swapped channels, flipped rows or a wrong frame
// change the values. Sums wrap at 256: pattern(1, 2, 3) is blue 17, green 152, red 25, and x = 40
// alone gives blue 320 - 256 = 64.
Bgr pattern(int x, int y, int f) {
    return {std::uint8_t(8 * x + 3 * f), std::uint8_t(50 * f + y), std::uint8_t(12 * y + x)};
}

std::uint8_t grey_pattern(int x, int y, int f) {
    return std::uint8_t(7 * x + 5 * y + 11 * f);
}

std::vector<std::uint8_t> make_dib(int width, int height, int bits, int f) {
    // Bitmap rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, (240 +
    // 31) / 32 = 8 words, so 32 bytes for 30 bytes of pixels.
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    const std::size_t palette = bits == 8 ? 1024 : 0;
    std::vector<std::uint8_t> block(40 + palette + stride * height, 0);
    AVIDLL_BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = std::uint16_t(bits);
    h.biSizeImage = std::uint32_t(stride * height);
    h.biClrUsed = bits == 8 ? 256 : 0;
    std::memcpy(block.data(), &h, sizeof h);
    // Entry i gets blue, green and red all equal to i, so a pixel's index is also its grey level.
    // The fourth byte of each entry stays 0.
    for (std::size_t i = 0; i < palette / 4; ++i)
        std::memset(&block[40 + 4 * i], int(i), 3);
    for (int y = 0; y < height; ++y) {
        // Row y = 0 is the top of the picture and goes last in the block, as a positive biHeight
        // means rows stored from the bottom up.
        std::uint8_t* row = block.data() + 40 + palette + stride * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            if (bits == 8) {
                row[x] = grey_pattern(x, y, f);
                continue;
            }
            const Bgr p = pattern(x, y, f);
            row[3 * x] = p.b;
            row[3 * x + 1] = p.g;
            row[3 * x + 2] = p.r;
        }
    }
    return block;
}

bool write_avi(const std::string& path, int width, int height, int bits, int frames, int rate) {
    // Frame 0 is built here for its header, which sets the stream's format and buffer size; the
    // loop builds it again to write it.
    std::vector<std::uint8_t> first = make_dib(width, height, bits, 0);
    auto* format = reinterpret_cast<AVIDLL_BITMAPINFOHEADER*>(first.data());
    int file = 0, stream = 0, compressed = 0;
    // Each call needs the handle the one before it filled in, so the chain stops at the first
    // failure. The close calls below run in either case.
    bool ok = AVIDLL_Init() && AVIDLL_FileOpenWrite(file, path.c_str()) &&
              AVIDLL_CreateStream(file, stream, rate, format->biSizeImage, width, height) &&
              AVIDLL_SetOptions(stream, compressed, format);
    for (int f = 0; ok && f < frames; ++f) {
        const std::vector<std::uint8_t> dib = make_dib(width, height, bits, f);
        ok = AVIDLL_AddFrame(compressed, f,
                             reinterpret_cast<const AVIDLL_BITMAPINFOHEADER*>(dib.data()));
    }
    AVIDLL_CloseStream(compressed, stream, 0);
    // CloseFile stands before ok so that it is called even after an earlier failure.
    ok = AVIDLL_CloseFile(file) && ok;
    AVIDLL_Exit();
    return ok;
}

std::vector<std::uint8_t> topdown_frames(int width, int height, int frames) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(width) * height * 3 * frames);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Bgr p = pattern(x, y, f);
                out.insert(out.end(), {p.b, p.g, p.r});
            }
    return out;
}

bool ffmpeg_make(const std::string& path, int width, int height, int frames,
                 const std::vector<std::string>& codec) {
    const std::string raw = path + ".raw";
    const auto bytes = topdown_frames(width, height, frames);
    lutest::write_file(raw, std::string(bytes.begin(), bytes.end()));
    // Raw video has no header, so the options before -i tell FFmpeg its pixel format, size and
    // rate. The codec options follow the input and therefore apply to the output file.
    std::vector<std::string> argv = {LUMKIT_FFMPEG_PROGRAM,
                                     "-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "bgr24",
                                     "-s",
                                     std::to_string(width) + "x" + std::to_string(height),
                                     "-r",
                                     "5",
                                     "-i",
                                     raw};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(path);
    const auto result = lutest::run(argv);
    std::remove(raw.c_str());
    return result.status == 0;
}

std::vector<std::uint8_t> ffmpeg_decode(const std::string& path) {
    lutest::TempDir dir;
    const std::string out = dir.file("decoded.bgr");
    // The exit status is not looked at: if FFmpeg writes no file, read_file() gives "" and the
    // result is empty.
    lutest::run({LUMKIT_FFMPEG_PROGRAM, "-v", "error", "-y", "-i", path, "-map", "0:v:0", "-f",
                 "rawvideo", "-pix_fmt", "bgr24", out});
    const std::string bytes = lutest::read_file(out);
    return {bytes.begin(), bytes.end()};
}

std::map<std::string, std::string> ffprobe(const std::string& path) {
    const auto result =
        lutest::run({LUMKIT_FFPROBE_PROGRAM, "-v", "error", "-select_streams", "v:0",
                     "-count_frames", "-show_entries",
                     "stream=codec_name,codec_tag_string,pix_fmt,width,height,r_frame_rate,"
                     "nb_frames,nb_read_frames",
                     "-of", "default=noprint_wrappers=1", path});
    std::map<std::string, std::string> kv;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first '=', so "width=32" becomes kv["width"] = "32"; a line without one is
        // skipped.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

int dib_difference(const AVIDLL_BITMAPINFOHEADER* dib, const std::uint8_t* topdown, int width,
                   int height) {
    // A bitmap stored top row first has a negative biHeight and is refused here too, so the row
    // order below holds.
    if (!dib || dib->biBitCount != 24 || dib->biWidth != width || dib->biHeight != height)
        return -1;
    const std::size_t stride = (std::size_t(width) * 24 + 31) / 32 * 4;
    // A 24-bit bitmap is taken to have no palette, so its pixels follow the header directly.
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(dib) + dib->biSize;
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + stride * (height - 1 - y);
        const std::uint8_t* want = topdown + std::size_t(y) * width * 3;
        for (int i = 0; i < width * 3; ++i)
            worst = std::max(worst, std::abs(int(row[i]) - int(want[i])));
    }
    return worst;
}

// Little-endian: the bytes 10 27 00 00 (hex) give 0x2710 = 10000. The caller makes sure that four
// bytes exist from `at` on.
std::uint32_t read_u32(const std::string& bytes, std::uint64_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(bytes[at + i]);
    return v;
}

namespace {

std::string read_at(std::ifstream& in, std::uint64_t at, std::size_t n) {
    std::string out(n, '\0');
    // An earlier read that met the end of the file leaves the stream failed, and seekg() would
    // then do nothing. A read past the end returns fewer than n bytes.
    in.clear();
    in.seekg(std::streamoff(at));
    in.read(out.data(), std::streamsize(n));
    out.resize(std::size_t(in.gcount()));
    return out;
}

// Visits the chunks between start and end and calls itself for the lists among them, so a list
// comes before its children in `out`. `problem` keeps the first fault found.
void walk(std::ifstream& in, std::uint64_t start, std::uint64_t end, const std::string& parent,
          std::vector<Chunk>& out, std::string& problem) {
    std::uint64_t at = start;
    while (at + 8 <= end) {
        const std::string head = read_at(in, at, 12);
        if (head.size() < 8)
            break;
        const std::string id = head.substr(0, 4);
        const std::uint32_t size = read_u32(head, 4);
        if (at + 8 + size > end && problem.empty())
            problem = parent + "/" + id + " runs past its parent";
        // A list starts with a four-byte type that counts towards its size; its children begin
        // after it, at + 12.
        if ((id == "RIFF" || id == "LIST") && size >= 4 && head.size() == 12) {
            const std::string path = parent + "/" + id + ":" + head.substr(8, 4);
            out.push_back({path, at + 8, size});
            // The end is cut to the parent's, so a list with too large a size does not lead the
            // walk beyond it.
            walk(in, at + 12, std::min<std::uint64_t>(at + 8 + size, end), path, out, problem);
        } else {
            out.push_back({parent + "/" + id, at + 8, size});
        }
        // Chunks start at even offsets: one with 5 bytes of data takes 8 + 5 + 1 = 14 bytes,
        // though its size field says 5.
        at += 8 + std::uint64_t(size) + (size & 1);
    }
    if (at != end && problem.empty())
        problem = parent + ": chunks end at " + std::to_string(at) + ", not " + std::to_string(end);
}

} // namespace

std::vector<Chunk> riff_chunks(const std::string& file, std::string& problem) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto size = std::uint64_t(in.tellg());
    std::vector<Chunk> out;
    problem.clear();
    walk(in, 0, size, "", out, problem);
    return out;
}

std::string chunk_bytes(const std::string& file, const Chunk& chunk) {
    std::ifstream in(file, std::ios::binary);
    return read_at(in, chunk.data, chunk.size);
}

// "hdrl/avih" finds "/RIFF:AVI /LIST:hdrl/avih". The pointer refers into `chunks` and is valid as
// long as that vector is unchanged.
const Chunk* find_chunk(const std::vector<Chunk>& chunks, const std::string& suffix) {
    for (const Chunk& c : chunks)
        if (c.path.size() >= suffix.size() &&
            c.path.compare(c.path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return &c;
    return nullptr;
}

Messages::Messages() {
    // The handler holds `this`, so the object must stay in place while it is installed. Nested
    // objects must end in reverse order for each to put back the handler it replaced.
    m_previous =
        lu_avi_set_message_handler([this](const std::string& text, const std::string& caption) {
            list.emplace_back(text, caption);
        });
}

Messages::~Messages() {
    lu_avi_set_message_handler(m_previous);
}

bool Messages::has(const std::string& text, const std::string& caption) const {
    return std::find(list.begin(), list.end(), std::make_pair(text, caption)) != list.end();
}

} // namespace avitest
