#pragma once

// What Ctrl+C leaves behind. The first SIGINT only asks the engine to stop
// (see Progress); a second one ends the program at once, and the signal
// handler calls remove_unfinished_outputs() just before, as does main() when
// a command ends interrupted.
namespace lumkit {

/// Removes the temporary files of writes that have not been renamed into
/// place. Called from a signal handler: it may use only async-signal-safe
/// calls. Every writer that keeps a list of its temporaries adds its
/// cleanup call here.
void remove_unfinished_outputs();

/// Asks a camera raw decode in progress to give up (async-signal-safe).
void stop_slow_decodes();

} // namespace lumkit
