/*
 * Sets up outputs that cannot be written: a folder without write permission, used together with a
 * command run as another user, and a file system with no space left.
 */
#include "write_faults.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace faults {

bool root() {
    return ::geteuid() == 0;
}

lutest::CommandResult run_unprivileged(std::vector<std::string> argv) {
    if (root())
        argv.insert(argv.begin(),
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return lutest::run(argv);
}

void make_read_only(const std::string& dir) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    // Another user needs search permission on each parent to reach dir at all; existing
    // permissions are kept.
    for (fs::path p = fs::path(dir).parent_path(); p != p.root_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
}

void fill(const std::string& dir) {
    std::FILE* f = std::fopen((dir + "/filler").c_str(), "wb");
    if (!f)
        return;
    // Without buffering, a write that no longer fits shows at once as a short count.
    std::setvbuf(f, nullptr, _IONBF, 0);
    static const char block[4096] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block)
        ;
    // Takes the space too small for a whole block.
    while (std::fwrite(block, 1, 1, f) == 1)
        ;
    std::fclose(f);
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened yields an empty list.
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace faults
