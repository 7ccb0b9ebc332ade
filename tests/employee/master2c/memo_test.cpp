// The pay-rate change memo between the checks of 19 January and 2 February 2024, with exact
// blanks and line feeds.
#include <string>

#include "tests/employee/master2c/world.h"

namespace paytest {
namespace {

using vosk::fixtures::RunSql;

// Each memo in these tests compares what is in force on these two dates. A record that starts
// after 19 January and by 2 February counts as a change, so the cases place their start dates on
// either side of those limits.
const DATE kPrevious = Day(2024, 1, 19);
const DATE kCurrent = Day(2024, 2, 2);
// An end date far beyond both checks, so a record that carries it is still in force on the current
// one.
const DATE kOpen = Day(2100, 12, 31);

// The id and code go into the SQL text unescaped, so they must hold no quote. No quotes are put
// around the dates either, so Sql has to return a complete literal.
void AddDeduction(const std::string& id, const char* code, DATE start, DATE end, double rate) {
    RunSql("INSERT INTO EDed (co, ID, dcode, startDate, endDate, rate) VALUES ('TST', '" + id + "', '" +
           code + "', " + Sql(start) + ", " + Sql(end) + ", " + std::to_string(rate) + ")");
}
// det and code fill separate columns, which the memo joins with a hyphen: "E" and "BON" are
// reported as E-BON.
void AddAutoPay(const std::string& id, const char* det, const char* code, DATE start, DATE end,
                double amount) {
    RunSql("INSERT INTO EAutoPay (co, ID, det, detCode, startDate, endDate, amount) VALUES ('TST', '" + id +
           "', '" + det + "', '" + code + "', " + Sql(start) + ", " + Sql(end) + ", " +
           std::to_string(amount) + ")");
}
// These rows are reported under the autoPays flag, as cases E1 and E2 show; they have no flag of
// their own.
void AddEarning(const std::string& id, const char* code, DATE start, DATE end, double amount) {
    RunSql("INSERT INTO EFringe (co, ID, ecode, startDate, endDate, amount) VALUES ('TST', '" + id + "', '" +
           code + "', " + Sql(start) + ", " + Sql(end) + ", " + std::to_string(amount) + ")");
}
// The memo prints status and exemptions together, as "M-1" in a change sentence but as "S2" for a
// newly active tax.
void AddTax(const std::string& id, const char* code, DATE start, DATE end, const char* status,
            double exemptions) {
    RunSql("INSERT INTO ETax (co, ID, tcode, startDate, endDate, filingStatus, exemptions) VALUES ('TST', '" +
           id + "', '" + code + "', " + Sql(start) + ", " + Sql(end) + ", '" + status + "', " +
           std::to_string(exemptions) + ")");
}

// The cases fill this by position, so {0, 0, 0, 1} asks for the tax sentences alone. Reordering
// the fields would silently change what each case requests.
struct Flags {
    LONG rate, deductions, autoPays, w4;
};

// The current check date is passed before the previous one. The result is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::string Memo(IKVTEntity* company, const std::string& id, Flags f) {
    Emp e(company, id);
    BSTR memo = nullptr;
    EXPECT_EQ(e->get_PayRateChangeMemo(kCurrent, kPrevious, f.rate, f.deductions, f.autoPays, f.w4, &memo),
              S_OK)
        << id;
    return Take(memo);
}

// Hourly rates are expected with six decimals and salaries with two. R4 has two records with the
// same rate and expects no sentence, so a new record alone is not a change.
TEST_F(PayWorld, RateSentenceForHourlyAndSalariedPay) {
    struct Case {
        const char* id;
        const char* autoPay;
        double before, after;  // rate or salary, by the kind of pay
        bool oneRecord;        // one base record over both checks
        bool onlyCurrent;      // no base record on the previous check
        const char* expected;
    } cases[] = {
        {"R1", "Hours", 15.5, 16.25, false, false, "Your pay rate changed from 15.500000 to 16.250000. "},
        {"R2", "Salary", 50000, 52000, false, false, "Your salary changed from 50000.00 to 52000.00. "},
        {"R3", "Hours", 15.5, 15.5, true, false, ""},
        {"R4", "Hours", 15.5, 15.5, false, false, ""},
        {"R5", "Salary", 0, 52000, false, true, ""},
    };
    // The last two arguments of AddRate are the salary and the hourly rate, and the one that does
    // not apply is 0. R1 therefore stores 0 and 15.5, then 0 and 16.25.
    for (const Case& c : cases) {
        AddEmployee(c.id, c.autoPay, 40, "W");
        bool hourly = std::string(c.autoPay) == "Hours";
        if (c.oneRecord) {
            AddRate(c.id, Day(2023, 1, 1), kOpen, hourly ? 0 : c.after, hourly ? c.after : 0);
        } else {
            // R5 skips the earlier record, so its before value of 0 is never stored. With nothing
            // to compare on the previous check, the memo stays empty instead of reporting a change
            // from 0.00.
            if (!c.onlyCurrent)
                AddRate(c.id, Day(2023, 1, 1), Day(2024, 1, 31), hourly ? 0 : c.before,
                        hourly ? c.before : 0);
            AddRate(c.id, Day(2024, 2, 1), kOpen, hourly ? 0 : c.after, hourly ? c.after : 0);
        }
        EXPECT_EQ(Memo(company_, c.id, {1, 0, 0, 0}), c.expected) << c.id;
    }
    // R1 still has its rate change from the loop above, so only the cleared flag can keep the
    // sentence out.
    EXPECT_EQ(Memo(company_, "R1", {0, 0, 0, 0}), "");
}

// One kind of change at a time; each sentence is followed by the blank of the sentence counter.
TEST_F(PayWorld, SentencesOfEachKindOfChange) {
    struct Case {
        const char* id;
        Flags flags;
        // A plain function pointer, so the lambdas cannot capture and receive the employee id as
        // an argument.
        void (*setup)(const std::string& id);
        const char* expected;
    } cases[] = {
        {"D1",
         {0, 1, 0, 0},
         [](const std::string& id) { AddDeduction(id, "401K", Day(2024, 1, 25), kOpen, 75); },
         "Deduction 401K is now active.  "},
        {"D2",
         {0, 1, 0, 0},
         [](const std::string& id) {
             // The first record covers 19 January and the second covers 2 February. The same code
             // is thus in force on both checks, and the memo reports 50.00 to 75.00 rather than a
             // new deduction.
             AddDeduction(id, "401K", Day(2023, 1, 1), Day(2024, 1, 24), 50);
             AddDeduction(id, "401K", Day(2024, 1, 25), kOpen, 75);
         },
         "401K amount changed from 50.00 to 75.00.  "},
        // Started on the previous check itself: not new.
        {"D3",
         {0, 1, 0, 0},
         [](const std::string& id) { AddDeduction(id, "401K", kPrevious, kOpen, 75); },
         ""},
        // Starts after the current check: not active yet, so not reported.
        {"D4",
         {0, 1, 0, 0},
         [](const std::string& id) { AddDeduction(id, "401K", Day(2024, 3, 1), kOpen, 75); },
         ""},
        {"A1",
         {0, 0, 1, 0},
         [](const std::string& id) {
             AddAutoPay(id, "E", "BON", Day(2023, 1, 1), Day(2024, 1, 24), 100);
             AddAutoPay(id, "E", "BON", Day(2024, 1, 25), kOpen, 150);
         },
         "E-BON amount changed from 100.00 to 150.00.  "},
        // The record before it is of another kind: the new one is reported as new.
        {"A2",
         {0, 0, 1, 0},
         [](const std::string& id) {
             AddAutoPay(id, "D", "BON", Day(2023, 1, 1), Day(2024, 1, 24), 100);
             AddAutoPay(id, "E", "BON", Day(2024, 1, 25), kOpen, 150);
         },
         "Auto Pay E-BON is now active.  "},
        {"E1",
         {0, 0, 1, 0},
         [](const std::string& id) {
             // Ending on 20 January is late enough for this record to be in force on the previous
             // check, so 10.00 becomes the old amount.
             AddEarning(id, "REG", Day(2023, 1, 1), Day(2024, 1, 20), 10);
             AddEarning(id, "REG", Day(2024, 1, 21), kOpen, 12);
         },
         "REG amount changed from 10.00 to 12.00.  "},
        {"E2",
         {0, 0, 1, 0},
         [](const std::string& id) { AddEarning(id, "BON", Day(2024, 1, 21), kOpen, 100); },
         "Earning BON is now active.  "},
        {"T1",
         {0, 0, 0, 1},
         [](const std::string& id) {
             AddTax(id, "FIT", Day(2023, 1, 1), Day(2024, 1, 24), "M", 1);
             AddTax(id, "FIT", Day(2024, 1, 25), kOpen, "S", 2);
         },
         "FIT W4 Status changed from M-1 to S-2.  "},
        {"T2",
         {0, 0, 0, 1},
         [](const std::string& id) { AddTax(id, "FIT", Day(2024, 1, 25), kOpen, "S", 2); },
         "Tax FIT is now active (S2).  "},
        {"T3",
         {0, 0, 0, 1},
         [](const std::string& id) { AddTax(id, "CASIT", Day(2024, 1, 25), kOpen, "S", 0); },
         "Tax CASIT is now active (S0).  "},
        // Neither federal nor state withholding.
        {"T4",
         {0, 0, 0, 1},
         [](const std::string& id) { AddTax(id, "SS", Day(2024, 1, 25), kOpen, "", 0); },
         ""},
        // The flags choose what is reported.
        {"T5",
         {1, 1, 1, 0},
         [](const std::string& id) { AddTax(id, "FIT", Day(2024, 1, 25), kOpen, "S", 2); },
         ""},
    };
    // Each case has its own employee, so the rows of one cannot show up in the memo of another.
    for (const Case& c : cases) {
        AddEmployee(c.id, "Hours", 40, "W");
        c.setup(c.id);
        EXPECT_EQ(Memo(company_, c.id, c.flags), c.expected) << c.id;
    }
}

// Every third appended sentence ends a line; after a rate sentence the first one already does.
TEST_F(PayWorld, SentencesAreLaidOutInLinesOfThree) {
    const std::string id = "G1";
    AddEmployee(id, "Hours", 40, "W");
    AddRate(id, Day(2023, 1, 1), Day(2024, 1, 31), 0, 15.5);
    AddRate(id, Day(2024, 2, 1), kOpen, 0, 16.25);
    // All four records start between 21 and 25 January, after the previous check and before the
    // current one, so each yields a "now active" sentence.
    AddDeduction(id, "UW", Day(2024, 1, 22), kOpen, 5);
    AddAutoPay(id, "E", "BON", Day(2024, 1, 25), kOpen, 100);
    AddEarning(id, "REG", Day(2024, 1, 21), kOpen, 12);
    AddTax(id, "FIT", Day(2024, 1, 25), kOpen, "S", 2);

    // The line feed takes the place of the second blank. With the rate sentence present, the first
    // and fourth appended sentences end lines, here the deduction and the tax.
    EXPECT_EQ(Memo(company_, id, {1, 1, 1, 1}),
              "Your pay rate changed from 15.500000 to 16.250000. "
              "Deduction UW is now active. \n"
              "Auto Pay E-BON is now active.  "
              "Earning REG is now active.  "
              "Tax FIT is now active (S2). \n");
    // The same rows without the rate sentence: the count now starts at the deduction, so the break
    // moves to the third sentence, the earning, and the tax ends with a blank.
    EXPECT_EQ(Memo(company_, id, {0, 1, 1, 1}),
              "Deduction UW is now active.  "
              "Auto Pay E-BON is now active.  "
              "Earning REG is now active. \n"
              "Tax FIT is now active (S2).  ");
}

}  // namespace
}  // namespace paytest
