/*
 * Scores frames by their fine detail and picks the highest score. The first frame is read alone,
 * because its size decides how many of the others may be read ahead within the memory budget.
 * Results are then taken one at a time, which keeps the choice and the progress steps in a single
 * place.
 */
#include "registration/luContrast.h"

#include "lucore/luProcessCallback.h"
#include "model/luLookahead.h"
#include "registration/luFrameWork.h"

#include <vector>

namespace {

/// Bytes of frames read at once while looking for the sharpest.
constexpr std::size_t frames_budget = std::size_t(160) << 20;

/// What reading one frame gave: its contrast, or -1 when it could not be read.
struct Sharpness {
    double contrast = -1.0;
    std::size_t bytes = 0;
};

Sharpness sharpness_of(const std::string& path, bool resample) {
    Sharpness s;
    // The frame is local, so only its two numbers outlive the call, not its pixels.
    const luLoadedFrame frame = lu_load_frame(path, resample);
    if (!frame.file || !frame.mono)
        return s;
    s.contrast = lu_contrast(frame.mono, frame.width, frame.height);
    s.bytes = std::size_t(frame.width) * std::size_t(frame.height) * sizeof(std::uint32_t);
    return s;
}

} // namespace

double lu_contrast(const std::uint32_t* pixels, int w, int h) {
    // An odd last row or column is ignored. Three binned pixels each way are the least that leave
    // one with four neighbours.
    const int bw = w / 2, bh = h / 2;
    if (!pixels || bw < 3 || bh < 3)
        return 0.0;
    std::vector<double> binned(std::size_t(bw) * std::size_t(bh));
    for (int y = 0; y < bh; ++y) {
        const std::uint32_t* top = pixels + std::size_t(2 * y) * std::size_t(w);
        const std::uint32_t* bottom = top + w;
        for (int x = 0; x < bw; ++x)
            binned[std::size_t(y) * bw + x] =
                double(top[2 * x]) + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1];
    }
    double sum = 0.0;
    for (int y = 1; y < bh - 1; ++y) {
        const double* row = binned.data() + std::size_t(y) * bw;
        for (int x = 1; x < bw - 1; ++x) {
            // A lone binned value of 10 on zeros gives -40 at its place and 10 at each of the four
            // neighbours, 2000 in squares.
            const double l = row[x - 1] + row[x + 1] + row[x - bw] + row[x + bw] - 4.0 * row[x];
            sum += l * l;
        }
    }
    return sum / (double(bw - 2) * double(bh - 2));
}

int lu_sharpest_frame(const std::list<std::string>& files, bool resample,
                      luProcessCallback* callback) {
    if (files.empty())
        return -1;
    int best = -1, index = 0;
    double best_contrast = -1.0;
    auto take = [&](const Sharpness& s) {
        // The strict comparison keeps the first of equals and never picks an unreadable frame,
        // whose -1 does not exceed the starting value.
        if (s.contrast > best_contrast) {
            best_contrast = s.contrast;
            best = index;
        }
        // The index counts results as they are taken, so they have to arrive in list order.
        ++index;
        if (callback)
            callback->step();
        return !(callback && callback->cancelled());
    };
    // The first frame tells how large the others are likely to be.
    const Sharpness first = sharpness_of(files.front(), resample);
    if (!take(first))
        return -1;
    auto work = [resample](const std::string& path) { return sharpness_of(path, resample); };
    luLookahead<Sharpness, std::list<std::string>::const_iterator, decltype(work)> frames(
        std::next(files.begin()), files.end(), lu_items_ahead(first.bytes, frames_budget), work);
    for (std::size_t i = 1; i < files.size(); ++i)
        if (!take(frames.next()))
            return -1;
    return best;
}
