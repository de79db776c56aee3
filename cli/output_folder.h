#pragma once

#include <string>

namespace lumkit {

/// Creates `dir` (with its parents) when it is missing and checks that files
/// can be written in it. Returns the text for the user when it cannot be
/// used, empty when it can.
std::string prepare_output_folder(const std::string& dir);

/// `dir` ending in "/": the prefix that the engine appends file names to.
std::string folder_prefix(const std::string& dir);

} // namespace lumkit
