#include "lucore/luImageSequence.h"
#include "lucore/luHeaderSummary.h"
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageFileProxy.h"
#include "lucore/luSaveCheck.h"
#include "model/luBands.h"
#include "model/luLookahead.h"
#include "sequence/luColourProxy.h"
#include "sequence/luStagedOutputs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

/// What one input of a conversion leaves for the run to report in list order.
struct luConvertedFile {
    bool cancelled = false;
    bool opened = false;
    bool written = false;
    /// Bytes the conversion held at once, for sizing how many go together.
    std::size_t bytes = 0;
    /// Why the file did not open.
    std::string failure;
    std::vector<std::string> messages;
    luStagedOutputs outputs{"converting"};
};

namespace {

struct Plane {
    const char* suffix;
    const char* folder;
    const char* filter;
};

// Channel order of the interleaved samples: blue, green, red.
constexpr Plane planes[3] = {
    {"_b.", "B/", "'BayerBlue'"},
    {"_g.", "G/", "'BayerGreen'"},
    {"_r.", "R/", "'BayerRed'"},
};

std::string stem_of(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

/// The black and white levels that map an input onto the 16-bit range in
/// which every mode works: with stretch its own lowest and highest sample;
/// without, 8-bit samples widened x 257 and other values kept.
struct Levels {
    double black = 0.0;
    double white = 65535.0;
};

Levels levels_of(luImageFile& file, bool stretch) {
    double lo = 0.0, hi = 0.0;
    if (stretch && lu_sample_range(file, lo, hi) && hi > lo)
        return {lo, hi};
    if (file.body()->imageBufferRGB())
        return {0.0, 255.0};
    return {};
}

bool is_8_bit_format(const std::string& extension) {
    const std::string ext = lu_lower_extension("x." + extension);
    return ext == ".jpg" || ext == ".jpeg" || ext == ".bmp";
}

bool is_fits_format(const std::string& extension) {
    return lu_lower_extension("x." + extension) == ".fit";
}

/// The options for writing 16-bit samples: 8-bit output (JPEG, BMP) takes
/// their top 8 bits, single-channel JPEG is greyscale; 16-bit output takes
/// them as they are (48-bit colour for colour images); floating-point FITS
/// output takes them without levels.
std::unique_ptr<luImageOptions> output_options(bool single_channel,
                                               const luImageSequence::ConvertOptions& o) {
    const std::string& extension = o.extension;
    if (is_8_bit_format(extension))
        return std::make_unique<luImageOptions>(0.0, 65535.0,
                                                single_channel ? bitpix_mono8 : bitpix_rgb24);
    if (o.floating && is_fits_format(extension)) {
        auto floats = std::make_unique<luImageOptions>(0.0, 0.0, bitpix_float32);
        floats->set_adu(o.adu);
        return floats;
    }
    if (single_channel)
        return nullptr;
    return std::make_unique<luImageOptions>(0.0, 65535.0, bitpix_rgb48);
}

unsigned short levelled(double s, const Levels& l) {
    const double v = std::trunc((s - l.black) * 65535.0 / (l.white - l.black));
    return static_cast<unsigned short>(std::clamp(v, 0.0, 65535.0));
}

/// `levelled` as a table over the 16-bit values that nearly every input
/// holds, computed once per image; other values are computed as they come.
class LevelTable {
public:
    explicit LevelTable(const Levels& l) : m_levels(l), m_table(65536) {
        for (std::size_t v = 0; v < m_table.size(); ++v)
            m_table[v] = levelled(double(v), l);
    }

    unsigned short operator()(std::uint32_t s) const {
        return s < 65536 ? m_table[s] : levelled(double(s), m_levels);
    }
    unsigned short operator()(std::int32_t s) const {
        return s >= 0 && s < 65536 ? m_table[std::size_t(s)] : levelled(double(s), m_levels);
    }

private:
    Levels m_levels;
    std::vector<unsigned short> m_table;
};

template <class T>
void level_samples(const T* src, unsigned short* dst, std::size_t samples, const LevelTable& l) {
    const unsigned bands = lu_band_count(samples, lu_parallel_samples, lu_max_bands);
    lu_over_bands(samples, bands, [&](unsigned, std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            dst[i] = l(std::uint32_t(src[i]));
    });
}

/// The levelled grey values of a monochrome body.
template <class Out>
void level_mono(luImageBody& body, Out* dst, std::size_t n, const LevelTable& l) {
    const std::uint32_t* mono = body.imageBufferMonochrome();
    if (body.is_signed())
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = l(std::int32_t(mono[i]));
    else
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = l(mono[i]);
}

/// The input as interleaved 16-bit colour with the levels applied (grey
/// values into all three samples); null without pixels.
std::unique_ptr<unsigned short[]> levelled_colour(luImageFile& file, const Levels& l) {
    luImageBody* body = file.body();
    const int w = file.xdim(), h = file.ydim();
    if (w < 1 || h < 1)
        return nullptr;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::unique_ptr<unsigned short[]> out(new unsigned short[3 * n]);
    const LevelTable table(l);
    if (const unsigned short* rgb16 = body->imageBufferRGB16()) {
        level_samples(rgb16, out.get(), 3 * n, table);
    } else if (const unsigned char* rgb = body->imageBufferRGB()) {
        level_samples(rgb, out.get(), 3 * n, table);
    } else if (body->imageBufferMonochrome()) {
        level_mono(*body, out.get(), n, table);
        for (std::size_t i = n; i-- > 0;)
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = out[i];
    } else {
        return nullptr;
    }
    return out;
}

/// The input's header, with any FILTER of its own replaced by the plane's.
void copy_plane_header(luImageFile& from, luImageFileProxy& to, const char* filter) {
    luImageHeader* header = to.header();
    header->copy_header(from.header());
    luImageHeader kept;
    for (const auto& pair : *header)
        if (pair.first != "FILTER")
            kept.push_back(pair.first, pair.second);
    *header = kept; // the pairs only: the header keeps its time and dimensions
    header->push_back("FILTER", filter);
}

/// Saves `image` under its staging name; a failed write is reported by
/// its own name, with the reason.
bool save_checked(luImageFile& image, const std::string& name, luImageOptions* options,
                  luStagedOutputs& staging, luProcessCallback* callback) {
    const std::string staged = staging.add(name);
    std::string failure;
    if (lu_checked_save(name, failure, [&] { return image.save(staged, options); }))
        return true;
    staging.forget_last();
    if (callback)
        callback->message(failure);
    return false;
}

/// A floating-point FITS input converted to FITS without stretch, as one
/// image of its own kind, keeps its own values.
bool keeps_floats(luImageFile& file, const luImageSequence::ConvertOptions& o, bool colour) {
    return !o.auto_stretch && is_fits_format(o.extension) && file.bitpix() < 0 &&
           (file.body()->imageBufferRGB16() != nullptr) == colour;
}

bool save_floats(luImageFile& file, const std::string& name,
                 const luImageSequence::ConvertOptions& o, luStagedOutputs& staging,
                 luProcessCallback* callback) {
    const auto options = o.floating ? output_options(true, o) : nullptr;
    return save_checked(file, name, options.get(), staging, callback);
}

bool save_colour(luImageFile& file, const Levels& l, const std::string& name,
                 const luImageSequence::ConvertOptions& o, luStagedOutputs& staging,
                 luProcessCallback* callback) {
    if (keeps_floats(file, o, true))
        return save_floats(file, name, o, staging, callback);
    luColourProxy colour;
    std::unique_ptr<unsigned short[]> samples = levelled_colour(file, l);
    if (!samples)
        return false;
    colour.header()->copy_header(file.header());
    colour.colour_body().adopt(std::move(samples), file.xdim(), file.ydim());
    std::unique_ptr<luImageOptions> options = output_options(false, o);
    options->set_binning(file.xbinning(), file.ybinning());
    options->set_exposure(file.exposure(), nullptr);
    return save_checked(colour, name, options.get(), staging, callback);
}

/// Grey of the levelled colour samples (so that 8-bit sources keep their
/// precision), with the input's header.
bool grey_of_colour(luImageFile& file, const Levels& l, luImageFileProxy& proxy) {
    const std::unique_ptr<unsigned short[]> rgb = levelled_colour(file, l);
    if (!rgb)
        return false;
    const int w = file.xdim(), h = file.ydim();
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::unique_ptr<std::uint32_t[]> grey(new std::uint32_t[n]);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned short* p = rgb.get() + 3 * i;
        grey[i] = std::uint32_t(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]);
    }
    proxy.header()->copy_header(file.header());
    proxy.proxy_body()->adopt_image(std::move(grey), w, h);
    return true;
}

