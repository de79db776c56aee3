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

void add_header_command(CLI::App& app, Action& run);
void add_save_command(CLI::App& app, Action& run);

} // namespace lumkit
