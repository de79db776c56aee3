/*
 * Pins down the exact text that lu_gcvt writes for a number and a count of significant digits. The
 * table covers four digits, and the other tests cover reading the texts back and different digit
 * counts.
 */
#include "lucam/luGcvt.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Case {
    double value;
    const char* text;
};

TEST(Gcvt, FourSignificantDigitsAsTheRunTimeWritesThem) {
    // Trailing zeros go but the point stays, and exponents have three digits. 0.1 is written
    // plainly, 0.0125 with an exponent. At the upper end the form follows the value before
    // rounding: 9999.5 gives "10000." while 10000.0 gives "1.e+004".
    const Case cases[] = {
        {100.0, "100."},
        {1.649, "1.649"},
        {3000.0, "3000."},
        {0.0, "0."},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {1.0, "1."},
        {7.6, "7.6"},
        {20.0, "20."},
        {12.34567, "12.35"},
        {-2.5, "-2.5"},
        {0.004, "4.e-003"},
        {1.0 / 60, "1.667e-002"},
        {0.0125, "1.25e-002"},
        {12345.0, "1.235e+004"},
        {10000.0, "1.e+004"},
        {2012.0, "2012."},
        {-0.004, "-4.e-003"},
        {0.99996, "1."},
        {1e-10, "1.e-010"},
        {6.02e23, "6.02e+023"},
        // Ties round away from zero, as in the run-time library (printf rounds to even).
        {1234.5, "1235."},
        {0.015625, "1.563e-002"},
        {9999.5, "10000."},
        {99995.0, "1.e+005"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lu_gcvt(c.value, 4), c.text) << c.value;
}

TEST(Gcvt, TextsReadBackWithTheStandardParsers) {
    EXPECT_EQ(std::atoi(lu_gcvt(3000, 4).c_str()), 3000);
    EXPECT_DOUBLE_EQ(std::atof(lu_gcvt(0.004, 4).c_str()), 0.004);
    // Four digits turn 12345 into 1.235e+004, so reading it back gives 12350, not the original.
    EXPECT_DOUBLE_EQ(std::atof(lu_gcvt(12345.0, 4).c_str()), 12350.0);
}

TEST(Gcvt, OtherDigitCounts) {
    EXPECT_EQ(lu_gcvt(1234567890.123, 12), "1234567890.12");
    EXPECT_EQ(lu_gcvt(123456789012.0, 12), "123456789012.");
    EXPECT_EQ(lu_gcvt(0.0123456789012, 12), "1.23456789012e-002");
    EXPECT_EQ(lu_gcvt(5.0, 1), "5.");
}

} // namespace
