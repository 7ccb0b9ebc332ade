// Where an accrual stands against its code's probation: the status reported and the itemStatus
// left on the record, through the record's ComputeProbation with the company's code and the
// employee's status, and the failures of a probation that cannot be worked out.
#include "tests/employee/accruals/accrual_world.h"

#include <string>

namespace vosk::test::accruals {
namespace {

using vosk::test::B;
using vosk::test::Day;

class AccrualProbation : public AccrualWorld {
protected:
    void SetUp() override {
        AccrualWorld::SetUp();
        RunSql("UPDATE CEmployeeStatus SET statusClass = 'T' WHERE co = 'TST' AND code = 'T'");
    }
};

// The accrual counts its service from 1 January 2024 (its own length-of-service date) and its
// record from 2 January 2024; the employee was hired 15 March 2021.
TEST_F(AccrualProbation, StatusFollowsTheStateTable) {
    struct Case {
        const char* basis;  // SQL value
        long period;
        const char* empStatus;
        const char* before;  // itemStatus, SQL value
        DATE serviceDate;
        ProbationStatus result;
        const char* after;
    };
    const DATE los = Day(2024, 1, 1), start = Day(2024, 1, 2);
    const Case cases[] = {
        // Days from the length-of-service date: the 90th day ends it.
        {"'Days'", 90, "A", "NULL", los + 90, JustOutOfProbation, "A"},
        {"'Days'", 90, "A", "NULL", los + 89, InProbation, "P"},
        {"'Days'", 90, "A", "'P'", los + 90, JustOutOfProbation, "A"},
        {"'Days'", 90, "A", "'P'", los + 89, InProbation, "P"},
        {"NULL", 90, "A", "NULL", los + 90, JustOutOfProbation, "A"},
        {"NULL", 90, "A", "NULL", los + 89, InProbation, "P"},
        // Hours from the accrual's start: 40 hours are 1 day and 16 hours.
        {"'HoursWorked'", 40, "A", "NULL", start + 40.0 / 24, JustOutOfProbation, "A"},
        {"'HoursWorked'", 40, "A", "NULL", start + 39.0 / 24, InProbation, "P"},
        // From the hire date, in hours and in days.
        {"'HrsWorkedLifeTime'", 40, "A", "NULL", Day(2021, 3, 16) + 16.0 / 24, JustOutOfProbation, "A"},
        {"'LOS'", 90, "A", "NULL", Day(2021, 6, 13), JustOutOfProbation, "A"},
        {"'LOS'", 90, "A", "NULL", Day(2021, 6, 12), InProbation, "P"},
        // "R" and "A" need no dates; a status already past probation stays there.
        {"'Days'", 90, "A", "'R'", los, JustOutOfProbation, "A"},
        {"'Days'", 90, "A", "'A'", los, NotInProbation, "A"},
        // A probation of 0: "P" ends only without a basis.
        {"NULL", 0, "A", "'P'", los, JustOutOfProbation, "A"},
        {"'Days'", 0, "A", "'P'", los, InProbation, "P"},
        {"'Days'", 0, "A", "NULL", los, NotInProbation, ""},
        // A terminated employee's probation is not evaluated.
        {"'Days'", 90, "T", "NULL", los + 89, NotInProbation, ""},
        {"'Days'", 90, "T", "'P'", los + 200, InProbation, "P"},
        // A basis the record does not know goes to the accrual extension (months here).
        {"'Months'", 3, "A", "NULL", Day(2024, 3, 31), InProbation, "P"},
        {"'Months'", 3, "A", "'P'", Day(2024, 4, 1), JustOutOfProbation, "A"},
        {"'Months'", 3, "A", "'A'", Day(2024, 4, 1), NotInProbation, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.basis) + " " + std::to_string(c.period) + " " + c.empStatus + " " + c.before);
        RunSql("DELETE FROM EAccr WHERE co = 'TST'\nUPDATE CAccr SET probationBasis = " + std::string(c.basis) +
               ", probationPeriod = " + std::to_string(c.period) +
               " WHERE co = 'TST' AND bcode = 'VAC'\nUPDATE EInfo SET empStatus = '" + c.empStatus +
               "' WHERE co = 'TST' AND ID = '100'");
        Enrol("VAC", ", lengthOfService, itemStatus", ", '2024-01-01', " + std::string(c.before));
        AccrPtr accrual = Accrual();
        ASSERT_EQ(accrual->put_startDate(start), S_OK);
        ProbationStatus result = static_cast<ProbationStatus>(-1);
        ASSERT_EQ(accrual->ComputeProbation(c.serviceDate, &result), S_OK) << LastError(accrual);
        EXPECT_EQ(result, c.result);
        BSTR b = nullptr;
        ASSERT_EQ(accrual->get_itemStatus(&b), S_OK);
        EXPECT_EQ(Text(b), c.after);
        // The status is the caller's to save.
        EXPECT_EQ(QueryText("SELECT COALESCE(itemStatus, '') FROM EAccr WHERE co = 'TST'"),
                  std::string(c.before) == "NULL" ? "" : std::string(c.before).substr(1, 1));
    }
}

// The rule as a function of its inputs, for the corners the records cannot reach easily: spans
// equal within half a second, and a basis without a start date.
TEST(AccrualProbationRule, SpansWithinHalfASecondAreEqual) {
    const DATE start = Day(2024, 1, 1);
    EXPECT_EQ(CEAccr::EvaluateProbation("", 90, "Days", false, start, start + 90 - 0.4 / 86400).result,
              JustOutOfProbation);
    EXPECT_EQ(CEAccr::EvaluateProbation("", 90, "Days", false, start, start + 90 - 0.6 / 86400).result, InProbation);
    CEAccr::Probation none = CEAccr::EvaluateProbation("", 90, "HoursWorked", false, 0, start);
    EXPECT_EQ(none.result, NotInProbation);
    EXPECT_EQ(none.status, "");
    CEAccr::Probation kept = CEAccr::EvaluateProbation("P", 90, "LOS", false, 0, start);
    EXPECT_EQ(kept.result, InProbation);
    EXPECT_EQ(kept.status, "P");
}

TEST_F(AccrualProbation, FailuresNameTheirCause) {
    // A status the company does not know, while there is a probation to evaluate.
    RunSql(
        "UPDATE CAccr SET probationBasis = 'Days', probationPeriod = 90 WHERE co = 'TST' AND bcode = 'VAC'\n"
        "UPDATE EInfo SET empStatus = 'Z' WHERE co = 'TST' AND ID = '100'");
    Enrol("VAC", ", lengthOfService", ", '2024-01-01'");
    ProbationStatus result = InProbation;
    {
        AccrPtr accrual = Accrual();
        EXPECT_EQ(accrual->ComputeProbation(Day(2024, 2, 1), &result), E_POINTER);
        EXPECT_NE(LastError(accrual).find("status 'Z'"), std::string::npos) << LastError(accrual);
    }
    // No length-of-service date at all.
    RunSql(
        "UPDATE EInfo SET empStatus = 'A', hireDate = NULL, adjSeniorityDate = NULL WHERE co = 'TST' AND ID = '100'\n"
        "UPDATE EAccr SET lengthOfService = NULL WHERE co = 'TST'");
    {
        AccrPtr accrual = Accrual();
        EXPECT_EQ(accrual->ComputeProbation(Day(2024, 2, 1), &result), E_FAIL);
        EXPECT_EQ(LastError(accrual), "Cannot determine length of service date.");
    }
    // A basis neither the record nor the extension knows; the result is left as it was.
    RunSql(
        "UPDATE EInfo SET hireDate = '2021-03-15' WHERE co = 'TST' AND ID = '100'\n"
        "UPDATE CAccr SET probationBasis = 'Weeks' WHERE co = 'TST' AND bcode = 'VAC'");
    {
        AccrPtr accrual = Accrual();
        result = InProbation;
        EXPECT_EQ(accrual->ComputeProbation(Day(2024, 2, 1), &result), E_INVALIDARG);
        EXPECT_EQ(result, InProbation);
    }
    // A code the company does not have.
    RunSql("UPDATE EAccr SET bcode = 'GONE' WHERE co = 'TST'");
    {
        AccrPtr accrual = Accrual();
        EXPECT_EQ(accrual->ComputeProbation(Day(2024, 2, 1), &result), E_FAIL);
    }
}

}  // namespace
}  // namespace vosk::test::accruals
