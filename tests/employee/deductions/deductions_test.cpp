// The paycheck's money stages on a paycheck of the small company's employee 100: calculation codes,
// deduction posting with annual and type limits, the make-up of arrears, matching deductions, the
// tax make-up deduction, direct deposits and the employer 401(k) match.
//
// Each test sets the employee's records in the database, makes a new paycheck under a freshly
// loaded company and employee, adds the lines it needs and runs one stage.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <functional>
#include <string>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/ProgressCollector.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/script/hostobject.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::QueryText;
using vosk::script::HostObject;
using vosk::fixtures::RunSql;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Take;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;

// One line as the assertions read it.
struct Row {
    Row() = default;
    // The last two arguments default to an empty type and no link, so an expected row spells them
    // out just when a stage is meant to set them, as in {"D", "GARN", 75, "", true}.
    Row(std::string d, std::string c, double a, std::string t = "", bool l = false)
        : det(std::move(d)), code(std::move(c)), amount(a), transType(std::move(t)), linked(l) {}
    std::string det, code;
    double amount = 0;
    std::string transType;
    bool linked = false;
    // Amounts match within 0.0001, which passes binary noise in a sum of cents but still fails a
    // difference of one cent. Codes, type and link must match exactly.
    bool operator==(const Row& o) const {
        return det == o.det && code == o.code && std::abs(amount - o.amount) < 0.0001 && transType == o.transType &&
               linked == o.linked;
    }
};
// It has to stand in the namespace of Row: googletest finds it by argument-dependent lookup and
// prints the rows of a failed vector comparison with it instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.det << "/" << r.code << " " << r.amount << " [" << r.transType << "]" << (r.linked ? " linked" : "");
}

// The database world is shared by the whole suite, while the company and the paycheck belong to
// one test. A test body normally writes its records, calls Paycheck(), adds lines with Add(), runs
// one stage and compares Rows(). Both raw pointers are owned references, so whoever releases one
// early must also set it to null.
class MoneyStages : public testing::Test {
protected:
    // The company's codes are inserted once for the suite. SetUp() clears employee records,
    // history and the 401(k) plan but not these tables, so a test that changes a code, a tax or
    // the company row must put it back itself, or later tests run against the changed row.
    static void SetUpTestSuite() {
        world_.Start();
        // Some rows depend on each other: TIPS names UNIF as its matching deduction, the group GRP
        // holds the earning REG, CSST has the type of CSS with " T" added, and the accrual VAC
        // names UNPD for unpaid hours. K401 and K403 are pretax with priorities 5 and 6, which
        // decides which of them posts first.
        RunSql(R"SQL(
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, dedType)
  VALUES ('TST', 'ADDB', 'Add back', 50, 'FLAT', 0, 'E', 'AddBack')
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, dedType, pretax)
  VALUES ('TST', 'K401', '401(k) deferral', 5, 'FLAT', 0, 'E', '401K', 1)
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, dedType, pretax)
  VALUES ('TST', 'K403', '403(b) deferral', 6, 'FLAT', 0, 'E', '403B', 1)
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, makeup)
  VALUES ('TST', 'LOAN', 'Loan repayment', 30, 'FLAT', 0, 'E', 1)
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency, paidViaDirectDeposit, agency)
  VALUES ('TST', 'GARN', 'Garnishment', 40, 'FLAT', 0, 'E', 1, 'CASDU')
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency)
  VALUES ('TST', 'GYM', 'Gym', 60, 'FLAT', 0, 'E')
INSERT INTO CDed (co, dcode, description, priority, calcCode, rate, frequency)
  VALUES ('TST', 'UNIF', 'Uniform', 61, 'FLAT', 0, 'E')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType, matchingDeduction)
  VALUES ('TST', 'TIPS', 'Tips', 'FLAT', 0, 'E', 'Tips', 'UNIF')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType)
  VALUES ('TST', 'MATCH', '401(k) match', 'FLAT', 0, 'E', 'Match')
INSERT INTO CCodeGroup (co, groupCode, description) VALUES ('TST', 'GRP', 'Regular pay')
INSERT INTO CCodeGroupMember (co, groupCode, det, detCode) VALUES ('TST', 'GRP', 'E', 'REG')
INSERT INTO CTax (co, tcode, startDate, description, priority, autoMakeup) VALUES ('TST', 'SITW', '2020-01-01', 'State withholding', 55, 1)
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType) VALUES ('TST', 'CSS', 'Sick self', 'HRS', 0, 'E', 'COVID Sick Self')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType) VALUES ('TST', 'CSST', 'Sick self over', 'HRS', 0, 'E', 'COVID Sick Self T')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType) VALUES ('TST', 'CFAM', 'Family leave', 'HRS', 0, 'E', 'COVID Family')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType, agency) VALUES ('TST', 'VAC', 'Vacation', 'HRS', 0, 'E', 'Vac', 'SELF')
INSERT INTO CEarn (co, ecode, description, calcCode, rate, frequency, earnType) VALUES ('TST', 'UNPD', 'Unpaid leave', 'HRS', 0, 'E', 'Unpaid')
INSERT INTO CAccr (co, bcode, description, unpaidEarnCode, usageAction, usageCode, usageDateBasis, negativeBalance)
  VALUES ('TST', 'VAC', 'Vacation', 'UNPD', 'adjust', 'EVAC', 'PeriodEnd', 1)
)SQL");
    }
    static void TearDownTestSuite() { world_.Stop(); }

    // Brings the database back to a known state before the company is loaded, then fixes the clock
    // at 10:30 on 5 June 2026 (0.4375 of a day is 10.5 hours). That is the default check date of
    // Paycheck().
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        // The birth date is reset as well because two deferral tests change it. Born in 1980, the
        // employee is 46 at the end of 2026 and gets the deferral limit without a catch-up.
        RunSql(
            "DELETE FROM EDed WHERE co = 'TST'\nDELETE FROM EDirDep WHERE co = 'TST'\n"
            "DELETE FROM EPayHistDetail WHERE co = 'TST'\nDELETE FROM EPayHist WHERE co = 'TST'\n"
            "DELETE FROM C401kPlan WHERE co = 'TST'\nDELETE FROM EAccr WHERE co = 'TST'\n"
            "UPDATE EInfo SET birthDate = '1980-07-01' WHERE co = 'TST' AND ID = '100'");
        // Loading comes after the deletes, so the company object starts from the cleaned tables.
        vosk::test::LoadCompany(&company_);
        // Records chosen "as of today" are chosen on the check date of the tests' paychecks.
        vosk::SetClockForTesting([] { return Day(2026, 6, 5) + 0.4375; });
    }
    // It runs even when the ASSERT in SetUp() stopped the test, and then neither object was made;
    // hence the null checks. The paycheck goes before the company it was made under.
    void TearDown() override {
        vosk::SetClockForTesting({});
        if (paycheck_) paycheck_->Release();
        if (company_) company_->Release();
    }

    // GetEntity hands out a reference the caller owns. Passing false makes the smart pointer adopt
    // it without a second AddRef, and the conversion to EntityPtr queries for the entity interface
    // with a reference of its own. Adopting with true would leak one reference per paycheck.
    EntityPtr Employee() {
        IDispatch* d = nullptr;
        EXPECT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B("100"), 0, &d), S_OK);
        return EntityPtr(_com_ptr_t<IDispatch>(d, false));
    }

    // The company loaded again, so that the next paycheck reads the records as they are now.
    void LoadFresh() {
        // Each pointer is set to null after its release because Paycheck() and TearDown() release
        // whatever is not null. References returned by an earlier Paycheck() call should not be
        // used after this.
        if (paycheck_) paycheck_->Release();
        paycheck_ = nullptr;
        if (company_) company_->Release();
        company_ = nullptr;
        vosk::test::LoadCompany(&company_);
    }

    // A new paycheck of employee 100 for the week ending on the day before `check`.
    template <class Class = CEPaycheck>
    CEPaycheck& Paycheck(DATE check = Day(2026, 6, 5)) {
        // The template argument lets a test put in a subclass with overridden virtual methods
        // while still working through CEPaycheck&. The returned reference is backed by paycheck_
        // and should be used only until the next Paycheck() or LoadFresh() call, or until the test
        // releases it.
        CComObject<Class>* p = nullptr;
        EXPECT_EQ(CComObject<Class>::CreateInstance(&p), S_OK);
        // CreateInstance returns an object with a reference count of zero, so this AddRef is the
        // fixture's own reference. It has to come before the setters, since a temporary AddRef and
        // Release inside one of them would otherwise destroy the object.
        p->AddRef();
        if (paycheck_) paycheck_->Release();
        paycheck_ = p;
        EXPECT_EQ(p->put_Parent(Employee()), S_OK);
        EXPECT_EQ(p->put_co(B("TST")), S_OK);
        EXPECT_EQ(p->put_ID(B("100")), S_OK);
        EXPECT_EQ(p->put_checkDate(check), S_OK);
        // The period is the seven days from check - 11 to check - 5. For the default check of 5
        // June 2026 it runs from 25 to 31 May.
        EXPECT_EQ(p->put_beginDate(check - 11), S_OK);
        EXPECT_EQ(p->put_endDate(check - 5), S_OK);
        return *p;
    }
    // The amount comes first here because most tests give no hours, while AddDetail takes hours
    // before the amount. The line goes to the current paycheck_, so Paycheck() must have been
    // called.
    DetailPtr Add(const char* det, const char* code, double amount, double hours = 0) {
        return paycheck_->AddDetail(det, code, hours, amount);
    }

    // Lists the lines in collection order without filtering, so dropped lines appear as well and
    // the order in which a stage appends its lines is part of what the tests compare.
    std::vector<Row> Rows() {
        std::vector<Row> rows;
        CollectionPtr lines = paycheck_->GetDetailItems();
        LONG n = 0;
        lines->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            IKVTEntity* raw = nullptr;
            EXPECT_EQ(lines->get_ItemByIx(i, &raw), S_OK);
            // The collection hands out an owned reference: the inner EntityPtr adopts it, and
            // DetailPtr queries for the line interface. Both are released at the end of each
            // round.
            DetailPtr line(EntityPtr(raw, false));
            BSTR b = nullptr;
            Row r;
            line->get_det(&b);
            r.det = Take(b);
            line->get_detCode(&b);
            r.code = Take(b);
            line->get_amount(&r.amount);
            line->get_TransType(&b);
            r.transType = Take(b);
            // Just the presence of the value is kept, since the tests cannot know beforehand what
            // a stage writes there.
            line->get_relatedGuidfield(&b);
            r.linked = !Take(b).empty();
            rows.push_back(r);
        }
        return rows;
    }

    // One history paycheck of employee 100 on `date` with one line.
    static void History(const char* date, const char* det, const char* code, double amount) {
        // The counter runs on through the whole process, so every history paycheck gets its own
        // TRANS even when one test adds several. Twelve padded digits complete the 8-4-4-4-12
        // form: the first call gives a text ending in 000000000001.
        static int n = 0;
        char trans[64];
        std::snprintf(trans, sizeof trans, "00000000-0000-0000-0000-%012d", ++n);
        // The check row and its detail row share TRANS, which ties them together. Hours are
        // written as 0, so history adds amounts but no hours to the totals. std::to_string writes
        // six decimals, which bounds the precision a test can ask for.
        RunSql(std::string("INSERT INTO EPayHist (co, id, checkDate, TRANS) VALUES ('TST', '100', '") + date + "', '" +
               trans + "')\nINSERT INTO EPayHistDetail (TRANS, co, det, detCode, hours, amount) VALUES ('" + trans +
               "', 'TST', '" + det + "', '" + code + "', 0, " + std::to_string(amount) + ")");
    }
    // An employee deduction of employee 100 in force all of 2026.
    static void Deduction(const std::string& code, double rate, const std::string& more = "",
                          const std::string& values = "") {
        // `more` continues the column list and `values` the value list, so both must start with a
        // comma and name the same number of items in the same order. For example ", annualMaximum"
        // goes with ", 500".
        RunSql("INSERT INTO EDed (co, ID, dcode, calcCode, rate, frequency, startDate, endDate" + more +
               ") VALUES ('TST', '100', '" + code + "', 'FLAT', " + std::to_string(rate) +
               ", 'E', '2026-01-01', '2026-12-31'" + values + ")");
    }

    // One server world for the suite; inline lets it be defined inside the class.
    static inline vosk::test::EmployeeServerWorld world_;
    // Owned reference, filled by LoadCompany in SetUp() and replaced by LoadFresh().
    IKVTEntity* company_ = nullptr;
    // Owned reference to the paycheck that Add() and Rows() work on; null before the first
    // Paycheck() call and after a test has released it by hand.
    CEPaycheck* paycheck_ = nullptr;
};

