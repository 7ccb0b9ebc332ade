#include "platform/mfc/oledatetime.h"

#include "platform/com/bstr.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

COleDateTime Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return COleDateTime(y, mo, d, h, mi, s);
}

std::string Ymdhms(const COleDateTime& t) {
    return std::string(t.Format("%Y-%m-%d %H:%M:%S"));
}

TEST(COleDateTime, FieldsRoundTripThroughDate) {
    struct Case {
        int y, mo, d, h, mi, s;
        DATE dt;
        int dow, doy;
    };
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0, 7, 364},    // day 0, a Saturday
        {1899, 12, 29, 6, 0, 0, -1.25, 6, 363},  // before day 0 the fraction still counts forward
        {1900, 1, 1, 12, 0, 0, 2.5, 2, 1},
        {2024, 2, 29, 0, 0, 0, 45351.0, 5, 60},  // leap day, a Thursday
        {2024, 12, 31, 23, 59, 59, 45657.0 + 86399.0 / 86400.0, 3, 366},
        {2023, 3, 1, 0, 0, 0, 44986.0, 4, 60},  // no leap day before it
        {100, 1, 1, 0, 0, 0, -657434.0, 6, 1},
        {9999, 12, 31, 23, 59, 59, 2958465.0 + 86399.0 / 86400.0, 6, 365},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        COleDateTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
        ASSERT_EQ(t.GetStatus(), COleDateTime::valid);
        EXPECT_DOUBLE_EQ(static_cast<DATE>(t), c.dt);
        COleDateTime back(c.dt);
        EXPECT_EQ(back.GetYear(), c.y);
        EXPECT_EQ(back.GetMonth(), c.mo);
        EXPECT_EQ(back.GetDay(), c.d);
        EXPECT_EQ(back.GetHour(), c.h);
        EXPECT_EQ(back.GetMinute(), c.mi);
        EXPECT_EQ(back.GetSecond(), c.s);
        EXPECT_EQ(back.GetDayOfWeek(), c.dow);
        EXPECT_EQ(back.GetDayOfYear(), c.doy);
    }
    // A DATE a hair short of midnight reads as the next day.
    EXPECT_EQ(Ymdhms(COleDateTime(45351.0 - 1e-9)), "2024-02-29 00:00:00");
}

