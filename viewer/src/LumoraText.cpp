/*
 * Formats numbers for display: gcvt_text gives a double with a chosen number of significant digits
 * and a decimal point in every finite result, and format_text is printf into a QString. The search
 * for '.' relies on the C numeric locale.
 */
#include "lumora/LumoraText.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumora {

namespace {

/// "1.5e+07" becomes "1.5e+007"; a mantissa without a point gets one.
std::string windows_exponent(const std::string& text) {
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    if (mantissa.find('.') == std::string::npos)
        mantissa += '.';
    const char sign = text[e + 1];
    // Skips 'e' and the sign: "2e-10" has mantissa "2" and exponent 10, and becomes "2.e-010".
    const int exponent = std::abs(std::atoi(text.c_str() + e + 2));
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%03d", sign, exponent);
    return mantissa + tail;
}

} // namespace

QString gcvt_text(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    std::string s = text;
    if (s.find('e') != std::string::npos)
        return QString::fromStdString(windows_exponent(s));
    // The letters n and i occur in "nan" and "inf", which get no point; 5 becomes "5.".
    if (s.find('.') == std::string::npos && s.find_first_of("ni") == std::string::npos)
        s += '.';
    return QString::fromStdString(s);
}

QString format_text(const char* format, ...) {
    // Longer results are cut to 511 bytes plus the terminator.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return QString::fromUtf8(text);
}

} // namespace lumora
