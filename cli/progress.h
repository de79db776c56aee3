#pragma once

#include "lucore/luProcessCallback.h"

#include <chrono>
#include <functional>
#include <string>

// Progress of a long engine run as lumkit shows it, for every command that
// drives an engine operation:
//
//     lumkit::Progress progress("stack", 2 * int(files.size()), quiet);
//     progress.set_describer([&](int done) { return done < n ? name(files[done]) : ""; });
//     const bool ok = engine.run(..., &progress);
//     progress.finish();                  // or complete() when the run went through
//     if (progress.cancelled()) return lumkit::interrupted;
//
// On a terminal it redraws one bar on standard error (steps done of total,
// the describer's text, elapsed time); otherwise it writes one plain line per
// step; with quiet it shows no progress at all. Engine messages are always
// printed whole on standard error, starting on a line of their own. Ctrl+C (SIGINT) is caught
// while a Progress exists: cancelled() then answers true so that the engine
// stops at its next check; a second Ctrl+C ends the program at once.
namespace lumkit {

class Progress : public luProcessCallback {
public:
    /// `task` prefixes the plain lines ("lumkit TASK: ..."); `total` is the
    /// number of step() calls a complete run makes.
    Progress(std::string task, int total, bool quiet);
    ~Progress() override;
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    /// Text shown beside the count once `done` steps are finished (the item
    /// being worked on next); empty text shows nothing.
    void set_describer(std::function<std::string(int done)> describe);

    void step() override;
    /// Counts `done` items as finished when fewer were counted (items the
    /// engine skipped without a step, such as files that could not be read).
    void advance_to(int done);
    void message(const std::string& text) override;
    /// True once SIGINT arrived since this object was made.
    bool cancelled() override;

    /// Ends the bar's line (call once the engine has returned).
    void finish();
    /// Shows the run as complete (total of total), then finish().
    void complete();
    int steps() const { return m_done; }
    int messages() const { return m_messages; }

private:
    void report();
    void show(bool force);
    void clear_bar();
    std::string status_text() const;
    double elapsed() const;

    std::string m_task;
    int m_total;
    bool m_quiet;
    bool m_terminal;
    bool m_bar_shown = false;
    int m_done = 0;
    int m_messages = 0;
    std::function<std::string(int)> m_describe;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_last_draw;
};

} // namespace lumkit
