/*
 * Turns the state of an output folder into text for the user, where an empty string means that no
 * problem was found. The answer holds for the moment of the check only, so a later write can still
 * fail.
 */
#include "output_folder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

std::string lumkit::prepare_output_folder(const std::string& dir) {
    if (dir.empty())
        return "the output folder is empty";
    std::error_code ec;
    if (!fs::exists(dir, ec))
        fs::create_directories(dir, ec);
    if (ec)
        return "cannot create " + dir + ": " + ec.message();
    if (!fs::is_directory(dir, ec))
        return dir + " is not a folder";
    // Creating a file in a folder takes both write and search permission.
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return "cannot write to " + dir + ": " + std::strerror(errno);
    return {};
}

std::string lumkit::write_problem(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    // A bare file name has no parent path and lands in the current folder.
    if (folder.empty())
        folder = ".";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    struct statvfs st {};
    // f_bavail leaves out blocks reserved for root; if statvfs itself fails, no problem is
    // reported.
    if (statvfs(folder.c_str(), &st) == 0 && st.f_bavail == 0)
        return std::strerror(ENOSPC);
    return {};
}

std::string lumkit::folder_prefix(const std::string& dir) {
    return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}
