/*
 * Writes an image as FITS. Header cards go in first, taken over from a FITS source or picked by
 * key from another header; then the save options are gathered. The pixels leave by one of four
 * ways: the source file's own floats, floats made from the body, 48-bit colour, or mono integers.
 * output_axes() has to foresee that choice, because it decides which source cards are dropped
 * before any pixel is written.
 */
#include "formats/fits/luFitsRecordCopy.h"
#include "formats/fits/luWriteFitsFloat.h"
#include "lucore/luImageFileFits.h"
#include "lucore/luImageHeaderExif.h"
#include "lucore/luImageHeaderFits.h"
#include "lufits/luFitsFile.h"
#include "model/luWriters.h"

namespace {

/// The value of `key` to copy from the source header; empty when there is none.
std::string source_value(luImageFile& file, const std::string& key) {
    luImageHeader* header = file.header();
    if (!header)
        return {};
    if (auto* exif = dynamic_cast<luImageHeaderExif*>(header)) {
        if (key == "INSTRUME")
            return lu_instrume_from_exif(*exif);
        if (key == "DATE-OBS" && exif->image_time())
            return lu_date_obs_text(*exif->image_time());
        // The quotes belong to the value, as FITS writes strings between them.
        if (key == "ROWORDER")
            return "'TOP-DOWN'";
        return {};
    }
    auto it = header->find(key);
    return it == header->end() ? std::string() : it->second;
}

void copy_cards(luImageFile& file, luFitsFile& fits) {
    for (const char* key : {"INSTRUME", "TELESCOP", "OBSERVER", "OBJECT", "DATE-OBS", "COMMENT",
                            "FILTER", "ROWORDER"}) {
        const std::string value = source_value(file, key);
        if (!value.empty())
            fits.push_back(key, value);
    }
}

/// A colour sensor's mosaic written as it is keeps its pattern, so that it
/// can still be de-mosaiced (calibrated lights, masters); colour made from it
/// does not.
void copy_mosaic_cards(luImageFile& file, luFitsFile& fits) {
    for (const char* key : {"BAYERPAT", "XBAYROFF", "YBAYROFF"}) {
        const std::string value = source_value(file, key);
        if (!value.empty())
            fits.push_back(key, value);
    }
}

/// 3 when the pixels are written as colour planes, else 2.
int output_axes(luImageFile& file, luImageOptions* options) {
    // Tested before the mono buffer, because 48 bits means three planes even when the source is
    // mono.
    if (options && options->bitpix() == 48)
        return 3;
    if (file.body()->imageBufferMonochrome())
        return 2;
    if (lu_float_fits_source(file, options))
        return 3;
    // A colour body is written as colour only when floats are asked for; otherwise it goes out as
    // one mono plane.
    return options && options->bitpix() == bitpix_float32 ? 3 : 2;
}

} // namespace

bool lu_write_fits(luImageBodyAdapter& adapter, const std::string& path) {
    luImageFile& file = *adapter.file();
    luFitsFile fits;
    const int axes = output_axes(file, adapter.options());
    const bool mosaic = axes == 2 && file.body()->imageBufferMonochrome();
    const bool all_cards = lu_copy_fits_records(file, fits, mosaic, axes);
    if (!all_cards)
        copy_cards(file, fits);
    fits.params().set_params(file.bitpix(), 2, file.xdim(), file.ydim());
    luFitsFile::saveOptions o;
    o.xbinning = file.xbinning();
    o.ybinning = file.ybinning();
    o.exposure = file.exposure();
    luImageOptions* options = adapter.options();
    if (options) {
        o.blackLevel = options->blackLevel();
        o.whiteLevel = options->whiteLevel();
        o.bitpix = options->bitpix();
        o.xbinning = options->xbinning();
        o.ybinning = options->ybinning();
        // A negative exposure in the options means none was given, and the file's own value stays.
        if (options->exposure() >= 0.0)
            o.exposure = options->exposure();
        if (options->exposure_comment())
            o.exposure_comment = options->exposure_comment();
    }
    if (luFitsFile* source = lu_float_fits_source(file, options)) {
        // Without options the source's depth of -32 or -64 is kept; with them,
        // lu_float_fits_source() has accepted only a request for 32-bit floats.
        o.bitpix = options ? bitpix_float32 : file.bitpix();
        return fits.saveToFile(path, *source, &o);
    }
    if (o.bitpix == bitpix_float32)
        return lu_write_fits_floats(file, *options, fits, path, o);
    if (o.bitpix == 48)
        return fits.saveToFile(path, adapter.rgb16_buffer(), &o);
    std::uint32_t* pixels = adapter.mono_buffer();
    luImageBody* body = file.body();
    // When the source had a FITS header, lu_copy_fits_records() has already copied the mosaic
    // keys.
    if (body->imageBufferMonochrome() && !all_cards)
        copy_mosaic_cards(file, fits);
    // The body's sign applies only if the adapter returned the body's own buffer, not samples held
    // elsewhere.
    fits.set_signed(pixels && pixels == body->imageBufferMonochrome() && body->is_signed());
    return fits.saveToFile(path, pixels, &o);
}
