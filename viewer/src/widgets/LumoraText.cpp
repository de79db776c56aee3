/*
 * Turns numbers and printf-style arguments into QString.
 */
#include "lumora/LumoraText.h"

#include "lucam/luGcvt.h"

#include <cstdarg>
#include <cstdio>

namespace lumora {

QString gcvt_text(double value, int digits) {
    return QString::fromStdString(lu_gcvt(value, digits));
}

QString format_text(const char* format, ...) {
    // Output beyond 511 bytes is cut off, because vsnprintf() keeps the last byte for the
    // terminator.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return QString::fromUtf8(text);
}

} // namespace lumora
