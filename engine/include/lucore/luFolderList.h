#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageFile.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The files of one folder, in byte order, with a current position, as the
/// programs browse them: circular, and a file that does not open is dropped
/// from the list while browsing.
class LUCORE_API luFolderList {
public:
    /// Fills the list with folder + name of every entry that is not a
    /// directory; `folder` ends in '/'. Returns the list's size.
    std::size_t load(const std::string& folder);
    void clear();
    /// Current position := the entry equal to `path`, or none.
    void set_current(const std::string& path);

    /// Steps through the list (forward or backward) until a file opens; files
    /// that do not open are removed. Null when none opened (the list is then empty).
    std::unique_ptr<luImageFile> browse(bool forward);

    std::size_t size() const { return m_paths.size(); }
    bool empty() const { return m_paths.empty(); }
    const std::vector<std::string>& paths() const { return m_paths; }
    /// The path at the current position, or null when there is none.
    const std::string* current() const;

private:
    std::size_t step(std::size_t from, bool forward) const;

    std::vector<std::string> m_paths;
    std::optional<std::size_t> m_pos;
};

/// The folder of a path with a trailing '/', or "" when the path has none.
LUCORE_API std::string lu_folder_of(const std::string& path);
