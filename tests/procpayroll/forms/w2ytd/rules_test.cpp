// The year-to-date W-2's rules on plain values: the federal, earning, deduction, state and local
// rules as tables of lines, the checks, the records and their copies, the totals forms and the
// W-3 keys. Every figure is stated by hand.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "procpayroll/forms/w2ytd/W2YtdRules.h"

using namespace vosk::w2ytd;

namespace {

struct FakeSource : W2YtdSource {
    std::map<CString, EarningCode> earnings;
    std::map<CString, DeductionCode> deductions;
    std::map<CString, TaxEntry> taxes;         // in force on the year end
    std::map<CString, TaxEntry> latestTaxes;   // only by the latest date
    std::map<CString, CString> prefixes, localTypes;
    const EarningCode* Earning(const CString& c) override { return Find(earnings, c); }
    const DeductionCode* Deduction(const CString& c) override { return Find(deductions, c); }
    const TaxEntry* TaxEntryAt(const CString& c) override { return Find(taxes, c); }
    const TaxEntry* LatestTaxEntry(const CString& c) override { return Find(latestTaxes, c); }
    std::optional<CString> LocalityPrefix(const CString& c) override { return Opt(prefixes, c); }
    std::optional<CString> LocalType(const CString& c) override { return Opt(localTypes, c); }
    template <class T>
    static const T* Find(const std::map<CString, T>& m, const CString& c) {
        auto it = m.find(c);
        return it == m.end() ? nullptr : &it->second;
    }
    static std::optional<CString> Opt(const std::map<CString, CString>& m, const CString& c) {
        auto it = m.find(c);
        if (it == m.end()) return std::nullopt;
        return it->second;
    }
    void Tax(const char* code, LONG state = 0, LONG local = 0, const char* ein = "", const char* description = "",
             const char* group = "") {
        taxes[code] = TaxEntry{code, description, ein, group, 0, state, local, local};
    }
};

struct World {
    FakeSource source;
    W2RunOptions run;
    W2RunTotals totals;
    std::vector<std::string> warnings;
    Warn warn = [this](const CString& t) { warnings.push_back(t.GetString()); };
    World() {
        run.companyName = "Bakery";
        for (const char* c : {"FIT", "FITW", "FITW43", "SS", "SS43", "SSPE", "MED", "MEDPE", "EIC", "EICX", "EI"})
            source.Tax(c);
    }
    // One employee's lines through the three passes (tax lines by their rule code).
    W2Employee Apply(std::vector<YtdLine> lines) {
        W2Employee e;
        e.id = "E1";
        for (int pass = 0; pass < 3; ++pass)
            for (YtdLine& l : lines) ApplyLine(run, source, pass, l, e, totals, warn);
        return e;
    }
};

YtdLine T(const char* code, double amount, double taxable = 0, const char* ruleCode = nullptr) {
    return YtdLine{"T", code, ruleCode ? ruleCode : code, amount, taxable};
}
YtdLine E(const char* code, double amount) { return YtdLine{"E", code, code, amount, 0}; }
YtdLine D(const char* code, double amount) { return YtdLine{"D", code, code, amount, 0}; }

using Boxes = std::array<double, 11>;

StateLine St(const char* id, double wages, double tax, double extra = 0, const char* extraName = "") {
    return StateLine{id, wages, tax, extra, extraName};
}

TEST(W2YtdFederal, EachFederalTaxFillsItsBoxes) {
    const struct {
        YtdLine line;
        bool include3PSP;
        Boxes boxes;
        double box14Total;
    } cases[] = {
        {T("FITW", 5000, 50000), false, {50000, 5000}, 0},
        {T("FITW43", 100, 1000), false, {1000, 100}, 0},
        {T("FITW3P", 12.50, 200), true, {0, 12.50}, 12.50},
        {T("SS", 3100, 50000), false, {0, 0, 50000, 3100}, 0},
        {T("SS3P", 6.20, 100), true, {0, 0, 0, 6.20}, 0},
        {T("SSPE", 1, 50), false, {0, 0, -50}, 0},
        {T("MED", 725, 50000), false, {0, 0, 0, 0, 50000, 725}, 0},
        {T("MEDPE", 3, 40), false, {0, 0, 0, 0, -40}, 0},
        {T("EIC", 15), false, {0, 0, 0, 0, 0, 0, 0, 0, -15}, 0},
        {T("EICX", -20), false, {0, 0, 0, 0, 0, 0, 0, 0, 20}, 0},
        // "EI" is no federal code: it goes on to the state rules, which take nothing of it.
        {T("EI", 15), false, {}, 0},
        // A third party line is dropped whole while the company's W-2s leave third party pay out.
        {T("SS3P", 6.20, 100), false, {}, 0},
        // The federal income tax kept as "FIT" is known by its year-end code.
        {T("FIT", 10, 90, "FITW"), false, {90, 10}, 0},
        // Neither amount nor taxable wages: never read.
        {T("FITW", 0, 0), false, {}, 0},
    };
    for (const auto& c : cases) {
        World w;
        w.run.include3PSP = c.include3PSP;
        W2Employee e = w.Apply({c.line});
        EXPECT_EQ(e.box, c.boxes) << c.line.code.GetString();
        EXPECT_DOUBLE_EQ(w.totals.box14Total, c.box14Total) << c.line.code.GetString();
        EXPECT_TRUE(w.warnings.empty()) << c.line.code.GetString();
    }
}

TEST(W2YtdFederal, ATaxTheCompanyLacksIsNamedAndSkippedWhileTheLatestEntryIsTakenWhenNoneIsInForce) {
    World w;
    W2Employee e = w.Apply({T("XXTAX", 5, 10)});
    ASSERT_EQ(w.warnings.size(), 1u);
    EXPECT_EQ(w.warnings[0],
              "Company Bakery, Employee ID E1 has a YTD record of a tax XXTAX not belonging to the company, skipping tax!");
    EXPECT_EQ(e.box, Boxes{});

    World later;
    later.source.latestTaxes["CA"] = TaxEntry{"CA", "", "111", "", 0, 1, 0, 0};
    W2Employee s = later.Apply({T("CA", 40, 1000)});
    EXPECT_TRUE(later.warnings.empty());
    ASSERT_EQ(s.states.size(), 1u);
    EXPECT_EQ(s.states[0].id, "CA  111");
}

TEST(W2YtdEarnings, TipsThirdPartyPayAndTheBoxTable) {
    World w;
    w.source.earnings["TIPS"] = {"Tips", "7", "Tips"};
    w.source.earnings["ALLOC"] = {"TipAlloc", "7", "Allocated"};
    w.source.earnings["SICK"] = {"3PSP sick", "", ""};
    w.source.earnings["DEP"] = {"Reg", "10", ""};
    w.source.earnings["MOVE"] = {"Reg", "14C", ""};
    w.source.earnings["UNION"] = {"Reg", "14", "Union"};
    w.source.earnings["ODD"] = {"Reg", "14Q", ""};
    w.source.earnings["NONE"] = {"Reg", "  ", ""};
    W2Employee e = w.Apply({T("SS", 0, 1000), E("TIPS", 100), E("ALLOC", 30), E("SICK", 200), E("DEP", 50),
                            E("MOVE", 20), E("UNION", 5), E("UNION", 6), E("ODD", 7), E("NONE", 9)});
    // Tips: box 7 once and out of box 3; allocated tips in box 8 and, by its box code, in box 7.
    EXPECT_DOUBLE_EQ(e.box[6], 100 + 30);
    EXPECT_DOUBLE_EQ(e.box[7], 30);
    EXPECT_DOUBLE_EQ(e.box[2], 900);
    EXPECT_DOUBLE_EQ(e.box[9], 50);
    // Sick pay from a third party while the W-2s leave it out: counted, not marked.
    EXPECT_DOUBLE_EQ(e.thirdPartySickPay, 200);
    EXPECT_FALSE(e.thirdPartyMark);
    ASSERT_EQ(e.box14.size(), 3u);
    EXPECT_EQ(e.box14[0].description, "Move");
    EXPECT_EQ(e.box14[1].description, "Union");
    EXPECT_DOUBLE_EQ(e.box14[1].amount, 11);
    EXPECT_EQ(e.box14[2].description, "Q");

    World in;
    in.run.include3PSP = true;
    in.source.earnings["SICK"] = {"3PSP sick", "2", ""};
    W2Employee s = in.Apply({E("SICK", 200)});
    EXPECT_TRUE(s.thirdPartyMark);
    EXPECT_DOUBLE_EQ(s.box[1], 200);
}

TEST(W2YtdBox12, FourCodesFillTheSlotsAndAFifthOverflows) {
    World w;
    for (const char* box : {"12D", "12E", "12C", "12W", "12DD", "12G", "12P"})
        w.source.earnings[box] = {"Reg", box, ""};
    W2Employee e = w.Apply({E("12D", 100), E("12E", 10), E("12C", 20), E("12W", 30), E("12DD", 5), E("12G", 50),
                            E("12P", 7), E("12G", 0)});
    EXPECT_EQ(e.box12Code, (std::array<CString, 4>{"D", "E", "C", "W"}));
    EXPECT_EQ(e.box12Amount, (std::array<double, 4>{100, 10, 20, 30}));
    // G is a retirement code and still reaches the W-3; DD and P do not; an overflow of 0 says
    // nothing.
    EXPECT_DOUBLE_EQ(w.totals.box12Extra, 50);
    ASSERT_EQ(w.warnings.size(), 6u);
    EXPECT_EQ(w.warnings[0], "Error Processing Employee E1's W2s");
    EXPECT_EQ(w.warnings[1],
              "Overrun Error: Cannot fit everything into box 12! Some W2s may be missing box 12 information.\n"
              "Skipping 5.00 earning amount to code DD.");
    EXPECT_NE(w.warnings[3].find("Skipping 50.00 earning amount to code G."), std::string::npos);
    EXPECT_NE(w.warnings[5].find("Skipping 7.00 earning amount to code P."), std::string::npos);
    EXPECT_TRUE(e.retirement);
    EXPECT_TRUE(e.deferred);
}

// A two-letter code is a code of its own: the employer's health coverage (DD) stands beside the
// 401(k) deferrals (D), and marks no retirement plan.
TEST(W2YtdBox12, TwoLetterCodesKeepBothLetters) {
    World w;
    w.source.earnings["HEALTH"] = {"Reg", "12DD", ""};
    w.source.deductions["ROTH"] = {"Roth", "12AA", ""};
    W2Employee e = w.Apply({E("HEALTH", 1081.25), D("ROTH", 200)});
    EXPECT_EQ(e.box12Code, (std::array<CString, 4>{"DD", "AA", "", ""}));
    EXPECT_EQ(e.box12Amount, (std::array<double, 4>{1081.25, 200, 0, 0}));
    EXPECT_FALSE(e.retirement);
    World both;
    both.source.earnings["HEALTH"] = {"Reg", "12DD", ""};
    both.source.deductions["401K"] = {"401k", "12D", ""};
    W2Employee f = both.Apply({E("HEALTH", 1081.25), D("401K", 3675)});
    EXPECT_EQ(f.box12Code, (std::array<CString, 4>{"DD", "D", "", ""}));
    EXPECT_EQ(f.box12Amount, (std::array<double, 4>{1081.25, 3675, 0, 0}));
    EXPECT_TRUE(f.retirement);
    // A "12" alone names no code: the amount is on no box, and said so.
    World none;
    none.source.earnings["ODD"] = {"Reg", "12", ""};
    W2Employee g = none.Apply({E("ODD", 50)});
    EXPECT_EQ(g.box12Code, (std::array<CString, 4>{"", "", "", ""}));
    EXPECT_EQ(g.box12Amount, (std::array<double, 4>{0, 0, 0, 0}));
    ASSERT_EQ(none.warnings.size(), 1u);
    EXPECT_NE(none.warnings[0].find("names no box 12 code: 50.00 is on no box"), std::string::npos) << none.warnings[0];
}

TEST(W2YtdBox12, ADeductionTakesTheSlotOfTheCodeItWrites) {
    World w;
    w.source.deductions["401K"] = {"401k", "12D", ""};
    w.source.deductions["SIMPLE"] = {"Simple", "12D", ""};
    w.source.deductions["TINY"] = {"403b", "12E", ""};
    w.source.deductions["ADD"] = {"addon", "10", ""};
    W2Employee e = w.Apply({D("401K", 100), D("SIMPLE", 40), D("TINY", 0.005), D("ADD", -12.345)});
    // The Simple plan's amount is an S entry of its own beside the 401(k)'s D.
    EXPECT_EQ(e.box12Code, (std::array<CString, 4>{"D", "S", "E", ""}));
    EXPECT_EQ(e.box12Amount, (std::array<double, 4>{100, 40, 0.005, 0}));
    // An "add" plan's amount is cut to whole cents, its sign dropped.
    EXPECT_DOUBLE_EQ(e.box[9], 12.34);

    World tiny;
    tiny.source.deductions["TINY"] = {"403b", "12E", ""};
    W2Employee t = tiny.Apply({D("TINY", 0.005)});
    EXPECT_FALSE(t.retirement);
    tiny.source.earnings["TINY"] = {"Reg", "12E", ""};
    W2Employee te = tiny.Apply({E("TINY", 0.005)});
    EXPECT_TRUE(te.retirement);
}

TEST(W2YtdBox12, TheRunsStampedBoxCodes) {
    const struct {
        const char* type;
        const char* deduction;
        const char* earning;
    } cases[] = {{"401k", "12D", ""},   {"Simple 401k", "12D", ""}, {"403b", "12E", ""}, {"408k", "12F", ""},
                 {"457b", "12G", ""},   {"Simple", "12S", ""},      {"501c", "12H", ""}, {"GTL", "", "12C"},
                 {"401K", "", ""},      {"Roth", "", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(StampedDeductionBox(c.type), c.deduction) << c.type;
        EXPECT_EQ(StampedEarningBox(c.type), c.earning) << c.type;
    }
}

TEST(W2YtdStateLocal, StatesLocalitiesAndTheirSpecialCases) {
    World w;
    w.run.include3PSP = true;
    w.source.Tax("CA", 1, 0, "CA-1");
    w.source.Tax("CAX", 1, 0, "CA-1");
    w.source.Tax("KY", 1, 0, "KY-9", "", "KYG");
    w.source.Tax("MDBAL", 0, 1, "MD-5", "Baltimore");
    w.source.Tax("INMAR", 0, 1, "IN-7", "Marion, IN");
    w.source.Tax("INBAD", 0, 1, "IN-8", "Lake, IN");
    w.source.Tax("PAEMST", 0, 1, "", "Emergency");
    w.source.Tax("PAPHI", 0, 1, "", "Philadelphia");
    w.source.Tax("CASDI-E", 0, 0);
    w.source.Tax("NJSUI-E", 0, 0);
    w.source.Tax("NJFLI-E", 0, 0);
    w.source.prefixes["INMAR"] = "IN-MARION";
    w.source.localTypes["PAEMST"] = "EMST";
    w.source.localTypes["PAPHI"] = "CITY";
    w.source.deductions["KRS"] = {"KREDAS", "", ""};
    w.source.deductions["KJS"] = {"KJDAS", "", ""};
    w.source.deductions["KRC"] = {"KREDAC", "", ""};
    W2Employee e = w.Apply({T("CA", 40, 1000), T("CA3P", 5, 300), T("CAX", 1, 10), T("MDBAL", 12, 900),
                            T("INMAR", 8, 800), T("INBAD", 3, 300), T("PAEMST", 52, 0), T("PAPHI", 30, 700),
                            T("CASDI-E", 10.50), T("NJSUI-E", 0, 100), T("NJFLI-E", 4), D("KRS", 6), D("KJS", 4),
                            D("KRC", 2)});
    // California: its own wages and tax with the third party line's tax, no wages of it; a
    // three-letter code ("CAX") makes no state line. Maryland's county tax makes the state's line.
    // Kentucky's assessments sum as the extra amount of a line of their own.
    ASSERT_EQ(e.states.size(), 3u);
    EXPECT_EQ(e.states[0].id, "CA  CA-1");
    EXPECT_DOUBLE_EQ(e.states[0].wages, 1000);
    EXPECT_DOUBLE_EQ(e.states[0].tax, 45);
    EXPECT_EQ(e.states[1].id, "MD  MD-5");
    EXPECT_DOUBLE_EQ(e.states[1].wages, 0);
    EXPECT_DOUBLE_EQ(e.states[1].tax, 12);
    EXPECT_EQ(e.states[2].id, "KY  KY-9");
    EXPECT_DOUBLE_EQ(e.states[2].extra, 10);
    EXPECT_EQ(e.states[2].extraName, "KY-KJDAS");
    // Indiana by its prefix, or "IN-" and its description when the prefix cannot be read; a
    // Pennsylvania city tax as a locality; the Kentucky credit a locality of its own, tax only.
    ASSERT_EQ(e.locals.size(), 4u);
    EXPECT_EQ(e.locals[0].name, "IN-MARION-Marion, IN");
    EXPECT_EQ(e.locals[1].name, "IN-Lake, IN");
    EXPECT_EQ(e.locals[2].name, "PA-Philadelphia");
    EXPECT_EQ(e.locals[3].name, "KY-KREDAC");
    EXPECT_DOUBLE_EQ(e.locals[3].tax, 2);
    EXPECT_EQ(e.locals[3].groupKey, "KYG");
    ASSERT_EQ(w.warnings.size(), 1u);
    EXPECT_NE(w.warnings[0].find("INBAD"), std::string::npos);
    // Box 14: the emergency services tax under its code, the plan taxes without their "-E"; FLI
    // is none of the four endings.
    ASSERT_EQ(e.box14.size(), 2u);
    EXPECT_EQ(e.box14[0].description, "PAEMST");
    EXPECT_DOUBLE_EQ(e.box14[0].amount, 52);
    EXPECT_EQ(e.box14[1].description, "CASDI");
    EXPECT_DOUBLE_EQ(e.box14[1].amount, 10.50);
    // The company's lines: California and Maryland counted once for the employee, Kentucky's
    // assessments never.
    ASSERT_EQ(w.totals.states.size(), 3u);
    EXPECT_EQ(w.totals.states[0].count, 1);
    EXPECT_EQ(w.totals.states[1].count, 1);
    EXPECT_EQ(w.totals.states[2].count, 0);
}

TEST(W2YtdStateLocal, FiltersChooseTheLinesAnEmployeeCollects) {
    World w;
    w.source.Tax("CA", 1, 0, "1");
    w.source.Tax("KY", 1, 0, "2");
    w.source.Tax("KYLOU", 0, 1, "", "Louisville");
    w.source.Tax("KYLEX", 0, 1, "", "Lexington");
    w.run.stateFilter = "KY";
    w.run.localFilter = "KYLO";
    W2Employee e = w.Apply({T("CA", 40, 1000), T("KY", 30, 900), T("KYLOU", 9, 900), T("KYLEX", 7, 900)});
    ASSERT_EQ(e.states.size(), 1u);
    EXPECT_EQ(e.states[0].id, "KY  2");
    ASSERT_EQ(e.locals.size(), 1u);
    EXPECT_EQ(e.locals[0].name, "KY-Louisville");
}

TEST(W2YtdChecks, NegativeBoxesRejectAndEmptyOnesPassOver) {
    auto check = [](W2Employee e, W2RunOptions run = {}) {
        run.companyName = "Bakery";
        W2RunTotals totals;
        std::vector<std::string> warnings;
        W2Outcome o = CheckAndTotal(run, e, totals, [&](const CString& t) { warnings.push_back(t.GetString()); });
        return std::make_pair(o, warnings);
    };
    W2Employee e;
    e.id = "E1";
    // Box 3 below zero is taken off box 7: only box 7 is named.
    W2Employee short3 = e;
    short3.box[2] = -100;
    short3.box[6] = 50;
    auto [o1, w1] = check(short3);
    EXPECT_EQ(o1, W2Outcome::Rejected);
    ASSERT_EQ(w1.size(), 1u);
    EXPECT_EQ(w1[0], "Company: Bakery, Employee ID: E1 has a negative amount in box(es):  7 skipping employee!");
    // Boxes 5 and 12b.
    W2Employee two = e;
    two.box[4] = -1;
    two.box12Code[1] = "D";
    two.box12Amount[1] = -2;
    EXPECT_NE(check(two).second[0].find(" has a negative amount in box(es):  5, 12b skipping employee!"), std::string::npos);
    // Third party sick pay the W-2s leave out comes off boxes 3 and 5.
    W2Employee sick = e;
    sick.box[2] = sick.box[4] = 150;
    sick.thirdPartySickPay = 200;
    auto [o3, w3] = check(sick);
    EXPECT_EQ(o3, W2Outcome::Rejected);
    EXPECT_NE(w3[0].find("box(es):  5, 7 skipping"), std::string::npos);
    // Nothing to report, box 14 lines alone included: passed over without a word.
    W2Employee empty = e;
    empty.box14.push_back({"UNION", 10});
    auto [o4, w4] = check(empty);
    EXPECT_EQ(o4, W2Outcome::Skipped);
    EXPECT_TRUE(w4.empty());
    // A negative box 14 line: a warning, and the W-2 is printed.
    W2Employee neg14 = e;
    neg14.box14.push_back({"UNION", -10});
    auto [o5, w5] = check(neg14);
    EXPECT_EQ(o5, W2Outcome::Accepted);
    EXPECT_EQ(w5, std::vector<std::string>{"Company: Bakery, Employee ID: E1 has a negative amount in box 14!"});
    // A state tax line alone keeps him; a state filter without his state passes him over.
    W2Employee state = e;
    state.states.push_back(St("CA  1", 0, 5));
    EXPECT_EQ(check(state).first, W2Outcome::Accepted);
    W2RunOptions ny;
    ny.stateFilter = "NY";
    W2Employee paid = e;
    paid.box[0] = 10;
    EXPECT_EQ(check(paid, ny).first, W2Outcome::Skipped);
}

TEST(W2YtdChecks, OnlyAnAcceptedEmployeeReachesTheCompanyTotals) {
    World w;
    w.source.Tax("CA", 1, 0, "1");
    w.source.earnings["401K"] = {"Reg", "12D", ""};
    for (double box12 : {100.0, 50.0}) {
        std::vector<YtdLine> lines{T("FITW", 10, 1000), T("CA", 5, 1000), E("401K", box12)};
        W2Employee e;
        e.id = "E";
        std::vector<QuadStateLocal> records;
        EXPECT_EQ(ComputeEmployee(w.run, w.source, lines, e, w.totals, records, w.warn), W2Outcome::Accepted);
    }
    // A third employee with a negative box adds nothing, not even his state line.
    std::vector<YtdLine> bad{T("FITW", -10, 1000), T("CA", 5, 1000)};
    W2Employee e;
    std::vector<QuadStateLocal> records;
    EXPECT_EQ(ComputeEmployee(w.run, w.source, bad, e, w.totals, records, w.warn), W2Outcome::Rejected);
    EXPECT_EQ(w.totals.w2Count, 2);
    EXPECT_DOUBLE_EQ(w.totals.box[0], 2000);
    ASSERT_EQ(w.totals.box12.size(), 1u);
    EXPECT_EQ(w.totals.box12[0].code, "D");
    EXPECT_DOUBLE_EQ(w.totals.box12[0].amount, 150);
    ASSERT_EQ(w.totals.states.size(), 1u);
    EXPECT_EQ(w.totals.states[0].count, 2);
    EXPECT_DOUBLE_EQ(w.totals.states[0].tax, 10);
}

TEST(W2YtdRange, FirstAndLastEmployeeChooseThePrintedOnes) {
    const std::vector<CString> ids{"A1", "B2", "C3", "D4"};
    const struct {
        const char* first;
        const char* last;
        std::vector<bool> printed;
    } cases[] = {
        {"", "", {true, true, true, true}},
        {"B2", "C3", {false, true, true, false}},
        {"B2", "", {false, true, true, true}},
        {"C3", "A1", {false, false, true, true}},   // the last before the first: to the end
        {"B2", "B2", {false, true, false, false}},
        {"ZZ", "", {false, false, false, false}},   // the first not in the list: nobody
        {"b2", "", {false, false, false, false}},   // another letter case starts nothing
        {"", "B2", {true, true, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(EmployeesInRange(ids, c.first, c.last), c.printed) << c.first << "-" << c.last;
}

W2Employee WithLocals(std::vector<LocalLine> locals, std::vector<StateLine> states = {}) {
    W2Employee e;
    e.box[0] = 1000;
    e.locals = std::move(locals);
    e.states = std::move(states);
    return e;
}

TEST(W2YtdRecords, LocalitiesAreGroupedInPairsByTheirKey) {
    W2RunOptions run;
    W2RunTotals totals;
    // Three localities of one key: padded to four, two records, the state line on both.
    W2Employee e = WithLocals({{"OH-A", 1, 1, "OHG"}, {"OH-B", 2, 2, "OHG"}, {"OH-C", 3, 3, "OHG"}}, {St("OH  9", 900, 9)});
    auto records = BuildStateLocalRecords(run, e, totals);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].state[0], "OH  9");
    EXPECT_EQ(records[1].state[0], "OH  9");
    EXPECT_EQ(records[0].local, (std::array<CString, 2>{"OH-A", "OH-B"}));
    EXPECT_EQ(records[1].local, (std::array<CString, 2>{"OH-C", ""}));
    // Two keys of one locality each land on two forms; a locality without a key is a group of
    // its own and is printed.
    W2Employee keys = WithLocals({{"OH-A", 1, 1, "G1"}, {"OH-B", 2, 2, ""}}, {St("OH  9", 900, 9)});
    records = BuildStateLocalRecords(run, keys, totals);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].local[0], "OH-A");
    EXPECT_EQ(records[1].local[0], "OH-B");
    EXPECT_EQ(records[1].local[1], "");
    // No state and no locality: one empty record with one copy.
    W2Employee none = WithLocals({});
    records = BuildStateLocalRecords(run, none, totals);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].copies, 1);
    // A state with an extra amount: the extra line is state line 2.
    W2Employee ky = WithLocals({}, {St("KY  2", 500, 20, 7, "KY-KJDAS")});
    records = BuildStateLocalRecords(run, ky, totals);
    EXPECT_EQ(records[0].state[1], "KY-KJDAS");
    EXPECT_DOUBLE_EQ(records[0].stateTax[1], 7);
    EXPECT_DOUBLE_EQ(records[0].stateWages[1], 0);
    EXPECT_EQ(records[0].copies, 3);
}

