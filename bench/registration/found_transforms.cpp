// Registers frames on the first one exactly as `lumkit stack` does (15
// brightest stars, triangles, match) and prints the transforms in the peer
// harness's found-transforms JSON, at full precision, for
// compare_registration.py.
//
//     lu_found_transforms [--cosmetic] FRAME... > found.json
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"
#include "lucore/luStackMethod.h"

#include <cstdio>
#include <list>
#include <memory>
#include <string>

namespace {

// Leaves the star triangles in m, ready for matching. True says that the file was opened, not that
// stars were found in it.
bool find(luImageMatcher& m, const std::string& path) {
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    if (!file)
        return false;
    std::list<luStarMap::luStar*> stars;
    m.find_stars(file.get(), stars, 15);
    m.find_triangles();
    return true;
}

void print_frame(const std::string& path, bool ok, const luTransform& t, bool last) {
    std::printf("  {\"file\": \"%s\", \"status\": \"%s\", \"matrix\": ", path.c_str(),
                ok ? "ok" : "rejected");
    // A rejected frame gets null, so whatever a failed match left in t is never printed as a
    // result.
    if (ok)
        std::printf("[[%.12g, %.12g, %.12g], [%.12g, %.12g, %.12g]]", t.a(), t.b(), t.c(), t.d(),
                    t.e(), t.f());
    else
        std::printf("null");
    std::printf("}%s\n", last ? "" : ",");
}

} // namespace

int main(int argc, char** argv) {
    // The flag counts only as the first argument. Dropping it shifts the rest, so argv[1] is the
    // reference frame either way: with "--cosmetic a b", argc goes from 4 to 3 and argv[1] becomes
    // a.
    if (argc > 1 && std::string(argv[1]) == "--cosmetic") {
        luStackMethodOptions options;
        options.cosmetic = true;
        lu_set_stack_method_options(options);
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: lu_found_transforms [--cosmetic] FRAME...\n");
        return 2;
    }
    luImageMatcher ref(nullptr);
    // An unreadable reference ends the run before any JSON is printed, while a later unreadable
    // frame is only listed as rejected.
    if (!find(ref, argv[1])) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("{\"tool\": \"lumkit\", \"frames\": [\n");
    // The reference is not matched against itself; it is listed as ok with a default-constructed
    // transform.
    print_frame(argv[1], true, luTransform(), argc == 2);
    for (int i = 2; i < argc; ++i) {
        luImageMatcher frame(nullptr);
        luTransform t;
        double residual = 1.0e9;
        // The short circuit skips matching when the file cannot be opened, so unreadable and
        // unmatched frames both end up as rejected.
        const bool ok = find(frame, argv[i]) &&
                        ref.triangles()->match_triangles(*frame.triangles(), t, residual);
        print_frame(argv[i], ok, t, i + 1 == argc);
    }
    std::printf("]}\n");
    return 0;
}
