/*
 * Compares two images and writes their difference through luImageStacker. The engine gives back a
 * plain success flag, so a Progress object is passed along mainly to learn whether it printed a
 * message. Flag and message count together tell apart a failure already explained, a silent
 * failure, a difference and identical images.
 */
#include "commands.h"
#include "progress.h"

#include "lucore/luImageStacker.h"

#include <iostream>
#include <memory>
#include <string>

namespace {

struct DiffArgs {
    std::string a;
    std::string b;
    std::string out;
};

int diff(const DiffArgs& d) {
    // One step and quiet: there is no display to show, but messages are still counted.
    lumkit::Progress progress("diff", 1, true);
    luImageStacker stacker(&progress);
    if (!stacker.diff_images(d.a, d.b, d.out)) {
        if (progress.messages() == 0)
            std::cerr << "lumkit diff: could not write " << d.out << "\n";
        return lumkit::failed;
    }
    // Success without a message is taken to mean identical images. A new message in the engine's
    // success path would therefore suppress this line.
    if (progress.messages() == 0)
        std::cout << d.a << " and " << d.b << " are identical\n";
    return lumkit::ok;
}

} // namespace

void lumkit::add_diff_command(CLI::App& app, Action& run) {
    auto* cmd = app.add_subcommand("diff", "Compare two images and write their difference");
    auto d = std::make_shared<DiffArgs>();
    cmd->add_option("A", d->a, "First image")->required();
    cmd->add_option("B", d->b, "Second image, of the same size")->required();
    cmd->add_option("OUT", d->out, "Difference image, in the format of its extension")->required();
    cmd->footer("Two monochrome images are compared by their values. A FITS OUT (.fit, .fts)\n"
                "then holds A - B + 2147483648 as unsigned 32-bit: its stored integers\n"
                "(BITPIX 32, BZERO 2147483648) are A - B exactly; other formats get |A - B|,\n"
                "clipped to their range. Two 16-bit colour images are compared by their\n"
                "16-bit samples, other colour pairs as 8-bit colour, and OUT gets |A - B| of\n"
                "every sample. Exit status 0 when OUT was written (identical or not), 1 on\n"
                "failure.");
    cmd->callback([&run, d] { run = [d] { return diff(*d); }; });
}
