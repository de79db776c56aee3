#pragma once

#include "lucam/luCamExport.h"

#include <string>

/// `value` with `digits` significant digits, as the classic run-time `_gcvt`
/// writes it: fixed notation while the number is at least 0.1 and its whole
/// part fits in `digits` digits, keeping the decimal point and dropping
/// trailing zeros ("100.", "1.649", "0.5"); exponent notation otherwise, with
/// a signed three-digit exponent ("4.e-003", "1.235e+004").
LUCAM_API std::string lu_gcvt(double value, int digits);
