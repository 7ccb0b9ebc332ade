// The transfer list: date rules in banking days, the merge of equal transfers, the log lines and
// the transfers that cannot be dated; the bank holiday data against the published schedules; the
// paycheck and social security deferral rules of the sections.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "procpayroll/taxmoney/TransferList.h"
#include "procpayroll/taxmoney/TransferRules.h"

using namespace vosk::procpayroll::taxmoney;

namespace {

COleDateTime Day(int y, int m, int d) { return COleDateTime(y, m, d, 0, 0, 0); }
CString Text(const COleDateTime& d) { return d.Format("%Y-%m-%d"); }

struct Log : TransferLog {
    std::vector<std::string> infos, warnings;
    void Info(const CString& text) override { infos.emplace_back(static_cast<const char*>(text)); }
    void Warning(const CString& text) override { warnings.emplace_back(static_cast<const char*>(text)); }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The holiday dates of db/taxdata/bank-holidays.txt.
std::vector<std::string> HolidayData() {
    std::vector<std::string> dates;
    std::istringstream in(ReadFile(VOSK_SOURCE_DIR "/db/taxdata/bank-holidays.txt"));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') dates.push_back(line.substr(0, 10));
    return dates;
}

BankingCalendar Calendar() {
    std::vector<DATE> holidays;
    for (const std::string& d : HolidayData())
        holidays.push_back(Day(std::stoi(d.substr(0, 4)), std::stoi(d.substr(5, 2)), std::stoi(d.substr(8, 2))).m_dt);
    return BankingCalendar(holidays);
}

TransferSetup Rule(const char* rule, const char* method = "ACH", const char* kind = "Tax") {
    return {kind, "CLIENT", "TRUST", rule, method};
}

}  // namespace

// The holidays as the Federal Reserve's schedule for 2020-2024 (K.8) and the Richmond bank's for
// 2025-2027 print them, with a Sunday holiday closing the Monday and a Saturday one closing nothing.
TEST(BankHolidays, DataHoldsThePublishedClosingDays) {
    std::vector<std::string> data = HolidayData();
    std::set<std::string> dates(data.begin(), data.end());
    const char* published[] = {
        "2020-01-20", "2020-02-17", "2020-11-26", "2021-01-18", "2021-07-05", "2021-11-25",
        "2022-01-17", "2022-12-26", "2023-01-02", "2023-06-19", "2023-11-23", "2024-01-15",
        "2024-02-19", "2024-05-27", "2024-07-04", "2024-09-02", "2024-10-14", "2024-11-11",
        "2024-11-28", "2024-12-25", "2025-01-20", "2025-05-26", "2025-11-27", "2026-02-16",
        "2026-09-07", "2027-05-31", "2027-11-25"};
    for (const char* d : published) EXPECT_TRUE(dates.count(d)) << d;
    // Saturdays: 4 July 2020, 25 December 2021, 1 January 2022, 11 November 2023 leave the Friday open.
    for (const char* d : {"2020-07-03", "2021-12-24", "2021-12-31", "2023-11-10", "2020-07-04"})
        EXPECT_FALSE(dates.count(d)) << d;
}

TEST(BankHolidays, SchemaLoadsTheSameDates) {
    std::string schema = ReadFile(VOSK_SOURCE_DIR "/db/schema/231_transfers.sql");
    // The list the schema hands to dbo.ReadHolidayList, a date a line.
    const std::string marker = "INSERT INTO SBankHoliday (holidayDate, name) EXEC dbo.ReadHolidayList '\n";
    const size_t from = schema.find(marker);
    ASSERT_NE(from, std::string::npos);
    std::istringstream list(schema.substr(from + marker.size(), schema.find("\n'\n", from) - from - marker.size()));
    std::vector<std::string> loaded;
    for (std::string line; std::getline(list, line);) loaded.push_back(line.substr(0, 10));
    EXPECT_EQ(loaded, HolidayData());
}

// Date rules around the weekend of 6-7 July 2024 and Independence Day (Thursday 4 July 2024).
TEST(TransferList, DateRulesCountBankingDays) {
    BankingCalendar calendar = Calendar();
    struct Case {
        const char* rule;
        COleDateTime date, due;
        const char* expected;
    } cases[] = {
        {"Due-2", Day(2024, 1, 1), Day(2024, 7, 9), "2024-07-05"},   // Tue -> Mon -> Fri (weekend skipped)
        {"Due-2", Day(2024, 1, 1), Day(2024, 7, 8), "2024-07-03"},   // Mon -> Fri -> Wed (the 4th skipped)
        {"Due", Day(2024, 1, 1), Day(2024, 7, 6), "2024-07-06"},     // no sign: the due date as it is
        {"due+1", Day(2024, 7, 3), Day(2024, 1, 1), "2024-07-05"},   // not a due rule: a day after the date
        {"+1", Day(2024, 7, 5), Day(2024, 1, 1), "2024-07-08"},      // Friday + 1 = Monday
        {"+0", Day(2024, 7, 6), Day(2024, 1, 1), "2024-07-05"},      // a Saturday goes back to Friday
        {"", Day(2024, 7, 6), Day(2024, 1, 1), "2024-07-06"},        // no rule: the date as it is
        {"-  3", Day(2024, 12, 27), Day(2024, 1, 1), "2024-12-23"},  // blanks after the sign; the 25th skipped
        {"Due-1", Day(2024, 1, 1), Day(2021, 4, 30), "2021-04-29"},
        // Longer shifts are made as the set-up says, over the 30 days too.
        {"+31", Day(2024, 1, 2), Day(2024, 1, 1), "2024-02-15"},
        {"Due-45", Day(2024, 1, 1), Day(2024, 3, 29), "2024-01-25"},
    };
    for (const Case& c : cases) {
        Log log;
        TransferList list;
        ASSERT_TRUE(list.AddTransfer(log, calendar, Rule(c.rule), 10, "", c.date, c.due, "")) << c.rule;
        EXPECT_EQ(Text(list[0].transferDate), c.expected) << c.rule;
        EXPECT_TRUE(log.warnings.empty()) << c.rule;
    }
}

TEST(TransferList, MergesEqualTransfersToTheCent) {
    BankingCalendar calendar = Calendar();
    Log log;
    TransferList list;
    list.AddTransfer(log, calendar, Rule("Due-2"), 10.004, "", Day(2024, 1, 1), Day(2024, 7, 9), "");
    list.AddTransfer(log, calendar, Rule("Due-2"), 20.003, "", Day(2024, 1, 1), Day(2024, 7, 9), "");
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_DOUBLE_EQ(list[0].amount, 30.01);
    EXPECT_EQ(log.infos, (std::vector<std::string>{
                             "Adding Transfer Tax ACH Due-2 (07/05/24) 10.004000 CLIENT -> TRUST",
                             "Adding Transfer Tax ACH Due-2 (07/05/24) 20.003000 CLIENT -> TRUST"}));

    TransferList single;
    single.AddTransfer(log, calendar, Rule("Due-2"), 10.004, "", Day(2024, 1, 1), Day(2024, 7, 9), "");
    EXPECT_DOUBLE_EQ(single[0].amount, 10.004);
}

// A different method, account override, date or kind keeps transfers apart, in call order; the
// override replaces the destination in the item and in the log line. Amount 0 is kept.
TEST(TransferList, DifferentKeysStaySeparate) {
    BankingCalendar calendar = Calendar();
    Log log;
    TransferList list;
    COleDateTime none = Day(2024, 1, 1);
    list.AddTransfer(log, calendar, Rule("", "ACH"), 1, "", Day(2024, 7, 8), none, "");
    list.AddTransfer(log, calendar, Rule("", "Check"), 2, "", Day(2024, 7, 8), none, "");
    list.AddTransfer(log, calendar, Rule("", "ACH"), 3, "", Day(2024, 7, 8), none, "EMPLOYEE");
    list.AddTransfer(log, calendar, Rule("", "ACH"), 4, "", Day(2024, 7, 9), none, "");
    list.AddTransfer(log, calendar, Rule("", "ACH", "WC"), 5, "", Day(2024, 7, 8), none, "");
    list.AddTransfer(log, calendar, Rule("", "ACH"), 0, "", Day(2024, 7, 8), none, "");
    ASSERT_EQ(list.Count(), 5u);
    EXPECT_EQ(list[1].method, "Check");
    EXPECT_EQ(list[2].toAccount, "EMPLOYEE");
    EXPECT_EQ(log.infos[2], "Adding Transfer Tax ACH  (07/08/24) 3.000000 CLIENT -> EMPLOYEE");
    EXPECT_EQ(Text(list[3].transferDate), "2024-07-09");
    EXPECT_EQ(list[4].kind, "WC");
    EXPECT_DOUBLE_EQ(list[0].amount, 1);  // the 0 merged into the first
}

// A transfer without a usable base date is dropped, and says so: money is never left unmoved
// without a line.
TEST(TransferList, TransferWithoutDateIsDroppedWithAWarning) {
    BankingCalendar calendar = Calendar();
    COleDateTime empty(0.0);
    struct Case {
        const char* rule;
        COleDateTime date, due;
    } cases[] = {{"Due-1", Day(2024, 7, 8), empty}, {"+1", empty, Day(2024, 7, 8)}, {"", empty, empty}};
    for (const Case& c : cases) {
        Log log;
        TransferList list;
        EXPECT_FALSE(list.AddTransfer(log, calendar, Rule(c.rule), 125.5, "", c.date, c.due, "")) << c.rule;
        EXPECT_EQ(list.Count(), 0u);
        EXPECT_TRUE(log.infos.empty());
        ASSERT_EQ(log.warnings.size(), 1u) << c.rule;
        EXPECT_NE(log.warnings[0].find("Tax transfer of 125.50"), std::string::npos) << log.warnings[0];
    }
}

TEST(TransferRules, ThirdPartySickPayAndReversals) {
    struct Case {
        const char* attributes;
        bool thirdParty, reversal;
    } cases[] = {{"3Pty", true, false}, {"3PTY", true, false}, {"3pty", true, false}, {"*3Pty", false, false},
                 {" 3Pty", false, false}, {"3Pty ", false, false}, {"Rev", false, true}, {"REV", false, true},
                 {"Rev ", false, false}, {"", false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsThirdPartySickPay(c.attributes), c.thirdParty) << c.attributes;
        EXPECT_EQ(IsReversal(c.attributes), c.reversal) << c.attributes;
    }
    for (const char* reversed : {"3Pty", "*3Pty", "*3PTY", "3pty"}) EXPECT_TRUE(ReversesThirdPartySickPay(reversed));
    for (const char* reversed : {"", "Rev", "Regular", "**3Pty"}) EXPECT_FALSE(ReversesThirdPartySickPay(reversed));
}

// SS-R 0, SSCOVID21-R 75, SSCOVID22-R 75, SS 400: only SS is moved. A deferred row after its
// "-R" row still counts; a variant not deferred keeps its "-R" row.
TEST(TransferRules, DeferralLeavesOutOnlyTheDeferredVariants) {
    SocialSecurityDeferral d;
    struct Row {
        const char* code;
        double amount;
    } rows[] = {{"SS-R", 0}, {"SS43-R", 310.25}, {"SS", 400}, {"SSCOVID21-R", 75}, {"SSCOVID22-R", 75},
                {"SS43COVID21-R", 0}, {"ss-r", 12}, {"SS-R ", 13}};
    for (const Row& r : rows) d.Scan(r.code, r.amount);
    EXPECT_TRUE(d.InEffect());
    std::vector<std::string> moved;
    for (const Row& r : rows)
        if (!d.LeavesOut(r.code)) moved.emplace_back(r.code);
    EXPECT_EQ(moved, (std::vector<std::string>{"SS43-R", "SS", "SS43COVID21-R", "ss-r", "SS-R "}));

    SocialSecurityDeferral none;
    none.Scan("SS-R", 150);
    none.Scan("SSCOVID21-R", 0);
    EXPECT_FALSE(none.InEffect());
    EXPECT_FALSE(none.LeavesOut("SS-R"));
    EXPECT_FALSE(none.LeavesOut("SSCOVID21-R"));

    SocialSecurityDeferral pr;
    pr.Scan("SS43PRCOVID22-R", 10);
    EXPECT_TRUE(pr.LeavesOut("SS43PR-R"));
    EXPECT_FALSE(pr.LeavesOut("SSPR-R"));
    EXPECT_FALSE(pr.LeavesOut("SS-R"));
}
