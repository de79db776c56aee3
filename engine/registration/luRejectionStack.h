#pragma once

#include "lucore/luImageMatcher.h"
#include "lucore/luStackMethod.h"
#include "registration/luFrameWork.h"
#include "registration/luStackHistory.h"

#include <cstddef>
#include <memory>
#include <string>

/// The stacking side of a run whose method is not the sum. Every accepted
/// frame, as it is handed over, is resampled bilinearly onto the reference
/// grid and written to a temporary file (32-bit float, NaN where the frame
/// does not reach) in a folder beside the stack; finish() reads the files
/// back in bands of rows and combines every pixel from the frames that reach
/// it. Memory holds one band of every frame and the result, whatever the
/// number of frames.
///
/// With save_aligned the temporary files are kept as NAME_alg beside the
/// stack; otherwise they go with the folder, also when the run fails or is
/// cancelled.
class luRejectionRun {
public:
    luRejectionRun(const luImageMatcher::MatcherOptions& options,
                   const luStackMethodOptions& method, const std::string& stacked, int xdim,
                   int ydim, luProcessCallback* callback);
    ~luRejectionRun();
    luRejectionRun(const luRejectionRun&) = delete;
    luRejectionRun& operator=(const luRejectionRun&) = delete;

    /// Aligns one frame through `t` into its temporary file; the reason when
    /// that could not be written (the run then writes no stack), else "".
    std::string add(const luLoadedFrame& frame, const luTransform& t, const std::string& path);
    /// Combines and writes the stack of `frames` frames, when the options ask
    /// for one, and keeps the aligned copies when asked to; false (with the
    /// reason in `failure` when there is one to give) when it could not.
    bool finish(std::size_t frames, std::string& failure);
    luStackHistory& history();

private:
    class State;
    std::unique_ptr<State> m_state;
};