TEST(COleDateTime, InvalidFieldsAndRangesGiveInvalidStatus) {
    const int bad[][6] = {
        {2023, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0}, {1900, 0, 0, 0, 0, 0},  {2024, 4, 31, 0, 0, 0},
        {99, 12, 31, 0, 0, 0},  {10000, 1, 1, 0, 0, 0}, {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0},
        {2024, 1, 1, 0, 0, 60}, {2024, 1, 1, -1, 0, 0},
    };
    for (const auto& b : bad) {
        COleDateTime t;
        EXPECT_EQ(t.SetDateTime(b[0], b[1], b[2], b[3], b[4], b[5]), 1);
        EXPECT_EQ(t.GetStatus(), COleDateTime::invalid);
        EXPECT_EQ(t.GetYear(), AFX_OLE_DATETIME_ERROR);
        EXPECT_EQ(t.GetDayOfWeek(), AFX_OLE_DATETIME_ERROR);
        EXPECT_EQ(t.Format("%Y"), "Invalid DateTime");
    }
    EXPECT_EQ(COleDateTime(3000000.0).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(COleDateTime(-700000.0).GetStatus(), COleDateTime::invalid);
    COleDateTime n;
    n.SetStatus(COleDateTime::null);
    EXPECT_EQ(n.Format("%Y"), "");
    EXPECT_EQ(n.Format(), "");
    EXPECT_EQ(n.GetMonth(), AFX_OLE_DATETIME_ERROR);
}

TEST(COleDateTime, ArithmeticAcrossMonthEndsLeapYearsAndDayZero) {
    EXPECT_EQ(Ymdhms(Make(2024, 2, 28) + COleDateTimeSpan(1, 0, 0, 0)), "2024-02-29 00:00:00");
    EXPECT_EQ(Ymdhms(Make(2023, 2, 28) + COleDateTimeSpan(1, 0, 0, 0)), "2023-03-01 00:00:00");
    EXPECT_EQ(Ymdhms(Make(2024, 1, 31, 22) + COleDateTimeSpan(0, 3, 0, 0)), "2024-02-01 01:00:00");
    EXPECT_EQ(Ymdhms(Make(2024, 3, 1) - COleDateTimeSpan(1, 0, 0, 0)), "2024-02-29 00:00:00");
    EXPECT_EQ(Ymdhms(Make(2024, 12, 31, 23, 59, 59) + COleDateTimeSpan(0, 0, 0, 1)), "2025-01-01 00:00:00");
    EXPECT_EQ(Ymdhms(Make(2000, 2, 28) + COleDateTimeSpan(366.0)), "2001-02-28 00:00:00");
    // Across day 0, where the DATE's sign flips.
    EXPECT_EQ(Ymdhms(Make(1899, 12, 30, 3) - COleDateTimeSpan(0, 6, 0, 0)), "1899-12-29 21:00:00");
    EXPECT_EQ(Ymdhms(Make(1899, 12, 28, 18) + COleDateTimeSpan(0, 12, 0, 0)), "1899-12-29 06:00:00");
    EXPECT_DOUBLE_EQ(static_cast<DATE>(Make(1899, 12, 29, 6)), -1.25);

    COleDateTimeSpan d = Make(2024, 3, 1) - Make(2024, 2, 1);
    EXPECT_EQ(d.GetDays(), 29);
    EXPECT_DOUBLE_EQ((Make(1899, 12, 30, 6) - Make(1899, 12, 29, 18)).GetTotalHours(), 12.0);
    COleDateTimeSpan mixed = Make(2024, 1, 2, 10, 30, 15) - Make(2024, 1, 1);
    EXPECT_EQ(mixed.GetDays(), 1);
    EXPECT_EQ(mixed.GetHours(), 10);
    EXPECT_EQ(mixed.GetMinutes(), 30);
    EXPECT_EQ(mixed.GetSeconds(), 15);
    EXPECT_EQ(mixed.Format("%D days %H:%M:%S"), "1 days 10:30:15");
    COleDateTimeSpan back = -mixed;
    EXPECT_EQ(back.GetDays(), -1);
    EXPECT_EQ(back.GetHours(), -10);

    EXPECT_TRUE(Make(1899, 12, 29, 18) < Make(1899, 12, 29, 20));  // both negative DATEs
    EXPECT_TRUE(Make(1899, 12, 29, 23) < Make(1899, 12, 30, 1));
    EXPECT_TRUE(Make(2024, 2, 29) == COleDateTime(45351.0));

    // Leaving the range, or an operand that is not valid, makes the result not valid.
    EXPECT_EQ((Make(9999, 12, 31) + COleDateTimeSpan(1.0)).GetStatus(), COleDateTime::invalid);
    COleDateTime bad;
    bad.SetDate(2023, 2, 29);
    EXPECT_EQ((bad + COleDateTimeSpan(1.0)).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ((bad - Make(2024, 1, 1)).GetStatus(), COleDateTimeSpan::invalid);
    COleDateTimeSpan nullSpan;
    nullSpan.SetStatus(COleDateTimeSpan::null);
    EXPECT_EQ((Make(2024, 1, 1) + nullSpan).GetStatus(), COleDateTime::null);
}

TEST(COleDateTime, FormatCodes) {
    COleDateTime t = Make(2024, 2, 9, 14, 5, 7);
    struct Case {
        const char* fmt;
        const char* want;
    };
    const Case cases[] = {
        {"%m/%d/%Y", "02/09/2024"},
        {"%#m/%#d/%Y", "2/9/2024"},
        {"%m%d%Y", "02092024"},
        {"%Y%m%d", "20240209"},
        {"%y", "24"},
        {"%H:%M:%S", "14:05:07"},
        {"%I:%M %p", "02:05 PM"},
        {"%#I %p", "2 PM"},
        {"%a %A %b %B", "Fri Friday Feb February"},
        {"%j %#j", "040 40"},
        {"%w %U %W", "5 05 06"},
        {"%x %X", "02/09/24 14:05:07"},
        {"%c", "02/09/24 14:05:07"},
        {"%#x", "Friday, February 9, 2024"},
        {"100%% %Q", "100% %Q"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(t.Format(c.fmt), c.want) << c.fmt;
    EXPECT_EQ(Make(2024, 2, 29).Format("%m/%d/%Y"), "02/29/2024");
    EXPECT_EQ(Make(2024, 1, 1, 0, 30).Format("%I %p"), "12 AM");
    EXPECT_EQ(Make(1905, 6, 1).Format("%y"), "05");
}

TEST(COleDateTime, DefaultFormatIsTheAutomationText) {
    EXPECT_EQ(Make(2024, 1, 31).Format(), "1/31/2024");
    EXPECT_EQ(Make(2024, 1, 31, 10, 5).Format(), "1/31/2024 10:05:00 AM");
    EXPECT_EQ(Make(2024, 1, 31, 22, 5).Format(VAR_DATEVALUEONLY), "1/31/2024");
    EXPECT_EQ(Make(2024, 1, 31, 22, 5).Format(VAR_TIMEVALUEONLY), "10:05:00 PM");
    EXPECT_EQ(COleDateTime(0.75).Format(), "6:00:00 PM");
    EXPECT_EQ(COleDateTime(0.0).Format(), "12:00:00 AM");
}

TEST(COleDateTime, ParseDateTime) {
    struct Case {
        const char* text;
        DWORD flags;
        const char* want;  // as %Y-%m-%d %H:%M:%S
    };
    const Case good[] = {
        {"02/29/2024", 0, "2024-02-29 00:00:00"},
        {"2/9/24", 0, "2024-02-09 00:00:00"},
        {"12/31/99", 0, "1999-12-31 00:00:00"},
        {"2024-02-29", 0, "2024-02-29 00:00:00"},
        {"2024-02-29T13:45:10", 0, "2024-02-29 13:45:10"},
        {"2024-02-29 13:45:10.250", 0, "2024-02-29 13:45:10"},
        {"1/31/2024 10:05 PM", 0, "2024-01-31 22:05:00"},
        {"1/31/2024 12:00:00 AM", 0, "2024-01-31 00:00:00"},
        {"Jan 31, 2024", 0, "2024-01-31 00:00:00"},
        {"31-Jan-2024", 0, "2024-01-31 00:00:00"},
        {"  3/4/2024  ", 0, "2024-03-04 00:00:00"},
        {"10:05:30", 0, "1899-12-30 10:05:30"},
        {"1/31/2024 10:05 PM", VAR_DATEVALUEONLY, "2024-01-31 00:00:00"},
        {"1/31/2024 10:05 PM", VAR_TIMEVALUEONLY, "1899-12-30 22:05:00"},
        {"1/15/1850 06:00", VAR_TIMEVALUEONLY, "1899-12-30 06:00:00"},
        {"1/15/1850 06:00", VAR_DATEVALUEONLY, "1850-01-15 00:00:00"},
    };
    for (const auto& c : good) {
        COleDateTime t;
        EXPECT_TRUE(t.ParseDateTime(c.text, c.flags)) << c.text;
        EXPECT_EQ(t.GetStatus(), COleDateTime::valid) << c.text;
        EXPECT_EQ(Ymdhms(t), c.want) << c.text;
    }
    const char* bad[] = {"",           "   ",    "hello", "2/30/2024", "13/13/2024", "1/31/2024 25:00",
                         "2024-02-30", "1/2/3/4"};
    for (const char* text : bad) {
        COleDateTime t = Make(2020, 5, 5);
        EXPECT_FALSE(t.ParseDateTime(text)) << text;
        EXPECT_EQ(t.GetStatus(), COleDateTime::invalid) << text;
        EXPECT_EQ(t.GetYear(), AFX_OLE_DATETIME_ERROR);
    }
    COleDateTime t;
    EXPECT_FALSE(t.ParseDateTime(nullptr));
    EXPECT_EQ(t.GetStatus(), COleDateTime::invalid);

    // What Format writes, ParseDateTime reads back.
    COleDateTime orig = Make(2024, 12, 31, 23, 59, 59);
    EXPECT_TRUE(t.ParseDateTime(orig.Format()));
    EXPECT_EQ(t, orig);
}

TEST(COleDateTime, FromSystemTimeAndVariant) {
    SYSTEMTIME st{2024, 2, 0, 29, 13, 45, 10, 500};
    COleDateTime t(st);
    EXPECT_EQ(Ymdhms(t), "2024-02-29 13:45:10");
    SYSTEMTIME out{};
    ASSERT_TRUE(t.GetAsSystemTime(out));
    EXPECT_EQ(out.wDayOfWeek, 4);  // Thursday, counted from Sunday = 0
    EXPECT_EQ(out.wSecond, 10);
    st.wMonth = 13;
    EXPECT_EQ(COleDateTime(st).GetStatus(), COleDateTime::invalid);
    EXPECT_FALSE(COleDateTime(st).GetAsSystemTime(out));

    VARIANT v;
    v.vt = VT_DATE;
    v.date = 45351.5;
    EXPECT_EQ(Ymdhms(COleDateTime(v)), "2024-02-29 12:00:00");
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"2/29/2024");
    EXPECT_EQ(Ymdhms(COleDateTime(v)), "2024-02-29 00:00:00");
    SysFreeString(v.bstrVal);
    v.bstrVal = SysAllocString(u"not a date");
    EXPECT_EQ(COleDateTime(v).GetStatus(), COleDateTime::invalid);
    SysFreeString(v.bstrVal);
    v.vt = VT_NULL;
    EXPECT_EQ(COleDateTime(v).GetStatus(), COleDateTime::null);
}

TEST(COleDateTime, CurrentTimeComesFromTheInjectableClock) {
    vosk::SetClockForTesting([] { return static_cast<DATE>(Make(2024, 2, 29, 8, 30)); });
    EXPECT_EQ(Ymdhms(COleDateTime::GetCurrentTime()), "2024-02-29 08:30:00");
    DATE onOtherThread = 0;
    std::thread([&] { onOtherThread = COleDateTime::GetCurrentTime(); }).join();
    EXPECT_DOUBLE_EQ(onOtherThread, static_cast<DATE>(Make(2024, 2, 29, 8, 30)));
    vosk::SetClockForTesting(nullptr);

    COleDateTime now = COleDateTime::GetCurrentTime();
    EXPECT_EQ(now.GetStatus(), COleDateTime::valid);
    EXPECT_GE(now.GetYear(), 2024);
}

}  // namespace
