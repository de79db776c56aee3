/*
 * Turns the parsed options of the stack command into one run of luImageMatcher, and the outcome of
 * that run into text and an exit status. add_stack_command binds the options to a shared StackArgs
 * and stores an action; when it runs, stack() checks the arguments, passes them to the engine
 * through install_options and calls align_stack_images with a StackProgress. The engine's settings
 * are process-wide, so they have to be in place before the matcher works. Afterwards report()
 * compares the result list with the frames asked for, or failure() explains what went wrong.
 */
#include "commands.h"
#include "inputs.h"
#include "progress.h"

#include "lucore/luDebayer.h"
#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"
#include "lucore/luStackMethod.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <list>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// The stack was written, but frames were rejected or could not be read.
constexpr int partial = 3;

// The initialisers are the values of a run whose command line leaves the options out. Some also
// serve as "not given" in later tests: an empty out, a keep_best of 100 and a max_fwhm of 0.
// Change one of these only together with alignment_conflict, run_steps and stack().
struct StackArgs {
    std::vector<std::string> frames;
    std::string out;
    int threshold = 20;
    double tolerance = 1.0;
    bool no_translate = false;
    bool no_rotate = false;
    bool no_scale = false;
    bool resample = false;
    bool save_aligned = false;
    bool no_stacked = false;
    bool no_log = false;
    bool no_normalise = false;
    int bitpix = 40;
    bool quiet = false;
    std::string method = "sum";
    // Low factor first, high factor second; install_options reads both by index, so the vector
    // must hold two values.
    std::vector<double> kappa{3.0, 3.0};
    std::string norm = "none";
    bool cosmetic = false;
    std::string align = "stars";
    bool debayer = false;
    std::string reference = "first";
    bool quality = false;
    double keep_best = 100.0;
    double max_fwhm = 0.0;
};

/// The first frame's name without its last four characters, then "_stk.fit",
/// in the first frame's folder.
std::string default_output(const std::string& first) {
    const fs::path p(first);
    std::string name = p.filename().string();
    // "light_01.fit" has 12 characters, so 8 remain and the result is "light_01_stk.fit". A name
    // of four characters or fewer becomes empty: subtracting 4 from a smaller unsigned size would
    // wrap round to a huge length.
    name.resize(name.size() > 4 ? name.size() - 4 : 0);
    return (p.parent_path() / (name + "_stk.fit")).string();
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Compares the files and not the spelling, so "a.fit" and "./a.fit" match, as does a link to
    // the same file. With an error_code the call returns false on failure instead of throwing,
    // which covers an output that does not exist yet.
    return fs::equivalent(a, b, ec);
}

/// An input frame that the run would overwrite, or "".
std::string clobbered_input(const StackArgs& a) {
    for (const auto& frame : a.frames) {
        // A path is compared only if this run would write it. The log's name is OUT with ".txt"
        // appended, not substituted: "m.fit" gives "m.fit.txt".
        if (!a.no_stacked && same_file(frame, a.out))
            return frame;
        if (!a.no_log && same_file(frame, a.out + ".txt"))
            return frame;
    }
    return {};
}

/// Why the folder of OUT cannot take the stack and its log, or "".
std::string output_folder_problem(const std::string& out) {
    const fs::path folder = fs::path(out).parent_path();
    // A bare file name has an empty parent path, which stands for the current folder; "." gives
    // the calls below a path they can test.
    const std::string dir = folder.empty() ? "." : folder.string();
    std::error_code ec;
    if (!fs::exists(dir, ec))
        return "the output folder " + dir + " does not exist";
    if (!fs::is_directory(dir, ec))
        return dir + " is not a folder";
    // Creating a file in a folder takes search permission as well as write permission, hence both
    // bits.
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return "cannot write to " + dir + ": " + std::strerror(errno);
    return {};
}

