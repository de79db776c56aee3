#pragma once

#include "lucore/luImageFile.h"
#include "lufits/luFitsFile.h"

/// Gives `out` every card of the source's FITS header, with its comment,
/// for the writer to take over all that it does not set itself. Left out:
/// the keys of a colour mosaic unless `mosaic` (the mosaic is written as it
/// is, not colour or grey made from it), and the world coordinates of axes
/// beyond the `axes` written (a cube's planes after the first). False when
/// the source has no FITS header: the caller then copies what other formats
/// offer.
bool lu_copy_fits_records(luImageFile& source, luFitsFile& out, bool mosaic, int axes);
