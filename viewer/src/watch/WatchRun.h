#pragma once

#include "WatchTree.h"

#include "lumora/CFileInformation.h"

#include <future>
#include <vector>

class CNotifyDirCheck;

/**
 * One run of the watcher thread: the folder's watches, the last snapshot and
 * the changes held back while their files are still being written. Each
 * snapshot becomes the next comparison's old one, so that no change falls
 * between two comparisons.
 */
class WatchRun {
public:
    explicit WatchRun(CNotifyDirCheck& check) : m_check(check) {}
    /// Watches until stopped; `armed` is set once the watches and the first snapshot are there.
    void Run(std::promise<void>& armed);

private:
    using Clock = lumora::WatchTree::Clock;
    struct Held {
        CFileChange change;
        /// When the entry was last seen to change.
        Clock::time_point since;
    };
    enum class Readiness { Wait, Ready, Drop };

    bool Running() const;
    /// Shows the error box of the failed call; false.
    bool Fail();
    /// One wait for events, then what they changed; false when the watch ends.
    bool Step();
    /// Settles, takes a new snapshot and holds what changed since the last one.
    bool TakeChanges();
    /// Takes in the events of one settle period; false when reading failed.
    bool Settle();
    void Hold(std::vector<CFileChange> changes);
    Readiness Check(Held& held, Clock::time_point now) const;
    /// Reports every change that is ready; false when the callback ends the watch.
    bool ReportReady();

    CNotifyDirCheck& m_check;
    lumora::WatchTree m_tree;
    CFileSnapshot m_old;
    std::vector<Held> m_held;
};
