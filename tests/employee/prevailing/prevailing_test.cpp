// The prevailing-wage stage on company "TST": which rate group prices a line, which rate entry of
// the group matches it, the rate paid, and the fringe lines posted for the repriced line.
//
// Employee 100 has a base rate of 30.00; the earning OT carries the multiplier 1.5. Figures are
// hand-computed and stated as the expected results.
#include <sstream>

#include "tests/employee/prevailing/paycheck_world.h"

namespace vosk::test {
namespace {

// Prevailing-wage records are chosen at each line's begin date ("Entered Date").
const char* const kSetup = R"SQL(
UPDATE Company SET prevailingWageOption = 'Entered Date' WHERE co = 'TST'
INSERT INTO CService (co, serviceCode, startDate, serviceType, options) VALUES ('TST', 'Prevailing', '2020-01-01', 'Full', '')
INSERT INTO ERate (co, ID, rateCode, rate, startDate) VALUES ('TST', '100', 'Base', 30, '2020-01-01')
INSERT INTO CEarn (co, ecode, description) VALUES ('TST', 'FCASH', 'Fringe paid in cash')
INSERT INTO CEarn (co, ecode, description) VALUES ('TST', 'FFUND', 'Fringe paid to the fund')
INSERT INTO CEarn (co, ecode, description) VALUES ('TST', 'FANN', 'Fringe paid to the annuity')
INSERT INTO CJob (co, jobCode, description) VALUES ('TST', 'ROADS', 'Roads, no prevailing-wage set-up')
INSERT INTO CJob (co, jobCode, description) VALUES ('TST', 'ODD', 'Names a group the set-up lacks')
INSERT INTO CJob (co, jobCode, description) VALUES ('TST', 'MATCHJ', 'Matching rules')
INSERT INTO CJob (co, jobCode, description) VALUES ('TST', 'FRJ', 'Fringes')
INSERT INTO CPWJob (co, jobCode, rateGroup) VALUES ('TST', 'ODD', 'NOGROUP')
INSERT INTO CPWJob (co, jobCode, rateGroup) VALUES ('TST', 'MATCHJ', 'MATCH')
INSERT INTO CPWJob (co, jobCode, rateGroup, wcc) VALUES ('TST', 'FRJ', 'FRINGE', '8810')
INSERT INTO CPWSetup (co, allJobs, payHigherRate, postFringeRate) VALUES ('TST', 0, 0, 1)
INSERT INTO CPWRateGroup (co, rateGroup, description) VALUES ('TST', 'PUBLIC', 'Public works')
INSERT INTO CPWRateGroup (co, rateGroup, description) VALUES ('TST', 'STATE', 'State default')
INSERT INTO CPWRateGroup (co, rateGroup, description) VALUES ('TST', 'EMP', 'Employee default')
INSERT INTO CPWRateGroup (co, rateGroup, description) VALUES ('TST', 'MATCH', 'Matching rules')
INSERT INTO CPWRateGroup (co, rateGroup, description) VALUES ('TST', 'FRINGE', 'Fringes')
INSERT INTO CPWRate (co, rateGroup, ecode, startDate, rate, description) VALUES ('TST', 'PUBLIC', 'REG', '2020-01-01', 40, 'Public regular')
INSERT INTO CPWRate (co, rateGroup, ecode, startDate, rate, description) VALUES ('TST', 'PUBLIC', 'OT', '2020-01-01', 40, 'Public overtime')
INSERT INTO CPWRate (co, rateGroup, ecode, startDate, rate, description) VALUES ('TST', 'PUBLIC', 'BON', '2020-01-01', 25, 'Public bonus')
INSERT INTO CPWRate (co, rateGroup, ecode, startDate, rate, description) VALUES ('TST', 'STATE', 'REG', '2020-01-01', 41, 'State regular')
INSERT INTO CPWRate (co, rateGroup, ecode, startDate, rate, description) VALUES ('TST', 'EMP', 'REG', '2020-01-01', 42, 'Employee regular')
INSERT INTO CPWRate (co, rateGroup, ecode, startDate, endDate, rate, shift) VALUES ('TST', 'MATCH', 'REG', '2019-01-01', '2021-12-31', 49, '')
INSERT INTO CPWRate (co, rateGroup, ecode, startDate, rate, shift) VALUES ('TST', 'MATCH', 'REG', '2020-01-01', 50, 'S2')
INSERT INTO CPWRate (co, rateGroup, ecode, startDate, rate, classification) VALUES ('TST', 'MATCH', 'OT', '2020-01-01', 51, 'WELDER')
INSERT INTO CPWRate (co, rateGroup, ecode, startDate, rate) VALUES ('TST', 'MATCH', 'OT', '2020-01-02', 61)
INSERT INTO CPWRate (co, rateGroup, ecode, startDate, rate, cc1) VALUES ('TST', 'MATCH', 'BON', '2020-01-01', 52, 'C100')
INSERT INTO CPWRate (co, rateGroup, ecode, startDate, rate) VALUES ('TST', 'MATCH', 'BON', '2020-01-02', 62)
INSERT INTO CPWRate (co, rateGroup, ecode, startDate, rate, description) VALUES ('TST', 'FRINGE', 'REG', '2020-01-01', 40, 'Fringe entry')
)SQL";

class PrevailingWorld : public PaycheckWorld {
protected:
    static void SetUpTestSuite() { StartWorld(kSetup); }

