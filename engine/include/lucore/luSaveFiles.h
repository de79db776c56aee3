#pragma once

#include "lucore/luCoreExport.h"

#include <string>

// Every TIFF, JPEG and BMP output is written under a temporary name beside
// its final name and renamed over it once it is complete, so a failed or
// interrupted save leaves any existing file as it was.

/// Why the last save started on this thread failed, for the user:
/// "could not write X: <system error text>", or "cannot read X: <reason>"
/// when the source's pixels could not be read. "" after a save that
/// succeeded, or when the writer knows no reason.
LUCORE_API std::string lu_save_error();

/// The reason alone of the last failed save started on this thread, as its
/// writer gave it ("No space left on device", a library's own text); "" when
/// there is none.
LUCORE_API std::string lu_save_reason();

/// Forgets the reason of this thread's last save (done when a save starts).
LUCORE_API void lu_clear_save_error();

/// Removes the temporary file of every save in progress in the process.
/// Async-signal-safe (unlink only, no allocation, no lock): a SIGINT handler
/// calls it before it ends the program, so that Ctrl+C leaves no partial
/// files. The saves themselves then fail; their final files are untouched.
LUCORE_API void lu_remove_save_temporaries() noexcept;
