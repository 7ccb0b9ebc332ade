// The W-2 adders: box 12 and box 14 entries, state and local lines under the run's filters, the
// copy set's totals of each state and local tax, and the company's box 12 and box 14 lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "procpayroll/forms/w2/W2Adders.h"

using vosk::w2print::W2Adders;

namespace {

std::string Lines(const W2Adders& a) {
    std::string out;
    for (const auto& s : a.StateLines) {
        out += "[" + std::string(s.State) + "|" + std::string(s.StateId) + "|" + std::string(s.Label) + " " +
               std::to_string(s.Wages) + "/" + std::to_string(s.Tax) + " L" + std::to_string(s.HasLocal) + "B" +
               std::to_string(s.HasBox14Local) + "]";
    }
    return out;
}

std::string Totals(const W2Adders& a) {
    std::string out;
    for (const auto& t : a.StateTotals)
        out += "[" + std::string(t.State) + " #" + std::to_string(t.Count) + " " + std::to_string(t.Wages) + "/" +
               std::to_string(t.Tax) + "]";
    return out;
}

}  // namespace

TEST(W2Adders, Box12AndBox14EntriesAddUpByExactCode) {
    W2Adders a;
    a.AddBox12Amount("D", 100);
    a.AddBox12Amount("DD", 7);
    a.AddBox12Amount("D", 25.5);
    a.AddBox12Amount("d", 1);
    ASSERT_EQ(a.Box12Entries.size(), 3u);
    EXPECT_EQ(a.Box12Entries[0].Code, "D");
    EXPECT_DOUBLE_EQ(a.Box12Entries[0].Amount, 125.5);
    EXPECT_EQ(a.Box12Entries[2].Code, "d");

    // A text code's entry made by its text keeps it when an amount is added later.
    a.SetBox14Text("DI P.P.#", "PLAN-9");
    a.AddBox14Amount("DI P.P.#", 3);
    a.AddBox14Amount("CASDI", 10);
    a.AddBox14Amount("CASDI", 5);
    a.SetBox14Text("CASDI", "note");
    ASSERT_EQ(a.Box14Entries.size(), 2u);
    EXPECT_EQ(a.Box14Entries[0].Text, "PLAN-9");
    EXPECT_DOUBLE_EQ(a.Box14Entries[0].Amount, 3);
    EXPECT_DOUBLE_EQ(a.Box14Entries[1].Amount, 15);
    EXPECT_EQ(a.Box14Entries[1].Text, "note");
}

TEST(W2Adders, StateLinesMergeByStateAndIdAndTotalByState) {
    W2Adders a;
    a.AddStateLine("NJ", 30, 1000, "NJ-1", "");
    a.AddStateLine("NJ", 20, 500, "NJ-1", "");
    a.AddStateLine("PA", 5, 100, "P-1", "");
    a.AddStateLine("PA", 6, 200, "P-2", "");
    EXPECT_EQ(Lines(a),
              "[NJ|NJ-1| 1500.000000/50.000000 L0B0][PA|P-1| 100.000000/5.000000 L0B0]"
              "[PA|P-2| 200.000000/6.000000 L0B0]");
    EXPECT_EQ(Totals(a), "[NJ #2 1500.000000/50.000000][PA #2 300.000000/11.000000]");
}

