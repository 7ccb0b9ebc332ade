// The premium a plan's script works out, the employer's contribution from the plan's age-banded
// table, and how the spreading methods share a monthly amount out over a month's pay dates.
// Employee 100 is 45 on the check date of 5 June 2026 (see insurance_world.h).
#include <gtest/gtest.h>

#include <string>

#include "employee/paysetup/PaySetupLinks.h"
#include "outside/kvtmisc/numbers.h"
#include "tests/employee/insurance/insurance_world.h"

namespace {

using namespace vosk::test::insurance;
using vosk::test::Day;
using vosk::test::Take;

const DATE kCheck = Day(2026, 6, 5);

// Each method over the pay dates of March 2024 (Fridays 1, 8, 15, 22, 29; biweekly 1, 15, 29):
// every method but "Annualize" hands out exactly the monthly amount over the month.
TEST(InsuranceSpreading, AMonthsPayDatesAddUpToTheMonthlyAmount) {
    struct Frequency {
        const char* code;
        std::vector<DATE> dates;
        double periods;
    } frequencies[] = {
        {"W", {Day(2024, 3, 1), Day(2024, 3, 8), Day(2024, 3, 15), Day(2024, 3, 22), Day(2024, 3, 29)}, 52},
        {"B", {Day(2024, 3, 1), Day(2024, 3, 15), Day(2024, 3, 29)}, 26},
    };
    // 120.00 shares out in whole cents over 3, 4 and 5 pay dates; "Exact" also gives 100.00 over 3
    // and 5 pay dates exactly, the cents left over going to the month's last one.
    for (const auto& f : frequencies) {
        for (const char* method : {"Equal", "Exact", "M 1st", "M Last", "No 5th"}) {
            SCOPED_TRACE(std::string(f.code) + " " + method);
            double total = 0;
            for (DATE d : f.dates)
                total += round(CEIns::Spread(method, 120, CEIns::PositionInMonth(d, f.code), f.periods), 2);
            EXPECT_NEAR(total, 120, 1e-9);
        }
        double exact = 0;
        for (DATE d : f.dates) exact += round(CEIns::Spread("Exact", 100, CEIns::PositionInMonth(d, f.code), f.periods), 2);
        EXPECT_NEAR(exact, 100, 1e-9);
        // "Annualize" takes a year's worth over the year's pay dates, whatever the month.
        SCOPED_TRACE(f.code);
        EXPECT_NEAR(CEIns::Spread("Annualize", 100, CEIns::PositionInMonth(f.dates[0], f.code), f.periods),
                    1200 / f.periods, 1e-9);
    }
}

class Amounts : public InsuranceWorld {
protected:
    void TearDown() override {
        RunSql("UPDATE CInsPlan SET premiumBasis = NULL, premiumFunction = NULL WHERE co = 'TST'\n"
               "DELETE FROM CInsPlanContribution WHERE co = 'TST'");
        InsuranceWorld::TearDown();
    }
    static std::string LastErrorOf(IKVTEIns* ins) {
        BSTR text = nullptr;
        EntityPtr(ins)->get_LastError(&text);
        return Take(text);
    }
};

TEST_F(Amounts, ScriptPremiumOfAPlanPricedByItsScript) {
    struct Case {
        const char* basis;
        const char* function;
        double premium;
    } cases[] = {
        {"C", "40000", 40000},          // an integer result, past what a short integer holds
        {"C", "12.5 * 2", 25},
        {"C", "CCur(19.99)", 19.99},    // a currency result
        {"C", "\"twelve\"", 0},         // text prices at nothing
        {"C", "Empty", 0},
        {"", "40000", 0},               // another basis has no script premium
    };
    Enrol("MEDP");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        RunSql(std::string("UPDATE CInsPlan SET premiumBasis = '") + c.basis + "', premiumFunction = '" +
               [&] {
                   std::string f = c.function;
                   std::string quoted;
                   for (char ch : f) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
                   return quoted;
               }() +
               "' WHERE icode = 'MEDP'");
        InsPtr ins = Enrolment();
        double premium = -1;
        EXPECT_EQ(ins->get_CalculatePremium(kCheck, &premium), S_OK);
        EXPECT_DOUBLE_EQ(premium, c.premium);
    }
}

