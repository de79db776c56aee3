#pragma once

#include <string>
#include <vector>

namespace starfield {

struct FitsKeys {
    double exposure = 0;
    std::string date_obs;
    int binning = 1;
    std::string object;
    std::string imagetyp;
};

/// Writes one primary image of width x height values through cfitsio:
/// bitpix 16 (unsigned, BZERO 32768), 32 or -32. An existing file is replaced.
/// Returns an error text, empty on success.
std::string write_fits(const std::string& path, const std::vector<float>& pixels, int width,
                       int height, int bitpix, const FitsKeys& keys);

} // namespace starfield
