#pragma once

#include "lucore/luCoreExport.h"

#include <string>

/// How align & stack combines the aligned frames. `sum` is the plain sum of
/// the bilinear spread; the others align every frame once into a temporary
/// file and combine the files band by band, pixel by pixel.
enum class luStackMethod { sum, mean, median, sigma, winsor };

/// How every frame is brought to the reference's level before combining,
/// from each frame's median and median absolute deviation (MAD).
enum class luStackNorm { none, add, mul, addscale };

/// How frames are registered: by their stars (the triangle matcher), or by
/// a global phase correlation, translation only, for the Sun, the Moon and
/// planets.
enum class luAlignMode { stars, planetary };

struct LUCORE_API luStackMethodOptions {
    luStackMethod method = luStackMethod::sum;
    double kappa_low = 3.0;  ///< rejection below median - kappa_low sigma
    double kappa_high = 3.0; ///< rejection above median + kappa_high sigma
    luStackNorm norm = luStackNorm::none;
    /// Single-pixel peaks (hot pixels, cosmic-ray hits) are removed from a
    /// copy of every frame before its stars are detected; the stacked pixels
    /// keep them. Works with every method, the sum included.
    bool cosmetic = false;
    luAlignMode align = luAlignMode::stars;
    /// Colour frames are stacked colour by colour into a 16-bit RGB stack
    /// (stars are found on their grey); otherwise every frame is stacked grey.
    bool colour = false;
};

/// The process-wide combination and detection options of align_stack_images
/// (detection: also of luImageMatcher::find_stars); set before a run starts,
/// never while one runs.
LUCORE_API const luStackMethodOptions& lu_stack_method_options();
LUCORE_API void lu_set_stack_method_options(const luStackMethodOptions& options);

/// "sum", "mean", ... and back; false for an unknown name.
LUCORE_API bool lu_parse_stack_method(const std::string& name, luStackMethod& out);
LUCORE_API bool lu_parse_stack_norm(const std::string& name, luStackNorm& out);
LUCORE_API std::string lu_stack_method_name(luStackMethod method);
LUCORE_API std::string lu_stack_norm_name(luStackNorm norm);