/// The progress of a stack run. With --quiet the engine's messages are held
/// back: a run that succeeds prints nothing, one that fails shows them.
class StackProgress : public lumkit::Progress {
public:
    StackProgress(int total, bool quiet) : Progress("stack", total, quiet), m_hold(quiet) {}

    void message(const std::string& text) override {
        // Counted before the choice below, so held messages count too: failure() reads a count of
        // 0 as "the engine gave no reason", with or without --quiet.
        ++m_count;
        if (m_hold)
            m_held.push_back(text);
        else
            Progress::message(text);
    }
    int count() const { return m_count; }
    void show_held() {
        for (const std::string& text : m_held)
            std::cerr << text << "\n";
        // Emptied after printing, so a second call does not repeat the messages.
        m_held.clear();
    }

private:
    bool m_hold;
    int m_count = 0;
    std::vector<std::string> m_held;
};

// Copies the options into the engine's process-wide settings. The --no-... flags are turned round
// here, because the constructors take what is to be done, not what is to be left out. Values are
// not checked again; the validators in add_stack_command have limited them.
void install_options(const StackArgs& a) {
    luStarMap::set_limit_percent(std::uint32_t(a.threshold));
    luTriangleMap::set_transform_options(
        luTriangleMap::TransformOptions(!a.no_translate, !a.no_rotate, !a.no_scale, a.tolerance));
    luImageMatcher::MatcherOptions options(a.resample, a.save_aligned, !a.no_stacked, !a.no_log);
    options.set_save_normalised(!a.no_normalise);
    options.set_bitpix(bitpix_options(a.bitpix));
    luImageMatcher::set_matcher_options(options);
    luStackMethodOptions method;
    // The results of the two parsers are not looked at, since IsMember lets through only listed
    // names. A name added to those lists must therefore be known to the parser as well.
    lu_parse_stack_method(a.method, method.method);
    lu_parse_stack_norm(a.norm, method.norm);
    method.kappa_low = a.kappa[0];
    method.kappa_high = a.kappa[1];
    method.cosmetic = a.cosmetic;
    // A word other than "planetary" selects the stars, and one other than "best" the first frame
    // below; a third choice needs its own branch here as well as an entry in its IsMember list.
    method.align = a.align == "planetary" ? luAlignMode::planetary : luAlignMode::stars;
    method.colour = a.debayer;
    lu_set_fits_debayer(a.debayer);
    method.reference = a.reference == "best" ? luReferenceChoice::best : luReferenceChoice::first;
    method.quality = a.quality;
    method.keep_best = a.keep_best;
    method.max_fwhm = a.max_fwhm;
    lu_set_stack_method_options(method);
}

std::string file_name(const std::string& path) {
    return fs::path(path).filename().string();
}

/// Per-frame outcome on standard output, unreadable frames on standard error
/// (neither with --quiet). Returns the number of frames that were not stacked.
int report(const StackArgs& a, const luImageMatcher::result_list& results,
           const std::list<std::string>& dropped) {
    // Paths that the engine returned an outcome for. They are compared as plain strings with
    // a.frames, so the engine must be given the paths exactly as they stand there.
    std::set<std::string> seen;
    const std::set<std::string> left_by_quality(dropped.begin(), dropped.end());
    int left_out = 0;
    for (const auto& [path, accepted] : results) {
        seen.insert(path);
        left_out += accepted ? 0 : 1;
        // Acceptance is tested first; the list of dropped frames only decides which word a frame
        // that was not accepted gets. Both kinds count the same in left_out.
        const char* outcome = accepted                      ? "accepted  "
                              : left_by_quality.count(path) ? "dropped   "
                                                            : "rejected  ";
        if (!a.quiet)
            std::cout << outcome << file_name(path) << "\n";
    }
    for (const auto& frame : a.frames) {
        if (seen.count(frame))
            continue;
        // A frame without an outcome counts as left out even with --quiet, because the exit status
        // depends on the number. With 10 frames, 8 accepted, 1 rejected and 1 without an outcome,
        // the loops add 1 and 1, and stack() prints "Stacked 8 of 10" and returns 3.
        ++left_out;
        if (a.quiet)
            continue;
        // Opened again just to learn the reason. If it opens this time there is no reason to show,
        // and the path alone is printed.
        const std::unique_ptr<luImageFile> probe = lumkit::open_image(frame);
        std::cerr << "lumkit stack: skipped " << (probe ? frame : lumkit::open_failure(frame))
                  << "\n";
    }
    return left_out;
}