TEST(W2Adders, StateLinesUnderTheRunsFilters) {
    struct Case {
        const char* stateFilter;
        const char* localFilter;
        const char* state;
        const char* label;
        const char* lines;
        const char* totals;
    };
    const Case cases[] = {
        // Another state without a label is dropped with its total.
        {"NJ", "", "NY", "", "", ""},
        // The private-plan line has its own total key.
        {"NJ", "", "", "FLI P.P.#", "[|PLAN-1|FLI P.P.# 0.000000/4.000000 L0B0]", "[    NJFLI-EP #1 0.000000/4.000000]"},
        // A labelled line of another state is totalled, but gets no line of its own.
        {"NJ", "", "NY", "FLI P.P.#", "", "[NY #1 0.000000/4.000000]"},
        // A local filter keeps the lines of its own state only.
        {"", "PA-PHI1", "NY", "", "", ""},
        {"", "PA-PHI1", "PA", "", "[PA|PLAN-1| 0.000000/4.000000 L0B0]", "[PA #1 0.000000/4.000000]"},
        {"", "", "NY", "", "[NY|PLAN-1| 0.000000/4.000000 L0B0]", "[NY #1 0.000000/4.000000]"},
    };
    for (const Case& c : cases) {
        W2Adders a;
        a.LineFilters.State = c.stateFilter;
        a.LineFilters.Local = c.localFilter;
        a.AddStateLine(c.state, 4, 0, "PLAN-1", c.label);
        EXPECT_EQ(Lines(a), c.lines) << c.stateFilter << "/" << c.localFilter << "/" << c.state;
        EXPECT_EQ(Totals(a), c.totals) << c.stateFilter << "/" << c.localFilter << "/" << c.state;
    }
}

TEST(W2Adders, ALocalLineMarksOrMakesItsStateLine) {
    W2Adders a;
    a.AddStateLine("OH", 10, 100, "OH-1", "");
    a.AddLocalLine("OHCOL", "OH", "OHCOL", "OHCOL", "Columbus", "RITA", 100, 2, 0, 0);
    // A local of a state without a line makes one with zero amounts, counted in the state's total.
    a.AddLocalLine("KYLOU", "KY", "", "", "Louisville", "", 50, 1, 0, 0);
    a.AddLocalLine("KYLOU", "KY", "", "", "Louisville", "", 50, 1, 0, 0);
    a.AddLocalLine("PAOPT", "PA", "", "PA", "PAOPT", "", 0, 3, 0, 1);
    EXPECT_EQ(Lines(a),
              "[OH|OH-1| 100.000000/10.000000 L1B0][KY|| 0.000000/0.000000 L1B0][PA|| 0.000000/0.000000 L0B1]");
    EXPECT_EQ(Totals(a), "[OH #1 100.000000/10.000000][KY #1 0.000000/0.000000][PA #1 0.000000/0.000000]");
    ASSERT_EQ(a.LocalLines.size(), 2u);
    EXPECT_DOUBLE_EQ(a.LocalLines[1].Wages, 100);
    EXPECT_DOUBLE_EQ(a.LocalLines[1].Tax, 2);
    ASSERT_EQ(a.Box14LocalLines.size(), 1u);
    // A box 14 local has no company total; two lines of one code from two employees make one.
    ASSERT_EQ(a.LocalTotals.size(), 2u);
    EXPECT_EQ(a.LocalTotals[1].Code, "KYLOU");
    EXPECT_EQ(a.LocalTotals[1].Count, 2);
    a.ClearEmployeeLines();
    a.AddLocalLine("KYLOU", "KY", "", "", "Louisville", "", 50, 1, 0, 0);
    EXPECT_EQ(a.LocalTotals[1].Count, 3);
    EXPECT_DOUBLE_EQ(a.LocalTotals[1].Wages, 150);
}

