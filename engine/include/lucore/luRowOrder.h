#pragma once

#include "lucore/luCoreExport.h"

class luImageFile;

/// How pictures made from an image order its rows: as the file says
/// (`automatic`: a FITS file with ROWORDER = 'BOTTOM-UP' has its first row at
/// the bottom, every other file at the top), or forced either way.
enum class luFlip { automatic, on, off };

/// The process-wide choice for pictures written from images (TIFF, JPEG, BMP,
/// PSD, AVI); FITS output always keeps the stored order. Default automatic.
LUCORE_API void lu_set_flip(luFlip mode);
LUCORE_API luFlip lu_flip();

/// True when the file's header records ROWORDER = 'BOTTOM-UP'.
LUCORE_API bool lu_rows_bottom_up(luImageFile& file);

/// True when a picture of the file is drawn with its first row at the bottom.
LUCORE_API bool lu_picture_flipped(luImageFile& file, luFlip mode);
