#pragma once

#include "lucore/luImageMatcher.h"
#include "registration/luFrameWork.h"
#include "registration/luStackSink.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>

/// The stacking side of a colour run: every accepted frame's red, green and
/// blue are stacked apart, by the run's method and through the frame's one
/// transform, into three 32-bit stacks in a hidden folder beside the stack;
/// finish() puts them together into one 16-bit RGB FITS stack, the three
/// scaled alike (their common top at 65535 when normalised, else clipped
/// there) so that the colour balance stays. A monochrome frame in the list
/// adds its grey to every colour. The folder goes when the run ends.
class luColourStackRun : public luStackSink {
public:
    luColourStackRun(const luImageMatcher::MatcherOptions& options, const std::string& stacked,
                     int xdim, int ydim, luProcessCallback* callback);
    ~luColourStackRun() override;
    luColourStackRun(const luColourStackRun&) = delete;
    luColourStackRun& operator=(const luColourStackRun&) = delete;

    std::string add(const luLoadedFrame& frame, const luTransform& t,
                    const std::string& path) override;
    bool finish(std::size_t frames, std::string& failure) override;
    luStackHistory& history() override { return m_history; }

private:
    bool combine(std::size_t frames, std::string& failure);
    std::string channel_path(int colour) const;

    luImageMatcher::MatcherOptions m_options;
    std::string m_stacked;
    std::string m_folder;
    int m_xdim;
    int m_ydim;
    std::array<std::unique_ptr<luStackSink>, 3> m_channels;
    double m_exposure = 0.0;
    bool m_has_exposure = false;
    luStackHistory m_history;
};

/// The sink of the process-wide combining method for monochrome frames.
std::unique_ptr<luStackSink> lu_make_mono_stack_sink(const luImageMatcher::MatcherOptions& options,
                                                     const std::string& stacked, int xdim, int ydim,
                                                     luProcessCallback* callback);
