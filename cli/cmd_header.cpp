#include "commands.h"

void lumkit::add_header_command(CLI::App& app, Action& run) {}
