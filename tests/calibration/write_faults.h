#pragma once

#include "testsupport.h"

#include <string>
#include <vector>

// Outputs that cannot be written: a read-only folder and a full disk.
namespace faults {

/// True when the tests run as root, who writes into read-only folders and can mount.
bool root();

/// Runs argv as the unprivileged user nobody when root (through setpriv), else as it is.
lutest::CommandResult run_unprivileged(std::vector<std::string> argv);

/// Makes `dir` read-only for everyone but root, and its parents searchable.
void make_read_only(const std::string& dir);

/// A small tmpfs mounted on a new folder, filled to the last byte by fill();
/// unmounted on destruction. mounted() is false where mounting is not allowed.
class FullDisk {
public:
    explicit FullDisk(const std::string& dir);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return m_mounted; }
    /// Takes every free byte with a filler file.
    void fill();

private:
    std::string m_dir;
    bool m_mounted = false;
};

/// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& dir);

} // namespace faults
