// What an accrual answers about its balances at a date: the chart line of the length of service,
// the usable amount and balance, the banked sums, the total and the maximum overrides.
#include "tests/employee/accruals/accrual_world.h"

#include <cfloat>
#include <string>

namespace vosk::test::accruals {
namespace {

using vosk::test::B;
using vosk::test::Day;

class AccrualBalances : public AccrualWorld {
protected:
    // The months of service of the chart line chosen at a date; -1 for none (S_FALSE).
    static long LineMonths(IKVTEAccr* accrual, DATE serviceDate) {
        IKVTEntity* raw = reinterpret_cast<IKVTEntity*>(1);
        HRESULT hr = accrual->get_CAccrChart(serviceDate, &raw);
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
        if (hr == S_FALSE) {
            EXPECT_EQ(raw, nullptr);
            return -1;
        }
        EntityPtr line(raw, false);
        LONG months = -2;
        EXPECT_EQ(line->get_FieldLong(B("losMonths"), &months), S_OK);
        return months;
    }
};

TEST(AccrualMonths, WholeMonthsCountFromTheSameDay) {
    struct Case {
        DATE from, to;
        LONG months;
    };
    const Case cases[] = {
        {Day(2021, 3, 15), Day(2024, 7, 15), 40}, {Day(2021, 3, 15), Day(2024, 7, 14), 39},
        {Day(2021, 3, 15), Day(2021, 3, 15), 0},  {Day(2024, 1, 31), Day(2024, 2, 29), 0},
        {Day(2024, 1, 31), Day(2024, 3, 31), 2},  {Day(2024, 3, 15), Day(2024, 1, 20), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(CEAccr::Months(c.from, c.to), c.months) << c.from << " " << c.to;
}

// The chart's lines start at 0, 12 and 60 months; the length of service counts from the
// accrual's own date, else the adjusted seniority date, else the hire date (15 March 2021).
TEST_F(AccrualBalances, ChartLineFollowsTheLengthOfService) {
    Enrol();
    struct Case {
        const char* adjSeniority;     // SQL value
        const char* lengthOfService;  // SQL value
        DATE serviceDate;
        long months;  // of the line chosen; -1 for none
    };
    const Case cases[] = {
        {"NULL", "NULL", Day(2024, 7, 15), 12},  // 40 months
        {"NULL", "NULL", Day(2026, 3, 14), 12},  // 59 months
        {"NULL", "NULL", Day(2026, 3, 15), 60},  // 60 months
        {"NULL", "NULL", Day(2021, 3, 15), 0},
        {"NULL", "NULL", Day(2021, 1, 1), -1},  // before the hire date: no line
        {"'2019-03-15'", "NULL", Day(2024, 7, 15), 60},
        {"'2019-03-15'", "'2024-01-01'", Day(2024, 7, 15), 0},
    };
    for (const Case& c : cases) {
        RunSql(std::string("UPDATE EInfo SET adjSeniorityDate = ") + c.adjSeniority +
               " WHERE co = 'TST' AND ID = '100'\nUPDATE EAccr SET lengthOfService = " + c.lengthOfService +
               " WHERE co = 'TST'");
        EXPECT_EQ(LineMonths(Accrual(), c.serviceDate), c.months) << c.adjSeniority << " " << c.lengthOfService;
    }
}

TEST_F(AccrualBalances, ChartLineNeedsAServiceDateAndALengthOfService) {
    Enrol();
    AccrPtr accrual = Accrual();
    IKVTEntity* line = nullptr;
    EXPECT_EQ(accrual->get_CAccrChart(0, &line), E_FAIL);
    EXPECT_EQ(LastError(accrual), "Invalid Service Date!");
    BSTR b = nullptr;
    accrual->get_LastErrorExtended(&b);
    EXPECT_EQ(Text(b), "LengthOfService");

    RunSql("UPDATE EInfo SET hireDate = NULL, adjSeniorityDate = NULL WHERE co = 'TST' AND ID = '100'");
    AccrPtr without = Accrual();
    EXPECT_EQ(without->get_CAccrChart(Day(2024, 7, 15), &line), E_FAIL);
    EXPECT_EQ(LastError(without), "Invalid LOS Date!");
    double usable = 0;
    ASSERT_EQ(without->get_Usable(Day(2024, 7, 15), &usable), S_OK);
    EXPECT_EQ(usable, DBL_MAX) << "a chart line that cannot be found sets no limit";
}

// The chart line's usage limit less what was used (hours, or dollars for a dollar-based code);
// no line, or a line without a limit, leaves it unlimited. The 12-month line allows 120.
TEST_F(AccrualBalances, UsableIsTheLinesLimitLessWhatWasUsed) {
    Enrol("VAC", ", usedHours, usedDollars", ", 110, 100");
    double usable = 0;
    ASSERT_EQ(Accrual()->get_Usable(Day(2024, 7, 15), &usable), S_OK);
    EXPECT_EQ(usable, 10);
    ASSERT_EQ(Accrual()->get_Usable(Day(2021, 1, 1), &usable), S_OK);
    EXPECT_EQ(usable, DBL_MAX);
    RunSql("UPDATE CAccr SET dollars = 1 WHERE co = 'TST' AND bcode = 'VAC'");
    ASSERT_EQ(Accrual()->get_Usable(Day(2024, 7, 15), &usable), S_OK);
    EXPECT_EQ(usable, 20);
    RunSql("UPDATE CAccrChart SET maxUsage = 0 WHERE co = 'TST' AND bcode = 'VAC' AND losMonths = 12");
    ASSERT_EQ(Accrual()->get_Usable(Day(2024, 7, 15), &usable), S_OK);
    EXPECT_EQ(usable, DBL_MAX);
}

// A request beyond the usable amount is cut to it, hours and dollars kept in proportion.
TEST_F(AccrualBalances, UsableBalanceKeepsHoursAndDollarsInProportion) {
    struct Case {
        int dollarBased;
        double usedHours, usedDollars;  // the 12-month line allows 120
        double hours, dollars;          // requested
        double outHours, outDollars;
    };
    const Case cases[] = {
        {0, 110, 0, 16, 320, 10, 200},  // usable 10 hours at 20 an hour
        {0, 110, 0, 8, 160, 8, 160},    // within the limit: as requested
        {0, 122, 0, 0, 50, -2, 0},      // more used than the line allows, no hours asked
        {1, 0, 100, 4, 40, 2, 20},      // usable 20 dollars at 10 an hour
        {1, 0, 100, 0, 40, 0, 20},      // dollars without hours: no hours may be used
    };
    for (const Case& c : cases) {
        RunSql("DELETE FROM EAccr WHERE co = 'TST'\nUPDATE CAccr SET dollars = " + std::to_string(c.dollarBased) +
               " WHERE co = 'TST' AND bcode = 'VAC'");
        Enrol("VAC", ", usedHours, usedDollars", ", " + std::to_string(c.usedHours) + ", " + std::to_string(c.usedDollars));
        double outHours = 99, outDollars = 99;
        ASSERT_EQ(Accrual()->GetUsableBalance(Day(2024, 7, 15), c.hours, c.dollars, &outHours, &outDollars), S_OK);
        EXPECT_DOUBLE_EQ(outHours, c.outHours) << c.hours << " hours, " << c.dollars << " dollars";
        EXPECT_DOUBLE_EQ(outDollars, c.outDollars) << c.hours << " hours, " << c.dollars << " dollars";
    }
}

// Bank rows count only with hours in them and only for a code that banks; the total adds the
// probation hours and the banked hours; the employee maximum caps the balance or the total.
TEST_F(AccrualBalances, BankedTotalAndMaximumFigures) {
    Enrol("VAC", ", availableHours, probationHours, maximum", ", 10, 3, 40");
    RunSql(
        "INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars) VALUES "
        "('TST', '100', 'VAC', '2023-01-01', 4, 80)\n"
        "INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars) VALUES "
        "('TST', '100', 'VAC', '2024-01-01', 0, 50)\n"
        "INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars) VALUES "
        "('TST', '100', 'VAC', '2025-01-01', 2.5, 40)\n"
        "INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars) VALUES "
        "('TST', '100', 'SICK', '2025-01-01', 7, 70)\n"
        "INSERT INTO EAccrBankBalancePrecalc (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars) VALUES "
        "('TST', '100', 'VAC', '2025-01-01', 1, 10)");
    struct Case {
        int banking, maxOnBalance;
        double bankedHours, bankedDollars, total, balanceMax, totalMax;
    };
    const Case cases[] = {
        {1, 0, 6.5, 120, 19.5, 0, 40},
        {1, 1, 6.5, 120, 19.5, 40, 0},
        {0, 0, 0, 0, 13, 0, 40},
    };
    for (const Case& c : cases) {
        RunSql("UPDATE CAccr SET banking = " + std::to_string(c.banking) + ", maxOnBalance = " +
               std::to_string(c.maxOnBalance) + " WHERE co = 'TST' AND bcode = 'VAC'");
        AccrPtr accrual = Accrual();
        double v = -1;
        ASSERT_EQ(accrual->get_BankedAvailableHours(&v), S_OK);
        EXPECT_EQ(v, c.bankedHours);
        ASSERT_EQ(accrual->get_BankedAvailableDollars(&v), S_OK);
        EXPECT_EQ(v, c.bankedDollars);
        ASSERT_EQ(accrual->get_TotalAvailableHours(&v), S_OK);
        EXPECT_EQ(v, c.total);
        ASSERT_EQ(accrual->get_BalanceMaxOverride(&v), S_OK);
        EXPECT_EQ(v, c.balanceMax);
        ASSERT_EQ(accrual->get_TotalMaxOverride(&v), S_OK);
        EXPECT_EQ(v, c.totalMax);
    }

    // A pre-calculation accrual sums the pre-calculation bank rows.
    RunSql(
        "UPDATE CAccr SET banking = 1 WHERE co = 'TST' AND bcode = 'VAC'\n"
        "INSERT INTO EAccrPrecalc (co, ID, bcode, startDate, endDate) VALUES ('TST', '100', 'VAC', '2021-03-15', "
        "'2100-12-31')");
    double precalc = -1;
    ASSERT_EQ(Accrual(1)->get_BankedAvailableHours(&precalc), S_OK);
    EXPECT_EQ(precalc, 1);
}

// A new bank row holds nothing; a code with a quote in it finds its bank rows like any other.
TEST_F(AccrualBalances, BankRowsOfANewRowAndOfAQuotedCode) {
    RunSql(
        "INSERT INTO CAccr (co, bcode, description, banking) VALUES ('TST', 'O''K', 'Quoted', 1)\n"
        "INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars) VALUES "
        "('TST', '100', 'O''K', '2024-01-01', 3, 30)");
    Enrol("O''K");
    AccrPtr accrual = Accrual();
    double hours = 0;
    ASSERT_EQ(accrual->get_BankedAvailableHours(&hours), S_OK) << LastError(accrual);
    EXPECT_EQ(hours, 3);

    IKVTCollection* raw = nullptr;
    ASSERT_EQ(accrual->get_BankBalances(&raw), S_OK);
    CollectionPtr banks(raw, false);
    IKVTEntity* item = nullptr;
    ASSERT_EQ(banks->NewItem(&item), S_OK);
    _com_ptr_t<IKVTEAccrBankBalance> row(EntityPtr(item, false));
    for (auto get : {&IKVTEAccrBankBalance::get_availableDollars, &IKVTEAccrBankBalance::get_availableHours,
                     &IKVTEAccrBankBalance::get_RollOverDollars, &IKVTEAccrBankBalance::get_RollOverHours}) {
        double v = -1;
        ASSERT_EQ((row.GetInterfacePtr()->*get)(&v), S_OK);
        EXPECT_EQ(v, 0);
    }
    RunSql("DELETE FROM CAccr WHERE co = 'TST' AND bcode = 'O''K'");
}

}  // namespace
}  // namespace vosk::test::accruals
