#pragma once

#include "lucore/luFrameQuality.h"
#include "lucore/luStackMethod.h"

#include <cstddef>
#include <list>
#include <string>
#include <vector>

/// Which frames of a run are left out of the stack by their quality: those
/// whose FWHM exceeds a limit, and those outside the best part of the run.
class luFrameSelection {
public:
    explicit luFrameSelection(const luStackMethodOptions& options);

    /// True when the frames must all be measured (and handed to rank())
    /// before the first is stacked.
    bool needs_ranking() const { return m_keep_best < 100.0; }
    /// Ranks the frames by FWHM, smallest first, frames without a measured
    /// star last; `readable` tells which could be read at all (only those
    /// are counted). Keeps the best keep_best percent, rounded up, at least one.
    void rank(const std::vector<luFrameQuality>& quality, const std::vector<bool>& readable);
    /// Why frame `index` (in list order) of quality `q` is left out; "" when
    /// it is stacked.
    std::string reason(std::size_t index, const luFrameQuality& q) const;

private:
    double m_keep_best;
    double m_max_fwhm;
    std::vector<bool> m_kept;
};

class luProcessCallback;

/// Measures every frame of the list, one step() each, and ranks them into
/// `selection`; false when the run was cancelled meanwhile.
bool lu_rank_frames(const std::list<std::string>& files, bool resample, luProcessCallback* callback,
                    luFrameSelection& selection);
