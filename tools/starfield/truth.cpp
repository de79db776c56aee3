/*
 * Writes the known facts of a run as JSON built by hand: settings, frame geometry, stars and hot
 * pixels, and for lights also a tab-separated table of the geometry. write_truth calls three
 * helpers on one in-memory stream, and their order matters: the first two end with a comma for the
 * next member, the last does not. The JSON file is finished and checked before the table is
 * started, so an error there ends the run without a table. Frame k of the records belongs to entry
 * k of scene.frames.
 */
#include "truth.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace starfield {

namespace {

std::string num(double v) {
    char text[32];
    // Seventeen significant digits let a reader get the same double back, so 0.1 appears as
    // 0.10000000000000001. The comparison also holds for minus zero, which is replaced so that
    // "-0" does not appear.
    std::snprintf(text, sizeof text, "%.17g", v == 0 ? 0.0 : v);
    return text;
}

// For example [[1,0,5],[0,1,-2]] takes frame pixel (10, 20) to reference pixel (15, 18). The text
// goes into the JSON without escaping, so it must hold no quotes or backslashes.
const char* convention =
    "x = column (NAXIS1 index), y = row of the data array (first stored FITS row = 0), 0-based, "
    "pixel centres at integers, sensor (unbinned) pixels; matrix [[a,b,c],[d,e,f]] maps frame "
    "-> reference (frame 1): x_ref = a*x + b*y + c, y_ref = d*x + e*y + f";

void write_settings(std::ostream& o, const Params& p, const Sensor& s) {
    // Lights without calibration signatures report bias and dark current as 0, whatever the
    // parameters say; the other kinds report the parameters. The keys stay present either way.
    const bool pedestal = p.kind != Kind::light || p.signatures;
    o << "  \"generator\": \"lustarfield\",\n  \"kind\": \"" << names_of(p.kind).truth << "\",\n"
      << "  \"seed\": " << p.seed << ",\n  \"width\": " << p.width
      << ",\n  \"height\": " << p.height << ",\n  \"binning\": " << p.binning
      << ",\n  \"frame_width\": " << p.width / p.binning
      << ",\n  \"frame_height\": " << p.height / p.binning << ",\n"
      << "  \"exposure\": " << num(p.exposure) << ",\n  \"bitpix\": " << p.bitpix << ",\n"
      << "  \"calibration_signatures\": " << (p.signatures ? "true" : "false") << ",\n"
      << "  \"sky\": " << num(p.kind == Kind::light ? p.sky : 0) << ",\n"
      << "  \"sky_gradient\": " << num(p.sky_gradient) << ",\n"
      << "  \"read_noise\": " << num(p.read_noise) << ",\n"
      << "  \"bias\": " << num(pedestal ? p.bias : 0) << ",\n"
      << "  \"dark_current\": " << num(pedestal ? p.dark_current : 0) << ",\n"
      << "  \"flat_level\": " << num(p.kind == Kind::flat ? p.level : 0) << ",\n"
      << "  \"vignetting\": " << num(s.response.empty() ? 0 : p.vignetting) << ",\n"
      << "  \"response_mean\": " << num(s.response_mean) << ",\n"
      << "  \"convention\": \"" << convention << "\",\n";
}

void write_frames(std::ostream& o, const Params& p, const Scene& scene,
                  const std::vector<FrameRecord>& frames) {
    o << "  \"frames\": [\n";
    // The index runs over the records and also reads scene.frames, which therefore needs at least
    // as many entries.
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const FrameGeometry& g = scene.frames[k];
        const Affine& m = g.map;
        o << "    {\"file\": \"" << frames[k].file << "\", \"date_obs\": \"" << frames[k].date_obs
          << "\", \"exposure\": " << num(p.exposure) << ", \"matrix\": [[" << num(m.a) << ", "
          << num(m.b) << ", " << num(m.c) << "], [" << num(m.d) << ", " << num(m.e) << ", "
          << num(m.f) << "]], \"shift\": [" << num(g.dx) << ", " << num(g.dy)
          << "], \"rotation_deg\": " << num(g.rotation_deg) << ", \"scale\": " << num(g.scale)
          << ", \"mirrored\": " << (g.mirrored ? "true" : "false") << "}"
          << (k + 1 < frames.size() ? ",\n" : "\n");
    }
    o << "  ],\n";
}

void write_lists(std::ostream& o, const Params& p, const Scene& scene, const Sensor& s) {
    const std::vector<Star> stars = reference_stars(p, scene);
    o << "  \"stars\": [";
    // The separator goes before each entry except the first, so an empty list still closes as a
    // valid array.
    for (std::size_t i = 0; i < stars.size(); ++i)
        o << (i ? ",\n    [" : "\n    [") << num(stars[i].x) << ", " << num(stars[i].y) << ", "
          << num(stars[i].flux) << "]";
    o << "\n  ],\n  \"hot_pixels\": [";
    for (std::size_t i = 0; i < s.hot.size(); ++i)
        o << (i ? ",\n    [" : "\n    [") << s.hot[i].x << ", " << s.hot[i].y << ", "
          << num(s.hot[i].rate) << "]";
    o << "\n  ]\n";
}

std::string write_tsv(const std::string& path, const Scene& scene,
                      const std::vector<FrameRecord>& frames) {
    std::ofstream o(path);
    o << "file\ta\tb\tc\td\te\tf\tdx\tdy\trotation_deg\tscale\tmirrored\n";
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const FrameGeometry& g = scene.frames[k];
        const Affine& m = g.map;
        o << frames[k].file << '\t' << num(m.a) << '\t' << num(m.b) << '\t' << num(m.c) << '\t'
          << num(m.d) << '\t' << num(m.e) << '\t' << num(m.f) << '\t' << num(g.dx) << '\t'
          << num(g.dy) << '\t' << num(g.rotation_deg) << '\t' << num(g.scale) << '\t'
          << (g.mirrored ? 1 : 0) << '\n';
    }
    // Closing flushes the buffer, so testing the stream afterwards also catches a late write error
    // such as a full disk. A failed open leaves its error state set and ends in the same message.
    o.close();
    return o ? std::string() : path + ": cannot be written";
}

} // namespace

std::string write_truth(const Params& p, const Scene& scene, const Sensor& sensor,
                        const std::vector<FrameRecord>& frames) {
    std::ostringstream o;
    o << "{\n";
    write_settings(o, p, sensor);
    write_frames(o, p, scene, frames);
    write_lists(o, p, scene, sensor);
    o << "}\n";
    const std::string path = (std::filesystem::path(p.out) / "truth.json").string();
    std::ofstream file(path);
    file << o.str();
    file.close();
    if (!file)
        return path + ": cannot be written";
    if (p.kind != Kind::light)
        return {};
    return write_tsv((std::filesystem::path(p.out) / "truth.tsv").string(), scene, frames);
}

} // namespace starfield
