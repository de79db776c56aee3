#include "commands.h"
#include "inputs.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"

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
};

void print_statistics(const luStarMap& map) {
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

int list_stars(const StarsArgs& a) {
    std::unique_ptr<luImageFile> file = lumkit::open_image(a.file);
    if (!file) {
        std::cerr << lumkit::open_failure(a.file) << "\n";
        return lumkit::failed;
    }
    if (!lu_has_pixels(*file)) {
        std::cerr << "lumkit stars: " << lu_pixels_failure_message(*file) << "\n";
        return lumkit::failed;
    }
    luStarMap::set_limit_percent(std::uint32_t(a.threshold));
    luImageMatcher matcher(nullptr);
    std::list<luStarMap::luStar*> stars;
    matcher.find_stars(file.get(), stars, a.count);
    luTriangleMap* map = matcher.triangles();
    print_statistics(*map->starmap());
    for (const luStarMap::luStar* s : stars)
        print_star(*s);
    if (a.triangles) {
        map->generateTriangles(triangle_stars);
        std::cout << "triangles:\t" << map->triangle_size() << "\n";
    }
    return lumkit::ok;
}

} // namespace

void lumkit::add_stars_command(CLI::App& app, Action& run) {
    auto* cmd = app.add_subcommand("stars", "Find the stars of an image");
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
    cmd->footer("Prints min, average, damped max, limit and the number of stars, then one line\n"
                "per star, brightest first: x<TAB>y<TAB>mag (0-based pixel positions, pixel\n"
                "centres at integers; mag is the sum of the star's pixels above the limit).\n"
                "Exit status 0 when the image was read, 1 when it could not be.");
    cmd->callback([&run, a] { run = [a] { return list_stars(*a); }; });
}