TEST(W2Adders, LocalLinesUnderTheRunsFilters) {
    struct Case {
        const char* state;
        const char* local;
        bool related;
        const char* code;
        const char* reportWith;
        const char* depositWith;
        const char* agency;
        int overrideDepositWith;
        bool taken;
        bool stateLineMade;
    };
    const Case cases[] = {
        {"", "", false, "OHCOL", "", "", "", 0, true, true},
        {"", "OHDEP", false, "OHCOL", "", "OHDEP", "", 0, true, true},
        {"", "OHREP", false, "OHCOL", "OHREP", "", "", 0, false, false},
        {"", "OHREP", true, "OHCOL", "OHREP", "", "", 0, true, true},
        // An overridden deposit-with keeps the report-with from taking the line.
        {"", "OHREP", true, "OHCOL", "OHREP", "", "", 1, false, false},
        // The state line a local filter of another state's code would make is dropped.
        {"", "RITA", true, "OHCOL", "", "", "RITA", 0, true, false},
        {"", "RITA", false, "OHCOL", "", "", "RITA", 0, false, false},
        {"", "OHCOL", false, "OHCOL", "", "", "", 0, true, true},
        {"OH", "", false, "OHCOL", "", "", "", 0, true, true},
        {"KY", "", false, "OHCOL", "", "", "", 0, false, false},
        // With a local filter equal to the code and a state filter for another state, the line is
        // taken but no state line is made or marked.
        {"KY", "OHCOL", false, "OHCOL", "", "", "", 0, true, false},
    };
    for (const Case& c : cases) {
        W2Adders a;
        a.LineFilters = {c.state, c.local, c.related};
        a.AddLocalLine(c.code, "OH", c.reportWith, c.depositWith, "Columbus", c.agency, 100, 2, c.overrideDepositWith, 0);
        const std::string what = std::string(c.state) + "/" + c.local + "/" + c.code;
        EXPECT_EQ(a.LocalLines.size(), c.taken ? 1u : 0u) << what;
        EXPECT_EQ(a.LocalTotals.size(), c.taken ? 1u : 0u) << what;
        EXPECT_EQ(a.StateLines.size(), c.stateLineMade ? 1u : 0u) << what;
    }
    // A related state filter takes a line by its code's state whatever state it is given.
    W2Adders a;
    a.LineFilters = {"PA", "", true};
    a.AddLocalLine("PAPHI", "XX", "", "", "Philadelphia", "", 10, 1, 0, 0);
    EXPECT_EQ(a.LocalLines.size(), 1u);
}

TEST(W2Adders, PennsylvaniaCodesNameTheirLinesAndTotals) {
    struct Case {
        const char* code;
        const char* lineName;
        const char* totalName;
    };
    const Case cases[] = {
        {"PA-PHI001N", "PA-PHI001", "PA-PHI001"},
        {"PA-PHI001C", "PA-PHI001", "Philadelphia"},
        {"PA-PHI01N", "Philadelphia", "Philadelphia"},
        {"PA-PHI0001N", "Philadelphia", "Philadelphia"},
        {"OH-COL001N", "Philadelphia", "Philadelphia"},
    };
    for (const Case& c : cases) {
        W2Adders a;
        a.AddLocalLine(c.code, "PA", "", "", "Philadelphia", "", 10, 1, 0, 0);
        ASSERT_EQ(a.LocalLines.size(), 1u);
        EXPECT_EQ(a.LocalLines[0].Name, c.lineName) << c.code;
        EXPECT_EQ(a.LocalTotals[0].Name, c.totalName) << c.code;
    }
}

TEST(W2Adders, CompanyBoxListsTakeAcceptedFormsEntries) {
    W2Adders a;
    // First form: D 100, an empty code and a zero amount left out, a plan number A.
    a.AddBox12Amount("D", 100);
    a.AddBox12Amount("", 5);
    a.AddBox12Amount("E", 0);
    a.AddBox14Amount("CASDI", 10);
    a.AddBox14Amount("ZERO", 0);
    a.SetBox14Text("DI P.P.#", "A");
    a.AddCompanyBoxTotals();
    // Second form: D again, a new code, the same box 14 label and plan number B.
    a.ClearEmployeeLines();
    a.AddBox12Amount("DD", 50);
    a.AddBox12Amount("D", 20);
    a.AddBox14Amount("CASDI", 5);
    a.SetBox14Text("DI P.P.#", "B");
    a.AddCompanyBoxTotals();

    ASSERT_EQ(a.CompanyBox12Codes, (std::vector<CString>{"D", "DD"}));
    EXPECT_EQ(a.CompanyBox12Amounts, (std::vector<double>{120, 50}));
    ASSERT_EQ(a.CompanyBox14Codes, (std::vector<CString>{"CASDI", "DI P.P.#"}));
    EXPECT_DOUBLE_EQ(a.CompanyBox14Totals[0].Amount, 15);
    EXPECT_DOUBLE_EQ(a.CompanyBox14Totals[1].Amount, 0);
    EXPECT_EQ(a.CompanyBox14Totals[1].Text, "B");
}
