#pragma once

#include "testsupport.h"

#include <string>
#include <vector>

// Outputs that cannot be written: a read-only folder, and a disk (lutest::SmallTmpfs) filled up.
namespace faults {

/// True when the tests run as root, who writes into read-only folders and can mount.
bool root();

/// Runs argv as the unprivileged user nobody when root (through setpriv), else as it is.
lutest::CommandResult run_unprivileged(std::vector<std::string> argv);

/// Makes `dir` read-only for everyone but root, and its parents searchable.
void make_read_only(const std::string& dir);

/// Takes every free byte of the file system of `dir` with a file "filler".
void fill(const std::string& dir);

/// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& dir);

} // namespace faults
