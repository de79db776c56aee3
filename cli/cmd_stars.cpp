/*
 * Finds the stars of a single image with the same engine the stack command uses, and prints them
 * as tab-separated text. add_stars_command binds the options and stores list_stars as the action.
 * list_stars opens the file, sets the process-wide threshold and cosmetic option, and runs
 * find_stars; the star map left in the matcher then feeds either the quality figures or the
 * statistics and star lines. The settings must precede the search, and the matcher must outlive
 * the use of its map.
 */
#include "commands.h"
#include "inputs.h"

#include "lucore/luFrameQuality.h"
#include "lucore/luHeaderSummary.h"
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"
#include "lucore/luStackMethod.h"

#include <cstdio>
#include <iostream>
#include <list>
#include <memory>

namespace {

/// Stars whose triangles the stars dialog shows.
constexpr int triangle_stars = 20;

struct StarsArgs {
    std::string file;
    int count = 0;
    int threshold = 20;
    bool triangles = false;
    bool measure = false;
    bool cosmetic = false;
};

void print_statistics(const luStarMap& map) {
    // The four levels pass through image_value before printing, whereas the number of stars is a
    // plain count.
    std::cout << "min:\t" << map.image_value(map.get_min()) << "\n"
              << "average:\t" << map.image_value(map.get_average()) << "\n"
              << "max:\t" << map.image_value(map.get_max()) << "\n"
              << "limit:\t" << map.image_value(map.limit()) << "\n"
              << "stars:\t" << map.star_size() << "\n";
}

void print_star(const luStarMap::luStar& s) {
    char line[96];
    std::snprintf(line, sizeof line, "%.3f\t%.3f\t%u\n", s.x(), s.y(), unsigned(s.mag()));
    std::cout << line;
}

/// The figures of the frame quality, as the stack log has them.
void print_quality(luImageFile& file, luStarMap& map) {
    // The measurement needs pixels as well as the star map, so the adapter supplies a
    // single-channel buffer, with its width and height taken from the file. The map must already
    // hold the result of find_stars for this same file.
    luImageBodyAdapter adapter(&file);
    const luFrameQuality q = lu_frame_quality(adapter.mono_buffer(), file.xdim(), file.ydim(), map);
    char text[256];
    std::snprintf(text, sizeof text,
                  "stars:\t%d\nmeasured:\t%d\nfwhm:\t%.2f\nroundness:\t%.3f\nsky:\t%.1f\n"
                  "noise:\t%.2f\n",
                  q.stars, q.measured, q.fwhm, q.roundness, q.sky, q.noise);
    std::cout << text;
}

int list_stars(const StarsArgs& a) {
    std::unique_ptr<luImageFile> file = lumkit::open_image(a.file);
    if (!file) {
        std::cerr << lumkit::open_failure(a.file) << "\n";
        return lumkit::failed;
    }
    // Opening can succeed for a file that has no usable pixels, so this is a separate test with
    // its own message; without it the star search would start on such a file.
    if (!lu_has_pixels(*file)) {
        std::cerr << "lumkit stars: " << lu_pixels_failure_message(*file) << "\n";
        return lumkit::failed;
    }
    luStarMap::set_limit_percent(std::uint32_t(a.threshold));
    // Reads the current options, changes one field and writes them back, so the other stacking
    // settings keep their values.
    luStackMethodOptions method = lu_stack_method_options();
    method.cosmetic = a.cosmetic;
    lu_set_stack_method_options(method);
    luImageMatcher matcher(nullptr);
    std::list<luStarMap::luStar*> stars;
    // Fills both the list and the matcher's map. The count limits the list as --count asks, with 0
    // for no limit.
    matcher.find_stars(file.get(), stars, a.count);
    luTriangleMap* map = matcher.triangles();
    // Returns before the list and the triangles, so --triangles has no effect together with
    // --measure.
    if (a.measure) {
        print_quality(*file, *map->starmap());
        return lumkit::ok;
    }
    print_statistics(*map->starmap());
    for (const luStarMap::luStar* s : stars)
        print_star(*s);
    if (a.triangles) {
        // The triangles are built on request here, so this call has to come before
        // triangle_size(). It uses the constant 20, independently of --count.
        map->generateTriangles(triangle_stars);
        std::cout << "triangles:\t" << map->triangle_size() << "\n";
    }
    return lumkit::ok;
}

} // namespace

void lumkit::add_stars_command(CLI::App& app, Action& run) {
    auto* cmd = app.add_subcommand("stars", "Find the stars of an image");
    // Held by the callback and the action together, because the options are filled in and used
    // after this function has returned.
    auto a = std::make_shared<StarsArgs>();
    cmd->add_option("FILE", a->file, "Image to read (colour images are taken as grey)")->required();
    cmd->add_option("--count", a->count, "List only the N brightest stars (default: all)")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--threshold", a->threshold,
                    "Detection threshold in percent between the average and the damped maximum "
                    "(10..100, default 20)")
        ->check(CLI::Range(10, 100));
    cmd->add_flag("--triangles", a->triangles,
                  "Also count the triangles built from the 20 brightest stars");
    cmd->add_flag("--measure", a->measure,
                  "Print the frame's quality instead of its stars: stars found, stars measured, "
                  "median FWHM and roundness, sky median and noise, as the stack log has them");
    cmd->add_flag("--cosmetic", a->cosmetic,
                  "Remove single-pixel peaks (hot pixels, cosmic rays) before the stars are found");
    cmd->footer("Prints min, average, damped max, limit and the number of stars, then one line\n"
                "per star, brightest first: x<TAB>y<TAB>mag (0-based pixel positions, pixel\n"
                "centres at integers; mag is the sum of the star's pixels above the limit).\n"
                "With --measure: stars, measured, fwhm, roundness, sky and noise, one per line\n"
                "(NAME<TAB>value; fwhm and roundness are 0 when no star could be measured).\n"
                "Exit status 0 when the image was read, 1 when it could not be.");
    cmd->callback([&run, a] { run = [a] { return list_stars(*a); }; });
}
