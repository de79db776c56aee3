/*
 * Opens one image and saves it in the format that OUT's extension names. Conflicts between options
 * are found from the command line alone, before the input is opened, and end as usage errors. The
 * image then takes one of three routes: automatic preview levels, explicit depth or levels, or a
 * default save that keeps the values. The routes share one failure path, which asks the save
 * library for a reason first and examines the output path next.
 */
#include "commands.h"
#include "inputs.h"
#include "output_folder.h"
#include "save_levels.h"

#include "lucore/luAutoStretch.h"
#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageOptions.h"
#include "lucore/luSaveFiles.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

// The optionals keep "not given" apart from real values: --black 0 is a level of 0, while no
// --black means the image's lowest value.
struct SaveArgs {
    std::string in;
    std::string out;
    std::optional<int> bitpix;
    std::optional<double> black;
    std::optional<double> white;
    bool auto_stretch = false;
    bool adu = false;

    // Chooses the route in save_image. adu is left out because it is refused without --bitpix -32,
    // which already counts; auto_stretch has a route of its own that is tested earlier.
    bool has_options() const { return bitpix || black || white; }
};

// Text for the messages. It repeats the list in is_written_extension, so a new format has to be
// added in both places.
const char* const written_extensions =
    ".fit or .fts (FITS), .tif or .tiff (TIFF), .jpg or .jpeg (JPEG), .bmp (BMP), .psd (PSD)";

// Expects the extension in lower case and with its dot; an empty one matches nothing.
bool is_written_extension(const std::string& ext) {
    for (const char* known : {".fit", ".fts", ".tif", ".tiff", ".jpg", ".jpeg", ".bmp", ".psd"})
        if (ext == known)
            return true;
    return false;
}

std::string extension_problem(const std::string& out) {
    const std::string ext = lu_lower_extension(out);
    if (is_written_extension(ext))
        return {};
    // .fits is common enough for FITS files to deserve a hint at the two spellings that are
    // accepted.
    if (ext == ".fits")
        return "cannot write " + out + ": FITS files are written as .fit or .fts, not .fits; " +
               "the extensions written are " + written_extensions;
    return "cannot write " + out + ": " +
           (ext.empty() ? std::string("the name has no extension")
                        : "the extension " + ext + " is not one that is written") +
           "; the extensions written are " + written_extensions;
}

bool is_fits_extension(const std::string& ext) {
    return ext == ".fit" || ext == ".fts";
}

bool save_with_options(luImageFile& file, const SaveArgs& a) {
    luImageBody* body = file.body();
    // Floating-point output without levels keeps the values, scaled to 0..1 or in ADU.
    const bool unlevelled = a.bitpix == bitpix_float32 && !a.black && !a.white;
    // Each level falls back on its own: --black 100 alone takes white from the image's highest
    // value. With --bitpix -32 and no level both are passed as 0; one level is enough to leave
    // that case.
    const double black = unlevelled ? 0.0 : a.black.value_or(body->min_value());
    const double white = unlevelled ? 0.0 : a.white.value_or(body->max_value());
    // Depth 20, unsigned 16-bit FITS, applies when a level was given without --bitpix.
    luImageOptions options(black, white, a.bitpix.value_or(20));
    options.set_binning(file.xbinning(), file.ybinning());
    options.set_adu(a.adu);
    return file.save(a.out, &options);
}

/// Levels and midtones from the image's median and spread, for previews.
bool save_auto_stretched(luImageFile& file, const SaveArgs& a) {
    luStretch s;
    // A failure here writes nothing and is reported by save_image like a failed save.
    if (!lu_auto_stretch(file, s))
        return false;
    // Depth 24 is 8-bit colour, which suits previews. -32 does not get this far: it needs a FITS
    // name, and --auto-stretch refuses those.
    luImageOptions options(s.black, s.white, a.bitpix.value_or(24));
    options.set_midtones(s.midtones);
    return file.save(a.out, &options);
}

std::string auto_stretch_problem(const SaveArgs& a) {
    const std::string ext = lu_lower_extension(a.out);
    if (!a.auto_stretch)
        return {};
    if (a.black || a.white)
        return "--auto-stretch chooses the levels itself; give it without --black and --white";
    if (is_fits_extension(ext))
        return "--auto-stretch makes previews: write .tif, .tiff, .jpg, .jpeg, .bmp or .psd";
    return {};
}

