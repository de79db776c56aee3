#include "lucam/luRawFile.h"
#include "luRawDecoder.h"
#include "luRawWatchdog.h"
#include "lucommon/luReadableFile.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>

namespace {

std::atomic<luRawFile::bayer_opt> default_option{luRawFile::Debayer_gradients};
std::atomic<bool> cancel_flag{false};
std::atomic<double> time_limit{0.0};
static_assert(std::atomic<bool>::is_always_lock_free, "set_cancel must be async-signal-safe");

constexpr std::array<const char*, 7> labels = {
    "RAW_BGGR",         "RAW_GRBG",          "RAW_GBRG",         "RAW_RGGB",
    "Debayer_bilinear", "Debayer_gradients", "Debayer_adaptive",
};

constexpr char cancelled_text[] = "decoding was cancelled";

std::string limit_text(double seconds) {
    char text[96];
    std::snprintf(text, sizeof text, "decoding took longer than the limit of %g s", seconds);
    return text;
}

std::uint64_t file_bytes(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

} // namespace

luRawFile::luRawFile() = default;

luRawFile::~luRawFile() = default;

luRawFile::bayer_opt luRawFile::default_bayer_opt() {
    return default_option.load();
}

void luRawFile::set_default_bayer_opt(bayer_opt opt) {
    default_option.store(opt);
}

const char* luRawFile::bayer_label(bayer_opt opt) {
    if (opt < RAW_BGGR || opt > Debayer_adaptive)
        return labels[Debayer_adaptive];
    return labels[opt];
}

bool luRawFile::bayer_from_label(const std::string& label, bayer_opt& opt) {
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (label == labels[i]) {
            opt = static_cast<bayer_opt>(i);
            return true;
        }
    return false;
}

std::recursive_mutex& luRawFile::decoder_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

void luRawFile::set_cancel(bool on) {
    cancel_flag.store(on);
}

bool luRawFile::cancel_requested() {
    return cancel_flag.load();
}

void luRawFile::set_decode_time_limit(double seconds) {
    time_limit.store(seconds);
}

bool luRawFile::failed(const std::string& reason) {
    m_error = reason;
    lucam::shared_decoder().raw.recycle();
    return false;
}

// Only regular files that open are handed to the decoder: a pipe or a device could block it.
bool luRawFile::open(std::string path, bayer_opt opt, bool) {
    std::lock_guard lock(decoder_mutex());
    LibRaw& raw = lucam::shared_decoder().raw;
    raw.recycle();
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
    lucam::predicted_size(raw, opt, m_xdim, m_ydim);
    rebuild_metadata();
    raw.recycle();
    return true;
}

unsigned short* luRawFile::image_rgb() {
    std::lock_guard lock(decoder_mutex());
    if (m_path.empty())
        return nullptr;
    unsigned short* pixels = decode();
    if (pixels) {
        m_error.clear();
        rebuild_metadata();
    }
    lucam::shared_decoder().raw.recycle();
    return pixels;
}

unsigned short* luRawFile::decode_file(std::string path, bayer_opt opt) {
    std::lock_guard lock(decoder_mutex());
    m_path.clear();
    const std::string reason = lu_unreadable_reason(path);
    if (!reason.empty()) {
        failed(reason);
        return nullptr;
    }
    m_path = std::move(path);
    m_bayer = opt;
    return image_rgb();
}

unsigned short* luRawFile::decode() {
    lucam::SharedDecoder& d = lucam::shared_decoder();
    LibRaw& raw = d.raw;
    raw.recycle();
    if (cancel_requested()) {
        failed(cancelled_text);
        return nullptr;
    }
    lucam::apply_settings(raw, m_bayer);
    int code = raw.open_file(m_path.c_str());
    if (code != LIBRAW_SUCCESS) {
        failed(libraw_strerror(code));
        return nullptr;
    }
    const std::string implausible = lucam::implausible_sensor(raw, file_bytes(m_path));
    if (!implausible.empty()) {
        failed(implausible);
        return nullptr;
    }
    const double chosen = time_limit.load();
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