    // The set-up's switches, and the employee's process modification (none when `group` is null).
    void Setup(int allJobs, const char* defaultGroup, int payHigher = 0, int classification = 0, int position = 0,
               int costCentres = 0) {
        std::ostringstream sql;
        sql << "UPDATE CPWSetup SET allJobs = " << allJobs << ", defaultRateGroup = '" << defaultGroup
            << "', payHigherRate = " << payHigher << ", matchClassification = " << classification
            << ", matchPosition = " << position << ", matchCostCenters = " << costCentres << " WHERE co = 'TST'";
        Sql(sql.str());
    }
    void EmployeeModification(const char* group, int allJobs, int always) {
        std::string sql = "DELETE FROM EPWProcessModification";
        if (group)
            sql += "\nINSERT INTO EPWProcessModification (co, ID, AllJobs, DefaultRateGroup, AlwaysUseDefaultRateGroup) "
                   "VALUES ('TST', '100', " + std::to_string(allJobs) + ", '" + group + "', " +
                   std::to_string(always) + ")";
        Sql(sql);
    }
    void TearDown() override {
        vosk::fixtures::RunSql("DELETE FROM EPWProcessModification\nDELETE FROM EPWFringeModification\n"
                               "UPDATE EInfo SET positionCode = NULL, cc1 = NULL WHERE co = 'TST' AND ID = '100'");
        PaycheckWorld::TearDown();
    }
};

// ------------------------------------------------------------------------------ rate group choice

TEST_F(PrevailingWorld, RateGroupChoice) {
    // A line of 8 hours entered at 20.00; "kept" means the line is not a prevailing-wage line.
    constexpr double kept = 20;
    struct Case {
        const char* job;
        int allJobs;
        const char* companyDefault;
        const char* employeeGroup;  // null: no modification
        int employeeAllJobs, employeeAlways;
        double rate;
    } cases[] = {
        {"BAKER", 0, "", nullptr, 0, 0, 40},           // the job's own group PUBLIC
        {"ROADS", 0, "STATE", nullptr, 0, 0, kept},    // a default not for all jobs serves no job
        {"ROADS", 1, "STATE", nullptr, 0, 0, 41},      // the company's default for all jobs
        {"ROADS", 1, "STATE", "EMP", 1, 0, 42},        // the employee's all-jobs default wins
        {"ROADS", 0, "", "EMP", 0, 0, kept},           // the employee's default not for all jobs
        {"BAKER", 1, "STATE", "EMP", 1, 0, 40},        // a job's group before either default
        {"BAKER", 0, "", "EMP", 0, 1, 42},             // always the employee's, even over the job's
        {"ODD", 1, "STATE", nullptr, 0, 0, kept},      // the job's group is not set up: no default
    };
    for (const Case& c : cases) {
        Setup(c.allJobs, c.companyDefault);
        EmployeeModification(c.employeeGroup, c.employeeAllJobs, c.employeeAlways);
        CEPaycheck* p = NewPaycheck();
        DetailPtr line = Line(p, "E", "REG", 8, 160, c.job);
        line->put_rate(20);
        ASSERT_EQ(p->PrevailingWage(), S_OK) << c.job;
        Seen s = See(line);
        EXPECT_DOUBLE_EQ(s.rate, c.rate) << c.job << " " << c.allJobs << " " << (c.employeeGroup ? c.employeeGroup : "-");
        EXPECT_DOUBLE_EQ(s.amount, 8 * c.rate) << c.job;
        EXPECT_EQ(Lines(p).size(), 1u) << "no fringe definitions, no fringe lines";
    }
}

TEST_F(PrevailingWorld, RepricedLineTakesTheEntrysCommentAndTheJobsClass) {
    Setup(0, "");
    CEPaycheck* p = NewPaycheck();
    DetailPtr line = Line(p, "E", "REG", 7.5, 0, "BAKER");
    line->put_Comment(B("entered"));
    DetailPtr classed = Line(p, "E", "REG", 0, 99, "BAKER");
    classed->put_wcc(B("8810"));
    ASSERT_EQ(p->PrevailingWage(), S_OK);
    Seen s = See(line);
    EXPECT_DOUBLE_EQ(s.amount, 300.00);
    EXPECT_EQ(s.comment, "Public regular");
    EXPECT_EQ(s.wcc, "2003");
    // A class of its own stays, and 0 hours give an amount of 0 whatever was entered.
    Seen t = See(classed);
    EXPECT_EQ(t.wcc, "8810");
    EXPECT_DOUBLE_EQ(t.amount, 0);
}

TEST_F(PrevailingWorld, PayHigherRateComparesTheBaseRateTimesTheMultiplier) {
    // Base 30.00; OT multiplies by 1.5, REG and BON by nothing.
    struct Case {
        int payHigher;
        const char* code;
        double rate;
    } cases[] = {
        {1, "OT", 45},   // 30 x 1.5 = 45 above the prevailing 40
        {0, "OT", 40},
        {1, "REG", 40},  // 30 below 40
        {1, "BON", 30},  // 30 above the prevailing 25
        {0, "BON", 25},
    };
    for (const Case& c : cases) {
        Setup(0, "", c.payHigher);
        CEPaycheck* p = NewPaycheck();
        DetailPtr line = Line(p, "E", c.code, 8, 0, "BAKER");
        ASSERT_EQ(p->PrevailingWage(), S_OK);
        EXPECT_DOUBLE_EQ(See(line).rate, c.rate) << c.code << " " << c.payHigher;
        EXPECT_DOUBLE_EQ(See(line).amount, 8 * c.rate) << c.code << " " << c.payHigher;
    }
}

// ------------------------------------------------------------------------------ which lines, which entry

TEST_F(PrevailingWorld, OnlyDatedJobCodedEarningsOfAServedCompanyAreRepriced) {
    Setup(0, "");
    CEPaycheck* p = NewPaycheck();
    DetailPtr repriced = Line(p, "E", "REG", 8, 0, "BAKER");
    DetailPtr old = Line(p, "E", "REG", 8, 0, "BAKER", Day(1999, 12, 31));
    DetailPtr undated = Line(p, "E", "REG", 8, 0, "BAKER", 0);
    DetailPtr deduction = Line(p, "D", "MED", 8, 0, "BAKER");
    DetailPtr noJob = Line(p, "E", "REG", 8, 0, "");
    ASSERT_EQ(p->PrevailingWage(), S_OK);
    EXPECT_DOUBLE_EQ(See(repriced).rate, 40);
    for (const DetailPtr& l : {old, undated, deduction, noJob}) EXPECT_DOUBLE_EQ(See(l).rate, 0) << See(l).code;

    // The service's level counts in any letter case; another level, or no service, reprices nothing.
    struct Case {
        const char* level;
        double rate;
    } levels[] = {{"full", 40}, {"Setup", 0}, {nullptr, 0}};
    for (const Case& c : levels) {
        Sql(c.level ? std::string("UPDATE CService SET serviceType = '") + c.level +
                          "', endDate = NULL WHERE co = 'TST' AND serviceCode = 'Prevailing'"
                    : "UPDATE CService SET endDate = '2025-12-31' WHERE co = 'TST' AND serviceCode = 'Prevailing'");
        CEPaycheck* q = NewPaycheck();
        DetailPtr line = Line(q, "E", "REG", 8, 0, "BAKER");
        ASSERT_EQ(q->PrevailingWage(), S_OK);
        EXPECT_DOUBLE_EQ(See(line).rate, c.rate) << (c.level ? c.level : "no service");
    }
    Sql("UPDATE CService SET serviceType = 'Full', endDate = NULL WHERE co = 'TST' AND serviceCode = 'Prevailing'");
}

TEST_F(PrevailingWorld, EntryMatching) {
    // Group MATCH: REG at 49 (ended 2021), then 50 on shift S2; OT at 51 for WELDER, then 61;
    // BON at 52 for cost centre C100, then 62. "kept" is a line no entry matches.
    constexpr double kept = 0;
    struct Case {
        const char* code;
        const char* shift;
        const char* cc1;
        const char* position;     // the employee's
        const char* employeeCc1;  // the employee's
        int classification, matchPosition, costCentres;
        double rate;
        const char* shiftAfter;
    } cases[] = {
        {"REG", "", "", "", "", 0, 0, 0, 50, "S2"},        // no shift: any entry's, and takes it
        {"REG", "s2", "", "", "", 0, 0, 0, 50, "s2"},      // a shift matches in any case
        {"REG", "S9", "", "", "", 0, 0, 0, kept, "S9"},    // a shift no entry has
        {"OT", "", "", "WELDER", "", 1, 0, 0, 51, ""},
        {"OT", "", "", "welder", "", 0, 1, 0, 51, ""},     // either switch turns the test on
        {"OT", "", "", "BAKER", "", 1, 0, 0, 61, ""},      // the classified entry is passed over
        {"OT", "", "", "BAKER", "", 0, 0, 0, 51, ""},      // without the switch it is not tested
        {"BON", "", "C100", "", "", 0, 0, 1, 52, ""},      // its empty cc2..cc5 match the line's cc3
        {"BON", "", "", "", "c100", 0, 0, 1, 52, ""},      // an empty line cost centre: the employee's
        {"BON", "", "C200", "", "C100", 0, 0, 1, 62, ""},  // the line's own before the employee's
        {"BON", "", "C200", "", "", 0, 0, 0, 52, ""},      // without the switch cost centres pass
    };
    for (const Case& c : cases) {
        Setup(0, "", 0, c.classification, c.matchPosition, c.costCentres);
        vosk::fixtures::RunSql(std::string("UPDATE EInfo SET positionCode = '") + c.position + "', cc1 = '" +
                               c.employeeCc1 + "' WHERE co = 'TST' AND ID = '100'");
        CEPaycheck* p = NewPaycheck();
        DetailPtr line = Line(p, "E", c.code, 1, 0, "MATCHJ");
        line->put_shift(B(c.shift));
        line->put_cc1(B(c.cc1));
        line->put_cc3(B("X"));
        ASSERT_EQ(p->PrevailingWage(), S_OK);
        std::string what = std::string(c.code) + " shift " + c.shift + " cc1 " + c.cc1 + " position " + c.position;
        EXPECT_DOUBLE_EQ(See(line).rate, c.rate) << what;
        EXPECT_EQ(Text(line, &IKVTEPaycheckDetail::get_shift), c.shiftAfter) << what;
    }
}

// ------------------------------------------------------------------------------ fringes

// One fringe definition of the company.
struct Fringe {
    int number;
    const char* type;
    const char* cash = "";
    const char* fund = "";
    double setupAmount = 0;
    int useSetup = 0, allowEmployee = 0;
    const char* method[3] = {"", "", ""};
    double amount[3] = {0, 0, 0};
    const char* code[3] = {"", "", ""};
};

std::string FringeSql(const Fringe& f) {
    std::ostringstream sql;
    sql << "INSERT INTO CPWFringe (co, fringeNumber, fringeType, cashCode, fundCode, setupAmount, useSetupAmount, "
           "allowEmployeeAmount, method1, amount1, code1, method2, amount2, code2, method3, amount3, code3) VALUES "
           "('TST', "
        << f.number << ", '" << f.type << "', '" << f.cash << "', '" << f.fund << "', " << f.setupAmount << ", "
        << f.useSetup << ", " << f.allowEmployee;
    for (int k = 0; k < 3; ++k) sql << ", '" << f.method[k] << "', " << f.amount[k] << ", '" << f.code[k] << "'";
    sql << ")";
    return sql.str();
}

class FringeWorld : public PrevailingWorld {
protected:
    // The fringe entry's seven amounts and the company's definitions, read by a fresh company.
    void Define(std::initializer_list<double> amounts, std::initializer_list<Fringe> fringes, int postRate = 1) {
        std::ostringstream sql;
        sql << "UPDATE CPWRate SET ";
        int n = 1;
        for (double a : amounts) {
            sql << (n > 1 ? ", " : "") << "Fringe" << n << " = " << a;
            ++n;
        }
        for (; n <= 7; ++n) sql << ", Fringe" << n << " = 0";
        sql << " WHERE co = 'TST' AND rateGroup = 'FRINGE'\nDELETE FROM CPWFringe\n"
            << "UPDATE CPWSetup SET postFringeRate = " << postRate << ", payHigherRate = 0 WHERE co = 'TST'";
        for (const Fringe& f : fringes) sql << "\n" << FringeSql(f);
        Sql(sql.str());
    }
    // A line of 40 hours on the fringe job, priced; the fringe lines posted after it.
    std::vector<Seen> Post(bool fails = false) {
        CEPaycheck* p = NewPaycheck();
        DetailPtr line = Line(p, "E", "REG", 40, 0, "FRJ");
        line->put_cc1(B("100"));
        EXPECT_EQ(FAILED(p->PrevailingWage()), fails);
        EXPECT_DOUBLE_EQ(See(line).amount, 1600.00);
        std::vector<Seen> out;
        std::vector<DetailPtr> lines = Lines(p);
        for (size_t i = 1; i < lines.size(); ++i) out.push_back(See(lines[i]));
        return out;
    }
    void TearDown() override {
        vosk::fixtures::RunSql("DELETE FROM CPWFringe\nUPDATE CPWSetup SET postFringeRate = 1 WHERE co = 'TST'");
        PrevailingWorld::TearDown();
    }
};

// code, line amount, per-hour amount (posted as the line's rate).
struct Posted {
    std::string code;
    double amount, perHour;
};

void ExpectPosted(const std::vector<Seen>& seen, const std::vector<Posted>& want, const std::string& what) {
    ASSERT_EQ(seen.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i].code, want[i].code) << what << " line " << i;
        EXPECT_NEAR(seen[i].amount, want[i].amount, 1e-9) << what << " line " << i;
        EXPECT_NEAR(seen[i].rate, want[i].perHour, 1e-9) << what << " line " << i;
        EXPECT_DOUBLE_EQ(seen[i].hours, 0) << what << " line " << i;
    }
}

