/*
 * Walks a folder tree into a flat list of entries and tells how two such lists differ.
 * take_snapshot lists a folder through list_folder and calls itself for the folders below, so a
 * folder's entry stands before its contents. The comparisons look entries up through PathIndex by
 * case-folded path, except that compare_snapshots goes position by position when both lists are
 * equally long. It gives a single difference, whereas find_changes gathers a list with the
 * deletions in front.
 */
#include "lumora/CFileInformation.h"

#include "FileStat.h"
#include "FoldCase.h"

#include <algorithm>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct Listed {
    CFileInformation entry;
    bool link = false;
};

// Some file systems leave d_type at DT_UNKNOWN; then the entry itself is stat'ed without following
// it. A failed stat counts as no link.
bool is_link(DIR* dir, const dirent* d) {
    if (d->d_type != DT_UNKNOWN)
        return d->d_type == DT_LNK;
    struct stat own {};
    return ::fstatat(::dirfd(dir), d->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(own.st_mode);
}

/// The entries of one folder in the order the system lists them, stat'ed
/// through the open folder. Entries that vanish meanwhile are left out.
std::vector<Listed> list_folder(const std::string& folder) {
    std::vector<Listed> listed;
    // join_path adds no slash to an empty folder, so its entries get bare names, which resolve
    // against the current directory opened here.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return listed;
    while (const dirent* d = ::readdir(dir)) {
        struct stat st {};
        // Flag 0 follows links: a link to a folder gets the folder's mode, and a dangling link
        // fails and is left out.
        if (::fstatat(::dirfd(dir), d->d_name, &st, 0) != 0)
            continue;
        listed.push_back({lumora::entry_from_stat(folder, d->d_name, st), is_link(dir, d)});
    }
    ::closedir(dir);
    return listed;
}

/// Entries of a snapshot by their case-folded full path (several when only the case differs).
class PathIndex {
public:
    explicit PathIndex(const CFileSnapshot& list) : m_list(list) {
        m_index.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            m_index.emplace(lumora::fold_case(list[i].GetFullPath()), i);
    }
    bool HasIdentical(const CFileInformation& entry, const std::string& folded) const {
        auto [first, last] = m_index.equal_range(folded);
        return std::any_of(first, last,
                           [&](const auto& hit) { return m_list[hit.second].Identical(entry); });
    }
    bool HasPath(const std::string& folded) const { return m_index.count(folded) != 0; }

private:
    // Not a copy: the list must outlive the index and stay unchanged, since m_index holds
    // positions in it.
    const CFileSnapshot& m_list;
    std::unordered_multimap<std::string, std::size_t> m_index;
};

/// The first entry of `from` without an identical entry in `in`, or null.
const CFileInformation* first_unmatched(const CFileSnapshot& from, const CFileSnapshot& in) {
    const PathIndex index(in);
    for (const CFileInformation& entry : from)
        if (!index.HasIdentical(entry, lumora::fold_case(entry.GetFullPath())))
            return &entry;
    return nullptr;
}

} // namespace

// Appends to `list` without clearing it, which the recursion relies on; the result is the size of
// the whole list, earlier entries included.
int take_snapshot(const std::string& folder, CFileSnapshot& list) {
    for (Listed& item : list_folder(folder)) {
        const CFileInformation& entry = item.entry;
        if (entry.IsDot())
            continue;
        if (entry.IsDirectory()) {
            // Copied first, because `entry` refers to the item that the next line moves from.
            const std::string below = entry.GetFullPath();
            list.push_back(std::move(item.entry));
            // A link to a folder is listed but not followed: a link to a
            // parent would otherwise make the walk endless.
            if (!item.link)
                take_snapshot(below, list);
        } else if (entry.IsRegularFile()) {
            list.push_back(std::move(item.entry));
        }
    }
    return int(list.size());
}

int compare_snapshots(const CFileSnapshot& oldList, const CFileSnapshot& newList,
                      CFileInformation& out) {
    if (oldList.size() == newList.size()) {
        for (std::size_t i = 0; i < oldList.size(); ++i)
            if (oldList[i].Differs(newList[i])) {
                out = newList[i];
                return ChangeChanged;
            }
        return 0;
    }
    // The longer list is searched: with 5 old and 4 new entries, the first old one lacking an
    // identical partner is given as ChangeDeleted.
    const bool fewer = newList.size() < oldList.size();
    const CFileInformation* found =
        fewer ? first_unmatched(oldList, newList) : first_unmatched(newList, oldList);
    if (!found)
        return 0;
    out = *found;
    return fewer ? ChangeDeleted : ChangeCreated;
}

std::vector<CFileChange> find_changes(const CFileSnapshot& oldList, const CFileSnapshot& newList) {
    const bool sameCount = oldList.size() == newList.size();
    const PathIndex oldIndex(oldList);
    const PathIndex newIndex(newList);
    std::vector<CFileChange> changes;
    // Equal counts yield neither deletions nor creations: a.txt renamed to b.txt comes out as one
    // ChangeChanged for b.txt.
    if (!sameCount)
        for (const CFileInformation& entry : oldList) {
            const std::string folded = lumora::fold_case(entry.GetFullPath());
            if (!newIndex.HasPath(folded))
                changes.push_back({entry, ChangeDeleted});
        }
    const std::size_t deleted = changes.size();
    for (const CFileInformation& entry : newList) {
        const std::string folded = lumora::fold_case(entry.GetFullPath());
        if (oldIndex.HasIdentical(entry, folded))
            continue;
        const bool known = sameCount || oldIndex.HasPath(folded);
        changes.push_back({entry, known ? ChangeChanged : ChangeCreated});
    }
    // The sort starts behind the deletions; entries with equal times keep their order from
    // newList.
    std::stable_sort(changes.begin() + std::ptrdiff_t(deleted), changes.end(),
                     [](const CFileChange& a, const CFileChange& b) {
                         return a.entry.GetLastWrite() < b.entry.GetLastWrite();
                     });
    return changes;
}
