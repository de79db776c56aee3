#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageOptions.h"
#include "lucore/luProcessCallback.h"
#include "lucore/luStarMap.h"
#include "lucore/luTransform.h"
#include "lucore/luTriangleMap.h"

#include <list>
#include <string>
#include <utility>

class luImageFile;

/// Registers a list of deep-sky frames on the first one by their stars and
/// sums them into one stacked image, with a plain-text log of the run. Also
/// serves the star and triangle display of the viewer. Created per run; never
/// owns its callback (which may be null).
class LUCORE_API luImageMatcher {
public:
    /// Process-wide options of align_stack_images.
    class MatcherOptions {
    public:
        MatcherOptions() = default;
        /// save_normalised true, bitpix 20 (16-bit unsigned).
        MatcherOptions(bool resample, bool save_aligned, bool save_stacked, bool logfile)
            : m_resample(resample), m_save_aligned(save_aligned), m_save_stacked(save_stacked),
              m_logfile(logfile), m_save_normalised(true), m_bitpix(bitpix_uint16) {}
        bool resample() const { return m_resample; }
        bool save_aligned() const { return m_save_aligned; }
        bool save_stacked() const { return m_save_stacked; }
        bool logfile() const { return m_logfile; }
        bool save_normalised() const { return m_save_normalised; }
        bitpix_options bitpix() const { return m_bitpix; }
        void set_save_normalised(bool on) { m_save_normalised = on; }
        void set_bitpix(bitpix_options b) { m_bitpix = b; }

    private:
        bool m_resample = false;
        bool m_save_aligned = false;
        bool m_save_stacked = true;
        bool m_logfile = true;
        bool m_save_normalised = false;
        bitpix_options m_bitpix = bitpix_options(0);
    };

    using aligned_list = std::list<std::pair<std::string, luTransform>>;
    using result_list = std::list<std::pair<std::string, bool>>;

    explicit luImageMatcher(luProcessCallback* callback);
    virtual ~luImageMatcher();
    luImageMatcher(const luImageMatcher&) = delete;
    luImageMatcher& operator=(const luImageMatcher&) = delete;

    /// Finds the stars of the file's monochrome pixels and appends the n
    /// brightest (all for n <= 0) to out. The pointers stay valid until the
    /// next find_stars or make_dummy_starmap or the matcher's destruction.
    bool find_stars(luImageFile* file, std::list<luStarMap::luStar*>& out, int n);
    /// The same over a W x H array of monochrome pixels (which it only reads),
    /// 32-bit two's complement when `is_signed`.
    bool find_stars(std::uint32_t* pixels, int width, int height,
                    std::list<luStarMap::luStar*>& out, int n, bool is_signed = false);
    /// Builds the triangles of the last star count's brightest stars (20 when none).
    bool find_triangles();
    /// The triangle map; an empty one when no stars were found yet.
    luTriangleMap* triangles();
    /// A star map with the file's statistics and threshold but no stars.
    bool make_dummy_starmap(luImageFile* file);

    /// Aligns files on the first one and stacks them into `stacked`, writing
    /// the log `stacked` + ".txt". results gets (path, accepted) for every
    /// file that could be opened, the first always accepted. The log takes
    /// its name only once the stack is written (or, without a stack, once
    /// the run is through). False when the stack, an aligned copy or the log
    /// could not be written, each reported through message().
    bool align_stack_images(const std::string& stacked, const std::list<std::string>& files,
                            result_list& results);

    /// The frames of the last align_stack_images that matched but were left
    /// out of the stack by their quality (reported as not accepted), in list order.
    const std::list<std::string>& dropped() const { return m_dropped; }

    static const MatcherOptions& matcher_options() { return m_options; }
    static void set_matcher_options(const MatcherOptions& o) { m_options = o; }

private:
    /// A star map over the file's monochrome pixels (an empty map when it has
    /// none); `find` runs the detection while the pixels are at hand.
    static luStarMap* star_map_of(luImageFile* file, bool find);
    /// Signed pixels with negative values are searched less their lowest
    /// value, and the map keeps that value as its offset.
    static luStarMap* star_map_of(std::uint32_t* pixels, int width, int height, bool find,
                                  bool is_signed);
    /// align_stack_images by phase correlation (luStackMethodOptions::align).
    bool align_stack_planetary(const std::string& stacked, const std::list<std::string>& files,
                               result_list& results);
    void use_star_map(luStarMap* map, std::list<luStarMap::luStar*>& out, int n);
    void message(const std::string& text);
    void step();
    bool cancelled();

    luProcessCallback* m_callback;
    luTriangleMap* m_triangles = nullptr;
    int m_star_count = -1;
    std::list<std::string> m_dropped;

    static MatcherOptions m_options;
};
