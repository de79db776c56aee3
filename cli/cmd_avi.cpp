/*
 * Adds the avi command with its info subcommand, which prints the properties of one video. Parsing
 * only stores an action in run; the file is opened when that action is called. Results go to
 * standard output, errors to standard error.
 */
#include "commands.h"
#include "inputs.h"

#include "luclip/luAviFile.h"
#include "lucore/luHeaderSummary.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Six significant digits without trailing zeros: 25.0 gives 25, and 30000/1001 gives 29.97.
std::string rate_text(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", rate);
    return text;
}

int show_info(const std::string& path) {
    if (const std::string problem = lumkit::present_but_unreadable(path); !problem.empty()) {
        std::cerr << "lumkit avi info: " << problem << "\n";
        return lumkit::failed;
    }
    std::unique_ptr<luAviFile> avi(luAviFile::open(path));
    // Null both when the file did not open and when it opened without a frame header, so one test
    // covers both.
    const AVIDLL_BITMAPINFOHEADER* frame = avi ? avi->frame_dib() : nullptr;
    if (!frame) {
        std::cerr << "lumkit avi info: cannot read the video of " << path << "\n";
        return lumkit::failed;
    }
    std::cout << "Frames:\t" << avi->frame_count() << "\n"
              << "Size:\t" << avi->width() << " x " << avi->height() << "\n"
              << "Frame rate:\t" << rate_text(avi->frame_rate()) << "\n"
              << "Codec:\t" << avi->codec() << "\n"
              << "Bits/pix.:\t" << frame->biBitCount << "\n";
    return lumkit::ok;
}

} // namespace

void lumkit::add_avi_command(CLI::App& app, Action& run) {
    auto* avi = app.add_subcommand("avi", "AVI videos");
    avi->require_subcommand(1);
    auto* info = avi->add_subcommand("info", "Print what an AVI video holds");
    // Shared because parsing fills the string after this function has returned; the stored
    // callback keeps it alive.
    auto path = std::make_shared<std::string>();
    info->add_option("FILE", *path, "AVI file")->required();
    info->footer("Prints Frames, Size, Frame rate, Codec (FFmpeg's name and the stored FourCC)\n"
                 "and Bits/pix. of the frames as delivered. Exit status 1 when the video\n"
                 "cannot be read.");
    info->callback([&run, path] { run = [path] { return show_info(*path); }; });
}
