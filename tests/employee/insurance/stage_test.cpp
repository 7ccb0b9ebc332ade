// The paycheck's insurance stage with a real enrolment: which pass posts it, the employee's
// deduction line and the employer's earning line with the enrolment's own figures, the refresh
// of those figures and their store with the check's commit, the employer's monthly maximum, the
// flexible-spending election and the checks a "No 5th" plan skips.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/ProgressCollector.h"
#include "platform/script/hostobject.h"
#include "tests/employee/common/hooked_stages.h"
#include "tests/employee/common/quiet_host.h"
#include "tests/employee/insurance/insurance_world.h"

namespace {

using namespace vosk::test::insurance;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Take;
using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;

struct Line {
    std::string det, code;
    double amount;
    std::string transType;
    bool operator==(const Line& o) const {
        return det == o.det && code == o.code && std::abs(amount - o.amount) < 0.0001 && transType == o.transType;
    }
};
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << l.det << "/" << l.code << " " << l.amount << " [" << l.transType << "]";
}

class InsuranceStage : public InsuranceWorld {
protected:
    // Enrolments are chosen as of the day the paycheck is entered, which the tests make the
    // check date.
    void SetUp() override {
        InsuranceWorld::SetUp();
        RunSql("UPDATE Company SET insuranceStartDateOption = 'ENTERED DATE' WHERE co = 'TST'");
    }
    void TearDown() override {
        if (paycheck_) paycheck_->Release();
        paycheck_ = nullptr;
        InsuranceWorld::TearDown();
    }

    // A new paycheck of employee 100 on `check`, under the company loaded afresh so that it reads
    // the records as they are now; "today" is the check date.
    template <class Kind = CEPaycheck>
    Kind& Paycheck(DATE check) {
        vosk::SetClockForTesting([check] { return check + 0.4375; });
        if (paycheck_) paycheck_->Release();
        paycheck_ = nullptr;
        if (company_) company_->Release();
        company_ = nullptr;
        vosk::test::LoadCompany(&company_);
        CComObject<Kind>* p = nullptr;
        EXPECT_EQ(CComObject<Kind>::CreateInstance(&p), S_OK);
        p->AddRef();
        paycheck_ = p;
        EXPECT_EQ(p->put_Parent(Employee()), S_OK);
        EXPECT_EQ(p->put_co(B("TST")), S_OK);
        EXPECT_EQ(p->put_ID(B("100")), S_OK);
        EXPECT_EQ(p->put_checkDate(check), S_OK);
        EXPECT_EQ(p->put_beginDate(check - 11), S_OK);
        EXPECT_EQ(p->put_endDate(check - 5), S_OK);
        return *p;
    }

    std::vector<Line> Lines() {
        std::vector<Line> lines;
        CollectionPtr items = paycheck_->GetDetailItems();
        LONG n = 0;
        items->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            IKVTEntity* raw = nullptr;
            EXPECT_EQ(items->get_ItemByIx(i, &raw), S_OK);
            DetailPtr line(EntityPtr(raw, false));
            BSTR b = nullptr;
            Line l;
            line->get_det(&b);
            l.det = Take(b);
            line->get_detCode(&b);
            l.code = Take(b);
            line->get_amount(&l.amount);
            line->get_TransType(&b);
            l.transType = Take(b);
            lines.push_back(l);
        }
        return lines;
    }

    // The enrolment's figured deduction as "yyyy-mm-dd amount": as the employee's record of the
    // paycheck holds it (Figured) and as the database holds it ("-" for null: Stored).
    std::string Figured() {
        EntityPtr enrolment(Enrolment(paycheck_->GetEmployee()));
        _variant_t date, amount;
        EXPECT_EQ(enrolment->get_FieldV(B("calculatedDeductionDate"), &date), S_OK);
        EXPECT_EQ(enrolment->get_FieldV(B("calculatedDeduction"), &amount), S_OK);
        if (date.vt == VT_NULL || date.vt == VT_EMPTY) return "-";
        date.ChangeType(VT_DATE);
        COleDateTime day(date.date);
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %.2f", day.GetYear(), day.GetMonth(), day.GetDay(),
                      static_cast<double>(amount));
        return text;
    }
    static std::string Stored() {
        return vosk::fixtures::QueryText(
            "SELECT ISNULL(CONVERT(varchar, calculatedDeductionDate, 23), '-') + ' ' + "
            "ISNULL(CONVERT(varchar, calculatedDeduction), '-') FROM EIns WHERE co = 'TST'");
    }

    // One history paycheck of employee 100 on `date` with one line.
    static void History(const char* date, const char* det, const char* code, double amount) {
        static int n = 0;
        char trans[64];
        std::snprintf(trans, sizeof trans, "00000000-0000-0000-0000-%012d", ++n);
        RunSql(std::string("INSERT INTO EPayHist (co, id, checkDate, TRANS) VALUES ('TST', '100', '") + date + "', '" +
               trans + "')\nINSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES ('" + trans +
               "', 'TST', '" + det + "', '" + code + "', 0, " + std::to_string(amount) + ")");
    }

    CEPaycheck* paycheck_ = nullptr;
};

