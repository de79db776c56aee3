#include "commands.h"
#include "progress.h"

#include "lucore/luImageStacker.h"

#include <filesystem>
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
    std::error_code ec;
    const auto before = std::filesystem::last_write_time(d.out, ec);
    const bool existed = !ec;
    lumkit::Progress progress("diff", 1, true);
    luImageStacker stacker(&progress);
    const bool ok = stacker.diff_images(d.a, d.b, d.out);
    if (!ok)
        return lumkit::failed;
    const auto after = std::filesystem::last_write_time(d.out, ec);
    if (ec || (existed && after == before)) {
        std::cerr << "lumkit diff: could not write " << d.out << "\n";
        return lumkit::failed;
    }
    if (progress.messages() == 0)
        std::cout << d.a << " and " << d.b << " are identical\n";
    return lumkit::ok;
}

} // namespace

void lumkit::add_diff_command(CLI::App& app, Action& run) {
    auto* cmd = app.add_subcommand("diff", "Write the absolute difference of two images");
    auto d = std::make_shared<DiffArgs>();
    cmd->add_option("A", d->a, "First image")->required();
    cmd->add_option("B", d->b, "Second image, of the same size")->required();
    cmd->add_option("OUT", d->out, "Difference image, in the format of its extension")->required();
    cmd->footer("Both images are compared as 8-bit colour; OUT gets |A - B| of every sample.\n"
                "Exit status 0 when OUT was written (identical or not), 1 on failure.");
    cmd->callback([&run, d] { run = [d] { return diff(*d); }; });
}
