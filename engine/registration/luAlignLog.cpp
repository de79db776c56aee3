/*
 * Builds a fixed-width text report in a temporary file and renames it over the real name at the
 * end. Text goes through put(), which tracks the column, so that quality() can later add its
 * columns to a frame's line at a common position. Lines begin with their line feed instead of
 * ending in one, which leaves the last line open for that. frame() and dropped() set flags that
 * summary() reads, so summary() has to follow them, and commit() comes last.
 */
#include "registration/luAlignLog.h"

#include "lucore/luStarMap.h"
#include "lucore/luTriangleMap.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <unistd.h>

namespace {

// Text wider than the column is kept whole: a large value shifts the rest of its line but loses no
// digits.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

/// printf("%W.Pf") as the C locale writes it.
std::string fixed(double v, std::size_t width, int precision) {
    // The largest double has 309 digits before the point, so with sign, point and the few decimals
    // asked for here it fits.
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, precision);
    return padded(r.ec == std::errc() ? std::string(text, r.ptr) : std::string("nan"), width);
}

/// printf("%Wi").
std::string integer(long long v, std::size_t width) {
    return padded(std::to_string(v), width);
}

std::string yes_no(bool on) {
    return on ? "Yes" : "No";
}

std::string file_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

/// A name beside `path` that no other run or thread uses at the same time.
std::string temporary_name(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

/// The notes of the codes that only some runs see, from -4 on.
const char* const extra_notes[3] = {
    "\n    -4 : transform confirmed by fewer than 4 stars (a chance likeness of the fields).",
    "\n    -5 : scale outside 0.4 .. 2.5 (not a plausible pair of frames).",
    "\n    -6 : frame could not be read.",
};

/// Where the frame name starts on the column heading and every frame's line.
constexpr std::size_t name_column = 63;

const char* const dropped_note =
    "\n*Drop: the frame matched, but its quality left it out of the stack (the reason ends its "
    "line).";

} // namespace

bool luAlignLog::open(const std::string& path) {
    discard();
    m_path = path;
    m_temp = temporary_name(path);
    m_error = 0;
    // The x makes fopen fail on an existing file instead of emptying it.
    m_file = std::fopen(m_temp.c_str(), "wbx");
    return m_file != nullptr;
}

bool luAlignLog::commit() {
    if (!m_file)
        return false;
    // An earlier write error wins over later ones. The fsync comes before the rename, so that the
    // final name is not given to data still waiting to reach the disk.
    int reason = m_error;
    if (reason == 0 && (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0))
        reason = errno;
    // Closing is done even after an error, since it also releases the stream.
    if (std::fclose(m_file) != 0 && reason == 0)
        reason = errno;
    m_file = nullptr;
    if (reason == 0 && std::rename(m_temp.c_str(), m_path.c_str()) == 0)
        return true;
    if (reason == 0)
        reason = errno;
    // Removing the file may change errno, so the reason is put back afterwards.
    std::remove(m_temp.c_str());
    errno = reason;
    return false;
}

void luAlignLog::discard() {
    if (!m_file)
        return;
    std::fclose(m_file);
    m_file = nullptr;
    std::remove(m_temp.c_str());
}

void luAlignLog::put(const std::string& text) {
    // After "\nabc" the column is 4 - 0 - 1 = 3; text without a line feed adds its length to the
    // column. Bytes are counted, not displayed characters.
    const std::size_t feed = text.rfind('\n');
    m_column = feed == std::string::npos ? m_column + text.size() : text.size() - feed - 1;
    // After the first failure nothing more is written, which keeps its errno for commit(). EIO
    // stands in when errno is 0, because m_error == 0 means no failure.
    if (m_file && m_error == 0 && std::fwrite(text.data(), 1, text.size(), m_file) != text.size())
        m_error = errno ? errno : EIO;
}

void luAlignLog::pad_to(std::size_t column) {
    if (m_column < column)
        put(std::string(column - m_column, ' '));
}

