#include "lucam/luRawFile.h"
#include "luRawDecoder.h"

#include <array>
#include <atomic>
#include <filesystem>

namespace {

std::atomic<luRawFile::bayer_opt> default_option{luRawFile::Debayer_gradients};

constexpr std::array<const char*, 7> labels = {
    "RAW_BGGR",         "RAW_GRBG",          "RAW_GBRG",         "RAW_RGGB",
    "Debayer_bilinear", "Debayer_gradients", "Debayer_adaptive",
};

/// Only regular files are handed to the decoder: a pipe or a device could block it.
bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

} // namespace

luRawFile::luRawFile() = default;

luRawFile::~luRawFile() {
    std::lock_guard lock(decoder_mutex());
    release_decoder();
}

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

bool luRawFile::holds_file() const {
    return m_ticket != 0 && lucam::shared_decoder().ticket == m_ticket;
}

void luRawFile::release_decoder() {
    if (!holds_file())
        return;
    lucam::SharedDecoder& d = lucam::shared_decoder();
    d.raw.recycle();
    d.ticket = 0;
}

bool luRawFile::open(std::string path, bayer_opt opt, bool) {
    std::lock_guard lock(decoder_mutex());
    lucam::SharedDecoder& d = lucam::shared_decoder();
    d.raw.recycle();
    d.ticket = 0;
    m_ticket = 0;
    lucam::apply_settings(d.raw, opt);
    if (!is_regular_file(path) || d.raw.open_file(path.c_str()) != LIBRAW_SUCCESS) {
        d.raw.recycle();
        m_path.clear();
        return false;
    }
    m_path = std::move(path);
    m_bayer = opt;
    m_ticket = d.ticket = ++d.issued;
    lucam::predicted_size(d.raw, opt, m_xdim, m_ydim);
    return true;
}

bool luRawFile::reopen() {
    if (holds_file())
        return true;
    return !m_path.empty() && open(m_path, m_bayer, true);
}

unsigned short* luRawFile::image_rgb() {
    std::lock_guard lock(decoder_mutex());
    if (!reopen())
        return nullptr;
    unsigned short* pixels = decode();
    rebuild_metadata();
    release_decoder();
    return pixels;
}

unsigned short* luRawFile::decode() {
    LibRaw& raw = lucam::shared_decoder().raw;
    lucam::apply_settings(raw, m_bayer);
    if (raw.unpack() != LIBRAW_SUCCESS)
        return nullptr;
    int xdim = 0;
    int ydim = 0;
    unsigned short* pixels = lucam::is_raw_option(m_bayer)
                                 ? lucam::sensor_layout(raw, m_bayer, xdim, ydim)
                                 : lucam::demosaiced(raw, xdim, ydim);
    if (pixels) {
        m_xdim = xdim;
        m_ydim = ydim;
    }
    return pixels;
}
