// The employee's views over its records in the small company's world: the deductions with the
// rows its insurance enrolments add, the value of a custom tab field, and the check date of the
// last death-benefit payment of a year.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "outside/kvtmisc/dates.h"
#include "tests/employee/master2a/world.h"

namespace master2a {
namespace {

// Gives each test two insurance plans with known deduction codes and a fixed check date, on top of
// what World sets up. The insurance amounts come from FakeInsurance, which a test fills per plan
// before it asks for a view.
class ViewsTest : public World {
protected:
    // World is set up first, because the statements below need its database and the last step its
    // company_ object.
    void SetUp() override {
        World::SetUp();
        // Two plans: dental with an after-tax and a pretax code of its own, vision with neither.
        RunSql(
            "DELETE FROM CInsPlan WHERE icode IN ('DEN', 'VIS'); DELETE FROM CDed WHERE dcode IN ('DENT', "
            "'DENTP')");
        RunSql(
            "INSERT INTO CInsPlan (co, icode, description, dedCode, pretaxDedCode, deductNetOfContribution) "
            "VALUES ('TST', 'DEN', 'Dental', 'DENT', 'DENTP', 0)");
        RunSql(
            "INSERT INTO CInsPlan (co, icode, description, dedCode, pretaxDedCode, deductNetOfContribution) "
            "VALUES ('TST', 'VIS', 'Vision', '', '', 0)");
        // The fraction in 30.7 is deliberate: truncated it gives 30, while rounding would give 31,
        // the priority of DENTP, and the two codes could no longer be told apart by priority.
        RunSql(
            "INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency) "
            "VALUES ('TST', 'DENT', 'Dental', 30.7, 'FLAT', 0, 'E')");
        RunSql(
            "INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency) "
            "VALUES ('TST', 'DENTP', 'Dental pretax', 31, 'FLAT', 0, 'E')");
        RunSql("UPDATE Company SET checkDate = '2024-03-15' WHERE co = 'TST'");
        // The check date was changed in the table, so the company object has to read it again
        // before any view is built on it.
        ASSERT_EQ(company_->Refresh(), S_OK);
    }
    // googletest runs this even when an ASSERT has ended the test early, so the rows go in any
    // case. Employees other than 100 and 101 are removed too, which lets several tests add 102
    // anew.
    void TearDown() override {
        RunSql(
            "DELETE FROM EIns; DELETE FROM EDed; DELETE FROM EPayHist; DELETE FROM EPayHistDetail; "
            "DELETE FROM ECustomTabData; DELETE FROM EInfo WHERE id NOT IN ('100', '101')");
        World::TearDown();
    }

    // An enrolment of `id` in plan `icode`.
    static void Enrol(const char* id, const char* icode, const char* start, const char* end, int s125,
                      double deduction, double contribution, const char* waived = "", int deduct = 1) {
        // The arguments are put into the statement as they are, so they must not contain quotes.
        // The arrear is always 3, the value the deduction row is later expected to show, and
        // waived goes into ovDepPlan.
        char sql[512];
        std::snprintf(sql, sizeof sql,
                      "INSERT INTO EIns (co, ID, icode, startDate, endDate, s125, deduct, ovDepPlan, arrear, "
                      "calculatedDeduction, calculatedContribution) "
                      "VALUES ('TST', '%s', '%s', '%s', '%s', %d, %d, '%s', 3, %g, %g)",
                      id, icode, start, end, s125, deduct, waived, deduction, contribution);
        RunSql(sql);
    }
    // An employee with a name and no other records, so that a view over it shows just what the
    // test adds.
    static void AddEmployee(const char* id) {
        RunSql(std::string("INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('TST', '") + id +
               "', 'Cal', 'Test')");
    }