// ------------------------------------------------------------------------------ calculation codes

TEST_F(MoneyStages, CalculationCodesSetTheLineAmount) {
    // The tested line starts with the amount 7, which tells two outcomes apart: a result of 7
    // means the amount was left alone, as with FLAT and multiplier 0, while 0 means the code was
    // worked out but its base came to nothing, as with "X%GRP".
    struct Case {
        const char* code;
        const char* det;
        const char* detCode;
        double rate;
        LONG multiplier;
        double expected;
    } cases[] = {
        {"%", "D", "GYM", 10, 0, 123.46},           // 10 % of the earnings 1234.56
        {"%GRP", "D", "GYM", 50, 0, 617.28},        // the code group's amount
        {"% GRP", "D", "GYM", 50, 0, 617.28},       // blanks after the sign
        {"X%GRP", "D", "GYM", 50, 0, 0},            // the key is the text after the first character: "%GRP"
        {"%EREG", "D", "GYM", 10, 0, 123.46},       // no group: a det letter and a code
        {"h(E REG)", "D", "GYM", 2.5, 0, 0},        // "E REG" names nothing
        {"H(EREG)", "D", "GYM", 2.5, 0, 100},       // 40 hours x 2.5
        {"h( EREG )", "D", "GYM", 2.5, 0, 100},
        {"H(EREGX", "D", "GYM", 2.5, 0, 100},       // the last character is dropped whatever it is
        {"H()", "D", "GYM", 25, 2, 50},             // three characters: the multiplier form
        {"FLAT", "D", "GYM", 25, 2, 50},            // multiplier 2 x rate 25, not rounded
        {"", "D", "GYM", 25.005, 2, 50.01},
        {"FLAT", "D", "GYM", 25, 0, 7},             // multiplier 0: the amount stays
        {"%H(EREG)", "D", "GYM", 10, 0, 0},         // a percent code, whatever else it holds
        {"FLAT", "D", "ADDB", 25, 2, -50},          // a type beginning "ADD" is negated
        {"%", "D", "ADDB", 10, 0, -123.46},
        {"%", "E", "TIPS", 10, 0, 124.16},          // earnings are never negated (the line's own 7 counts)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CEPaycheck& p = Paycheck();
        // The multiplier belongs to the paycheck, not to the line, so it is set anew on the
        // paycheck of each case.
        ASSERT_EQ(p.put_deductionMultiplier(c.multiplier), S_OK);
        // The base of the cases: 1234.56 over 40 hours. 10 % of it is 123.456, posted as 123.46;
        // 2.5 per hour gives 100.
        Add("E", "REG", 1234.56, 40);
        // This line is already on the paycheck when the code is evaluated. For TIPS, itself an
        // earning, the percentage therefore sees 1234.56 + 7 = 1241.56, and 10 % of that rounds to
        // 124.16.
        DetailPtr line = Add(c.det, c.detCode, 7);
        ASSERT_EQ(line->put_rate(c.rate), S_OK);
        EXPECT_EQ(p.EvaluateCalcCode(line, c.code), S_OK);
        double amount = 0;
        line->get_amount(&amount);
        // The tolerance is far below a cent, so a result that was not rounded where rounding is
        // expected, such as 123.456 for 123.46, still fails.
        EXPECT_NEAR(amount, c.expected, 1e-9);
        paycheck_->Release();
        paycheck_ = nullptr;
    }
}

// The amount is written before the deduction's type is looked up to decide on negation. When that
// lookup fails, the method returns the failure with the plain product 2 x 25 = 50 already on the
// line, so a caller must not take a failed call as having changed nothing.
TEST_F(MoneyStages, CalculationCodeOfAnUnknownDeductionFailsWithItsAmountUnnegated) {
    CEPaycheck& p = Paycheck();
    ASSERT_EQ(p.put_deductionMultiplier(2), S_OK);
    DetailPtr line = Add("D", "GYM", 0);
    line->put_rate(25);
    // The line is made with a code the company has and renamed afterwards, so that the failure
    // comes from the evaluation and not from adding the line.
    line->put_detCode(B("NOSUCH"));
    EXPECT_TRUE(FAILED(p.EvaluateCalcCode(line, "FLAT")));
    double amount = 0;
    line->get_amount(&amount);
    EXPECT_EQ(amount, 50);
}

// ------------------------------------------------------------------------------ type limits

TEST_F(MoneyStages, LimitCutAndGroup) {
    // The arguments are the limit, what was taken before and the amount asked. Here 500 - 480
    // leaves 20 of the 50. When the limit is reached or already passed the answer is 0, not a
    // negative amount.
    EXPECT_EQ(CEPaycheck::CutToLimit(500, 480, 50), 20);
    EXPECT_EQ(CEPaycheck::CutToLimit(500, 500, 50), 0);
    EXPECT_EQ(CEPaycheck::CutToLimit(500, 600, 50), 0);
    EXPECT_EQ(CEPaycheck::CutToLimit(500, 450, 50), 50);        // exactly at the limit: no cut
    EXPECT_EQ(CEPaycheck::CutToLimit(0, 10000, 50), 50);        // no limit
    EXPECT_EQ(CEPaycheck::CutToLimit(100, 33.333, 90), 66.67);  // the cut is rounded to cents
    // The arguments are the limit's own type, the list of types sharing it, and the type in
    // question. The own type is compared without regard to case, unlike the entries of the list.
    EXPECT_TRUE(CEPaycheck::InLimitGroup("401K", "403B", "401k"));
    EXPECT_TRUE(CEPaycheck::InLimitGroup("401K", "403B", "403B"));
    EXPECT_FALSE(CEPaycheck::InLimitGroup("401K", "403B", "403b"));  // shared types are exact
    // Entries are compared whole: "403" is the beginning of "403B" but not an entry of the list.
    EXPECT_FALSE(CEPaycheck::InLimitGroup("401K", "403B,HSA", "403"));
    // An empty type is not taken as a member of an empty list, so a deduction without a type does
    // not count against the limit.
    EXPECT_FALSE(CEPaycheck::InLimitGroup("401K", "", ""));
}

// The 2026 limits of elective deferrals (IRS Notice 2025-67): $24,500, $32,500 from age 50,
// $35,750 for ages 60 to 63; age counted at 31 December.
TEST_F(MoneyStages, DeferralLimitByAgeAtTheEndOfTheYear) {
    // The births sit on both sides of each border. Born on 1 January 1977 the employee is 49 at
    // the end of 2026, born one day earlier 50; 1966 and 1963 give 60 and 63, the ends of the
    // higher bracket, and 31 December 1962 gives 64, back at the ordinary catch-up.
    struct Case {
        const char* birth;
        double limit;
    } cases[] = {
        {"1980-07-01", 24500}, {"1977-01-01", 24500}, {"1976-12-31", 32500}, {"1967-06-01", 32500},
        {"1966-06-01", 35750}, {"1963-01-01", 35750}, {"1962-12-31", 32500}, {"1900-01-01", 32500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.birth);
        // The row changes under the company already loaded, without LoadFresh(), so the expected
        // limits also show that a new paycheck works from the birth date now stored.
        RunSql(std::string("UPDATE EInfo SET birthDate = '") + c.birth + "' WHERE co = 'TST' AND ID = '100'");
        CEPaycheck& p = Paycheck();
        EXPECT_EQ(p.LookupBracketAmount("401K", 5, 0), c.limit);
        paycheck_->Release();
        paycheck_ = nullptr;
    }
    // Without a birth date no age can be worked out, and the limit without a catch-up applies.
    // SetUp() restores the date for the next test.
    RunSql("UPDATE EInfo SET birthDate = NULL WHERE co = 'TST' AND ID = '100'");
    EXPECT_EQ(Paycheck().LookupBracketAmount("401K", 5, 0), 24500);
}

TEST_F(MoneyStages, BracketAmountWithoutARecordIsNoLimit) {
    CEPaycheck& p = Paycheck();
    // A type with no bracket gives 0, the value that CutToLimit treats as no limit, so such a
    // deduction is posted uncut.
    EXPECT_EQ(p.LookupBracketAmount("Other", 5, 1), 0);
    // The check date takes part in the choice of the record: the same type that gives 24500 on a
    // 2026 check gives 0 on one of June 2019.
    EXPECT_EQ(Paycheck(Day(2019, 6, 7)).LookupBracketAmount("401K", 5, 0), 0);
}

// ------------------------------------------------------------------------------ posting

TEST_F(MoneyStages, AnnualMaximumCutsTheDeduction) {
    // With 480 taken in March, 500 - 480 = 20 remains of the year's maximum, so 20 of the 50 asked
    // is posted.
    Deduction("GYM", 50, ", annualMaximum", ", 500");
    History("2026-03-06", "D", "GYM", 480);
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 1000, 40);
    // The argument picks the run: 1 posts the pretax deductions, 0 the others. GYM is not pretax,
    // so it belongs to this run.
    ASSERT_EQ(p.PostDeductions(0), S_OK);
    std::vector<Row> want = {{"E", "REG", 1000}, {"D", "GYM", 20}};
    EXPECT_EQ(Rows(), want);
}

