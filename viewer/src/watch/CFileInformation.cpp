/*
 * Holds one folder entry's path, attributes, size and write time, fills them from stat and sorts
 * entries into regular, temporary and other kinds.
 */
#include "lumora/CFileInformation.h"

#include "FileStat.h"
#include "FoldCase.h"

CFileInformation::CFileInformation(std::string folder, std::string name, std::uint32_t attributes,
                                   std::uint64_t size, std::int64_t lastWrite)
    : m_attributes(attributes), m_lastWrite(lastWrite), m_size(size), m_name(std::move(name)),
      m_folder(std::move(folder)) {}

// The object is reset first, so that GetFullPath has the parts it needs and a failed stat leaves
// the path with InvalidAttributes and a zero size and time.
bool CFileInformation::Read(const std::string& folder, const std::string& name) {
    *this = CFileInformation(folder, name, InvalidAttributes, 0, 0);
    struct stat st {};
    if (::stat(GetFullPath().c_str(), &st) != 0)
        return false;
    *this = lumora::entry_from_stat(folder, name, st);
    return true;
}

std::string CFileInformation::GetFullPath() const {
    return lumora::join_path(m_folder, m_name);
}

bool CFileInformation::IsDot() const {
    return m_name == "." || m_name == "..";
}

bool CFileInformation::IsTemporary() const {
    if (HasAttribute(Temporary))
        return true;
    const std::string lower = lumora::fold_case(m_name);
    // The two suffixes count anywhere in the name, so "a.tmp.fits" is temporary too.
    return lower.starts_with('~') || lower.find(".tmp") != std::string::npos ||
           lower.find(".bak") != std::string::npos;
}

bool CFileInformation::IsRegularFile() const {
    return !IsDirectory() && !IsDot() && !IsTemporary() && !IsHidden() && !IsSystem();
}

bool CFileInformation::Identical(const CFileInformation& other) const {
    // The numbers are compared first, so the paths are built and folded only when those match.
    return m_size == other.m_size && m_lastWrite == other.m_lastWrite &&
           m_attributes == other.m_attributes &&
           lumora::fold_case(GetFullPath()) == lumora::fold_case(other.GetFullPath());
}
