/*
 * Hands out an image's pixels as 16-bit colour, 8-bit colour or 32-bit grey, whatever the file
 * itself holds, and saves them in the format named by the extension. Each buffer call returns the
 * file's own samples when they already fit; otherwise it converts them into an array owned by the
 * adapter, applying the levels where the conversion uses them. Row reversal is the last step of
 * every such call, so the flip must be set before a buffer is requested, as write does.
 */
#include "lucore/luImageBodyAdapter.h"
#include "formats/raster/luReadFailure.h"
#include "lucam/luRawFile.h"
#include "lucore/luAutoStretch.h"
#include "lucore/luRowOrder.h"
#include "lucore/luSaveFiles.h"
#include "model/luAtomicFile.h"
#include "model/luBands.h"
#include "model/luWriters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

/// Black and white mapped onto 0..top: s -> clip(trunc((s - black) * top / (white - black))),
/// which is d + k * s with k = top / (white - black) and d = -black * k, computed so that a
/// sample at the white level lands exactly on top (the product form can give top - 1).
struct LevelMap {
    double black = 0.0;
    // Zero stands for no levels: samples are then only truncated and clipped to 0..top.
    double range = 0.0;
    double top;
    double midtones = 0.5;

    LevelMap(const luImageOptions* o, double top_value) : top(top_value) {
        // Equal levels are treated like missing ones, which also avoids dividing by zero.
        if (o && o->whiteLevel() != o->blackLevel()) {
            black = o->blackLevel();
            range = o->whiteLevel() - o->blackLevel();
            midtones = o->midtones();
        }
    }

    template <class T> T operator()(double s) const {
        // With black 100, white 300 and top 255, a sample of 200 gives 127.5 and so 127, while 50
        // goes negative and is clipped to 0. With the levels swapped the range is -200 and the
        // picture is inverted: 100 gives 255 and 300 gives 0.
        const double v = range == 0.0 ? std::trunc(s)
                         : midtones == 0.5
                             ? std::trunc((s - black) * top / range)
                             : std::trunc(lu_mtf(midtones, (s - black) / range) * top);
        return static_cast<T>(v < 0.0 ? 0.0 : (v > top ? top : v));
    }
};

bool white_below_black(const luImageOptions* o) {
    return o && o->whiteLevel() < o->blackLevel();
}

/// From this many samples on, `map` is computed once for each 16-bit value
/// and looked up: the same results for much less arithmetic per sample.
constexpr std::size_t tabled_samples = std::size_t(1) << 17;

/// The table of `map`, kept on the thread for the next image with the same
/// levels (the frames of a sequence often share them).
template <class Out> const std::vector<Out>& mapped_values(const LevelMap& map) {
    struct Kept {
        double black = 0.0, range = 0.0, top = -1.0, midtones = 0.0;
        std::vector<Out> table;
    };
    // Each thread keeps one table per output type, so no lock is needed. The returned reference
    // shows new contents once the same thread asks for other levels.
    static thread_local Kept kept;
    if (kept.black == map.black && kept.range == map.range && kept.top == map.top &&
        kept.midtones == map.midtones && !kept.table.empty())
        return kept.table;
    kept.table.resize(65536);
    for (std::size_t v = 0; v < kept.table.size(); ++v)
        kept.table[v] = map.template operator()<Out>(double(v));
    kept.black = map.black;
    kept.range = map.range;
    kept.top = map.top;
    kept.midtones = map.midtones;
    return kept.table;
}

template <class Out, class In>
void map_colour(const In* src, Out* dst, std::size_t samples, const LevelMap& map) {
    // The table has 65536 entries and is indexed without a check, so a sample must not exceed 16
    // bits.
    static_assert(sizeof(In) <= 2, "samples of 8 or 16 bits");
    if (samples >= tabled_samples) {
        const std::vector<Out>& table = mapped_values<Out>(map);
        for (std::size_t i = 0; i < samples; ++i)
            dst[i] = table[src[i]];
        return;
    }
    for (std::size_t i = 0; i < samples; ++i)
        dst[i] = map.template operator()<Out>(double(src[i]));
}

template <class Out>
void map_mono(const std::uint32_t* src, Out* dst, std::size_t pixels, const LevelMap& map,
              bool is_signed) {
    static const std::vector<Out> none;
    // For a small image the table is empty, the test against its size fails for each pixel, and
    // every value is computed directly. With a table, values from 65536 up are still computed
    // directly.
    const std::vector<Out>& table = pixels >= tabled_samples ? mapped_values<Out>(map) : none;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t u = src[i];
        // A negative signed value is at or above 2^31 as unsigned: never in the table.
        Out v;
        if (u < table.size())
            v = table[u];
        else
            v = map.template operator()<Out>(is_signed ? double(static_cast<std::int32_t>(u))
                                                       : double(u));
        dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = v;
    }
}

