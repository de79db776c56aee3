/*
 * Finds stars and triangles in single images and runs the star-based align-and-stack over a list
 * of files. In a run, worker threads read frames and find their stars while the calling thread
 * does the same for the reference; a promise then releases the reference's triangles to them. The
 * calling thread takes the matches in list order, applies the quality selection, logs each frame
 * and adds the accepted ones to the sink. The stack is finished first and the log is saved after
 * it. A planetary run is handed on to align_stack_planetary.
 */
#include "lucore/luImageMatcher.h"

#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luSaveCheck.h"
#include "lucore/luStackMethod.h"
#include "registration/luAlignLog.h"
#include "registration/luCosmetic.h"
#include "registration/luFrameSelection.h"
#include "registration/luFrameWork.h"
#include "registration/luSignedPixels.h"
#include "registration/luStackSink.h"

#include <algorithm>
#include <future>
#include <memory>

// One set of options serves every matcher; a run works from a copy taken at its start.
luImageMatcher::MatcherOptions luImageMatcher::m_options;

namespace {

/// Bytes of pixels of the frames read and matched ahead of the one being
/// spread: one frame per core as far as this allows, at least two.
constexpr std::size_t frames_budget = std::size_t(160) << 20;

/// Hands the reference's triangles to the frames waiting for them, and none
/// when the run ends before they are found, so that no frame waits for ever.
class luReferenceGate {
public:
    explicit luReferenceGate(std::promise<luTriangleMap*>& map) : m_map(map) {}
    // If open() has already run this does nothing; otherwise the waiting frames receive null and
    // end unmatched.
    ~luReferenceGate() { open(nullptr); }
    luReferenceGate(const luReferenceGate&) = delete;
    luReferenceGate& operator=(const luReferenceGate&) = delete;

