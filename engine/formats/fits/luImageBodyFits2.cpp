/*
 * Holds the pixels of a FITS image in one of two buffers, 16-bit colour or 32-bit mono, and
 * m_is_colour tells which one the accessors use. load() makes that choice from the file and from
 * find_mosaic(), whose layout colour_pixels() needs to turn a sensor mosaic into colour. Gamma and
 * scale go to the buffer in use, and reload() fetches the samples again when a scale has to be
 * replaced.
 */
#include "lucore/luDebayer.h"
#include "lucore/luImageFileFits.h"
#include "lufits/luFitsFile.h"
#include "model/luDemosaic.h"

#include <algorithm>
#include <limits>
#include <memory>

// Null tells the caller that the image is mono; imageBufferMonochrome() is null in the opposite
// case, so callers can pick a path by testing the two pointers.
unsigned short* luImageBodyFits2::imageBufferRGB16() {
    return m_is_colour ? m_colour.data() : nullptr;
}

std::uint32_t* luImageBodyFits2::imageBufferMonochrome() {
    return m_is_colour ? nullptr : m_mono.data();
}

double luImageBodyFits2::min_value() {
    return m_is_colour ? m_colour.min() : m_mono.min();
}

double luImageBodyFits2::max_value() {
    return m_is_colour ? m_colour.max() : m_mono.max();
}

void luImageBodyFits2::scanMinMax(double& min, double& max) {
    if (m_is_colour) {
        const unsigned short* s = m_colour.data();
        // The bounds start inverted, so with no samples the loop is skipped and min 65535, max 0
        // is returned.
        unsigned short lo = 65535, hi = 0;
        for (std::size_t i = 0, n = m_colour.count(); i < n; ++i) {
            lo = std::min(lo, s[i]);
            hi = std::max(hi, s[i]);
        }
        min = lo;
        max = hi;
        return;
    }
    const std::uint32_t* s = m_mono.data();
    std::uint32_t lo = std::numeric_limits<std::uint32_t>::max(), hi = 0;
    for (std::size_t i = 0, n = m_mono.count(); i < n; ++i) {
        lo = std::min(lo, s[i]);
        hi = std::max(hi, s[i]);
    }
    min = lo;
    max = hi;
}

int luImageBodyFits2::xdim() {
    return m_is_colour ? m_colour.xdim() : m_mono.xdim();
}

int luImageBodyFits2::ydim() {
    return m_is_colour ? m_colour.ydim() : m_mono.ydim();
}

bool luImageBodyFits2::is_signed() {
    luFitsFile* fits = m_file ? m_file->fits_file() : nullptr;
    return fits && fits->is_signed();
}

void luImageBodyFits2::set_gamma(double g) {
    if (m_is_colour)
        m_colour.set_gamma(g);
    else
        m_mono.set_gamma(g);
}

void luImageBodyFits2::set_scale(double s) {
    const double current = m_is_colour ? m_colour.scale() : m_mono.scale();
    if (s == current)
        return;
    // A new scale must start from unscaled samples: going from 2 to 3 reads the file again, or 3
    // would be applied on top of 2. If that fails, the new scale is not set.
    if (current != 1.0 && !reload())
        return;
    if (m_is_colour)
        m_colour.set_scale(s);
    else
        m_mono.set_scale(s);
}

bool luImageBodyFits2::pixelValueL(int x, int y, std::uint32_t& v) {
    const std::uint32_t* data = imageBufferMonochrome();
    if (!data)
        return false;
    const int w = m_mono.xdim(), h = m_mono.ydim();
    // Coordinates start at 1: in an image 100 wide, x 3 and y 2 give element 102. Outside the
    // image v is 0 and the call still succeeds, as false means that there are no mono pixels.
    v = x >= 1 && x <= w && y >= 1 && y <= h ? data[std::size_t(y - 1) * w + (x - 1)] : 0;
    return true;
}

bool luImageBodyFits2::pixelValueRGB16(int x, int y, unsigned short& r, unsigned short& g,
                                       unsigned short& b) {
    const unsigned short* data = imageBufferRGB16();
    if (!data)
        return false;
    const int w = m_colour.xdim(), h = m_colour.ydim();
    const bool inside = x >= 1 && x <= w && y >= 1 && y <= h;
    const unsigned short* p = inside ? data + 3 * (std::size_t(y - 1) * w + (x - 1)) : data;
    // Pixels are stored blue, green, red, so red is the third sample.
    r = p[2];
    g = p[1];
    b = p[0];
    return true;
}

