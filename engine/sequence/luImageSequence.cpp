#include "lucore/luImageSequence.h"
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageFileProxy.h"
#include "lucore/luSaveCheck.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

struct Plane {
    const char* suffix;
    const char* folder;
    const char* filter;
};

// Channel order of the interleaved samples: blue, green, red.
constexpr Plane planes[3] = {
    {"_b.", "B/", "'BayerBlue'"},
    {"_g.", "G/", "'BayerGreen'"},
    {"_r.", "R/", "'BayerRed'"},
};

std::string stem_of(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

/// The auto-stretch levels of step 3: the image's own range at its bit
/// depth, 32-bit depths written as unsigned 16-bit.
std::unique_ptr<luImageOptions> stretch_options(luImageFile& file) {
    double min = 0.0, max = 0.0;
    file.body()->scanMinMax(min, max);
    int depth = file.bitpix();
    if (depth == 32 || depth == 40)
        depth = bitpix_uint16;
    return std::make_unique<luImageOptions>(min, max, depth);
}

/// The input's header, with any FILTER of its own replaced by the plane's.
void copy_plane_header(luImageFile& from, luImageFileProxy& to, const char* filter) {
    luImageHeader* header = to.header();
    header->copy_header(from.header());
    luImageHeader kept;
    for (const auto& pair : *header)
        if (pair.first != "FILTER")
            kept.push_back(pair.first, pair.second);
    *header = kept; // the pairs only: the header keeps its time and dimensions
    header->push_back("FILTER", filter);
}

bool save_colour(luImageFile& file, luImageBodyAdapter& adapter,
                 std::unique_ptr<luImageOptions>& options, const std::string& name) {
    if (!options) {
        luImageBody* body = file.body();
        options =
            std::make_unique<luImageOptions>(body->min_value(), body->max_value(), file.bitpix());
        adapter.set_options(options.get());
    }
    options->set_bitpix(bitpix_rgb48);
    return adapter.save(name);
}

/// True also when the image has no pixels: there is nothing to write.
bool save_grey(luImageFile& file, luImageBodyAdapter& adapter, const std::string& name) {
    const std::uint32_t* mono = adapter.mono_buffer();
    if (!mono)
        return true;
    luImageFileProxy proxy;
    proxy.header()->copy_header(file.header());
    proxy.proxy_body()->set_image(mono, file.xdim(), file.ydim());
    return proxy.save(name, nullptr);
}

using PlaneSet = std::array<std::unique_ptr<luImageFileProxy>, 3>;

/// The three planes of the adapter's 16-bit colour pixels, each with the
/// input's header; empty when the image has no pixels.
PlaneSet make_planes(luImageFile& file, luImageBodyAdapter& adapter) {
    PlaneSet set;
    const int w = file.xdim(), h = file.ydim();
    const unsigned short* rgb = adapter.rgb16_buffer();
    if (!rgb || w < 1 || h < 1)
        return set;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::vector<unsigned short> plane(n);
    for (int c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < n; ++i)
            plane[i] = rgb[3 * i + c];
        set[c] = std::make_unique<luImageFileProxy>();
        set[c]->proxy_body()->set_image(plane.data(), w, h);
        copy_plane_header(file, *set[c], planes[c].filter);
    }
    return set;
}

/// The names of the planes that could not be written, with their reasons.
std::string save_planes(PlaneSet& set, const luImageSequence::ConvertOptions& options,
                        const std::string& out, const std::string& stem) {
    std::string failures;
    for (int c = 0; c < 3; ++c) {
        if (!set[c])
            continue;
        std::string prefix = out;
        if (options.subfolders) {
            prefix += planes[c].folder;
            std::error_code ec;
            std::filesystem::create_directory(prefix, ec);
        }
        const std::string name = prefix + stem + planes[c].suffix + options.extension;
        std::string failure;
        if (!lu_checked_save(name, failure, [&] { return set[c]->save(name, nullptr); }))
            failures += (failures.empty() ? "" : "\n") + failure;
    }
    return failures;
}

/// Runs one save of the conversion; a failure is the returned text.
template <class Save> std::string checked(const std::string& name, Save&& save) {
    std::string failure;
    return lu_checked_save(name, failure, save) ? std::string() : failure;
}

} // namespace

luImageSequence::~luImageSequence() = default;

bool luImageSequence::convert(const std::list<std::string>& files, const ConvertOptions& options,
                              const std::string& out) {
    bool all_written = true;
    for (const auto& path : files) {
        if (cancelled())
            return false;
        std::unique_ptr<luImageFile> file(luImageFile::open(path));
        if (!file)
            continue;
        if (cancelled())
            return false;
        const std::string stem = stem_of(path);
        luImageBodyAdapter adapter(file.get());
        std::unique_ptr<luImageOptions> levels;
        if (options.auto_stretch) {
            levels = stretch_options(*file);
            adapter.set_options(levels.get());
        }
        std::string failure;
        if (options.color_mode == 1) {
            const std::string name = out + stem + "_rgb." + options.extension;
            failure = checked(name, [&] { return save_colour(*file, adapter, levels, name); });
        } else if (options.color_mode == 2) {
            const std::string name = out + stem + "_gr." + options.extension;
            failure = checked(name, [&] { return save_grey(*file, adapter, name); });
        } else {
            if (cancelled())
                return false;
            PlaneSet set = make_planes(*file, adapter);
            if (cancelled())
                return false;
            failure = save_planes(set, options, out, stem);
        }
        if (!failure.empty()) {
            message(failure);
            all_written = false;
        }
        step();
    }
    return all_written;
}
