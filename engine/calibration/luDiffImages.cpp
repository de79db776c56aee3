/*
 * Compares two images of equal size and writes their difference as an image. Two monochrome files
 * are subtracted in 64-bit arithmetic, giving a signed difference for FITS names and an absolute
 * one otherwise; any other pair goes through colour samples and gives absolute differences. Both
 * paths end in report_diff, which announces a difference and saves the result. The returned flag
 * tells whether the output was written, not whether the images are equal.
 */
#include "lucore/luImageStacker.h"

#include "calibration/luComputedColour.h"
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFileProxy.h"
#include "lucore/luSaveCheck.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

/// The difference of monochrome images written as FITS is offset by 2^31
/// into unsigned 32-bit values: the stored integers (BZERO 2147483648) are
/// then exactly A - B.
constexpr std::int64_t diff_offset = std::int64_t(1) << 31;

const char* const offset_comment = "Difference A - B + 2147483648 (stored integers: A - B)";

// Returns null both for a file that does not open and for one without a body, so callers may use
// body() unchecked.
std::unique_ptr<luImageFile> open_image(const std::string& path) {
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    if (file && !file->body())
        file.reset();
    return file;
}

bool is_mono(luImageFile& file) {
    return file.body()->imageBufferMonochrome() != nullptr;
}

/// The monochrome values of a file as they read, signed ones as such.
std::int64_t value(const std::uint32_t* mono, bool is_signed, std::size_t i) {
    // The same bits 0xFFFFFFFF are -1 in a signed file and 4294967295 in an unsigned one. Widening
    // to 64 bits keeps the subtraction of any two such values from wrapping.
    return is_signed ? std::int64_t(static_cast<std::int32_t>(mono[i])) : std::int64_t(mono[i]);
}

bool is_fits_name(const std::string& path) {
    const std::string ext = lu_lower_extension(path);
    return ext == ".fit" || ext == ".fts";
}

// The clamp comes first so that the shifted value fits 32 unsigned bits: -5 becomes 2147483643, 0
// becomes 2147483648, and anything below -2^31 becomes 0.
std::uint32_t offset_value(std::int64_t d) {
    const std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    const std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::uint32_t>(std::clamp(d, lo, hi) + diff_offset);
}

std::uint32_t absolute_value(std::int64_t d) {
    const std::int64_t hi = std::numeric_limits<std::uint32_t>::max();
    // The cap matters when an unsigned file meets a signed one: 4294967295 - (-1) is one more than
    // 32 bits hold.
    return static_cast<std::uint32_t>(std::min(d < 0 ? -d : d, hi));
}

} // namespace

bool luImageStacker::diff_images(const std::string& a, const std::string& b,
                                 const std::string& out) {
    std::unique_ptr<luImageFile> file_a = open_image(a);
    if (!file_a) {
        message("Cannot open " + a);
        return false;
    }
    std::unique_ptr<luImageFile> file_b = open_image(b);
    if (!file_b) {
        message("Cannot open " + b);
        return false;
    }
    // The loops below index both buffers with the size of the first file, so unequal sizes must
    // stop here.
    if (file_a->xdim() != file_b->xdim() || file_a->ydim() != file_b->ydim()) {
        message("Error, images must have same x and y dimensions");
        return false;
    }
    // One monochrome and one colour file are compared as colour.
    if (is_mono(*file_a) && is_mono(*file_b))
        return diff_mono(*file_a, *file_b, out);
    return diff_colour(*file_a, *file_b, out);
}

bool luImageStacker::diff_mono(luImageFile& a, luImageFile& b, const std::string& out) {
    const std::uint32_t* pa = a.body()->imageBufferMonochrome();
    const std::uint32_t* pb = b.body()->imageBufferMonochrome();
    const bool sa = a.body()->is_signed(), sb = b.body()->is_signed();
    const std::size_t n = std::size_t(a.xdim()) * std::size_t(a.ydim());
    const bool offset = is_fits_name(out);
    std::unique_ptr<std::uint32_t[]> d(new std::uint32_t[n]);
    bool differ = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t delta = value(pa, sa, i) - value(pb, sb, i);
        // Taken from the exact difference, before clamping changes it.
        differ = differ || delta != 0;
        d[i] = offset ? offset_value(delta) : absolute_value(delta);
    }
    luImageFileProxy image;
    image.proxy_body()->adopt_image(std::move(d), a.xdim(), a.ydim());
    if (offset)
        image.header()->push_back("COMMENT", offset_comment);
    return report_diff(image, differ, a.path(), b.path(), out, offset ? bitpix_int32 : 0);
}

namespace {

/// a[i] = |a[i] - b[i]| over n samples; whether any differs.
template <class T> bool absolute_difference(T* a, const T* b, std::size_t n) {
    bool differ = false;
    for (std::size_t i = 0; i < n; ++i) {
        // Subtracting the smaller from the larger keeps unsigned samples from wrapping: 10 and 250
        // give 240.
        a[i] = static_cast<T>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
        differ = differ || a[i] != 0;
    }
    return differ;
}

// The difference overwrites its first operand, and the computed image takes ownership of its
// buffer, so it needs a copy rather than the source file's own samples.
template <class T> std::unique_ptr<T[]> copy_samples(const T* from, std::size_t n) {
    std::unique_ptr<T[]> to(new T[n]);
    std::copy(from, from + n, to.get());
    return to;
}

} // namespace

bool luImageStacker::diff_colour(luImageFile& a, luImageFile& b, const std::string& out) {
    const std::size_t samples = 3 * std::size_t(a.xdim()) * std::size_t(a.ydim());
    const unsigned short* a16 = a.body()->imageBufferRGB16();
    const unsigned short* b16 = b.body()->imageBufferRGB16();
    // 16-bit samples are used only when both files have them. Otherwise both are compared at 8
    // bits through their adapters, whose buffers stay valid while the adapters live.
    if (a16 && b16) {
        std::unique_ptr<unsigned short[]> d = copy_samples(a16, samples);
        luComputedRgb16 image(std::move(d), a.xdim(), a.ydim());
        // The image starts as a copy of A and becomes the difference in place.
        const bool differ = absolute_difference(image.body()->imageBufferRGB16(), b16, samples);
        return report_diff(image, differ, a.path(), b.path(), out);
    }
    luImageBodyAdapter adapter_a(&a), adapter_b(&b);
    const unsigned char* pa = adapter_a.rgb_buffer();
    const unsigned char* pb = adapter_b.rgb_buffer();
    if (!pa || !pb) {
        // Names the first of the two files that gave no samples.
        message("Cannot open " + (pa ? b.path() : a.path()));
        return false;
    }
    luComputedRgb image(copy_samples(pa, samples), a.xdim(), a.ydim());
    const bool differ = absolute_difference(image.body()->imageBufferRGB(), pb, samples);
    return report_diff(image, differ, a.path(), b.path(), out);
}

/// Says whether the images differ and writes the difference; `bitpix` 0:
/// the default save, else that depth with the values unscaled.
bool luImageStacker::report_diff(luImageFile& image, bool differ, const std::string& a,
                                 const std::string& b, const std::string& out, int bitpix) {
    // A difference is only announced. The output is saved for equal images too, then holding zeros
    // or, for monochrome FITS, the offset.
    if (differ)
        message(" >>> " + a + " is different from " + b + ", see " + out);
    luImageOptions options(0.0, 0.0, bitpix_options(bitpix));
    luImageOptions* o = bitpix ? &options : nullptr;
    std::string failure;
    if (lu_checked_save(out, failure, [&] { return image.save(out, o); }))
        return true;
    message(failure);
    return false;
}
