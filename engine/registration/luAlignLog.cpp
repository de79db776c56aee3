#include "registration/luAlignLog.h"

#include "lucore/luStarMap.h"
#include "lucore/luTriangleMap.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>

namespace {

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

/// printf("%W.Pf") as the C locale writes it.
std::string fixed(double v, std::size_t width, int precision) {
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

} // namespace

bool luAlignLog::open(const std::string& path) {
    close();
    m_file = std::fopen(path.c_str(), "wb");
    return m_file != nullptr;
}

void luAlignLog::close() {
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

void luAlignLog::put(const std::string& text) {
    if (m_file)
        std::fwrite(text.data(), 1, text.size(), m_file);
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
    put((accepted ? "\n   OK  " : "\n***Rej ") + fixed(residual, 6, 3));
    put(fixed(t.scale(), 8, 3) + "  ");
    put(fixed(t.angle() * 180.0 / std::numbers::pi, 6, 3) + " ");
    put(fixed(t.xoff(), 9, 3) + " ");
    put(fixed(t.yoff(), 9, 3) + "   ");
    put(integer(stars, 4) + " ");
    put(integer(triangles, 4) + " ");
    put(" " + file_name(path) + " ");
}

void luAlignLog::summary(int stacked, int files, bool rejected) {
    put("\n\nStacked " + std::to_string(stacked) + " of " + std::to_string(files));
    if (!rejected)
        return;
    put("\n\n*Note: Negative Delta means insufficient number of stars matched, causing rejected "
        "frame.");
    put("\n    -1 : trial transform could not be computed (less than 3 initial pairs).");
    put("\n    -2 : No matching star pairs found within tolerance.");
    put("\n    -3 : final transform could not be computed (less than 3 final pairs).");
}
