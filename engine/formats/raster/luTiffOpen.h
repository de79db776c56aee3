#pragma once

#include <string>
#include <tiffio.h>

/// TIFFOpen with this handle's warnings and errors kept quiet: failures are
/// reported by the callers' results, never printed, and no process-wide
/// handler is touched.
TIFF* lu_tiff_open(const std::string& path, const char* mode);
