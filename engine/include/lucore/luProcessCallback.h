#pragma once

#include "lucore/luCoreExport.h"

#include <string>

/// Progress interface of every long engine operation, implemented by the
/// caller. The engine never owns it; a null callback silences all three.
class LUCORE_API luProcessCallback {
public:
    virtual ~luProcessCallback() = default;
    /// One unit of work finished (the caller counts the calls).
    virtual void step() = 0;
    /// A text for the user.
    virtual void message(const std::string& text) = 0;
    /// True once the user has asked to stop; the engine then returns at once.
    /// Operations that work on several items at once ask it from their own
    /// threads; step(), message() and skipped() come from the caller's thread.
    virtual bool cancelled() = 0;
    /// An item of the list was passed over without a step: `reason` says why
    /// when no message did (a file that does not open), else it is empty.
    virtual void skipped(const std::string& item, const std::string& reason) {
        (void)item;
        (void)reason;
    }
};