// With the 500 already taken the amount is cut to 0, but the line is still added. Code that counts
// lines or looks for a deduction must expect such zero lines.
TEST_F(MoneyStages, AnnualMaximumReachedLeavesAZeroLine) {
    Deduction("GYM", 50, ", annualMaximum", ", 500");
    History("2026-03-06", "D", "GYM", 500);
    CEPaycheck& p = Paycheck();
    ASSERT_EQ(p.PostDeductions(0), S_OK);
    std::vector<Row> want = {{"D", "GYM", 0}};
    EXPECT_EQ(Rows(), want);
}

// The second run adds its line behind that of the first and neither repeats nor removes it. The
// paycheck has no earnings, and the flat amounts still post in full, so these postings are not
// held to the net pay.
TEST_F(MoneyStages, PretaxAndRegularDeductionsPostInTheirOwnRun) {
    Deduction("GYM", 12);
    Deduction("K401", 30);
    CEPaycheck& p = Paycheck();
    ASSERT_EQ(p.PostDeductions(1), S_OK);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"D", "K401", 30}}));
    ASSERT_EQ(p.PostDeductions(0), S_OK);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"D", "K401", 30}, {"D", "GYM", 12}}));
}

// Two separate reasons to skip a deduction: GYM is named in the paycheck's block list, and UNIF
// starts on 1 July, after the check of 5 June. Unlike a used-up maximum, both leave no line at
// all.
TEST_F(MoneyStages, BlockedOrOutOfDateDeductionsGetNoLine) {
    Deduction("GYM", 12);
    RunSql("INSERT INTO EDed (co, ID, dcode, calcCode, rate, frequency, startDate, endDate) "
           "VALUES ('TST', '100', 'UNIF', 'FLAT', 9, 'E', '2026-07-01', '2026-12-31')");
    CEPaycheck& p = Paycheck();
    // The block list holds codes each followed by a comma, including the last one.
    ASSERT_EQ(p.put_dedBlocks(B("GYM,")), S_OK);
    ASSERT_EQ(p.PostDeductions(0), S_OK);
    EXPECT_EQ(Rows(), std::vector<Row>{});
}

// The 402(g) limit of 2026 with 24,480 deferred earlier in the year: 20 of a 50 deferral is posted,
// and the 403(b) deferrals count against the same limit. From age 50 the catch-up leaves room.
TEST_F(MoneyStages, DeferralStopsAtTheYearsLimit) {
    Deduction("K401", 50);
    History("2026-03-06", "D", "K401", 24000);
    // This deferral has another code and another type than K401. It lowers the room to 24500 -
    // 24000 - 480 = 20 because the two types share one limit.
    History("2026-04-03", "D", "K403", 480);
    {
        CEPaycheck& p = Paycheck();
        ASSERT_EQ(p.PostDeductions(1), S_OK);
        EXPECT_EQ(Rows(), (std::vector<Row>{{"D", "K401", 20}}));
        paycheck_->Release();
        paycheck_ = nullptr;
    }
    // Born on this date the employee turns 50 on the last day of 2026, which raises the limit to
    // 32500. That leaves 8020, so the 50 is posted whole.
    RunSql("UPDATE EInfo SET birthDate = '1976-12-31' WHERE co = 'TST' AND ID = '100'");
    LoadFresh();
    CEPaycheck& p = Paycheck();
    ASSERT_EQ(p.PostDeductions(1), S_OK);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"D", "K401", 50}}));
}

// The 402(g) limit of 2026 ($24,500 before age 50, IRS Notice 2025-67) is one limit of the 401(k)
// and 403(b) deferrals: with 24,000 and 300 deferred earlier in the year, 200 is left for this
// check's two deferrals together. The 401(k) posts first (its code's priority) and the 403(b)
// gets what the 401(k) line left: 24,500 - 24,000 - 300 - the 401(k) line.
TEST_F(MoneyStages, DeferralsSharingALimitShareWhatIsLeftOfIt) {
    // Each case asks for two amounts against the same 200. The second posting has to count the
    // line that the first one has just put on this unsaved paycheck, not just the history;
    // otherwise 150 and 120 would both post whole and exceed the limit by 70.
    struct Case {
        double k401, k403;          // the deductions' rates (FLAT: the amounts asked)
        double posted401, posted403;
    } cases[] = {
        {100, 50, 100, 50},   // 150 of the 200 left: both whole
        {150, 50, 150, 50},   // exactly the 200 left: both whole
        {150, 120, 150, 50},  // the 403(b) is cut to 200 - 150
        {250, 120, 200, 0},   // the 401(k) takes the 200; nothing is left for the 403(b)
    };
    History("2026-03-06", "D", "K401", 24000);
    History("2026-04-03", "D", "K403", 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.k401 << " + " << c.k403);
        // The history above stays for every case, but the deductions must be replaced, or those of
        // the previous case would post too.
        RunSql("DELETE FROM EDed WHERE co = 'TST'");
        Deduction("K401", c.k401);
        Deduction("K403", c.k403);
        LoadFresh();
        CEPaycheck& p = Paycheck();
        ASSERT_EQ(p.PostDeductions(1), S_OK);
        // Even with nothing left, as in the last case, K403 gets its line with 0.
        EXPECT_EQ(Rows(), (std::vector<Row>{{"D", "K401", c.posted401}, {"D", "K403", c.posted403}}));
    }
}

// A deduction follows its company code as it stands: a code made pretax in the database between
// two checks of one loaded company moves the deduction to the pretax run of the second check.
TEST_F(MoneyStages, DeductionFollowsItsCodeChangedInTheDatabase) {
    // An ASSERT that fails returns from the test at once, so the code is restored by a destructor,
    // which runs on that way out as well. SetUp() does not reset CDed, and GYM left pretax would
    // break the later tests that expect it in the regular run.
    struct Restore {
        ~Restore() { RunSql("UPDATE CDed SET pretax = 0 WHERE co = 'TST' AND dcode = 'GYM'"); }
    } restore;
    Deduction("GYM", 12);
    {
        CEPaycheck& p = Paycheck();
        // The pretax run comes first and must add nothing while GYM is still a regular deduction;
        // the single line seen below comes from the second run.
        ASSERT_EQ(p.PostDeductions(1), S_OK);
        ASSERT_EQ(p.PostDeductions(0), S_OK);
        EXPECT_EQ(Rows(), (std::vector<Row>{{"D", "GYM", 12}}));
    }
    RunSql("UPDATE CDed SET pretax = 1 WHERE co = 'TST' AND dcode = 'GYM'");
    // LoadFresh() is deliberately not called: the point is that a new paycheck under the same
    // loaded company sees the changed code.
    CEPaycheck& p = Paycheck();
    ASSERT_EQ(p.PostDeductions(0), S_OK);
    EXPECT_EQ(Rows(), std::vector<Row>{});
    ASSERT_EQ(p.PostDeductions(1), S_OK);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"D", "GYM", 12}}));
}

// The payee's account has no prenote date yet: its line is the prenote.
TEST_F(MoneyStages, DeductionPaidToAPayeeGetsItsDepositLine) {
    // GARN is flagged as paid by direct deposit, and the bank columns of the employee's record
    // give the payee's account. No prenoteDate is written.
    Deduction("GARN", 75, ", bankAccount3rdParty, bankTransit3rdParty", ", '998877', '121000358'");
    CEPaycheck& p = Paycheck();
    ASSERT_EQ(p.PostDeductions(0), S_OK);
    // The link is on the deduction line, the type "M" on the deposit line. PPD23 with 0 is the
    // prenote form; an account already prenoted gets PPD22 with the amount instead.
    EXPECT_EQ(Rows(), (std::vector<Row>{{"D", "GARN", 75, "", true}, {"D", "PPD23", 0, "M"}}));
}

// Blocking direct deposit for the check stops the link as well as the deposit line. The deduction
// itself is still taken from the employee at its full 75.
TEST_F(MoneyStages, DeductionPaidToAPayeeOnABlockedCheckGetsNoDepositLine) {
    Deduction("GARN", 75);
    CEPaycheck& p = Paycheck();
    ASSERT_EQ(p.put_dirDepBlocked(1), S_OK);
    ASSERT_EQ(p.PostDeductions(0), S_OK);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"D", "GARN", 75}}));
}

// A paycheck whose calculation scripts fail.
class FailingScripts : public CEPaycheck {
public:
    // The posting reaches this override even for a deduction whose code is FLAT. It must return
    // this very code to its caller, so a fixed failure here shows whether the HRESULT gets through
    // unchanged.
    HRESULT EvaluateScriptCalcCode(IKVTEPaycheckDetail*, const CString&, IKVTEntity*) override { return DISP_E_EXCEPTION; }
};

TEST_F(MoneyStages, AFailingScriptCodeFailsThePosting) {
    Deduction("GYM", 12);
    CEPaycheck& p = Paycheck<FailingScripts>();
    EXPECT_EQ(p.PostDeductions(0), DISP_E_EXCEPTION);
}

// ------------------------------------------------------------------------------ arrears

TEST_F(MoneyStages, ArrearIsMadeUpFromTheNetPayLeft) {
    // The rate is 0, so the arrear of 100 is the amount in question. LOAN is the code set up with
    // makeup, which allows an arrear to be collected.
    Deduction("LOAN", 0, ", arrear", ", 100");
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 60, 8);
    ASSERT_EQ(p.MakeupShortfall(), S_OK);
    // Net pay of 60 covers part of the arrear. One line takes the 60 and an "X" line of -60 lowers
    // the arrear by as much, which leaves 40 owed.
    std::vector<Row> want = {{"E", "REG", 60}, {"D", "LOAN", 60}, {"D", "LOAN", -60, "X"}};
    EXPECT_EQ(Rows(), want);
}

TEST_F(MoneyStages, GoalThatLimitsTheMakeUpSettlesTheWholeArrear) {
    // The goal of 130 with 100 paid leaves 30. The check's own LOAN line below uses 10 of it, so
    // the make-up can take no more than 20.
    Deduction("LOAN", 0, ", arrear, goal, paidTowardsGoal", ", 50, 130, 100");
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 500, 40);
    Add("D", "LOAN", 10);
    ASSERT_EQ(p.MakeupShortfall(), S_OK);
    // Just 20 is collected, but the "X" line clears the full arrear of 50: once the goal is met,
    // the remaining 30 is no longer owed.
    std::vector<Row> want = {{"E", "REG", 500}, {"D", "LOAN", 10}, {"D", "LOAN", 20}, {"D", "LOAN", -50, "X"}};
    EXPECT_EQ(Rows(), want);
}

// Without a goal, an annual maximum that leaves nothing to take does not write the arrear off.
TEST_F(MoneyStages, ArrearIsNotWrittenOffWhenNothingIsCollected) {
    // The year's 300 was already taken in March, so nothing can be collected from the arrear of
    // 100, although the net pay of 500 would cover it.
    Deduction("LOAN", 0, ", arrear, annualMaximum", ", 100, 300");
    History("2026-03-06", "D", "LOAN", 300);
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 500, 40);
    ASSERT_EQ(p.MakeupShortfall(), S_OK);
    // Both lines are still posted, with 0. An "X" line of -100 here would forgive a debt that was
    // not paid, which is how this case differs from a goal that has been met.
    std::vector<Row> want = {{"E", "REG", 500}, {"D", "LOAN", 0}, {"D", "LOAN", 0, "X"}};
    EXPECT_EQ(Rows(), want);
}

