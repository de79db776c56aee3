#pragma once

#include <cstdint>
#include <string>

namespace starfield {

enum class Kind { light, bias, dark, flat };

/// The names of a kind of frame: file prefix, IMAGETYP value, truth-file name.
struct KindNames {
    const char* prefix;
    const char* imagetyp;
    const char* truth;
};

inline const KindNames& names_of(Kind k) {
    static const KindNames names[] = {{"light", "Light Frame", "lights"},
                                      {"bias", "Bias Frame", "bias"},
                                      {"dark", "Dark Frame", "dark"},
                                      {"flat", "Flat Field", "flat"}};
    return names[static_cast<int>(k)];
}

/// Everything one run of the generator needs; the defaults are those of `lights`.
struct Params {
    Kind kind = Kind::light;
    std::string out;
    std::string prefix;
    std::string object = "SYNTH FIELD";
    std::string truth_sky;
    int count = 10;
    int width = 1024;
    int height = 768;
    int binning = 1;
    int stars = 200;
    int hot = 0;
    int bitpix = 16;
    std::uint64_t seed = 1;
    double max_shift = 20.0;
    double max_rotation = 1.0;
    double max_scale = 0.0;
    double fwhm = 3.0;
    double peak = 40000.0;
    double exposure = 60.0;
    double sky = 600.0;
    double sky_gradient = 0.05;
    double read_noise = 8.0;
    double bias = 1000.0;
    double dark_current = 0.2;
    double level = 25000.0;
    double vignetting = 0.3;
    bool mirror = false;
    bool no_stars = false;
    bool signatures = false;
    int threads = 0;
};

} // namespace starfield
