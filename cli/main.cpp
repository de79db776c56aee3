#include "commands.h"

#include <lumkit/version.h>

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    CLI::App app{"lumkit: the Lumkit imaging engine from the command line"};
    app.set_version_flag("--version", "lumkit " LUMKIT_VERSION);
    app.require_subcommand(1);
    lumkit::Action run;
    lumkit::add_bayer_option(app);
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
    return run ? run() : lumkit::usage;
}
