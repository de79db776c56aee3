/*
 * Adds avi create, which writes a list of images as the frames of one video. The options are
 * parsed into a shared AviCreateArgs, and the stored action later hands them to luImageSequence. A
 * Progress object counts the frames and carries cancellation, and its state together with the
 * result of saveToAvi decides the messages and the exit status.
 */
#include "commands.h"
#include "inputs.h"
#include "progress.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageSequence.h"

#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct AviCreateArgs {
    std::vector<std::string> files;
    std::string out;
    luImageSequence::AviOptions options = defaults();
    bool quiet = false;

    // Sets only the method and the offsets; every other option keeps the value
    // luImageSequence::AviOptions gives it. Method 2 is DynBW in the name table below.
    static luImageSequence::AviOptions defaults() {
        luImageSequence::AviOptions o;
        o.method = 2;
        o.offset1 = 0;
        o.offset2 = 0;
        return o;
    }
};

int create_avi(const AviCreateArgs& a) {
    const std::list<std::string> files(a.files.begin(), a.files.end());
    lumkit::Progress progress("avi create", int(files.size()), a.quiet);
    luImageSequence sequence(&progress);
    lumkit::forget_earlier_errors();
    const bool ok = sequence.saveToAvi(files, a.options, a.out);
    // One step counts as one frame written; taken before complete() or finish() closes the
    // display.
    const int frames = progress.steps();
    if (ok && !progress.cancelled())
        progress.complete();
    else
        progress.finish();
    // Tested before cancellation, so a run that both failed and was cancelled returns failed, not
    // interrupted.
    if (!ok) {
        // Gives a reason only when the run reported none itself. front() needs a non-empty list,
        // which the required FILE option ensures.
        if (progress.messages() == 0)
            std::cerr << lumkit::open_failure(files.front()) << "\n";
        if (frames > 0)
            std::cerr << "lumkit avi create: stopped; " << a.out << " holds the " << frames
                      << " frames written\n";
        else
            std::cerr << "lumkit avi create: no video written\n";
        return lumkit::failed;
    }
    if (progress.cancelled()) {
        std::cerr << "lumkit avi create: interrupted; " << a.out << " holds the " << frames
                  << " frames written\n";
        return lumkit::interrupted;
    }
    // The run succeeded but skipped files: with 10 files and 8 steps it reports 2 of 10
    // unreadable. The video stays, yet the status is failed so that scripts notice the gap.
    if (frames < int(files.size())) {
        std::cerr << "lumkit avi create: " << files.size() - frames << " of " << files.size()
                  << " files could not be read; " << a.out << " holds " << frames << " frames\n";
        return lumkit::failed;
    }
    return lumkit::ok;
}

} // namespace

void lumkit::add_avi_create_command(CLI::App& app, Action& run) {
    // The avi command must already be registered: CLI11 throws when the subcommand is not found.
    CLI::App* avi = app.get_subcommand("avi");
    auto* cmd = avi->add_subcommand("create", "Write images (a FITS sequence) as the frames of an "
                                              "uncompressed 24-bit AVI video");
    auto a = std::make_shared<AviCreateArgs>();
    // Refers into the shared arguments, so the options bound to it stay valid as long as the
    // callback holds them.
    luImageSequence::AviOptions& o = a->options;
    cmd->add_option("FILE", a->files, "Frames in video order; the first sets the frame size")
        ->required();
    cmd->add_option("-o,--output", a->out, "AVI file to write (replaced when it exists)")
        ->required();
    cmd->add_option("--fps", o.fps, "Frames per second (default 5)")->check(CLI::Range(1, 1000));
    const std::map<std::string, int> methods{
        {"FixBW", 0}, {"DynBB", 1}, {"DynBW", 2}, {"DynWW", 3}};
    cmd->add_option("--method", o.method,
                    "Levels black..white of each frame: FixBW offset1..offset2; DynBB "
                    "min+offset1..min+offset2; DynBW min+offset1..max-offset2 (default); "
                    "DynWW max-offset1..max-offset2")
        ->transform(CLI::CheckedTransformer(methods, CLI::ignore_case))
        ->option_text("FixBW|DynBB|DynBW|DynWW");
    cmd->add_option("--offset1", o.offset1, "First level parameter (default 0)");
    cmd->add_option("--offset2", o.offset2, "Second level parameter (default 0)");
    cmd->add_option("--gamma", o.gamma, "Gamma of every frame, 1 = none (default 1)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--resample", o.resample, "Resampling factor, e.g. 0.5 (default none)")
        ->check(CLI::PositiveNumber);
    lumkit::add_flip_options(*cmd);
    lumkit::add_debayer_option(*cmd);
    cmd->add_flag("-q,--quiet", a->quiet, "Show no progress");
    cmd->footer("Files that cannot be read are skipped. Exit status 0 when every file became a\n"
                "frame, 1 on failure or skipped files, 130 when interrupted (the video then\n"
                "holds the frames written so far).");
    cmd->callback([&run, a] { run = [a] { return create_avi(*a); }; });
}