TEST(W2YtdRecords, NewYorkAndYonkersShowBoxOneOnceAnEmployee) {
    W2RunOptions run;
    W2RunTotals totals;
    W2Employee e = WithLocals({{"NY-Yonkers, NY (Res)", 5, 1, "NYG"}, {"NY-B", 1, 1, "NYG"}, {"NY-C", 1, 1, "NYG"},
                               {"NY-D", 1, 1, "NYG"}, {"NY-E", 1, 1, "NYG"}},
                              {St("NY  3", 700, 30)});
    auto records = BuildStateLocalRecords(run, e, totals);
    ASSERT_EQ(records.size(), 3u);
    for (const auto& r : records) EXPECT_DOUBLE_EQ(r.stateWages[0], 1000);
    EXPECT_DOUBLE_EQ(records[0].localWages[0], 1000);
    EXPECT_DOUBLE_EQ(totals.nyStateWages, 1000);
    EXPECT_DOUBLE_EQ(totals.yonkersResident, 1000);
}

TEST(W2YtdRecords, PackingOnCopyAAndThreeUp) {
    W2RunTotals totals;
    W2RunOptions copyA;
    copyA.copyA = true;
    W2Employee e = WithLocals({}, {St("CA  1", 100, 1), St("NY  2", 200, 2)});
    auto records = BuildStateLocalRecords(copyA, e, totals);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, (std::array<CString, 2>{"CA  1", "NY  2"}));
    EXPECT_DOUBLE_EQ(records[0].stateTax[1], 2);
    // Two localities first, then a Kentucky line with its extra line: both move up.
    W2Employee ky = WithLocals({{"OH-A", 1, 1, "OHG"}, {"OH-B", 1, 1, "OHG"}}, {St("KY  2", 500, 20, 7, "KY-KJDAS")});
    records = BuildStateLocalRecords(copyA, ky, totals);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, (std::array<CString, 2>{"KY  2", "KY-KJDAS"}));
    EXPECT_EQ(records[0].local, (std::array<CString, 2>{"OH-A", "OH-B"}));
    // Three-up: an Ohio and a Kentucky record become one; two of one state stay apart.
    W2RunOptions three;
    three.threeUp = true;
    W2Employee ohky = WithLocals({}, {St("OH  1", 1, 1), St("KY  2", 2, 2)});
    EXPECT_EQ(BuildStateLocalRecords(three, ohky, totals).size(), 1u);
    W2RunOptions blank;
    EXPECT_EQ(BuildStateLocalRecords(blank, ohky, totals).size(), 2u);
}

