#pragma once

#include <string>

namespace lumora {

/// `text` (UTF-8) with its case folded, for comparisons that ignore case.
std::string fold_case(const std::string& text);

} // namespace lumora
