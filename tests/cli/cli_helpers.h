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

/// Writes into `folder` one small image of every kind of pixels, smooth
/// gradients that do not span their whole range: rgb8.bmp and rgb8.tif
/// (8-bit colour; TIFF is read x 257), grey8.fit, grey16.fit and grey32.fit
/// (values above 2^31), rgb16.fit (16-bit colour), all 16 x 12.
void make_sources(const std::string& folder);

} // namespace clitest