    void open(luTriangleMap* map) {
        // A promise throws when its value is set twice, so the first call wins and later ones are
        // ignored.
        if (m_open)
            return;
        m_open = true;
        m_map.set_value(map);
    }

private:
    std::promise<luTriangleMap*>& m_map;
    bool m_open = false;
};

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

// The caller receives a newly allocated map in every case, an empty one when there is no file or
// no pixels. The adapter ends with this call, which is possible because the map's image pointer is
// cleared before it is returned.
luStarMap* luImageMatcher::star_map_of(luImageFile* file, bool find) {
    luImageBodyAdapter adapter(file);
    std::uint32_t* pixels = file ? adapter.mono_buffer() : nullptr;
    if (!pixels)
        return new luStarMap(nullptr);
    // Without options the adapter hands out a monochrome body's own values
    // (in display row order); a colour file's grey is unsigned.
    const bool is_signed = file->body()->imageBufferMonochrome() && file->body()->is_signed();
    return star_map_of(pixels, file->xdim(), file->ydim(), find, is_signed);
}

luStarMap* luImageMatcher::star_map_of(std::uint32_t* pixels, int width, int height, bool find,
                                       bool is_signed) {
    if (!pixels || width <= 0 || height <= 0)
        return new luStarMap(nullptr);
    // Negative values are shifted to start at 0 and single-pixel peaks are
    // taken out, for the detection alone, and both are undone at once:
    // nothing else reads the frame's pixels meanwhile (a run's frames are its
    // own; the viewer finds stars on its own thread).
    const std::size_t n = std::size_t(width) * std::size_t(height);
    // With a lowest value of -5, `shift` holds 2^32 - 5 and 0u - shift is 5, so -5 becomes 0 and
    // 10 becomes 15. Unsigned arithmetic wraps, so adding `shift` later restores the values
    // exactly.
    const std::uint32_t shift = is_signed ? lu_negative_lowest(pixels, n) : 0;
    lu_shift_values(pixels, n, 0u - shift);
    luPixelPatch peaks;
    // The peaks are looked for in the shifted values, so the patch has to be swapped back before
    // the shift is undone. Without a search, or with the cosmetic option off, the patch stays
    // empty.
    if (find && lu_stack_method_options().cosmetic)
        peaks = lu_single_peaks(pixels, width, height);
    lu_swap_patch(pixels, peaks);
    luStarMap::image2d image(pixels, width, height);
    auto* map = new luStarMap(&image);
    if (find)
        map->FindStars();
    lu_swap_patch(pixels, peaks);
    lu_shift_values(pixels, n, shift);
    // `image` is local to this function while the map outlives it, so the pointer must not remain.
    // The offset, -5 in the example above, records how far the values the map was built from were
    // moved.
    map->m_image = nullptr;
    map->m_offset = static_cast<std::int32_t>(shift);
    return map;
}

bool luImageMatcher::cancelled() {
    return m_callback && m_callback->cancelled();
}

bool luImageMatcher::find_stars(luImageFile* file, std::list<luStarMap::luStar*>& out, int n) {
    use_star_map(star_map_of(file, true), out, n);
    return true;
}

bool luImageMatcher::find_stars(std::uint32_t* pixels, int width, int height,
                                std::list<luStarMap::luStar*>& out, int n, bool is_signed) {
    use_star_map(star_map_of(pixels, width, height, true, is_signed), out, n);
    return true;
}

// Replaces the triangles of the previous search, so a pointer obtained earlier from triangles() is
// no longer valid. The requested count is remembered because find_triangles() builds from the same
// number of stars.
void luImageMatcher::use_star_map(luStarMap* map, std::list<luStarMap::luStar*>& out, int n) {
    delete m_triangles;
    m_triangles = new luTriangleMap(map);
    map->bright_stars(out, n);
    m_star_count = n;
}

// Needs a star map from an earlier call and returns false without one. A star count of 0 or less
// falls back to 20.
bool luImageMatcher::find_triangles() {
    if (!m_triangles)
        return false;
    m_triangles->generateTriangles(m_star_count > 0 ? m_star_count : 20);
    return m_triangles->triangle_size() > 0;
}

// Does not return null: before any search it creates an empty set, which the matcher then owns.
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

// Returns true when the stack and, if wanted, the log were written and no frame failed to be
// added. On false, `results` may hold the frames handled so far. It gets an entry for the
// reference and for each further frame that could be opened; m_dropped lists those left out by
// quality.
bool luImageMatcher::align_stack_images(const std::string& stacked,
                                        const std::list<std::string>& files, result_list& results) {
    m_dropped.clear();
    if (lu_stack_method_options().align == luAlignMode::planetary)
        return align_stack_planetary(stacked, files, results);
    results.clear();
    if (files.empty())
        return false;
    // Both option sets are copied, so a change made during the run does not alter the decisions
    // taken here.
    const MatcherOptions options = m_options;
    const luStackMethodOptions method = lu_stack_method_options();
    const bool measure = method.measures_quality();
    luFrameSelection selection(method);
    const int count = int(files.size());
    // Entered as stacked for now; the flag is corrected once the reference's quality is known.
    results.emplace_back(files.front(), true);
    luAlignLog log;
    if (options.logfile() && log.open(stacked + ".txt")) {
        log.header(stacked, count, options.resample());
        if (measure)
            log.quality_heading(files);
    }

    const bool resample = options.resample();
    // Ranking is a pass of its own over the list, finished before the lookahead starts, because no
    // frame can be judged until the whole run has been measured.
    if (selection.needs_ranking() && !lu_rank_frames(files, resample, m_callback, selection))
        return false;
    lu_file_ptr reference_file = lu_open_frame(files.front(), resample);
    if (!reference_file)
        return false;
    const std::size_t frame_bytes = std::size_t(std::max(reference_file->xdim(), 0)) *
                                    std::size_t(std::max(reference_file->ydim(), 0)) *
                                    sizeof(std::uint32_t);

    // The other frames are read and their stars found while the reference's
    // are; each waits for the reference's triangles only to be matched.
    luImageMatcher ref(nullptr);
    std::promise<luTriangleMap*> reference_map;
    // Pixels travel with a match only if something will be written from them; otherwise they are
    // released as soon as the frame is matched.
    const bool keep = options.save_stacked() || options.save_aligned();
    auto work = [resample, map = reference_map.get_future().share(), keep,
                 measure](const std::string& path) {
        return lu_match_frame(path, resample, map, keep, measure);
    };
    luLookahead<luFrameMatch, std::list<std::string>::const_iterator, decltype(work)> frames(
        std::next(files.begin()), files.end(), lu_items_ahead(frame_bytes, frames_budget), work);
    // Declared after `frames` and therefore destroyed before it. On an early return the workers
    // blocked on the future get their null first, and the lookahead can then be torn down.
    luReferenceGate gate(reference_map);

    luLoadedFrame reference = lu_load_frame(std::move(reference_file));
    std::list<luStarMap::luStar*> ref_stars;
    ref.find_stars(reference.mono, reference.width, reference.height, ref_stars, lu_match_stars,
                   reference.is_signed);
    ref.find_triangles();
    // Opened even if no triangles were found; the frames then fail to match instead of waiting.
    gate.open(ref.triangles());
    log.reference(int(ref_stars.size()), int(ref.triangles()->triangle_size()), files.front());
    const luFrameQuality ref_quality = measure ? lu_quality_of(reference, ref) : luFrameQuality();
    const std::string ref_dropped = measure ? selection.reason(0, ref_quality) : std::string();
    if (measure)
        log.quality(ref_quality, ref_dropped);
    results.front().second = ref_dropped.empty();
    if (!ref_dropped.empty())
        m_dropped.push_back(files.front());
    step();

    // Without a readable reference there is nothing to stack onto; the
    // frames are still matched and logged.
    std::unique_ptr<luStackSink> run;
    if (reference.width > 0 && reference.height > 0)
        run = lu_make_stack_sink(options, stacked, reference.width, reference.height, m_callback);
    if (run)
        run->history().take_reference(*reference.file);
    bool aligned_written = true;
    // False when the run is cancelled before the frame is spread.
    auto spread = [&](const luLoadedFrame& frame, const luTransform& t, const std::string& path) {
        if (!run)
            return true;
        if (cancelled())
            return false;
        const std::string failure = run->add(frame, t, path);
        if (!failure.empty()) {
            message(failure);
            aligned_written = false;
        }
        step();
        return true;
    };
    // Comes after the star search and the quality measurement, which both need the negative values
    // as they were read.
    lu_clip_below_zero(reference);
    if (ref_dropped.empty() && !spread(reference, luTransform(), files.front()))
        return false;
    // Frees the reference's pixels before the loop, where frames matched ahead take up memory of
    // their own.
    reference = luLoadedFrame();

    int accepted = ref_dropped.empty() ? 1 : 0;
    int unmatched = 0;
    // Position in the file list, with the reference at 0. It also advances for unreadable frames,
    // since the ranking marks are stored by list position.
    std::size_t index = 0;
    for (auto it = std::next(files.begin()); it != files.end(); ++it) {
        if (cancelled())
            return false;
        luFrameMatch m = frames.next();
        ++index;
        // Only a matched frame is asked for a reason, so one that fails both tests counts as
        // unmatched and not as dropped.
        const std::string dropped =
            m.accepted && measure ? selection.reason(index, m.quality) : std::string();
        if (m.opened) {
            results.emplace_back(*it, m.accepted && dropped.empty());
            if (!dropped.empty())
                m_dropped.push_back(*it);
            if (dropped.empty())
                log.frame(m.accepted, m.residual, m.transform, m.stars, m.triangles, *it);
            else
                log.dropped(m.residual, m.transform, m.stars, m.triangles, *it);
            if (measure)
                log.quality(m.quality, dropped);
        } else {
            log.unreadable(*it);
        }
        // Unreadable frames count here too, frames dropped by quality do not. Of 10 files with 2
        // unmatched and 3 dropped, 5 are accepted, 5 rejected and 2 unmatched.
        unmatched += m.accepted ? 0 : 1;
        // A stacked frame advances the progress twice, here for the matching and in spread() for
        // the adding.
        step();
        if (m.accepted && dropped.empty()) {
            ++accepted;
            if (!spread(m.frame, m.transform, *it))
                return false;
        }
    }

    const int rejected = count - accepted;
    log.summary(accepted, count, unmatched > 0);
    // Only a quality selection can leave out every frame, the reference too.
    const bool nothing = accepted == 0;
    if (nothing)
        message("Every frame was left out by its quality: there is nothing to stack.");
    std::string failure;
    const bool stack_written = !nothing && run && run->finish(std::size_t(accepted), failure);
    if (!failure.empty())
        message(failure);
    // Cleared so that from here on it speaks of the log alone; a failed stack is already carried
    // by stack_written.
    failure.clear();
    // The conditions are tested in order, so the log is saved only after the stack was written or
    // when there was nothing to stack. A skipped save leaves `failure` empty.
    const bool logged = (stack_written || nothing) && log.is_open() &&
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
    return stack_written && failure.empty() && aligned_written;
}
