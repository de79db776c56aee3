#pragma once

#include "lucore/luTransform.h"

#include <cstdio>
#include <string>

/// The plain-text log of an align-and-stack run. Numbers are written in the
/// C locale's form whatever the process locale is, so the file reads the same
/// everywhere. Every call does nothing when the log could not be created.
class luAlignLog {
public:
    luAlignLog() = default;
    ~luAlignLog() { close(); }
    luAlignLog(const luAlignLog&) = delete;
    luAlignLog& operator=(const luAlignLog&) = delete;

    /// Creates the file; false (and no log) when it cannot be created.
    bool open(const std::string& path);
    bool is_open() const { return m_file != nullptr; }
    void close();

    /// The settings block and the column heading.
    void header(const std::string& stacked, int files, bool resample);
    void reference(int stars, int triangles, const std::string& path);
    void frame(bool accepted, double residual, const luTransform& t, int stars, int triangles,
               const std::string& path);
    /// "Stacked N of M" and, when frames were rejected, the notes.
    void summary(int stacked, int files, bool rejected);

private:
    void put(const std::string& text);

    std::FILE* m_file = nullptr;
};