TEST_F(MoneyStages, NoMakeUpWithoutNetPayOrOnSpecialKindsOfCheck) {
    Deduction("LOAN", 0, ", arrear", ", 100");
    {
        // A paycheck without earnings has no net pay to collect from, and then not even zero lines
        // are added.
        CEPaycheck& p = Paycheck();
        ASSERT_EQ(p.MakeupShortfall(), S_OK);
        EXPECT_TRUE(Rows().empty());
        paycheck_->Release();
        paycheck_ = nullptr;
    }
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 500, 40);
    // Now there is net pay enough for the arrear, so the attribute "Rev" alone has to keep the
    // make-up away.
    ASSERT_EQ(p.put_CheckAttributes(B("Rev")), S_OK);
    ASSERT_EQ(p.MakeupShortfall(), S_OK);
    EXPECT_EQ(Rows().size(), 1u);
}

// ------------------------------------------------------------------------------ matching deductions

TEST_F(MoneyStages, EarningsWithAMatchingDeductionAreTakenBack) {
    // TIPS names UNIF as its matching deduction, so its 500 is taken back by a deduction of the
    // same size. REG names none and adds nothing.
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 800, 40);
    Add("E", "TIPS", 500, 40);
    // The dropped line must not be matched: counting it would take back 570 instead of 500.
    DetailPtr dropped = Add("E", "TIPS", 70);
    dropped->put_IsDropped(1);
    ASSERT_EQ(p.PostMatchingDeductions(), S_OK);
    std::vector<Row> rows = Rows();
    // Three lines were added, the dropped one included, and the stage appends one. The ASSERT
    // keeps rows[3] from being read past the end when no line was posted.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3], (Row{"D", "UNIF", 500, "Z"}));
}

// The block list is checked against the code of the matching deduction, UNIF, and not against the
// earning that causes it. The earning stays without its counterpart.
TEST_F(MoneyStages, BlockedMatchingDeductionIsNotPosted) {
    CEPaycheck& p = Paycheck();
    Add("E", "TIPS", 500, 40);
    ASSERT_EQ(p.put_dedBlocks(B("UNIF,")), S_OK);
    ASSERT_EQ(p.PostMatchingDeductions(), S_OK);
    EXPECT_EQ(Rows().size(), 1u);
}

// ------------------------------------------------------------------------------ tax make-up

TEST_F(MoneyStages, FirstTaxMakeUpCreatesTheCodeAndTheDeduction) {
    CEPaycheck& p = Paycheck();
    // Starting at -1, which is neither answer, shows that the call really wrote the flag.
    LONG enabled = -1;
    // SITW is set up with autoMakeup, and the company has no make-up code for it yet. The call
    // creates the company code, named "T" plus the tax code, then the employee's deduction, and
    // puts a line on the paycheck.
    EXPECT_EQ(p.I_TaxAutoMakeup(B("SITW"), 25.004, &enabled), S_OK);
    EXPECT_EQ(enabled, 1);
    // The amount is negated, so the deduction gives money back to the employee, and is rounded to
    // cents on the line: 25.004 becomes -25.
    EXPECT_EQ(Rows(), (std::vector<Row>{{"D", "TSITW", -25}}));
    EXPECT_EQ(QueryText("SELECT description FROM CDed WHERE co = 'TST' AND dcode = 'TSITW'"), "SITW Tax Makeup");
    // Reads the new deduction through the employee object of this paycheck, which shows that it is
    // in the loaded collection for the check date.
    CollectionPtr deductions(vosk::paysetup::AsCollection(vosk::paysetup::LateCall(p.GetEmployee(), "Deductions")));
    IKVTEntity* raw = nullptr;
    ASSERT_EQ(deductions->get_ItemByKeyDate(B("TSITW"), Day(2026, 6, 5), &raw), S_OK);
    _com_ptr_t<IKVTEDed> ded(EntityPtr(raw, false));
    double goal = 0, paid = 0, rate = 0;
    ded->get_goal(&goal);
    ded->get_paidTowardsGoal(&paid);
    ded->get_rate(&rate);
    // The goal and the amount paid keep the unrounded 25.004, while the line carries 25.00. Anyone
    // comparing the two must allow for that fraction of a cent.
    EXPECT_EQ(goal, 25.004);
    EXPECT_EQ(paid, 25.004);
    EXPECT_EQ(rate, 100);
    BSTR code = nullptr;
    ded->get_calcCode(&code);
    EXPECT_EQ(Take(code), "%");
}

// FIT is not among the taxes set up with autoMakeup here. The answer is S_FALSE, which SUCCEEDED()
// accepts, so a caller has to look at the flag or the exact code to tell the two outcomes apart.
TEST_F(MoneyStages, TaxWithoutMakeUpChangesNothing) {
    CEPaycheck& p = Paycheck();
    LONG enabled = -1;
    EXPECT_EQ(p.I_TaxAutoMakeup(B("FIT"), 25, &enabled), S_FALSE);
    EXPECT_EQ(enabled, 0);
    EXPECT_TRUE(Rows().empty());
}

// ------------------------------------------------------------------------------ direct deposits

// One deposit account of employee 100, in force and prenoted since 2020.
struct Account {
    // The deposits are worked through by sequence, and a sequence may occur twice.
    int sequence;
    // The amount code: "%" takes a share of what is left, "Flat" a fixed amount, and "Flat-"
    // deposits what exceeds the amount, leaving that amount in the pay.
    const char* kind;
    double amount;
};
// Replaces the accounts instead of adding to them, so a loop can call it once per case. The
// prenote date lies years before the checks, so these accounts take real deposits and not
// prenotes.
void AddAccounts(const std::vector<Account>& accounts) {
    RunSql("DELETE FROM EDirDep WHERE co = 'TST'");
    for (const Account& a : accounts)
        RunSql("INSERT INTO EDirDep (co, ID, sequence, amountCode, amount, checking, transit, account, startDate, "
               "prenoteDate) VALUES ('TST', '100', " + std::to_string(a.sequence) + ", '" + a.kind + "', " +
               std::to_string(a.amount) + ", 1, '121000358', '5555', '2020-01-01', '2020-01-02')");
}

TEST_F(MoneyStages, NetPayIsSpreadOverTheDeposits) {
    // A percentage applies to what the earlier deposits left: 50 % of 1000 is 500, then 50 % of
    // the remaining 500 is 250. A flat 800 against 500 is cut to 500 and leaves nothing for the
    // second account. "Flat-" with 100 deposits 80 of 180, and of a net of 80 nothing.
    struct Case {
        const char* name;
        std::vector<Account> accounts;
        double net;
        std::vector<double> deposits;
    } cases[] = {
        {"two halves of what is left", {{1, "%", 50}, {2, "%", 50}}, 1000, {500, 250}},
        {"flat above the net", {{1, "Flat", 800}, {2, "Flat", 100}}, 500, {500}},
        {"leave flat above the net", {{1, "Flat-", 100}}, 80, {}},
        {"leave flat", {{1, "Flat-", 100}}, 180, {80}},
        {"below a cent", {{1, "Flat", 0.004}}, 100, {}},
        {"same sequence twice", {{1, "Flat", 10}, {1, "Flat", 20}}, 100, {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddAccounts(c.accounts);
        // The accounts have just been replaced, so the company is loaded again before the paycheck
        // is made.
        LoadFresh();
        CEPaycheck& p = Paycheck();
        Add("E", "REG", c.net, 40);
        ASSERT_EQ(p.DirectDeposits(), S_OK);
        std::vector<double> got;
        // PPD22 marks a deposit to a checking account that is past its prenote. Counting just
        // those leaves out the earnings line and would show an account wrongly treated as new as a
        // missing deposit.
        for (const Row& r : Rows())
            if (r.code == "PPD22") got.push_back(r.amount);
        EXPECT_EQ(got, c.deposits);
    }
}

TEST_F(MoneyStages, BlockListsNameWholeSequences) {
    // Sequence 12 is there because "DD1" is also the beginning of "DD12". Blocking 1 and 2 must
    // leave 12 alone, and blocking 12 must leave 1 and 2 alone, so the names have to be compared
    // up to the comma.
    AddAccounts({{1, "Flat", 10}, {2, "Flat", 20}, {12, "Flat", 40}});
    struct Case {
        const char* blocks;
        std::vector<double> deposits;
    } cases[] = {{"DD1,DD2,", {40}}, {"DD12,", {10, 20}}, {"", {10, 20, 40}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        CEPaycheck& p = Paycheck();
        Add("E", "REG", 1000, 40);
        // The list is set on the paycheck and not on the accounts, so the cases can share one
        // loaded company.
        ASSERT_EQ(p.put_dirDepBlocks(B(c.blocks)), S_OK);
        ASSERT_EQ(p.DirectDeposits(), S_OK);
        std::vector<double> got;
        for (const Row& r : Rows())
            if (r.code == "PPD22") got.push_back(r.amount);
        EXPECT_EQ(got, c.deposits);
        paycheck_->Release();
        paycheck_ = nullptr;
    }
}

TEST_F(MoneyStages, AccountInPrenoteGetsOneZeroLine) {
    // Both accounts were prenoted in the days just before the check of 5 June, so they cannot take
    // money yet even though each asks for 100 %. The second has checking 0 and is a savings
    // account.
    RunSql("INSERT INTO EDirDep (co, ID, sequence, amountCode, amount, checking, startDate, prenoteDate) VALUES "
           "('TST', '100', 1, '%', 100, 1, '2020-01-01', '2026-06-01')\n"
           "INSERT INTO EDirDep (co, ID, sequence, amountCode, amount, checking, startDate, prenoteDate) VALUES "
           "('TST', '100', 2, '%', 100, 0, '2020-01-01', '2026-06-02')");
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 1000, 40);
    ASSERT_EQ(p.DirectDeposits(), S_OK);
    // The code depends on the kind of account: PPD23 for checking and PPD33 for savings. The 1000
    // stays in the net pay, and unlike a payee's prenote these lines have no "M".
    EXPECT_EQ(Rows(), (std::vector<Row>{{"E", "REG", 1000}, {"D", "PPD23", 0}, {"D", "PPD33", 0}}));
}

// The account is still in its prenote time, as in the test before, so this shows that the block
// stops the zero prenote lines too and not just the deposits.
TEST_F(MoneyStages, BlockedCheckGetsNoDepositOfAnyKind) {
    RunSql("INSERT INTO EDirDep (co, ID, sequence, amountCode, amount, checking, startDate, prenoteDate) VALUES "
           "('TST', '100', 1, '%', 100, 1, '2020-01-01', '2026-06-01')");
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 1000, 40);
    ASSERT_EQ(p.put_dirDepBlocked(1), S_OK);
    ASSERT_EQ(p.DirectDeposits(), S_OK);
    EXPECT_EQ(Rows().size(), 1u);
}

// A payee account with its prenote date takes the deposit; one still to be prenoted gets a line
// that stays at 0.
TEST_F(MoneyStages, PayeePaymentsAreLinkedAndSettled) {
    // The prenote date in January is well before the check, so the payee's account takes the real
    // amount.
    Deduction("GARN", 75, ", bankAccount3rdParty, bankTransit3rdParty, prenoteDate",
              ", '998877', '121000358', '2026-01-02'");
    {
        CEPaycheck& p = Paycheck();
        Add("E", "REG", 1000, 40);
        Add("D", "GARN", 75);
        Add("D", "GARN", 0);  // nothing to pay: not linked
        ASSERT_EQ(p.DirectDeposits(), S_OK);
        // One deposit of 75 answers the one line that has something to pay. The link marks that
        // deduction line, and the deposit line carries "M".
        std::vector<Row> want = {{"E", "REG", 1000}, {"D", "GARN", 75, "", true}, {"D", "GARN", 0},
                                 {"D", "PPD22", 75, "M"}};
        EXPECT_EQ(Rows(), want);
        paycheck_->Release();
        paycheck_ = nullptr;
    }
    // Without the prenote date the same payee has to be prenoted first: the deduction of 75 is
    // still taken and linked, but the deposit line is PPD23 with 0.
    RunSql("UPDATE EDed SET prenoteDate = NULL WHERE co = 'TST' AND ID = '100' AND dcode = 'GARN'");
    LoadFresh();
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 1000, 40);
    Add("D", "GARN", 75);
    ASSERT_EQ(p.DirectDeposits(), S_OK);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"E", "REG", 1000}, {"D", "GARN", 75, "", true}, {"D", "PPD23", 0, "M"}}));
}