TEST_F(InsuranceStage, SectionOneTwentyFiveMedicalPostsPretaxWithTheEmployersShare) {
    // Age 45: 200.00 a month, 2,400.00 a year; weekly by "Annualize": 2400 / 52 = 46.15. The
    // employer pays 50 % of the monthly premium: 100 x 12 / 52 = 23.08.
    Enrol("MEDP");
    RunSql("UPDATE EIns SET s125 = 1 WHERE co = 'TST'");
    CEPaycheck& p = Paycheck(Day(2026, 6, 5));
    ASSERT_EQ(p.PostInsurance(1), S_OK);
    std::vector<Line> pretax = {{"D", "M125", 46.15, "I"}, {"E", "MEDER", 23.08, "I"}};
    EXPECT_EQ(Lines(), pretax);
    // The regular pass leaves an enrolment under section 125 alone.
    ASSERT_EQ(p.PostInsurance(0), S_OK);
    EXPECT_EQ(Lines(), pretax);
    // The enrolment had never been figured: the stage figured it on this check. The figures are
    // the check's commit's to store (RefreshedFiguresAreStoredWithTheirCheckOrNotAtAll).
    EXPECT_EQ(Figured(), "2026-06-05 46.15");
    EXPECT_EQ(Stored(), "- -");
}

TEST_F(InsuranceStage, WithoutSectionOneTwentyFiveTheDeductionCodeChoosesThePass) {
    Enrol("MEDP");
    CEPaycheck& p = Paycheck(Day(2026, 6, 5));
    ASSERT_EQ(p.PostInsurance(1), S_OK);  // MDED is not pretax
    EXPECT_TRUE(Lines().empty());
    ASSERT_EQ(p.PostInsurance(0), S_OK);
    EXPECT_EQ(Lines(), (std::vector<Line>{{"D", "MDED", 46.15, "I"}, {"E", "MEDER", 23.08, "I"}}));
}

// A plan naming a deduction code the company lacks cannot say which pass posts it: the stage fails
// for a check the enrolment covers, and passes the enrolment over once its coverage has ended.
TEST_F(InsuranceStage, APlanWithoutItsDeductionCodeFailsOnlyTheChecksItCovers) {
    RunSql("DELETE FROM CInsPlan WHERE co = 'TST' AND icode = 'ORPH'\n"
           "INSERT INTO CInsPlan (co, icode, description, dedCode, ageBasis, spreadMethod, planType, comment, "
           "coverageEndRule) VALUES ('TST', 'ORPH', 'Orphan', 'NODED', 'B', 'Annualize', 'Medical', 'Orphan plan', "
           "'EndOfMonth')");
    Enrol("ORPH");
    RunSql("UPDATE EInfo SET empStatus = 'T', termDate = '2026-02-10' WHERE co = 'TST' AND ID = '100'");
    CEPaycheck& ended = Paycheck(Day(2026, 6, 5));
    EXPECT_EQ(ended.PostInsurance(1), S_OK);
    EXPECT_EQ(ended.PostInsurance(0), S_OK);
    EXPECT_TRUE(Lines().empty());
    RunSql("UPDATE EInfo SET empStatus = 'A', termDate = NULL WHERE co = 'TST' AND ID = '100'");
    CEPaycheck& covered = Paycheck(Day(2026, 6, 5));
    EXPECT_TRUE(FAILED(covered.PostInsurance(1)));
    EXPECT_TRUE(FAILED(covered.PostInsurance(0)));
    EXPECT_TRUE(Lines().empty());
    RunSql("DELETE FROM CInsPlan WHERE co = 'TST' AND icode = 'ORPH'");
}

