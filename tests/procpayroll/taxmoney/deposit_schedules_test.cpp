// The deposit schedules as data (db/taxdata/deposit-schedules.txt): the schema file loads the same
// rows, and the deposit rules over them give the published schedules' deposits and due dates.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/taxmoney/DepositRules.h"

using namespace vosk::procpayroll::taxmoney;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    if (!text.empty() && text.back() == by) parts.push_back("");
    return parts;
}

struct Definition {
    std::string code, description, source;
    int kind = 1, due = 1, months = 0;
    std::string closed;  // "LEGAL", "BANK" or empty
};

struct Frequency {
    std::string tcode, code, rule, defaultCode, source;
    std::string levels[3];  // "threshold code alternate follow", or empty
};

struct Schedules {
    std::vector<Definition> definitions;
    std::vector<Frequency> frequencies;
};

Schedules Load() {
    Schedules s;
    std::istringstream in(ReadFile(VOSK_SOURCE_DIR "/db/taxdata/deposit-schedules.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = Split(line, '|');
        if (f[0] == "definition" && f.size() == 8) {
            s.definitions.push_back({f[1], f[6], f[7], std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), f[5]});
        } else if (f[0] == "frequency" && f.size() == 9) {
            s.frequencies.push_back({f[1], f[2], f[3], f[4], f[8], {f[5], f[6], f[7]}});
        } else {
            ADD_FAILURE() << "a line the schedules do not know: " << line;
        }
    }
    return s;
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

DATE Day(int y, int m, int d) { return COleDateTime(y, m, d, 0, 0, 0).m_dt; }
std::string Text(DATE d) { return static_cast<const char*>(COleDateTime(d).Format("%Y-%m-%d")); }

std::vector<DATE> Holidays(const char* file = "dc-legal-holidays.txt") {
    std::vector<DATE> days;
    std::istringstream in(ReadFile(std::string(VOSK_SOURCE_DIR "/db/taxdata/") + file));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            days.push_back(Day(std::stoi(line.substr(0, 4)), std::stoi(line.substr(5, 2)), std::stoi(line.substr(8, 2))));
    return days;
}

}  // namespace

TEST(DepositSchedules, SchemaLoadsTheDataRows) {
    const Schedules s = Load();
    ASSERT_FALSE(s.definitions.empty());
    ASSERT_FALSE(s.frequencies.empty());
    const std::string schema = ReadFile(VOSK_SOURCE_DIR "/db/schema/235_deposit_schedules.sql");
    EXPECT_EQ(Count(schema, "INSERT INTO STaxFrequencyDefinition "), s.definitions.size());
    EXPECT_EQ(Count(schema, "INSERT INTO STaxFrequencyDueDate "), s.definitions.size());
    EXPECT_EQ(Count(schema, "INSERT INTO STaxDepositFrequency "), s.frequencies.size());
    for (const Definition& d : s.definitions) {
        const std::string row = "(code, description, kind, source) VALUES (" + Quoted(d.code) + ", " +
                                Quoted(d.description) + ", " + std::to_string(d.kind) + ", " + Quoted(d.source) + ")";
        EXPECT_NE(schema.find(row), std::string::npos) << d.code;
        const std::string due = "INSERT INTO STaxFrequencyDueDate (code, dueDateParameter, dueMonths, closedDays) VALUES (" +
                                Quoted(d.code) + ", " + std::to_string(d.due) + ", " + std::to_string(d.months) + ", " +
                                (d.closed.empty() ? std::string("NULL") : Quoted(d.closed)) + ")";
        EXPECT_TRUE(d.closed.empty() || d.closed == "LEGAL" || d.closed == "BANK") << d.code;
        EXPECT_NE(schema.find(due), std::string::npos) << d.code;
        EXPECT_LE(d.description.size(), 60u) << d.code;
        EXPECT_LE(d.source.size(), 200u) << d.code;
    }
    for (const Frequency& f : s.frequencies) {
        std::string values = Quoted(f.tcode) + ", " + Quoted(f.code) + ", " + Quoted(f.rule) + ", " + Quoted(f.defaultCode);
        for (const std::string& level : f.levels) {
            std::vector<std::string> l = Split(level, ' ');
            values += level.empty() ? ", 0, NULL, NULL, 0"
                                    : ", " + l.at(0) + ", " + Quoted(l.at(1)) + ", " + Quoted(l.at(2)) + ", " + l.at(3);
        }
        values += ", " + Quoted(f.source);
        EXPECT_NE(schema.find("VALUES (" + values + ")"), std::string::npos) << f.tcode << " " << f.code;
        EXPECT_LE(f.source.size(), 200u) << f.tcode << " " << f.code;
    }
}