// The bank account is kept on the employee's deduction record. A GARN line entered without one has
// nowhere to go, and the stage passes over it with S_OK instead of failing the check.
TEST_F(MoneyStages, PayeeWithoutADeductionRecordIsLeftUnlinked) {
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 1000, 40);
    Add("D", "GARN", 75);
    ASSERT_EQ(p.DirectDeposits(), S_OK);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"E", "REG", 1000}, {"D", "GARN", 75}}));
}

// ------------------------------------------------------------------------------ 401(k) match

TEST_F(MoneyStages, EmployerMatchFlatOrTiered) {
    // Compensation is 2000. Flat matches 50 % of the deferral up to 3 % of pay: 100 gives 50,
    // while 200 would give 100 and is held at 60. Tiered matches the first 60 of deferral (3 %) at
    // 100 % and the next 40 (2 %) at 50 %: 60 + 20 = 80. With the first tier at 0 just the 20
    // remains.
    struct Case {
        const char* name;
        const char* method;
        double match1, pay1, match2, pay2;
        double deferral;
        double expected;
    } cases[] = {
        {"flat", "Flat", 50, 3, 0, 0, 100, 50},
        {"flat capped", "Flat", 50, 3, 0, 0, 200, 60},
        {"tiered", "Tiered", 100, 3, 50, 2, 100, 80},
        {"tiered within the first tier", "Tiered", 100, 3, 50, 2, 30, 30},
        {"first tier without a match", "Tiered", 0, 3, 50, 2, 100, 20},
        {"no deferral", "Tiered", 100, 3, 50, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql("DELETE FROM C401kPlan WHERE co = 'TST'");
        // The codes of the plan start with the kind of line: 'EMATCH' is the earning MATCH and
        // 'DK401' the deduction K401. The compensation is given by the group 'GRP', which holds
        // REG.
        RunSql(std::string("INSERT INTO C401kPlan (co, matchMethod, matchPercent1, percentOfPay1, matchPercent2, "
                           "percentOfPay2, matchCode, compensationCode, deferralCode, matchAgency) VALUES ('TST', '") +
               c.method + "', " + std::to_string(c.match1) + ", " + std::to_string(c.pay1) + ", " +
               std::to_string(c.match2) + ", " + std::to_string(c.pay2) + ", 'EMATCH', 'GRP', 'DK401', 'SELF')");
        LoadFresh();
        CEPaycheck& p = Paycheck();
        Add("E", "REG", 2000, 80);
        // For the case without a deferral no K401 line is added at all, so the stage has to cope
        // with finding none.
        if (c.deferral) Add("D", "K401", c.deferral);
        ASSERT_EQ(p.Do401kMatch(), S_OK);
        std::vector<Row> rows = Rows();
        ASSERT_FALSE(rows.empty());
        // The match is the last line, and it is posted even when it comes to 0, as without a
        // deferral.
        EXPECT_EQ(rows.back(), (Row{"E", "MATCH", c.expected}));
        paycheck_->Release();
        paycheck_ = nullptr;
    }
}

TEST_F(MoneyStages, NoMatchWithoutAPlanOrWhenStopped) {
    {
        CEPaycheck& p = Paycheck();
        Add("D", "K401", 100);
        ASSERT_EQ(p.Do401kMatch(), S_OK);
        EXPECT_EQ(Rows().size(), 1u);
        paycheck_->Release();
        paycheck_ = nullptr;
    }
    // With stopAtLimit set the stage adds no line, not even the zero line that a running plan
    // without deferrals gets.
    RunSql("INSERT INTO C401kPlan (co, matchMethod, stopAtLimit, matchPercent1, percentOfPay1, matchCode, "
           "compensationCode, deferralCode) VALUES ('TST', 'Flat', 1, 50, 3, 'EMATCH', 'GRP', 'DK401')");
    LoadFresh();
    CEPaycheck& p = Paycheck();
    Add("D", "K401", 100);
    ASSERT_EQ(p.Do401kMatch(), S_OK);
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(MoneyStages, MatchCodeThatIsNoEarningFailsTheStage) {
    // The match code here is 'MATCH' without the leading kind letter that 'EMATCH' has, so it does
    // not name an earning. The stage must fail and not quietly leave the employer's match out.
    RunSql("INSERT INTO C401kPlan (co, matchMethod, matchPercent1, percentOfPay1, matchCode, compensationCode, "
           "deferralCode) VALUES ('TST', 'Flat', 50, 3, 'MATCH', 'GRP', 'DK401')");
    CEPaycheck& p = Paycheck();
    Add("D", "K401", 100);
    EXPECT_TRUE(FAILED(p.Do401kMatch()));
}

}  // namespace

namespace {

// ------------------------------------------------------------------------------ to-date totals

// The figures of one entry of an employee to-date kind at a date.
struct Totals {
    // For a tax line the hours figure and the taxable figure come from the line's hours and rate,
    // as the first test below shows.
    double hours, taxable, amount;
};
// Fetches the collection by the name of its kind, with the date as argument, so one helper serves
// YTD, QTD and the rest. The lookup is expected to succeed even for a code with nothing posted,
// whose figures then read 0.
Totals EntryOf(IKVTEntity* employee, const char* kind, DATE date, const char* det, const char* code) {
    // The variant is typed VT_DATE explicitly: DATE is a plain double in C++, and without the type
    // it would travel as a number instead of a date.
    CollectionPtr c = vosk::paysetup::AsCollection(vosk::paysetup::LateCall(employee, kind, {_variant_t(date, VT_DATE)}));
    IKVTEntity* raw = nullptr;
    EXPECT_EQ(c->get_ItemByKey2(B(det), B(code), &raw), S_OK);
    EntityPtr e(raw, false);
    Totals t{};
    e->get_FieldDouble(B("hours"), &t.hours);
    e->get_FieldDouble(B("taxable"), &t.taxable);
    e->get_FieldDouble(B("amount"), &t.amount);
    return t;
}

TEST_F(MoneyStages, LinesAreAddedIntoTheToDateTotals) {
    // Paid in March, this counts in the year of the June check but not in its quarter, month or
    // day.
    History("2026-03-06", "E", "REG", 500);
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 100, 8);
    Add("E", "REG", 20.5, 1);
    // A tax line with hours 100 and rate 90: the entry takes them as its hours and taxable
    // figures, next to the amount of 12.5.
    DetailPtr tax = Add("T", "FIT", 12.5, 100);
    tax->put_rate(90);
    Add("D", "GYM", 5);
    DetailPtr dropped = Add("E", "REG", 50, 2);
    dropped->put_IsDropped(1);
    ASSERT_EQ(p.UpdateYearToDates(0), S_OK);
    EntityPtr employee = p.GetEmployee();
    DATE check = Day(2026, 6, 5);
    // The earnings lines add 100 + 20.5 = 120.5, and YTD has the 500 of March on top. The dropped
    // 50 with its 2 hours appears nowhere, so the hours stay at 8 + 1 = 9 in each kind.
    struct Case {
        const char* kind;
        double regAmount;
    } cases[] = {{"YTD", 620.5}, {"QTD", 120.5}, {"MTD", 120.5}, {"DTD", 120.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Totals reg = EntryOf(employee, c.kind, check, "E", "REG");
        EXPECT_NEAR(reg.amount, c.regAmount, 1e-9);
        EXPECT_NEAR(reg.hours, 9, 1e-9);
        EXPECT_EQ(reg.taxable, 0);
        Totals fit = EntryOf(employee, c.kind, check, "T", "FIT");
        EXPECT_EQ(fit.hours, 100);
        EXPECT_EQ(fit.taxable, 90);
        EXPECT_EQ(fit.amount, 12.5);
        EXPECT_EQ(EntryOf(employee, c.kind, check, "D", "GYM").amount, 5);
    }
    // The SS family is left alone unless the company keeps it.
    EXPECT_EQ(EntryOf(employee, "SSYTD", check, "E", "REG").amount, 500);
}

// The argument 1 leaves out deduction lines, but earnings are still added despite the name of the
// test.
TEST_F(MoneyStages, TaxesOnlyLeavesDeductionsOut) {
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 100, 8);
    Add("D", "GYM", 5);
    ASSERT_EQ(p.UpdateYearToDates(1), S_OK);
    EntityPtr employee = p.GetEmployee();
    EXPECT_EQ(EntryOf(employee, "YTD", Day(2026, 6, 5), "E", "REG").amount, 100);
    EXPECT_EQ(EntryOf(employee, "YTD", Day(2026, 6, 5), "D", "GYM").amount, 0);
}

// A total is kept as its text would give it (15 significant digits): 0.1 + 0.2 is 0.3, not the
// binary sum's 0.30000000000000004.
TEST_F(MoneyStages, ToDateSumsKeepTheRoundingOfTheirText) {
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 0.1, 0.1);
    Add("E", "REG", 0.2, 0.2);
    ASSERT_EQ(p.UpdateYearToDates(0), S_OK);
    EntityPtr employee = p.GetEmployee();
    for (const char* kind : {"YTD", "QTD", "MTD", "DTD"}) {
        SCOPED_TRACE(kind);
        Totals reg = EntryOf(employee, kind, Day(2026, 6, 5), "E", "REG");
        // Compared exactly on purpose: a tolerance would hide the very last-digit difference this
        // test is about.
        EXPECT_EQ(reg.amount, 0.3);
        EXPECT_EQ(reg.hours, 0.3);
    }
}