TEST_F(FringeWorld, CashFundAndSplits) {
    Fringe cash{1, "C", "FCASH"};
    Fringe base{1, "C", "Base"};
    Fringe fund{1, "F", "", "FFUND"};
    Fringe noCode{1, "C", "", "FFUND"};
    Fringe otherType{1, "X", "FCASH", "FFUND"};
    Fringe percentThenRest{1, "M", "FCASH", "FFUND", 0, 0, 0, {"%", "Remaining", "Flat"}, {25, 0, 1},
                           {"Cash", "Fund", "Base"}};
    Fringe flatThenShares{1, "M", "FCASH", "FFUND", 0, 0, 0, {"Flat", "%R", "%T"}, {4, 50, 50},
                          {"FCASH", "FFUND", "FANN"}};
    Fringe flatOverTotal{1, "M", "FCASH", "FFUND", 0, 0, 0, {"Flat", "%T", ""}, {12, 50, 0}, {"FCASH", "FFUND", ""}};
    Fringe matchSetup{1, "M", "FCASH", "FFUND", 1.50, 1, 0, {"Match", "Remaining", ""}, {0, 0, 0},
                      {"FANN", "Fund", ""}};
    Fringe unknownMethod{1, "M", "FCASH", "FFUND", 0, 0, 0, {"Half", "", ""}, {50, 0, 0}, {"Base", "", ""}};
    struct Case {
        const char* what;
        double perHour;
        Fringe fringe;
        std::vector<Posted> want;
    } cases[] = {
        {"cash", 5.125, cash, {{"FCASH", 205.00, 5.125}}},
        {"cash to the line's own code", 5.125, base, {{"REG", 205.00, 5.125}}},
        {"fund", 2.10, fund, {{"FFUND", 84.00, 2.10}}},
        {"fund amount of 0", 0, fund, {{"FFUND", 0, 0}}},
        {"cash without a cash code", 3, noCode, {}},
        {"a type that is neither", 3, otherType, {}},
        // 25 % of 10.00 to cash, the remaining 7.50 to the fund; nothing is left for step 3.
        {"% then remaining", 10, percentThenRest, {{"FCASH", 100.00, 2.50}, {"FFUND", 300.00, 7.50}}},
        // 4.00 flat leaves 6.00; half of what remains is 3.00; half the total would be 5.00 but
        // only 3.00 of the total is left.
        {"flat, %R, %T cut", 10, flatThenShares,
         {{"FCASH", 160.00, 4.00}, {"FFUND", 120.00, 3.00}, {"FANN", 120.00, 3.00}}},
        {"flat above the total", 10, flatOverTotal, {{"FCASH", 400.00, 10.00}}},
        // The set-up amount is the match; the total stays the entry's 10.00.
        {"match of the set-up amount", 10, matchSetup, {{"FANN", 60.00, 1.50}, {"FFUND", 340.00, 8.50}}},
        {"an unknown method takes the total", 10, unknownMethod, {{"REG", 400.00, 10.00}}},
    };
    for (const Case& c : cases) {
        Define({c.perHour}, {c.fringe});
        ExpectPosted(Post(), c.want, c.what);
    }
    EXPECT_TRUE(errors_.empty());
}

