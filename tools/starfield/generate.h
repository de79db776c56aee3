#pragma once

#include "params.h"

namespace starfield {

/// Writes the frames, the truth file and the optional true sky of one run;
/// messages on standard error. Returns the exit status (0 or 1).
int generate(const Params& p);

} // namespace starfield
