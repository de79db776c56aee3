#include "registration/luFrameWork.h"

#include "lucore/luImageMatcher.h"

#include <list>

lu_file_ptr lu_open_frame(const std::string& path, bool resample) {
    lu_file_ptr file(luImageFile::open(path));
    if (file && resample && file->xbinning() > 1)
        file->set_scale(double(file->xbinning()));
    return file;
}

luFrameMatch lu_match_frame(const std::string& path, bool resample, luTriangleMap* reference,
                            bool keep) {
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
    m.accepted = reference->match_triangles(*matcher.triangles(), m.transform, m.residual);
    if (m.accepted && keep)
        m.frame = std::move(frame);
    return m;
}

luLoadedFrame lu_load_frame(const std::string& path, bool resample) {
    luLoadedFrame f;
    f.file = lu_open_frame(path, resample);
    if (!f.file)
        return f;
    f.exposure = f.file->exposure();
    f.adapter = std::make_unique<luImageBodyAdapter>(f.file.get());
    f.mono = f.adapter->mono_buffer();
    luImageBody* body = f.file->body();
    f.is_signed = body->imageBufferMonochrome() && body->is_signed();
    f.width = f.file->xdim();
    f.height = f.file->ydim();
    return f;
}
