/*
 * Compares lu_gcvt at four digits with fixed texts: 0.1234567 and 1234 stay in plain notation,
 * 0.05 and 12346 take a three-digit exponent, and whole numbers keep their decimal point.
 */
#include "sequence/luGcvt.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(Gcvt, FourSignificantDigitsAsTheRunTimeWritesThem) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {100.0, "100."},
        {std::exp(0.5), "1.649"},
        {0.5, "0.5"},
        {1.0, "1."},
        {0.0, "0."},
        {std::log(0.5), "-0.6931"},
        {0.1234567, "0.1235"},
        {1234.0, "1234."},
        {12346.0, "1.235e+004"},
        {0.05, "5.e-002"},
        {0.0123456, "1.235e-002"},
        {-2.5, "-2.5"},
        {std::exp(-5.0), "6.738e-003"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lu_gcvt(c.value, 4), c.text) << c.value;
}