TEST_F(InsuranceStage, EmployerShareStopsAtThePlansMonthlyMaximum) {
    // A flat 20.00 a check from the employer, at most 100.00 a month; four weekly checks in June
    // 2026 share the 200.00 premium equally: 50.00 each.
    struct Case {
        double monthToDate;
        const char* spreading;
        double employer;  // 0: no employer line
    } cases[] = {
        {90, "Equal", 10},       // 90 + 20 is over 100: what is left
        {100, "Equal", 0},       // nothing left
        {40, "Equal", 20},       // within the maximum
        {90, "Annualize", 20},   // an annualised plan is not held to the month
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.monthToDate) + " " + c.spreading);
        RunSql("DELETE FROM EIns WHERE co = 'TST'\nDELETE FROM EPayHistDetail WHERE co = 'TST'\n"
               "DELETE FROM EPayHist WHERE co = 'TST'\n"
               "UPDATE CInsPlan SET erContributionBasis = 'Flat', erContribution = 20, erMonthlyMax = 100, "
               "spreadMethod = '" + std::string(c.spreading) + "' WHERE icode = 'MEDP'");
        Enrol("MEDP");
        History("2026-06-01", "E", "MEDER", c.monthToDate);
        CEPaycheck& p = Paycheck(Day(2026, 6, 5));
        ASSERT_EQ(p.PostInsurance(0), S_OK);
        std::vector<Line> lines = Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].code, "MDED");
        if (c.employer == 0) {
            EXPECT_EQ(lines.size(), 1u);
        } else {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1], (Line{"E", "MEDER", c.employer, "I"}));
        }
    }
}

TEST_F(InsuranceStage, FlexibleSpendingStopsAtTheYearsElection) {
    // 24 checks a year at 50.00: an election of 1,200.00. The enrolment started in January, so
    // the year to date counts.
    struct Case {
        double taken;
        double posted;  // 0: no line
    } cases[] = {{1180, 20}, {1200, 0}, {1000, 50}};
    RunSql("UPDATE EInfo SET payFrequency = 'S' WHERE co = 'TST' AND ID = '100'");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taken);
        RunSql("DELETE FROM EIns WHERE co = 'TST'\nDELETE FROM EPayHistDetail WHERE co = 'TST'\n"
               "DELETE FROM EPayHist WHERE co = 'TST'");
        Enrol("FLEX", ", ovPremiumAmount", ", 50");
        History("2026-05-29", "D", "FSA", c.taken);
        CEPaycheck& p = Paycheck(Day(2026, 6, 15));
        ASSERT_EQ(p.PostInsurance(1), S_OK);
        std::vector<Line> expected;
        if (c.posted) expected.push_back({"D", "FSA", c.posted, "I"});
        EXPECT_EQ(Lines(), expected);
    }
}

TEST_F(InsuranceStage, FlexibleSpendingStartedAfterJanuaryCountsEachMonthOnce) {
    // From 1 March: 300.00 taken in each of March, April and May and 280.00 so far in June make
    // 1,180.00 of the 1,200.00 election; June counted twice would leave nothing.
    RunSql("UPDATE EInfo SET payFrequency = 'S' WHERE co = 'TST' AND ID = '100'");
    Enrol("FLEX", ", ovPremiumAmount", ", 50");
    RunSql("UPDATE EIns SET startDate = '2026-03-01' WHERE co = 'TST'");
    History("2026-03-31", "D", "FSA", 300);
    History("2026-04-30", "D", "FSA", 300);
    History("2026-05-29", "D", "FSA", 300);
    History("2026-06-01", "D", "FSA", 280);
    CEPaycheck& p = Paycheck(Day(2026, 6, 15));
    ASSERT_EQ(p.PostInsurance(1), S_OK);
    EXPECT_EQ(Lines(), (std::vector<Line>{{"D", "FSA", 20, "I"}}));
}

