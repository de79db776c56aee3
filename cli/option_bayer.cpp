/*
 * Offers --bayer on the program itself: the chosen label is turned back into an engine option and
 * made the process-wide default while the arguments are parsed, before the command runs.
 */
#include "commands.h"

#include "lucam/luRawFile.h"

#include <string>
#include <vector>

void lumkit::add_bayer_option(CLI::App& app) {
    std::vector<std::string> labels;
    for (int i = luRawFile::RAW_BGGR; i <= luRawFile::Debayer_adaptive; ++i)
        labels.emplace_back(luRawFile::bayer_label(luRawFile::bayer_opt(i)));
    app.add_option_function<std::string>(
           "--bayer",
           [](const std::string& label) {
               // A label that bayer_from_label() does not know leaves the default as it was.
               luRawFile::bayer_opt opt{};
               if (luRawFile::bayer_from_label(label, opt))
                   luRawFile::set_default_bayer_opt(opt);
           },
           "How camera raw files become colour: RAW_* keep the sensor values in that pattern, "
           "Debayer_* de-mosaic (default Debayer_gradients). Give it before the command.")
        ->check(CLI::IsMember(labels));
}
