#pragma once

#include "lucore/luImageMatcher.h"
#include "registration/luFrameWork.h"
#include "registration/luStackHistory.h"

#include <cstddef>
#include <memory>
#include <string>

/// Where an align-and-stack run hands its accepted frames: the sum's spread
/// (luStackRun) or, for the other combining methods, the aligned files and
/// their combination (luRejectionRun).
class luStackSink {
public:
    virtual ~luStackSink() = default;
    /// Takes one frame through `t`; the reason when something of it could
    /// not be written, else "".
    virtual std::string add(const luLoadedFrame& frame, const luTransform& t,
                            const std::string& path) = 0;
    /// Writes the stack of `frames` frames; false with the reason in
    /// `failure` (when there is one) when it could not.
    virtual bool finish(std::size_t frames, std::string& failure) = 0;
    /// The reference's header and the run's HISTORY, for the stacked file.
    virtual luStackHistory& history() = 0;
};

/// The sink of the process-wide combining method (lu_stack_method_options),
/// per colour when the options ask for a colour stack (luColourStack.h).
std::unique_ptr<luStackSink> lu_make_stack_sink(const luImageMatcher::MatcherOptions& options,
                                                const std::string& stacked, int xdim, int ydim,
                                                luProcessCallback* callback);
