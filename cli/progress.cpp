/*
 * Draws progress on standard error and turns Ctrl+C into a request to stop. step() and
 * advance_to() count, then report() either redraws the bar through show() or writes a plain line.
 * The SIGINT state is shared by the whole process: the first Progress installs the handler, the
 * last one destroyed puts the previous handler back, and cancelled() reads the flag that the
 * handler sets.
 */
#include "progress.h"
#include "interrupt.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace {

// Reset only when the handler is installed, so a Progress made while another exists also sees an
// earlier Ctrl+C.
volatile std::sig_atomic_t g_interrupted = 0;
struct sigaction g_previous {};
int g_installed = 0;

/// The first SIGINT asks the engine to stop; a second one removes unfinished
/// outputs and ends the program by the signal's default action.
extern "C" void on_interrupt(int signal) {
    if (g_interrupted == 0) {
        g_interrupted = 1;
        lumkit::stop_slow_decodes();
        return;
    }
    // Cleanup comes first because the default action runs no destructors. SIGINT is blocked while
    // its handler runs, so the raised signal takes effect once this function returns.
    lumkit::remove_unfinished_outputs();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void install_handler() {
    if (g_installed++ > 0)
        return;
    // Cleared before sigaction(), so that a signal arriving right after it is not lost.
    g_interrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &g_previous);
}

void remove_handler() {
    if (--g_installed == 0)
        sigaction(SIGINT, &g_previous, nullptr);
}

// Minutes do not roll over into hours: 3725.9 seconds give "62:05".
std::string clock_text(double seconds) {
    const long s = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", s / 60, s % 60);
    return text;
}

constexpr int bar_width = 30;

} // namespace

namespace lumkit {

// A total of zero or less becomes 1, because show() divides by it.
Progress::Progress(std::string task, int total, bool quiet)
    : m_task(std::move(task)), m_total(total > 0 ? total : 1), m_quiet(quiet),
      m_terminal(isatty(STDERR_FILENO) == 1), m_start(std::chrono::steady_clock::now()),
      m_last_draw(m_start) {
    install_handler();
    show(true);
}

Progress::~Progress() {
    finish();
    remove_handler();
}

void Progress::set_describer(std::function<std::string(int)> describe) {
    m_describe = std::move(describe);
    show(true);
}

void Progress::step() {
    ++m_done;
    report();
}

void Progress::advance_to(int done) {
    if (done <= m_done)
        return;
    m_done = done;
    report();
}

void Progress::complete() {
    advance_to(m_total);
    finish();
}

void Progress::report() {
    if (m_quiet)
        return;
    if (m_terminal) {
        // The last step is drawn even within the 100 ms limit, so the bar ends full.
        show(m_done >= m_total);
        return;
    }
    std::cerr << "lumkit " << m_task << ": " << status_text() << "\n";
}

void Progress::message(const std::string& text) {
    ++m_messages;
    clear_bar();
    std::cerr << text << std::endl;
    show(true);
}

bool Progress::cancelled() {
    return g_interrupted != 0;
}

void Progress::finish() {
    if (!m_bar_shown)
        return;
    std::cerr << "\n";
    m_bar_shown = false;
}

double Progress::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

std::string Progress::status_text() const {
    std::string text = std::to_string(m_done) + "/" + std::to_string(m_total);
    const std::string item = m_describe ? m_describe(m_done) : std::string();
    if (!item.empty())
        text += "  " + item;
    return text + "  " + clock_text(elapsed());
}

void Progress::show(bool force) {
    if (m_quiet || !m_terminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_last_draw < std::chrono::milliseconds(100))
        return;
    m_last_draw = now;
    // With 7 of 20 done, 7 * 30 / 20 gives 10 marks and 20 dots. The cap matters when more steps
    // arrive than announced: the count of dots would otherwise turn negative.
    const int filled = std::min(bar_width, m_done * bar_width / m_total);
    const std::string bar = std::string(filled, '#') + std::string(bar_width - filled, '.');
    std::cerr << "\r\033[K[" << bar << "] " << status_text() << std::flush;
    m_bar_shown = true;
}

void Progress::clear_bar() {
    if (m_bar_shown)
        std::cerr << "\r\033[K";
    m_bar_shown = false;
}

} // namespace lumkit