// The published schedules, decided over the data with the District of Columbia's legal holidays
// (15 January, 16 April and 4 July 2024 among them): the federal monthly schedule (the 15th of the next
// month), the semi-weekly one (Wednesday to Friday paydays by the next Wednesday, Saturday to
// Tuesday paydays by the next Friday), the $100,000 next-day rule, California's thresholds by
// the employer's federal schedule (under $350 quarterly, $350 to $500 monthly, over $500 the federal
// schedule's days), Pennsylvania's semi-weekly and Illinois's monthly payers.
TEST(DepositSchedules, PublishedDepositsAndDueDates) {
    const Schedules s = Load();
    const std::vector<DATE> holidays = Holidays();
    const std::vector<DATE> bankHolidays = Holidays("bank-holidays.txt");
    std::map<std::string, Definition> definitions;
    for (const Definition& d : s.definitions) definitions[d.code] = d;
    const int quarters[4] = {3, 6, 9, 12};

    struct Case {
        const char* name;
        const char* tcode;
        const char* frequency;
        double liabilities;
        DATE checkDate, nextCheckDate;
        bool federalDue;     // the federal deposit of the payroll was made
        const char* due;     // the deposit's due date; empty: no deposit with this payroll
    } cases[] = {
        {"monthly: the month's last payroll, due the 15th", "FITW", "MONTHLY", 5000, Day(2024, 1, 26),
         Day(2024, 2, 9), false, "2024-02-15"},
        {"monthly: another payroll in the month, it waits", "FITW", "MONTHLY", 5000, Day(2024, 1, 12),
         Day(2024, 1, 26), false, ""},
        {"monthly: $100,000.00 on a day, the next banking day (past the Monday holiday)", "FITW", "MONTHLY",
         100000.00, Day(2024, 1, 12), Day(2024, 1, 26), false, "2024-01-16"},
        {"monthly: $99,999.99 is below the next-day rule", "FITW", "MONTHLY", 99999.99, Day(2024, 1, 12),
         Day(2024, 1, 26), false, ""},
        {"semi-weekly: a Friday payday, due the next Wednesday", "FITW", "SEMIWEEKLY", 5000, Day(2024, 2, 9),
         Day(2024, 2, 23), false, "2024-02-14"},
        {"semi-weekly: a Monday holiday payday, due the Friday", "FITW", "SEMIWEEKLY", 5000, Day(2024, 1, 15),
         Day(2024, 1, 19), false, "2024-01-19"},
        {"semi-weekly: a Friday before the 4 July holiday, due Wednesday", "FITW", "SEMIWEEKLY", 5000,
         Day(2024, 6, 28), Day(2024, 7, 12), false, "2024-07-03"},
        {"semi-weekly: the Friday before Emancipation Day, due Thursday", "FITW", "SEMIWEEKLY", 5000,
         Day(2024, 4, 12), Day(2024, 4, 26), false, "2024-04-18"},
        {"semi-weekly: the Friday payday of the same period, it waits", "FITW", "SEMIWEEKLY", 5000,
         Day(2024, 2, 7), Day(2024, 2, 9), false, ""},
        {"semi-weekly: $100,000.00 on a Friday, due Monday", "FITW", "SEMIWEEKLY", 100000.00, Day(2024, 2, 9),
         Day(2024, 2, 23), false, "2024-02-12"},
        {"California, federal monthly: under $350 at the quarter's end, due April 30", "CASIT", "FED-MONTHLY",
         349.99, Day(2024, 3, 29), Day(2024, 4, 12), false, "2024-04-30"},
        {"California, federal monthly: under $350 within the quarter, it waits", "CASIT", "FED-MONTHLY", 200,
         Day(2024, 2, 9), Day(2024, 2, 23), false, ""},
        {"California, federal monthly: $350 at the month's end, due the 15th", "CASIT", "FED-MONTHLY", 350.00,
         Day(2024, 1, 26), Day(2024, 2, 9), false, "2024-02-15"},
        {"California, federal monthly: $350 within the month, it waits", "CASIT", "FED-MONTHLY", 350.00,
         Day(2024, 1, 12), Day(2024, 1, 26), false, ""},
        {"California, federal semi-weekly: over $500 with the federal deposit's date", "CASIT",
         "FED-SEMIWEEKLY", 500.01, Day(2024, 2, 9), Day(2024, 2, 23), true, "2024-02-14"},
        {"California, federal semi-weekly: over $500 waits with the federal deposit", "CASIT",
         "FED-SEMIWEEKLY", 500.01, Day(2024, 2, 7), Day(2024, 2, 9), false, ""},
        {"California, federal semi-weekly: $500.00 is monthly", "CASIT", "FED-SEMIWEEKLY", 500.00,
         Day(2024, 1, 26), Day(2024, 2, 9), true, "2024-02-15"},
        {"California, federal next-day: over $500, the next business day", "CASIT", "FED-NEXTDAY", 500.01,
         Day(2024, 2, 9), Day(2024, 2, 23), false, "2024-02-12"},
        // Due dates on days that are not business days move forward to the next one.
        {"monthly: the 15th a Saturday (15 June 2024), due Monday 17 June", "FITW", "MONTHLY", 5000,
         Day(2024, 5, 31), Day(2024, 6, 14), false, "2024-06-17"},
        {"monthly: the 15th a Monday holiday (15 January 2024), due Tuesday 16 January", "FITW", "MONTHLY", 5000,
         Day(2023, 12, 29), Day(2024, 1, 12), false, "2024-01-16"},
        {"monthly: the 15th the District's Emancipation Day kept on Friday 15 April 2022, due Monday 18 April",
         "FITW", "MONTHLY", 5000, Day(2022, 3, 31), Day(2022, 4, 14), false, "2022-04-18"},
        {"monthly: the 15th a Thursday, due that day", "FITW", "MONTHLY", 5000, Day(2024, 7, 26), Day(2024, 8, 9),
         false, "2024-08-15"},
        {"California monthly: the 15th a Sunday (15 September 2024), due Monday 16 September", "CASIT",
         "FED-MONTHLY", 400, Day(2024, 8, 30), Day(2024, 9, 13), false, "2024-09-16"},
        {"California monthly: the 15th Washington's Birthday (15 February 2027), due Tuesday 16 February", "CASIT",
         "FED-MONTHLY", 400, Day(2027, 1, 29), Day(2027, 2, 12), false, "2027-02-16"},
        {"California quarterly: the second quarter, due Wednesday 31 July 2024", "CASIT", "FED-MONTHLY", 200,
         Day(2024, 6, 28), Day(2024, 7, 12), false, "2024-07-31"},
        {"California quarterly: the third quarter, due Thursday 31 October 2024", "CASIT", "FED-MONTHLY", 200,
         Day(2024, 9, 27), Day(2024, 10, 11), false, "2024-10-31"},
        {"California quarterly: the fourth quarter, due Friday 31 January 2025", "CASIT", "FED-MONTHLY", 200,
         Day(2024, 12, 27), Day(2025, 1, 10), false, "2025-01-31"},
        {"California quarterly: 30 April 2022 a Saturday, due Monday 2 May", "CASIT", "FED-MONTHLY", 200,
         Day(2022, 3, 25), Day(2022, 4, 8), false, "2022-05-02"},
        {"California quarterly: 31 July 2022 a Sunday, due Monday 1 August", "CASIT", "FED-MONTHLY", 200,
         Day(2022, 6, 24), Day(2022, 7, 8), false, "2022-08-01"},
        {"California quarterly: 31 October 2021 a Sunday, due Monday 1 November", "CASIT", "FED-MONTHLY", 200,
         Day(2021, 9, 24), Day(2021, 10, 8), false, "2021-11-01"},
        // Pennsylvania's semi-weekly payer: the Wednesday after a Wednesday to Friday payday, the
        // Friday after a Saturday to Tuesday one, whatever the amount.
        {"Pennsylvania semi-weekly: a Friday payday, due the next Wednesday", "PASIT", "SEMIWEEKLY", 20.00,
         Day(2024, 2, 9), Day(2024, 2, 23), false, "2024-02-14"},
        {"Pennsylvania semi-weekly: a Tuesday payday, due the Friday", "PASIT", "SEMIWEEKLY", 3349.12,
         Day(2024, 2, 13), Day(2024, 2, 27), false, "2024-02-16"},
        {"Pennsylvania semi-weekly: the Friday before 4 July, due Wednesday 3 July", "PASIT", "SEMIWEEKLY",
         3349.12, Day(2024, 6, 28), Day(2024, 7, 12), false, "2024-07-03"},
        {"Pennsylvania semi-weekly: two paydays of one period, the first waits", "PASIT", "SEMIWEEKLY", 3349.12,
         Day(2024, 2, 7), Day(2024, 2, 9), false, ""},
        // Illinois's monthly payer: the month's tax by the 15th of the next month.
        {"Illinois monthly: the month's last payroll, due the 15th", "ILSIT", "MONTHLY", 41.27, Day(2024, 7, 26),
         Day(2024, 8, 2), false, "2024-08-15"},
        {"Illinois monthly: another payroll in the month, it waits", "ILSIT", "MONTHLY", 41.27, Day(2024, 7, 19),
         Day(2024, 7, 26), false, ""},
        {"Illinois monthly: the 15th a Sunday (15 September 2024), due Monday 16 September", "ILSIT", "MONTHLY",
         41.27, Day(2024, 8, 30), Day(2024, 9, 6), false, "2024-09-16"},
    };
    for (const Case& c : cases) {
        const Frequency* frequency = nullptr;
        for (const Frequency& f : s.frequencies)
            if (f.tcode == c.tcode && f.code == c.frequency) frequency = &f;
        ASSERT_NE(frequency, nullptr) << c.name;
        DepositTax tax;
        tax.key = c.tcode;
        tax.taxCode = c.tcode;
        tax.frequencyCode = c.frequency;
        tax.rule = frequency->rule.c_str();
        tax.defaultCode = frequency->defaultCode.c_str();
        tax.checkDate = c.checkDate;
        for (int i = 0; i < 3; ++i) {
            if (frequency->levels[i].empty()) continue;
            std::vector<std::string> l = Split(frequency->levels[i], ' ');
            tax.levels[i] = {std::stod(l[0]), l[1].c_str(), l[2].c_str(), l[3] != "0"};
        }
        auto definition = [&](const CString& code) {
            auto found = definitions.find(static_cast<const char*>(code));
            EXPECT_NE(found, definitions.end()) << c.name << ": no definition " << code;
            return found == definitions.end() ? Definition{} : found->second;
        };
        DepositCalendar calendar;
        calendar.anotherCheckDateInPeriod = [&](const CString& code) {
            Definition d = definition(code);
            return AnotherCheckDateInTaxPeriod(d.kind, quarters, c.checkDate, c.nextCheckDate,
                                               PeriodDate(d.kind, quarters, c.checkDate, 1, holidays), nullptr);
        };
        calendar.dueDate = [&](const CString& rule) {
            Definition d = definition(rule);
            DueDateRule due;
            due.n = d.due;
            due.months = d.months;
            due.closedDays = d.closed == "LEGAL" ? &holidays : d.closed == "BANK" ? &bankHolidays : nullptr;
            return DueDate(d.kind, quarters, c.checkDate, due, holidays);
        };
        calendar.annual = [&](const CString& rule) { return definition(rule).kind == 4; };
        FederalDeposit federal;
        federal.due = c.federalDue;
        federal.dueDate = c.federalDue ? Day(2024, 2, 14) : 0;
        DepositDecision decision = DecideDeposit(tax, c.liabilities, 0, federal, calendar);
        EXPECT_EQ(decision.create ? Text(decision.dueDate) : std::string(), c.due) << c.name;
    }
}

