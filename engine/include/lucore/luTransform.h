#pragma once

#include "lucore/luCoreExport.h"

/// Six affine coefficients: x' = a x + b y + c, y' = d x + e y + f.
/// Transforms made by the triangle matcher are similarities: a = e = s cos t,
/// b = -s sin t, d = s sin t; angle() and scale() rely on that form.
class LUCORE_API luTransform {
public:
    luTransform() = default;
    luTransform(double a, double b, double c, double d, double e, double f)
        : m_a(a), m_b(b), m_c(c), m_d(d), m_e(e), m_f(f) {}
    virtual ~luTransform() = default;
    luTransform(const luTransform&) = default;
    luTransform& operator=(const luTransform&) = default;

    double x(const double& x, const double& y) const { return m_a * x + m_b * y + m_c; }
    double y(const double& x, const double& y) const { return m_d * x + m_e * y + m_f; }
    /// -t in radians for a similarity (asin(b) when the scale is 1).
    double angle() const;
    /// s for a similarity.
    double scale() const;
    double xoff() const { return m_c; }
    double yoff() const { return m_f; }

    double a() const { return m_a; }
    double b() const { return m_b; }
    double c() const { return m_c; }
    double d() const { return m_d; }
    double e() const { return m_e; }
    double f() const { return m_f; }

private:
    double m_a = 1.0;
    double m_b = 0.0;
    double m_c = 0.0;
    double m_d = 0.0;
    double m_e = 1.0;
    double m_f = 0.0;
};
