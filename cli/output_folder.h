#pragma once

#include <string>

namespace lumkit {

/// Creates `dir` (with its parents) when it is missing and checks that files
/// can be written in it. Returns the text for the user when it cannot be
/// used, empty when it can.
std::string prepare_output_folder(const std::string& dir);

/// Why a file could not be written at `path`, with the system's reason, as
/// far as the folder shows it (missing, not writable, full); empty when the
/// folder shows none.
std::string write_problem(const std::string& path);

/// `dir` ending in "/": the prefix that the engine appends file names to.
std::string folder_prefix(const std::string& dir);

} // namespace lumkit
