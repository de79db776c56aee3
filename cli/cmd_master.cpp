/*
 * Combines frames into a master bias, dark or flat through luImageStacker. The KIND argument
 * selects the engine call and also which other masters make sense, which is checked before
 * anything is read. A Progress object is shared with the engine; it drives the display, carries an
 * interruption back, and tells whether a failure has already been explained, so that the closing
 * lines add a message of their own just when it is needed.
 */
#include "commands.h"
#include "inputs.h"
#include "progress.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageStacker.h"

#include <filesystem>
#include <iostream>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

// kind is compared with lower-case words below. The parser's membership test is case-sensitive and
// lets in exactly bias, dark and flat.
struct MasterArgs {
    std::string kind;
    std::string out;
    std::string bias;
    std::string dark;
    int hot_offset = 1000;
    bool hot_simple = false;
    bool quiet = false;
    std::vector<std::string> frames;
};

/// The engine names each frame that it skips; the masters that cannot be read
/// are named here.
void warn_unreadable(const MasterArgs& a) {
    // Warns about a master that exists but does not open; an option left empty or a path that does
    // not exist is passed over here.
    for (const std::string* m : {&a.bias, &a.dark})
        if (!m->empty() && std::filesystem::exists(*m) && !lumkit::can_open(*m))
            std::cerr << "lumkit master: warning: not used: " << lu_open_failure_message(*m)
                      << "\n";
}

// Returns the first conflict, or an empty string. A dark may be given a bias, and a flat both a
// bias and a dark, so neither needs a test.
std::string usage_error(const MasterArgs& a) {
    if (a.kind == "bias" && !(a.bias.empty() && a.dark.empty()))
        return "a master bias takes no --bias or --dark";
    if (a.kind == "dark" && !a.dark.empty())
        return "a master dark takes no --dark";
    return {};
}

int make_master(const MasterArgs& a) {
    if (const std::string e = usage_error(a); !e.empty()) {
        std::cerr << "lumkit master: " << e << "\n";
        return lumkit::usage;
    }
    warn_unreadable(a);
    const std::list<std::string> frames(a.frames.begin(), a.frames.end());
    // The engine steps once per frame after the first, which fixes the size:
    // that one is counted as read before the run starts.
    lumkit::Progress progress("master " + a.kind, int(frames.size()), a.quiet);
    // The count of frames read is the index of the next one. It is 1 from the start, so the first
    // name shown is that of the second frame; at the end of the list the text is empty.
    progress.set_describer([&a](int done) {
        return done < int(a.frames.size())
                   ? std::filesystem::path(a.frames[done]).filename().string()
                   : std::string();
    });
    // With 10 frames the engine makes 9 steps; starting at 1 lets the count end at 10 of 10
    // instead of 9. It comes after the describer is set, so the description is available from the
    // first update.
    progress.advance_to(1);
    luImageStacker stacker(&progress);
    // The braces fill the options by position: the offset comes first, then the simple switch.
    stacker.set_options({a.hot_offset, a.hot_simple});
    bool ok = false;
    if (a.kind == "bias")
        ok = stacker.make_Mbias(a.out, frames);
    else if (a.kind == "dark")
        ok = stacker.make_Mdark(a.out, frames, a.bias);
    else
        ok = stacker.make_Mflat(a.out, frames, a.bias, a.dark);
    // complete() is kept for a master that was made; a failed or interrupted run ends its display
    // with finish().
    if (ok)
        progress.complete();
    else
        progress.finish();
    // Tested ahead of the result, so an interruption gets its own exit status and not the general
    // failure.
    if (progress.cancelled()) {
        std::cerr << "lumkit master: interrupted, nothing written\n";
        return lumkit::interrupted;
    }
    if (ok)
        return lumkit::ok;
    // The general line is printed when no message has named a cause; otherwise it would only
    // repeat the failure.
    if (progress.messages() == 0)
        std::cerr << "lumkit master: " << a.out << " was not written\n";
    return lumkit::failed;
}

} // namespace

void lumkit::add_master_command(CLI::App& app, Action& run) {
    auto* cmd = app.add_subcommand("master", "Make a master bias, dark or flat frame");
    auto a = std::make_shared<MasterArgs>();
    cmd->add_option("KIND", a->kind, "bias, dark or flat")
        ->required()
        ->check(CLI::IsMember({"bias", "dark", "flat"}));
    cmd->add_option("FRAME", a->frames,
                    "Frames to combine; the first fixes size, exposure and "
                    "binning")
        ->required();
    cmd->add_option("-o,--output", a->out, "Master file to write (.fit)")->required();
    cmd->add_option("--bias", a->bias, "Master bias to remove (dark, flat)");
    cmd->add_option("--dark", a->dark, "Master dark, scaled by exposure, to remove (flat)");
    cmd->add_option("--hot-offset", a->hot_offset,
                    "Hot-pixel level above twice the dark's mean (flat; default 1000)")
        ->check(CLI::Range(0, 1 << 30));
    cmd->add_flag("--hot-simple", a->hot_simple, "Hot pixels are those above --hot-offset itself");
    cmd->add_flag("-q,--quiet", a->quiet, "No progress display");
    cmd->footer("The master is the truncated mean of the frames that could be read: each frame\n"
                "that cannot be read is named and skipped, and the first readable one fixes size,\n"
                "exposure and binning; no readable frame is a failure. Dark: the master bias is\n"
                "subtracted from the mean. Flat: the master dark, scaled by the exposure ratio,\n"
                "plus the master bias is subtracted from every flat, and hot pixels of the dark\n"
                "are repaired (a bias without a dark is not applied). Exit status 0 when the\n"
                "master was written, 1 on failure, 130 when interrupted (nothing is written).");
    cmd->callback([&run, a] { run = [a] { return make_master(*a); }; });
}
