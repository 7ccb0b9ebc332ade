// The deposit rules: groups of a pass, the deposit decision over its edge cases, and whether the
// next check date lies in the tax period.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/taxmoney/DepositRules.h"

using namespace vosk::procpayroll::taxmoney;

namespace {

DATE Day(int y, int m, int d) { return COleDateTime(y, m, d, 0, 0, 0).m_dt; }

const DATE kCheck = Day(2024, 1, 26);
const DATE kRuleDue = Day(2024, 2, 15);    // the rule's own due date
const DATE kFederalDue = Day(2024, 1, 31);  // the federal deposit's

// A calendar in which `another` says whether another check date lies in the period.
DepositCalendar Calendar(bool another, bool annualRule = false) {
    DepositCalendar c;
    c.anotherCheckDateInPeriod = [another](const CString&) { return another; };
    c.dueDate = [](const CString&) { return kRuleDue; };
    c.annual = [annualRule](const CString&) { return annualRule; };
    return c;
}

DepositTax Tax(const char* key, const char* rule) {
    DepositTax t;
    t.key = key;
    t.taxCode = key;
    t.frequencyCode = "M";
    t.rule = rule;
    t.checkDate = kCheck;
    return t;
}

bool Said(const DepositDecision& d, const std::string& text) {
    for (const DepositMessage& m : d.messages)
        if (std::string(m.text) == text) return true;
    return false;
}

}  // namespace

