// The enrolment record itself: the defaults of a new enrolment, its cached and uncached child
// lists, the coverage start a plan's waiting rule gives, the end and the insurance age with the
// failures they report, the tier and the pay periods a year. Employee 100 was hired on 15 March
// 2021 and is born on 1 July 1980 (see insurance_world.h); dates are worked out by hand beside
// each case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/employee/insurance/insurance_world.h"

namespace {

using namespace vosk::test::insurance;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Take;

std::string LastErrorOf(IKVTEIns* ins) {
    BSTR text = nullptr;
    EntityPtr(ins)->get_LastError(&text);
    return Take(text);
}

// ------------------------------------------------------------------------------ waiting rules

TEST(InsuranceCoverageStart, WaitingRulesFromTheServiceDate) {
    struct Case {
        const char* rule;
        DATE base;
        DATE start;
    } cases[] = {
        {"HireDate", Day(2023, 5, 17), Day(2023, 5, 17)},
        {"90Days", Day(2023, 1, 1), Day(2023, 4, 1)},
        // The same day three months on; 30 February does not exist, so 1 March.
        {"3Months", Day(2023, 1, 15), Day(2023, 4, 15)},
        {"3Months", Day(2023, 11, 30), Day(2024, 3, 1)},
        {"3Months", Day(2023, 11, 29), Day(2024, 2, 29)},  // 2024 is a leap year
        {"3Months", Day(2023, 10, 31), Day(2024, 1, 31)},
        // The first of the fourth month after, whatever the day.
        {"FirstOfMonth3Months", Day(2023, 1, 1), Day(2023, 5, 1)},
        {"FirstOfMonth3Months", Day(2023, 11, 30), Day(2024, 3, 1)},
        // The first of the next month, even from a first.
        {"FirstOfMonth", Day(2023, 3, 1), Day(2023, 4, 1)},
        {"FirstOfMonth", Day(2023, 12, 15), Day(2024, 1, 1)},
        {"January1st", Day(2023, 1, 1), Day(2024, 1, 1)},
        {"January1st", Day(2023, 12, 31), Day(2024, 1, 1)},
        // The first of the month after the one the waiting days end in: 1 January + 30 is
        // 31 January; 31 January + 30 is 2 March.
        {"FirstOfMonth30Days", Day(2023, 1, 1), Day(2023, 2, 1)},
        {"FirstOfMonth30Days", Day(2023, 1, 31), Day(2023, 4, 1)},
        {"FirstOfMonth60Days", Day(2023, 1, 1), Day(2023, 4, 1)},   // 2 March
        {"FirstOfMonth90Days", Day(2023, 11, 15), Day(2024, 3, 1)},  // 13 February
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " " + std::to_string(c.base));
        DATE start = -1;
        EXPECT_TRUE(CEIns::CoverageStartUnder(c.rule, c.base, 0, &start));
        EXPECT_EQ(start, c.start);
    }
    // The eligibility rules take the employee's eligibility date when it is a date, else the base.
    DATE start = -1;
    EXPECT_TRUE(CEIns::CoverageStartUnder("EligibilityDate", Day(2023, 1, 1), Day(2023, 6, 1), &start));
    EXPECT_EQ(start, Day(2023, 6, 1));
    EXPECT_TRUE(CEIns::CoverageStartUnder("EligibilityDateCalc", Day(2023, 1, 1), 0, &start));
    EXPECT_EQ(start, Day(2023, 1, 1));
    // Names compare exactly; an unknown one leaves the answer alone.
    start = -1;
    EXPECT_FALSE(CEIns::CoverageStartUnder("firstofmonth", Day(2023, 1, 1), 0, &start));
    EXPECT_FALSE(CEIns::CoverageStartUnder("", Day(2023, 1, 1), 0, &start));
    EXPECT_EQ(start, -1);
}

// ------------------------------------------------------------------------------ the record

