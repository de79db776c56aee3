#pragma once

#include <string>
#include <tiffio.h>

class luAtomicFile;

/// TIFFOpen for reading with this handle's warnings kept quiet and its
/// errors kept, never printed: libtiff's text of the last error goes to
/// `*errors` when it is given. No process-wide handler is touched.
TIFF* lu_tiff_open(const std::string& path, std::string* errors = nullptr);

/// A TIFF written into the open temporary of `out`. Write failures are
/// recorded in `out` with their system error; libtiff's own error texts go
/// to `*errors`.
TIFF* lu_tiff_create(luAtomicFile& out, const std::string& name, std::string* errors);
