/*
 * Loads a frame's 32-bit pixels and derives from them either a match against the reference or a
 * quality measurement. Matching and measuring each use a matcher local to the call, so frames can
 * be worked on at the same time; what they share is the reference's triangles, handed over through
 * a future. A frame that cannot be opened comes back with an empty `file` or with `opened` false.
 */
#include "registration/luFrameWork.h"

#include "lucore/luImageMatcher.h"

#include <algorithm>
#include <list>

lu_file_ptr lu_open_frame(const std::string& path, bool resample) {
    lu_file_ptr file(luImageFile::open(path));
    // A frame with a binning of 2 gets a scale of 2.0; an unbinned one keeps the scale it was
    // opened with.
    if (file && resample && file->xbinning() > 1)
        file->set_scale(double(file->xbinning()));
    return file;
}

luFrameMatch lu_match_frame(const std::string& path, bool resample, luTriangleMap* reference,
                            bool keep, bool measure) {
    // The promise is fulfilled before it is shared, so the overload below does not wait and both
    // kinds of call run the same code.
    std::promise<luTriangleMap*> known;
    known.set_value(reference);
    return lu_match_frame(path, resample, known.get_future().share(), keep, measure);
}

luFrameMatch lu_match_frame(const std::string& path, bool resample,
                            const std::shared_future<luTriangleMap*>& reference, bool keep,
                            bool measure) {
    luFrameMatch m;
    luLoadedFrame frame = lu_load_frame(path, resample);
    if (!frame.file)
        return m;
    m.opened = true;
    luImageMatcher matcher(nullptr);
    std::list<luStarMap::luStar*> stars;
    matcher.find_stars(frame.mono, frame.width, frame.height, stars, lu_match_stars,
                       frame.is_signed);
    matcher.find_triangles();
    m.stars = int(stars.size());
    m.triangles = int(matcher.triangles()->triangle_size());
    // Quality is taken before the clipping below, on the same pixel values the stars were found
    // in.
    if (measure)
        m.quality = lu_quality_of(frame, matcher);
    // This blocks until the reference's triangles are known. It comes after the reading and the
    // star search so that those overlap with the work on the reference.
    luTriangleMap* ref = reference.get();
    m.accepted = ref && ref->match_triangles(*matcher.triangles(), m.transform, m.residual);
    if (m.accepted && keep) {
        lu_clip_below_zero(frame);
        m.frame = std::move(frame);
    }
    return m;
}

void lu_clip_below_zero(luLoadedFrame& frame) {
    if (!frame.is_signed || !frame.mono)
        return;
    std::uint32_t* p = frame.mono;
    const std::size_t n =
        std::size_t(std::max(frame.width, 0)) * std::size_t(std::max(frame.height, 0));
    // The pixels are stored unsigned: 0xFFFFFFFF reads as -1 and becomes 0, while 0x7FFFFFFF
    // stays.
    std::replace_if(
        p, p + n, [](std::uint32_t v) { return static_cast<std::int32_t>(v) < 0; }, 0u);
}

luLoadedFrame lu_load_frame(const std::string& path, bool resample) {
    return lu_load_frame(lu_open_frame(path, resample));
}

luLoadedFrame lu_load_frame(lu_file_ptr file) {
    luLoadedFrame f;
    f.file = std::move(file);
    if (!f.file)
        return f;
    f.exposure = f.file->exposure();
    // The file lives behind a unique_ptr, so the address given to the adapter stays the same when
    // the luLoadedFrame is moved.
    f.adapter = std::make_unique<luImageBodyAdapter>(f.file.get());
    f.mono = f.adapter->mono_buffer();
    luImageBody* body = f.file->body();
    f.is_signed = body->imageBufferMonochrome() && body->is_signed();
    f.width = f.file->xdim();
    f.height = f.file->ydim();
    return f;
}

luFrameQuality lu_quality_of(const luLoadedFrame& frame, luImageMatcher& matcher) {
    return lu_frame_quality(frame.mono, frame.width, frame.height, *matcher.triangles()->starmap());
}

luFrameMeasure lu_measure_frame(const std::string& path, bool resample) {
    luFrameMeasure m;
    const luLoadedFrame frame = lu_load_frame(path, resample);
    if (!frame.file)
        return m;
    m.opened = true;
    // A negative dimension counts as 0; converted directly, it would become a huge size.
    m.bytes = std::size_t(std::max(frame.width, 0)) * std::size_t(std::max(frame.height, 0)) *
              sizeof(std::uint32_t);
    luImageMatcher matcher(nullptr);
    std::list<luStarMap::luStar*> stars;
    matcher.find_stars(frame.mono, frame.width, frame.height, stars, lu_match_stars);
    m.quality = lu_quality_of(frame, matcher);
    return m;
}