class EnrolmentRecord : public InsuranceWorld {
protected:
    void TearDown() override {
        RunSql("UPDATE EInfo SET hireDate = '2021-03-15', rehireDate = NULL, adjSeniorityDate = NULL, "
               "healthInsuranceEligibleDate = NULL WHERE co = 'TST' AND ID = '100'\n"
               "UPDATE CInsPlan SET coverageStartRule = NULL, ageBasis = 'B', ageDate = NULL, multipleChildren = 1, "
               "custom2Label = NULL WHERE icode = 'MEDP'\n"
               "UPDATE Company SET checkDate = NULL, insuranceStartDateOption = NULL WHERE co = 'TST'\n"
               "DELETE FROM SRelationship\nDELETE FROM EPicture WHERE co = 'TST'");
        InsuranceWorld::TearDown();
    }
    // A company object that reads the company's row as it now stands.
    void ReloadCompany() {
        company_->Release();
        company_ = nullptr;
        vosk::test::LoadCompany(&company_);
    }
    static constexpr const char* kGuid = "22222222-3333-4444-5555-666666666666";
    // An enrolment in MEDP with the GUID kGuid, covering the employee's dependents `deps` (id,
    // relationship code, birth date) from 1 January 2026 on, in this order.
    struct Dep {
        const char* id;
        const char* relationship;
        const char* birth;
    };
    static void EnrolCovering(const std::vector<Dep>& deps) {
        Enrol("MEDP", ", EINSID", std::string(", '") + kGuid + "'");
        for (const Dep& d : deps)
            RunSql(std::string("INSERT INTO EDep (co, ID, dependentID, relationship, birthDate, dependent) VALUES "
                               "('TST', '100', '") + d.id + "', '" + d.relationship + "', '" + d.birth + "', 1)\n" +
                   "INSERT INTO EInsCoveredDep (EINSID, co, ID, dependentID, startDate, endDate) VALUES ('" + kGuid +
                   "', 'TST', '100', '" + d.id + "', '2026-01-01', '2100-12-31')");
    }
};

TEST_F(EnrolmentRecord, ANewEnrolmentTakesItsDefaults) {
    RunSql("UPDATE Company SET insuranceStartDateOption = 'HIRE DATE' WHERE co = 'TST'");
    ReloadCompany();
    _com_ptr_t<IKVTEmployee> employee(Employee());
    IKVTCollection* raw = nullptr;
    ASSERT_EQ(employee->get_Insurance(&raw), S_OK);
    CollectionPtr list(raw, false);
    IKVTEntity* item = nullptr;
    ASSERT_EQ(list->NewItem(&item), S_OK);
    InsPtr ins(EntityPtr(item, false));
    DATE start = 0, end = 0;
    LONG deduct = -1, cobra = -1;
    EXPECT_EQ(ins->get_startDate(&start), S_OK);
    EXPECT_EQ(ins->get_endDate(&end), S_OK);
    EXPECT_EQ(ins->get_deduct(&deduct), S_OK);
    EXPECT_EQ(ins->get_isCobra(&cobra), S_OK);
    EXPECT_EQ(start, Day(2021, 3, 15));
    EXPECT_EQ(end, Day(2100, 12, 31));
    EXPECT_EQ(deduct, 1);
    EXPECT_EQ(cobra, 0);
}

