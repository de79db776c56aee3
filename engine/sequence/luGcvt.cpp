/*
 * Formats a double as short decimal text. The decimal exponent of the unrounded value picks fixed
 * or exponent notation, then one shared step trims trailing fraction zeros from either result.
 */
#include "sequence/luGcvt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/// Position of the decimal point of the unrounded value: 1 for 1.x, 0 for 0.x.
int decimal_point(double value) {
    if (value == 0.0)
        return 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.17e", value);
    const char* e = std::strchr(text, 'e');
    return e ? std::atoi(e + 1) + 1 : 0;
}

/// Drops the zeros at the end of the fraction, keeping the point and any exponent.
std::string strip_fraction_zeros(const std::string& text) {
    const auto point = text.find('.');
    if (point == std::string::npos)
        return text;
    auto exp = text.find('e', point);
    if (exp == std::string::npos)
        exp = text.size();
    auto last = exp;
    while (last > point + 1 && text[last - 1] == '0')
        --last;
    // With "5.000e-002" the scan stops just after the point, so "5." and "e-002" are joined.
    return text.substr(0, last) + text.substr(exp);
}

/// "d.ddd" + "e" + sign + three exponent digits.
std::string exponent_form(double value, int digits) {
    char text[64];
    // The # flag keeps the point even at zero decimals, which the zero stripping relies on to find
    // the fraction.
    std::snprintf(text, sizeof text, "%#.*e", digits - 1, value);
    char* e = std::strchr(text, 'e');
    if (!e)
        return text;
    // The exponent must be read before the next call overwrites it in place.
    const int exponent = std::atoi(e + 1);
    std::snprintf(e, sizeof text - (e - text), "e%c%03d", exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    return text;
}

} // namespace

std::string lu_gcvt(double value, int digits) {
    if (!std::isfinite(value)) {
        char text[16];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    if (digits < 1)
        digits = 1;
    if (digits > 17)
        digits = 17;
    // Zero gives -1 here, so it takes the fixed branch and ends as "0.".
    const int magnitude = decimal_point(value) - 1;
    std::string text;
    if (magnitude < -1 || magnitude > digits - 1) {
        text = exponent_form(value, digits);
    } else {
        char fixed[400];
        // For 100 with 4 digits the magnitude is 2, leaving one decimal: "100.0", later "100.".
        std::snprintf(fixed, sizeof fixed, "%#.*f", digits - 1 - magnitude, value);
        text = fixed;
    }
    return strip_fraction_zeros(text);
}
