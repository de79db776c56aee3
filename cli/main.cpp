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

} // namespace

int main(int argc, char** argv) {
    lu_keep_freed_frames();
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    CLI::App app{"lumkit: the Lumkit imaging engine from the command line"};
    app.set_version_flag("--version", "lumkit " LUMKIT_VERSION);
    app.require_subcommand(1);
    lumkit::Action run;
    lumkit::add_bayer_option(app);
    lumkit::add_hdu_option(app);
    lumkit::add_header_command(app, run);
    lumkit::add_save_command(app, run);
    lumkit::add_stars_command(app, run);
    lumkit::add_stack_command(app, run);
    lumkit::add_avi_command(app, run);
    lumkit::add_avi_create_command(app, run);
    lumkit::add_avi_export_command(app, run);
    lumkit::add_master_command(app, run);
    lumkit::add_calibrate_command(app, run);
    lumkit::add_diff_command(app, run);
    lumkit::add_convert_command(app, run);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? lumkit::ok : lumkit::usage;
    }
    return run ? run_command(app, run) : lumkit::usage;
}