template <class In> void grey_from_colour(const In* src, std::uint32_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const In* p = src + 3 * i;
        // The samples lie in the order blue, green, red, so p[2] takes the red weight. Blue 10,
        // green 20 and red 30 give 21.85, stored as 21.
        dst[i] = static_cast<std::uint32_t>(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]);
    }
}

void stretch_mono(const std::uint32_t* src, std::uint32_t* dst, std::size_t pixels,
                  const luImageOptions* o, bool is_signed) {
    // Only a white level above the black one stretches the values; in any other case they are
    // copied unchanged.
    if (!o || !(o->whiteLevel() > o->blackLevel())) {
        std::copy(src, src + pixels, dst);
        return;
    }
    const double black = o->blackLevel();
    const double factor = 65535.0 / (o->whiteLevel() - black);
    for (std::size_t i = 0; i < pixels; ++i) {
        const double s = is_signed ? double(static_cast<std::int32_t>(src[i])) : double(src[i]);
        const double v = std::trunc((s - black) * factor);
        // White maps to 65535, but brighter samples go on above it and are limited only by the
        // 32-bit type: with black 100 and white 300, a sample of 400 gives 98302.
        dst[i] = v < 0.0 ? 0u : (v >= 4294967295.0 ? 4294967295u : std::uint32_t(v));
    }
}

template <class T, class As> void scan(const T* s, std::size_t n, double& lo, double& hi) {
    lu_value_range<T, As>(s, n, lu_band_count(n, lu_parallel_samples, lu_max_bands), lo, hi);
}

} // namespace

// Finds the lowest and highest sample of the first buffer the body offers, trying monochrome, then
// 16-bit, then 8-bit colour. Colour channels are scanned together, so the range spans all three.
// On false, lo and hi are left as they were.
bool lu_sample_range(luImageFile& file, double& lo, double& hi) {
    luImageBody* body = file.body();
    const int w = file.xdim(), h = file.ydim();
    if (w < 1 || h < 1)
        return false;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    if (const std::uint32_t* mono = body->imageBufferMonochrome()) {
        if (body->is_signed())
            scan<std::uint32_t, std::int32_t>(mono, n, lo, hi);
        else
            scan<std::uint32_t, std::uint32_t>(mono, n, lo, hi);
    } else if (const unsigned short* rgb16 = body->imageBufferRGB16()) {
        scan<unsigned short, unsigned short>(rgb16, 3 * n, lo, hi);
    } else if (const unsigned char* rgb = body->imageBufferRGB()) {
        scan<unsigned char, unsigned char>(rgb, 3 * n, lo, hi);
    } else {
        return false;
    }
    return true;
}

// Dimensions that are not positive count as 0 pixels, which the buffer methods answer with null.
std::size_t luImageBodyAdapter::pixel_count() const {
    const int w = m_file->xdim(), h = m_file->ydim();
    return w > 0 && h > 0 ? std::size_t(w) * std::size_t(h) : 0;
}

void luImageBodyAdapter::free_buffers() {
    // Pointers handed out earlier from these arrays become invalid here, so a caller must finish
    // with one converted buffer before requesting another.
    m_mono.reset();
    m_rgb16.reset();
    m_rgb.reset();
}

template <class T>
T* luImageBodyAdapter::in_row_order(T* pixels, std::unique_ptr<T[]>& made, int channels) {
    if (!m_flip || !pixels)
        return pixels;
    const std::size_t row = std::size_t(m_file->xdim()) * channels;
    const std::size_t rows = std::size_t(std::max(m_file->ydim(), 0));
    // Samples that belong to the file are copied in reverse row order, leaving the file's own
    // array untouched. The adapter's own array is reversed in place below.
    if (pixels != made.get()) {
        free_buffers();
        made.reset(new T[row * rows]);
        for (std::size_t y = 0; y < rows; ++y)
            std::copy_n(pixels + y * row, row, made.get() + (rows - 1 - y) * row);
        return made.get();
    }
    // Half the rows are enough, since each swap settles two of them; with 5 rows, row 2 stays
    // where it is.
    for (std::size_t y = 0; y < rows / 2; ++y)
        std::swap_ranges(pixels + y * row, pixels + (y + 1) * row, pixels + (rows - 1 - y) * row);
    return pixels;
}

