/*
 * Adds the "export" subcommand below "avi" and runs it. Parsing fills a shared argument struct and
 * stores a closure in the caller's Action; the video is opened when that closure runs. The run
 * first opens the AVI to count its frames, then prepares the folder and hands the whole job to
 * luImageSequence. The exit status is worked out afterwards from the Progress object that both
 * sides share, by comparing its steps with the frame count.
 */
#include "commands.h"
#include "inputs.h"
#include "output_folder.h"
#include "progress.h"

#include "luclip/luAviFile.h"
#include "lucore/luHeaderSummary.h"
#include "lucore/luImageSequence.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

namespace {

struct AviExportArgs {
    std::string avi;
    std::string out;
    luImageSequence::AviExportOptions options;
    bool quiet = false;
};

/// The number of frames of the video, 0 when it cannot be read (the reader
/// has then printed why).
int count_frames(const std::string& avi) {
    std::unique_ptr<luAviFile> reader(luAviFile::open(avi));
    return reader && reader->is_valid() ? reader->frame_count() : 0;
}

// Takes its arguments by value because an empty basename is filled in below; the struct shared
// with the command stays as parsed.
int export_avi(AviExportArgs a) {
    // Asked first, so that a file that exists but cannot be read is reported with its own reason
    // instead of the general message below.
    if (const std::string problem = lumkit::present_but_unreadable(a.avi); !problem.empty()) {
        std::cerr << "lumkit avi export: " << problem << "\n";
        return lumkit::failed;
    }
    const int frames = count_frames(a.avi);
    if (frames < 1) {
        std::cerr << "lumkit avi export: cannot read " << a.avi << "\n";
        return lumkit::failed;
    }
    const std::string problem = lumkit::prepare_output_folder(a.out);
    if (!problem.empty()) {
        std::cerr << "lumkit avi export: " << problem << "\n";
        return lumkit::failed;
    }
    // stem() drops the folder and the last extension: night1/mars.avi gives mars, and the first
    // frame is then mars_0000.fit.
    if (a.options.basename.empty())
        a.options.basename = std::filesystem::path(a.avi).stem().string();
    lumkit::Progress progress("avi export", frames, a.quiet);
    luImageSequence sequence(&progress);
    sequence.AviExport(a.avi, a.options, lumkit::folder_prefix(a.out));
    progress.finish();
    // Tested before the step count: an interrupted run can also fall short of the frame count and
    // would then be reported as a decoding failure.
    if (progress.cancelled()) {
        std::cerr << "lumkit avi export: interrupted after " << progress.steps() << " frames\n";
        return lumkit::interrupted;
    }
    if (progress.steps() < frames) {
        std::cerr << "lumkit avi export: " << frames - progress.steps() << " of " << frames
                  << " frames could not be decoded or written\n";
        return lumkit::failed;
    }
    return lumkit::ok;
}

} // namespace

void lumkit::add_avi_export_command(CLI::App& app, Action& run) {
    // CLI11 throws here when "avi" has not been added to the app yet, so that command must be
    // registered first.
    CLI::App* avi = app.get_subcommand("avi");
    auto* cmd = avi->add_subcommand("export", "Write every frame of an AVI video as an unsigned "
                                              "16-bit FITS file BASENAME_0000.fit, ...");
    auto a = std::make_shared<AviExportArgs>();
    luImageSequence::AviExportOptions& o = a->options;
    cmd->add_option("FILE", a->avi, "AVI video to read")->required();
    cmd->add_option("-o,--output", a->out, "Output folder (created when missing)")->required();
    cmd->add_option("--basename", o.basename, "Start of the file names (default: the AVI's name)");
    const std::map<std::string, int> channels{{"grey", 0}, {"raw-y", 1}};
    cmd->add_option("--channel", o.channel,
                    "grey: luminance of colour frames (default); raw-y: the stored 8-bit "
                    "sensor values of raw cameras")
        ->transform(CLI::CheckedTransformer(channels, CLI::ignore_case))
        ->option_text("grey|raw-y");
    cmd->add_flag("--stretch16", o.stretch16, "Multiply by 256 to fill the 16-bit range");
    // The curve uses 1/G, so zero is refused along with negative values.
    cmd->add_option("--gamma", o.gamma, "Gamma G of the curve T*(v/T)^(1/G) (default 1)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--exposure", o.exposure, "Exposure in seconds written to every frame")
        ->check(CLI::Range(0.0, 86400.0));
    cmd->add_flag("-q,--quiet", a->quiet, "Show no progress");
    cmd->footer("Exit status 0 when every frame was written, 1 when the video cannot be read or\n"
                "a frame could not be decoded or written, 130 when interrupted.");
    // The closure copies the shared pointer, which keeps the option targets alive after this
    // function returns; run is captured by reference, so the caller's Action must still exist
    // during parsing.
    cmd->callback([&run, a] { run = [a] { return export_avi(*a); }; });
}
