#pragma once

#include "lucore/luSaveCheck.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

/// The outputs of one item of a run that works on several at once, written
/// under hidden names beside their own ("DIR/.NAME.TAG.EXT"; the extension
/// picks the writer) until the run reaches that item and gives them their
/// names. Those never placed are removed with the object, so a run that
/// stops leaves nothing beyond the last item it reported.
class luStagedOutputs {
public:
    explicit luStagedOutputs(const char* tag) : m_tag(tag) {}
    ~luStagedOutputs() { remove(); }
    luStagedOutputs(luStagedOutputs&& other) noexcept
        : m_tag(other.m_tag), m_files(std::move(other.m_files)) {
        other.m_files.clear();
    }
    luStagedOutputs& operator=(luStagedOutputs&& other) noexcept {
        if (this != &other) {
            remove();
            m_tag = other.m_tag;
            m_files = std::move(other.m_files);
            other.m_files.clear();
        }
        return *this;
    }

    /// The name to write `name` under for now.
    std::string add(const std::string& name) {
        const std::filesystem::path path(name);
        const std::string hidden =
            "." + path.stem().string() + "." + m_tag + path.extension().string();
        m_files.emplace_back((path.parent_path() / hidden).string(), name);
        return m_files.back().first;
    }

    /// Forgets the name given last, for a write that failed (and left no file).
    void forget_last() { m_files.pop_back(); }

    /// Renames every output to its own name; false with `failure` for the
    /// first that could not be (the others are removed).
    bool place(std::string& failure) {
        for (const auto& [staged, name] : m_files) {
            if (!lu_checked_save(name, failure, [&] { return replace(staged, name); }))
                break;
            failure.clear();
        }
        const bool placed = failure.empty();
        remove();
        return placed;
    }

private:
    /// An older file of the name is replaced only by one already on disk,
    /// so that it survives even a power cut.
    static bool replace(const std::string& staged, const std::string& name) {
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0) {
            const int fd = ::open(staged.c_str(), O_RDONLY | O_CLOEXEC);
            const bool flushed = fd >= 0 && ::fsync(fd) == 0;
            if (fd >= 0)
                ::close(fd);
            if (!flushed)
                return false;
        }
        return std::rename(staged.c_str(), name.c_str()) == 0;
    }

    void remove() {
        std::error_code ec;
        for (const auto& file : m_files)
            std::filesystem::remove(file.first, ec);
        m_files.clear();
    }

    const char* m_tag;
    std::vector<std::pair<std::string, std::string>> m_files;
};