TEST(DepositGroups, FederalPassThenOthersOneGroupPerCode) {
    std::vector<CString> codes = {"FITW", "CASIT", "FITW"};
    std::vector<double> amounts = {100, 50, -20};
    auto federal = GroupLiabilities(codes, amounts, true);
    ASSERT_EQ(federal.size(), 1u);  // the state liability does not break the run
    EXPECT_EQ(federal[0].liabilities, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(federal[0].positive, 100);
    EXPECT_EQ(federal[0].negative, 20);
    auto others = GroupLiabilities(codes, amounts, false);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(std::string(others[0].key), "CASIT");
    // A, B, A: the two A liabilities make one group, first, as A comes first.
    auto split = GroupLiabilities({"A", "B", "A"}, {1, 2, 3}, false);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(std::string(split[0].key), "A");
    EXPECT_EQ(split[0].liabilities, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(split[0].positive, 4);
    EXPECT_EQ(std::string(split[1].key), "B");
    EXPECT_TRUE(GroupLiabilities({}, {}, true).empty());
}

// California's withholding of three payrolls not yet deposited, listed payroll by payroll with
// the other state codes between them: 526.63 owed is one group over the 500.00 level, deposited
// with the federal deposit, not three groups under 350 that wait.
TEST(DepositGroups, AStateThresholdSeesAllThatIsOutstanding) {
    std::vector<CString> codes = {"CASIT", "CASDI", "CAUI", "CASIT", "CASDI", "CAUI", "CASIT", "CASDI"};
    std::vector<double> amounts = {175.21, 80.00, 12.00, 175.21, 80.00, 12.00, 176.21, 80.00};
    auto groups = GroupLiabilities(codes, amounts, false);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(std::string(groups[0].key), "CASIT");
    EXPECT_EQ(groups[0].liabilities, (std::vector<size_t>{0, 3, 6}));
    EXPECT_NEAR(groups[0].Net(), 526.63, 0.005);

    // The company's level: over 500.00 the deposit follows the federal one, on its date.
    DepositTax tax = Tax("CASIT", "CA-QUARTERLY");
    tax.defaultCode = "CA-QUARTERLY";
    tax.levels[0] = {349.99, "CA-MONTHLY", "CA-MONTHLY", false};
    tax.levels[1] = {500, "FED", "FED", false};
    FederalDeposit federal{true, kFederalDue};
    DepositDecision d = DecideDeposit(tax, groups[0].positive, groups[0].negative, federal, Calendar(true));
    EXPECT_TRUE(d.create);
    EXPECT_EQ(d.dueDate, kFederalDue);
    // One payroll's share alone, as the groups were once made, waits for the quarter.
    FederalDeposit again{true, kFederalDue};
    EXPECT_FALSE(DecideDeposit(tax, 175.21, 0, again, Calendar(true)).create);
}

TEST(DepositDecision, EdgeCases) {
    struct Case {
        const char* name;
        DepositTax tax;
        double positive, negative;
        FederalDeposit federal;
        bool another;
        bool create;
        DATE due;
        bool periodOpen;
    };
    DepositTax fedRule = Tax("CASDI", "FED");
    DepositTax level = Tax("CASIT", "M");
    level.levels[0] = {1000, "M", "", false};
    DepositTax levelFollow = level;
    levelFollow.levels[0].followFederal = true;
    DepositTax alternate = Tax("CASIT", "Q");
    alternate.levels[2] = {500, "M", "SW", false};
    DepositTax emptyCode = Tax("CASIT", "Q");
    emptyCode.levels[2] = {10, "", "SW", false};
    DepositTax forced = Tax("CASDI-CR", "Q");
    forced.forcedCreditDeposit = true;
    DepositTax notForced = forced;
    notForced.forcedCreditDeposit = false;
    DepositTax federalKey = Tax("FITW", "SW");
    DepositTax thirdParty = Tax("3PTY", "SW");
    DepositTax never = Tax("CASUI", "NEVER");
    DepositTax exempt = Tax("CASUI", "Q");
    exempt.exempt = true;
    DepositTax defaultDue = Tax("CASUI", "Q");
    defaultDue.defaultCode = "Q";

    Case cases[] = {
        {"FED rule, no federal deposit", fedRule, 80, 0, {false, 0}, false, false, 0, false},
        {"FED rule follows the federal date", fedRule, 80, 0, {true, kFederalDue}, false, true, kFederalDue, false},
        {"threshold met is not exceeded", level, 1000, 0, {}, false, false, 0, false},
        {"threshold exceeded, no further check date", level, 1000.01, 0, {}, false, true, kRuleDue, false},
        {"period holds another check date", level, 5000, 0, {}, true, false, 0, false},
        {"another check date, following the federal deposit", levelFollow, 5000, 0, {true, kFederalDue}, true, true,
         kFederalDue, true},
        {"alternate rule's due date", alternate, 600, 0, {}, false, true, kRuleDue, false},
        {"level with an empty code is skipped", emptyCode, 600, 0, {}, false, false, 0, false},
        {"CA -CR forced", forced, 10, 0, {}, true, true, kCheck, false},
        {"CA -CR by the rules alone", notForced, 10, 0, {}, true, false, 0, false},
        {"FITW with a net of 0", federalKey, 100, 100, {}, true, false, 0, false},
        {"3PTY", thirdParty, 100, 0, {}, false, false, 0, false},
        {"NEVER", never, 100, 0, {}, false, false, 0, false},
        {"exempt", exempt, 100, 0, {}, false, false, 0, false},
        {"default code, period ends", defaultDue, 100, 0, {}, false, true, kRuleDue, false},
        {"default code, period goes on", defaultDue, 100, 0, {}, true, false, 0, false},
    };
    for (Case& c : cases) {
        FederalDeposit federal = c.federal;
        DepositDecision d = DecideDeposit(c.tax, c.positive, c.negative, federal, Calendar(c.another));
        EXPECT_EQ(d.create, c.create) << c.name;
        if (c.create) {
            EXPECT_EQ(d.dueDate, c.due) << c.name;
            EXPECT_EQ(d.periodOpen, c.periodOpen) << c.name;
        }
    }
}

TEST(DepositDecision, FederalKeySetsTheFederalDateForTheTaxesThatFollow) {
    FederalDeposit federal;
    DepositDecision zero = DecideDeposit(Tax("FITW", "SW"), 100, 100, federal, Calendar(true));
    EXPECT_FALSE(zero.create);
    EXPECT_EQ(federal.dueDate, kRuleDue);  // computed though nothing is deposited
    FederalDeposit paid;
    DepositTax fitw = Tax("FITW", "SW");
    fitw.defaultCode = "SW";
    DepositDecision created = DecideDeposit(fitw, 500, 0, paid, Calendar(false));
    ASSERT_TRUE(created.create);
    EXPECT_TRUE(paid.due);
    EXPECT_EQ(paid.dueDate, kRuleDue);
}

TEST(DepositDecision, AnnualOnlyOnTheLastPayrollAndMessages) {
    DepositTax annual = Tax("CAETT", "AN");
    FederalDeposit federal;
    DepositDecision early = DecideDeposit(annual, 50, 0, federal, Calendar(false, true));
    EXPECT_FALSE(early.create);
    EXPECT_TRUE(Said(early, "Skipping tax deposit for CAETT untill final payroll of year."));
    annual.lastPayrollOfYear = true;
    DepositDecision last = DecideDeposit(annual, 0, 0, federal, Calendar(false, true));
    EXPECT_TRUE(last.create);  // even for a net of 0
    EXPECT_TRUE(Said(last, "This is the last payroll of the year."));
    // A default code beginning "AN" before the last payroll: nothing, not even a message.
    DepositTax byDefault = Tax("CAETT", "Q");
    byDefault.defaultCode = "ANNUAL";
    DepositDecision quiet = DecideDeposit(byDefault, 50, 0, federal, Calendar(false));
    EXPECT_FALSE(quiet.create);
    EXPECT_TRUE(quiet.messages.empty());

    DepositTax missing = Tax("CASUI", "Q");
    missing.frequencyCode.Empty();
    EXPECT_TRUE(Said(DecideDeposit(missing, 1, 0, federal, Calendar(false)),
                     "Tax deposit frequency is missing on tax code CASUI"));
    DepositTax invalid = Tax("CASUI", "Q");
    invalid.frequencyFound = false;
    EXPECT_TRUE(Said(DecideDeposit(invalid, 1, 0, federal, Calendar(false)),
                     "Tax deposit frequency M is invalid on tax code CASUI"));
}

TEST(TaxPeriod, NextCheckDateInThePeriod) {
    const int quarters[4] = {3, 6, 9, 12};
    const int none[4] = {0, 0, 0, 0};
    std::vector<DepositMessage> log;
    // March to April, kind 1: a new quarter.
    EXPECT_FALSE(AnotherCheckDateInTaxPeriod(1, none, Day(2024, 3, 29), Day(2024, 4, 5), Day(2024, 3, 31), &log));
    EXPECT_EQ(std::string(log.back().text), "Next check date is in a new quarter");
    // Kind 2 with its own period-end month.
    EXPECT_FALSE(AnotherCheckDateInTaxPeriod(2, quarters, Day(2024, 6, 28), Day(2024, 7, 5), Day(2024, 6, 30), &log));
    EXPECT_EQ(std::string(log.back().text), "Next check date is in a new payroll period/quarter");
    // Exactly on the period end: still in it.
    EXPECT_TRUE(AnotherCheckDateInTaxPeriod(1, none, Day(2024, 1, 12), Day(2024, 1, 31), Day(2024, 1, 31), &log));
    EXPECT_EQ(std::string(log.back().text), "There is at least one more check date in the tax period");
    EXPECT_FALSE(AnotherCheckDateInTaxPeriod(1, none, Day(2024, 1, 26), Day(2024, 2, 9), Day(2024, 1, 31), &log));
    EXPECT_EQ(std::string(log.back().text), "There are no more check dates in the tax period");
}

// The period date of a frequency definition: the period's end, and n - 1 days after it.
TEST(DepositFrequencyDefinition, PeriodEndAndDueDate) {
    const int quarters[4] = {3, 6, 9, 12};
    const int fiscal[4] = {2, 5, 8, 11};
    struct Case {
        const char* name;
        int kind;
        const int* months;
        DATE date;
        int n;
        DATE expected;
    } cases[] = {
        {"a day", 0, quarters, Day(2024, 1, 15), 1, Day(2024, 1, 15)},
        {"a day, due 3 days after", 0, quarters, Day(2024, 1, 15), 4, Day(2024, 1, 18)},
        {"a month", 1, quarters, Day(2024, 1, 15), 1, Day(2024, 1, 31)},
        {"a month, due the 15th after", 1, quarters, Day(2024, 1, 15), 16, Day(2024, 2, 15)},
        {"February of a leap year", 1, quarters, Day(2024, 2, 10), 1, Day(2024, 2, 29)},
        {"February of a leap year, due the 15th after", 1, quarters, Day(2024, 2, 10), 16, Day(2024, 3, 15)},
        {"December, due in January", 1, quarters, Day(2024, 12, 5), 16, Day(2025, 1, 15)},
        {"a quarter", 2, quarters, Day(2024, 1, 15), 1, Day(2024, 3, 31)},
        {"a quarter's end month itself", 2, quarters, Day(2024, 3, 31), 1, Day(2024, 3, 31)},
        {"a quarter, due a month after", 2, quarters, Day(2024, 1, 15), 31, Day(2024, 4, 30)},
        {"periods of own end months", 3, fiscal, Day(2024, 3, 1), 1, Day(2024, 5, 31)},
        {"past the last end month: the next year's first", 3, fiscal, Day(2024, 12, 10), 1, Day(2025, 2, 28)},
        {"a year", 4, quarters, Day(2024, 6, 1), 1, Day(2024, 12, 31)},
        {"a year, due January 31", 4, quarters, Day(2024, 6, 1), 32, Day(2025, 1, 31)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(COleDateTime(PeriodDate(c.kind, c.months, c.date, c.n)).Format("%Y-%m-%d"),
                  COleDateTime(c.expected).Format("%Y-%m-%d"))
            << c.name;
}

// Semi-weekly: Wednesday to Friday paydays deposit by the next Wednesday, Saturday to Tuesday
// paydays by the next Friday, a day later for each closed day in the three banking days.
TEST(DepositFrequencyDefinition, SemiWeeklyDueDays) {
    const int quarters[4] = {3, 6, 9, 12};
    const std::vector<DATE> holidays = {Day(2024, 1, 1), Day(2024, 1, 15), Day(2024, 7, 4)};
    struct Case {
        const char* name;
        DATE payday;
        int n;
        DATE expected;
    } cases[] = {
        {"Wednesday: the period ends on Friday", Day(2024, 1, 3), 1, Day(2024, 1, 5)},
        {"Saturday: the period ends on Tuesday", Day(2024, 1, 6), 1, Day(2024, 1, 9)},
        {"Tuesday: its own period's end", Day(2024, 1, 9), 1, Day(2024, 1, 9)},
        {"Wednesday: due the next Wednesday", Day(2024, 1, 3), 4, Day(2024, 1, 10)},
        {"Friday: due the next Wednesday", Day(2024, 2, 9), 4, Day(2024, 2, 14)},
        {"Sunday: due the next Friday", Day(2024, 2, 11), 4, Day(2024, 2, 16)},
        {"Tuesday: due the Friday of the same week", Day(2024, 2, 13), 4, Day(2024, 2, 16)},
        {"Friday before a Monday holiday: due Thursday", Day(2024, 1, 12), 4, Day(2024, 1, 18)},
        {"Friday, a holiday the day after its due day: due Wednesday", Day(2024, 6, 28), 4, Day(2024, 7, 3)},
        {"Monday, a Thursday holiday after: due Monday", Day(2024, 7, 1), 4, Day(2024, 7, 8)},
        {"a year's last Saturday: due the Friday after, in the new year", Day(2023, 12, 30), 4, Day(2024, 1, 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(COleDateTime(PeriodDate(kSemiWeekly, quarters, c.payday, c.n, holidays)).Format("%Y-%m-%d"),
                  COleDateTime(c.expected).Format("%Y-%m-%d"))
            << c.name;
}