template <class Out>
Out* luImageBodyAdapter::colour_buffer(Out* own, std::unique_ptr<Out[]>& made, double top) {
    // The file's own samples of the wanted type are used without mapping unless white lies below
    // black or the midtones differ from 0.5.
    if (own && !white_below_black(m_options) && (!m_options || m_options->midtones() == 0.5))
        return in_row_order(own, made, 3);
    free_buffers();
    const std::size_t n = pixel_count();
    if (n == 0)
        return nullptr;
    const LevelMap map(m_options, top);
    luImageBody* body = m_file->body();
    made.reset(new Out[3 * n]);
    // The richest source comes first: 16-bit colour, then 8-bit colour, then monochrome, which
    // repeats its value in all three channels.
    if (const unsigned short* rgb16 = body->imageBufferRGB16())
        map_colour(rgb16, made.get(), 3 * n, map);
    else if (const unsigned char* rgb = body->imageBufferRGB())
        map_colour(rgb, made.get(), 3 * n, map);
    else if (const std::uint32_t* mono = body->imageBufferMonochrome())
        map_mono(mono, made.get(), n, map, body->is_signed());
    else
        made.reset();
    return in_row_order(made.get(), made, 3);
}

unsigned short* luImageBodyAdapter::rgb16_buffer() {
    return colour_buffer(m_file->body()->imageBufferRGB16(), m_rgb16, 65535.0);
}

unsigned char* luImageBodyAdapter::rgb_buffer() {
    return colour_buffer(m_file->body()->imageBufferRGB(), m_rgb, 255.0);
}

std::uint32_t* luImageBodyAdapter::mono_buffer() {
    luImageBody* body = m_file->body();
    std::uint32_t* own = body->imageBufferMonochrome();
    // Monochrome samples pass through unstretched when there are no options or when the options
    // ask for the file's own bit depth.
    if (own && (!m_options || m_file->bitpix() == int(m_options->bitpix())))
        return in_row_order(own, m_mono, 1);
    free_buffers();
    const std::size_t n = pixel_count();
    if (n == 0)
        return nullptr;
    if (own) {
        m_mono.reset(new std::uint32_t[n]);
        stretch_mono(own, m_mono.get(), n, m_options, body->is_signed());
    } else if (const unsigned short* rgb16 = body->imageBufferRGB16()) {
        m_mono.reset(new std::uint32_t[n]);
        grey_from_colour(rgb16, m_mono.get(), n);
    } else if (const unsigned char* rgb = body->imageBufferRGB()) {
        m_mono.reset(new std::uint32_t[n]);
        grey_from_colour(rgb, m_mono.get(), n);
    }
    // If the body had no buffer at all, m_mono is still null after free_buffers, and in_row_order
    // passes the null on.
    return in_row_order(m_mono.get(), m_mono, 1);
}

bool luImageBodyAdapter::save(const std::string& path) {
    // Clearing first ensures that a message found after the write belongs to this save and not to
    // an earlier one.
    lu_clear_save_error();
    const bool ok = write(path);
    // A message set by a writer is kept; the general one is added only when there is none and the
    // file has no pixels.
    if (!ok && lu_save_error().empty() && !has_pixels())
        lu_set_save_error("cannot read " + m_file->path() + ": " + unreadable_reason());
    return ok;
}

bool luImageBodyAdapter::has_pixels() {
    luImageBody* body = m_file->body();
    return body->imageBufferMonochrome() || body->imageBufferRGB16() || body->imageBufferRGB();
}

std::string luImageBodyAdapter::unreadable_reason() {
    const luImageHeader* header = m_file->header();
    const std::string why = header ? lu_read_failure(*header) : std::string();
    return why.empty() ? "its pixels could not be loaded" : why;
}

bool luImageBodyAdapter::write(const std::string& path) {
    const std::string ext = lu_lower_extension(path);
    const bool fits = ext == ".fit" || ext == ".fts";
    // FITS files receive the rows in stored order, while the picture formats get them reversed
    // when the file and the flip setting call for it. This comes before the writers because the
    // buffers are put in row order at the moment they are requested.
    set_flip(!fits && lu_picture_flipped(*m_file, lu_flip()));
    if (ext == ".jpg" || ext == ".jpeg")
        return lu_write_jpeg(*this, path);
    if (fits)
        return lu_write_fits(*this, path);
    if (ext == ".tif" || ext == ".tiff")
        return lu_write_tiff(*this, path);
    if (ext == ".bmp")
        return lu_write_bmp(*this, path);
    if (ext == ".psd")
        return luRawFile::saveToPsd(path, rgb16_buffer(), m_file->xdim(), m_file->ydim());
    return false;
}
