/*
 * Writes small DNG files with chosen sensor values, so that tests can compare a decode with known
 * numbers. A test adjusts the fields of the fixture, fills values itself or through fill_distinct,
 * and then calls write, which turns the fields into TIFF tags followed by the pixel rows. Size and
 * sample count must be settled before filling, since they determine how many values are needed.
 */
#include "dng_fixture.h"

#include <tiffio.h>

namespace rawtest {

// RAW_BGGR, RAW_GRBG, RAW_GBRG, RAW_RGGB.
const std::uint8_t option_cfa[4][4] = {{2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}, {0, 1, 1, 2}};

// With black 64 and white 4095 the values step by 7 modulo 4030: 65, 72, 79 and so on, within 65
// to 4094. They repeat only after 4030 samples. white must exceed black + 1, or the modulus is not
// positive.
void DngFixture::fill_distinct() {
    const std::size_t n = std::size_t(width) * height * samples;
    values.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = static_cast<std::uint16_t>(black + 1 + (i * 7) % (white - black - 1));
}

namespace {

void set_colour_tags(TIFF* t) {
    // XYZ (D65) to linear sRGB, so that de-mosaiced output is a plain scaling.
    static const float xyz_to_srgb[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                         0.0415f, 0.0557f,  -0.2040f, 1.0570f};
    // Equal neutral values ask for no white balance gain between the channels.
    static const float neutral[3] = {1.0f, 1.0f, 1.0f};
    TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, xyz_to_srgb);
    TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, std::uint16_t(21));
    TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
}

void set_cfa_tags(TIFF* t, const std::uint8_t cfa[4]) {
    static const std::uint16_t dim[2] = {2, 2};
    TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, dim);
    TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, cfa);
}

} // namespace

// Reads width x height x samples entries from values without checking its size, so fill it first.
// Returns false when the file cannot be created or a row fails.
bool DngFixture::write(const std::string& path) const {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    static const std::uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples == 1 ? 32803 : 34892);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(height));
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(t, TIFFTAG_MAKE, "Lumkit");
    TIFFSetField(t, TIFFTAG_MODEL, model.c_str());
    TIFFSetField(t, TIFFTAG_DNGVERSION, version);
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, model.c_str());
    if (samples == 1)
        set_cfa_tags(t, cfa);
    // libtiff takes these two tags through pointers to float and 32-bit values, so the 16-bit
    // fields are widened into locals first.
    const float black_level = black;
    const std::uint32_t white_level = white;
    TIFFSetField(t, TIFFTAG_BLACKLEVEL, 1, &black_level);
    TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &white_level);
    set_colour_tags(t);
    const std::size_t row = std::size_t(width) * samples;
    bool ok = true;
    // Stops at the first failed row, yet still reaches TIFFClose, which releases the handle.
    for (int y = 0; y < height && ok; ++y)
        ok = TIFFWriteScanline(t, const_cast<std::uint16_t*>(values.data() + y * row), y) == 1;
    TIFFClose(t);
    return ok;
}

} // namespace rawtest
