#include "commands.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageOptions.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

struct SaveArgs {
    std::string in;
    std::string out;
    std::optional<int> bitpix;
    std::optional<double> black;
    std::optional<double> white;

    bool has_options() const { return bitpix || black || white; }
};

int save_image(const SaveArgs& a) {
    std::unique_ptr<luImageFile> file(luImageFile::open(a.in));
    if (!file) {
        std::cerr << lu_open_failure_message(a.in) << "\n";
        return lumkit::failed;
    }
    bool saved = false;
    if (a.has_options()) {
        luImageBody* body = file->body();
        const double black = a.black.value_or(body->min_value());
        const double white = a.white.value_or(body->max_value());
        luImageOptions options(black, white, a.bitpix.value_or(20));
        options.set_binning(file->xbinning(), file->ybinning());
        saved = file->save(a.out, &options);
    } else {
        saved = file->save(a.out, nullptr);
    }
    if (!saved) {
        std::cerr << "lumkit save: could not write " << a.out << "\n";
        return lumkit::failed;
    }
    return lumkit::ok;
}

} // namespace

void lumkit::add_save_command(CLI::App& app, Action& run) {
    auto* cmd =
        app.add_subcommand("save", "Open an image and save it in the format of OUT's extension");
    auto a = std::make_shared<SaveArgs>();
    cmd->add_option("IN", a->in, "Image to read")->required();
    cmd->add_option("OUT", a->out, "File to write: .fit/.fts, .tif/.tiff, .jpg/.jpeg, .bmp or .psd")
        ->required();
    cmd->add_option("--bitpix", a->bitpix,
                    "8 grey JPEG, 16 signed FITS, 20 unsigned 16-bit FITS, "
                    "24 colour, 40 32-bit FITS, 48 colour 16-bit (default 20)")
        ->check(CLI::IsMember({8, 16, 20, 24, 40, 48}));
    cmd->add_option("--black", a->black, "Black level (default: the image's lowest value)");
    cmd->add_option("--white", a->white, "White level (default: the image's highest value)");
    cmd->footer("Without --bitpix, --black and --white the image is saved as it is.\n"
                "Exit status 0 only when the file was written.");
    cmd->callback([&run, a] { run = [a] { return save_image(*a); }; });
}
