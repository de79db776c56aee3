#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

// Every lumkit command registers itself on the application here and sets
// `run` to the action that the parsed command line selects.
namespace lumkit {

using Action = std::function<int()>;

/// Exit statuses shared by every command.
enum Status { ok = 0, failed = 1, usage = 2, interrupted = 130 };

/// The global --bayer option: the process-wide camera raw option, set while parsing.
void add_bayer_option(CLI::App& app);
/// The global --hdu option: the process-wide FITS HDU to read, set while parsing;
/// also makes every command say when a file holds more images than the one read.
void add_hdu_option(CLI::App& app);
/// --flip and --no-flip of a command that writes pictures: the process-wide row order
/// choice, set while parsing (without either, the file's ROWORDER decides).
void add_flip_options(CLI::App& cmd);
/// --debayer of a command that reads FITS frames: colour sensors' mosaics become colour
/// (the process-wide choice, set while parsing; without it they stay monochrome).
void add_debayer_option(CLI::App& cmd);
void add_header_command(CLI::App& app, Action& run);
void add_save_command(CLI::App& app, Action& run);
void add_stars_command(CLI::App& app, Action& run);
void add_stack_command(CLI::App& app, Action& run);
void add_avi_command(CLI::App& app, Action& run);
void add_master_command(CLI::App& app, Action& run);
void add_calibrate_command(CLI::App& app, Action& run);
void add_diff_command(CLI::App& app, Action& run);
void add_convert_command(CLI::App& app, Action& run);
void add_avi_create_command(CLI::App& app, Action& run);
void add_avi_export_command(CLI::App& app, Action& run);

} // namespace lumkit
