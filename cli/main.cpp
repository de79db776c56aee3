#include "commands.h"
#include "inputs.h"
#include "interrupt.h"

#include <lumkit/version.h>

#include "lucore/luFrameMemory.h"

#include <clocale>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

/// The positional arguments of the chosen command (its input files).
void positional_arguments(const CLI::App& app, std::vector<std::string>& out) {
    for (const CLI::Option* option : app.get_options())
        if (option->get_positional())
            out.insert(out.end(), option->results().begin(), option->results().end());
    for (const CLI::App* sub : app.get_subcommands())
        positional_arguments(*sub, out);
}

/// Runs the parsed command; memory running out ends it with a message.
int run_command(const CLI::App& app, const lumkit::Action& run) {
    try {
        const int status = run();
        if (status == lumkit::interrupted)
            lumkit::remove_unfinished_outputs();
        return status;
    } catch (const std::bad_alloc&) {
        std::vector<std::string> inputs;
        positional_arguments(app, inputs);
        std::cerr << "lumkit: " << lumkit::out_of_memory_text(inputs) << "\n";
        lumkit::remove_unfinished_outputs();
        return lumkit::failed;
    }
}

using Adder = void (*)(CLI::App&, lumkit::Action&);

/// The commands by name; "avi" with its own subcommands.
struct Command {
    const char* name;
    std::vector<Adder> adders;
};

const std::vector<Command>& commands() {
    static const std::vector<Command> all{
        {"header", {lumkit::add_header_command}},
        {"save", {lumkit::add_save_command}},
        {"stars", {lumkit::add_stars_command}},
        {"stack", {lumkit::add_stack_command}},
        {"avi",
         {lumkit::add_avi_command, lumkit::add_avi_create_command, lumkit::add_avi_export_command}},
        {"master", {lumkit::add_master_command}},
        {"calibrate", {lumkit::add_calibrate_command}},
        {"diff", {lumkit::add_diff_command}},
        {"convert", {lumkit::add_convert_command}},
    };
    return all;
}

/// The command the arguments name: the first word that is no option (nor
/// the value of --bayer or --hdu); null when it names none, so that the help and
/// the error messages know every command.
const Command* named_command(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--bayer" || word == "--hdu") {
            ++i;
            continue;
        }
        if (word.empty() || word[0] == '-')
            continue;
        for (const Command& c : commands())
            if (word == c.name)
                return &c;
        return nullptr;
    }
    return nullptr;
}

/// Sets up the named command only (building all of them is most of the
/// start-up of a short command), or every command.
void add_commands(CLI::App& app, lumkit::Action& run, const Command* named) {
    for (const Command& c : commands())
        if (!named || named == &c)
            for (Adder add : c.adders)
                add(app, run);
}

} // namespace

int main(int argc, char** argv) {
    lu_keep_freed_frames();
    // The system's messages (strerror) in the user's language and character
    // set; numbers, dates and everything else stay in the C locale. Taking
    // only these two categories spares reading a dozen locale files at start.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    CLI::App app{"lumkit: the Lumkit imaging engine from the command line"};
    app.set_version_flag("--version", "lumkit " LUMKIT_VERSION);
    app.require_subcommand(1);
    lumkit::Action run;
    lumkit::add_bayer_option(app);
    lumkit::add_hdu_option(app);
    add_commands(app, run, named_command(argc, argv));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? lumkit::ok : lumkit::usage;
    }
    return run ? run_command(app, run) : lumkit::usage;
}