// A line that adds nothing still leaves the figure as its text reads back: the history's binary
// sum 0.1 + 0.2 becomes 0.3.
TEST_F(MoneyStages, ALineAddingNothingLeavesTheHistorysSumAsItsText) {
    // Neither value has an exact binary form, and their sum differs from 0.3 in the last digit.
    // The line of 0 below still has to trigger the rewriting of that figure.
    History("2026-03-06", "E", "REG", 0.1);
    History("2026-03-13", "E", "REG", 0.2);
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 0, 0);
    ASSERT_EQ(p.UpdateYearToDates(0), S_OK);
    Totals reg = EntryOf(p.GetEmployee(), "YTD", Day(2026, 6, 5), "E", "REG");
    EXPECT_EQ(reg.amount, 0.3);
    EXPECT_EQ(reg.hours, 0);
    EXPECT_EQ(reg.taxable, 0);
}

// Every figure a posting keeps is the sum of what the record held and the line's figure as its
// 15-digit text reads back, whether the sum is a plain cents figure, has more decimals than a
// cents figure, or is beyond ten thousand million.
TEST_F(MoneyStages, PostedSumsAreTheirTextsReadBack) {
    // Each case uses a code of its own, so the entries stay apart on the single paycheck. C6 and
    // C7 are the large figures, C4, C5 and C8 have more than two decimals, C3 is negative and C9
    // comes back to zero.
    struct Case {
        const char* code;
        double first, second;
    } cases[] = {
        {"C1", 1234.56, 0.01},        {"C2", 0.07, 0.01},           {"C3", -19.99, 5.25},
        {"C4", 1.0 / 3, 1.0 / 3},     {"C5", 0.12345, 0.00001},     {"C6", 123456789012.5, 0.25},
        {"C7", 98765432109.87, 0.06}, {"C8", 1e-7, 2e-7},           {"C9", 0.1, -0.1},
    };
    CEPaycheck& p = Paycheck();
    for (const Case& c : cases) {
        ASSERT_EQ(p.AddToDateTotals("T", c.code, c.first, c.first, c.first), S_OK);
        // The second posting adds 0 to the taxable figure, the middle one of the three, so that
        // must stay at the first value as its text reads back.
        ASSERT_EQ(p.AddToDateTotals("T", c.code, c.second, 0, c.second), S_OK);
    }
    // Writes 15 significant digits and parses them again, the rule the kept figures follow.
    auto readBack = [](double sum) {
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", sum);
        return std::strtod(text, nullptr);
    };
    EntityPtr employee = p.GetEmployee();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Rounding happens after each posting, not once at the end, and the difference shows. For
        // C4 the first figure becomes 0.333333333333333, and adding 1/3 gives 0.666666666666666;
        // rounding just the final sum would give 0.666666666666667.
        const double expected = readBack(readBack(c.first) + c.second);
        for (const char* kind : {"YTD", "DTD"}) {
            Totals t = EntryOf(employee, kind, Day(2026, 6, 5), "T", c.code);
            EXPECT_EQ(t.amount, expected) << kind;
            EXPECT_EQ(t.hours, expected) << kind;
            EXPECT_EQ(t.taxable, readBack(c.first)) << kind;
        }
    }
}

// A company that keeps the SS totals has each line posted to them as well, on top of what the
// number's history holds.
TEST_F(MoneyStages, LinesAreAddedIntoTheSSTotalsWhenTheCompanyKeepsThem) {
    History("2026-03-06", "E", "REG", 500);
    // The flag is on the company row, which SetUp() does not reset, and the company is loaded
    // again below so that it is seen.
    RunSql("UPDATE Company SET useSSYTD = 1 WHERE co = 'TST'");
    LoadFresh();
    CEPaycheck& p = Paycheck();
    Add("E", "REG", 100, 8);
    Add("D", "GYM", 5);
    // The result is kept and checked after the flag has been cleared. An ASSERT placed here would
    // return at once on failure and leave the flag set for the tests that follow.
    const HRESULT hr = p.UpdateYearToDates(0);
    RunSql("UPDATE Company SET useSSYTD = 0 WHERE co = 'TST'");
    ASSERT_EQ(hr, S_OK);
    EntityPtr employee = p.GetEmployee();
    const DATE check = Day(2026, 6, 5);
    // The 500 from March plus this check's 100. The shorter periods checked below hold the 100
    // alone.
    EXPECT_EQ(EntryOf(employee, "SSYTD", check, "E", "REG").amount, 600);
    for (const char* kind : {"SSQTD", "SSMTD", "SSDTD", "DTD"}) {
        SCOPED_TRACE(kind);
        Totals reg = EntryOf(employee, kind, check, "E", "REG");
        EXPECT_EQ(reg.amount, 100);
        EXPECT_EQ(reg.hours, 8);
        EXPECT_EQ(EntryOf(employee, kind, check, "D", "GYM").amount, 5);
    }
    EXPECT_EQ(EntryOf(employee, "YTD", check, "E", "REG").amount, 600);
}

}  // namespace

namespace {

// ------------------------------------------------------------------------------ COVID leave caps

TEST_F(MoneyStages, LeavePayBeyondWhatTheMaximumLeavesMovesToTheOverEarning) {
    // Of the maximum of 500, the history has used 400, which leaves 100 for this check.
    History("2026-03-06", "E", "CSS", 400);
    CEPaycheck& p = Paycheck();
    Add("E", "CSS", 80, 8);
    Add("E", "REG", 500, 40);
    Add("E", "CSS", 60, 6);
    // A dropped line is neither counted against the maximum nor cut. It keeps its 30 and shows up
    // with the type "X".
    DetailPtr dropped = Add("E", "CSS", 30, 3);
    dropped->put_IsDropped(1);
    p.CapCovidLeaveEarnings("COVID Sick Self", 500);
    // The lines are served in order: 80 fits into the 100, then 20 of the next 60. The other 40
    // moves to one new line of the over earning at the end, so the total pay is unchanged. REG has
    // another type and plays no part.
    std::vector<Row> want = {{"E", "CSS", 80}, {"E", "REG", 500}, {"E", "CSS", 20}, {"E", "CSS", 30, "X"},
                             {"E", "CSST", 40}};
    EXPECT_EQ(Rows(), want);
}

// The maximum runs across the turn of the year: 511 - 450 = 61 is left for the check of March
// 2021, and 39 of the 100 goes to the over earning. A count limited to the check's own year would
// have let the whole 100 stand.
TEST_F(MoneyStages, LeaveCapOfA2021CheckCountsThe2020Pay) {
    History("2020-11-06", "E", "CSS", 450);
    CEPaycheck& p = Paycheck(Day(2021, 3, 5));
    Add("E", "CSS", 100, 8);
    p.CapCovidLeaveEarnings("COVID Sick Self", 511);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"E", "CSS", 61}, {"E", "CSST", 39}}));
}

TEST_F(MoneyStages, LeaveCapWithinTheMaximumOrWithoutOverEarning) {
    CEPaycheck& p = Paycheck();
    Add("E", "CSS", 100, 8);
    p.CapCovidLeaveEarnings("COVID Sick Self", 511);
    EXPECT_EQ(Rows().size(), 1u);
    // No earning of the type "COVID Family T" is set up, so there is nowhere to move an excess to.
    // The method throws _com_error in that case, and a caller has to be ready for it.
    Add("E", "CFAM", 100, 8);
    EXPECT_THROW(p.CapCovidLeaveEarnings("COVID Family", 50), _com_error);
    // The same line within the maximum does not throw: the over earning matters just when there is
    // an excess.
    EXPECT_NO_THROW(p.CapCovidLeaveEarnings("COVID Family", 500));
}

// The credit checks find the employee's credit tax under any of its codes (here the second sick
// code, with its key in lower case and padded as the lookup by key allows), and the table's
// maximum caps the leave; the family check, whose codes the employee lacks, changes nothing. The
// same whether each check reads the taxes' keys or the four share one read.
TEST_F(MoneyStages, CreditCheckFindsTheEmployeesCreditTaxUnderAnyOfItsCodes) {
    // The maximum of 500 is amount1 of the tax table row in force on the check date. The
    // employee's tax row spells the code as 'c43s-cr ', so an exact text comparison with 'C43S-CR'
    // would miss it.
    RunSql(
        "INSERT INTO STaxCode (tcode, description, taxType, defaultPriority) VALUES ('C43S-CR', 'Sick credit', 'ER', 90)\n"
        "INSERT INTO STaxCodeDetail (tcode, startDate) VALUES ('C43S-CR', '2000-01-01')\n"
        "INSERT INTO STaxTable (tcode, filingStatus, startDate, endDate, methodCode, rate, formula, amount1, amount2, "
        "roundingDigits, source) VALUES ('C43S-CR', 'N/A', '2026-01-01', '2026-12-31', '', 0, 'NONE', 500, 0, 2, 'test')\n"
        "INSERT INTO ETax (co, ID, tcode, filingStatus, startDate, endDate) VALUES "
        "('TST', '100', 'c43s-cr ', 'N/A', '2020-01-01', '2100-12-31')");
    LoadFresh();
    History("2026-03-06", "E", "CSS", 400);
    for (bool together : {false, true}) {
        SCOPED_TRACE(together ? "the four checks at once" : "each check alone");
        CEPaycheck& p = Paycheck();
        Add("E", "CSS", 150, 12);
        // So large that a cap wrongly applied to family leave would be sure to change it.
        Add("E", "CFAM", 100000, 8);
        if (together) {
            p.CheckCovidCredits();
        } else {
            EXPECT_EQ(p.CheckCovidSickCredit(), S_OK);
            EXPECT_EQ(p.CheckCovidFamilyCredit(), S_OK);
        }
        // 500 - 400 leaves 100 of the sick pay, and 50 goes to the over earning. Both rounds must
        // give these rows; each gets a new paycheck, and the history is not changed by the first.
        EXPECT_EQ(Rows(), (std::vector<Row>{{"E", "CSS", 100}, {"E", "CFAM", 100000}, {"E", "CSST", 50}}));
    }
    // SetUp() does not clear ETax, so the row is deleted here. The next test relies on the
    // employee having no credit tax.
    RunSql("DELETE FROM ETax WHERE co = 'TST' AND ID = '100' AND tcode = 'c43s-cr '");
}

TEST_F(MoneyStages, CreditChecksWithoutACreditTaxChangeNothing) {
    CEPaycheck& p = Paycheck();
    // An amount far above the maximums used in these tests, so a cap applied without a credit tax
    // would show as a second line.
    Add("E", "CSS", 100000, 8);
    EXPECT_EQ(p.CheckCovidSickCredit(), S_OK);
    EXPECT_EQ(p.CheckCovidFamilyCredit(), S_OK);
    EXPECT_EQ(p.CheckCovidArpaSickCredit(), S_OK);
    EXPECT_EQ(p.CheckCovidArpaFamilyCredit(), S_OK);
    p.CheckCovidCredits();
    EXPECT_EQ(Rows().size(), 1u);
}