TEST_F(FringeWorld, AGapInTheDefinitionsSkipsOnlyTheMissingNumber) {
    Define({1, 2, 3, 4}, {Fringe{1, "C", "FCASH"}, Fringe{2, "F", "", "FFUND"}, Fringe{4, "C", "FANN"}});
    ExpectPosted(Post(), {{"FCASH", 40.00, 1}, {"FFUND", 80.00, 2}, {"FANN", 160.00, 4}}, "definitions 1, 2, 4");
}

TEST_F(FringeWorld, FringeLinesCarryTheRepricedLinesCodes) {
    Define({5.125}, {Fringe{1, "C", "FCASH"}}, 0);
    CEPaycheck* p = NewPaycheck();
    DetailPtr line = Line(p, "E", "REG", 40, 0, "FRJ", Day(2026, 6, 1));
    line->put_cc1(B("100"));
    line->put_cc2(B("SF"));
    line->put_shift(B(""));
    line->put_endDate(Day(2026, 6, 3));
    ASSERT_EQ(p->PrevailingWage(), S_OK);
    std::vector<DetailPtr> lines = Lines(p);
    ASSERT_EQ(lines.size(), 2u);
    Seen s = See(lines[1]);
    EXPECT_DOUBLE_EQ(s.amount, 205.00);
    EXPECT_DOUBLE_EQ(s.rate, 0) << "the per-hour amount is posted as rate only when the set-up asks";
    EXPECT_EQ(s.job, "FRJ");
    EXPECT_EQ(s.cc1, "100");
    EXPECT_EQ(Text(lines[1], &IKVTEPaycheckDetail::get_cc2), "SF");
    EXPECT_EQ(s.wcc, "8810") << "the job's class";
    EXPECT_EQ(s.comment, "Fringe entry");
    DATE begin = 0, end = 0;
    lines[1]->get_beginDate(&begin);
    lines[1]->get_endDate(&end);
    EXPECT_EQ(begin, Day(2026, 6, 1));
    EXPECT_EQ(end, Day(2026, 6, 3));
}

