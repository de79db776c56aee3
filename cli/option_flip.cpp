/*
 * Adds --flip and --no-flip, which set one engine-wide row order; giving neither leaves it
 * untouched.
 */
#include "commands.h"

#include "lucore/luRowOrder.h"

void lumkit::add_flip_options(CLI::App& cmd) {
    auto* flip = cmd.add_flag_callback(
        "--flip", [] { lu_set_flip(luFlip::on); },
        "Pictures (TIFF, JPEG, BMP, PSD, AVI) get the first row at the bottom");
    auto* no_flip = cmd.add_flag_callback(
        "--no-flip", [] { lu_set_flip(luFlip::off); },
        "Pictures get the first row at the top, even from ROWORDER = 'BOTTOM-UP' files");
    // Both write the same setting, so giving the two together ends as a usage error.
    flip->excludes(no_flip);
}
