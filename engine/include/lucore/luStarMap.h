#pragma once

#include "lucore/luCoreExport.h"

#include <cstdint>
#include <list>
#include <map>

/// The stars of one monochrome image: a table of sub-pixel centroids with an
/// integer brightness, found above a threshold between the image's average and
/// a damped maximum. The star map never reads files; it works on a pixel array
/// described by an image2d that must stay valid until FindStars has run.
class LUCORE_API luStarMap {
public:
    /// A non-owning view of a row-major array of 32-bit pixels.
    class image2d {
    public:
        image2d(std::uint32_t* pixels, int xdim, int ydim)
            : m_pixels(pixels), m_xdim(xdim), m_ydim(ydim) {}
        /// The pixel at column x, row y (no bounds checks).
        std::uint32_t* operator()(int x, int y) const {
            return m_pixels + std::ptrdiff_t(y) * m_xdim + x;
        }
        int xdim() const { return m_xdim; }
        int ydim() const { return m_ydim; }
        std::uint32_t* pixels() const { return m_pixels; }
        /// Smallest pixel, truncated mean, and the damped maximum
        /// trunc(average + 0.12 x (largest pixel - average)).
        void MinMaxAve(std::uint32_t& min, std::uint32_t& average, std::uint32_t& max) const;

    private:
        std::uint32_t* m_pixels;
        int m_xdim;
        int m_ydim;
    };

    /// One star: centroid (0-based, pixel centres at integers) and brightness.
    class luStar {
    public:
        luStar(int x, int y, double mag) : m_x(x), m_y(y), m_mag(static_cast<std::uint32_t>(mag)) {}
        double x() const { return m_x; }
        double y() const { return m_y; }
        int xint() const { return static_cast<int>(m_x + 0.5); }
        int yint() const { return static_cast<int>(m_y + 0.5); }
        std::uint32_t mag() const { return m_mag; }
        /// Merges another star: centroid weighted by the two magnitudes, mags summed.
        void add(const luStar& other);
        double distance(const luStar& other) const;
        bool operator<(const luStar& other) const { return m_mag < other.m_mag; }

    private:
        double m_x;
        double m_y;
        std::uint32_t m_mag;
    };

    using star_table = std::map<int, luStar>;
    using star_iterator = star_table::iterator;

    /// Computes the statistics of a non-null image and the threshold.
    explicit luStarMap(image2d* image);
    virtual ~luStarMap() = default;

    /// Finds all stars of the attached image, detaches it, returns the number kept.
    int FindStars();

    static void set_limit_percent(std::uint32_t percent) { m_limit_percent = percent; }
    static std::uint32_t get_limit_percent() { return m_limit_percent; }
    void recompute_limit();

    std::uint32_t limit() const { return m_limit; }
    std::uint32_t get_min() const { return m_min; }
    std::uint32_t get_average() const { return m_average; }
    std::uint32_t get_max() const { return m_max; }
    /// The image value of a map value (min, average, max, limit): the map of a
    /// signed image with negative values holds them less the image's lowest,
    /// its offset.
    std::int64_t image_value(std::uint32_t v) const { return std::int64_t(v) + m_offset; }

    unsigned int star_size() const { return static_cast<unsigned int>(m_stars.size()); }
    star_iterator begin_star() { return m_stars.begin(); }
    star_iterator end_star() { return m_stars.end(); }
    /// The star keyed x + y * xdim; end_star() when none or no image is attached.
    star_iterator find_star(int x, int y);
    /// Appends copies of all stars, faintest first.
    void copy_sorted_list(std::list<luStar>& out) const;
    /// Appends pointers to the stars, brightest first: at most n when n > 0, else all.
    void bright_stars(std::list<luStar*>& out, int n);

private:
    friend class luImageMatcher;

    image2d* m_image = nullptr;
    star_table m_stars;
    std::uint32_t m_min = 0;
    std::uint32_t m_average = 0;
    std::uint32_t m_max = 0;
    std::uint32_t m_limit = 65535;
    std::int64_t m_offset = 0;

    static std::uint32_t m_limit_percent;
};
