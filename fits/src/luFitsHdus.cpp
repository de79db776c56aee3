/*
 * Steps through the HDUs of an open file and describes them. next_hdu moves the handle forward,
 * has_pixels tells whether the HDU reached is a usable image, and describe_hdu gathers type, size
 * and name for a listing. Errors travel in the caller's status, which has to be checked next to
 * the return values.
 */
#include "luFitsHdus.h"

#include "luFitsLimits.h"

namespace lufits {

// `naxes` must have room for 9 values. naxis can be larger than that, so loops over the axes also
// stop at 9.
bool read_dims(fitsfile* f, int& bitpix, int& naxis, long long* naxes, int& status) {
    naxis = 0;
    fits_get_img_paramll(f, 9, &bitpix, &naxis, naxes, &status);
    return status <= 0;
}

// False also when cfitsio fails; the caller must look at status to know which it was. One axis of
// length 0 is enough to make an image empty.
bool has_pixels(fitsfile* f, int& status) {
    int type = 0, bitpix = 0, naxis = 0;
    long long naxes[9] = {};
    if (fits_get_hdu_type(f, &type, &status) > 0 || type != IMAGE_HDU)
        return false;
    if (!read_dims(f, bitpix, naxis, naxes, status) || naxis < 1)
        return false;
    for (int i = 0; i < naxis && i < 9; ++i)
        if (naxes[i] < 1)
            return false;
    return true;
}

Step next_hdu(fitsfile* f, const Source& source, const std::string& path, int& status,
              std::string& what) {
    long long head = 0, start = 0, end = 0;
    if (fits_get_hduaddrll(f, &head, &start, &end, &status) > 0)
        return Step::failed;
    // Reaching the end of the file is a normal result and leaves status alone.
    if (std::uint64_t(end) >= source.size())
        return Step::end;
    std::string why;
    // Checked on the source's bytes before cfitsio is asked to parse that header.
    if (!header_is_sane(source, std::uint64_t(end), why)) {
        what = path + ": an extension header is corrupt: " + why;
        return Step::failed;
    }
    int type = 0;
    return fits_movrel_hdu(f, 1, &type, &status) <= 0 ? Step::moved : Step::failed;
}

namespace {

std::string image_size(fitsfile* f, int& status) {
    int bitpix = 0, naxis = 0;
    long long naxes[9] = {};
    if (!read_dims(f, bitpix, naxis, naxes, status) || naxis < 1)
        return "no data";
    std::string text;
    for (int i = 0; i < naxis && i < 9; ++i)
        text += (i ? " x " : "") + std::to_string(naxes[i]);
    return text;
}

std::string table_size(fitsfile* f, int& status) {
    long long rows = 0;
    int columns = 0;
    fits_get_num_rowsll(f, &rows, &status);
    fits_get_num_cols(f, &columns, &status);
    return std::to_string(rows) + " rows x " + std::to_string(columns) + " columns";
}

std::string extname(fitsfile* f) {
    char value[FLEN_VALUE] = "";
    int status = 0;
    // Uses its own status because a missing EXTNAME is normal. The clearing empties cfitsio's
    // whole message stack.
    if (fits_read_key(f, TSTRING, "EXTNAME", value, nullptr, &status) > 0) {
        fits_clear_errmsg();
        return {};
    }
    return value;
}

} // namespace

luFitsFile::Hdu describe_hdu(fitsfile* f, int index, int& status) {
    luFitsFile::Hdu hdu;
    hdu.index = index;
    int type = 0, compressed_status = 0;
    fits_get_hdu_type(f, &type, &status);
    // cfitsio reports a tile-compressed image as IMAGE_HDU although it is stored in a binary
    // table, so it is told apart here.
    if (type == IMAGE_HDU) {
        hdu.type = fits_is_compressed_image(f, &compressed_status) ? "compressed image" : "image";
        hdu.size = image_size(f, status);
        hdu.image = has_pixels(f, status);
    } else {
        hdu.type = type == ASCII_TBL ? "table" : "binary table";
        hdu.size = table_size(f, status);
    }
    hdu.extname = extname(f);
    return hdu;
}

} // namespace lufits
