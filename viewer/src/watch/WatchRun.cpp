#include "WatchRun.h"

#include "lumora/CNotifyDirCheck.h"

#include <algorithm>
#include <unordered_map>

namespace {

constexpr int slice_ms = 258;
/// How long a file with no write events must keep its size and time to count as complete.
constexpr auto quiet_interval = std::chrono::milliseconds(500);
/// The same for a file still open for writing: a writer held up by a busy
/// disk can pause for longer than one interval in the middle of a frame.
constexpr auto open_quiet_interval = std::chrono::seconds(2);

/// Deleted entries first, then the others from the oldest last write to the newest.
bool reported_before(const CFileChange& a, const CFileChange& b) {
    const bool aDeleted = a.kind == ChangeDeleted, bDeleted = b.kind == ChangeDeleted;
    if (aDeleted != bDeleted)
        return aDeleted;
    return !aDeleted && a.entry.GetLastWrite() < b.entry.GetLastWrite();
}

} // namespace

bool WatchRun::Running() const {
    return m_check.m_running;
}

bool WatchRun::Fail() {
    CNotifyDirCheck::ReportFailure(m_tree.FailedCall(), m_tree.Error());
    return false;
}

void WatchRun::Run(std::promise<void>& armed) {
    if (!m_tree.Open(m_check.m_folder)) {
        armed.set_value();
        Fail();
        return;
    }
    take_snapshot(m_check.m_folder, m_old);
    armed.set_value();
    while (Running() && Step()) {
    }
}

bool WatchRun::Step() {
    const auto waited = m_tree.Wait(slice_ms);
    if (waited == lumora::WatchTree::WaitResult::Failed)
        return Fail();
    if (waited == lumora::WatchTree::WaitResult::Events && !TakeChanges())
        return false;
    return ReportReady();
}

bool WatchRun::TakeChanges() {
    if (!Settle() || !Running())
        return false;
    CFileSnapshot fresh;
    take_snapshot(m_check.m_folder, fresh);
    Hold(find_changes(m_old, fresh));
    m_old = std::move(fresh);
    return true;
}

bool WatchRun::Settle() {
    const auto end = Clock::now() + std::chrono::milliseconds(slice_ms);
    for (auto now = Clock::now(); now < end && Running(); now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        if (m_tree.Wait(int(left.count()) + 1) == lumora::WatchTree::WaitResult::Failed)
            return Fail();
    }
    return true;
}

void WatchRun::Hold(std::vector<CFileChange> changes) {
    const auto now = Clock::now();
    std::unordered_map<std::string, std::size_t> heldAt;
    for (std::size_t i = 0; i < m_held.size(); ++i)
        heldAt.emplace(m_held[i].change.entry.GetFullPath(), i);
    for (CFileChange& change : changes) {
        const auto [at, added] = heldAt.emplace(change.entry.GetFullPath(), m_held.size());
        if (added) {
            m_held.push_back({std::move(change), now});
            continue;
        }
        Held& held = m_held[at->second];
        // A file first seen new stays new while its writing goes on.
        const bool stillNew = held.change.kind == ChangeCreated && change.kind == ChangeChanged;
        held.change = {std::move(change.entry), stillNew ? int(ChangeCreated) : change.kind};
        held.since = now;
    }
}

WatchRun::Readiness WatchRun::Check(Held& held, Clock::time_point now) const {
    CFileInformation& entry = held.change.entry;
    if (held.change.kind == ChangeDeleted || entry.IsDirectory())
        return Readiness::Ready;
    CFileInformation fresh;
    if (!fresh.Read(entry.GetFolder(), entry.GetName()))
        return Readiness::Drop;
    if (fresh.Differs(entry)) {
        entry = fresh;
        held.since = now;
    }
    const std::string path = entry.GetFullPath();
    const auto state = m_tree.StateOf(path);
    if (state == lumora::WatchTree::WriteState::Closed)
        return Readiness::Ready;
    // No close seen: the file counts as complete once neither its size nor
    // the events have changed for a while (a writer that keeps it open).
    if (state == lumora::WatchTree::WriteState::Unknown)
        return now - held.since >= quiet_interval ? Readiness::Ready : Readiness::Wait;
    const bool quiet = now - held.since >= open_quiet_interval &&
                       now - m_tree.LastWrite(path) >= open_quiet_interval;
    return quiet ? Readiness::Ready : Readiness::Wait;
}

bool WatchRun::ReportReady() {
    const auto now = Clock::now();
    std::vector<CFileChange> ready;
    for (auto it = m_held.begin(); it != m_held.end();) {
        const Readiness r = Check(*it, now);
        if (r == Readiness::Ready)
            ready.push_back(std::move(it->change));
        if (r == Readiness::Wait)
            ++it;
        else
            it = m_held.erase(it);
    }
    std::stable_sort(ready.begin(), ready.end(), reported_before);
    for (const CFileChange& change : ready) {
        m_tree.Forget(change.entry.GetFullPath());
        if (m_check.Report(change.entry, change.kind) != 0)
            return false;
    }
    return true;
}