// An evaluation that fails is a failure, and the script host holds no paycheck after it.
TEST_F(Amounts, AFailedScriptPremiumLetsThePaycheckGo) {
    Enrol("MEDP");
    RunSql("UPDATE CInsPlan SET premiumBasis = 'C', premiumFunction = '1 +' WHERE icode = 'MEDP'");
    InsPtr ins = Enrolment();
    double premium = -1;
    EXPECT_TRUE(FAILED(ins->get_CalculatePremium(kCheck, &premium)));
    EXPECT_EQ(premium, 0);
    _variant_t host = vosk::paysetup::LateCall(company_, "PayScript");
    ASSERT_EQ(host.vt, VT_DISPATCH);
    ICPayScript* raw = nullptr;
    ASSERT_EQ(host.pdispVal->QueryInterface(IID_ICPayScript, reinterpret_cast<void**>(&raw)), S_OK);
    _com_ptr_t<ICPayScript> script(raw, false);
    EXPECT_EQ(script->ReleasePaycheck(), E_FAIL);  // nothing left held
    // The next premium is worked out as usual.
    RunSql("UPDATE CInsPlan SET premiumFunction = '7' WHERE icode = 'MEDP'");
    InsPtr again = Enrolment();
    EXPECT_EQ(again->get_CalculatePremium(kCheck, &premium), S_OK);
    EXPECT_EQ(premium, 7);
}

// A "Table" contribution without an amount of the plan's own comes from the band of the employee's
// age: bands from 0, 30 and 50, an employee of 45, so the band from 30.
TEST_F(Amounts, TableContributionByAgeBand) {
    RunSql("UPDATE CInsPlan SET erContributionBasis = 'Table', erContribution = 0 WHERE icode = 'MEDP'\n"
           "INSERT INTO CInsPlanContribution (co, icode, startDate, endDate, minAge, employee, family) VALUES "
           "('TST', 'MEDP', '2020-01-01', '2100-12-31', 0, 10, 30)\n"
           "INSERT INTO CInsPlanContribution (co, icode, startDate, endDate, minAge, employee, family) VALUES "
           "('TST', 'MEDP', '2020-01-01', '2100-12-31', 30, 20, 60)\n"
           "INSERT INTO CInsPlanContribution (co, icode, startDate, endDate, minAge, employee, family) VALUES "
           "('TST', 'MEDP', '2020-01-01', '2100-12-31', 50, 40, 90)");
    struct Case {
        const char* name;
        const char* columns;
        const char* values;
        double monthly;
    } cases[] = {
        {"the employee's band", "", "", 20},
        {"the family column", ", ovDepPlan", ", 'Family'", 60},
        {"a tier the table has no column for", ", ovDepPlan", ", 'Gold'", 0},
        {"the override", ", ovContribution, ovERContribution", ", 1, 12.5", 12.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql("DELETE FROM EIns WHERE co = 'TST'");
        Enrol("MEDP", c.columns, c.values);
        double monthly = -1;
        EXPECT_EQ(Enrolment()->get_MonthlyContributionAmount(kCheck, &monthly), S_OK);
        EXPECT_DOUBLE_EQ(monthly, c.monthly);
    }
    // The plan's own amount comes before the table.
    RunSql("DELETE FROM EIns WHERE co = 'TST'\nUPDATE CInsPlan SET erContribution = 35 WHERE icode = 'MEDP'");
    Enrol("MEDP");
    double monthly = -1;
    EXPECT_EQ(Enrolment()->get_MonthlyContributionAmount(kCheck, &monthly), S_OK);
    EXPECT_DOUBLE_EQ(monthly, 35);
    RunSql("UPDATE CInsPlan SET erContributionBasis = 'Premium', erContribution = 50 WHERE icode = 'MEDP'");
}

}  // namespace
