/*
 * Builds uniform images in memory and moves images to and from FITS files with plain cfitsio
 * calls. Writing throws on failure, so a test cannot go on without its input, while reading
 * returns a width of 0 for the test to notice. These cfitsio calls do nothing once status is
 * non-zero, so a chain of them needs just one check at its end.
 */
#include "fits_fixture.h"

#include <fitsio.h>

#include <filesystem>
#include <stdexcept>

namespace caltest {

Image flat_image(int width, int height, std::uint32_t value, double exposure, int binning) {
    Image im;
    im.width = width;
    im.height = height;
    im.pixels.assign(std::size_t(width) * height, value);
    im.exposure = exposure;
    im.xbinning = im.ybinning = binning;
    return im;
}

void write_fits(const std::string& path, const Image& im) {
    // cfitsio refuses to create a file that exists, and tests reuse names such as mdark.fit.
    std::filesystem::remove(path);
    int status = 0;
    fitsfile* f = nullptr;
    fits_create_diskfile(&f, path.c_str(), &status);
    long axes[2] = {im.width, im.height};
    fits_create_img(f, USHORT_IMG, 2, axes, &status);
    double exposure = im.exposure;
    int xb = im.xbinning, yb = im.ybinning;
    if (exposure >= 0)
        fits_write_key(f, TDOUBLE, "EXPTIME", &exposure, "", &status);
    fits_write_key(f, TINT, "XBINNING", &xb, "", &status);
    fits_write_key(f, TINT, "YBINNING", &yb, "", &status);
    std::vector<unsigned short> v(im.pixels.begin(), im.pixels.end());
    fits_write_img(f, TUSHORT, 1, static_cast<LONGLONG>(v.size()), v.data(), &status);
    fits_close_file(f, &status);
    if (status)
        throw std::runtime_error("cannot write fixture " + path);
}

Image read_fits(const std::string& path) {
    Image im;
    int status = 0;
    fitsfile* f = nullptr;
    if (fits_open_diskfile(&f, path.c_str(), READONLY, &status))
        return im;
    long axes[2] = {0, 0};
    int naxis = 0;
    fits_get_img_dim(f, &naxis, &status);
    fits_get_img_size(f, 2, axes, &status);
    if (!status && naxis == 2) {
        // Read as 32-bit unsigned, since difference images are offset by 2147483648.
        std::vector<unsigned int> v(std::size_t(axes[0]) * axes[1]);
        fits_read_img(f, TUINT, 1, static_cast<LONGLONG>(v.size()), nullptr, v.data(), nullptr,
                      &status);
        if (!status) {
            im.width = int(axes[0]);
            im.height = int(axes[1]);
            im.pixels.assign(v.begin(), v.end());
        }
    }
    // Each key gets a fresh status: a missing one would otherwise stop the later reads, and its
    // field just keeps the default.
    int s = 0;
    fits_read_key(f, TDOUBLE, "EXPTIME", &im.exposure, nullptr, &s);
    s = 0;
    fits_read_key(f, TINT, "XBINNING", &im.xbinning, nullptr, &s);
    s = 0;
    fits_read_key(f, TINT, "YBINNING", &im.ybinning, nullptr, &s);
    s = 0;
    fits_close_file(f, &s);
    return im;
}

} // namespace caltest