// The District's 2024 legal holidays as its calendars print them, with Emancipation Day on Tuesday
// 16 April; a Saturday holiday kept on the Friday before (New Year's Day 2022 on 31 December 2021,
// when the banks stay open); the schema loads the same dates.
TEST(DepositSchedules, LegalHolidaysOfTheDistrict) {
    std::vector<std::string> dates;
    std::istringstream in(ReadFile(VOSK_SOURCE_DIR "/db/taxdata/dc-legal-holidays.txt"));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') dates.push_back(line.substr(0, 10));
    std::vector<std::string> y2024;
    for (const std::string& d : dates)
        if (d.compare(0, 4, "2024") == 0) y2024.push_back(d);
    EXPECT_EQ(y2024, (std::vector<std::string>{"2024-01-01", "2024-01-15", "2024-02-19", "2024-04-16", "2024-05-27",
                                               "2024-06-19", "2024-07-04", "2024-09-02", "2024-10-14", "2024-11-11",
                                               "2024-11-28", "2024-12-25"}));
    for (const char* d : {"2021-12-31", "2021-12-24", "2025-01-20", "2023-04-17", "2017-01-20"})
        EXPECT_NE(std::find(dates.begin(), dates.end(), d), dates.end()) << d;
    // The inauguration on Saturday 20 January 2029 moves to no other day.
    EXPECT_EQ(std::find(dates.begin(), dates.end(), "2029-01-19"), dates.end());

    const std::string schema = ReadFile(VOSK_SOURCE_DIR "/db/schema/235_deposit_schedules.sql");
    // The list the schema hands to dbo.ReadHolidayList, a date a line.
    const std::string marker = "INSERT INTO SLegalHoliday (holidayDate, name) EXEC dbo.ReadHolidayList '\n";
    const size_t from = schema.find(marker);
    ASSERT_NE(from, std::string::npos);
    std::istringstream list(schema.substr(from + marker.size(), schema.find("\n'\n", from) - from - marker.size()));
    std::vector<std::string> loaded;
    for (std::string line; std::getline(list, line);) loaded.push_back(line.substr(0, 10));
    EXPECT_EQ(loaded, dates);
}
