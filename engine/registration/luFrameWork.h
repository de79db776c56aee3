#pragma once

#include "lucore/luFrameQuality.h"
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luTransform.h"
#include "lucore/luTriangleMap.h"
#include "model/luLookahead.h"

#include <cstdint>
#include <future>
#include <memory>
#include <string>

class luImageMatcher;

// The per-frame work of an align-and-stack run. Each frame's result depends on
// that frame (and the reference's triangles, which matching only reads) alone,
// so frames are read, searched for stars and matched ahead on other threads
// while the run takes the results in list order on its own thread and spreads
// them: log, results, step(), cancelled() and the sums see exactly the order
// of a one-frame-at-a-time run. A frame is read once; its pixels travel with
// its match to the spreading.

using lu_file_ptr = std::unique_ptr<luImageFile>;

/// Stars of every frame that the triangles of a run are built from.
constexpr int lu_match_stars = 15;

/// Opens a frame and brings a binned one to unbinned size when asked to.
lu_file_ptr lu_open_frame(const std::string& path, bool resample);

/// A frame opened for stacking, with its 32-bit monochrome pixels.
struct luLoadedFrame {
    lu_file_ptr file;
    std::unique_ptr<luImageBodyAdapter> adapter;
    std::uint32_t* mono = nullptr;
    /// The pixels are 32-bit two's complement.
    bool is_signed = false;
    int width = 0;
    int height = 0;
    double exposure = -1.0;
};

luLoadedFrame lu_load_frame(const std::string& path, bool resample);
/// Loads the pixels of a frame opened by lu_open_frame.
luLoadedFrame lu_load_frame(lu_file_ptr file);

/// What matching one frame against the reference gave.
struct luFrameMatch {
    bool opened = false;
    bool accepted = false;
    double residual = 1.0e9;
    luTransform transform;
    int stars = 0;
    int triangles = 0;
    /// Measured when asked for.
    luFrameQuality quality;
    /// The frame's pixels, kept for an accepted frame when asked for.
    luLoadedFrame frame;
};

/// Finds the frame's 15 brightest stars, builds their triangles and matches
/// them against the reference's; `keep` holds on to an accepted frame's
/// pixels, `measure` measures its quality.
luFrameMatch lu_match_frame(const std::string& path, bool resample, luTriangleMap* reference,
                            bool keep, bool measure = false);
/// The same with the reference's triangles still to come: the frame is read
/// and its stars found meanwhile. A null reference matches nothing.
luFrameMatch lu_match_frame(const std::string& path, bool resample,
                            const std::shared_future<luTriangleMap*>& reference, bool keep,
                            bool measure = false);

/// A signed frame's values below 0 become 0 once its stars are found: the
/// stacks are unsigned, and negative values would enter them wrapped round
/// as values near 2^32.
void lu_clip_below_zero(luLoadedFrame& frame);

/// The quality of a frame over the stars that `matcher` last found on it.
luFrameQuality lu_quality_of(const luLoadedFrame& frame, luImageMatcher& matcher);

/// What measuring a frame before the run gave.
struct luFrameMeasure {
    bool opened = false;
    luFrameQuality quality;
    std::size_t bytes = 0; ///< of the frame's monochrome pixels
};

/// Reads a frame, finds its stars and measures its quality.
luFrameMeasure lu_measure_frame(const std::string& path, bool resample);