std::string Letters(const std::vector<W2Copy>& copies) {
    std::string s;
    for (const W2Copy& c : copies) s += c.copy;
    return s;
}

TEST(W2YtdCopies, CopiesByRecordAndRun) {
    W2RunTotals totals;
    W2RunOptions blank;
    W2Employee one = WithLocals({}, {St("CA  1", 100, 1)});
    auto records = BuildStateLocalRecords(blank, one, totals);
    EXPECT_EQ(Letters(PlanCopies(blank, records, 0)), "BC2");
    // Seven box 14 lines: two forms of each copy.
    std::vector<W2Copy> seven = PlanCopies(blank, records, 7);
    EXPECT_EQ(Letters(seven), "BBCC22");
    EXPECT_EQ(seven[1].box14Page, 1);
    // One state and two localities that are not Indiana counties.
    W2Employee locals = WithLocals({{"CA-A", 1, 1, "G"}, {"CA-B", 1, 1, "G"}}, {St("CA  1", 100, 1)});
    W2Employee copy = locals;
    records = BuildStateLocalRecords(blank, copy, totals);
    EXPECT_EQ(Letters(PlanCopies(blank, records, 0)), "BC22");
    W2RunOptions three;
    three.threeUp = true;
    copy = locals;
    records = BuildStateLocalRecords(three, copy, totals);
    EXPECT_EQ(Letters(PlanCopies(three, records, 0)), "BC222");
    // On three-up a county before or after a city counts the city alone.
    for (auto order : {std::vector<LocalLine>{{"IN-Marion, IN", 1, 1, "G"}, {"IN-Gary", 1, 1, "G"}},
                       std::vector<LocalLine>{{"IN-Gary", 1, 1, "G"}, {"IN-Marion, IN", 1, 1, "G"}}}) {
        W2Employee in = WithLocals(order, {St("IN  1", 100, 1)});
        records = BuildStateLocalRecords(three, in, totals);
        EXPECT_EQ(records[0].copies, 3);
    }
    // Employer copies: one D a record; a later record of an employee copy run has no Copy B.
    W2RunOptions employer;
    employer.employerCopies = true;
    W2Employee two = WithLocals({}, {St("CA  1", 100, 1), St("CA  1", 5, 5)});
    std::vector<QuadStateLocal> pair(2);
    pair[0].copies = pair[1].copies = 2;
    EXPECT_EQ(Letters(PlanCopies(employer, pair, 0)), "DD");
    pair[0].copies = pair[1].copies = 2;
    EXPECT_EQ(Letters(PlanCopies(blank, pair, 0)), "BC2C2");
    // A state filter without a local one prints the first record alone.
    W2RunOptions filtered;
    filtered.stateFilter = "CA";
    pair[0].copies = pair[1].copies = 2;
    EXPECT_EQ(Letters(PlanCopies(filtered, pair, 0)), "BC2");
}

