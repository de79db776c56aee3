/*
 * Aligns and stacks frames by phase correlation against one reference instead of by stars. The
 * reference is the first file or, if so chosen, the sharpest one moved to the front. The other
 * frames are then loaded, shifted and added one at a time on the calling thread, so at most one of
 * them is held at once. The stack is finished before the log is saved, and a cancelled run returns
 * before either.
 */
#include "lucore/luImageMatcher.h"
#include "lucore/luSaveCheck.h"
#include "lucore/luStackMethod.h"
#include "registration/luAlignLog.h"
#include "registration/luContrast.h"
#include "registration/luFrameWork.h"
#include "registration/luPhaseAlign.h"
#include "registration/luStackSink.h"

#include <memory>

namespace {

/// The log's Delta of a frame the correlation could not place.
constexpr double not_placed = -1.0;

/// The files with the one at `first` moved to the front.
std::list<std::string> reference_first(const std::list<std::string>& files, int first) {
    // Splicing moves the one node and leaves the others in order: a, b, c with `first` 2 becomes
    // c, a, b. `first` must be a valid position in the list.
    std::list<std::string> out(files);
    const auto it = std::next(out.begin(), first);
    out.splice(out.begin(), out, it);
    return out;
}

} // namespace

bool luImageMatcher::align_stack_planetary(const std::string& stacked,
                                           const std::list<std::string>& given,
                                           result_list& results) {
    results.clear();
    if (given.empty())
        return false;
    if (const std::string missing = luPhaseAlign::missing(); !missing.empty()) {
        message(missing);
        return false;
    }
    std::list<std::string> files = given;
    if (lu_stack_method_options().reference == luReferenceChoice::best) {
        const int sharpest = lu_sharpest_frame(given, m_options.resample(), m_callback);
        // A negative index means that no reference was chosen, and the run ends before anything is
        // logged or stacked.
        if (sharpest < 0)
            return false;
        files = reference_first(given, sharpest);
    }
    const MatcherOptions options = m_options;
    const bool resample = options.resample();
    const int count = int(files.size());
    luAlignLog log;
    if (options.logfile() && log.open(stacked + ".txt"))
        log.header(stacked, count, resample);
    luLoadedFrame reference = lu_load_frame(files.front(), resample);
    if (!reference.file || reference.width <= 0 || reference.height <= 0)
        return false;
    // Built before the reference is added, because add() sets negative pixels to 0 in place and
    // the correlation is told to read them as signed.
    const luPhaseAlign phase(reference.mono, reference.width, reference.height,
                             reference.is_signed);
    std::unique_ptr<luStackSink> run =
        lu_make_stack_sink(options, stacked, reference.width, reference.height, m_callback);
    run->history().take_reference(*reference.file);
    results.emplace_back(files.front(), true);
    log.reference(0, 0, files.front());
    bool aligned_written = true;
    // The frame is taken by non-const reference because it is clipped here. A failure is
    // remembered for the return value but does not stop the run.
    auto add = [&](luLoadedFrame& frame, const luTransform& t, const std::string& path) {
        lu_clip_below_zero(frame);
        const std::string failure = run->add(frame, t, path);
        if (!failure.empty()) {
            message(failure);
            aligned_written = false;
        }
        step();
    };
    add(reference, luTransform(), files.front());
    reference = luLoadedFrame();
    // Together with the step in add() this makes two for the reference, as for each placed frame;
    // a frame that is unreadable or not placed makes one.
    step();
    int accepted = 1;
    for (auto it = std::next(files.begin()); it != files.end(); ++it) {
        if (cancelled())
            return false;
        luLoadedFrame frame = lu_load_frame(*it, resample);
        // An unreadable frame gets no entry in `results`, yet it is part of `count` and so is
        // reported as rejected.
        if (!frame.file) {
            log.unreadable(*it);
            step();
            continue;
        }
        double dx = 0.0, dy = 0.0;
        const bool placed =
            phase.shift(frame.mono, frame.width, frame.height, dx, dy, frame.is_signed);
        // A pure translation by the negated shift: a dx of 3 and a dy of -2 give offsets of -3 and
        // 2.
        const luTransform t(1.0, 0.0, -dx, 0.0, 1.0, -dy);
        results.emplace_back(*it, placed);
        // This method uses no stars or triangles, so both counts are logged as 0, and the residual
        // only tells placed from not placed.
        log.frame(placed, placed ? 0.0 : not_placed, t, 0, 0, *it);
        if (placed) {
            ++accepted;
            add(frame, t, *it);
        }
        step();
    }
    // The loop asks before each frame, so a cancel during the last one is noticed here, before the
    // stack is finished.
    if (cancelled())
        return false;
    log.summary(accepted, count, accepted < count);
    std::string failure;
    const bool stack_written = run->finish(std::size_t(accepted), failure);
    if (!failure.empty())
        message(failure);
    // Emptied so that the stack's message is not shown a second time below.
    failure.clear();
    const bool logged = stack_written && log.is_open() &&
                        lu_checked_save(stacked + ".txt", failure, [&] { return log.commit(); });
    if (accepted < count)
        message("Rejected " + std::to_string(count - accepted) + " of " + std::to_string(count) +
                ". " + (logged ? "Please view logfile for details." : ""));
    if (!failure.empty())
        message(failure);
    return stack_written && failure.empty() && aligned_written;
}
