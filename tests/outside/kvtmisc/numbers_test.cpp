#include "outside/kvtmisc/numbers.h"

#include <gtest/gtest.h>

namespace {

struct RoundCase {
    double value;
    int places;
    double expected;
};

TEST(Round, TiesGoAwayFromZeroOnTheDecimalMeant) {
    const RoundCase cases[] = {
        {2.675, 2, 2.68},    // stored just below the half
        {-2.675, 2, -2.68},  // the same on the negative side
        {1.005, 2, 1.01},    // stored as 1.00499999999999989...
        {0.125, 2, 0.13},    // an exact binary half
        {-0.125, 2, -0.13},
        {2.5, 0, 3.0},
        {-2.5, 0, -3.0},
        {0.5, 0, 1.0},
        {1.0049, 2, 1.0},  // below the half stays down
        {-1.0049, 2, -1.0},
        {1.23456789, 4, 1.2346},
        {1.2345645, 6, 1.234565},
        {0.05, 1, 0.1},
        {1234567.125, 2, 1234567.13},
        {0.0, 2, 0.0},
        {12.0, 2, 12.0},
        {1e17, 2, 1e17},   // too large to carry decimals: unchanged
        {2.675, -1, 3.0},  // negative places count as 0
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(round(c.value, c.places), c.expected) << c.value << " to " << c.places;
    }
}

TEST(Round, AggressiveRoundCountsNearHalvesAsHalves) {
    const RoundCase cases[] = {
        {0.004995, 2, 0.01},                                // three places more give 0.005
        {0.0049949, 2, 0.0},                                // still below after the first rounding
        {-0.004995, 2, -0.01},  {37.5 * 13.33, 2, 499.88},  // hours times rate: 499.875
        {7.25 * 3.3, 2, 23.93},                             // 23.925
        {10.0 / 3.0, 2, 3.33},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(AggressiveRound(c.value, c.places), c.expected) << c.value;
    }
}

struct FmtdCase {
    double value;
    unsigned width;
    unsigned places;
    const char* expected;
};

TEST(NumberText, FmtdRoundsLikeMoneyAndPadsWithoutCutting) {
    const FmtdCase cases[] = {
        {3.5, 8, 2, "    3.50"},    {12345.678, 2, 2, "12345.68"},  // wider than the width: whole
        {7.5, 1, 0, "8"},                                           // half away from zero, no decimals
        {-7.5, 1, 0, "-8"},         {2.675, 6, 2, "  2.68"},
        {-0.001, 5, 2, " 0.00"},  // a rounded zero has no sign
        {0.0, 10, 2, "      0.00"}, {-1234.5, 10, 2, "  -1234.50"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(fmtd(c.value, c.width, c.places), c.expected) << c.value;
    }
    EXPECT_STREQ(fmt(1234.5, 2), "1234.50");
    EXPECT_STREQ(fmt(1.005, 2), "1.01");
}

// The printed forms' amounts: blank when they round to zero, else as fmtd.
TEST(NumberText, FmtdnzIsBlankForAnAmountThatRoundsToZero) {
    const FmtdCase cases[] = {
        {0.0, 12, 2, "            "},  {0.004, 12, 2, "            "}, {-0.004, 8, 2, "        "},
        {0.005, 8, 2, "    0.01"},      {1234.5, 12, 2, "     1234.50"}, {-12.34, 9, 2, "   -12.34"},
        {123456789.5, 8, 2, "123456789.50"},  // wider than the width: whole
    };
    for (const auto& c : cases) EXPECT_STREQ(fmtdnz(c.value, c.width, c.places), c.expected) << c.value;
}

}  // namespace