bool save_grey(luImageFile& file, const Levels& l, const std::string& name,
               const luImageSequence::ConvertOptions& o, luStagedOutputs& staging,
               luProcessCallback* callback) {
    if (keeps_floats(file, o, false))
        return save_floats(file, name, o, staging, callback);
    luImageFileProxy proxy;
    const bool made = file.body()->imageBufferMonochrome()
                          ? lu_levelled_grey(file, l.black, l.white, proxy)
                          : grey_of_colour(file, l, proxy);
    return made && save_checked(proxy, name, output_options(true, o).get(), staging, callback);
}

using PlaneSet = std::array<std::unique_ptr<luImageFileProxy>, 3>;

/// Plane c of interleaved samples as 32-bit values.
std::unique_ptr<std::uint32_t[]> channel(const unsigned short* rgb, std::size_t n, int c) {
    std::unique_ptr<std::uint32_t[]> plane(new std::uint32_t[n]);
    for (std::size_t i = 0; i < n; ++i)
        plane[i] = rgb[3 * i + c];
    return plane;
}

/// The three planes of a monochrome body are its levelled values, three times.
std::array<std::unique_ptr<std::uint32_t[]>, 3> mono_planes(luImageBody& body, std::size_t n,
                                                            const Levels& l) {
    std::array<std::unique_ptr<std::uint32_t[]>, 3> values;
    values[0].reset(new std::uint32_t[n]);
    level_mono(body, values[0].get(), n, LevelTable(l));
    for (int c = 1; c < 3; ++c) {
        values[c].reset(new std::uint32_t[n]);
        std::copy(values[0].get(), values[0].get() + n, values[c].get());
    }
    return values;
}