bool luImageBodyFits2::load() {
    // Both buffers are emptied, because the new load fills just one of them and may choose the
    // other kind.
    m_mono.reset();
    m_colour.reset();
    luFitsFile* fits = m_file ? m_file->fits_file() : nullptr;
    if (!fits || !fits->is_open())
        return false;
    const int w = int(fits->params().xdim()), h = int(fits->params().ydim());
    // A mono file counts as colour when a sensor mosaic is found in it, since colour_pixels() will
    // interpolate it.
    m_is_colour = fits->is_colour() || find_mosaic(h);
    if (m_is_colour) {
        unsigned short* data = colour_pixels(*fits);
        // The range is narrowed to what 16 bits hold: a file spanning -20 to 70000 is passed on as
        // 0 to 65535.
        m_colour.take(data, w, h, std::max(fits->image().min_pix(), 0.0),
                      std::min(fits->image().max_pix(), 65535.0));
    } else {
        std::uint32_t* data = fits->image_long();
        m_mono.take(data, w, h, fits->image().min_pix(), fits->image().max_pix());
    }
    return has_data();
}

std::unique_ptr<std::uint16_t[]> luImageBodyFits2::unsigned16() {
    luFitsFile* fits = m_file ? m_file->fits_file() : nullptr;
    // Null once the body has pixels, and for images that load() would turn into colour, so the
    // caller has to be ready to use the body instead.
    if (has_data() || !fits || !fits->is_open() || fits->is_colour() ||
        find_mosaic(int(fits->params().ydim())))
        return nullptr;
    return std::unique_ptr<std::uint16_t[]>(fits->image_unsigned16());
}

bool luImageBodyFits2::reload() {
    luFitsFile* fits = m_file ? m_file->fits_file() : nullptr;
    if (!fits || !fits->is_open())
        return false;
    const int w = int(fits->params().xdim()), h = int(fits->params().ydim());
    if (m_is_colour) {
        unsigned short* data = colour_pixels(*fits);
        if (data)
            m_colour.reload(data, w, h);
    } else {
        std::uint32_t* data = fits->image_long();
        if (data)
            m_mono.reload(data, w, h);
    }
    // set_scale() relies on this result: true means that there are samples and that their scale is
    // back at 1.
    return has_data() && (m_is_colour ? m_colour.scale() : m_mono.scale()) == 1.0;
}

bool luImageBodyFits2::as_read() const {
    const double gamma = m_is_colour ? m_colour.gamma() : m_mono.gamma();
    const double scale = m_is_colour ? m_colour.scale() : m_mono.scale();
    // De-mosaiced samples are not those of the file, so they never count as read.
    // lu_float_fits_source() asks this before it copies the file's own values.
    return !m_mosaic && gamma == 1.0 && scale == 1.0;
}

bool luImageBodyFits2::find_mosaic(int ydim) {
    luBayerLayout layout;
    m_mosaic = lu_fits_debayer() &&
               lu_file_bayer_layout(*m_file, luRawFile::default_bayer_opt(), ydim, layout);
    // The layout is kept in the object because colour_pixels() needs it again at a later reload().
    std::copy(&layout.colour[0][0], &layout.colour[0][0] + 4, &m_layout[0][0]);
    return m_mosaic;
}

unsigned short* luImageBodyFits2::colour_pixels(luFitsFile& fits) {
    if (!m_mosaic)
        return fits.image_short();
    // The mono samples are freed on return, while release() leaves the colour array to the caller,
    // which must pass it to an owner.
    const std::unique_ptr<std::uint32_t[]> mono(fits.image_long());
    luBayerLayout layout;
    std::copy(&m_layout[0][0], &m_layout[0][0] + 4, &layout.colour[0][0]);
    return lu_demosaic(mono.get(), int(fits.params().xdim()), int(fits.params().ydim()),
                       fits.is_signed(), layout, luRawFile::default_bayer_opt())
        .release();
}