TEST_F(EnrolmentRecord, CoveredDependentsAreKeptUntilTheChildListsAreDropped) {
    EnrolCovering({{"S1", "Spouse", "1982-02-01"}});
    InsPtr ins = Enrolment();
    IKVTCollection *first = nullptr, *second = nullptr;
    ASSERT_EQ(ins->get_CoveredDependents(&first), S_OK);
    ASSERT_EQ(ins->get_CoveredDependents(&second), S_OK);
    CollectionPtr a(first, false), b(second, false);
    EXPECT_EQ(first, second);
    LONG count = 0;
    EXPECT_EQ(a->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    // A row added behind the list's back is seen once the lists are dropped.
    RunSql(std::string("INSERT INTO EInsCoveredDep (EINSID, co, ID, dependentID, startDate, endDate) VALUES ('") +
           kGuid + "', 'TST', '100', 'C1', '2026-01-01', '2100-12-31')");
    ASSERT_EQ(static_cast<CEIns*>(ins.GetInterfacePtr())->KillChildCollections(), S_OK);
    IKVTCollection* third = nullptr;
    ASSERT_EQ(ins->get_CoveredDependents(&third), S_OK);
    CollectionPtr c(third, false);
    EXPECT_EQ(c->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ins->get_CoveredDependents(nullptr), E_POINTER);
}

TEST_F(EnrolmentRecord, DocumentsAreTheInsuranceDocumentsOfThisEnrolment) {
    EnrolCovering({});
    RunSql(std::string("INSERT INTO EPicture (co, ID, pcode, documentType, relatedEntity) VALUES "
                       "('TST', '100', 'card', 'Insurance', '") + kGuid + "')\n"
           "INSERT INTO EPicture (co, ID, pcode, documentType, relatedEntity) VALUES "
           "('TST', '100', 'other plan', 'Insurance', '99999999-3333-4444-5555-666666666666')\n"
           "INSERT INTO EPicture (co, ID, pcode, documentType, relatedEntity) VALUES "
           "('TST', '100', 'resume', 'Resume', '" + kGuid + "')");
    InsPtr ins = Enrolment();
    IKVTCollection* raw = nullptr;
    ASSERT_EQ(ins->get_Documents(&raw), S_OK);
    CollectionPtr docs(raw, false);
    LONG count = 0;
    EXPECT_EQ(docs->get_Count(&count), S_OK);
    ASSERT_EQ(count, 1);
    IKVTEntity* item = nullptr;
    ASSERT_EQ(docs->get_ItemByIx(0, &item), S_OK);
    EntityPtr doc(item, false);
    BSTR code = nullptr;
    doc->get_Field(B("pcode"), &code);
    EXPECT_EQ(Take(code), "card");
}

TEST_F(EnrolmentRecord, CoverageStartDateByThePlansWaitingRule) {
    struct Case {
        const char* name;
        const char* rule;
        const char* rehire;    // SQL literal or NULL
        const char* seniority;
        const char* eligible;
        HRESULT hr;
        DATE start;
        const char* error;
    } cases[] = {
        // The hire date, 15 March 2021, is the service date when nothing replaces it.
        {"hire date", "FirstOfMonth", "NULL", "NULL", "NULL", S_OK, Day(2021, 4, 1), ""},
        {"rehired", "HireDate", "'2022-08-09'", "NULL", "NULL", S_OK, Day(2022, 8, 9), ""},
        // The adjusted seniority date wins over a later rehire date.
        {"seniority", "HireDate", "'2022-08-09'", "'2020-02-02'", "NULL", S_OK, Day(2020, 2, 2), ""},
        {"eligible", "EligibilityDate", "NULL", "NULL", "'2021-06-01'", S_OK, Day(2021, 6, 1), ""},
        {"not eligible yet", "EligibilityDate", "NULL", "NULL", "NULL", S_OK, Day(2021, 3, 15), ""},
        {"unknown rule", "AfterProbation", "NULL", "NULL", "NULL", E_FAIL, 0,
         "The coverage start rule \"AfterProbation\" of insurance plan MEDP is not known."},
    };
    RunSql("UPDATE Company SET checkDate = '2026-06-05' WHERE co = 'TST'");
    ReloadCompany();
    Enrol("MEDP");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(std::string("UPDATE CInsPlan SET coverageStartRule = '") + c.rule + "' WHERE icode = 'MEDP'\n" +
               "UPDATE EInfo SET rehireDate = " + c.rehire + ", adjSeniorityDate = " + c.seniority +
               ", healthInsuranceEligibleDate = " + c.eligible + " WHERE co = 'TST' AND ID = '100'");
        InsPtr ins = Enrolment();
        DATE start = -1;
        EXPECT_EQ(ins->get_CalcCoverageStartDate(&start), c.hr);
        EXPECT_EQ(start, c.start);
        if (FAILED(c.hr)) {
            EXPECT_EQ(LastErrorOf(ins), c.error);
        }
    }
}

TEST_F(EnrolmentRecord, CoverageStartDateWithoutAPlan) {
    RunSql("UPDATE Company SET checkDate = '2026-06-05' WHERE co = 'TST'");
    ReloadCompany();
    // No plan code: the company's check date.
    Enrol("");
    DATE start = -1;
    EXPECT_EQ(Enrolment()->get_CalcCoverageStartDate(&start), S_OK);
    EXPECT_EQ(start, Day(2026, 6, 5));
    // A plan code with no plan: a failure with its reason, not a success with nothing written.
    RunSql("DELETE FROM EIns WHERE co = 'TST'");
    Enrol("NOPLAN");
    InsPtr ins = Enrolment();
    start = -1;
    EXPECT_EQ(ins->get_CalcCoverageStartDate(&start), E_FAIL);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(LastErrorOf(ins), "Insurance plan NOPLAN is not in force on 06/05/2026.");
}

