#include "lucore/luTransform.h"

#include <cmath>

// atan2 and hypot read the rotation and the scale of a similarity whatever
// its scale; for a scale of 1 they equal asin(b) and a / cos(asin(b)).
double luTransform::angle() const {
    return std::atan2(m_b, m_a);
}

double luTransform::scale() const {
    return std::hypot(m_a, m_b);
}
