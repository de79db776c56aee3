#include "lucore/luImageMatcher.h"

#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luSaveCheck.h"
#include "lucore/luStackMethod.h"
#include "registration/luAlignLog.h"
#include "registration/luCosmetic.h"
#include "registration/luFrameWork.h"

#include <algorithm>
#include <memory>
#include <thread>

luImageMatcher::MatcherOptions luImageMatcher::m_options;

namespace {

/// Frames matched ahead of the one the run takes next.
constexpr unsigned match_ahead = 4;

} // namespace

luImageMatcher::luImageMatcher(luProcessCallback* callback) : m_callback(callback) {}

luImageMatcher::~luImageMatcher() {
    delete m_triangles;
}

void luImageMatcher::message(const std::string& text) {
    if (m_callback)
        m_callback->message(text);
}

void luImageMatcher::step() {
    if (m_callback)
        m_callback->step();
}

luStarMap* luImageMatcher::star_map_of(luImageFile* file, bool find) {
    luImageBodyAdapter adapter(file);
    std::uint32_t* pixels = file ? adapter.mono_buffer() : nullptr;
    if (!pixels || file->xdim() <= 0 || file->ydim() <= 0)
        return new luStarMap(nullptr);
    // Single-pixel peaks are taken out for the detection alone and put back
    // at once: nothing else reads the frame's pixels meanwhile (a run's
    // frames are its own; the viewer finds stars on its own thread).
    luPixelPatch peaks;
    if (find && lu_stack_method_options().cosmetic)
        peaks = lu_single_peaks(pixels, file->xdim(), file->ydim());
    lu_swap_patch(pixels, peaks);
    luStarMap::image2d image(pixels, file->xdim(), file->ydim());
    auto* map = new luStarMap(&image);
    if (find)
        map->FindStars();
    lu_swap_patch(pixels, peaks);
    map->m_image = nullptr;
    return map;
}

bool luImageMatcher::cancelled() {
    return m_callback && m_callback->cancelled();
}

bool luImageMatcher::find_stars(luImageFile* file, std::list<luStarMap::luStar*>& out, int n) {
    delete m_triangles;
    luStarMap* map = star_map_of(file, true);
    m_triangles = new luTriangleMap(map);
    map->bright_stars(out, n);
    m_star_count = n;
    return true;
}

bool luImageMatcher::find_triangles() {
    if (!m_triangles)
        return false;
    m_triangles->generateTriangles(m_star_count > 0 ? m_star_count : 20);
    return m_triangles->triangle_size() > 0;
}

luTriangleMap* luImageMatcher::triangles() {
    if (!m_triangles)
        m_triangles = new luTriangleMap(new luStarMap(nullptr));
    return m_triangles;
}

bool luImageMatcher::make_dummy_starmap(luImageFile* file) {
    delete m_triangles;
    m_triangles = new luTriangleMap(star_map_of(file, false));
    return true;
}

bool luImageMatcher::align_stack_images(const std::string& stacked,
                                        const std::list<std::string>& files, result_list& results) {
    if (lu_stack_method_options().align == luAlignMode::planetary)
        return align_stack_planetary(stacked, files, results);
    results.clear();
    if (files.empty())
        return false;
    const MatcherOptions options = m_options;
    const int count = int(files.size());
    results.emplace_back(files.front(), true);
    luAlignLog log;
    if (options.logfile() && log.open(stacked + ".txt"))
        log.header(stacked, count, options.resample());

    lu_file_ptr reference = lu_open_frame(files.front(), options.resample());
    if (!reference)
        return false;
    luImageMatcher ref(nullptr);
    std::list<luStarMap::luStar*> ref_stars;
    ref.find_stars(reference.get(), ref_stars, lu_match_stars);
    ref.find_triangles();
    log.reference(int(ref_stars.size()), int(ref.triangles()->triangle_size()), files.front());
    aligned_list aligned{{files.front(), luTransform()}};
    reference.reset();
    step();

    luTriangleMap* ref_map = ref.triangles();
    const bool resample = options.resample();
    auto work = [resample, ref_map](const std::string& path) {
        return lu_match_frame(path, resample, ref_map);
    };
    const unsigned ahead = std::clamp(std::thread::hardware_concurrency(), 1u, match_ahead);
    luLookahead<luFrameMatch, std::list<std::string>::const_iterator, decltype(work)> frames(
        std::next(files.begin()), files.end(), ahead, work);
    for (auto it = std::next(files.begin()); it != files.end(); ++it) {
        if (cancelled())
            return false;
        const luFrameMatch m = frames.next();
        if (m.opened) {
            if (m.accepted)
                aligned.emplace_back(*it, m.transform);
            results.emplace_back(*it, m.accepted);
            log.frame(m.accepted, m.residual, m.transform, m.stars, m.triangles, *it);
        } else {
            log.unreadable(*it);
        }
        step();
    }

    const int rejected = count - int(aligned.size());
    log.summary(int(aligned.size()), count, rejected > 0);
    const bool stack_written = stack_by_method(stacked, aligned);
    if (!stack_written && cancelled())
        return false;
    std::string failure;
    const bool logged = stack_written && log.is_open() &&
                        lu_checked_save(stacked + ".txt", failure, [&] { return log.commit(); });
    if (rejected > 0 && m_callback) {
        std::string text =
            "Rejected " + std::to_string(rejected) + " of " + std::to_string(count) + ". ";
        if (logged)
            text += "Please view logfile for details.";
        message(text);
    }
    if (!failure.empty())
        message(failure);
    return stack_written && failure.empty() && m_aligned_written;
}
