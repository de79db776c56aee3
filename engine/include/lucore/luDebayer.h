#pragma once

#include "lucore/luCoreExport.h"

#include <string>

class luImageFile;

/// Whether monochrome FITS frames of colour sensors (those with a BAYERPAT
/// card) are de-mosaiced into 16-bit colour when their pixels are read, by
/// the method of luRawFile::default_bayer_opt(). Off by default: such a frame
/// reads as the sensor's mosaic, which is what bias, dark and flat frames and
/// their calibration work on. Process-wide; set before a run, never during one.
LUCORE_API void lu_set_fits_debayer(bool on);
LUCORE_API bool lu_fits_debayer();

/// The colour filter pattern the file's header records: "RGGB", "BGGR",
/// "GRBG" or "GBRG", followed by " (offset X, Y)" when XBAYROFF or YBAYROFF
/// is odd; "" for a file that records none (or an unknown one).
LUCORE_API std::string lu_bayer_text(luImageFile& file);
