/*
 * Converts a list of images into one output format through luImageSequence. Command-line values
 * are collected in one struct, checked for combinations that make no sense, and translated into
 * the engine's ConvertOptions just before the run. The engine calls back into a Progress subclass
 * for files it has to skip, and that count decides between success and failure once the run is
 * over. Usage errors and name clashes are settled before the output folder is prepared.
 */
#include "commands.h"
#include "inputs.h"
#include "output_folder.h"
#include "progress.h"

#include "lucore/luImageSequence.h"

#include <filesystem>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The number in colour goes to the engine as it is: 0 for planes, 1 for rgb, 2 for grey. bitpix
// stays 0 when the option is not given, and -32 is the one value that the parser lets in.
struct ConvertArgs {
    std::vector<std::string> files;
    std::string out;
    std::string format = "fit";
    int colour = 0;
    bool no_stretch = false;
    bool subfolders = false;
    bool quiet = false;
    int bitpix = 0;
    bool adu = false;
};

luImageSequence::ConvertOptions convert_options(const ConvertArgs& a) {
    luImageSequence::ConvertOptions o;
    o.extension = a.format;
    o.color_mode = a.colour;
    o.auto_stretch = !a.no_stretch;
    o.subfolders = a.subfolders;
    // Any FITS depth other than -32 means integer output, including the default 0.
    o.floating = a.bitpix == -32;
    o.adu = a.adu;
    return o;
}

// Returns the first conflict between options, or an empty string. --bitpix -32 without --format
// passes, because the format defaults to fit; --adu without --bitpix fails, because bitpix is then
// 0.
std::string float_problem(const ConvertArgs& a) {
    if (a.adu && a.bitpix != -32)
        return "--adu chooses the units of floating-point output; give it with --bitpix -32";
    if (a.bitpix == -32 && a.format != "fit")
        return "--bitpix -32 writes floating-point FITS: give it with --format fit";
    return {};
}

/// The run's progress, naming each file that could not be read and counting
/// the files that were not converted.
class ConvertProgress : public lumkit::Progress {
public:
    using lumkit::Progress::Progress;
    // Called when a file is given up. It still counts as a step, so the display can reach its
    // total: with 5 files of which 2 are skipped, steps() can end at 5 and skipped_files() at 2.
    // An empty reason prints nothing but is counted all the same.
    void skipped(const std::string& item, const std::string& reason) override {
        if (!reason.empty())
            message(lumkit::with_format_hint(item, reason));
        ++m_skipped;
        advance_to(steps() + 1);
    }
    int skipped_files() const { return m_skipped; }

private:
    int m_skipped = 0;
};

int convert_files(const ConvertArgs& a) {
    if (const std::string problem = float_problem(a); !problem.empty()) {
        std::cerr << "lumkit convert: " << problem << "\n";
        return lumkit::usage;
    }
    // Output names are built from input names in a single folder, so inputs that share a name
    // would overwrite each other.
    if (lumkit::refuse_same_names("convert", a.files, a.out))
        return lumkit::usage;
    const std::string problem = lumkit::prepare_output_folder(a.out);
    if (!problem.empty()) {
        std::cerr << "lumkit convert: " << problem << "\n";
        return lumkit::failed;
    }
    ConvertProgress progress("convert", int(a.files.size()), a.quiet);
    // Receives the number of files done, which is also the index of the next one; after the last
    // file there is none and the text is empty.
    progress.set_describer([&](int done) {
        return done < int(a.files.size())
                   ? std::filesystem::path(a.files[std::size_t(done)]).filename().string()
                   : std::string();
    });
    luImageSequence sequence(&progress);
    const std::list<std::string> files(a.files.begin(), a.files.end());
    sequence.convert(files, convert_options(a), lumkit::folder_prefix(a.out));
    progress.finish();
    // Takes precedence over skipped files: a run that skipped two files and was then interrupted
    // exits as interrupted, not as failed.
    if (progress.cancelled()) {
        std::cerr << "lumkit convert: interrupted after " << progress.steps() << " files\n";
        return lumkit::interrupted;
    }
    // Needed apart from steps(), which counts skipped files as well and so cannot show that some
    // are missing.
    if (progress.skipped_files() > 0) {
        std::cerr << "lumkit convert: " << progress.skipped_files() << " of " << a.files.size()
                  << " files could not be converted\n";
        return lumkit::failed;
    }
    return lumkit::ok;
}

} // namespace

void lumkit::add_convert_command(CLI::App& app, Action& run) {
    auto* cmd = app.add_subcommand("convert", "Convert images into another format, as one colour "
                                              "image, one grey image or three colour planes");
    auto a = std::make_shared<ConvertArgs>();
    cmd->add_option("FILE", a->files, "Images to convert (FITS, TIFF, JPEG, BMP, camera raw)")
        ->required();
    cmd->add_option("-o,--output", a->out, "Output folder (created when missing)")->required();
    // The transform replaces the typed text with the listed spelling, so FIT arrives as fit. The
    // test against "fit" in float_problem relies on that.
    cmd->add_option("--format", a->format, "Output format (default fit)")
        ->transform(CLI::IsMember({"fit", "tif", "jpg", "bmp", "psd"}, CLI::ignore_case));
    const std::map<std::string, int> colours{{"planes", 0}, {"rgb", 1}, {"grey", 2}};
    cmd->add_option("--colour", a->colour,
                    "planes: NAME_b, NAME_g, NAME_r (default); rgb: NAME_rgb; grey: NAME_gr")
        ->transform(CLI::CheckedTransformer(colours, CLI::ignore_case))
        ->option_text("planes|rgb|grey");
    cmd->add_flag("--no-stretch", a->no_stretch,
                  "Keep the levels instead of stretching each image to its own range");
    // The flip and debayer helpers get the subcommand alone; their settings do not pass through
    // ConvertArgs or convert_options.
    lumkit::add_flip_options(*cmd);
    cmd->add_option("--bitpix", a->bitpix,
                    "-32: FITS as 32-bit floats, 0..1 (default 16-bit integers)")
        ->check(CLI::IsMember({-32}));
    cmd->add_flag("--adu", a->adu, "With --bitpix -32: values of the 16-bit range instead of 0..1");
    lumkit::add_debayer_option(*cmd);
    cmd->add_flag("--subfolders", a->subfolders, "Planes go into the subfolders B, G and R");
    cmd->add_flag("-q,--quiet", a->quiet, "Show no progress");
    cmd->footer("Camera raw files are de-mosaiced as --bayer says. Floating-point FITS\n"
                "converted to FITS with --no-stretch, grey with --colour grey or colour with\n"
                "--colour rgb, keep their values. Inputs with the same name\n"
                "(night1/x.fit, night2/x.fit) are refused before anything is written. Exit\n"
                "status 0 when every file was converted, 1 when a file could not be read or\n"
                "written (the others are converted), 2 for a usage error or inputs with the\n"
                "same name, 130 when interrupted (files already written stay).");
    // Parsing stores the work and does not start it. The copied pointer keeps the parsed values
    // alive until the stored closure has run.
    cmd->callback([&run, a] { run = [a] { return convert_files(*a); }; });
}