/// The three planes of the input's levelled 16-bit colour pixels, each
/// with the input's header; empty when the image has no pixels.
PlaneSet make_planes(luImageFile& file, const Levels& l) {
    PlaneSet set;
    const int w = file.xdim(), h = file.ydim();
    if (w < 1 || h < 1)
        return set;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::array<std::unique_ptr<std::uint32_t[]>, 3> values;
    if (file.body()->imageBufferMonochrome()) {
        values = mono_planes(*file.body(), n, l);
    } else {
        const std::unique_ptr<unsigned short[]> rgb = levelled_colour(file, l);
        if (!rgb)
            return set;
        for (int c = 0; c < 3; ++c)
            values[c] = channel(rgb.get(), n, c);
    }
    for (int c = 0; c < 3; ++c) {
        set[c] = std::make_unique<luImageFileProxy>();
        set[c]->proxy_body()->adopt_image(std::move(values[c]), w, h);
        copy_plane_header(file, *set[c], planes[c].filter);
    }
    return set;
}

bool save_planes(PlaneSet& set, const luImageSequence::ConvertOptions& options,
                 const std::string& out, const std::string& stem, luStagedOutputs& staging,
                 luProcessCallback* callback) {
    bool ok = true;
    for (int c = 0; c < 3; ++c) {
        if (!set[c])
            return false;
        std::string prefix = out;
        if (options.subfolders) {
            prefix += planes[c].folder;
            std::error_code ec;
            std::filesystem::create_directory(prefix, ec);
        }
        const auto levels = output_options(true, options);
        ok = save_checked(*set[c], prefix + stem + planes[c].suffix + options.extension,
                          levels.get(), staging, callback) &&
             ok;
    }
    return ok;
}