TEST_F(FringeWorld, EmployeeModifications) {
    // Fringe 2 is cash at 2.00 per hour; the employee's modification of fringe 2 forces the fund
    // with 3.00 per hour.
    struct Case {
        const char* what;
        int allowEmployee;
        const char* start;
        const char* end;
        int forceCash, forceFund;
        std::vector<Posted> want;
    } cases[] = {
        {"forced to the fund, own amount", 1, "2026-01-01", "2026-12-31", 0, 1, {{"FFUND", 120.00, 3.00}}},
        {"forced to the fund, entry amount", 0, "2026-01-01", "2026-12-31", 0, 1, {{"FFUND", 80.00, 2.00}}},
        {"cash before fund", 1, "2026-01-01", "2026-12-31", 1, 1, {{"FCASH", 120.00, 3.00}}},
        {"out of force", 1, "2025-01-01", "2025-12-31", 0, 1, {{"FCASH", 80.00, 2.00}}},
    };
    for (const Case& c : cases) {
        Define({0, 2}, {Fringe{2, "C", "FCASH", "FFUND", 0, 0, c.allowEmployee}});
        vosk::fixtures::RunSql(std::string("DELETE FROM EPWFringeModification\n") +
                               "INSERT INTO EPWFringeModification (co, ID, FringeID, StartDate, EndDate, ForceToCash, "
                               "ForceToFund, amount) VALUES ('TST', '100', 2, '" + c.start + "', '" + c.end + "', " +
                               std::to_string(c.forceCash) + ", " + std::to_string(c.forceFund) + ", 3)");
        ExpectPosted(Post(), c.want, c.what);
    }
}

TEST_F(FringeWorld, ACodeTheCompanyLacksFailsTheStageAndKeepsWhatWasPosted) {
    Define({1, 2}, {Fringe{1, "C", "FCASH"}, Fringe{2, "C", "NOPE"}});
    std::vector<Seen> seen = Post(true);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, "FCASH");
    EXPECT_FALSE(errors_.empty());
}

}  // namespace
}  // namespace vosk::test
