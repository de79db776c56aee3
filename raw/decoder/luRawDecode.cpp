/*
 * Opens raw camera files and decodes them into 16-bit samples, using the LibRaw object and file
 * buffer that the whole process shares. Opening only identifies the file and records its size and
 * metadata; asking for the image reads the file again from the stored path. The entry points take
 * decoder_mutex(), while decode() and failed() rely on their caller holding it.
 */
#include "luRawDecoder.h"
#include "luRawDecoderEntry.h"
#include "luRawWatchdog.h"
#include "lucam/luRawFile.h"
#include "lucommon/luReadableFile.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

constexpr char cancelled_text[] = "decoding was cancelled";

std::string limit_text(double seconds) {
    char text[96];
    std::snprintf(text, sizeof text, "decoding took longer than the limit of %g s", seconds);
    return text;
}

std::uint64_t file_bytes(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A size of 0 makes implausible_sensor() reject every sensor that claims any pixels.
    return ec ? 0 : size;
}

} // namespace

/// What lucam calls, through the table that lu_raw_decoder_entry() hands it.
struct luRawDecoderEntry {
    static bool open(luRawFile& file, std::string path, luRawFile::bayer_opt opt) {
        return file.open_now(std::move(path), opt);
    }
    static unsigned short* image_rgb(luRawFile& file) { return file.image_rgb_now(); }
    static unsigned short* decode_file(luRawFile& file, std::string path,
                                       luRawFile::bayer_opt opt) {
        return file.decode_file_now(std::move(path), opt);
    }
};

extern "C" const lucam::DecoderEntry* lu_raw_decoder_entry() {
    static const lucam::DecoderEntry entry{&luRawDecoderEntry::open, &luRawDecoderEntry::image_rgb,
                                           &luRawDecoderEntry::decode_file};
    return &entry;
}

bool luRawFile::failed(const std::string& reason) {
    m_error = reason;
    lucam::shared_decoder().raw.recycle();
    // Swapping with an empty vector gives the memory back, which clear() would not; recycle()
    // comes first because LibRaw may have been reading from this buffer.
    std::vector<char>().swap(lucam::shared_decoder().file);
    return false;
}

// Only regular files that open are handed to the decoder: a pipe or a device could block it.
bool luRawFile::open_now(std::string path, bayer_opt opt) {
    std::lock_guard lock(decoder_mutex());
    LibRaw& raw = lucam::shared_decoder().raw;
    raw.recycle();
    // Cleared before any check, so after a failed open image_rgb_now() finds no path and returns
    // null.
    m_path.clear();
    if (cancel_requested())
        return failed(cancelled_text);
    const std::string reason = lu_unreadable_reason(path);
    if (!reason.empty())
        return failed(reason);
    lucam::apply_settings(raw, opt);
    const int code = raw.open_file(path.c_str());
    if (code != LIBRAW_SUCCESS)
        return failed(libraw_strerror(code));
    m_path = std::move(path);
    m_bayer = opt;
    m_error.clear();
    // The size must be set before rebuild_metadata(), which lists it, and both need the identified
    // file, so recycle() comes last.
    lucam::predicted_size(raw, opt, m_xdim, m_ydim);
    rebuild_metadata();
    raw.recycle();
    return true;
}

unsigned short* luRawFile::image_rgb_now() {
    std::lock_guard lock(decoder_mutex());
    if (m_path.empty())
        return nullptr;
    unsigned short* pixels = decode();
    if (pixels) {
        m_error.clear();
        rebuild_metadata();
    }
    lucam::shared_decoder().raw.recycle();
    std::vector<char>().swap(lucam::shared_decoder().file);
    return pixels;
}

unsigned short* luRawFile::decode_file_now(std::string path, bayer_opt opt) {
    // image_rgb_now() locks this mutex again on the same thread, so it has to be a recursive one.
    std::lock_guard lock(decoder_mutex());
    m_path.clear();
    const std::string reason = lu_unreadable_reason(path);
    if (!reason.empty()) {
        failed(reason);
        return nullptr;
    }
    m_path = std::move(path);
    m_bayer = opt;
    return image_rgb_now();
}

unsigned short* luRawFile::decode() {
    lucam::SharedDecoder& d = lucam::shared_decoder();
    lucam::ParallelRaw& raw = d.raw;
    raw.recycle();
    if (cancel_requested()) {
        failed(cancelled_text);
        return nullptr;
    }
    lucam::apply_settings(raw, m_bayer);
    int code = lucam::open_in_memory(d, m_path);
    if (code != LIBRAW_SUCCESS) {
        failed(libraw_strerror(code));
        return nullptr;
    }
    // Checked before unpack() allocates for the claimed sensor: a file of 1,000,000 bytes may
    // claim at most 32,000,000 pixels.
    const std::string implausible = lucam::implausible_sensor(raw, file_bytes(m_path));
    if (!implausible.empty()) {
        failed(implausible);
        return nullptr;
    }
    const double chosen = decode_time_limit();
    // The default depends on the sensor size, so the file must be open by now: 6000 x 4000 pixels
    // give 10 + 2 * 24 = 58 s.
    const double limit = chosen > 0.0 ? chosen : lucam::default_time_limit(raw);
    lucam::RawWatchdog watchdog(raw, d.stop, limit);
    int xdim = 0;
    int ydim = 0;
    unsigned short* pixels = nullptr;
    code = raw.unpack();
    if (code == LIBRAW_SUCCESS)
        pixels = lucam::is_raw_option(m_bayer)
                     ? lucam::sensor_layout(raw, m_bayer, xdim, ydim, code)
                     : lucam::demosaiced(raw, xdim, ydim, code);
    if (!pixels) {
        // Asked first, because a stop through d.stop ends in the same LibRaw code as a
        // cancellation by the user.
        if (watchdog.expired())
            m_error = limit_text(limit);
        else if (code == LIBRAW_CANCELLED_BY_CALLBACK)
            m_error = cancelled_text;
        else
            m_error = libraw_strerror(code);
        return nullptr;
    }
    m_xdim = xdim;
    m_ydim = ydim;
    return pixels;
}