std::string float_problem(const SaveArgs& a) {
    // An empty optional is unequal to any number, so --adu without --bitpix is caught here too. In
    // the next test the same rule makes a missing --bitpix compare as not equal, and it passes.
    if (a.adu && a.bitpix != bitpix_float32)
        return "--adu chooses the units of floating-point output; give it with --bitpix -32";
    if (a.bitpix == bitpix_float32 && !is_fits_extension(lu_lower_extension(a.out)))
        return "--bitpix -32 writes floating-point FITS: give OUT as .fit or .fts";
    return {};
}

int save_image(const SaveArgs& a) {
    // The first problem wins and later checks are skipped. The extension goes first, so the other
    // two can take it as one that is written.
    std::string problem = extension_problem(a.out);
    if (problem.empty())
        problem = auto_stretch_problem(a);
    if (problem.empty())
        problem = float_problem(a);
    if (!problem.empty()) {
        std::cerr << "lumkit save: " << problem << "\n";
        return lumkit::usage;
    }
    std::unique_ptr<luImageFile> file = lumkit::open_image(a.in);
    if (!file) {
        std::cerr << lumkit::open_failure(a.in) << "\n";
        return lumkit::failed;
    }
    // A file can open and still hold no pixels. This has to be ruled out before saving, since
    // save_with_options uses the image body without a null test.
    if (!lu_has_pixels(*file)) {
        std::cerr << "lumkit save: " << lu_pixels_failure_message(*file) << "\n";
        return lumkit::failed;
    }
    // Automatic levels come first, so --auto-stretch with --bitpix 48 takes that route although
    // has_options() is true as well.
    const bool saved = a.auto_stretch    ? save_auto_stretched(*file, a)
                       : a.has_options() ? save_with_options(*file, a)
                                         : lumkit::save_with_default_levels(*file, a.out);
    if (!saved) {
        // Asked straight after the failed save, while the recorded error belongs to it. If there
        // is none, the output path is examined for a cause, and the colon is left out when that
        // finds nothing either.
        if (const std::string why = lu_save_error(); !why.empty()) {
            std::cerr << "lumkit save: " << why << "\n";
            return lumkit::failed;
        }
        const std::string reason = lumkit::write_problem(a.out);
        std::cerr << "lumkit save: could not write " << a.out << (reason.empty() ? "" : ": ")
                  << reason << "\n";
        return lumkit::failed;
    }
    return lumkit::ok;
}

} // namespace

void lumkit::add_save_command(CLI::App& app, Action& run) {
    auto* cmd =
        app.add_subcommand("save", "Open an image and save it in the format of OUT's extension");
    auto a = std::make_shared<SaveArgs>();
    cmd->add_option("IN", a->in, "Image to read")->required();
    cmd->add_option("OUT", a->out, "File to write: .fit/.fts, .tif/.tiff, .jpg/.jpeg, .bmp or .psd")
        ->required();
    // The default 20 of the help text is not stored here: the optional stays empty, which is how a
    // plain save is told from an explicit --bitpix 20.
    cmd->add_option("--bitpix", a->bitpix,
                    "8 grey JPEG, 16 signed FITS, 20 unsigned 16-bit FITS, "
                    "24 colour, 40 32-bit FITS, 48 colour 16-bit, "
                    "-32 32-bit floating-point FITS, 0..1 (default 20)")
        ->check(CLI::IsMember({8, 16, 20, 24, 40, 48, -32}));
    cmd->add_flag("--adu", a->adu,
                  "With --bitpix -32: values in the source's units instead of 0..1");
    cmd->add_flag("--auto-stretch", a->auto_stretch,
                  "Preview levels: black at median - 2.8 x 1.4826 x MAD, white at the highest "
                  "value, midtones putting the sky background at 25 %");
    lumkit::add_flip_options(*cmd);
    lumkit::add_debayer_option(*cmd);
    cmd->add_option("--black", a->black, "Black level (default: the image's lowest value)");
    cmd->add_option("--white", a->white, "White level (default: the image's highest value)");
    cmd->footer("Without --bitpix, --black and --white the values are kept: an 8-bit image\n"
                "is widened x 257 into 16-bit formats, a 16- or 32-bit image is stretched\n"
                "between its lowest and highest value into JPEG and BMP, colour stays colour,\n"
                "floating-point FITS stays floating point in FITS. --bitpix -32 divides\n"
                "8-bit values by 255, 16-bit by 65535, 32-bit by 4294967295, or maps\n"
                "--black..--white onto 0..1; floating-point sources keep their values.\n"
                "Exit status 0 only when the file was written, 2 for an extension that is\n"
                "not written.");
    // As the work is stored and not run during parsing, its exit status reaches the caller as the
    // return value of the Action.
    cmd->callback([&run, a] { run = [a] { return save_image(*a); }; });
}