void luAlignLog::header(const std::string& stacked, int files, bool resample) {
    const auto& t = luTriangleMap::transform_options();
    put("\nStacked image: ");
    put("\n" + stacked);
    put("\n\nInput frames   : " + integer(files, 8) + " ");
    put("\nThreshold (%)  :      " + std::to_string(luStarMap::get_limit_percent()));
    put("\nResample NxN   :      " + yes_no(resample));
    put("\nPixel Tolerance:   " + fixed(t.pixel_tol(), 6, 3));
    put("\nTranslation    :      " + yes_no(t.translate()));
    put("\nRotation       :      " + yes_no(t.rotate()));
    put("\nScaling        :      " + yes_no(t.scale()));
    put("\n");
    put("\nStatus  Delta   Scale   Angle      dx        dy    Stars  Tri  Frame");
}

void luAlignLog::reference(int stars, int triangles, const std::string& path) {
    put("\n  Ref.  0.000   1.000   0.000     0.000     0.000   " + integer(stars, 4) + " " +
        integer(triangles, 4) + "  " + file_name(path));
}

void luAlignLog::frame(bool accepted, double residual, const luTransform& t, int stars,
                       int triangles, const std::string& path) {
    // Comparing doubles for equality works here because small whole numbers are exact. Code -4
    // sets m_seen[0], code -6 sets m_seen[2].
    for (int code = 4; code <= 6; ++code)
        if (!accepted && residual == -double(code))
            m_seen[code - 4] = true;
    put((accepted ? "\n   OK  " : "\n***Rej ") + fixed(residual, 6, 3));
    columns(t, stars, triangles, path);
}

void luAlignLog::dropped(double residual, const luTransform& t, int stars, int triangles,
                         const std::string& path) {
    m_dropped = true;
    put("\n**Drop " + fixed(residual, 6, 3));
    columns(t, stars, triangles, path);
}

// The widths must add up to name_column: 13 for the mark and residual already written, then 10, 7,
// 10, 12, 5 and 5, and the blank before the name, 63 in all. The heading in header() follows the
// same layout.
void luAlignLog::columns(const luTransform& t, int stars, int triangles, const std::string& path) {
    put(fixed(t.scale(), 8, 3) + "  ");
    put(fixed(t.angle() * 180.0 / std::numbers::pi, 6, 3) + " ");
    put(fixed(t.xoff(), 9, 3) + " ");
    put(fixed(t.yoff(), 9, 3) + "   ");
    put(integer(stars, 4) + " ");
    put(integer(triangles, 4) + " ");
    put(" " + file_name(path) + " ");
}

void luAlignLog::unreadable(const std::string& path) {
    frame(false, -6.0, luTransform(), 0, 0, path);
}

void luAlignLog::quality_heading(const std::list<std::string>& files) {
    // The width starts at 5, the length of the heading "Frame", which header() has just written
    // and this call continues.
    m_name_width = 5;
    for (const std::string& path : files)
        m_name_width = std::max(m_name_width, file_name(path).size());
    // The extra 1 is the blank that columns() writes after the name, so the longest name needs no
    // padding.
    pad_to(name_column + m_name_width + 1);
    put(" " + padded("Found", 6) + " " + padded("FWHM", 6) + " " + padded("Round", 6) + " " +
        padded("Sky", 9) + " " + padded("Noise", 8));
}

void luAlignLog::quality(const luFrameQuality& q, const std::string& dropped) {
    pad_to(name_column + m_name_width + 1);
    const bool shape = q.has_shape();
    put(" " + integer(q.stars, 6) + " " + (shape ? fixed(q.fwhm, 6, 2) : padded("-", 6)) + " " +
        (shape ? fixed(q.roundness, 6, 3) : padded("-", 6)) + " " + fixed(q.sky, 9, 1) + " " +
        fixed(q.noise, 8, 2));
    if (!dropped.empty())
        put("  dropped: " + dropped);
}

void luAlignLog::summary(int stacked, int files, bool rejected) {
    put("\n\nStacked " + std::to_string(stacked) + " of " + std::to_string(files));
    if (rejected) {
        put("\n\n*Note: Negative Delta means insufficient number of stars matched, causing "
            "rejected frame.");
        put("\n    -1 : trial transform could not be computed (less than 3 initial pairs).");
        put("\n    -2 : No matching star pairs found within tolerance.");
        put("\n    -3 : final transform could not be computed (less than 3 final pairs).");
        for (int i = 0; i < 3; ++i)
            if (m_seen[i])
                put(extra_notes[i]);
    }
    // The note brings one line feed of its own; without the rejection notes above it, a second one
    // sets it apart by an empty line.
    if (m_dropped)
        put(std::string(rejected ? "" : "\n") + dropped_note);
}