// ------------------------------------------------------------------------------ agencies

std::string Messages(IKVTProgressCollector* c) {
    BSTR b = nullptr;
    c->get_Message(&b);
    return Take(b);
}

TEST_F(MoneyStages, AgenciesComeFromTheRecordsThenTheCompanyCodes) {
    // The employee's record names an agency and a text. Both are copied to the lines of the code
    // that have none of their own.
    Deduction("GYM", 12, ", agency, miscInfo", ", 'UWAY', 'Gym dues'");
    CEPaycheck& p = Paycheck();
    DetailPtr gym = Add("D", "GYM", 12);
    // The account and the comment entered on the line must survive: the stage fills empty fields
    // and does not overwrite.
    DetailPtr kept = Add("D", "GYM", 3);
    kept->put_account(B("OWN"));
    kept->put_Comment(B("mine"));
    DetailPtr uw = Add("D", "UW", 5);   // no employee record: the company code's agency
    DetailPtr bad = Add("D", "GYM", 1);
    bad->put_detCode(B("XYZ"));         // a code the company does not have
    // Stands behind the line with the unknown code on purpose, to show that the stage goes on
    // after its warning.
    DetailPtr vac = Add("E", "VAC", 80, 4);
    IKVTProgressCollector* collector = nullptr;
    // Create hands back an owned reference, given up at the end of the test after the message has
    // been read.
    ASSERT_EQ(CProgressCollector::Create(nullptr, &collector), S_OK);
    EXPECT_EQ(p.FindAgencies(collector), S_OK);
    // Takes the getter as a member pointer, so one helper reads the account, the agency and the
    // comment of a line.
    auto text = [](IKVTEPaycheckDetail* l, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*)) {
        BSTR b = nullptr;
        (l->*get)(&b);
        return Take(b);
    };
    // The agency is written to both fields of the line, the account and the agency.
    EXPECT_EQ(text(gym, &IKVTEPaycheckDetail::get_account), "UWAY");
    EXPECT_EQ(text(gym, &IKVTEPaycheckDetail::get_agency), "UWAY");
    EXPECT_EQ(text(gym, &IKVTEPaycheckDetail::get_Comment), "Gym dues");
    EXPECT_EQ(text(kept, &IKVTEPaycheckDetail::get_account), "OWN");
    EXPECT_EQ(text(kept, &IKVTEPaycheckDetail::get_Comment), "mine");
    EXPECT_EQ(text(uw, &IKVTEPaycheckDetail::get_account), "UWAY");
    // The unknown code is warned about and the lines after it are still served.
    EXPECT_EQ(text(vac, &IKVTEPaycheckDetail::get_agency), "SELF");
    // The warning names the line by its kind letter and code together, "D" and "XYZ". The stage
    // itself still answers S_OK, so the message is the sign of trouble here.
    EXPECT_NE(Messages(collector).find("Failed to find agency, check detail code DXYZ is invalid."), std::string::npos);
    collector->Release();
}

// Every earning line and every deduction line but a pre-paid one that ends the stage with an
// account carries the process number of the paycheck's calendar entry, whichever pass gave it the
// account; a line without one, a tax line and a pre-paid deduction carry none.
TEST_F(MoneyStages, AgencyLinesCarryTheProcessNumberOfTheCalendarEntry) {
    // Gives the calendar entry a number to hand on. The calendar is not reset by SetUp(), so the
    // last statement of the test sets it back to 0.
    RunSql("UPDATE CCalendar SET process = 2024011901 WHERE co = 'TST' AND calendarId = 'TST-2024-02'");
    Deduction("GYM", 12, ", agency", ", 'UWAY'");
    CEPaycheck& p = Paycheck();
    ASSERT_EQ(p.put_calendarId(B("TST-2024-02")), S_OK);
    ASSERT_EQ(p.put_batch(B("A")), S_OK);
    // The account given beforehand matters for the last two rows: they end with an account and
    // still must carry 0, so the kind of line decides there and not a missing account.
    struct Case {
        const char* det;
        const char* code;
        const char* account;  // given before the stage (null: none)
        LONG process;         // carried afterwards
    } cases[] = {
        {"D", "GYM", nullptr, 2024011901},  // the employee's deduction record names the agency
        {"D", "UW", nullptr, 2024011901},   // the company code's default agency
        {"E", "VAC", nullptr, 2024011901},  // an earning code's default agency
        {"D", "GYM", "OWN", 2024011901},    // an account of its own
        {"E", "REG", nullptr, 0},           // no agency anywhere: no account
        {"D", "PPD22", "ACCT", 0},          // a pre-paid deduction
        {"T", "FIT", "ACCT", 0},            // a tax
    };
    // Keeps the line pointers in the order of the cases, so each can be read back by index after
    // the stage has run once over all of them together.
    std::vector<DetailPtr> lines;
    for (const Case& c : cases) {
        DetailPtr line = Add(c.det, c.code, 10);
        if (c.account) line->put_account(B(c.account));
        lines.push_back(line);
    }
    EXPECT_EQ(p.FindAgencies(nullptr), S_OK);
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].det) + cases[i].code);
        // Starting at -1 keeps a getter that wrote nothing from passing as the expected 0.
        LONG process = -1;
        ASSERT_EQ(lines[i]->get_agencyProcess(&process), S_OK);
        EXPECT_EQ(process, cases[i].process);
    }
    RunSql("UPDATE CCalendar SET process = 0 WHERE co = 'TST' AND calendarId = 'TST-2024-02'");
}

// The progress collector is optional. With none given, the warning about the code has nowhere to
// go, and the stage must still finish with S_OK instead of using the null pointer.
TEST_F(MoneyStages, UnknownCodeWithoutAProgressSinkIsPassedOverQuietly) {
    CEPaycheck& p = Paycheck();
    DetailPtr bad = Add("D", "GYM", 1);
    bad->put_detCode(B("XYZ"));
    EXPECT_EQ(p.FindAgencies(nullptr), S_OK);
}

// ------------------------------------------------------------------------------ failure texts

// A money stage that fails on a code the company does not know writes what failed and the
// description the failing lookup gave ("The item was not found in the collection."), and answers
// the lookup's code.
TEST_F(MoneyStages, AFailingStageWritesWhatFailedAndTheCalleesDescription) {
    const char* const notFound = "The item was not found in the collection.";
    // The texts are written outermost first: the stage's own heading, then the description of the
    // failed lookup on the next line. The arrear make-up has no heading of its own, so just the
    // description is expected. Codes differ as well: E_INVALIDARG from the lookups, E_FAIL from
    // adding the match line.
    struct Case {
        const char* stage;
        const char* records;  // what the database holds for the case
        const char* line;     // the code of a deduction line the paycheck carries, when not empty
        std::function<HRESULT(CEPaycheck&)> run;
        HRESULT code;
        std::string errors;
    } cases[] = {
        {"regular deductions",
         "INSERT INTO EDed (co, ID, dcode, calcCode, rate, frequency, startDate, endDate) "
         "VALUES ('TST', '100', 'NOSUCH', 'FLAT', 5, 'E', '2026-01-01', '2026-12-31')",
         "", [](CEPaycheck& p) { return p.PostDeductions(0); }, E_INVALIDARG,
         std::string("Error posting deduction NOSUCH.\n") + notFound},
        {"direct deposits", "", "NOSUCH", [](CEPaycheck& p) { return p.DirectDeposits(); }, E_INVALIDARG,
         std::string("Error posting direct deposits.\n") + notFound},
        {"arrear make-up",
         "INSERT INTO EDed (co, ID, dcode, calcCode, rate, frequency, startDate, endDate, arrear) "
         "VALUES ('TST', '100', 'NOSUCH', 'FLAT', 5, 'E', '2026-01-01', '2026-12-31', 20)",
         "", [](CEPaycheck& p) { return p.MakeupShortfall(); }, E_INVALIDARG, notFound},
        {"employer match",
         "INSERT INTO C401kPlan (co, matchMethod, matchPercent1, percentOfPay1, matchCode, compensationCode, "
         "deferralCode) VALUES ('TST', 'Flat', 50, 3, 'ENOMATCH', 'GRP', 'DK401')",
         "", [](CEPaycheck& p) { return p.Do401kMatch(); }, E_FAIL,
         "Error posting ER 401(k) Match.\nInvalid deduction/earning/tax  \nAn attempt was made to add a record "
         "with a code of 'E-NOMATCH' which is not valid!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        // Each case must see its own bad record alone; one left over from the case before could
        // fail the stage first and give another text.
        RunSql("DELETE FROM EDed WHERE co = 'TST'\nDELETE FROM C401kPlan WHERE co = 'TST'");
        if (*c.records) RunSql(c.records);
        LoadFresh();
        CEPaycheck& p = Paycheck();
        // Gives the stages something to work with: net pay for the make-up and the deposits, and
        // compensation and a deferral for the match.
        Add("E", "REG", 1000, 40);
        Add("D", "K401", 100);
        // A line of a code the company does not know: made with a known code, then renamed.
        if (*c.line) Add("D", "GYM", 100)->put_detCode(B(c.line));
        IKVTProgressCollector* collector = nullptr;
        ASSERT_EQ(CProgressCollector::Create(nullptr, &collector), S_OK);
        p.SetStepProgress(collector);
        EXPECT_EQ(c.run(p), c.code);
        // The collector is taken off the paycheck before it is released below, while the paycheck
        // itself lives on into the next round.
        p.SetStepProgress(nullptr);
        BSTR errors = nullptr;
        ASSERT_EQ(collector->get_Errors(&errors), S_OK);
        collector->Release();
        EXPECT_EQ(Take(errors), c.errors);
    }
}

// ------------------------------------------------------------------------------ accrual usage

// A paycheck whose accrual engine answers fixed figures.
class FixedAccrual : public CEPaycheck {
public:
    // Static because Paycheck<FixedAccrual>() returns a CEPaycheck&, through which a member of the
    // subclass could not be reached. The values outlast a test, so each test resets them before
    // use.
    static inline AccrualLimits limits;
    // Ignores its arguments and answers the fixed figures, so the accrual record in the database
    // decides just whether the stage runs for the code, not the limits.
    AccrualLimits ReadAccrualLimits(IKVTEntity*, IKVTEntity*, DATE) override { return limits; }
};

// Adds up the hours of every line with this code, whatever its kind. A result of 0 for UNPD
// therefore means that no hours were turned into unpaid ones on the paycheck.
double LineHours(CEPaycheck& p, const char* code) {
    double total = 0;
    CollectionPtr lines = p.GetDetailItems();
    LONG n = 0;
    lines->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
        IKVTEntity* raw = nullptr;
        lines->get_ItemByIx(i, &raw);
        DetailPtr l(EntityPtr(raw, false));
        BSTR b = nullptr;
        l->get_detCode(&b);
        double h = 0;
        l->get_hours(&h);
        if (Take(b) == code) total += h;
    }
    return total;
}

