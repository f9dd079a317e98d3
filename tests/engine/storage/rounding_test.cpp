/*
 * Checks three numeric helpers against tables of inputs and expected results. The two rounding
 * functions break ties differently: one takes 2.5 to 2, the other takes 12.5 to 13 and changes its
 * argument in place.
 */
#include "engine/storage/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zad;

TEST(Rounding, RoundToIntegerHalvesToEvenAndClamps) {
    struct Case {
        double x;
        int32_t want;
    };
    // The limits are symmetric: -2147483648 fits an int32_t, yet it comes back as -2147483647.
    const Case cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {0.49, 0},
        {1e10, 2147483647},
        {-1e10, -2147483647},
        {-2147483648.0, -2147483647},
        {2147483647.0, 2147483647},
        {std::numeric_limits<double>::infinity(), 2147483647},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundToInteger(c.x), c.want) << c.x;
}

TEST(Rounding, RoundToDecimalsHalvesAwayFromZeroOnTheDecimalText) {
    struct Case {
        double x;
        uint16_t decimals;
        double want;
    };
    // As a double, 1.005 lies just below the tie, so scaling it in binary would give 1.00; judged
    // on its decimal text it gives 1.01.
    const Case cases[] = {
        {1.005, 2, 1.01},
        {12.5, 0, 13},
        {-0.5, 0, -1},
        {7.25, 2, 7.25},
        {2.345, 2, 2.35},
        {-2.345, 2, -2.35},
        {1.2344, 3, 1.234},
        {0.000001234, 2, 0},
        {19.999, 2, 20},
        {100, 2, 100},
        {1234567.895, 2, 1234567.9},
    };
    for (const auto& c : cases) {
        double x = c.x;
        RoundToDecimals(x, c.decimals);
        EXPECT_DOUBLE_EQ(x, c.want) << c.x << " / " << c.decimals;
    }
    double keep = 7.25;
    RoundToDecimals(keep, 2);
    EXPECT_EQ(keep, 7.25);
}

TEST(Rounding, ProgressStep) {
    EXPECT_EQ(ProgressStep(50), 1);
    EXPECT_EQ(ProgressStep(1000), 10);
    EXPECT_EQ(ProgressStep(0), 1);
}