TEST_F(EnrolmentRecord, CoverageEndThatCannotBeWorkedOutIsAFailure) {
    // A status the company does not have.
    Enrol("MEDP");
    RunSql("UPDATE EInfo SET empStatus = 'Z' WHERE co = 'TST' AND ID = '100'");
    InsPtr ins = Enrolment();
    DATE end = -1;
    EXPECT_EQ(ins->get_CoverageEnd(Day(2026, 6, 5), &end), E_FAIL);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(LastErrorOf(ins), "Employee status Z is not one of the company's status codes.");
    // The enrolment then costs nothing, and says why.
    double premium = -1;
    EXPECT_EQ(ins->get_PayPeriodPremium(Day(2026, 6, 5), &premium), S_OK);
    EXPECT_EQ(premium, 0);
    EXPECT_EQ(LastErrorOf(ins), "Employee status Z is not one of the company's status codes.");

    RunSql("DELETE FROM EIns WHERE co = 'TST'\nUPDATE EInfo SET empStatus = 'A' WHERE co = 'TST' AND ID = '100'");
    Enrol("NOPLAN");
    InsPtr orphan = Enrolment();
    EXPECT_EQ(orphan->get_CoverageEnd(Day(2026, 6, 5), &end), E_FAIL);
    EXPECT_EQ(LastErrorOf(orphan), "Insurance plan NOPLAN is not in force on 06/05/2026.");
    LONG age = -1;
    EXPECT_EQ(orphan->get_CalcAge(Day(2026, 6, 5), &age), E_FAIL);
    EXPECT_EQ(age, -1);
    EXPECT_EQ(LastErrorOf(orphan), "Insurance plan NOPLAN is not in force on 06/05/2026.");
}

// The age by each basis for an employee born 1 July 1980, hired 15 March 2021, with a covered
// child (born 10 October 2015) listed before the covered spouse (born 1 February 1982).
TEST_F(EnrolmentRecord, AgeByEachBasis) {
    struct Case {
        const char* basis;
        const char* planDate;  // SQL literal or NULL
        int asOfJanuary1;
        const char* spouseCode;  // the spouse's relationship code
        bool relationships;      // the system's list classes "W" as "Spouse", "SON" as "Child"
        HRESULT hr;
        LONG age;
        const char* error;
    } cases[] = {
        {"B", "NULL", 0, "Spouse", false, S_OK, 45, ""},  // on 5 June 2026
        {"S", "NULL", 1, "Spouse", false, S_OK, 43, ""},  // the spouse on 1 January 2026
        {"P", "'2010-07-01'", 0, "Spouse", false, S_OK, 30, ""},
        {"H", "NULL", 0, "Spouse", false, S_OK, 5, ""},   // 15 March 2021 to 5 June 2026
        {"L", "'2024-03-14'", 0, "Spouse", false, S_OK, 2, ""},
        {"D", "NULL", 0, "Spouse", false, S_OK, 10, ""},  // the child comes first
        {"S", "NULL", 0, "Spouse", false, S_OK, 44, ""},  // the spouse: 1 February 1982
        // "W" is a spouse only as the system's list classes it.
        {"S", "NULL", 0, "W", true, S_OK, 44, ""},
        {"S", "NULL", 0, "W", false, E_FAIL, -1, "Invalid Dependent Birthdate"},
        // The later of the enrolment's start (1 January 2026) and the plan's date.
        {"E", "'2025-01-01'", 0, "Spouse", false, S_OK, 45, ""},
        {"E", "'2026-08-01'", 0, "Spouse", false, S_OK, 46, ""},
        {"E", "NULL", 0, "Spouse", false, E_FAIL, -1, "Invalid Insurance Plan Start Date."},
        {"X", "NULL", 0, "Spouse", false, S_OK, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.basis) + " " + c.planDate + " " + c.spouseCode);
        RunSql("DELETE FROM EIns WHERE co = 'TST'\nDELETE FROM EInsCoveredDep WHERE co = 'TST'\n"
               "DELETE FROM EDep WHERE co = 'TST'\nDELETE FROM SRelationship\n"
               "UPDATE CInsPlan SET ageBasis = '" + std::string(c.basis) + "', ageDate = " + c.planDate +
               ", ageAsOfJanuary1 = " + std::to_string(c.asOfJanuary1) + " WHERE icode = 'MEDP'");
        if (c.relationships)
            RunSql("INSERT INTO SRelationship (code, description, relationshipClass) VALUES ('W', 'Wife', 'Spouse')\n"
                   "INSERT INTO SRelationship (code, description, relationshipClass) VALUES ('SON', 'Son', 'Child')");
        EnrolCovering({{"C1", "SON", "2015-10-10"}, {"S1", c.spouseCode, "1982-02-01"}});
        InsPtr ins = Enrolment();
        LONG age = -1;
        EXPECT_EQ(ins->get_CalcAge(Day(2026, 6, 5), &age), c.hr);
        EXPECT_EQ(age, c.age);
        if (FAILED(c.hr)) {
            EXPECT_EQ(LastErrorOf(ins), c.error);
        }
    }
}

