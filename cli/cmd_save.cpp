#include "commands.h"

void lumkit::add_save_command(CLI::App& app, Action& run) {}