// A paycheck extension that records the usage adjustments it is asked for.
struct Adjustments {
    // The arguments of one call, already converted to plain types so that they outlive the call's
    // variants.
    struct Call {
        std::string usage;
        double hours, dollars;
        int dollarsFlag;
        std::string code, description;
    };
    std::vector<Call> calls;
    // The new object's first reference is owned here and given up in the destructor.
    HostObject* object = new HostObject;
    Adjustments() {
        // The handler captures `this` and writes into `calls`, so this struct must outlive every
        // call made through the object. args[0] is passed over; the values kept start at args[1].
        object->add(u"AdjustAccrualUsage", [this](std::vector<VARIANT*>& args, VARIANT*, WORD) {
            // The variant is copied before it is converted, so the caller's argument keeps its
            // type and value.
            auto text = [](VARIANT* v) { return std::string(static_cast<const char*>(_bstr_t(_variant_t(*v)))); };
            auto number = [](VARIANT* v) { return static_cast<double>(_variant_t(*v)); };
            calls.push_back({text(args[1]), number(args[2]), number(args[3]), static_cast<int>(number(args[4])),
                             text(args[5]), text(args[6])});
            return S_OK;
        });
    }
    ~Adjustments() { object->Release(); }
    // A copy would release the same object twice, and the handler would still write into the
    // original.
    Adjustments(const Adjustments&) = delete;
    Adjustments& operator=(const Adjustments&) = delete;
};

TEST_F(MoneyStages, AccrualUsageBeyondTheLimitsBecomesUnpaid) {
    RunSql("INSERT INTO EAccr (co, ID, bcode, startDate, endDate, availableHours) "
           "VALUES ('TST', '100', 'VAC', '2026-01-01', '2026-06-05', 20)");
    // Ten hours are used in each case. Usable 6 makes 4 unpaid. A balance of 2 with 4 allowed
    // below zero covers 6, again 4 unpaid; an override with a limit of 5 covers 7, so 3 are
    // unpaid. With both rules, 2 + 1 covers 3 and 7 hours are unpaid: the stricter rule settles
    // it, and the two are not added up to 11. 1e300 stands for no usage limit.
    struct Case {
        const char* name;
        double usable, balance, chartNegative;
        bool chart;
        LONG override;
        double overrideMax;
        double unpaid;
        const char* description;
    } cases[] = {
        {"annual maximum", 6, 20, 0, true, 0, 0, 4, "Usage Adj"},
        {"negative balance within the chart", 1e300, 2, 4, true, 0, 0, 4, "Negative Adj"},
        {"no negative balance allowed", 1e300, 2, 0, true, 0, 0, 8, "Negative Adj"},
        {"no chart row", 1e300, 2, 0, false, 0, 0, 8, "Negative Adj"},
        {"override without limit", 1e300, 2, 0, true, 1, 0, 0, ""},
        {"override with a limit", 1e300, 2, 0, true, 1, 5, 3, "Negative Adj"},
        {"both rules", 6, 2, 1, true, 0, 0, 7, "Negative Adj"},
        {"within everything", 1e300, 20, 0, true, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left in the shared limits, so a field not set below would
        // have its default.
        FixedAccrual::limits = {};
        FixedAccrual::limits.usable = c.usable;
        FixedAccrual::limits.availableHours = c.balance;
        FixedAccrual::limits.hasChart = c.chart;
        FixedAccrual::limits.chartMaxNegative = c.chartNegative;
        FixedAccrual::limits.allowNegativeOverride = c.override;
        FixedAccrual::limits.maxNegativeOverride = c.overrideMax;
        Adjustments extension;
        CEPaycheck& p = Paycheck<FixedAccrual>();
        p.SetPaycheckExtension(extension.object);
        Add("E", "VAC", 200, 10);
        ASSERT_EQ(p.EvaluateAccrualUsage(), S_OK);
        if (c.unpaid == 0) {
            EXPECT_TRUE(extension.calls.empty());
            // When nothing is unpaid the extension must not be called at all, not even with 0
            // hours.
            continue;
        }
        // One call even when both rules apply; the description then names the negative balance.
        ASSERT_EQ(extension.calls.size(), 1u);
        const Adjustments::Call& call = extension.calls[0];
        EXPECT_EQ(call.usage, "EVAC");
        EXPECT_NEAR(call.hours, c.unpaid, 1e-9);
        // The adjustment is given in hours alone, with dollars and its flag at 0.
        EXPECT_EQ(call.dollars, 0);
        EXPECT_EQ(call.dollarsFlag, 0);
        EXPECT_EQ(call.code, "UNPD");
        EXPECT_EQ(call.description, c.description);
    }
}

TEST_F(MoneyStages, AccrualUsageIsSkippedWhenBlockedOrOutOfDate) {
    // The record starts on the day after the check and has no hours. If it were wrongly used, the
    // 10 hours taken would have no balance behind them.
    RunSql("INSERT INTO EAccr (co, ID, bcode, startDate, endDate, availableHours) "
           "VALUES ('TST', '100', 'VAC', '2026-06-06', '2026-12-31', 0)");
    FixedAccrual::limits = {};
    CEPaycheck& p = Paycheck<FixedAccrual>();
    Add("E", "VAC", 200, 10);
    ASSERT_EQ(p.EvaluateAccrualUsage(), S_OK);
    EXPECT_EQ(LineHours(p, "UNPD"), 0);
    // Now the record covers the check date, so the block set on the paycheck is the one remaining
    // reason for skipping it.
    RunSql("UPDATE EAccr SET startDate = '2026-01-01' WHERE co = 'TST'");
    LoadFresh();
    CEPaycheck& q = Paycheck<FixedAccrual>();
    Add("E", "VAC", 200, 10);
    ASSERT_EQ(q.put_accrualsBlocked(1), S_OK);
    ASSERT_EQ(q.EvaluateAccrualUsage(), S_OK);
    EXPECT_EQ(LineHours(q, "UNPD"), 0);
}

// The stage reads the accrual record's own figures: a code without a chart line sets no usage
// limit, so 10 hours used of a balance of 20 stay paid.
TEST_F(MoneyStages, AccrualUsageReadsTheAccrualRecordsFigures) {
    RunSql("INSERT INTO EAccr (co, ID, bcode, startDate, endDate, availableHours) "
           "VALUES ('TST', '100', 'VAC', '2026-01-01', '2026-12-31', 20)");
    // The plain paycheck class is used here, so the limits are read by the real method and not by
    // the fixed override.
    CEPaycheck& p = Paycheck();
    Add("E", "VAC", 200, 10);
    EXPECT_EQ(p.EvaluateAccrualUsage(), S_OK);
    EXPECT_EQ(LineHours(p, "UNPD"), 0);
}

}  // namespace

namespace {

// ------------------------------------------------------------------------------ insurance rules

TEST(InsuranceRules, FifthPeriodOfTheMonth) {
    // A "fifth" period is the last check of a month that has one more than usual: the fifth weekly
    // or the third biweekly one. On 24 March the month does have five checks, but that is the
    // fourth, so both flags are still false.
    struct Case {
        const char* frequency;
        int day;
        LONG periods;
        bool last, fifth;
    } cases[] = {
        // Weekly checks of March 2027 fall on the 3rd, 10th, 17th, 24th and 31st.
        {"W", 3, 5, false, false}, {"W", 10, 5, false, false}, {"W", 24, 5, false, false}, {"W", 31, 5, true, true},
        // Biweekly checks on the 1st, 15th and 29th.
        {"B", 1, 3, false, false}, {"B", 15, 3, false, false}, {"B", 29, 3, true, true},
        {"S", 15, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frequency) + " " + std::to_string(c.day));
        // The other checks of the month are derived from this one date by stepping in whole
        // periods: from 24 March, weekly steps reach the 3rd, 10th, 17th and 31st.
        CEPaycheck::MonthPosition p = CEPaycheck::PayPositionInMonth(Day(2027, 3, c.day), c.frequency);
        EXPECT_EQ(p.periods, c.periods);
        EXPECT_EQ(p.last, c.last);
        EXPECT_EQ(p.fifth, c.fifth);
        EXPECT_FALSE(p.annualize);
    }
    // A weekly month of four checks (February 2027: 3, 10, 17, 24) has no fifth period.
    CEPaycheck::MonthPosition four = CEPaycheck::PayPositionInMonth(Day(2027, 2, 24), "W");
    EXPECT_EQ(four.periods, 4);
    EXPECT_TRUE(four.last);
    EXPECT_FALSE(four.fifth);
    // Biweekly with two checks in the month.
    EXPECT_FALSE(CEPaycheck::PayPositionInMonth(Day(2027, 3, 22), "B").fifth);
    // Monthly pay is marked to be annualized, while the weekly, biweekly and semimonthly cases
    // above are not.
    EXPECT_TRUE(CEPaycheck::PayPositionInMonth(Day(2027, 3, 22), "M").annualize);
}

// The arguments are the contribution, what was contributed this month, the maximum and the method.
// 100 - 90 leaves 10 of the 20; with the maximum reached or passed the answer is 0 and not
// negative. With the method "Annualize" the monthly maximum does not cut.
TEST(InsuranceRules, EmployerMonthlyMaximum) {
    EXPECT_EQ(CEPaycheck::CapEmployerContribution(20, 90, 100, "Equal"), 10);
    EXPECT_EQ(CEPaycheck::CapEmployerContribution(20, 100, 100, "Equal"), 0);
    EXPECT_EQ(CEPaycheck::CapEmployerContribution(20, 120, 100, "Equal"), 0);
    EXPECT_EQ(CEPaycheck::CapEmployerContribution(20, 90, 100, "Annualize"), 20);
    EXPECT_EQ(CEPaycheck::CapEmployerContribution(20, 90, 0, "Equal"), 20);    // no maximum
    EXPECT_EQ(CEPaycheck::CapEmployerContribution(20, 0, 10, "Equal"), 20);    // nothing yet this month
}

// The arguments are this check's amount, the year's election and what was already taken. 1200 -
// 1180 leaves 20 of the 50; once the election is used up the amount is 0, and with 200 left the 50
// stays whole.
TEST(InsuranceRules, FlexibleSpendingElection) {
    // 24 checks a year at 50.00: an election of 1200.00.
    EXPECT_EQ(CEPaycheck::CapElection(50, 1200, 1180), 20);
    EXPECT_EQ(CEPaycheck::CapElection(50, 1200, 1200), 0);
    EXPECT_EQ(CEPaycheck::CapElection(50, 1200, 1000), 50);
}

// Both runs, called with 1 and with 0, must answer S_OK and add no line, not even a zero one, for
// an employee who has no enrolment.
TEST_F(MoneyStages, InsuranceWithoutEnrolmentsPostsNothing) {
    CEPaycheck& p = Paycheck();
    EXPECT_EQ(p.PostInsurance(1), S_OK);
    EXPECT_EQ(p.PostInsurance(0), S_OK);
    EXPECT_TRUE(Rows().empty());
}

}  // namespace

