#include "lucore/luTriangleMap.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

luTriangleMap::TransformOptions luTriangleMap::m_trans_opt;

namespace {

/// Half width of the shape window in which two triangles are compared.
constexpr double shape_window = 0.0025;
/// Best-voted correspondences kept for the fit.
constexpr std::size_t max_pairs = 31;
/// Correspondences of each trial fit.
constexpr std::size_t trial_pairs = 6;
/// Stars of the frame that must land on a reference star for a transform to
/// stand: one more than the three stars of a single matched triangle, which
/// is all that a chance likeness of two unrelated fields ever confirms.
constexpr int min_confirming = 4;
/// Scales a transform may have while the scale is free: binning, focal
/// reducers and Barlow lenses between the frames of one stack stay inside.
constexpr double min_scale = 0.4;
constexpr double max_scale = 2.5;

/// The distinct stars of a map's triangles: the brightest ones it was built from.
std::vector<luStarMap::luStar*> triangle_stars(const luTriangleMap& map) {
    std::set<luStarMap::luStar*> stars;
    for (auto it = map.triangle_begin(); it != map.triangle_end(); ++it)
        for (int i = 0; i < 3; ++i)
            stars.insert((*it)->star(i));
    return {stars.begin(), stars.end()};
}

using star_pair = luTriangleMap::star_pair;

/// Equal vote counts are ordered by the stars' positions (first the star of
/// this map, then its partner; row, then column), so that the choice of the
/// best pairs never depends on where the stars happen to lie in memory.
bool before(const std::pair<star_pair, int>& a, const std::pair<star_pair, int>& b) {
    if (a.second != b.second)
        return a.second > b.second;
    auto rank = [](const star_pair& p) {
        return std::make_tuple(p.first->yint(), p.first->xint(), p.second->yint(),
                               p.second->xint());
    };
    return rank(a.first) < rank(b.first);
}

} // namespace

luTriangleMap::luTriangleMap(luStarMap* starmap) : m_starmap(starmap) {
    m_cursor = m_triangles.end();
}

luTriangleMap::~luTriangleMap() {
    deleteTriangles();
    delete m_starmap;
}

void luTriangleMap::deleteTriangles() {
    for (luTriangle* t : m_triangles)
        delete t;
    m_triangles.clear();
    m_cursor = m_triangles.end();
}

void luTriangleMap::generateTriangles(int n) {
    deleteTriangles();
    if (!m_starmap)
        return;
    std::list<luStar*> bright;
    m_starmap->bright_stars(bright, n);
    const std::vector<luStar*> stars(bright.begin(), bright.end());
    std::set<star_pair> edges;
    for (std::size_t i = 0; i < stars.size(); ++i)
        for (std::size_t j = i + 1; j < stars.size(); ++j)
            edges.emplace(stars[i], stars[j]);
    std::map<luStar*, std::vector<luTriangle*>> by_star;
    for (const star_pair& edge : edges) {
        for (luStar* r : stars) {
            if (r == edge.first || r == edge.second)
                continue;
            auto t = std::make_unique<luTriangle>(edge.first, edge.second, r);
            const auto& known = by_star[r];
            const bool repeat = std::any_of(known.begin(), known.end(),
                                            [&](const luTriangle* k) { return k->equals(*t); });
            if (repeat || !t->is_valid())
                continue;
            luTriangle* kept = t.release();
            m_triangles.insert(kept);
            for (int i = 0; i < 3; ++i)
                by_star[kept->star(i)].push_back(kept);
        }
    }
    m_cursor = m_triangles.begin();
}

luTriangleMap::luTriangle* luTriangleMap::triangle_start() {
    m_cursor = m_triangles.begin();
    return m_cursor == m_triangles.end() ? nullptr : *m_cursor;
}

luTriangleMap::luTriangle* luTriangleMap::triangle_next() {
    if (m_cursor == m_triangles.end())
        return nullptr;
    return *m_cursor++;
}

luTriangleMap::pair_list luTriangleMap::vote(luTriangleMap& other) {
    std::multimap<double, luTriangle*> by_shape;
    for (luTriangle* t : m_triangles)
        by_shape.emplace(t->xt(), t);
    std::map<star_pair, int> votes;
    for (const luTriangle* t : other.m_triangles) {
        const auto end = by_shape.lower_bound(t->xt() + shape_window);
        for (auto it = by_shape.lower_bound(t->xt() - shape_window); it != end; ++it) {
            const luTriangle* u = it->second;
            if (!(u->distance(*t) < shape_window))
                continue;
            for (int i = 0; i < 3; ++i)
                ++votes[star_pair(u->star(i), t->star(i))];
        }
    }
    std::vector<std::pair<star_pair, int>> ranked(votes.begin(), votes.end());
    const std::size_t keep = std::min(ranked.size(), max_pairs);
    std::partial_sort(ranked.begin(), ranked.begin() + keep, ranked.end(), before);
    pair_list pairs;
    for (std::size_t i = 0; i < keep; ++i)
        pairs.push_back(ranked[i].first);
    return pairs;
}

