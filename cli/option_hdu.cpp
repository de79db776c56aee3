/*
 * Adds --hdu, which sets the HDU the engine reads by default, and registers the notice that tells
 * the user of further images in a FITS file.
 */
#include "commands.h"

#include "lufits/luFitsFile.h"

#include <iostream>
#include <mutex>
#include <set>
#include <string>

namespace {

/// Says once per file that it holds more images than the one read.
void tell_other_images(const std::string& path, int hdu, int images) {
    // The lock covers the set and the output, so notices from several threads do not mix.
    static std::mutex mutex;
    static std::set<std::string> told;
    std::lock_guard lock(mutex);
    // Paths are compared as text: two spellings of one file give two notices.
    if (!told.insert(path).second)
        return;
    std::cerr << "lumkit: " << path << " holds " << images << " images; HDU " << hdu
              << " was read (--hdu N reads another, lumkit header --hdus lists them)\n";
}

} // namespace

void lumkit::add_hdu_option(CLI::App& app) {
    luFitsFile::set_hdu_notice(tell_other_images);
    app.add_option_function<int>(
           "--hdu", [](int index) { luFitsFile::set_default_hdu(index); },
           "Which HDU of a FITS file is read, numbered from 0 (the primary); without it, the "
           "first that holds an image. Give it before the command.")
        ->check(CLI::NonNegativeNumber);
}
