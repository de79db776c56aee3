#include "lucam/luGcvt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/// A positive number as significant decimal digits and the position of the
/// decimal point relative to the first of them (3 for 100, 0 for 0.5).
struct Digits {
    std::string digits;
    int point = 0;
};

/// The 17 significant digits that represent `value` exactly enough.
Digits digits_of(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.16e", std::fabs(value));
    Digits d;
    const char* e = std::strchr(text, 'e');
    for (const char* p = text; p < e; ++p)
        if (*p != '.')
            d.digits += *p;
    d.point = std::atoi(e + 1) + 1;
    return d;
}

/// Keeps `count` digits, rounding half away from zero on the decimal digits
/// as the run-time library does; a carry out of the first digit moves the point.
void round_to(Digits& d, int count) {
    const bool up = d.digits[count] >= '5';
    d.digits.resize(count);
    for (int i = count - 1; up && i >= 0; --i) {
        if (d.digits[i] != '9') {
            ++d.digits[i];
            return;
        }
        d.digits[i] = '0';
    }
    if (up) {
        d.digits.insert(d.digits.begin(), '1');
        d.digits.pop_back();
        ++d.point;
    }
}

/// Drops the zeros that end the fraction, keeping the point itself.
std::string trim_fraction(std::string s) {
    s.erase(s.find_last_not_of('0') + 1);
    return s;
}

std::string fixed_form(Digits d) {
    if (d.point > int(d.digits.size()))
        d.digits.append(d.point - d.digits.size(), '0');
    std::string s = d.point > 0 ? d.digits.substr(0, d.point) : "0";
    s += '.';
    if (d.point < int(d.digits.size()))
        s += d.digits.substr(std::max(d.point, 0));
    return trim_fraction(s);
}

std::string exponent_form(const Digits& d) {
    std::string s = trim_fraction(d.digits.substr(0, 1) + '.' + d.digits.substr(1));
    const int exponent = d.point - 1;
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return s + tail;
}

} // namespace

std::string lu_gcvt(double value, int digits) {
    digits = std::clamp(digits, 1, 16);
    if (!std::isfinite(value)) {
        char text[16];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    if (value == 0.0)
        return std::signbit(value) ? "-0." : "0.";
    Digits d = digits_of(value);
    const int magnitude = d.point - 1;
    round_to(d, digits);
    const std::string sign = value < 0 ? "-" : "";
    if (magnitude < -1 || magnitude > digits - 1)
        return sign + exponent_form(d);
    return sign + fixed_form(d);
}
