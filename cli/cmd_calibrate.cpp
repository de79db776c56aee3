/*
 * Calibrates light frames with master frames through luImageStacker and lists the files written on
 * standard output. Before the engine starts, the run refuses option and name conflicts, prepares
 * the folder and warns about inputs that do not open. The engine reports in three ways that are
 * combined at the end: its return value, the list of written names, and the Progress object, which
 * knows about cancelling and about messages already printed. Warnings and errors go to standard
 * error, so the list of names can be piped.
 */
#include "commands.h"
#include "inputs.h"
#include "output_folder.h"
#include "progress.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageStacker.h"

#include <filesystem>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// An empty master path means that the master was not given; at least one of the three has to be
// set.
struct CalibrateArgs {
    std::string out;
    std::string bias;
    std::string dark;
    std::string flat;
    luImageStacker::cal_name_style names = luImageStacker::default_names;
    int hot_offset = 1000;
    bool hot_simple = false;
    bool quiet = false;
    std::vector<std::string> lights;
};

/// Lights that cannot be read are skipped; masters that cannot be read are not used.
void warn_unreadable(const CalibrateArgs& a) {
    for (std::size_t i : lumkit::unopenable(a.lights, 1))
        if (!lumkit::can_open(a.lights[i]))
            std::cerr << "lumkit calibrate: warning: skipped: "
                      << lu_open_failure_message(a.lights[i]) << "\n";
    // A master that does not exist gets no warning here; the test covers files that are present
    // but do not open.
    for (const std::string* m : {&a.bias, &a.dark, &a.flat})
        if (!m->empty() && std::filesystem::exists(*m) && !lumkit::can_open(*m))
            std::cerr << "lumkit calibrate: warning: not used: " << lu_open_failure_message(*m)
                      << "\n";
}

int calibrate(const CalibrateArgs& a) {
    if (a.bias.empty() && a.dark.empty() && a.flat.empty()) {
        std::cerr << "lumkit calibrate: give at least one of --bias, --dark and --flat\n";
        return lumkit::usage;
    }
    // Default names come from the light's own name, so night1/x.fit and night2/x.fit would both
    // become x_cal.fit in the one output folder. The iris style numbers its files and skips this
    // test. It runs before the folder is prepared, so a refusal leaves the disk as it was.
    if (a.names == luImageStacker::default_names &&
        lumkit::refuse_same_names("calibrate", a.lights, a.out))
        return lumkit::usage;
    if (const std::string problem = lumkit::prepare_output_folder(a.out); !problem.empty()) {
        std::cerr << "lumkit calibrate: " << problem << "\n";
        return lumkit::failed;
    }
    const std::string prefix = lumkit::folder_prefix(a.out);
    warn_unreadable(a);
    const std::list<std::string> lights(a.lights.begin(), a.lights.end());
    lumkit::Progress progress("calibrate", int(lights.size()), a.quiet);
    // The number of finished lights is also the index of the one in work. Once all are done there
    // is no such light, hence the bound check and the empty text.
    progress.set_describer([&a](int done) {
        return done < int(a.lights.size())
                   ? std::filesystem::path(a.lights[done]).filename().string()
                   : std::string();
    });
    // The stacker keeps reporting to this progress object, so the progress is declared first and
    // outlives it.
    luImageStacker stacker(&progress);
    stacker.set_options({a.hot_offset, a.hot_simple});
    std::list<std::string> written;
    const bool ok =
        stacker.calibrate_Light(lights, a.bias, a.dark, a.flat, prefix, a.names, written);
    progress.finish();
    // Printed before the outcome is examined, so files finished before an interruption or a
    // failure are listed too.
    for (const std::string& name : written)
        std::cout << name << "\n";
    if (progress.cancelled()) {
        std::cerr << "lumkit calibrate: interrupted after " << written.size() << " of "
                  << lights.size() << " lights\n";
        return lumkit::interrupted;
    }
    // Fallback for a failure about which nothing has been printed: it explains the first light.
    // front() has an element because LIGHT is a required option.
    if (!ok && progress.messages() == 0)
        std::cerr << lu_open_failure_message(a.lights.front()) << "\n";
    // With 10 lights and 8 names written this reports 2 of 10 and fails even when the engine
    // returned true; in that case the missing ones are put down to reading. The comparison also
    // keeps the unsigned subtraction from wrapping.
    if (written.size() < lights.size()) {
        std::cerr << "lumkit calibrate: " << lights.size() - written.size() << " of "
                  << lights.size() << " lights were not written"
                  << (ok ? " (they could not be read)" : "") << "\n";
        return lumkit::failed;
    }
    // A full list of names is not enough for success: the engine's own result still decides.
    return ok ? lumkit::ok : lumkit::failed;
}

} // namespace

void lumkit::add_calibrate_command(CLI::App& app, Action& run) {
    auto* cmd = app.add_subcommand("calibrate", "Calibrate light frames with master frames");
    auto a = std::make_shared<CalibrateArgs>();
    const std::map<std::string, luImageStacker::cal_name_style> styles{
        {"default", luImageStacker::default_names}, {"iris", luImageStacker::iris_names}};
    cmd->add_option("LIGHT", a->lights, "Light frames, in order")->required();
    cmd->add_option("-o,--output", a->out, "Folder for the calibrated lights (created)")
        ->required();
    cmd->add_option("--bias", a->bias, "Master bias");
    cmd->add_option("--dark", a->dark, "Master dark, scaled by the lights' exposure");
    cmd->add_option("--flat", a->flat, "Master flat");
    cmd->add_option("--names", a->names, "default: NAME_cal.fit; iris: PREFIXcal_N.fit")
        ->transform(CLI::CheckedTransformer(styles, CLI::ignore_case));
    // The upper bound, 1073741824, still fits in the int that receives it.
    cmd->add_option("--hot-offset", a->hot_offset,
                    "Hot-pixel level above twice the dark's mean (default 1000)")
        ->check(CLI::Range(0, 1 << 30));
    cmd->add_flag("--hot-simple", a->hot_simple, "Hot pixels are those above --hot-offset itself");
    cmd->add_flag("-q,--quiet", a->quiet, "No progress display");
    cmd->footer("Each light: bias and exposure-scaled dark subtracted, divided by the flat\n"
                "normalised to its mean, hot pixels of the dark repaired from their 5 x 5\n"
                "neighbours; binned lights are brought to the masters' size first. Writes 16-bit\n"
                "FITS files and lists on standard output those that were written; a light that\n"
                "cannot be written is reported with the reason and the others go on. Exit\n"
                "status 0 when every light was calibrated, 1 on failure (also when a light\n"
                "could not be read or written), 130 when interrupted (earlier files are kept).");
    cmd->callback([&run, a] { run = [a] { return calibrate(*a); }; });
}
