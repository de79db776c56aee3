/*
 * Keeps the process-wide decoding settings and forwards the decoding calls to a separately loaded
 * module. The settings are atomics, so they can be changed from one thread while another reads
 * them. open(), image_rgb() and decode_file() first fetch the module's function table; without it
 * they fail with the reason in m_error, otherwise the table's function works on this object.
 */
#include "lucam/luRawFile.h"
#include "luRawDecoderEntry.h"

#include <array>
#include <atomic>

namespace {

std::atomic<luRawFile::bayer_opt> default_option{luRawFile::Debayer_gradients};
std::atomic<bool> cancel_flag{false};
std::atomic<double> time_limit{0.0};
static_assert(std::atomic<bool>::is_always_lock_free, "set_cancel must be async-signal-safe");

// Indexed by the value of bayer_opt, so the order must follow the enum; bayer_from_label() turns
// the index back into an option.
constexpr std::array<const char*, 7> labels = {
    "RAW_BGGR",         "RAW_GRBG",          "RAW_GBRG",         "RAW_RGGB",
    "Debayer_bilinear", "Debayer_gradients", "Debayer_adaptive",
};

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
    // The enum can hold any int, so a value such as -1 or 9 must be caught before it indexes the
    // array.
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
    // Built on first use, so callers that run during static initialisation also find it ready.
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

double luRawFile::decode_time_limit() {
    return time_limit.load();
}

namespace {

/// The decoder module's table; null, with the reason in `error`, when it is missing.
const lucam::DecoderEntry* decoder_or_reason(std::string& error) {
    std::string problem;
    const lucam::DecoderEntry* entry = lucam::decoder_entry(problem);
    // On success `error` keeps its old text; only a missing table writes it here.
    if (!entry)
        error = "the camera raw decoder is missing (" + problem + ")";
    return entry;
}

} // namespace

bool luRawFile::open(std::string path, bayer_opt opt, bool) {
    const lucam::DecoderEntry* entry = decoder_or_reason(m_error);
    return entry && entry->open(*this, std::move(path), opt);
}

unsigned short* luRawFile::image_rgb() {
    const lucam::DecoderEntry* entry = decoder_or_reason(m_error);
    return entry ? entry->image_rgb(*this) : nullptr;
}

unsigned short* luRawFile::decode_file(std::string path, bayer_opt opt) {
    const lucam::DecoderEntry* entry = decoder_or_reason(m_error);
    return entry ? entry->decode_file(*this, std::move(path), opt) : nullptr;
}
