/*
 * Saves an image with levels derived from the kind and width of its samples. source_of()
 * classifies the image, then the extension picks the path: JPEG and BMP go to save_to_8_bits(),
 * any other extension to save_to_16_bits(). Each path either saves without options, leaving the
 * values to the writer, or passes a black and a white level. A failure at any step comes back to
 * the caller as false.
 */
#include "save_levels.h"

#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFileProxy.h"
#include "lucore/luImageOptions.h"

#include <cstdlib>

namespace {

enum class Pixels { grey, colour8, colour16 };

struct Source {
    Pixels pixels = Pixels::grey;
    int bits = 16;         ///< bits per sample the image came with: 8, 16 or 32
    bool floating = false; ///< floating-point FITS, which FITS output copies as they are
};

/// The TIFF reader widens 8-bit samples x 257 and says so in the header.
bool widened_from_8_bits(luImageFile& file) {
    const luImageHeader* h = file.header();
    if (!h)
        return false;
    auto it = h->find("MakerNote");
    // This must match the reader's wording: without a match the image counts as 16-bit, and 8-bit
    // output would stretch it between its extremes instead of restoring its values.
    return it != h->end() && it->second.find("from 8bit to 16bit") != std::string::npos;
}

Source source_of(luImageFile& file) {
    luImageBody* body = file.body();
    // FITS marks floating-point samples with a negative BITPIX, so -32 gives floating and, through
    // abs(), 32 bits.
    const bool floating = file.bitpix() < 0;
    if (body->imageBufferRGB())
        return {Pixels::colour8, 8};
    if (body->imageBufferRGB16())
        return {Pixels::colour16, widened_from_8_bits(file) ? 8 : 16, floating};
    const int bits = std::abs(file.bitpix());
    // Widths are rounded up to 8 or 16, and anything above 16 counts as 32: 12 becomes 16, -64
    // becomes 32.
    return {Pixels::grey, bits <= 8 ? 8 : (bits <= 16 ? 16 : 32), floating};
}

bool save_levelled(luImageFile& file, const std::string& out, double black, double white,
                   bitpix_options bitpix) {
    luImageOptions options(black, white, bitpix);
    options.set_binning(file.xbinning(), file.ybinning());
    return file.save(out, &options);
}

/// Grey pixels mapped black..white onto 16 bits first, for the writers that
/// take monochrome values as they are (TIFF) or as signed (JPEG, BMP).
bool save_grey_levelled(luImageFile& file, const std::string& out, double black, double white,
                        bool eight_bit_output) {
    luImageFileProxy grey;
    if (!lu_levelled_grey(file, black, white, grey))
        return false;
    if (!eight_bit_output)
        return grey.save(out, nullptr);
    // The grey copy already spans 0..65535, so the full range is given here to avoid a second
    // stretch.
    luImageOptions options(0.0, 65535.0, bitpix_rgb24);
    return grey.save(out, &options);
}

bool save_to_8_bits(luImageFile& file, const std::string& out, const Source& s) {
    // Undoes the x 257 widening: a sample of 200 was stored as 51400, and 51400 * 255 / 65535 is
    // 200 again.
    if (s.pixels == Pixels::colour16 && s.bits == 8)
        return save_levelled(file, out, 0.0, 65535.0, bitpix_rgb24);
    if (s.bits == 8)
        return file.save(out, nullptr);
    // Wider samples are stretched between their own extremes; if no range can be found, nothing is
    // saved.
    double lo = 0.0, hi = 0.0;
    if (!lu_sample_range(file, lo, hi))
        return false;
    if (s.pixels == Pixels::grey)
        return save_grey_levelled(file, out, lo, hi, true);
    return save_levelled(file, out, lo, hi, bitpix_rgb24);
}

bool save_to_16_bits(luImageFile& file, const std::string& out, const Source& s) {
    const std::string ext = lu_lower_extension(out);
    const bool tiff = ext == ".tif" || ext == ".tiff";
    const bool fits = ext == ".fit" || ext == ".fts";
    // Stands before the colour cases, since the one for 16-bit colour would send floating-point
    // values through levels.
    if (fits && s.floating)
        return file.save(out, nullptr);
    if (s.pixels == Pixels::colour8)
        return tiff ? file.save(out, nullptr) : save_levelled(file, out, 0.0, 255.0, bitpix_rgb48);
    if (s.pixels == Pixels::colour16)
        return fits ? save_levelled(file, out, 0.0, 65535.0, bitpix_rgb48)
                    : file.save(out, nullptr);
    if (s.bits == 32 && !fits) // saturated here: these writers would wrap or take them as signed
        return save_grey_levelled(file, out, 0.0, 65535.0, false);
    // Reached by 16-bit grey for any format and by 32-bit integer grey for FITS; both keep their
    // values.
    if (s.bits != 8)
        return file.save(out, nullptr);
    // Mapping 0..255 onto 0..65535 multiplies by 257, so 100 becomes 25700. TIFF needs this done
    // beforehand, as its writer ignores levels for grey.
    if (tiff)
        return save_grey_levelled(file, out, 0.0, 255.0, false);
    return save_levelled(file, out, 0.0, 255.0, fits ? bitpix_uint16 : bitpix_rgb48);
}

} // namespace

bool lumkit::save_with_default_levels(luImageFile& file, const std::string& out) {
    const std::string ext = lu_lower_extension(out);
    const Source s = source_of(file);
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".bmp")
        return save_to_8_bits(file, out, s);
    return save_to_16_bits(file, out, s);
}
