// Premiums priced on coverage (a year's, a month's or a week's coverage from salary, in coverage
// units at the plan's cost, less the plan's credit) and per person (the employee and each covered
// dependent at their own age and relationship). Employee 100 is 45 on the check date of 5 June
// 2026 and earns 2,000.00 a week, 104,000.00 a year; the plans cap the salary where a case needs a
// round figure. Every figure is worked out by hand beside its case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/employee/insurance/insurance_world.h"

namespace {

using namespace vosk::test::insurance;
using vosk::test::Day;

const DATE kCheck = Day(2026, 6, 5);

double Annual(const InsPtr& ins, DATE date = kCheck) {
    double v = -1;
    EXPECT_EQ(ins->get_AnnualPremium(date, &v), S_OK);
    return v;
}

class Pricing : public InsuranceWorld {
protected:
    void SetUp() override {
        InsuranceWorld::SetUp();
        RunSql(
            "DELETE FROM CInsPlan WHERE co = 'TST' AND icode = 'LIFE'\n"
            "DELETE FROM CInsPlanCost WHERE co = 'TST'\nDELETE FROM CInsPlanCredit WHERE co = 'TST'\n"
            "DELETE FROM CInsPlanRate WHERE co = 'TST' AND icode = 'LIFE'\n"
            "DELETE FROM ERate WHERE co = 'TST' AND ID = '100'\n"
            "INSERT INTO CInsPlan (co, icode, description, dedCode, ageBasis, spreadMethod, planType, comment)"
            "  VALUES ('TST', 'LIFE', 'Group life', 'MDED', 'B', 'Annualize', 'Life', 'Group life')\n"
            "UPDATE CInsPlan SET coverageUnit = 0, subtractCredit = 0, maximumChildren = 0, maximumChildAge = 0, "
            "familyLabel = NULL, coveragePercent = 0, maximumSalary = 0, minimumAmount = 0, maximumAmount = 0 "
            "WHERE co = 'TST'\n"
            "INSERT INTO ERate (co, ID, rateCode, salary, rate, ratePer, startDate, endDate) VALUES "
            "('TST', '100', 'Base', 2000, 0, '', '2020-01-01', '2100-12-31')\n"
            // The cost of a coverage unit from 30 on is 0.50 for the employee, 0.90 for a family;
            // from 50 on 0.80. The credit is 20,000.00 of coverage at any age.
            "INSERT INTO CInsPlanCost (co, icode, startDate, endDate, minAge, employee, family, custom1) "
            "  VALUES ('TST', 'LIFE', '2020-01-01', '2100-12-31', 30, 0.5, 0.9, 0.7)\n"
            "INSERT INTO CInsPlanCost (co, icode, startDate, endDate, minAge, employee, family) "
            "  VALUES ('TST', 'LIFE', '2020-01-01', '2100-12-31', 50, 0.8, 1.2)\n"
            "INSERT INTO CInsPlanCredit (co, icode, startDate, endDate, minAge, employee, custom1) "
            "  VALUES ('TST', 'LIFE', '2020-01-01', '2100-12-31', 0, 20000, 5000)");
    }
    void TearDown() override {
        RunSql("DELETE FROM ERate WHERE co = 'TST' AND ID = '100'\nDELETE FROM CInsPlan WHERE co = 'TST' AND icode = 'LIFE'\n"
               "UPDATE CInsPlan SET maximumChildren = 0, maximumChildAge = 0, coverageUnit = 0, subtractCredit = 0 "
               "WHERE co = 'TST'");
        InsuranceWorld::TearDown();
    }
    static void Plan(const std::string& set) { RunSql("UPDATE CInsPlan SET " + set + " WHERE co = 'TST' AND icode = 'LIFE'"); }
};

TEST_F(Pricing, CoverageFromSalaryPricedAtTheCost) {
    struct Case {
        const char* name;
        const char* plan;  // settings of the LIFE plan
        const char* columns;
        const char* values;
        double coverage, annual;
    } cases[] = {
        // 60 % of the salary capped at 60,000 is 36,000 a year, 3,000 a month: 3000 / 100 x 0.50
        // = 15.00 a month, 180.00 a year.
        {"monthly coverage", "premiumBasis = 'M', coveragePercent = 60, maximumSalary = 60000, coverageUnit = 100", "", "",
         3000, 180},
        // 200 % of 60,000 less the credit of 20,000: 100,000 / 1,000 x 0.50 = 50.00 a year.
        {"yearly coverage less the credit",
         "premiumBasis = 'A', coveragePercent = 200, maximumSalary = 60000, coverageUnit = 1000, subtractCredit = 1", "", "",
         120000, 50},
        // Without the credit: 120,000 / 1,000 x 0.50 = 60.00.
        {"yearly coverage", "premiumBasis = 'A', coveragePercent = 200, maximumSalary = 60000, coverageUnit = 1000", "", "",
         120000, 60},
        // 60 % of 52,000 is 600 a week: 600 / 100 x 0.50 = 3.00, billed monthly, 36.00 a year.
        {"weekly coverage", "premiumBasis = 'W', coveragePercent = 60, maximumSalary = 52000, coverageUnit = 100", "", "",
         600, 36},
        // The plan's maximum coverage of 500 a week: 500 / 100 x 0.50 x 12 = 30.00.
        {"weekly coverage at the maximum",
         "premiumBasis = 'W', coveragePercent = 60, maximumSalary = 52000, coverageUnit = 100, maximumAmount = 500", "", "",
         500, 30},
        // A coverage unit of 0 prices each unit of coverage: 104,000 x 0.50 = 52,000.00.
        {"no coverage unit", "premiumBasis = 'A'", "", "", 104000, 52000},
        // An override of the coverage is what is priced: 10,000 / 1,000 x 0.50 = 5.00.
        {"override coverage", "premiumBasis = 'A', coverageUnit = 1000", ", ovCoverage, ovCoverageAmount", ", 1, 10000",
         10000, 5},
        // An override of the premium stands for the computed one: 4.25 x 12 = 51.00.
        {"override premium", "premiumBasis = 'A', coverageUnit = 1000", ", ovPremium, ovPremiumAmount", ", 1, 4.25",
         104000, 51},
        // The family tier's cost: 0.90. 36,000 / 1,000 x 0.90 = 32.40.
        {"family tier", "premiumBasis = 'A', maximumSalary = 36000, coverageUnit = 1000", ", ovDepPlan", ", 'Family'",
         36000, 32.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql("DELETE FROM EIns WHERE co = 'TST'");
        Plan("premiumBasis = NULL, coveragePercent = 0, maximumSalary = 0, coverageUnit = 0, subtractCredit = 0, "
             "maximumAmount = 0");
        Plan(c.plan);
        Enrol("LIFE", c.columns, c.values);
        InsPtr ins = Enrolment();
        double coverage = -1;
        EXPECT_EQ(ins->get_AnnualCoverage(kCheck, &coverage), S_OK);
        EXPECT_NEAR(coverage, c.coverage, 1e-9);
        EXPECT_NEAR(Annual(ins), c.annual, 1e-9);
    }
}

TEST_F(Pricing, EmployerFundedLifePlanTakesOffTheSecondRateSet) {
    // The life plan's tier rate is 10.00 from 0 on, its second rate set 4.00.
    RunSql("INSERT INTO CInsPlanRate (co, icode, startDate, endDate, minAge, employee, employee_2) "
           "VALUES ('TST', 'LIFE', '2020-01-01', '2100-12-31', 0, 10, 4)");
    struct Case {
        const char* name;
        const char* plan;
        double annual;
    } cases[] = {
        // An empty basis takes the tier rate as the year's premium: 10 - 4 = 6.
        {"contribution and maximum", "premiumBasis = NULL, erContribution = 50, erContributionMax = 100", 6},
        {"no contribution maximum", "premiumBasis = NULL, erContribution = 50, erContributionMax = 0", 10},
        {"no contribution", "premiumBasis = NULL, erContribution = 0, erContributionMax = 100", 10},
        // Priced on coverage: 120,000 / 1,000 x 0.50 = 60, less 4 = 56.
        {"priced on coverage",
         "premiumBasis = 'A', coveragePercent = 200, maximumSalary = 60000, coverageUnit = 1000, erContribution = 50, "
         "erContributionMax = 100",
         56},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql("DELETE FROM EIns WHERE co = 'TST'");
        Plan(c.plan);
        Enrol("LIFE");
        EXPECT_NEAR(Annual(Enrolment()), c.annual, 1e-9);
    }
    RunSql("DELETE FROM CInsPlanRate WHERE co = 'TST' AND icode = 'LIFE'");
}

TEST_F(Pricing, CostAndCreditOfTheTierAndAgeBand) {
    struct Case {
        const char* name;
        const char* birth;  // of employee 100
        const char* tier;
        const char* label;  // the plan's custom1Label
        const char* start;
        const char* end;
        double cost, credit;
    } cases[] = {
        {"employee of 45", "1980-07-01", "Employee", "", "2026-01-01", "2100-12-31", 0.5, 20000},
        {"employee of 55", "1970-07-01", "Employee", "", "2026-01-01", "2100-12-31", 0.8, 20000},
        // Below every band of the cost table; the credit table starts at 0.
        {"employee of 25", "2000-07-01", "Employee", "", "2026-01-01", "2100-12-31", 0, 20000},
        // An unnamed custom tier has no cost or credit; named, it has.
        {"unnamed custom tier", "1980-07-01", "Custom1", "", "2026-01-01", "2100-12-31", 0, 0},
        {"named custom tier", "1980-07-01", "Custom1", "Partner", "2026-01-01", "2100-12-31", 0.7, 5000},
        {"tier the table lacks", "1980-07-01", "Spouse", "", "2026-01-01", "2100-12-31", 0, 0},
        // Before the coverage starts neither applies; after it ends the cost still does.
        {"before the start", "1980-07-01", "Employee", "", "2026-07-01", "2100-12-31", 0, 0},
        {"after the end", "1980-07-01", "Employee", "", "2026-01-01", "2026-05-31", 0.5, 0},
        {"waived", "1980-07-01", "WAIVED", "", "2026-01-01", "2100-12-31", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(std::string("DELETE FROM EIns WHERE co = 'TST'\nUPDATE EInfo SET birthDate = '") + c.birth +
               "' WHERE co = 'TST' AND ID = '100'\n"
               "INSERT INTO EIns (co, ID, icode, startDate, endDate, deduct, s125, priority, ovDepPlan) VALUES "
               "('TST', '100', 'LIFE', '" + c.start + "', '" + c.end + "', 1, 0, 1, '" + c.tier + "')");
        Plan(std::string("premiumBasis = 'A', custom1Label = ") + (*c.label ? "'" + std::string(c.label) + "'" : "NULL"));
        InsPtr ins = Enrolment();
        // Through the enrolment's interface, as a client reads them.
        double cost = -1, credit = -1;
        ASSERT_EQ(ins->get_Cost(kCheck, &cost), S_OK);
        ASSERT_EQ(ins->get_Credit(kCheck, &credit), S_OK);
        EXPECT_DOUBLE_EQ(cost, c.cost);
        EXPECT_DOUBLE_EQ(credit, c.credit);
    }
    Plan("custom1Label = NULL");
}

TEST_F(Pricing, EachPersonAtTheirOwnRate) {
    // The medical plan's monthly rates by age band: from 0 employee 100, spouse 180, child 160,
    // family 300; from 30 employee 200, spouse 380; from 50 family 900. The employee (45) is priced at 200, a spouse of
    // 40 at 380, and each child at 160.
    struct Dep {
        const char* id;
        const char* relationship;
        const char* birth;  // empty: no birth date
        const char* end;
    };
    const std::vector<Dep> family = {
        {"S1", "Spouse", "1985-07-01", "2100-12-31"},
        {"C1", "Child", "2021-07-01", "2100-12-31"},  // 4
        {"C2", "Child", "2016-07-01", "2100-12-31"},  // 9
        {"C3", "Child", "2002-07-01", "2100-12-31"},  // 23
    };
    struct Case {
        const char* name;
        std::vector<Dep> deps;
        int maximumChildren, maximumChildAge;
        double monthly;
    } cases[] = {
        {"employee alone", {}, 0, 0, 200},
        // Every child priced: 200 + 380 + 3 x 160 = 1,060.
        {"no limit of children", family, 0, 0, 1060},
        // Two children up to 19 are priced, and the child of 23 over the age limit is not
        // counted: all three priced, 1,060.
        {"two children up to 19", family, 2, 19, 1060},
        // Up to 999 the child of 23 is the third and is not priced: 200 + 380 + 320 = 900.
        {"two children of any age", family, 2, 0, 900},
        // A dependent without a birth date, or whose cover has ended, adds nothing.
        {"no birth date", {{"S1", "Spouse", "", "2100-12-31"}}, 0, 0, 200},
        {"cover ended", {{"S1", "Spouse", "1985-07-01", "2026-05-31"}}, 0, 0, 200},
        // A relationship class the plan does not price adds nothing; "Family" adds the family rate
        // of the dependent's own band: a parent of 69 at 900 (from 50), 200 + 900 = 1,100.
        {"unpriced class", {{"P1", "Parent", "1956-07-01", "2100-12-31"}}, 0, 0, 200},
        {"family class", {{"P1", "Family", "1956-07-01", "2100-12-31"}}, 0, 0, 1100},
    };
    const char* guid = "11111111-2222-3333-4444-555555555555";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql("DELETE FROM EIns WHERE co = 'TST'\nDELETE FROM EInsCoveredDep WHERE co = 'TST'\n"
               "DELETE FROM EDep WHERE co = 'TST'\nUPDATE CInsPlan SET premiumBasis = 'T', maximumChildren = " +
               std::to_string(c.maximumChildren) + ", maximumChildAge = " + std::to_string(c.maximumChildAge) +
               " WHERE icode = 'MEDP'");
        Enrol("MEDP", ", EINSID", std::string(", '") + guid + "'");
        for (const Dep& d : c.deps)
            RunSql(std::string("INSERT INTO EDep (co, ID, dependentID, relationship, birthDate, dependent) VALUES "
                               "('TST', '100', '") + d.id + "', '" + d.relationship + "', " +
                   (*d.birth ? "'" + std::string(d.birth) + "'" : std::string("NULL")) + ", 1)\n" +
                   "INSERT INTO EInsCoveredDep (EINSID, co, ID, dependentID, startDate, endDate) VALUES ('" + guid +
                   "', 'TST', '100', '" + d.id + "', '2026-01-01', '" + d.end + "')");
        InsPtr ins = Enrolment();
        EXPECT_NEAR(Annual(ins), c.monthly * 12, 1e-9);
    }
}

// A recalculation keeps the plan and the covered people while it runs; the next one reads them
// afresh: a covered dependent whose cover ended, or another plan, changes the figures it stores.
TEST_F(Pricing, EachRecalculationReadsThePlanAndTheCoveredPeopleAfresh) {
    // MED2 prices the employee (45) at 250 a month from 30 on, the spouse at 500.
    RunSql("INSERT INTO CInsPlan (co, icode, description, dedCode, ageBasis, spreadMethod, planType, comment, "
           "premiumBasis) VALUES ('TST', 'MED2', 'Medical 2', 'MDED', 'B', 'Annualize', 'Medical', 'Medical 2', 'T')\n"
           "UPDATE CInsPlan SET premiumBasis = 'T' WHERE icode = 'MEDP'");
    vosk::fixtures::AddInsurancePremium("TST", "MED2", "2020-01-01", 30, 250, 500, 200, 700, "2100-12-31");
    company_->Release();
    company_ = nullptr;
    vosk::test::LoadCompany(&company_);
    const char* guid = "11111111-2222-3333-4444-666666666666";
    Enrol("MEDP", ", EINSID", std::string(", '") + guid + "'");
    RunSql(std::string("INSERT INTO EDep (co, ID, dependentID, relationship, birthDate, dependent) VALUES "
                       "('TST', '100', 'S1', 'Spouse', '1985-07-01', 1)\n"
                       "INSERT INTO EInsCoveredDep (EINSID, co, ID, dependentID, startDate, endDate) VALUES ('") +
           guid + "', 'TST', '100', 'S1', '2026-01-01', '2100-12-31')");
    InsPtr ins = Enrolment();
    auto recalculated = [&] {
        LONG done = -1;
        EXPECT_EQ(ins->get_CalculateValues(kCheck, &done), S_OK);
        EXPECT_EQ(done, 1);
        double annual = -1;
        EXPECT_EQ(ins->get_calculatedAnnualPremium(&annual), S_OK);
        return annual;
    };
    EXPECT_NEAR(recalculated(), (200 + 380) * 12, 1e-9);

    // The spouse's cover ends before the check: the employee alone.
    IKVTCollection* raw = nullptr;
    ASSERT_EQ(ins->get_CoveredDependents(&raw), S_OK);
    CollectionPtr covered(raw, false);
    IKVTEntity* item = nullptr;
    ASSERT_EQ(covered->get_ItemByIx(0, &item), S_OK);
    EntityPtr spouse(item, false);
    ASSERT_EQ(spouse->put_FieldV(vosk::test::B("endDate"), _variant_t(Day(2026, 5, 31), VT_DATE)), S_OK);
    EXPECT_NEAR(recalculated(), 200 * 12, 1e-9);

    // The enrolment moves to MED2, and the spouse is covered again.
    ASSERT_EQ(ins->put_icode(vosk::test::B("MED2")), S_OK);
    EXPECT_NEAR(recalculated(), 250 * 12, 1e-9);
    ASSERT_EQ(spouse->put_FieldV(vosk::test::B("endDate"), _variant_t(Day(2100, 12, 31), VT_DATE)), S_OK);
    EXPECT_NEAR(recalculated(), (250 + 500) * 12, 1e-9);

    RunSql("DELETE FROM CInsPlan WHERE co = 'TST' AND icode = 'MED2'\n"
           "DELETE FROM CInsPlanRate WHERE co = 'TST' AND icode = 'MED2'");
}

}  // namespace
