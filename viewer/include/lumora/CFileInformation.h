#pragma once

#include <cstdint>
#include <string>
#include <vector>

/**
 * One directory entry as the folder watcher sees it: its folder, name, size,
 * last-write time and attribute bits. The attributes are made from stat():
 * a directory bit, a hidden bit for names with a leading ".", a read-only
 * bit when the owner cannot write. There are no system or temporary bits on
 * this platform; the bits keep their usual values so that the rules read the
 * same everywhere.
 */
class CFileInformation {
public:
    static constexpr std::uint32_t ReadOnly = 0x1;
    static constexpr std::uint32_t Hidden = 0x2;
    static constexpr std::uint32_t System = 0x4;
    static constexpr std::uint32_t Directory = 0x10;
    static constexpr std::uint32_t Temporary = 0x100;
    /// The attribute value of an entry that was never read.
    static constexpr std::uint32_t InvalidAttributes = 0xFFFFFFFF;

    CFileInformation() = default;
    CFileInformation(std::string folder, std::string name, std::uint32_t attributes,
                     std::uint64_t size, std::int64_t lastWrite);

    /// Reads the entry `name` of `folder`; false when it cannot be read (gone, no access).
    /// A symbolic link gives the attributes and size of what it points to.
    bool Read(const std::string& folder, const std::string& name);

    const std::string& GetFolder() const { return m_folder; }
    const std::string& GetName() const { return m_name; }
    std::uint32_t GetAttributes() const { return m_attributes; }
    std::uint64_t GetSize() const { return m_size; }
    /// Nanoseconds since 1970.
    std::int64_t GetLastWrite() const { return m_lastWrite; }

    /// folder + "/" + name, or folder + name when the folder is empty or ends in "/".
    std::string GetFullPath() const;
    bool IsDirectory() const { return HasAttribute(Directory); }
    bool IsHidden() const { return HasAttribute(Hidden); }
    bool IsSystem() const { return HasAttribute(System); }
    /// "." or "..".
    bool IsDot() const;
    /// A temporary bit, or a name that begins with "~" or holds ".tmp" or ".bak" (any case).
    bool IsTemporary() const;
    /// Not a directory, dot entry, temporary, hidden or system file.
    bool IsRegularFile() const;
    /// Same full path ignoring case, same size, last-write time and attributes.
    bool Identical(const CFileInformation& other) const;
    bool Differs(const CFileInformation& other) const { return !Identical(other); }

private:
    bool HasAttribute(std::uint32_t bit) const {
        return m_attributes != InvalidAttributes && (m_attributes & bit) != 0;
    }

    std::uint32_t m_attributes = InvalidAttributes;
    std::int64_t m_lastWrite = 0;
    std::uint64_t m_size = 0;
    std::string m_name;
    std::string m_folder = "default.txt";
};

/// A folder tree listed depth first, in the order the system lists each folder.
using CFileSnapshot = std::vector<CFileInformation>;

/// Change kinds handed from the watcher to its callback.
enum CFileChangeKind { ChangeDeleted = 1, ChangeCreated = 2, ChangeChanged = 3 };

/// One change between two snapshots.
struct CFileChange {
    CFileInformation entry;
    int kind = 0;
};

/// Appends the tree below `folder` to `list`: every directory (followed by its
/// own tree, except through a symbolic link) and every regular file; dot
/// entries, hidden, system and temporary files are left out. Returns the
/// list's size.
int take_snapshot(const std::string& folder, CFileSnapshot& list);

/// The first change from `oldList` to `newList`, decided by the number of
/// entries: equal, the first position where they differ (changed, the new
/// entry); fewer, the first old entry without an identical new one (deleted);
/// more, the first new entry without an identical old one (created). Returns
/// the kind and fills `out`, or 0 when nothing changed.
int compare_snapshots(const CFileSnapshot& oldList, const CFileSnapshot& newList,
                      CFileInformation& out);

/// Every change from `oldList` to `newList`: deleted entries first (in list
/// order), then created and changed ones from the oldest last write to the
/// newest, so that the last one is the newest file. A new entry is "changed"
/// when its path was there before or when the number of entries is the same
/// (a rename), else "created"; a path that is gone is "deleted" unless the
/// number of entries is the same.
std::vector<CFileChange> find_changes(const CFileSnapshot& oldList, const CFileSnapshot& newList);
