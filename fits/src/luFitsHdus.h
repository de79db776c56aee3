#pragma once

#include "luFitsSource.h"
#include "lufits/luFitsFile.h"

#include <fitsio.h>
#include <string>

// Walking the HDUs of a file, each header checked before cfitsio reads it.
namespace lufits {

bool read_dims(fitsfile* f, int& bitpix, int& naxis, long long* naxes, int& status);

/// An image HDU whose axes all have pixels.
bool has_pixels(fitsfile* f, int& status);

enum class Step { moved, end, failed };

/// Moves to the next HDU once its header has been checked: `end` after the
/// last one, `failed` (with `what` set) on a header cfitsio must not read.
Step next_hdu(fitsfile* f, const Source& source, const std::string& path, int& status,
              std::string& what);

/// The current HDU, numbered `index` (0 = primary). The caller holds
/// error_stack_mutex().
luFitsFile::Hdu describe_hdu(fitsfile* f, int index, int& status);

} // namespace lufits