    // The rows of a deduction collection marked as insurance rows.
    static std::vector<EntityPtr> InsuranceRows(IKVTCollection* c) {
        // Walks the collection by index and keeps its order. An entry that cannot be fetched fails
        // the test but does not stop the walk, and an entry without the IKVTEDed interface is
        // passed over. The returned pointers hold their own references to the rows.
        std::vector<EntityPtr> rows;
        for (LONG i = 0; i < Count(c); ++i) {
            EntityPtr e;
            EXPECT_EQ(c->get_ItemByIx(i, &e), S_OK);
            _com_ptr_t<IKVTEDed> ded;
            LONG flag = 0;
            if (e) e->QueryInterface(IID_IKVTEDed, reinterpret_cast<void**>(&ded));
            if (ded && SUCCEEDED(ded->get_IsInsurance(&flag)) && flag) rows.push_back(e);
        }
        return rows;
    }
};

// ------------------------------------------------------------------------------ deductions and insurance
TEST_F(ViewsTest, EnrolmentsThatAreDeductedAddOneRowEachToTheEmployeesDeductions) {
    // The three numbers are the plan's deduction amount, the contribution and the goal. The first
    // two stay 0 here because the enrolment carries a calculated deduction of its own.
    FakeInsurance::amounts["DEN"] = {0, 0, 600};
    Enrol("100", "DEN", "2020-01-01", "2100-12-31", 1, 25, 5);
    Enrol("100", "VIS", "2020-01-01", "2100-12-31", 0, 9, 0);            // no deduction code
    Enrol("100", "DEN", "2020-01-01", "2100-12-31", 0, 7, 0, "waived");  // waived in any case
    Enrol("100", "HMO", "2020-01-01", "2100-12-31", 0, 11, 0, "", 0);    // not deducted
    // Paid towards the goal this year: the year-to-date hours of the deduction.
    RunSql(
        "INSERT INTO EPayHist (co, id, checkDate, TRANS) VALUES ('TST', '100', '2024-02-02', "
        "'11111111-0000-0000-0000-000000000001')");
    // Hours and amount differ on purpose: the 120 hours are what counts towards the goal, and the
    // 25 would show if the wrong column were summed. The shared TRANS ties the detail to the
    // February check, which lies in the year of the check date.
    RunSql(
        "INSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES "
        "('11111111-0000-0000-0000-000000000001', 'TST', 'D', 'DENTP', 120, 25)");
    Emp e(company_, "100");
    CollPtr view;
    ASSERT_EQ(e->get_DeductionsAndInsurance(&view), S_OK) << e.LastError();
    std::vector<EntityPtr> rows = InsuranceRows(view);
    ASSERT_EQ(rows.size(), 1u);
    IKVTEntity* row = rows[0];
    EXPECT_EQ(FieldText(row, "dcode"), "DENTP");  // s125: the plan's pretax code
    // The calculated deduction as stored. The contribution of 5 is not taken off, since DEN has
    // deductNetOfContribution 0.
    EXPECT_DOUBLE_EQ(FieldDouble(row, "rate"), 25);
    EXPECT_DOUBLE_EQ(FieldDouble(row, "arrear"), 3);
    EXPECT_EQ(FieldText(row, "priority"), "31");
    EXPECT_DOUBLE_EQ(FieldDouble(row, "goal"), 600);
    EXPECT_DOUBLE_EQ(FieldDouble(row, "paidTowardsGoal"), 120);
    EXPECT_EQ(FieldText(row, "miscInfo"), "Insurance Plan: DEN");
    DATE start = 0;
    EXPECT_EQ(row->get_FieldDate(_bstr_t("startDate"), &start), S_OK);
    EXPECT_EQ(start, Day(2020, 1, 1));
    // Both start at -1, so the zeros must come from the calls. A row made from an enrolment counts
    // as neither new nor changed, although it has no record in EDed.
    LONG dirty = -1, isNew = -1;
    EXPECT_EQ(row->get_IsDirty(&dirty), S_OK);
    EXPECT_EQ(row->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(isNew, 0);

    // Without a copy the view is the employee's deductions: a second call refreshes the same row,
    // and saving the deductions does not write it.
    CollPtr deductions = e.List(&IKVTEmployee::get_Deductions);
    EXPECT_EQ(deductions.GetInterfacePtr(), view.GetInterfacePtr());
    CollPtr again;
    ASSERT_EQ(e->DeductionsAndInsuranceEx(0, &again), S_OK) << e.LastError();
    EXPECT_EQ(InsuranceRows(again).size(), 1u);
    // Still one row after the second call: the row of the enrolment is found again and refreshed,
    // not added a second time.
    EXPECT_EQ(Count(again), 1);
    EXPECT_EQ(deductions->Save(), S_OK);
    // The insurance row was part of the saved collection, yet nothing reached the table.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EDed"), "0");
}

TEST_F(ViewsTest, PlanCodeFollowsTheSection125Flag) {
    struct Case {
        const char* id;
        int s125;
        const char* code;
        const char* priority;  // the company code's priority, truncated
    } cases[] = {{"102", 1, "DENTP", "31"}, {"103", 0, "DENT", "30"}};
    // Each case has its own employee, so the enrolment of the first cannot add a row to the view
    // of the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        AddEmployee(c.id);
        Enrol(c.id, "DEN", "2020-01-01", "2100-12-31", c.s125, 10, 0);
        Emp e(company_, c.id);
        CollPtr view;
        ASSERT_EQ(e->DeductionsAndInsuranceEx(1, &view), S_OK) << e.LastError();
        std::vector<EntityPtr> rows = InsuranceRows(view);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(FieldText(rows[0], "dcode"), c.code);
        EXPECT_EQ(FieldText(rows[0], "priority"), c.priority);
    }
}

TEST_F(ViewsTest, TheEmployeesOwnDeductionOfThePlanCodeTakesPrecedence) {
    AddEmployee("102");
    Enrol("102", "DEN", "2020-01-01", "2100-12-31", 0, 10, 0);
    // The same code the enrolment leads to, since s125 is 0 and DEN's after-tax code is DENT. The
    // view keeps this row and adds none for the plan, so the code is not deducted twice.
    RunSql(
        "INSERT INTO EDed (co, ID, dcode, startDate, endDate, rate) "
        "VALUES ('TST', '102', 'DENT', '2020-01-01', '2100-12-31', 44)");
    Emp e(company_, "102");
    CollPtr view;
    ASSERT_EQ(e->DeductionsAndInsuranceEx(0, &view), S_OK) << e.LastError();
    EXPECT_EQ(Count(view), 1);
    EXPECT_TRUE(InsuranceRows(view).empty());
}

TEST_F(ViewsTest, ZeroCalculatedDeductionFallsBackToThePlansAmountsNeverBelowZero) {
    // HMO deducts net of the employer's contribution.
    struct Case {
        // The first two go to the fake plan, the next two are stored with the enrolment. A stored
        // deduction other than 0 wins: 50 less 20 gives 30, though the plan's amounts are 0.
        // Otherwise the plan's amounts are used: 120 less 100 gives 20, and 80 less 100 would be
        // -20 and becomes 0. A -1 stands for a failed amount and counts as 0, so 120 with a failed
        // contribution stays 120.
        double deductionAmount, contribution, calculatedDeduction, calculatedContribution;
        double rate;
    } cases[] = {
        {80, 100, 0, 0, 0},                        // the difference is negative
        {120, 100, 0, 0, 20},                      // the difference
        {-1, 100, 0, 0, 0},                        // a failing amount counts as 0
        {120, -1, 0, 0, 120}, {0, 0, 50, 20, 30},  // net of contribution from the stored amounts
    };
    AddEmployee("102");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        // Without this the enrolments of earlier rounds would add rows of their own, and the size
        // check below would fail from the second round on.
        RunSql("DELETE FROM EIns");
        Enrol("102", "HMO", "2020-01-01", "2100-12-31", 0, c.calculatedDeduction, c.calculatedContribution);
        FakeInsurance::amounts["HMO"] = {c.deductionAmount, c.contribution, 0};
        Emp e(company_, "102");
        CollPtr view;
        ASSERT_EQ(e->DeductionsAndInsuranceEx(1, &view), S_OK) << e.LastError();
        std::vector<EntityPtr> rows = InsuranceRows(view);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_DOUBLE_EQ(FieldDouble(rows[0], "rate"), c.rate);
        EXPECT_EQ(FieldText(rows[0], "dcode"), "MED");
    }
}

TEST_F(ViewsTest, AmountsAreTakenOnTheCheckDateKeptWithinTheEnrolment) {
    AddEmployee("102");
    // The check date is 2024-03-15, and the three enrolments lie before, after and around it. The
    // amounts are asked for on the nearest day within each: 2023-12-31, 2024-06-01 and the check
    // date itself.
    Enrol("102", "DEN", "2020-01-01", "2023-12-31", 0, 10, 0);  // ended before the check date
    Enrol("102", "DEN", "2024-06-01", "2100-12-31", 0, 10, 0);  // starts after it
    Enrol("102", "HMO", "2024-01-01", "2100-12-31", 0, 10, 0);  // in force on it
    Emp e(company_, "102");
    CollPtr view;
    ASSERT_EQ(e->DeductionsAndInsuranceEx(1, &view), S_OK) << e.LastError();
    std::vector<DATE> asked = FakeInsurance::askedDates;
    // The enrolments may be worked through in any order, so the dates are sorted. The exact
    // comparison also fails if an amount is asked for twice.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<DATE>{Day(2023, 12, 31), Day(2024, 3, 15), Day(2024, 6, 1)}));
    // An enrolment that is not in force on the check date still gets its row.
    EXPECT_EQ(InsuranceRows(view).size(), 3u);
}

TEST_F(ViewsTest, ACopyLeavesTheEmployeesDeductionsAlone) {
    Enrol("100", "DEN", "2020-01-01", "2100-12-31", 0, 10, 0);
    Emp e(company_, "100");
    CollPtr first, second;
    // With 1 as the argument, each call builds a separate collection, and the insurance rows go
    // into that one alone. The employee's own deductions, read last, must show none of them.
    ASSERT_EQ(e->DeductionsAndInsuranceEx(1, &first), S_OK) << e.LastError();
    ASSERT_EQ(e->DeductionsAndInsuranceEx(1, &second), S_OK) << e.LastError();
    EXPECT_NE(first.GetInterfacePtr(), second.GetInterfacePtr());
    EXPECT_EQ(InsuranceRows(first).size(), 1u);
    EXPECT_EQ(InsuranceRows(second).size(), 1u);
    EXPECT_TRUE(InsuranceRows(e.List(&IKVTEmployee::get_Deductions)).empty());
}

// ------------------------------------------------------------------------------ custom tab values
TEST_F(ViewsTest, CustomTabValuesComeFromTheSourceTheFieldNames) {
    RunSql("DELETE FROM CCustomTabField WHERE fieldId IN (13, 14)");
    // The source names a record and a field: EE[lastname] reads the employee's last name, Quill,
    // and CO[name] below reads the company's name. The default of the second, none, must not
    // appear, because its source gives a value.
    RunSql(
        "INSERT INTO CCustomTabField (co, fieldId, tabId, fieldName, source, defaultValue) "
        "VALUES ('TST', 13, 1, 'Hired', 'EE[lastname]', '')");
    RunSql(
        "INSERT INTO CCustomTabField (co, fieldId, tabId, fieldName, source, defaultValue) "
        "VALUES ('TST', 14, 1, 'Employer', 'CO[name]', 'none')");
    Emp e(company_, "100");
    // Expects S_OK for every lookup made through it, including an unknown tab, whose answer is an
    // empty text and not an error.
    auto value = [&](const char* tab, const char* field) {
        BSTR b = nullptr;
        HRESULT hr = e->get_CFTDataVal(_bstr_t(tab), _bstr_t(field), &b);
        EXPECT_EQ(hr, S_OK) << tab << "/" << field << ": " << e.LastError();
        return Take(b);
    };
    EXPECT_EQ(value("No such tab", "Shirt size"), "");
    EXPECT_EQ(value("Uniform", "Shirt size"), "M");  // no value stored: the default
    EXPECT_EQ(value("Uniform", "Locker"), "");
    EXPECT_EQ(value("Uniform", "Hired"), "Quill");
    EXPECT_EQ(value("Uniform", "Employer"), "Small Test Company");
    RunSql(
        "INSERT INTO ECustomTabData (co, ID, tabId, fieldId, fieldValue) VALUES ('TST', '100', '1', '11', "
        "'XL')");
    RunSql(
        "INSERT INTO ECustomTabData (co, ID, tabId, fieldId, fieldValue) VALUES ('TST', '101', '1', '12', "
        "'7')");
    // The same employee object gave the default M above, so the value is looked up at each call
    // and not kept from the first.
    EXPECT_EQ(value("Uniform", "Shirt size"), "XL");
    EXPECT_EQ(value("Uniform", "Locker"), "");  // another employee's value is not this one's
    RunSql("DELETE FROM CCustomTabField WHERE fieldId IN (13, 14)");
}

// ------------------------------------------------------------------------------ death benefit
TEST_F(ViewsTest, LastDeathBenefitPaymentIsTheLatestStandingPaycheckOfTheYear) {
    // Of these six checks only the one of 2023-11-15 qualifies as the last of 2023. The later ones
    // drop out for different reasons: 12-20 is void, 12-21 has a voided transaction, 12-28 belongs
    // to employee 101 and 2024-01-05 is in another year. 2023-03-01 is valid but earlier.
    RunSql("INSERT INTO EPayHist (co, id, checkDate) VALUES ('TST', '100', '2023-03-01')");
    RunSql("INSERT INTO EPayHist (co, id, checkDate) VALUES ('TST', '100', '2023-11-15')");
    RunSql("INSERT INTO EPayHist (co, id, checkDate, IsVoid) VALUES ('TST', '100', '2023-12-20', 1)");
    RunSql("INSERT INTO EPayHist (co, id, checkDate, VOIDEDTRANS) VALUES ('TST', '100', '2023-12-21', 'X')");
    RunSql("INSERT INTO EPayHist (co, id, checkDate) VALUES ('TST', '100', '2024-01-05')");
    RunSql("INSERT INTO EPayHist (co, id, checkDate) VALUES ('TST', '101', '2023-12-28')");
    Emp e(company_, "100");
    DATE paid = -1;
    ASSERT_EQ(e->get_LastDeathBenefitDateOfPayment(2023, &paid), S_OK) << e.LastError();
    EXPECT_EQ(paid, Day(2023, 11, 15));
    // A year without payments is not a failure: the call returns S_OK and tells it through an
    // invalid date. Because -1 is itself a valid OLE date, the invalid one must have been written
    // by the call.
    DATE none = -1;
    ASSERT_EQ(e->get_LastDeathBenefitDateOfPayment(2022, &none), S_OK) << e.LastError();
    EXPECT_FALSE(IsGood(COleDateTime(none)));

    // A database failure is told as such, and the date stays invalid.
    RunSql("DROP PROCEDURE GetLastDeathBenefitDateOfPayment");
    DATE failed = -1;
    EXPECT_EQ(e->get_LastDeathBenefitDateOfPayment(2023, &failed), E_FAIL);
    EXPECT_EQ(e.LastError(), "SQL Error");
    // The short message is just "SQL Error"; the details of the database's answer are in the
    // extended text, which must not be empty.
    BSTR extended = nullptr;
    e->get_LastErrorExtended(&extended);
    EXPECT_NE(Take(extended), "");
    EXPECT_FALSE(IsGood(COleDateTime(failed)));
    // Creates the dropped procedure again from its schema file, so that it is not missing for
    // whatever uses this database next.
    RunSql(SchemaFile("124_employee_death_benefit.sql"));
}

}  // namespace
}  // namespace master2a