/// The engine names what it could not write; what is left to say is a
/// reference that cannot be read, or a failure that came without a reason.
int failure(const StackArgs& a, StackProgress& progress) {
    // Held messages come first, so that with --quiet the engine's own explanation stands above the
    // lines added here.
    progress.show_held();
    // The first frame is probed on each failure, even if the engine has already sent messages; the
    // general "could not write" line appears only if this frame opens and no message came.
    const std::unique_ptr<luImageFile> reference = lumkit::open_image(a.frames.front());
    if (!reference)
        std::cerr << "lumkit stack: cannot read the reference frame\n"
                  << lumkit::open_failure(a.frames.front()) << "\n";
    else if (progress.count() == 0)
        std::cerr << "lumkit stack: could not write " << a.out << "\n";
    return lumkit::failed;
}

/// Options that only one way of aligning takes; "" when they fit together.
std::string alignment_conflict(const StackArgs& a) {
    const bool planetary = a.align == "planetary";
    // Compares values, not whether an option was typed: --keep-best 100 passes with --align
    // planetary because it leaves out nothing.
    if (planetary && (a.quality || a.keep_best < 100.0 || a.max_fwhm > 0.0))
        return "--quality, --keep-best and --max-fwhm measure stars: they need --align stars";
    if (!planetary && a.reference == "best")
        return "--reference best picks the sharpest frame of --align planetary";
    return {};
}

/// Steps of the run: with --keep-best every frame is measured beforehand.
int run_steps(const StackArgs& a, int n) {
    // Ranking by FWHM or by sharpness takes one extra pass over the frames. For 10 frames the run
    // has 30 steps with it and 20 without. The describer in stack() derives the length of that
    // pass from this total, so the two must agree.
    const bool ranks = a.keep_best < 100.0 || a.reference == "best";
    return (ranks ? 3 : 2) * n;
}

