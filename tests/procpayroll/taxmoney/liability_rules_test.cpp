// The figures of the tax liability step on liability rows in memory. Expected amounts are the
// hand-computed ones stated in each case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/taxmoney/LiabilityRules.h"

using namespace vosk::procpayroll::taxmoney;

namespace {

DATE Day(int y, int m, int d) { return COleDateTime(y, m, d, 0, 0, 0).m_dt; }

Liability Row(const char* code, double amount, const char* type = "L") {
    Liability row;
    row.guid = CString("g-") + code;
    row.tcode = code;
    row.transtype = type;
    row.amount = amount;
    return row;
}

double AmountOf(const std::vector<Liability>& rows, const char* code) {
    double sum = 0;
    for (const Liability& r : rows)
        if (r.tcode == code) sum += r.amount;
    return sum;
}

}  // namespace

TEST(Fitw3p, FirstValidCodeInCollectionOrderElseFitw) {
    DATE check = Day(2024, 1, 26);
    struct Case {
        const char* name;
        std::vector<TaxCodeSpan> codes;
        const char* expected;
    } cases[] = {
        {"none", {{"FIT", Day(2015, 1, 1), 0}, {"SS", Day(2015, 1, 1), 0}}, "FITW"},
        {"first of two valid", {{"FITWA3P", Day(2015, 1, 1), 0}, {"FITWB3P", Day(2015, 1, 1), 0}}, "FITWA3P"},
        {"ends on the check date", {{"FITWX3P", Day(2015, 1, 1), check}}, "FITWX3P"},
        {"starts on the check date", {{"FITWY3P", check, 0}}, "FITWY3P"},
        {"ended before", {{"FITWO3P", Day(2015, 1, 1), Day(2024, 1, 25)}, {"FITWN3P", Day(2024, 1, 25), 0}},
         "FITWN3P"},
        {"starts after", {{"FITWL3P", Day(2024, 1, 27), 0}}, "FITW"},
        {"lower case", {{"fitw3P", Day(2015, 1, 1), 0}, {"FITW3p", Day(2015, 1, 1), 0}}, "FITW"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(FindFitw3p(c.codes, check)), c.expected) << c.name;
}

TEST(CompanyCode, CreditOfPuertoRicoSocialSecurityIsItsCreditCode) {
    EXPECT_EQ(std::string(CompanyCodeOf("SS43PR-R", "C")), "SS43PRR-CR");
    EXPECT_EQ(std::string(CompanyCodeOf("SS43PR-R", "L")), "SS43PR-R");
    EXPECT_EQ(std::string(CompanyCodeOf("CERC-CR", "C")), "CERC-CR");
}

TEST(RecomputedAmounts, HoursAboveTheQuarterLimitAndWagesTimesRate) {
    // Rate 5000 is 0.05 an hour; limit 400 hours a quarter.
    EXPECT_EQ(HoursAboveLimit(5000, 400, 380, 150), 0.0);
    EXPECT_EQ(HoursAboveLimit(5000, 400, 400, 150), 0.0);
    EXPECT_DOUBLE_EQ(HoursAboveLimit(5000, 400, 500, 150), 5.00);  // 100 excess hours
    EXPECT_DOUBLE_EQ(HoursAboveLimit(5000, 400, 500, 50), 2.50);   // only this payroll's 50
    // To the cent: 0.0333 an hour on 10 hours is 0.333, booked 0.33.
    EXPECT_DOUBLE_EQ(HoursAboveLimit(3330, 0, 10, 10), 0.33);
    EXPECT_DOUBLE_EQ(WagesTimesRate(1234.56, 0.027), 33.33);  // 33.33312
    EXPECT_DOUBLE_EQ(WagesTimesRate(6191.48, 0.03), 185.74);  // 185.7444
}

TEST(MoDiscount, ThreeBandsAndAChangeToTheCent) {
    struct Case {
        double mo, earned;
    } bands[] = {{3000, 60.00}, {5000, 100.00}, {7000, 120.00}, {10000, 150.00}, {20000, 200.00}, {0, 0}};
    for (const Case& c : bands) EXPECT_DOUBLE_EQ(MoDiscountEarned(c.mo), c.earned) << c.mo;
    struct Change {
        double earned, booked, change;
    } changes[] = {{60.00, 40.00, 20.00}, {60.00, 59.60, 0.40}, {60.00, 58.40, 1.60}, {60.00, 60.00, 0}};
    for (const Change& c : changes)
        EXPECT_DOUBLE_EQ(MoDiscountChange(c.earned, c.booked), c.change) << c.earned << " " << c.booked;
}

TEST(CreditMode, LetterAFromApril2021) {
    EXPECT_EQ(std::string(CreditModeLetter(Day(2021, 3, 31))), "");
    EXPECT_EQ(std::string(CreditModeLetter(Day(2021, 4, 1))), "A");
    EXPECT_EQ(std::string(CreditModeLetter(Day(2024, 1, 26))), "A");
}

TEST(Deferral, SplitsTheFirstSocialSecurityRowOfTheVariant) {
    Liability entry = Row("", 0);
    entry.guid.Empty();
    entry.calendarId = "CAL";
    for (const char* v : kVariants) {
        CString ss = CString("SS") + v + "-R";
        std::vector<Liability> rows = {Row("FITW", 500), Row(ss, 100.01), Row(ss, 7)};
        ASSERT_TRUE(DeferSocialSecurity(rows, v, entry)) << v;
        EXPECT_DOUBLE_EQ(AmountOf(rows, CString("SS") + v + "COVID21-R"), 50.01) << v;
        EXPECT_DOUBLE_EQ(AmountOf(rows, CString("SS") + v + "COVID22-R"), 50.00) << v;
        EXPECT_EQ(rows[1].amount, 0.0) << v;  // the first one only
        EXPECT_TRUE(rows[1].changed);
        EXPECT_EQ(rows[2].amount, 7.0) << v;
        EXPECT_FALSE(rows[2].changed);
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_TRUE(rows[3].guid.IsEmpty());
        EXPECT_EQ(std::string(rows[3].calendarId), "CAL");
    }
    // A negative amount splits too, and the halves add up to it.
    std::vector<Liability> negative = {Row("SS-R", -0.03)};
    ASSERT_TRUE(DeferSocialSecurity(negative, "", entry));
    EXPECT_DOUBLE_EQ(AmountOf(negative, "SSCOVID21-R") + AmountOf(negative, "SSCOVID22-R"), -0.03);
    // Nothing to split: no row of the variant, or one of 0.
    std::vector<Liability> none = {Row("SS43-R", 10), Row("SS-R", 0)};
    EXPECT_FALSE(DeferSocialSecurity(none, "", entry));
    EXPECT_FALSE(DeferSocialSecurity(none, "PR", entry));
    EXPECT_EQ(none.size(), 2u);
}

TEST(CreditCaps, ExcessTakenFromCobraThenErcThenFThenS) {
    // Base 600 (FITW 400 + SS-R 200); S 300, F 200, ERC 250, COBRA 100: excess 250.
    std::vector<Liability> rows = {Row("FITW", 400),         Row("SS-R", 200),        Row("CAS-CR", 300, "C"),
                                   Row("CAF-CR", 200, "C"),  Row("CERC-CR", 150, "C"), Row("CERC-CR", 100, "C"),
                                   Row("CCOBRA-CR", 100, "C")};
    bool ercLimited = true;
    EXPECT_TRUE(LimitCovidCredits(rows, "A", "", kNoLimit, &ercLimited));
    EXPECT_FALSE(ercLimited);
    EXPECT_DOUBLE_EQ(AmountOf(rows, "CCOBRA-CR"), 0);      // -100
    EXPECT_DOUBLE_EQ(AmountOf(rows, "CERC-CR"), 100);      // -150, the first row first
    EXPECT_DOUBLE_EQ(rows[4].amount, 0);
    EXPECT_DOUBLE_EQ(rows[5].amount, 100);
    EXPECT_FALSE(rows[5].changed);
    EXPECT_DOUBLE_EQ(AmountOf(rows, "CAF-CR"), 200);
    EXPECT_DOUBLE_EQ(AmountOf(rows, "CAS-CR"), 300);
    EXPECT_FALSE(rows[2].changed || rows[3].changed);
}

TEST(CreditCaps, WithinTheBaseNothingChangesAndTheModeLetterPicksTheCodes) {
    std::vector<Liability> rows = {Row("FITW43", 1000), Row("CA43S-CR", 300, "C"), Row("C43S-CR", 900, "C")};
    bool limited = false;
    EXPECT_FALSE(LimitCovidCredits(rows, "A", "43", kNoLimit, &limited));
    // Before April 2021 the S credit is "C43S-CR": 900 of a 1000 base, still within.
    EXPECT_FALSE(LimitCovidCredits(rows, "", "43", kNoLimit, &limited));
    for (const Liability& r : rows) EXPECT_FALSE(r.changed);
    // A base of 0: every credit of the variant ends at 0, other variants untouched.
    std::vector<Liability> zero = {Row("CPRERC-CR", 40, "C"), Row("CAPRF-CR", 10, "C"), Row("CERC-CR", 5, "C")};
    EXPECT_TRUE(LimitCovidCredits(zero, "A", "PR", kNoLimit, &limited));
    EXPECT_EQ(zero[0].amount, 0.0);
    EXPECT_EQ(zero[1].amount, 0.0);
    EXPECT_EQ(zero[2].amount, 5.0);
}

TEST(CreditCaps, ErcQuarterAllowance) {
    EXPECT_EQ(ErcQuarterRemaining(false, 7000, 100), kNoLimit);
    EXPECT_EQ(ErcQuarterRemaining(true, 0, 100), kNoLimit);
    EXPECT_DOUBLE_EQ(ErcQuarterRemaining(true, 7000, 6900), 100);
    // Within the allowance: nothing lowered.
    std::vector<Liability> rows = {Row("FITW", 10000), Row("CERC-CR", 80, "C")};
    bool limited = true;
    EXPECT_DOUBLE_EQ(LimitErcToQuarter(rows, "", 80, 100, &limited), 80);
    EXPECT_FALSE(limited);
    // Above it: the excess comes off.
    EXPECT_DOUBLE_EQ(LimitErcToQuarter(rows, "", 80, 30, &limited), 30);
    EXPECT_TRUE(limited);
    EXPECT_DOUBLE_EQ(rows[1].amount, 30);
    // Other payrolls took more than the limit: nothing is left, and the other credits are not cut
    // for it. Base 100, S 100, ERC 50 with an allowance of -70: ERC to 0, S keeps its 100.
    std::vector<Liability> over = {Row("FITW", 100), Row("CAS-CR", 100, "C"), Row("CERC-CR", 50, "C")};
    EXPECT_FALSE(LimitCovidCredits(over, "A", "", -70, &limited));
    EXPECT_TRUE(limited);
    EXPECT_EQ(over[2].amount, 0.0);
    EXPECT_EQ(over[1].amount, 100.0);
}
