#pragma once

#include "lucore/luFrameQuality.h"
#include "lucore/luTransform.h"

#include <cstddef>
#include <cstdio>
#include <list>
#include <string>

/// The plain-text log of an align-and-stack run. Numbers are written in the
/// C locale's form whatever the process locale is, so the file reads the same
/// everywhere. Every call does nothing when the log could not be created.
///
/// The log is written under a temporary name beside its own and takes its
/// name only with commit(), once the stack is written: a run that fails or
/// is interrupted leaves any older log as it was, never one that describes
/// a stack that is not there.
class luAlignLog {
public:
    luAlignLog() = default;
    ~luAlignLog() { discard(); }
    luAlignLog(const luAlignLog&) = delete;
    luAlignLog& operator=(const luAlignLog&) = delete;

    /// Creates the temporary file; false (and no log) when it cannot be created.
    bool open(const std::string& path);
    bool is_open() const { return m_file != nullptr; }
    /// Flushes the log to disk and gives it its name; false (the temporary
    /// removed, errno telling why) when any part of it could not be written.
    bool commit();
    /// Drops the temporary file.
    void discard();

    /// The settings block and the column heading.
    void header(const std::string& stacked, int files, bool resample);
    void reference(int stars, int triangles, const std::string& path);
    void frame(bool accepted, double residual, const luTransform& t, int stars, int triangles,
               const std::string& path);
    /// The line of a frame that matched but is left out by its quality.
    void dropped(double residual, const luTransform& t, int stars, int triangles,
                 const std::string& path);
    /// The line of a frame that could not be read (code -6).
    void unreadable(const std::string& path);
    /// The headings of the quality columns, after the column heading, past
    /// the longest of the files' names.
    void quality_heading(const std::list<std::string>& files);
    /// The quality columns of the line just written, and why the frame is
    /// left out when `dropped` is not "".
    void quality(const luFrameQuality& q, const std::string& dropped);
    /// "Stacked N of M" and, when frames were rejected, the notes: those of
    /// codes -1 to -3 always, those of -4 to -6 when a frame had them; the
    /// note on left-out frames when one was.
    void summary(int stacked, int files, bool rejected);

private:
    void put(const std::string& text);
    void columns(const luTransform& t, int stars, int triangles, const std::string& path);
    void pad_to(std::size_t column);

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_temp;
    int m_error = 0;                        ///< errno of the first write that failed
    bool m_seen[3] = {false, false, false}; ///< codes -4, -5, -6 written
    bool m_dropped = false;                 ///< a frame was left out by its quality
    std::size_t m_column = 0;               ///< characters since the last line feed
    std::size_t m_name_width = 0;           ///< of the frame name column
};
