#pragma once

#include <string>

namespace lumkit {

/// True when the image model opens `path` (the engine will then read it).
bool can_open(const std::string& path);

} // namespace lumkit