/// The callback of one input converted on a thread of its own: its messages
/// are kept for the run, the run's callback answers whether to stop.
class FileReport : public luProcessCallback {
public:
    FileReport(luProcessCallback* run, luConvertedFile& into) : m_run(run), m_into(into) {}
    void step() override {}
    void message(const std::string& text) override { m_into.messages.push_back(text); }
    bool cancelled() override { return m_run && m_run->cancelled(); }

private:
    luProcessCallback* m_run;
    luConvertedFile& m_into;
};

/// The bytes a conversion holds at once per pixel: the input's body, and
/// the levelled colour with the copy its writer makes, the planes or the grey.
std::size_t bytes_per_pixel(luImageFile& file, int color_mode) {
    const std::size_t body = file.body()->imageBufferRGB16() ? 6
                             : file.body()->imageBufferRGB() ? 3
                                                             : 4;
    if (color_mode == 1)
        return body + 12;
    if (color_mode == 2)
        return body + 10;
    return body + 6 + 12;
}

/// Pixel bytes of the conversions in flight at once.
constexpr std::size_t convert_budget = std::size_t(512) << 20;

} // namespace

luImageSequence::~luImageSequence() = default;

bool luImageSequence::convert(const std::list<std::string>& files, const ConvertOptions& options,
                              const std::string& out) {
    auto work = [&](const std::string& path) {
        luConvertedFile done;
        FileReport file_report(m_callback, done);
        luImageSequence(&file_report).convert_file(path, options, out, done);
        return done;
    };
    // Inputs are converted here up to the first that opens; its size sets
    // how many of the others are converted at once.
    auto next = files.begin();
    std::size_t bytes = 0;
    while (next != files.end() && bytes == 0) {
        luConvertedFile done = work(*next);
        if (!report(*next++, done))
            return false;
        bytes = done.bytes;
    }
    if (next == files.end())
        return true;
    luLookahead<luConvertedFile, std::list<std::string>::const_iterator, decltype(work)> ahead(
        next, files.end(), lu_items_ahead(bytes, convert_budget), work);
    for (; next != files.end(); ++next) {
        luConvertedFile done = ahead.next();
        if (!report(*next, done))
            return false;
    }
    return true;
}

void luImageSequence::convert_file(const std::string& path, const ConvertOptions& options,
                                   const std::string& out, luConvertedFile& done) {
    if (cancelled()) {
        done.cancelled = true;
        return;
    }
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    if (!file) {
        done.failure = lu_open_failure_message(path);
        return;
    }
    done.opened = true;
    if (cancelled()) {
        done.cancelled = true;
        return;
    }
    const std::optional<bool> written = convert_one(*file, options, out, done.outputs);
    done.cancelled = !written;
    done.written = written.value_or(false);
    if (done.written)
        done.bytes = std::size_t(file->xdim()) * std::size_t(file->ydim()) *
                     bytes_per_pixel(*file, options.color_mode);
}

bool luImageSequence::report(const std::string& path, luConvertedFile& done) {
    if (cancelled())
        return false;
    for (const auto& text : done.messages)
        message(text);
    if (done.cancelled)
        return false;
    std::string failure;
    const bool placed = done.outputs.place(failure);
    if (!placed)
        message(failure);
    if (done.written && placed)
        step();
    else if (m_callback)
        m_callback->skipped(path, done.opened ? std::string() : done.failure);
    return true;
}

std::optional<bool> luImageSequence::convert_one(luImageFile& file, const ConvertOptions& options,
                                                 const std::string& out, luStagedOutputs& staging) {
    const std::string stem = stem_of(file.path());
    try {
        if (!lu_has_pixels(file)) {
            message(lu_pixels_failure_message(file));
            return false;
        }
        const Levels levels = levels_of(file, options.auto_stretch);
        if (options.color_mode == 1)
            return save_colour(file, levels, out + stem + "_rgb." + options.extension, options,
                               staging, m_callback);
        if (options.color_mode == 2)
            return save_grey(file, levels, out + stem + "_gr." + options.extension, options,
                             staging, m_callback);
        if (cancelled())
            return std::nullopt;
        PlaneSet set = make_planes(file, levels);
        if (cancelled())
            return std::nullopt;
        return save_planes(set, options, out, stem, staging, m_callback);
    } catch (const std::bad_alloc&) {
        message(lu_memory_message(file));
        return false;
    }
}
