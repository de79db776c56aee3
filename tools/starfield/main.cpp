// lustarfield: synthetic FITS frames with a known truth for tests, benchmarks
// and the demo. See --help of each command and the README section
// "Synthetic star fields".
#include "generate.h"

#include <CLI/CLI.hpp>

#include <clocale>

using starfield::Kind;
using starfield::Params;

namespace {

const char* footer =
    "Frames are DIR/PREFIX_0001.fit ... (BITPIX 16 unsigned by default) with EXPTIME, DATE-OBS,\n"
    "XBINNING, YBINNING, OBJECT and IMAGETYP; DIR/truth.json describes the run (lights also\n"
    "DIR/truth.tsv). Coordinates are 0-based sensor pixels, x right, y down the data array.\n"
    "Signatures: bias = BIAS + read noise; dark = bias + (DARK-CURRENT + hot rate) x exposure,\n"
    "Poisson; flat = bias + dark + LEVEL x vignetting, Poisson; lights with\n"
    "--calibration-signatures = bias + dark + vignetting x (sky + stars), Poisson.\n"
    "The same seed and size give the same hot pixels (200..2000 ADU/s) in every command.";

// Binds the options shared by the four commands to p by reference, so p must outlive the parse.
// Values already in p are the defaults, and the ranges are inclusive.
void add_common(CLI::App& c, Params& p) {
    c.add_option("-o,--output", p.out, "output folder (created when missing)")->required();
    c.add_option("--count", p.count, "number of frames")->check(CLI::Range(1, 100000));
    c.add_option("--width", p.width, "sensor width in pixels")->check(CLI::Range(1, 60000));
    c.add_option("--height", p.height, "sensor height in pixels")->check(CLI::Range(1, 60000));
    c.add_option("--seed", p.seed, "random seed: same seed, same files");
    c.add_option("--exposure", p.exposure, "EXPTIME in seconds")->check(CLI::Range(0.0, 1e6));
    c.add_option("--binning", p.binning,
                 "XBINNING/YBINNING; frames are the mean of B x B sensor pixels")
        ->check(CLI::Range(1, 16));
    c.add_option("--read-noise", p.read_noise, "Gaussian read noise in ADU")
        ->check(CLI::Range(0.0, 10000.0));
    c.add_option("--hot", p.hot, "number of hot pixels")->check(CLI::Range(0, 10000000));
    c.add_option("--bias", p.bias, "bias level in ADU")->check(CLI::Range(0.0, 65535.0));
    c.add_option("--dark-current", p.dark_current, "dark current in ADU per second")
        ->check(CLI::Range(0.0, 65535.0));
    c.add_option("--prefix", p.prefix, "file name prefix (default: the kind of frame)");
    c.add_option("--bitpix", p.bitpix, "16 (unsigned), 32 or -32")
        ->check(CLI::IsMember({16, 32, -32}));
    // 0 means automatic: make_frames then takes the core count, at most 8, and never more threads
    // than frames.
    c.add_option("--threads", p.threads, "worker threads (default: up to 8)")
        ->check(CLI::Range(0, 256));
    c.footer(footer);
}

// Params starts out with the values for lights, so nothing is preset here, unlike in
// add_calibration.
CLI::App* add_lights(CLI::App& app, Params& p) {
    auto* c = app.add_subcommand("lights", "star-field light frames and their transforms");
    // Applies to options added after it, so it stands before add_common; the help then shows the
    // current values as defaults.
    c->option_defaults()->always_capture_default();
    add_common(*c, p);
    c->add_option("--stars", p.stars, "mean number of stars per frame")
        ->check(CLI::Range(0, 1000000));
    c->add_option("--max-shift", p.max_shift, "largest shift in pixels")
        ->check(CLI::Range(0.0, 1e5));
    c->add_option("--max-rotation", p.max_rotation, "largest rotation in degrees")
        ->check(CLI::Range(0.0, 180.0));
    // The limit of 0.5 keeps the frame scale at 0.5 or more, so the transform can be inverted.
    c->add_option("--max-scale", p.max_scale, "largest scale change, a fraction")
        ->check(CLI::Range(0.0, 0.5));
    c->add_option("--fwhm", p.fwhm, "star FWHM in pixels")->check(CLI::Range(0.3, 50.0));
    c->add_option("--peak", p.peak, "peak ADU of the brightest stars")->check(CLI::Range(1.0, 1e7));
    c->add_option("--sky", p.sky, "sky level in ADU")->check(CLI::Range(0.0, 65535.0));
    c->add_option("--sky-gradient", p.sky_gradient, "sky gradient across the frame, a fraction")
        ->check(CLI::Range(0.0, 1.0));
    c->add_option("--object", p.object, "OBJECT key");
    // Below 1 because the response model divides by sqrt(1 - vignetting). Without
    // --calibration-signatures the value does not change the pixels of lights.
    c->add_option("--vignetting", p.vignetting, "loss in the corners (with signatures)")
        ->check(CLI::Range(0.0, 0.95));
    c->add_flag("--mirror", p.mirror, "frames after the first are mirrored left to right");
    c->add_flag("--no-stars", p.no_stars, "sky and noise only");
    c->add_flag("--calibration-signatures", p.signatures,
                "add bias, dark current, hot pixels and vignetting");
    c->add_option("--truth-sky", p.truth_sky,
                  "folder for the noiseless sky + stars of each frame (32-bit float)");
    return c;
}

CLI::App* add_calibration(CLI::App& app, Params& p, const char* name, Kind kind) {
    // Presets must be in place before add_common, which captures them as the defaults shown in the
    // help.
    p.kind = kind;
    // Zero exposure gives bias frames no dark counts, since those are dark_current x exposure;
    // darks get 60 s, flats 2 s.
    p.exposure = kind == Kind::bias ? 0.0 : kind == Kind::flat ? 2.0 : 60.0;
    p.hot = kind == Kind::bias ? 0 : 50;
    auto* c = app.add_subcommand(name, std::string(name) + " frames with their signature");
    c->option_defaults()->always_capture_default();
    add_common(*c, p);
    if (kind == Kind::flat) {
        // With level 25000 and vignetting 0.3 the signal falls from 25000 at the centre to 17500
        // in the corners.
        c->add_option("--level", p.level, "flat level above bias at the centre, ADU")
            ->check(CLI::Range(0.0, 65535.0));
        c->add_option("--vignetting", p.vignetting, "loss in the corners")
            ->check(CLI::Range(0.0, 0.95));
    }
    return c;
}

} // namespace

int main(int argc, char** argv) {
    // Keeps the decimal point in numbers read and written by the C library.
    std::setlocale(LC_ALL, "C");
    // One set per command, in the same order as commands below: the commands have different
    // defaults, and a shared set would keep only the last ones.
    Params params[4];
    CLI::App app{"lustarfield: synthetic star fields, bias, dark and flat frames with their truth"};
    app.require_subcommand(1);
    CLI::App* commands[4] = {add_lights(app, params[0]),
                             add_calibration(app, params[1], "bias", Kind::bias),
                             add_calibration(app, params[2], "dark", Kind::dark),
                             add_calibration(app, params[3], "flat", Kind::flat)};
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help also arrives as an exception, with status 0. Usage errors become 2, apart from the
        // 1 that generate returns.
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }
    int chosen = 0;
    // Ends within the array because require_subcommand(1) accepts exactly one command.
    while (!commands[chosen]->parsed())
        ++chosen;
    const Params& p = params[chosen];
    // Integer division would give an image with a zero side, e.g. 8 / 16 = 0.
    if (p.binning > p.width || p.binning > p.height) {
        std::fprintf(stderr, "lustarfield: the sensor is smaller than one binned pixel\n");
        return 2;
    }
    return starfield::generate(p);
}
