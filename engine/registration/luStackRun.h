#pragma once

#include "lucore/luImageMatcher.h"
#include "registration/luFrameWork.h"
#include "registration/luStackAccumulator.h"
#include "registration/luStackHistory.h"

#include <cstddef>
#include <string>

/// The stacking side of an align-and-stack run: spreads the accepted frames
/// in the order they are handed over, writes their aligned copies when asked
/// to, sums their exposures, and writes the stacked file.
class luStackRun {
public:
    luStackRun(const luImageMatcher::MatcherOptions& options, const std::string& stacked, int xdim,
               int ydim);

    /// Spreads one frame through `t`; the reason when its aligned copy could
    /// not be written, else "".
    std::string add(const luLoadedFrame& frame, const luTransform& t, const std::string& path);
    /// Writes the stack of `frames` frames, when the options ask for one;
    /// false with the reason in `failure` when it could not be written.
    bool finish(std::size_t frames, std::string& failure);
    luStackHistory& history() { return m_history; }

private:
    luImageMatcher::MatcherOptions m_options;
    std::string m_stacked;
    luStackAccumulator m_sums;
    double m_exposure = 0.0;
    bool m_has_exposure = false;
    luStackHistory m_history;
};