bool luTriangleMap::match_triangles(luTriangleMap& other, luTransform& out, double& residual) {
    pair_list pairs = vote(other);
    if (!iterate_transformation(pairs, out, residual))
        return false;
    if (confirming_stars(other, out) < min_confirming) {
        residual = -4.0;
        return false;
    }
    if (m_trans_opt.scale() && !(out.scale() >= min_scale && out.scale() <= max_scale)) {
        residual = -5.0;
        return false;
    }
    return true;
}

int luTriangleMap::confirming_stars(const luTriangleMap& other, const luTransform& t) const {
    if (!m_starmap)
        return 0;
    const std::vector<luStar*> frame = triangle_stars(other);
    std::list<luStar*> reference;
    m_starmap->bright_stars(reference, int(2 * frame.size()));
    const double tol2 = m_trans_opt.pixel_tol() * m_trans_opt.pixel_tol();
    int confirmed = 0;
    for (const luStar* s : frame) {
        const double x = t.x(s->x(), s->y()), y = t.y(s->x(), s->y());
        confirmed += std::any_of(reference.begin(), reference.end(), [&](const luStar* r) {
            const double dx = r->x() - x, dy = r->y() - y;
            return dx * dx + dy * dy <= tol2;
        });
    }
    return confirmed;
}

bool luTriangleMap::iterate_transformation(pair_list& pairs, luTransform& out, double& residual) {
    for (;;) {
        const auto trial_end = std::next(pairs.begin(), std::min(pairs.size(), trial_pairs));
        if (!compute_transformation(pair_list(pairs.begin(), trial_end), out)) {
            residual = -1.0;
            return false;
        }
        bool removed = false;
        for (auto it = pairs.begin(); it != pairs.end();) {
            double dist = 0.0;
            if (is_match(*it, out, dist)) {
                residual = std::min(residual, dist);
                ++it;
            } else {
                it = pairs.erase(it);
                removed = true;
            }
        }
        if (pairs.empty()) {
            residual = -2.0;
            return false;
        }
        if (!removed) {
            if (compute_transformation(pairs, out))
                return true;
            residual = -3.0;
            return false;
        }
    }
}

bool luTriangleMap::is_match(const star_pair& pair, luTransform& t, double& dist) {
    const luStar& a = *pair.first;
    const luStar& b = *pair.second;
    const double dy = t.y(b.x(), b.y()) - a.y();
    const double dx = t.x(b.x(), b.y()) - a.x();
    dist = std::sqrt(dy * dy + dx * dx);
    return dist <= m_trans_opt.pixel_tol();
}

bool luTriangleMap::compute_transformation(const pair_list& pairs, luTransform& out) {
    if (pairs.size() < 3)
        return false;
    double sw = 0.0, ss = 0.0, sa = 0.0, sx = 0.0, sy = 0.0;
    for (auto it = pairs.begin(), next = std::next(it); next != pairs.end(); ++it, ++next) {
        double scale = 1.0, angle = 0.0, tx = 0.0, ty = 0.0, weight = 0.0;
        compute_trs(*it, *next, scale, angle, tx, ty, weight);
        if (weight == 0.0)
            continue;
        sw += weight;
        ss += weight * scale;
        sa += weight * angle;
        sx += weight * tx;
        sy += weight * ty;
    }
    if (!(sw > 0.0))
        return false;
    // The scale enters all four terms, so that a scaled and rotated frame
    // gets an exact similarity.
    const double s = ss / sw, theta = sa / sw;
    const double c = s * std::cos(theta), n = s * std::sin(theta);
    out = luTransform(c, -n, sx / sw, n, c, sy / sw);
    return true;
}

void luTriangleMap::compute_trs(const star_pair& p1, const star_pair& p2, double& scale,
                                double& angle, double& tx, double& ty, double& weight) {
    const luStar& a1 = *p1.first;
    const luStar& b1 = *p1.second;
    const double dxa = p2.first->x() - a1.x(), dya = p2.first->y() - a1.y();
    const double dxb = p2.second->x() - b1.x(), dyb = p2.second->y() - b1.y();
    const double len_a = std::sqrt(dxa * dxa + dya * dya);
    const double len_b = std::sqrt(dxb * dxb + dyb * dyb);
    // A pair sharing a star with its neighbour gives no direction: it carries no weight.
    if (len_a == 0.0 || len_b == 0.0) {
        weight = 0.0;
        return;
    }
    scale = len_a / len_b;
    weight = len_a;
    const double cosine = std::clamp((dyb * dya + dxb * dxa) / (len_a * len_b), -1.0, 1.0);
    angle = std::acos(cosine);
    if (!m_trans_opt.rotate())
        angle = 0.0;
    if (!m_trans_opt.scale())
        scale = 1.0;
    const double m = b1.x() * scale, o = b1.y() * scale;
    if (std::fabs(angle) > 0.0) {
        if (dyb * dxa - dxb * dya > 0.0)
            angle = -angle;
        const double sn = std::sin(angle);
        tx = a1.x() - (m * cosine - o * sn);
        ty = a1.y() - (m * sn + o * cosine);
    } else {
        tx = a1.x() - m;
        ty = a1.y() - o;
    }
    if (!m_trans_opt.translate())
        tx = ty = 0.0;
}
