/*
 * Turns a float image into a one-image FITS file through cfitsio. write_fits deletes any old file,
 * creates the new one, then sends the image header, the keywords and the pixels through one shared
 * status, so the first failure turns the later writes into no-ops. The caller gets back either an
 * empty string or the path with cfitsio's short message.
 */
#include "fitsout.h"

#include <fitsio.h>

#include <cstdint>
#include <filesystem>

namespace starfield {

namespace {

std::string cfitsio_error(const std::string& path, int status) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return path + ": " + text;
}

int write_keys(fitsfile* f, const FitsKeys& k, int& status) {
    // cfitsio takes key values through non-const pointers, so the numbers are copied out of the
    // const struct.
    double exposure = k.exposure;
    int binning = k.binning;
    fits_write_key(f, TDOUBLE, "EXPTIME", &exposure, "[s] exposure time", &status);
    fits_write_key(f, TSTRING, "DATE-OBS", const_cast<char*>(k.date_obs.c_str()),
                   "UTC start of exposure", &status);
    fits_write_key(f, TINT, "XBINNING", &binning, "binning factor along x", &status);
    fits_write_key(f, TINT, "YBINNING", &binning, "binning factor along y", &status);
    fits_write_key(f, TSTRING, "OBJECT", const_cast<char*>(k.object.c_str()), "target", &status);
    fits_write_key(f, TSTRING, "IMAGETYP", const_cast<char*>(k.imagetyp.c_str()), "frame type",
                   &status);
    fits_write_key(f, TSTRING, "INSTRUME", const_cast<char*>("lustarfield"), "synthetic frames",
                   &status);
    return status;
}

template <typename T>
int write_pixels(fitsfile* f, int datatype, const std::vector<float>& pixels, int& status) {
    // The conversion drops fractions and needs values in the range of T; frames arrive already
    // rounded and clamped to 0..65535.
    std::vector<T> values(pixels.begin(), pixels.end());
    return fits_write_img(f, datatype, 1, static_cast<LONGLONG>(values.size()), values.data(),
                          &status);
}

} // namespace

std::string write_fits(const std::string& path, const std::vector<float>& pixels, int width,
                       int height, int bitpix, const FitsKeys& keys) {
    std::error_code ec;
    // fits_create_diskfile refuses to overwrite. A missing file is no error here, and a failed
    // removal surfaces in the create call.
    std::filesystem::remove(path, ec);
    int status = 0;
    fitsfile* f = nullptr;
    if (fits_create_diskfile(&f, path.c_str(), &status))
        return cfitsio_error(path, status);
    long axes[2] = {width, height};
    const int type = bitpix == 16 ? USHORT_IMG : bitpix == 32 ? LONG_IMG : FLOAT_IMG;
    fits_create_img(f, type, 2, axes, &status);
    write_keys(f, keys, status);
    if (bitpix == 16)
        write_pixels<unsigned short>(f, TUSHORT, pixels, status);
    else if (bitpix == 32)
        write_pixels<std::int32_t>(f, TINT, pixels, status);
    else
        fits_write_img(f, TFLOAT, 1, static_cast<LONGLONG>(pixels.size()),
                       const_cast<float*>(pixels.data()), &status);
    // Closing has its own status, so the file is closed after a failure too and the earlier error
    // is the one reported.
    int close_status = 0;
    fits_close_file(f, &close_status);
    if (!status)
        status = close_status;
    return status ? cfitsio_error(path, status) : std::string();
}

} // namespace starfield
