#pragma once

#include <string>

/// `value` with `digits` significant digits, in the texts of the classic C
/// run-time's _gcvt: fixed notation for exponents -1 .. digits-1, otherwise
/// "d.ddde+XXX"; trailing zeros of the fraction dropped, the point kept
/// ("100.", "1.649", "0.5", "5.e-002").
std::string lu_gcvt(double value, int digits);
