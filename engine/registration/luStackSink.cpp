/*
 * Decides at run time how accepted frames are combined and hides the choice behind luStackSink.
 * The Sink template owns a run object and forwards each call to it, so the run classes it wraps
 * need no common base.
 */
#include "registration/luStackSink.h"
#include "registration/luColourStack.h"

#include "lucore/luStackMethod.h"
#include "registration/luRejectionStack.h"
#include "registration/luStackRun.h"

namespace {

template <class Run> class Sink : public luStackSink {
public:
    template <class... Args> explicit Sink(Args&&... args) : m_run(std::forward<Args>(args)...) {}
    std::string add(const luLoadedFrame& frame, const luTransform& t,
                    const std::string& path) override {
        return m_run.add(frame, t, path);
    }
    bool finish(std::size_t frames, std::string& failure) override {
        return m_run.finish(frames, failure);
    }
    luStackHistory& history() override { return m_run.history(); }

private:
    Run m_run;
};

} // namespace

std::unique_ptr<luStackSink> lu_make_mono_stack_sink(const luImageMatcher::MatcherOptions& options,
                                                     const std::string& stacked, int xdim, int ydim,
                                                     luProcessCallback* callback) {
    const luStackMethodOptions& method = lu_stack_method_options();
    // The kind of sink is fixed here; changing the options later does not switch an existing one.
    if (method.method == luStackMethod::sum)
        return std::make_unique<Sink<luStackRun>>(options, stacked, xdim, ydim);
    return std::make_unique<Sink<luRejectionRun>>(options, method, stacked, xdim, ydim, callback);
}

std::unique_ptr<luStackSink> lu_make_stack_sink(const luImageMatcher::MatcherOptions& options,
                                                const std::string& stacked, int xdim, int ydim,
                                                luProcessCallback* callback) {
    // Colour is tested before the method, so colour with "sum" still makes a luColourStackRun.
    // That class is returned without the Sink wrapper because it is a luStackSink itself.
    if (lu_stack_method_options().colour)
        return std::make_unique<luColourStackRun>(options, stacked, xdim, ydim, callback);
    return lu_make_mono_stack_sink(options, stacked, xdim, ydim, callback);
}
