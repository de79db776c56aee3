#pragma once

#include "lucore/luImageFile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fitstest {

/// Runs a Python snippet with astropy and numpy imported (as `fits`, `np`);
/// fails the test when Python or astropy is missing or the snippet fails.
std::string astropy(const std::string& code, const std::vector<std::string>& args = {});

/// fitsverify's one-line verdict; "" when the file passes with no errors and no warnings.
std::string fitsverify_problems(const std::string& path);

/// The image opened through the factory, or null.
std::unique_ptr<luImageFile> open_image(const std::string& path);

/// The monochrome values of an image, empty when it has none.
std::vector<std::uint32_t> mono_values(luImageFile& file);

/// What astropy reads from the primary image (or the first image extension).
struct AstropyImage {
    std::vector<long long> values;               ///< flattened in file order, NaN as -1
    std::map<std::string, std::string> keys;     ///< first card of each key, str() of its value
    std::map<std::string, std::string> comments; ///< comment of that card
    std::vector<std::string> comment_cards;      ///< text of every COMMENT card

    std::string key(const std::string& k) const {
        auto it = keys.find(k);
        return it == keys.end() ? std::string() : it->second;
    }
};

AstropyImage astropy_read(const std::string& path);

} // namespace fitstest