// Takes its own copy of the arguments because it fills in the default output name. The checks run
// before the engine is touched, and that name is settled before those that look at the output
// path. A bad combination of arguments returns usage, an unsuitable folder returns failed.
int stack(StackArgs a) {
    if (const std::string conflict = alignment_conflict(a); !conflict.empty()) {
        std::cerr << "lumkit stack: " << conflict << "\n";
        return lumkit::usage;
    }
    if (a.out.empty())
        a.out = default_output(a.frames.front());
    const std::string ext = lu_lower_extension(a.out);
    // The extension matters only when a stack is written; with --no-stacked, OUT merely supplies
    // the folder and the base of other names.
    if (!a.no_stacked && ext != ".fit" && ext != ".fts") {
        std::cerr << "lumkit stack: the stack is written as FITS; OUT must end in .fit or .fts\n";
        return lumkit::usage;
    }
    if (const std::string input = clobbered_input(a); !input.empty()) {
        std::cerr << "lumkit stack: refusing to overwrite the input frame " << input << "\n";
        return lumkit::usage;
    }
    if (const std::string problem = output_folder_problem(a.out); !problem.empty()) {
        std::cerr << "lumkit stack: " << problem << "\n";
        return lumkit::failed;
    }
    // Must come before align_stack_images, which works with the settings installed here.
    install_options(a);
    const std::list<std::string> files(a.frames.begin(), a.frames.end());
    const int n = int(files.size());
    luImageMatcher::result_list results;
    const int steps = run_steps(a, n);
    StackProgress progress(steps, a.quiet);
    // Translates the number of finished steps into the work now under way. With 10 frames and 30
    // steps, first is 10: 0 to 9 are "measuring", 10 to 19 "aligning" frames 0 to 9, 20 to 29
    // "stacking", and 30 gives an empty text. Without ranking first is 0 and the measuring branch
    // is never taken. The lambda refers to the local a, so it must not be called after stack()
    // returns.
    progress.set_describer([&a, n, steps](int done) {
        const int first = steps - 2 * n;
        if (done < first)
            return "measuring " + file_name(a.frames[std::size_t(done)]);
        done -= first;
        return done < n ? "aligning " + file_name(a.frames[std::size_t(done)])
                        : std::string(done < 2 * n ? "stacking" : "");
    });
    luImageMatcher matcher(&progress);
    const bool ok = matcher.align_stack_images(a.out, files, results);
    // Ends the progress display before the summary or an error is printed.
    progress.finish();
    // Tested before ok, so that an interrupted run returns 130 whether or not the engine reported
    // success.
    if (progress.cancelled()) {
        std::error_code ec;
        if (ok && !a.no_stacked) {
            fs::remove(a.out, ec);
            fs::remove(a.out + ".txt", ec);
        }
        std::cerr << "lumkit stack: interrupted, no stack written\n";
        return lumkit::interrupted;
    }
    if (!ok)
        return failure(a, progress);
    // Called with --quiet as well: it then prints nothing, but its count still decides between the
    // statuses 0 and 3.
    const int left_out = report(a, results, matcher.dropped());
    if (!a.quiet) {
        if (!a.no_stacked)
            std::cout << "Stacked " << (n - left_out) << " of " << n << " frames: " << a.out
                      << "\n";
        if (!a.no_log)
            std::cout << "Log: " << a.out << ".txt\n";
    }
    return left_out > 0 ? partial : lumkit::ok;
}

} // namespace

