// The work records' keys and the cent-exact sharing over workers' compensation records.
#include <gtest/gtest.h>

#include <vector>

#include "employee/paycheck/EPaycheckWorkRecords.h"

namespace {

using vosk::paycheck::AllocatePremiumAmount;
using vosk::paycheck::CapSubjectWages;
using vosk::paycheck::PolicyYear;
using vosk::paycheck::AllocatePremiumAmount2;
using vosk::paycheck::PennyProrate;

CWCEntryArray Entries(std::vector<double> wages, std::vector<double> hours = {}) {
    CWCEntryArray out;
    for (size_t i = 0; i < wages.size(); ++i) {
        CWCEntry e;
        e.subjectWages = wages[i];
        e.subjectHours = i < hours.size() ? hours[i] : 0;
        out.Add(e);
    }
    return out;
}

std::vector<double> Field(CWCEntryArray& entries, double CWCEntry::*field) {
    std::vector<double> out;
    for (INT_PTR i = 0; i < entries.GetSize(); ++i) out.push_back(entries[i].*field);
    return out;
}

TEST(WorkRecords, KeysAreTheLaborFieldsAndTheClassOnly) {
    CTempLaborDistributionItem a, b;
    a.cc1 = b.cc1 = "100";
    a.wcc = b.wcc = "2003";
    b.shift = "2";
    b.rateCode = "X";
    b.Comment = "c";
    b.amount = 5;
    EXPECT_EQ(a.IsSameKey(b), 1);
    b.wcc = "8810";
    EXPECT_EQ(a.IsSameKey(b), 0);
    b.wcc = "2003";
    b.cc1 = "100 ";  // exact comparison: a blank counts
    EXPECT_EQ(a.IsSameKey(b), 0);

    CWCEntry x, y;
    x.wcc = y.wcc = "2003";
    y.subjectWages = 10;
    EXPECT_TRUE(x.IsSameKey(y));
    y.jobCode = "J";
    EXPECT_FALSE(x.IsSameKey(y));
}

TEST(PennyProration, SharesAddUpToTheTargetAndZeroRecordsTakeNothing) {
    struct Case {
        std::vector<double> wages;
        double target, total;
        std::vector<double> expected;
    } cases[] = {
        {{1, 1, 1}, 100.00, 3, {33.34, 33.33, 33.33}},
        {{1, 1, 1}, 0.02, 3, {0.00, 0.01, 0.01}},
        {{0, 1, 1}, 0.03, 2, {0.00, 0.01, 0.02}},   // the empty record never takes the cent
        {{300, 200}, 100.00, 500, {60.00, 40.00}},  // the wage cap leaves 100 of 500
        {{-300, -200}, -100.00, -500, {-60.00, -40.00}},
    };
    for (const Case& c : cases) {
        CWCEntryArray entries = Entries(c.wages);
        PennyProrate(entries, c.target, c.total);
        std::vector<double> got = Field(entries, &CWCEntry::subjectWages);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.target << " #" << i;
    }
}

TEST(PremiumAllocation, CentsFollowTheWeightsAndNoneIsLost) {
    struct Case {
        std::vector<double> wages, hours;
        long hoursBasis;
        double amount;
        std::vector<double> expected;
    } cases[] = {
        {{1, 1, 1}, {}, 0, 100.00, {33.34, 33.33, 33.33}},
        {{1, 1, 1}, {}, 0, -10.00, {-3.34, -3.33, -3.33}},
        {{1, 1, 1}, {}, 0, 0.02, {0.00, 0.01, 0.01}},
        {{5, 5}, {0, 0}, 1, 12.34, {12.34, 0}},    // no hours: the first record takes it all
        {{0}, {}, 0, 7.5, {7.5}},
        {{10, 30}, {30, 10}, 1, 8.00, {6.00, 2.00}},  // by hours, not wages
    };
    for (const Case& c : cases) {
        CWCEntryArray entries = Entries(c.wages, c.hours);
        AllocatePremiumAmount(entries, c.amount, c.hoursBasis);
        std::vector<double> got = Field(entries, &CWCEntry::premiumAmount);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.amount << " #" << i;
        // The other field is left alone.
        for (double v : Field(entries, &CWCEntry::premiumAmount2)) EXPECT_EQ(v, 0);
    }
    CWCEntryArray entries = Entries({2, 1});
    AllocatePremiumAmount2(entries, 3.00, 0);
    EXPECT_EQ(Field(entries, &CWCEntry::premiumAmount2), (std::vector<double>{2.00, 1.00}));
    EXPECT_EQ(Field(entries, &CWCEntry::premiumAmount), (std::vector<double>{0, 0}));
}

TEST(WageLimit, SubjectWagesStopAtTheLimitAndAVoidOnlyGivesBackWhatItMust) {
    // Limit 7,000 with 6,900 paid: 500 gives 100, and a second class of 300 then nothing.
    double toDate = 6900;
    EXPECT_DOUBLE_EQ(CapSubjectWages(7000, toDate, 500), 100);
    EXPECT_DOUBLE_EQ(toDate, 7000);
    EXPECT_DOUBLE_EQ(CapSubjectWages(7000, toDate, 300), 0);
    // A void of -300 with 7,100 counted: wages go back to 6,800, 200 below the limit.
    toDate = 7100;
    EXPECT_DOUBLE_EQ(CapSubjectWages(7000, toDate, -300), -200);
    EXPECT_DOUBLE_EQ(toDate, 6900);
    // A void of -500 that stays above the limit changes nothing subject.
    toDate = 7600;
    EXPECT_DOUBLE_EQ(CapSubjectWages(7000, toDate, -500), 0);
    // No limit: the wages as they are.
    toDate = 1e6;
    EXPECT_DOUBLE_EQ(CapSubjectWages(0, toDate, 500), 500);
}

TEST(WageLimit, PolicyYearAroundTheReferenceDate) {
    struct Case {
        COleDateTime reference, anniversary, start, end;
    } cases[] = {
        {COleDateTime(2024, 3, 15, 0, 0, 0), COleDateTime(2019, 7, 1, 0, 0, 0), COleDateTime(2023, 7, 1, 0, 0, 0),
         COleDateTime(2024, 6, 30, 0, 0, 0)},
        {COleDateTime(2024, 7, 1, 0, 0, 0), COleDateTime(2019, 7, 1, 0, 0, 0), COleDateTime(2024, 7, 1, 0, 0, 0),
         COleDateTime(2025, 6, 30, 0, 0, 0)},
        {COleDateTime(2025, 3, 1, 0, 0, 0), COleDateTime(2020, 2, 29, 0, 0, 0), COleDateTime(2025, 2, 28, 0, 0, 0),
         COleDateTime(2026, 2, 27, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        COleDateTime start, end;
        PolicyYear(c.reference, c.anniversary, start, end);
        EXPECT_EQ(start.m_dt, c.start.m_dt) << c.reference.m_dt;
        EXPECT_EQ(end.m_dt, c.end.m_dt) << c.reference.m_dt;
    }
}

}  // namespace
