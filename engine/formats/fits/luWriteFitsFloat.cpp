/*
 * Supplies floating-point pixels for a FITS save. lu_float_fits_source() finds out whether the
 * source file's own values can be copied; if not, lu_write_fits_floats() picks the body's buffer
 * and wraps it in a function that produces any run of output elements on request. Scale carries
 * the levels into that function.
 */
#include "formats/fits/luWriteFitsFloat.h"

#include "lucore/luImageFileFits.h"
#include "lucore/luImageOptions.h"

#include <cstdint>

namespace {

/// A sample s is written as (s - offset) / divisor, negative results 0 when clipped.
struct Scale {
    double offset = 0.0;
    double divisor = 1.0;
    bool clip = false;
};

double largest_sample(luImageFile& file) {
    const int bitpix = file.bitpix();
    if (file.body()->imageBufferRGB() || (bitpix > 0 && bitpix <= 8))
        return 255.0;
    if (bitpix == 32)
        return 4294967295.0;
    return 65535.0;
}

Scale scale_of(luImageFile& file, const luImageOptions& o) {
    const double black = o.blackLevel(), white = o.whiteLevel();
    // With levels 1000 and 5000 a sample of 3000 becomes 2000 / 4000 = 0.5; in ADU the divisor is
    // 4000 / 65535 and the result 32767.5.
    if (white > black)
        return {black, o.adu() ? (white - black) / 65535.0 : white - black, true};
    return {0.0, o.adu() ? 1.0 : largest_sample(file), false};
}

float scaled(double s, const Scale& k) {
    const double v = (s - k.offset) / k.divisor;
    return static_cast<float>(k.clip && v < 0.0 ? 0.0 : v);
}

/// Element e of the planes red, green, blue from interleaved blue, green, red samples.
template <class T>
luFitsFile::FloatValues colour_values(const T* src, std::size_t n, const Scale& k) {
    // The captures are copies, so the function may outlive this call, but src is only a pointer:
    // the body's buffer has to stay in place until the save is done.
    return [=](long long first, long long count, float* out) {
        // A run may start inside a plane and cross into the next. With n = 100, element 250 is
        // pixel 50 of plane 2, blue, found at src[150].
        std::size_t q = std::size_t(first) / n, i = std::size_t(first) % n;
        for (long long j = 0; j < count; ++j) {
            out[j] = scaled(double(src[3 * i + (2 - q)]), k);
            if (++i == n) {
                i = 0;
                ++q;
            }
        }
    };
}

luFitsFile::FloatValues mono_values(const std::uint32_t* src, bool is_signed, const Scale& k) {
    return [=](long long first, long long count, float* out) {
        const std::uint32_t* s = src + first;
        // The buffer is unsigned, so signed samples are reinterpreted before widening: 0xFFFFFFFF
        // gives -1, not 4294967295.
        for (long long j = 0; j < count; ++j)
            out[j] = scaled(is_signed ? double(std::int32_t(s[j])) : double(s[j]), k);
    };
}

} // namespace

luFitsFile* lu_float_fits_source(luImageFile& file, const luImageOptions* options) {
    auto* fits = dynamic_cast<luImageFileFits*>(&file);
    if (!fits || (file.bitpix() != -32 && file.bitpix() != -64))
        return nullptr;
    if (options &&
        (options->bitpix() != bitpix_float32 || options->whiteLevel() > options->blackLevel()))
        return nullptr;
    auto* body = dynamic_cast<luImageBodyFits2*>(fits->body());
    // body() may load the pixels here, which as_read() needs in order to know about a mosaic.
    return body && body->as_read() ? fits->fits_file() : nullptr;
}

bool lu_write_fits_floats(luImageFile& file, const luImageOptions& options, luFitsFile& fits,
                          const std::string& path, luFitsFile::saveOptions& o) {
    luImageBody* body = file.body();
    const int w = file.xdim(), h = file.ydim();
    if (w < 1 || h < 1)
        return false;
    // Widened before multiplying, as the product of two ints could overflow.
    const std::size_t n = std::size_t(w) * std::size_t(h);
    const unsigned short* rgb16 = body->imageBufferRGB16();
    const unsigned char* rgb8 = body->imageBufferRGB();
    const std::uint32_t* mono = body->imageBufferMonochrome();
    const Scale k = scale_of(file, options);
    luFitsFile::FloatValues values;
    if (rgb16)
        values = colour_values(rgb16, n, k);
    else if (rgb8)
        values = colour_values(rgb8, n, k);
    else if (mono)
        values = mono_values(mono, body->is_signed(), k);
    else
        return false;
    fits.params().set_params(bitpix_float32, 2, w, h);
    return fits.saveToFile(path, rgb16 || rgb8 ? 3 : 1, values, &o);
}