TEST_F(InsuranceStage, NoFifthCheckPlansSkipTheExtraCheckOfTheMonth) {
    // March 2027, age 46: 200.00 a month. Weekly checks on 3, 10, 17, 24 and 31 March share it
    // four ways and the 31st takes nothing; biweekly checks on 1, 15 and 29 March two ways.
    struct Case {
        const char* frequency;
        int day;
        double posted;  // 0: no line
    } cases[] = {
        {"W", 3, 50}, {"W", 10, 50}, {"W", 17, 50}, {"W", 24, 50}, {"W", 31, 0},
        {"B", 1, 100}, {"B", 15, 100}, {"B", 29, 0},
    };
    RunSql("UPDATE CInsPlan SET spreadMethod = 'No 5th', erContribution = 0 WHERE icode = 'MEDP'");
    Enrol("MEDP");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frequency) + " " + std::to_string(c.day));
        RunSql(std::string("UPDATE EInfo SET payFrequency = '") + c.frequency + "' WHERE co = 'TST' AND ID = '100'");
        CEPaycheck& p = Paycheck(Day(2027, 3, c.day));
        ASSERT_EQ(p.PostInsurance(0), S_OK);
        std::vector<Line> expected;
        if (c.posted) expected.push_back({"D", "MDED", c.posted, "I"});
        EXPECT_EQ(Lines(), expected);
    }
}

TEST_F(InsuranceStage, AnnualisedEnrolmentFiguredBeforeItStartedIsFiguredAgain) {
    // Figured on 1 December 2025, before the enrolment began: refreshed on this check.
    Enrol("MEDP", ", calculatedDeduction, calculatedDeductionDate", ", 11.11, '2025-12-01'");
    CEPaycheck& p = Paycheck(Day(2026, 6, 5));
    ASSERT_EQ(p.PostInsurance(0), S_OK);
    EXPECT_EQ(Lines(), (std::vector<Line>{{"D", "MDED", 46.15, "I"}, {"E", "MEDER", 23.08, "I"}}));
    EXPECT_EQ(Figured(), "2026-06-05 46.15");
}

// A paycheck whose stages add nothing but its insurance lines: a check a test can calculate and
// commit with the real insurance stage.
class InsuredPaycheck : public HookedStages<> {
public:
    HRESULT PostInsurance(LONG bPretax) override { return CEPaycheck::PostInsurance(bPretax); }
};

