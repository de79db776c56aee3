#pragma once

#include <QString>

/// Number texts of the viewer's controls.
namespace lumora {

/// `value` with at most `digits` significant digits, written the way the
/// Windows run-time's _gcvt writes it: a trailing point on whole numbers
/// ("100.", "0."), no trailing zeros ("1.649"), and a signed three-digit
/// exponent when the exponent form is shorter ("1.e+020").
QString gcvt_text(double value, int digits);

/// printf-style text (the viewer's read-outs keep their C formats).
QString format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace lumora