TEST_F(EnrolmentRecord, TierByTheRelationshipClassesAndTheOverride) {
    struct Case {
        const char* name;
        std::vector<Dep> deps;
        const char* override;
        DATE check;
        const char* tier;
    } cases[] = {
        // Classed by the system's list: "W" is a spouse, "SON" and "DAU" children.
        {"spouse and child", {{"S1", "W", "1982-02-01"}, {"C1", "SON", "2015-10-10"}}, "", Day(2026, 6, 5), "Family"},
        {"two children", {{"C1", "SON", "2015-10-10"}, {"C2", "DAU", "2017-10-10"}}, "", Day(2026, 6, 5), "Child"},
        {"a code the list lacks", {{"C1", "SON", "2015-10-10"}, {"P1", "GRANDPA", "1950-10-10"}}, "",
         Day(2026, 6, 5), "Family"},
        {"before the start", {}, "", Day(2025, 12, 31), "Inactive"},
        {"custom tier", {}, "Custom2", Day(2026, 6, 5), "Dental plus"},
        {"waived", {{"S1", "W", "1982-02-01"}}, "wAiVeD", Day(2026, 6, 5), "Waived"},
    };
    RunSql("INSERT INTO SRelationship (code, description, relationshipClass) VALUES ('W', 'Wife', 'Spouse')\n"
           "INSERT INTO SRelationship (code, description, relationshipClass) VALUES ('SON', 'Son', 'Child')\n"
           "INSERT INTO SRelationship (code, description, relationshipClass) VALUES ('DAU', 'Daughter', 'Child')\n"
           "UPDATE CInsPlan SET custom2Label = 'Dental plus' WHERE icode = 'MEDP'");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql("DELETE FROM EIns WHERE co = 'TST'\nDELETE FROM EInsCoveredDep WHERE co = 'TST'\n"
               "DELETE FROM EDep WHERE co = 'TST'");
        EnrolCovering(c.deps);
        RunSql(std::string("UPDATE EIns SET ovDepPlan = '") + c.override + "' WHERE co = 'TST'");
        InsPtr ins = Enrolment();
        BSTR tier = nullptr;
        EXPECT_EQ(ins->get_DepPlan(c.check, &tier), S_OK);
        EXPECT_EQ(Take(tier), c.tier);
    }
}

// A biweekly employee's flexible-spending enrolments over a whole year and parts of one.
TEST_F(EnrolmentRecord, PayPeriodsOfAFlexibleSpendingYear) {
    struct Case {
        const char* plan;
        const char* start;
        const char* end;
        const char* override;
        LONG periods;
    } cases[] = {
        {"FLEX", "2024-07-01", "2024-12-31", "", 13},  // 183 days: 183 / (366 / 26) = 13.0
        {"FLEX", "2024-01-01", "2024-12-31", "", 26},  // 365 days count as a year
        {"FLEX", "2023-01-02", "2023-12-31", "", 25},  // 363 days: 363 / (365 / 26) = 25.9
        {"FLEX", "2024-12-30", "2024-12-31", "", 0},   // one day: no whole period
        {"MEDP", "2024-07-01", "2024-12-31", "", 26},  // other plans are not prorated
        {"FLEX", "2024-07-01", "2024-12-31", "Waived", 0},
    };
    RunSql("UPDATE EInfo SET payFrequency = 'B' WHERE co = 'TST' AND ID = '100'");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plan) + " " + c.start + " " + c.end);
        RunSql(std::string("DELETE FROM EIns WHERE co = 'TST'\n") +
               "INSERT INTO EIns (co, ID, icode, startDate, endDate, deduct, s125, priority, ovDepPlan) VALUES "
               "('TST', '100', '" + c.plan + "', '" + c.start + "', '" + c.end + "', 1, 0, 1, '" + c.override + "')");
        LONG periods = -1;
        EXPECT_EQ(Enrolment()->get_TimesPerYear(&periods), S_OK);
        EXPECT_EQ(periods, c.periods);
    }
}

}  // namespace
