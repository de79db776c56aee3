#pragma once

#include "testsupport.h"

#include <string>
#include <vector>

// Running lumkit and making its input files with Debian's Python.
namespace clitest {

using Strings = std::vector<std::string>;

/// lumkit with the arguments.
lutest::CommandResult lumkit(Strings args);

/// Runs a Python snippet (numpy as np, astropy's fits and Pillow's Image
/// imported, the arguments in sys.argv[1:], and read(path) giving an image
/// that lumkit wrote as a numpy array, colour as red, green, blue) and
/// returns its standard output; fails the current test when it does not
/// succeed.
std::string python(const std::string& code, const Strings& args = {});

} // namespace clitest