TEST(W2YtdTotals, TheTotalsFormsAndTheW3Keys) {
    W2RunOptions run;
    EmployerTexts employer{"ABC", "12-3", "Bakery", "1 Main", "", "Davis, CA 95616"};
    W2RunTotals none;
    auto forms = TotalsForms(run, employer, none);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].EmployeeNameLine, "Total Number of W2's 0");
    EXPECT_EQ(forms[0].SequenceKey, 1000000);
    EXPECT_EQ(forms[0].EmployeeAddressLines[1], CString(' ', 20));

    W2RunTotals t;
    t.w2Count = 3;
    t.box[0] = 900;
    for (const char* code : {"D", "E", "C", "DD"}) t.box12.push_back({code, 10});
    t.states = {StateTotal{"NY  1", 2, 800, 40, 0, ""}, StateTotal{"CA  2", 1, 100, 5, 0, ""}, StateTotal{"OR  3", 1, 50, 2, 0, ""}};
    t.nyStateWages = 850;
    t.locals = {{"NY-Yonkers, NY (Res)", 2, 1, 4}};
    t.yonkersResident = 700;
    forms = TotalsForms(run, employer, t);
    // Four box 12 codes fit one form; three states take two.
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[0].Box12Code[3], "DD");
    EXPECT_DOUBLE_EQ(forms[0].StateWages[0], 850);
    EXPECT_EQ(forms[0].EmployeeAddressLines[1], "NY W2 count = 2     NY-Yonk W2 count = 2");
    EXPECT_EQ(forms[0].EmployeeAddressLines[2], "CA W2 count = 1     ");
    EXPECT_DOUBLE_EQ(forms[0].LocalWages[0], 700);
    EXPECT_EQ(forms[1].StateIdText[0], "OR  3");
    EXPECT_EQ(forms[1].StateIdText[1], "");
    EXPECT_EQ(forms[1].EmployeeNameLine, "Total Number of W2's 3");
    EXPECT_DOUBLE_EQ(forms[1].BoxAmounts[0], 900);
    EXPECT_EQ(forms[1].Box12Code[0], "");

    CPropertiesBlock block;
    t.box12Extra = 1;
    SetW3Totals(t, block);
    EXPECT_EQ(block.GetValueLong("W2Count"), 3);
    EXPECT_DOUBLE_EQ(block.GetValueDouble("Box1"), 900);
    EXPECT_DOUBLE_EQ(block.GetValueDouble("Box12"), 21);  // D and E and the extra: not C, not DD
    EXPECT_EQ(block.GetValue("StateCodeAndEIN"), "X");
    EXPECT_DOUBLE_EQ(block.GetValueDouble("Box16"), 950);
    EXPECT_DOUBLE_EQ(block.GetValueDouble("Box18"), 700);
    for (std::size_t states : {0u, 1u}) {
        W2RunTotals s;
        if (states) s.states = {StateTotal{"CA  2", 1, 100, 5, 0, ""}};
        CPropertiesBlock b;
        SetW3Totals(s, b);
        EXPECT_EQ(b.GetValue("StateCodeAndEIN"), states ? "CA  2" : "");
    }
}

TEST(W2YtdNames, NameCityAndPuertoRicoScreening) {
    EXPECT_EQ(EmployeeNameLine("John ", "", "Smith", false), "John   Smith");
    EXPECT_EQ(EmployeeNameLine("John", "Quincy", "Smith", false), "John Q   Smith");
    EXPECT_EQ(EmployeeNameLine("John", "", "Smith", true), "John                     Smith");
    EXPECT_EQ(EmployeeCityLine("", "CA", "95616"), "CA 95616");
    EXPECT_EQ(EmployeeCityLine("Davis ", "CA", "95616"), "Davis, CA 95616");
    std::array<double, 18> boxes{};
    bool nothing = false;
    EXPECT_EQ(PuertoRicoNegativeBoxes(boxes, &nothing), "");
    EXPECT_TRUE(nothing);
    boxes[0] = -5;
    boxes[7] = -1;
    boxes[1] = 3;
    EXPECT_EQ(PuertoRicoNegativeBoxes(boxes, &nothing), " 6, 13");
    EXPECT_FALSE(nothing);
}

}  // namespace
