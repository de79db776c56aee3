#pragma once

#include "lucore/luImageFile.h"
#include "lufits/luFitsFile.h"

/// Gives `out` every card of the source's FITS header, with its comment,
/// for the writer to take over all that it does not set itself; a colour
/// output leaves out the keys of a colour mosaic. False when the source has
/// no FITS header: the caller then copies what other formats offer.
bool lu_copy_fits_records(luImageFile& source, luFitsFile& out, bool colour);
