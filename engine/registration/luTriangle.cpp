/*
 * Reduces three stars to a triangle shape that shifting, rotating or uniform scaling leaves
 * unchanged, so that triangles of different frames can be compared. The constructor also orders
 * the stars by their role in the triangle, which makes star(i) of two similar triangles
 * correspond.
 */
#include "lucore/luTriangleMap.h"

#include <cmath>
#include <map>

namespace {

struct Side {
    luStarMap::luStar* a;
    luStarMap::luStar* b;
    bool touches(const luStarMap::luStar* s) const { return s == a || s == b; }
};

} // namespace

luTriangleMap::luTriangle::luTriangle(luStar* s1, luStar* s2, luStar* s3) {
    // One entry per distinct length, the first side of a length kept.
    std::map<double, Side> sides;
    sides.emplace(s1->distance(*s2), Side{s1, s2});
    sides.emplace(s1->distance(*s3), Side{s1, s3});
    sides.emplace(s2->distance(*s3), Side{s2, s3});
    // Two equal sides leave fewer than three entries, and the triangle keeps no stars; star() then
    // returns null.
    if (sides.size() < 3)
        return;
    auto it = sides.begin();
    const double short_len = it->first;
    const Side shortest = it->second;
    const double middle_len = (++it)->first;
    const double long_len = (++it)->first;
    const Side longest = it->second;
    if (!(short_len > 0.0 && middle_len > 0.0 && long_len > 0.0))
        return;
    // Sides 3, 4 and 5 give 0.8 and 0.6.
    m_xt = middle_len / long_len;
    m_yt = short_len / long_len;
    // star0 joins the shortest and longest sides, star1 the longest and middle, star2 the middle
    // and shortest.
    const bool first_on_short = shortest.touches(longest.a);
    luStar* star0 = first_on_short ? longest.a : longest.b;
    luStar* star1 = first_on_short ? longest.b : longest.a;
    luStar* star2 = longest.touches(shortest.a) ? shortest.b : shortest.a;
    m_stars = {star0, star1, star2};
}

luStarMap::luStar* luTriangleMap::luTriangle::star(int i) const {
    if (i < 0 || i > 2 || m_stars.size() != 3)
        return nullptr;
    return m_stars[std::size_t(i)];
}

double luTriangleMap::luTriangle::distance(const luTriangle& other) const {
    const double dy = m_yt - other.m_yt, dx = m_xt - other.m_xt;
    return std::sqrt(dy * dy + dx * dx);
}
