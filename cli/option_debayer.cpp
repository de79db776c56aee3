/*
 * Adds --debayer to one command; the flag switches a process-wide engine setting during parsing,
 * before the command runs.
 */
#include "commands.h"

#include "lucore/luDebayer.h"

void lumkit::add_debayer_option(CLI::App& cmd) {
    cmd.add_flag_callback(
        "--debayer", [] { lu_set_fits_debayer(true); },
        "De-mosaic FITS frames of colour sensors (those with BAYERPAT) into colour, as --bayer "
        "says");
}