void lumkit::add_stack_command(CLI::App& app, Action& run) {
    auto* cmd = app.add_subcommand("stack", "Align frames on the first one by their stars and "
                                            "add them up");
    // Shared because parsing happens after this function has returned: the options write into the
    // object, and the callback and the stored action keep it alive until the run.
    auto a = std::make_shared<StackArgs>();
    // required() also guarantees that frames.front() exists wherever the code above uses it.
    cmd->add_option("FRAME", a->frames, "Frames to stack; the first is the reference")->required();
    cmd->add_option("-o,--output", a->out,
                    "Stacked FITS file (default: the first frame's name without its last four "
                    "characters, then \"_stk.fit\", in its folder); the log is OUT.txt");
    cmd->add_option("--threshold", a->threshold,
                    "Star detection threshold in percent (10..100, default 20)")
        ->check(CLI::Range(10, 100));
    cmd->add_option("--tolerance", a->tolerance,
                    "Largest distance in pixels at which stars still match (default 1.0)")
        ->check(CLI::PositiveNumber);
    cmd->add_flag("--no-translate", a->no_translate, "Force the offsets to 0");
    cmd->add_flag("--no-rotate", a->no_rotate, "Force the rotation to 0");
    cmd->add_flag("--no-scale", a->no_scale, "Force the scale to 1");
    cmd->add_flag("--resample", a->resample, "Bring binned (NxN) frames to unbinned (1x1) size");
    // The pointer is kept for --debayer below, which excludes this option; giving both is then a
    // parse error and the run never starts.
    auto* save_aligned = cmd->add_flag("--save-aligned", a->save_aligned,
                                       "Also save every aligned frame as NAME_alg beside OUT");
    cmd->add_flag("--no-stacked", a->no_stacked, "Do not write the stacked image");
    cmd->add_flag("--no-log", a->no_log, "Do not write the log file");
    cmd->add_flag("--no-normalise", a->no_normalise,
                  "Write the raw sums instead of scaling the largest to the top of the range");
    cmd->add_option("--bitpix", a->bitpix,
                    "Stacked file format: 40 32-bit, 20 unsigned 16-bit, 16 signed 16-bit "
                    "(default 40)")
        ->check(CLI::IsMember({40, 20, 16}));
    cmd->add_option("--method", a->method,
                    "How the aligned frames are combined: sum (default), mean, median, sigma "
                    "(sigma clipping) or winsor (winsorized sigma clipping)")
        ->check(CLI::IsMember({"sum", "mean", "median", "sigma", "winsor"}));
    // Exactly two values are taken, so in "--kappa 2 3 a.fit b.fit" the file names remain frames,
    // and install_options can read index 0 and 1.
    cmd->add_option("--kappa", a->kappa,
                    "LOW HIGH: sigma and winsor drop values more than LOW sigma below or HIGH "
                    "sigma above the median (default 3 3)")
        ->expected(2)
        ->check(CLI::PositiveNumber);
    cmd->add_option("--norm", a->norm,
                    "Bring every frame to the reference's level before combining, by its median "
                    "(add, mul) or median and MAD (addscale); none is the default")
        ->check(CLI::IsMember({"none", "add", "mul", "addscale"}));
    cmd->add_option("--align", a->align,
                    "stars (default): by the stars' triangles; planetary: by a global phase "
                    "correlation, translation only, for the Sun, the Moon and planets")
        ->check(CLI::IsMember({"stars", "planetary"}));
    cmd->add_option("--reference", a->reference,
                    "With --align planetary: first (default) or best, the sharpest frame by the "
                    "energy of its Laplacian")
        ->check(CLI::IsMember({"first", "best"}));
    cmd->add_flag("--quality", a->quality,
                  "Measure every frame (stars found, median FWHM and roundness, sky median and "
                  "noise) and add the figures to the log");
    cmd->add_option("--keep-best", a->keep_best,
                    "PCT: stack only the best PCT percent of the frames by FWHM (measures "
                    "every frame once more beforehand)")
        ->check(CLI::Validator(
            [](std::string& text) {
                // Text that is no number becomes 0 and is refused by the lower bound; NaN fails
                // both comparisons. An empty string tells CLI11 that the value is accepted, any
                // other text is its error message.
                const double v = std::strtod(text.c_str(), nullptr);
                return v > 0.0 && v <= 100.0 ? std::string()
                                             : "PCT must be above 0 and at most 100";
            },
            "PCT in (0, 100]"));
    cmd->add_option("--max-fwhm", a->max_fwhm,
                    "PX: leave out the frames whose median FWHM exceeds PX pixels")
        ->check(CLI::PositiveNumber);
    cmd->add_flag("--cosmetic", a->cosmetic,
                  "Remove single-pixel peaks (hot pixels, cosmic rays) before the stars are "
                  "found; the stacked pixels keep them");
    cmd->add_flag("--debayer", a->debayer,
                  "De-mosaic FITS frames of colour sensors (BAYERPAT) as --bayer says and write "
                  "an RGB stack: 16-bit, NAXIS3 = 3, the colours stacked apart")
        ->excludes(save_aligned);
    cmd->add_flag("-q,--quiet", a->quiet, "No progress and no per-frame summary");
    cmd->footer(
        "Progress goes to standard error; Ctrl+C stops the run and leaves no stacked file.\n"
        "The log takes its name only with the stack: a failed or interrupted run leaves an\n"
        "older log as it was. With --quiet nothing is printed unless the run fails.\n"
        "Exit status: 0 every frame was stacked; 3 the stack was written but some frames\n"
        "were rejected (see the log) or could not be read; 1 failure (the reference cannot\n"
        "be read, the output folder is missing, the stack, an aligned copy or the log cannot\n"
        "be written, every frame was left out by its quality); 2 usage error; 130 interrupted.");
    // Parsing only stores the action. The caller's run is captured by reference and must therefore
    // live until parsing is over; the stored action itself holds just the shared arguments.
    cmd->callback([&run, a] { run = [a] { return stack(*a); }; });
}
