#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luStarMap.h"
#include "lucore/luTransform.h"

#include <list>
#include <set>
#include <utility>
#include <vector>

/// Star triangles of one star map, described by a rotation- and scale-free
/// shape, and the matching of two such maps into a luTransform. The map owns
/// its star map and its triangles.
class LUCORE_API luTriangleMap {
public:
    using luStar = luStarMap::luStar;

    /// Three stars in a canonical vertex order: star 0 where the longest and
    /// the shortest side meet, star 1 the other end of the longest side,
    /// star 2 opposite the longest side. xt = middle / longest side,
    /// yt = shortest / longest side.
    ///
    /// A triangle with a zero-length side, or with two sides of exactly equal
    /// length, is degenerate: its vertex order would depend on the order the
    /// stars were given in, so it keeps xt = yt = -1 and no vertices, is never
    /// valid and is never stored.
    class luTriangle {
    public:
        luTriangle(luStar* s1, luStar* s2, luStar* s3);
        /// Vertex i (0..2), or null for any other i and for a degenerate triangle.
        luStar* star(int i) const;
        double xt() const { return m_xt; }
        double yt() const { return m_yt; }
        /// True only when xt > 0.9.
        bool is_valid() const { return m_xt > 0.9; }
        /// The same three star pointers at the same indices.
        bool equals(const luTriangle& other) const { return m_stars == other.m_stars; }
        /// Distance of the two shapes in the (xt, yt) plane.
        double distance(const luTriangle& other) const;

    private:
        std::vector<luStar*> m_stars;
        double m_xt = -1.0;
        double m_yt = -1.0;
    };

    /// Process-wide options of the fit.
    class TransformOptions {
    public:
        TransformOptions() = default;
        TransformOptions(bool translate, bool rotate, bool scale, double pixel_tol)
            : m_translate(translate), m_rotate(rotate), m_scale(scale), m_pixel_tol(pixel_tol) {}
        bool translate() const { return m_translate; }
        bool rotate() const { return m_rotate; }
        bool scale() const { return m_scale; }
        double pixel_tol() const { return m_pixel_tol; }

    private:
        bool m_translate = true;
        bool m_rotate = true;
        bool m_scale = true;
        double m_pixel_tol = 1.0;
    };

    /// A star of this map paired with a star of the other map.
    using star_pair = std::pair<luStar*, luStar*>;
    using pair_list = std::list<star_pair>;
    using triangle_set = std::set<luTriangle*>;

    /// Takes ownership of the star map (may be null).
    explicit luTriangleMap(luStarMap* starmap);
    virtual ~luTriangleMap();
    luTriangleMap(const luTriangleMap&) = delete;
    luTriangleMap& operator=(const luTriangleMap&) = delete;

    luStarMap* starmap() const { return m_starmap; }
    /// Replaces the triangles by the valid ones of the n brightest stars (all when n <= 0).
    void generateTriangles(int n);
    void deleteTriangles();
    unsigned int triangle_size() const { return static_cast<unsigned int>(m_triangles.size()); }
    triangle_set::const_iterator triangle_begin() const { return m_triangles.begin(); }
    triangle_set::const_iterator triangle_end() const { return m_triangles.end(); }
    luTriangle* triangle_start();
    luTriangle* triangle_next();

    /// Finds the transform that carries other's star positions onto this
    /// map's. On failure residual is -1 (fewer than 3 pairs to start from),
    /// -2 (every pair rejected), -3 (fewer than 3 pairs for the final fit),
    /// -4 (fewer than 4 of other's triangle stars land within pixel_tol of
    /// one of this map's brightest stars: the fit is a chance likeness) or
    /// -5 (with the scale free, a scale outside 0.4 .. 2.5); out then holds
    /// the rejected fit. On success residual is the smallest matching
    /// distance seen (at most the caller's value).
    bool match_triangles(luTriangleMap& other, luTransform& out, double& residual);
    /// How many stars of other's triangles T carries within pixel_tol of one
    /// of this map's brightest stars (twice as many as other's).
    int confirming_stars(const luTriangleMap& other, const luTransform& t) const;
    /// Fit with outlier rejection; removes rejected pairs from the list.
    bool iterate_transformation(pair_list& pairs, luTransform& out, double& residual);
    /// True when T carries pair.second within pixel_tol of pair.first; dist is that distance.
    bool is_match(const star_pair& pair, luTransform& t, double& dist);
    /// Weighted mean of the partial solutions of consecutive pairs; false with fewer than 3.
    bool compute_transformation(const pair_list& pairs, luTransform& out);
    /// Scale, signed angle and offset that carry the segment of p1.second,
    /// p2.second onto that of p1.first, p2.first; weight = length on this map.
    void compute_trs(const star_pair& p1, const star_pair& p2, double& scale, double& angle,
                     double& tx, double& ty, double& weight);

    static const TransformOptions& transform_options() { return m_trans_opt; }
    static void set_transform_options(const TransformOptions& o) { m_trans_opt = o; }

private:
    pair_list vote(luTriangleMap& other);

    luStarMap* m_starmap;
    triangle_set m_triangles;
    triangle_set::iterator m_cursor;

    static TransformOptions m_trans_opt;
};