// The figures the stage refreshes are stored with the check that used them, in the check's own
// commit, for a history check and a pre-calculated one alike: nothing while the check is
// calculated (a worker calculating on a database file takes no write lock for them), nothing
// when the commit fails, and all of them once the check is committed again.
TEST_F(InsuranceStage, RefreshedFiguresAreStoredWithTheirCheckOrNotAtAll) {
    using Step = CEPaycheck::CommitStep;
    vosk::test::QuietHost quiet;
    const struct {
        PaycheckCalculateMode mode;
        const char* table;
    } cases[] = {{PaycheckCalculateModeProcess, "EPayHist"}, {PaycheckCalculateModePrecalc, "EPayPrecalc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        RunSql("DELETE FROM EIns WHERE co = 'TST'\nDELETE FROM EPayPrecalcDetail\nDELETE FROM EPayPrecalc\n"
               "DELETE FROM EPayHistDetail\nDELETE FROM EPayHist\n"
               "DELETE FROM CCalendar WHERE co = 'TST' AND calendarId = 'TST-2026-23'\n"
               "INSERT INTO CCalendar (co, calendarId, payFrequency, periodBegin, periodEnd, checkDate, status) "
               "VALUES ('TST', 'TST-2026-23', 'W', '2026-05-25', '2026-05-31', '2026-06-05', 'Scheduled')");
        Enrol("MEDP");  // never figured
        InsuredPaycheck& p = Paycheck<InsuredPaycheck>(Day(2026, 6, 5));
        p.SetScriptRunner(quiet.get());
        p.SetPayScriptHost(quiet.get());
        p.SetPaycheckExtension(quiet.get());
        EXPECT_EQ(p.put_calendarId(B("TST-2026-23")), S_OK);
        EXPECT_EQ(p.put_checkNumber(5001), S_OK);
        p.AddDetail("E", "REG", 40, 800);
        IKVTProgressCollector* collector = nullptr;
        ASSERT_EQ(CProgressCollector::Create(nullptr, &collector), S_OK);
        _com_ptr_t<IKVTProgressCollector> held(collector, false);
        ASSERT_EQ(p.Calculate(c.mode, collector), S_OK);
        ASSERT_EQ(Figured(), "2026-06-05 46.15");
        EXPECT_EQ(Stored(), "- -") << "the calculation stored the figures before the check";

        p.SetCommitHook([](Step step) { return step == Step::Record ? E_ACCESSDENIED : S_OK; });
        // The commit, with the errors it gave.
        std::string errors;
        auto commit = [&] {
            IKVTProgressCollector* made = nullptr;
            EXPECT_EQ(CProgressCollector::Create(nullptr, &made), S_OK);
            _com_ptr_t<IKVTProgressCollector> lines(made, false);
            HRESULT hr = p.CommitPaycheck(c.mode, made);
            BSTR text = nullptr;
            lines->get_Errors(&text);
            errors = Take(text);
            return hr;
        };
        EXPECT_TRUE(FAILED(commit()));
        EXPECT_NE(errors.find("Failed to save history record"), std::string::npos) << errors;
        p.SetCommitHook(nullptr);
        EXPECT_EQ(vosk::fixtures::QueryText(std::string("SELECT COUNT(*) FROM ") + c.table), "0");
        EXPECT_EQ(Stored(), "- -") << "a check that was not stored left its figures";

        ASSERT_EQ(commit(), S_OK) << errors;
        EXPECT_EQ(vosk::fixtures::QueryText(std::string("SELECT COUNT(*) FROM ") + c.table), "1");
        EXPECT_EQ(Stored(), "2026-06-05 46.15");
    }
}

// Figures the enrolment could not save (its plan needs a third-party bank account it lacks) fail
// the stage as it figures them, as a refused save did, and nothing is stored.
TEST_F(InsuranceStage, FiguresTheEnrolmentCannotSaveFailTheStage) {
    Enrol("MEDP");
    RunSql("UPDATE CInsPlan SET bankAccountRequired = 1 WHERE co = 'TST' AND icode = 'MEDP'");
    CEPaycheck& p = Paycheck(Day(2026, 6, 5));
    EXPECT_TRUE(FAILED(p.PostInsurance(0)));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Stored(), "- -");
}

}  // namespace

