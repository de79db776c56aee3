#pragma once

#include "lufits/luFitsFile.h"

#include <string>

class luImageFile;
class luImageOptions;

/// The FITS file whose floating-point values a save copies as they are: a
/// float FITS source saved without options, or with options asking for
/// 32-bit floats without levels (white not above black), while its pixels
/// are as read (no gamma, no scale). Null when the 32-bit integer pixels of
/// the body are written instead.
luFitsFile* lu_float_fits_source(luImageFile& file, const luImageOptions* options);

/// Writes the body's pixels as 32-bit floats, colour as three planes. With
/// levels (white above black) a sample s becomes (s - black) / (white - black),
/// negative results 0, so that the levels span 0..1; without, s is divided by
/// the largest value of the source's samples: 255 for 8-bit, 4294967295 for
/// 32-bit integers, 65535 for the others. In ADU the levels span 0..65535 and
/// values without levels are kept. Signed values keep their sign.
bool lu_write_fits_floats(luImageFile& file, const luImageOptions& options, luFitsFile& fits,
                          const std::string& path, luFitsFile::saveOptions& o);
