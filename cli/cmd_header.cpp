/*
 * Prints image metadata as tab-separated text, one file after another. For each path the run
 * either lists the HDUs of a FITS file or opens the image and prints a summary followed by its
 * header pairs or cards. The printing functions write to standard output and errors go to standard
 * error; a file that fails turns the exit status to failure without stopping the rest.
 */
#include "commands.h"
#include "inputs.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageHeaderFits.h"
#include "lufits/luFitsFile.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// struct tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 is printed as
// 2024-01. The fields are not checked for range.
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
        // A raw tab would look like an extra column and a raw line break like a new record, so
        // both are replaced by two visible characters.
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

// hdus wins when both flags are set: the listing is printed and comments is not looked at.
struct HeaderChoice {
    std::vector<std::string> paths;
    bool comments = false;
    bool hdus = false;
};

/// The cards of a FITS header with their comments (a long string as one
/// card); the pairs of any other header.
void print_cards(luImageHeader& h, bool comments) {
    // The cast gives null for a header that is not FITS, and such a header falls back to plain
    // pairs even when comments were asked for.
    auto* fits = dynamic_cast<luImageHeaderFits*>(&h);
    if (!comments || !fits) {
        for (const auto& pair : h)
            std::cout << one_line(pair.first) << "\t" << one_line(pair.second) << "\n";
        return;
    }
    for (const auto& r : fits->records())
        std::cout << one_line(r.key) << "\t" << one_line(r.value) << "\t" << one_line(r.comment)
                  << "\n";
}

void print_header(luImageFile& file, bool comments) {
    const luHeaderSummary s = lu_header_summary(file);
    std::cout << "Size:\t" << s.size << "\n"
              << "Exposure:\t" << s.exposure << "\n"
              << "Time (UTC):\t" << (s.has_time ? iso_time(s.time_parts) : s.time_text) << "\n"
              << "Bits/pix.:\t" << s.bits << "\n";
    // "N/A" is the summary's mark for no pattern; the line is left out then, so the number of
    // summary lines varies.
    if (s.bayer != "N/A")
        std::cout << "Bayer pattern:\t" << s.bayer << "\n";
    // An image without a header object gets the summary alone.
    if (luImageHeader* h = file.header())
        print_cards(*h, comments);
}

/// The HDU that the commands read: the one of --hdu, else the first image.
int hdu_read(const std::vector<luFitsFile::Hdu>& hdus) {
    // A negative default means that no HDU was chosen. A chosen index is returned without checking
    // that the file has it; if it does not, no line of the listing is marked.
    if (luFitsFile::default_hdu() >= 0)
        return luFitsFile::default_hdu();
    for (const auto& hdu : hdus)
        if (hdu.image)
            return hdu.index;
    // Matches no HDU, as they are numbered from 0, so nothing is marked as read.
    return -1;
}

bool show_hdus(const std::string& path) {
    std::vector<luFitsFile::Hdu> hdus;
    std::string error;
    const bool ok = luFitsFile::list_hdus(path, hdus, error);
    const int read = hdu_read(hdus);
    // Runs even when the listing failed, so HDUs found before the error are still shown.
    for (const auto& hdu : hdus)
        std::cout << hdu.index << "\t" << hdu.type << "\t" << hdu.size << "\t"
                  << one_line(hdu.extname) << (hdu.index == read ? "\tread" : "") << "\n";
    if (!ok) {
        // Standard output is buffered and standard error is not; flushing keeps the error after
        // the lines it belongs to when both go to the same place.
        std::cout.flush();
        std::cerr << "lumkit header: " << error << "\n";
    }
    return ok;
}

bool show_one(const std::string& path, const HeaderChoice& choice) {
    if (choice.hdus)
        return show_hdus(path);
    std::unique_ptr<luImageFile> file = lumkit::open_image(path);
    if (!file) {
        std::cout.flush();
        std::cerr << lumkit::open_failure(path) << "\n";
        return false;
    }
    print_header(*file, choice.comments);
    return true;
}

int show_headers(const HeaderChoice& choice) {
    const std::vector<std::string>& paths = choice.paths;
    // Changes in one direction: once a file has failed, later successes do not set it back to ok.
    int status = lumkit::ok;
    for (const auto& path : paths) {
        // With a single file the banner is left out, so its output starts directly with the data.
        if (paths.size() > 1)
            std::cout << "==> " << path << " <==\n";
        if (!show_one(path, choice))
            status = lumkit::failed;
    }
    return status;
}

} // namespace

void lumkit::add_header_command(CLI::App& app, Action& run) {
    auto* cmd = app.add_subcommand("header", "Print the summary and the header pairs of images");
    auto choice = std::make_shared<HeaderChoice>();
    cmd->add_option("FILE", choice->paths, "Image files")->required();
    cmd->add_flag("--comments", choice->comments,
                  "FITS cards with their comments: key TAB value TAB comment");
    cmd->add_flag("--hdus", choice->hdus,
                  "List the HDUs of FITS files instead: index TAB type TAB size TAB EXTNAME");
    cmd->footer("For each file: Size, Exposure, Time (UTC) and Bits/pix. (and Bayer pattern for\n"
                "a colour sensor's FITS frame with BAYERPAT), then one line per\n"
                "header pair (key TAB value; line breaks and tabs in keys and values are\n"
                "written \\n, \\r and \\t). With --comments a FITS file gives one line per\n"
                "card, a long string and its CONTINUE cards as one. With --hdus one line per\n"
                "HDU, numbered from 0; the one that commands read ends with TAB \"read\".\n"
                "Exit status 1 when a file does not open.");
    cmd->callback([&run, choice] { run = [choice] { return show_headers(*choice); }; });
}
