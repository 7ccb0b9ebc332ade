#include "outside/kvtmisc/dates.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/datetime.h"

namespace {

DATE Day(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    DATE out = 0;
    EXPECT_TRUE(vosk::DateFromParts(y, m, d, hh, mm, ss, &out)) << y << "-" << m << "-" << d;
    return out;
}

class FixedClock : public ::testing::Test {
protected:
    void TearDown() override { vosk::kvtmisc::SetClock(nullptr); }
};

TEST_F(FixedClock, TodayComesFromTheInjectedClock) {
    vosk::kvtmisc::SetClock([] { return Day(2024, 2, 29, 17, 45, 10); });
    EXPECT_EQ(TODAY(), COleDateTime(Day(2024, 2, 29)));
    EXPECT_EQ(vosk::kvtmisc::Now(), Day(2024, 2, 29, 17, 45, 10));
    // COleDateTime reads the same clock.
    EXPECT_EQ(COleDateTime::GetCurrentTime(), COleDateTime(Day(2024, 2, 29, 17, 45, 10)));

    vosk::kvtmisc::SetClock(nullptr);  // back to the system clock: some real day after 2020
    const DATE today = TODAY();
    EXPECT_GT(today, Day(2020, 1, 1));
    EXPECT_EQ(today, std::floor(today));
}

TEST(IsGood, AcceptsOnlyUsableDates) {
    struct Case {
        DATE date;
        int good;
    };
    const Case cases[] = {
        {0.0, 0},              // the empty date
        {Day(1900, 1, 1), 0},  // the "no date yet" start value
        {Day(1900, 1, 2), 1},
        {Day(2024, 12, 31), 1},
        {-5.0, 0},
        {Day(9999, 12, 31), 1},
        {3e6, 0},  // past 9999
        {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(IsGood(c.date), c.good) << c.date;

    COleDateTime unset(1900, 0, 0, 0, 0, 0);  // fields out of range: an invalid date
    EXPECT_EQ(IsGood(unset), 0);
    COleDateTime null(Day(2024, 5, 1));
    null.SetStatus(COleDateTime::null);
    EXPECT_EQ(IsGood(null), 0);
}

TEST(Age, CountsWholeYears) {
    struct Case {
        DATE later;
        DATE earlier;
        int years;
    };
    const Case cases[] = {
        {Day(2024, 6, 14), Day(1990, 6, 15), 33},  // the day before the birthday
        {Day(2024, 6, 15), Day(1990, 6, 15), 34},  // on the birthday
        {Day(2024, 6, 16), Day(1990, 6, 15), 34},
        {Day(2023, 2, 28), Day(2000, 2, 29), 22},  // leap-day birth, common year
        {Day(2023, 3, 1), Day(2000, 2, 29), 23},
        {Day(2024, 2, 29), Day(2000, 2, 29), 24},
        {Day(2024, 1, 1, 8), Day(2024, 1, 1), 0},  // the time of day does not matter
        {Day(2000, 1, 1), Day(2010, 1, 1), -10},   // reversed dates give a negative count
        {Day(2024, 1, 1), 3e6, 0},                 // an invalid date gives 0
    };
    for (const auto& c : cases) EXPECT_EQ(Age(c.later, c.earlier), c.years) << c.later << " " << c.earlier;
}

TEST(DateText, PropertyFormRoundTrips) {
    EXPECT_STREQ(vosk::kvtmisc::DateToPropertyText(Day(2024, 3, 7)), "03/07/2024");
    EXPECT_STREQ(vosk::kvtmisc::DateToPropertyText(Day(2024, 3, 7, 23, 5, 1)), "03/07/2024 23:05:01");
    EXPECT_STREQ(vosk::kvtmisc::DateToPropertyText(-1e9), "");
    DATE back = 0;
    ASSERT_TRUE(vosk::kvtmisc::PropertyTextToDate("03/07/2024 23:05:01", &back));
    EXPECT_NEAR(back, Day(2024, 3, 7, 23, 5, 1), 1e-9);
    EXPECT_FALSE(vosk::kvtmisc::PropertyTextToDate("", &back));
    EXPECT_FALSE(vosk::kvtmisc::PropertyTextToDate("13/45/2024", &back));
}

}  // namespace

namespace {

TEST(Quarters, BoundsOfQuartersAndMonths) {
    struct Case {
        DATE date;
        int quarter;
        DATE first;
        DATE last;
        DATE monthEnd;
    };
    const Case cases[] = {
        {Day(2024, 1, 1), 1, Day(2024, 1, 1), Day(2024, 3, 31), Day(2024, 1, 31)},
        {Day(2024, 2, 10, 15), 1, Day(2024, 1, 1), Day(2024, 3, 31), Day(2024, 2, 29)},
        {Day(2023, 2, 10), 1, Day(2023, 1, 1), Day(2023, 3, 31), Day(2023, 2, 28)},
        {Day(2024, 6, 30), 2, Day(2024, 4, 1), Day(2024, 6, 30), Day(2024, 6, 30)},
        {Day(2024, 9, 1), 3, Day(2024, 7, 1), Day(2024, 9, 30), Day(2024, 9, 30)},
        {Day(2024, 12, 31, 23, 59, 59), 4, Day(2024, 10, 1), Day(2024, 12, 31), Day(2024, 12, 31)},
    };
    for (const auto& c : cases) {
        const COleDateTime date(c.date);
        EXPECT_EQ(Quarter(date), c.quarter) << c.date;
        EXPECT_EQ(FirstDayInQuarter(date), COleDateTime(c.first)) << c.date;
        EXPECT_EQ(LastDayInQuarter(date), COleDateTime(c.last)) << c.date;
        EXPECT_EQ(LastDayOfMonth(date), COleDateTime(c.monthEnd)) << c.date;
    }
    const COleDateTime invalid(1900, 0, 0, 0, 0, 0);
    EXPECT_EQ(Quarter(invalid), 0);
    EXPECT_FALSE(IsGood(LastDayInQuarter(invalid)));
    EXPECT_FALSE(IsGood(LastDayOfMonth(invalid)));
}

TEST(ParseDate, ReadsDatesAndRejectsOtherText) {
    EXPECT_EQ(ParseDate("3/7/2024"), COleDateTime(Day(2024, 3, 7)));
    EXPECT_EQ(ParseDate("2024-03-07"), COleDateTime(Day(2024, 3, 7)));
    EXPECT_FALSE(IsGood(ParseDate("")));
    EXPECT_FALSE(IsGood(ParseDate("soon")));
    EXPECT_FALSE(IsGood(ParseDate(nullptr)));
}

}  // namespace
