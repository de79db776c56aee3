#pragma once

#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luTransform.h"
#include "lucore/luTriangleMap.h"

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <system_error>

// The per-frame work of an align-and-stack run. Each frame's result depends on
// that frame (and the reference's triangles, which matching only reads) alone,
// so a few frames are worked on ahead on other threads while the run takes the
// results in list order on its own thread: log, results, step() and
// cancelled() see exactly the order of a one-frame-at-a-time run.

using lu_file_ptr = std::unique_ptr<luImageFile>;

/// Stars of every frame that the triangles of a run are built from.
constexpr int lu_match_stars = 15;

/// Opens a frame and brings a binned one to unbinned size when asked to.
lu_file_ptr lu_open_frame(const std::string& path, bool resample);

/// What matching one frame against the reference gave.
struct luFrameMatch {
    bool opened = false;
    bool accepted = false;
    double residual = 1.0e9;
    luTransform transform;
    int stars = 0;
    int triangles = 0;
};

/// Finds the frame's 15 brightest stars, builds their triangles and matches
/// them against the reference's.
luFrameMatch lu_match_frame(const std::string& path, bool resample, luTriangleMap* reference);

/// A frame opened for stacking, with its 32-bit monochrome pixels.
struct luLoadedFrame {
    lu_file_ptr file;
    std::unique_ptr<luImageBodyAdapter> adapter;
    const std::uint32_t* mono = nullptr;
    int width = 0;
    int height = 0;
    double exposure = -1.0;
};

luLoadedFrame lu_load_frame(const std::string& path, bool resample);

/// Runs `work` for the items of a list, up to `ahead` of them at once on
/// other threads; next() hands the results over in list order.
template <class Result, class It, class Work> class luLookahead {
public:
    luLookahead(It first, It last, std::size_t ahead, Work work)
        : m_next(first), m_last(last), m_work(work) {
        for (std::size_t i = 0; i < ahead; ++i)
            launch();
    }
    ~luLookahead() {
        for (auto& f : m_pending)
            f.wait();
    }
    Result next() {
        Result r = m_pending.front().get();
        m_pending.pop_front();
        launch();
        return r;
    }

private:
    void launch() {
        if (m_next == m_last)
            return;
        try {
            m_pending.push_back(std::async(std::launch::async, m_work, *m_next));
        } catch (const std::system_error&) {
            // No thread to be had: the item is worked on when its result is taken.
            m_pending.push_back(std::async(std::launch::deferred, m_work, *m_next));
        }
        ++m_next;
    }

    It m_next;
    It m_last;
    Work m_work;
    std::deque<std::future<Result>> m_pending;
};
