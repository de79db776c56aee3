#pragma once

#include "lucore/luImageFile.h"

#include <string>

namespace lumkit {

/// Saves `file` as `out` (format by extension) without levels given by the
/// user. Where the output holds other bits per sample than the source, the
/// levels follow the source: an 8-bit source keeps its values in 8-bit
/// output and is widened x 257 in 16-bit output; a 16- or 32-bit source in
/// 8-bit output is stretched between its lowest and highest sample. A 16-bit
/// colour source stays colour in FITS; a floating-point FITS source is
/// written to FITS with its own values. False when nothing was written.
bool save_with_default_levels(luImageFile& file, const std::string& out);

} // namespace lumkit