namespace {

// A covered-dependent row naming a person who is not a dependent of the employee (never one, or
// one no longer: a beneficiary now) is left out of the tier, and the paycheck is posted with a
// warning naming the employee, the plan and the person, once for each such row.
TEST_F(InsuranceStage, ACoveredRowNamingSomeoneNotADependentIsLeftOutWithAWarning) {
    const char* guid = "11111111-2222-3333-4444-888888888888";
    Enrol("MEDP", ", EINSID", std::string(", '") + guid + "'");
    RunSql(std::string(
               "INSERT INTO EDep (co, ID, dependentID, relationship, birthDate, dependent) VALUES "
               "('TST', '100', 'S1', 'Spouse', '1982-01-01', 1)\n"
               "INSERT INTO EDep (co, ID, dependentID, relationship, birthDate, dependent) VALUES "
               "('TST', '100', 'X1', 'Child', '2004-01-01', 0)\n") +
           "INSERT INTO EInsCoveredDep (EINSID, co, ID, dependentID, startDate, endDate) VALUES ('" + guid +
           "', 'TST', '100', 'S1', '2026-01-01', '2100-12-31')\n"
           "INSERT INTO EInsCoveredDep (EINSID, co, ID, dependentID, startDate, endDate) VALUES ('" + guid +
           "', 'TST', '100', 'X1', '2026-01-01', '2100-12-31')\n"
           "INSERT INTO EInsCoveredDep (EINSID, co, ID, dependentID, startDate, endDate) VALUES ('" + guid +
           "', 'TST', '100', 'NOBODY', '2026-01-01', '2100-12-31')");
    std::vector<std::string> warnings, errors;
    vosk::script::HostObject* sink = new vosk::script::HostObject;
    auto keep = [](std::vector<std::string>& into) {
        return [&into](std::vector<VARIANT*>& args, VARIANT*, WORD) {
            into.push_back(static_cast<const char*>(_bstr_t(_variant_t(*args[0]))));
            return S_OK;
        };
    };
    sink->add(u"AddWarning", keep(warnings));
    sink->add(u"AddError", keep(errors));
    IKVTProgressCollector* collector = nullptr;
    ASSERT_EQ(CProgressCollector::Create(sink, &collector), S_OK);

    CEPaycheck& p = Paycheck(Day(2026, 6, 5));
    p.SetStepProgress(collector);
    EXPECT_EQ(p.PostInsurance(0), S_OK);
    // The spouse's tier at age 45: 380.00 a month, 4,560.00 a year over 52 weeks = 87.69; the
    // employer pays half the premium: 190 x 12 / 52 = 43.85.
    EXPECT_EQ(Lines(), (std::vector<Line>{{"D", "MDED", 87.69, "I"}, {"E", "MEDER", 43.85, "I"}}));
    // (in the rows' order, by the person's number)
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Warning: Employee 100: insurance plan MEDP covers NOBODY, who is not a dependent "
                            "of the employee; left out of the coverage.",
                            "Warning: Employee 100: insurance plan MEDP covers X1, who is not a dependent of "
                            "the employee; left out of the coverage."}));
    EXPECT_TRUE(errors.empty());
    p.SetStepProgress(nullptr);
    collector->Release();
    sink->Release();
}

// Saving such a row is not refused (the person may be entered as a dependent afterwards), but the
// save warns; a row naming a dependent saves without a word.
TEST_F(InsuranceStage, SavingACoveredRowNamingSomeoneNotADependentWarns) {
    const char* guid = "11111111-2222-3333-4444-999999999999";
    Enrol("MEDP", ", EINSID", std::string(", '") + guid + "'");
    RunSql("INSERT INTO EDep (co, ID, dependentID, relationship, birthDate, dependent) VALUES "
           "('TST', '100', 'S1', 'Spouse', '1982-01-01', 1)");
    struct Case {
        const char* person;
        const char* lastError;
    } cases[] = {
        {"S1", ""},
        {"NOBODY", "Warning: Employee 100: insurance plan MEDP covers NOBODY, who is not a dependent of the "
                   "employee; left out of the coverage."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.person);
        InsPtr ins = Enrolment();
        IKVTCollection* raw = nullptr;
        ASSERT_EQ(ins->get_CoveredDependents(&raw), S_OK);
        CollectionPtr covered(raw, false);
        IKVTEntity* item = nullptr;
        ASSERT_EQ(covered->NewItem(&item), S_OK);
        EntityPtr row(item, false);
        ASSERT_EQ(row->put_Field(B("dependentID"), B(c.person)), S_OK);
        EXPECT_EQ(row->SaveChanges(), S_OK);
        BSTR text = nullptr;
        row->get_LastError(&text);
        EXPECT_EQ(Take(text), c.lastError);
        EXPECT_EQ(vosk::fixtures::QueryText(std::string("SELECT COUNT(*) FROM EInsCoveredDep WHERE dependentID = '") +
                                            c.person + "'"),
                  "1");
    }
}

}  // namespace
