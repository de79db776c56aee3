#include "commands.h"
#include "inputs.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string iso_time(const struct tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

/// A value on one line: line breaks and tabs written as \n, \r and \t.
std::string one_line(const std::string& value) {
    std::string text;
    text.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            text += c;
        }
    }
    return text;
}

void print_header(luImageFile& file) {
    const luHeaderSummary s = lu_header_summary(file);
    std::cout << "Size:\t" << s.size << "\n"
              << "Exposure:\t" << s.exposure << "\n"
              << "Time (UTC):\t" << (s.has_time ? iso_time(s.time_parts) : s.time_text) << "\n"
              << "Bits/pix.:\t" << s.bits << "\n";
    if (s.bayer != "N/A")
        std::cout << "Bayer pattern:\t" << s.bayer << "\n";
    if (luImageHeader* h = file.header())
        for (const auto& pair : *h)
            std::cout << one_line(pair.first) << "\t" << one_line(pair.second) << "\n";
}

int show_headers(const std::vector<std::string>& paths) {
    int status = lumkit::ok;
    for (const auto& path : paths) {
        if (paths.size() > 1)
            std::cout << "==> " << path << " <==\n";
        std::unique_ptr<luImageFile> file = lumkit::open_image(path);
        if (!file) {
            std::cout.flush();
            std::cerr << lumkit::open_failure(path) << "\n";
            status = lumkit::failed;
            continue;
        }
        print_header(*file);
    }
    return status;
}

} // namespace

void lumkit::add_header_command(CLI::App& app, Action& run) {
    auto* cmd = app.add_subcommand("header", "Print the summary and the header pairs of images");
    auto paths = std::make_shared<std::vector<std::string>>();
    cmd->add_option("FILE", *paths, "Image files")->required();
    cmd->footer("For each file: Size, Exposure, Time (UTC) and Bits/pix. (and Bayer pattern for\n"
                "a colour sensor's FITS frame with BAYERPAT), then one line per\n"
                "header pair (key TAB value; line breaks and tabs in keys and values are\n"
                "written \\n, \\r and \\t). Exit status 1 when a file does not open.");
    cmd->callback([&run, paths] { run = [paths] { return show_headers(*paths); }; });
}
