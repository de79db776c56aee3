#include "lucore/luImageSequence.h"
#include "lucore/luHeaderSummary.h"
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageFileProxy.h"
#include "lucore/luSaveCheck.h"
#include "sequence/luColourProxy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <vector>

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

template <class T>
void level_samples(const T* src, unsigned short* dst, std::size_t samples, const Levels& l) {
    for (std::size_t i = 0; i < samples; ++i)
        dst[i] = levelled(double(src[i]), l);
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
    if (const unsigned short* rgb16 = body->imageBufferRGB16()) {
        level_samples(rgb16, out.get(), 3 * n, l);
    } else if (const unsigned char* rgb = body->imageBufferRGB()) {
        level_samples(rgb, out.get(), 3 * n, l);
    } else if (const std::uint32_t* mono = body->imageBufferMonochrome()) {
        const bool is_signed = body->is_signed();
        for (std::size_t i = 0; i < n; ++i) {
            const double s = is_signed ? double(std::int32_t(mono[i])) : double(mono[i]);
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = levelled(s, l);
        }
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

/// Saves `image`; a failed write is reported by name, with the reason.
bool save_checked(luImageFile& image, const std::string& name, luImageOptions* options,
                  luProcessCallback* callback) {
    std::string failure;
    if (lu_checked_save(name, failure, [&] { return image.save(name, options); }))
        return true;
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
                 const luImageSequence::ConvertOptions& o, luProcessCallback* callback) {
    const auto options = o.floating ? output_options(true, o) : nullptr;
    return save_checked(file, name, options.get(), callback);
}

bool save_colour(luImageFile& file, const Levels& l, const std::string& name,
                 const luImageSequence::ConvertOptions& o, luProcessCallback* callback) {
    if (keeps_floats(file, o, true))
        return save_floats(file, name, o, callback);
    luColourProxy colour;
    std::unique_ptr<unsigned short[]> samples = levelled_colour(file, l);
    if (!samples)
        return false;
    colour.header()->copy_header(file.header());
    colour.colour_body().adopt(std::move(samples), file.xdim(), file.ydim());
    std::unique_ptr<luImageOptions> options = output_options(false, o);
    options->set_binning(file.xbinning(), file.ybinning());
    options->set_exposure(file.exposure(), nullptr);
    return save_checked(colour, name, options.get(), callback);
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
               const luImageSequence::ConvertOptions& o, luProcessCallback* callback) {
    if (keeps_floats(file, o, false))
        return save_floats(file, name, o, callback);
    luImageFileProxy proxy;
    const bool made = file.body()->imageBufferMonochrome()
                          ? lu_levelled_grey(file, l.black, l.white, proxy)
                          : grey_of_colour(file, l, proxy);
    return made && save_checked(proxy, name, output_options(true, o).get(), callback);
}

using PlaneSet = std::array<std::unique_ptr<luImageFileProxy>, 3>;

/// The three planes of the input's levelled 16-bit colour pixels, each
/// with the input's header; empty when the image has no pixels.
PlaneSet make_planes(luImageFile& file, const Levels& l) {
    PlaneSet set;
    const std::unique_ptr<unsigned short[]> rgb = levelled_colour(file, l);
    if (!rgb)
        return set;
    const int w = file.xdim(), h = file.ydim();
    const std::size_t n = std::size_t(w) * std::size_t(h);
    for (int c = 0; c < 3; ++c) {
        std::unique_ptr<std::uint32_t[]> plane(new std::uint32_t[n]);
        for (std::size_t i = 0; i < n; ++i)
            plane[i] = rgb[3 * i + c];
        set[c] = std::make_unique<luImageFileProxy>();
        set[c]->proxy_body()->adopt_image(std::move(plane), w, h);
        copy_plane_header(file, *set[c], planes[c].filter);
    }
    return set;
}

bool save_planes(PlaneSet& set, const luImageSequence::ConvertOptions& options,
                 const std::string& out, const std::string& stem, luProcessCallback* callback) {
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
                          levels.get(), callback) &&
             ok;
    }
    return ok;
}

} // namespace

luImageSequence::~luImageSequence() = default;

bool luImageSequence::convert(const std::list<std::string>& files, const ConvertOptions& options,
                              const std::string& out) {
    for (const auto& path : files) {
        if (cancelled())
            return false;
        std::unique_ptr<luImageFile> file(luImageFile::open(path));
        if (!file)
            continue;
        if (cancelled())
            return false;
        const std::optional<bool> written = convert_one(*file, options, out);
        if (!written)
            return false;
        if (*written)
            step();
    }
    return true;
}

std::optional<bool> luImageSequence::convert_one(luImageFile& file, const ConvertOptions& options,
                                                 const std::string& out) {
    const std::string stem = stem_of(file.path());
    try {
        if (!lu_has_pixels(file)) {
            message(lu_pixels_failure_message(file));
            return false;
        }
        const Levels levels = levels_of(file, options.auto_stretch);
        if (options.color_mode == 1)
            return save_colour(file, levels, out + stem + "_rgb." + options.extension, options,
                               m_callback);
        if (options.color_mode == 2)
            return save_grey(file, levels, out + stem + "_gr." + options.extension, options,
                             m_callback);
        if (cancelled())
            return std::nullopt;
        PlaneSet set = make_planes(file, levels);
        if (cancelled())
            return std::nullopt;
        return save_planes(set, options, out, stem, m_callback);
    } catch (const std::bad_alloc&) {
        message(lu_memory_message(file));
        return false;
    }
}
