// The earnings steps of a paycheck on the small company "TST" and its employee 100: the two rate
// lookups, hours extension with the workers' compensation threshold, the deduction limits, the
// gross pay stage, recurring and special pays, the regular-rate overtime premium, group-term life
// and the hourly rate the tax stage asks for.
//
// Figures are hand-computed from the fixture's rates and stated as the expected results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/ProgressCollector.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/comdef.h"
#include "platform/script/hostobject.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::RunSql;
using vosk::script::HostObject;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Take;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;
using Log = std::vector<std::string>;

// A paycheck whose year-to-date amounts are the test's, and whose sink is a recorder.
class TestPaycheck : public CEPaycheck {
public:
    double ytd = 0;
    double YearToDateAmount(const CString&, const CString&) override { return ytd; }
};

class EarnWorld : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Start();
        vosk::fixtures::AddPaySetup();
        RunSql(R"SQL(
UPDATE CEarn SET earnType = 'Reg' WHERE co = 'TST' AND ecode = 'REG'
UPDATE Company SET defaultSalaryEarnCode = 'SAL' WHERE co = 'TST'
UPDATE EInfo SET birthDate = '1979-05-01', defaultHours = 80, autoPay = 'Hours' WHERE co = 'TST' AND ID = '100'
INSERT INTO CEarn (co, ecode, description, earnType) VALUES ('TST', 'SAL', 'Salary', 'Reg')
INSERT INTO CEarn (co, ecode, description, earnType, reducesAutoPay) VALUES ('TST', 'PTO', 'Paid time off', 'Reg', 1)
INSERT INTO CEarn (co, ecode, description, earnType) VALUES ('TST', 'GTL', 'Group-term life', 'GTL')
INSERT INTO CEarn (co, ecode, description, earnType) VALUES ('TST', 'MH', 'Memo hours', 'Memo Hours')
INSERT INTO CEarn (co, ecode, description, earnType) VALUES ('TST', 'OTW', 'Weighted overtime', 'OT-Weighted')
INSERT INTO CEarn (co, ecode, description, earnType, hoursWorked) VALUES ('TST', 'OTP', 'Overtime premium', 'OT', 0)
INSERT INTO CEarn (co, ecode, description, earnType, hoursWorked) VALUES ('TST', 'OTX', 'Overtime not worked', 'OT', 0)
INSERT INTO CEarn (co, ecode, description, earnType, rateAdder, multiplier) VALUES ('TST', 'HAZ', 'Hazard', 'Reg', 0, 1.25)
INSERT INTO CDed (co, dcode, description, annualMaximum) VALUES ('TST', 'LIM', 'Limited', 1000)
INSERT INTO CDed (co, dcode, description, maximum) VALUES ('TST', 'CAP', 'Capped per check', 75)
INSERT INTO CDed (co, dcode, description, dedType) VALUES ('TST', 'ADDL', 'Additional life', 'add-life')
INSERT INTO ERate (co, ID, rateCode, rate, salary, startDate) VALUES ('TST', '100', 'Base', 25, 2000, '2020-01-01')
INSERT INTO ERate (co, ID, rateCode, rate, startDate) VALUES ('TST', '100', 'R15', 15.125, '2020-01-01')
INSERT INTO ERate (co, ID, rateCode, rate, startDate) VALUES ('TST', '100', 'JOBR', 30, '2020-01-01')
INSERT INTO CJob (co, jobCode, description, rate, rateAdder) VALUES ('TST', 'J1', 'Job one', 25, 0.50)
INSERT INTO CShift (co, shift, startDate, rate, rateAdder) VALUES ('TST', 'S2', '2020-01-01', 0, -0.25)
INSERT INTO CWorkComp (co, wcc, description, alternateCode, thresholdRate) VALUES ('TST', 'T15', 'Threshold 15', 'HI', 15)
INSERT INTO CWorkComp (co, wcc, description, alternateCode, thresholdRate) VALUES ('TST', 'T20', 'Threshold 20', 'HI', 20)
INSERT INTO CWorkComp (co, wcc, description, alternateCode, thresholdRate) VALUES ('TST', 'T2001', 'Threshold 20.01', 'HI', 20.01)
)SQL");
    }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        vosk::test::LoadCompany(&company_);
        sink_.object->add(u"AddError", [this](std::vector<VARIANT*>& args, VARIANT*, WORD) {
            errors_.push_back(static_cast<const char*>(_bstr_t(_variant_t(*args[0]))));
            return S_OK;
        });
        sink_.object->add(u"AddWarning", [this](std::vector<VARIANT*>& args, VARIANT*, WORD) {
            warnings_.push_back(static_cast<const char*>(_bstr_t(_variant_t(*args[0]))));
            return S_OK;
        });
        ASSERT_EQ(CProgressCollector::Create(sink_.object, &collector_), S_OK);
    }
    void TearDown() override {
        for (auto* p : paychecks_) p->Release();
        if (collector_) collector_->Release();
        if (company_) company_->Release();
    }

    // Company settings change in the database; the next paycheck reads them from a fresh company.
    void Settings(const std::string& assignments) {
        RunSql("UPDATE Company SET " + assignments + " WHERE co = 'TST'");
        if (company_) company_->Release();
        company_ = nullptr;
        vosk::test::LoadCompany(&company_);
    }

    EntityPtr Employee() {
        IDispatch* d = nullptr;
        EXPECT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B("100"), 0, &d), S_OK);
        return EntityPtr(_com_ptr_t<IDispatch>(d, false));
    }

    CComObject<TestPaycheck>* NewPaycheck() {
        CComObject<TestPaycheck>* p = nullptr;
        EXPECT_EQ(CComObject<TestPaycheck>::CreateInstance(&p), S_OK);
        p->AddRef();
        paychecks_.push_back(p);
        EXPECT_EQ(p->put_Parent(Employee()), S_OK);
        EXPECT_EQ(p->put_co(B("TST")), S_OK);
        EXPECT_EQ(p->put_ID(B("100")), S_OK);
        EXPECT_EQ(p->put_checkDate(Day(2026, 6, 5)), S_OK);
        return p;
    }

    static DetailPtr Line(CEPaycheck* p, const char* det, const char* code, double hours, double amount,
                          double rate = 0) {
        IKVTEntity* item = nullptr;
        EXPECT_EQ(p->GetDetailItems()->NewItem(&item), S_OK);
        DetailPtr line(EntityPtr(item, false));
        line->put_det(B(det));
        line->put_detCode(B(code));
        line->put_hours(hours);
        line->put_amount(amount);
        line->put_rate(rate);
        return line;
    }
    static double Amount(IKVTEPaycheckDetail* l) {
        double v = 0;
        l->get_amount(&v);
        return v;
    }
    static double Rate(IKVTEPaycheckDetail* l) {
        double v = 0;
        l->get_rate(&v);
        return v;
    }
    static double Hours(IKVTEPaycheckDetail* l) {
        double v = 0;
        l->get_hours(&v);
        return v;
    }
    static std::string Text(IKVTEPaycheckDetail* l, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*)) {
        BSTR b = nullptr;
        (l->*get)(&b);
        return Take(b);
    }
    static EntityPtr Code(IKVTEntity* company, const char* collection, const char* key) {
        CollectionPtr codes = vosk::paysetup::AsCollection(vosk::paysetup::LateCall(company, collection));
        IKVTEntity* item = nullptr;
        EXPECT_EQ(codes->get_ItemByKey(B(key), &item), S_OK);
        return EntityPtr(item, false);
    }
    std::vector<DetailPtr> Lines(CEPaycheck* p) {
        std::vector<DetailPtr> out;
        CollectionPtr lines = p->GetDetailItems();
        LONG n = 0;
        lines->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            IKVTEntity* item = nullptr;
            lines->get_ItemByIx(i, &item);
            out.emplace_back(EntityPtr(item, false));
        }
        return out;
    }

    struct Sink {
        HostObject* object = new HostObject;
        ~Sink() { object->Release(); }
    };

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
    std::vector<CComObject<TestPaycheck>*> paychecks_;
    Sink sink_;
    IKVTProgressCollector* collector_ = nullptr;
    Log errors_, warnings_;
};

// ------------------------------------------------------------------------------ rate source order

TEST_F(EarnWorld, SourceOrderSelectsAndAdjustsTheRate) {
    // Base 25 ("Base"); the job J1 rate 25 with addition 0.50 (factor 1); the shift S2 rate 0 with
    // addition -0.25; the line's own rate 18.
    struct Case {
        const char* order;
        int selection;
        int adjustment;
        double rate;
        const char* code;
    } cases[] = {
        {"", 0, 0, 25, "Base"},          // an empty order: the base rate
        {"", 3, 0, 25, ""},              // nothing taken first: base rate, no code
        {"d", 0, 0, 25.50, "Base"},      // a job rate equal to the base rate keeps "Base"; +0.50
        {"ad", 1, 0, 18.50, ""},         // the lowest is the line's own rate, no code; +0.50
        {"ade", 0, 0, 25.25, "Base"},    // additions 0.50 and -0.25 summed
        {"ade", 0, 2, 25.50, "Base"},    // the largest addition
        {"ddA?", 0, 0, 26.00, "Base"},   // a letter twice counts twice; others are skipped
        {"ade", 0, 8, 25, "Base"},       // an unknown adjustment leaves the rate
        {"ad", 3, 4, 18.50, ""},         // the first taken: the line's rate, R x P + S
    };
    for (const Case& c : cases) {
        Settings("rateSourceOrder = '" + std::string(c.order) + "', rateSelectionMethod = " +
                 std::to_string(c.selection) + ", rateAdjustmentMethod = " + std::to_string(c.adjustment));
        CEPaycheck* p = NewPaycheck();
        DetailPtr line = Line(p, "E", "REG", 8, 0, std::string(c.order).find('a') != std::string::npos ? 18 : 0);
        line->put_jobCode(B("J1"));
        line->put_shift(B("S2"));
        p->LookupRate(line);
        EXPECT_NEAR(Rate(line), c.rate, 1e-9) << c.order << " " << c.selection << " " << c.adjustment;
        EXPECT_EQ(Text(line, &IKVTEPaycheckDetail::get_rateCode), c.code) << c.order;
    }
}

TEST_F(EarnWorld, SourceOrderKeepsAnEnteredRateAndReportsAMissingBase) {
    Settings("rateSourceOrder = 'c', rateSelectionMethod = 0, rateAdjustmentMethod = 0, keepEnteredRate = 1");
    CEPaycheck* p = NewPaycheck();
    DetailPtr kept = Line(p, "E", "REG", 8, 0, 0.01);
    kept->put_rateCode(B("X"));
    p->LookupRate(kept);
    EXPECT_DOUBLE_EQ(Rate(kept), 0.01);
    EXPECT_EQ(Text(kept, &IKVTEPaycheckDetail::get_rateCode), "X");

    // An employee without a "Base" record: the message, the error, the line unchanged.
    RunSql("UPDATE ERate SET rateCode = 'Gone' WHERE co = 'TST' AND ID = '100' AND rateCode = 'Base'");
    Settings("keepEnteredRate = 0, rateSelectionMethod = 3");
    CComObject<TestPaycheck>* q = NewPaycheck();
    DetailPtr line = Line(q, "E", "REG", 8, 0);
    q->SetStepProgress(collector_);
    EXPECT_THROW(q->LookupRate(line), _com_error);
    RunSql("UPDATE ERate SET rateCode = 'Base' WHERE co = 'TST' AND ID = '100' AND rateCode = 'Gone'");
    EXPECT_EQ(errors_, (Log{"No Base rate found"}));
    EXPECT_DOUBLE_EQ(Rate(line), 0);
    Settings("keepEnteredRate = 0, rateSelectionMethod = 0, rateSourceOrder = NULL");
}

// ------------------------------------------------------------------------------ rate by rate code

TEST_F(EarnWorld, RateCodeCascadeAndAdjustments) {
    CEPaycheck* p = NewPaycheck();
    // The employee's record of the line's rate code.
    DetailPtr coded = Line(p, "E", "REG", 8, 0);
    coded->put_rateCode(B("R15"));
    p->LookupRateByRateCode(coded);
    EXPECT_DOUBLE_EQ(Rate(coded), 15.125);
    // No code: the base rate, then the job's addition; the shift's addition applies after it.
    DetailPtr job = Line(p, "E", "REG", 8, 0);
    job->put_jobCode(B("J1"));
    job->put_shift(B("S2"));
    p->LookupRateByRateCode(job);
    EXPECT_DOUBLE_EQ(Rate(job), 25 + 0.50 - 0.25);
    EXPECT_EQ(Text(job, &IKVTEPaycheckDetail::get_rateCode), "");
    // A rate the line came with gets only the shift's and the earning code's factor (1.25).
    DetailPtr entered = Line(p, "E", "HAZ", 8, 0, 20);
    p->LookupRateByRateCode(entered);
    EXPECT_DOUBLE_EQ(Rate(entered), 25);
    // A deduction without a rate code takes its company code's rate; another kind is left alone.
    DetailPtr ded = Line(p, "D", "MED", 0, 0);
    p->LookupRateByRateCode(ded);
    EXPECT_DOUBLE_EQ(Rate(ded), 45);
    DetailPtr tax = Line(p, "T", "FIT", 0, 0);
    p->LookupRateByRateCode(tax);
    EXPECT_DOUBLE_EQ(Rate(tax), 0);
}

// The employee's record of a rate code in force at the line's begin date (the company chooses
// rates at the line's date): STEP is 18 from 2020 and 21 from June 1, 2026. The earning code's own
// figures follow: FLAT pays 12 when no record gives a rate, adds 0.75 and doubles.
TEST_F(EarnWorld, RateCodeRecordInForceAtTheLineDateThenTheEarningsFigures) {
    RunSql(R"SQL(
INSERT INTO ERate (co, ID, rateCode, rate, startDate) VALUES ('TST', '100', 'STEP', 18, '2020-01-01')
INSERT INTO ERate (co, ID, rateCode, rate, startDate) VALUES ('TST', '100', 'STEP', 21, '2026-06-01')
INSERT INTO CEarn (co, ecode, description, earnType, rate, rateAdder, multiplier) VALUES ('TST', 'FLAT', 'Flat', 'Reg', 12, 0.75, 2)
)SQL");
    Settings("ratesByDetailBeginDate = 1");
    struct Case {
        const char* ecode;
        const char* rateCode;
        int day;  // of June 2026
        double rate;
    } cases[] = {
        {"REG", "STEP", 31, 18},           // May 31: before the later record starts
        {"REG", "STEP", 1, 21},            // on its start date
        {"REG", "STEP", 2, 21},            // after it
        {"FLAT", "", 2, (12 + 0.75) * 2},  // no code: the earning's rate, addition and factor
        {"FLAT", "STEP", 31, (18 + 0.75) * 2},
        {"FLAT", "STEP", 1, (21 + 0.75) * 2},
    };
    for (const Case& c : cases) {
        CEPaycheck* p = NewPaycheck();
        DetailPtr line = Line(p, "E", c.ecode, 8, 0);
        line->put_rateCode(B(c.rateCode));
        ASSERT_EQ(line->put_beginDate(c.day == 31 ? Day(2026, 5, 31) : Day(2026, 6, c.day)), S_OK);
        p->LookupRateByRateCode(line);
        EXPECT_DOUBLE_EQ(Rate(line), c.rate) << c.ecode << " " << c.rateCode << " " << c.day;
    }
    Settings("ratesByDetailBeginDate = 0");
    RunSql("DELETE FROM ERate WHERE co = 'TST' AND ID = '100' AND rateCode = 'STEP'\n"
           "DELETE FROM CEarn WHERE co = 'TST' AND ecode = 'FLAT'");
}

// ------------------------------------------------------------------------------ hours extension

TEST_F(EarnWorld, ExtensionPricesHoursAndLeavesAmountsAlone) {
    CEPaycheck* p = NewPaycheck();
    DetailPtr line = Line(p, "E", "REG", 8, 0);
    line->put_rateCode(B("R15"));
    EXPECT_EQ(p->ExtendHours(line), S_OK);
    EXPECT_DOUBLE_EQ(Amount(line), 121.00);  // 8 x 15.125

    DetailPtr priced = Line(p, "E", "REG", 8, 99.99);
    EXPECT_EQ(p->ExtendHours(priced), S_OK);
    EXPECT_DOUBLE_EQ(Amount(priced), 99.99);
    EXPECT_DOUBLE_EQ(Rate(priced), 0);  // no lookup for a priced line
}

TEST_F(EarnWorld, ThresholdMovesALineWhoseStraightTimeRateReachesIt) {
    // 40 hours, 1000.00 on HAZ (factor 1.25): straight-time rate 20.
    struct Case {
        const char* wcc;
        double hours;
        const char* after;
    } cases[] = {{"T15", 40, "HI"}, {"T20", 40, "HI"}, {"T2001", 40, "T2001"}, {"T15", 0, "T15"}};
    for (const Case& c : cases) {
        CEPaycheck* p = NewPaycheck();
        DetailPtr line = Line(p, "E", "HAZ", c.hours, 1000);
        line->put_wcc(B(c.wcc));
        EXPECT_EQ(p->ExtendHours(line), S_OK);
        EXPECT_EQ(Text(line, &IKVTEPaycheckDetail::get_wcc), c.after) << c.wcc << " " << c.hours;
    }
}

TEST_F(EarnWorld, DeductionLimitsHoldEachLimitOnItsOwn) {
    // Yearly 1000 with 900 paid: of two lines of 60 the other one is cut to 40.
    CComObject<TestPaycheck>* p = NewPaycheck();
    p->ytd = 900;
    DetailPtr first = Line(p, "D", "LIM", 0, 60);
    DetailPtr second = Line(p, "D", "LIM", 0, 60);
    EXPECT_EQ(p->ExtendDeductionHours(first, Code(company_, "DeductionCodes", "LIM")), S_OK);
    EXPECT_DOUBLE_EQ(Amount(first), 60);
    EXPECT_DOUBLE_EQ(Amount(second), 40);

    // 950 paid: the line itself is cut to the 50 left; with 1000 paid to 0.
    p->ytd = 950;
    DetailPtr one = Line(NewPaycheck(), "D", "LIM", 0, 100);
    CComObject<TestPaycheck>* q = paychecks_.back();
    q->ytd = 950;
    EXPECT_EQ(q->ExtendDeductionHours(one, Code(company_, "DeductionCodes", "LIM")), S_OK);
    EXPECT_DOUBLE_EQ(Amount(one), 50);

    // The per-check maximum holds on a code without a yearly limit.
    CComObject<TestPaycheck>* r = NewPaycheck();
    DetailPtr capped = Line(r, "D", "CAP", 0, 100);
    EXPECT_EQ(r->ExtendDeductionHours(capped, Code(company_, "DeductionCodes", "CAP")), S_OK);
    EXPECT_DOUBLE_EQ(Amount(capped), 75);

    // An amount found by hours times rate is held too: 10 x 15.125 = 151.25 becomes 75.
    DetailPtr extended = Line(r, "D", "CAP", 10, 0);
    extended->put_rateCode(B("R15"));
    EXPECT_EQ(r->ExtendDeductionHours(extended, Code(company_, "DeductionCodes", "CAP")), S_OK);
    EXPECT_DOUBLE_EQ(Amount(extended), 75);
}

// ------------------------------------------------------------------------------ the stages

TEST_F(EarnWorld, GrossPayExtendsThenTurnsTheSignOfAddDeductionsAndClearsMemoHours) {
    CComObject<TestPaycheck>* p = NewPaycheck();
    p->SetStepProgress(collector_);
    DetailPtr reg = Line(p, "E", "REG", 8, 0);
    reg->put_rateCode(B("R15"));
    DetailPtr memo = Line(p, "E", "MH", 8, 120);
    DetailPtr add = Line(p, "D", "ADDL", 0, 25);
    DetailPtr tax = Line(p, "T", "FIT", 0, 10);
    EXPECT_EQ(p->CalculatePay(), S_OK);
    EXPECT_DOUBLE_EQ(Amount(reg), 121.00);
    EXPECT_DOUBLE_EQ(Amount(memo), 0);
    EXPECT_DOUBLE_EQ(Hours(memo), 8);
    EXPECT_DOUBLE_EQ(Amount(add), -25);
    EXPECT_DOUBLE_EQ(Amount(tax), 10);

    // A deduction code the company lacks ends the stage with its message and code.
    CComObject<TestPaycheck>* q = NewPaycheck();
    q->SetStepProgress(collector_);
    Line(q, "D", "NOPE", 0, 5);
    EXPECT_LT(q->CalculatePay(), 0);
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.front(), "Failed to find company deduction code 'NOPE'.");
}

TEST_F(EarnWorld, GroupTermLifeImputesTheCostOfCoverageAbove50000) {
    // The published cost table (Publication 15-B, Table 2-2): age 47 at the end of 2026 is in the
    // 45-49 band, $0.15 a month per $1,000, $1.80 a year; 26 periods: 1.80 x 100 / 26 = 6.92.
    struct Case {
        double coverage;
        double amount;
    } cases[] = {{150000, 6.92}, {50000, 0}, {50560, 0.04}};  // 0.6 units: 1.80 x 0.6 / 26
    for (const Case& c : cases) {
        CComObject<TestPaycheck>* p = NewPaycheck();
        p->put_taxFrequency(B("B"));
        DetailPtr line = Line(p, "E", "GTL", c.coverage, 0);
        EXPECT_EQ(p->CalculateGroupTermLife(line), S_OK);
        EXPECT_DOUBLE_EQ(Amount(line), c.amount) << c.coverage;
        EXPECT_DOUBLE_EQ(Hours(line), 0);
        EXPECT_DOUBLE_EQ(Rate(line), 0);
    }
}

TEST_F(EarnWorld, AutoPayTakesOffReducingHours) {
    CComObject<TestPaycheck>* p = NewPaycheck();
    p->put_autoPay(1);
    Line(p, "E", "PTO", 8, 0);
    EXPECT_EQ(p->PostRecurring(0), S_OK);
    std::vector<DetailPtr> lines = Lines(p);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Text(lines[1], &IKVTEPaycheckDetail::get_detCode), "REG");
    EXPECT_DOUBLE_EQ(Hours(lines[1]), 72);
    EXPECT_DOUBLE_EQ(Amount(lines[1]), 0);

    // Salaried: 2000 less 8 hours at the base rate of 25.
    RunSql("UPDATE EInfo SET autoPay = 'Salary' WHERE co = 'TST' AND ID = '100'");
    Settings("defaultSalaryEarnCode = 'SAL'");
    CComObject<TestPaycheck>* q = NewPaycheck();
    q->put_autoPay(1);
    Line(q, "E", "PTO", 8, 0);
    EXPECT_EQ(q->PostRecurring(0), S_OK);
    RunSql("UPDATE EInfo SET autoPay = 'Hours' WHERE co = 'TST' AND ID = '100'");
    lines = Lines(q);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Text(lines[1], &IKVTEPaycheckDetail::get_detCode), "SAL");
    EXPECT_DOUBLE_EQ(Hours(lines[1]), 72);
    EXPECT_DOUBLE_EQ(Amount(lines[1]), 1800.00);

    // The second run posts no auto pay.
    EXPECT_EQ(q->PostRecurring(1), S_OK);
    EXPECT_EQ(Lines(q).size(), 2u);
}

TEST_F(EarnWorld, WeightedOvertimeAddsHalfTheAverageRate) {
    CEPaycheck* p = NewPaycheck();
    Line(p, "E", "REG", 40, 600);
    DetailPtr first = Line(p, "E", "OTW", 5, 75);
    DetailPtr second = Line(p, "E", "OTW", 5, 75);
    DetailPtr ded = Line(p, "D", "MED", 0, 45);
    EXPECT_EQ(p->PostSpecialPays(), S_OK);
    // Average 750 / 50 = 15, taken before any premium: both lines get 5 x 15 / 2 more.
    EXPECT_DOUBLE_EQ(Amount(first), 112.50);
    EXPECT_DOUBLE_EQ(Amount(second), 112.50);
    EXPECT_DOUBLE_EQ(Amount(ded), 45);
}

TEST_F(EarnWorld, RegularRatePremiumOnAWeeklyCheck) {
    // TST-2024-02 batch A runs seven days. REG 40 h / 800 and OT 10 h / 200 at straight time.
    struct Case {
        const char* overtimes;
        const char* doubles;
        double premium;
    } cases[] = {{"OT", "", 100.00}, {"", "OT", 200.00}};
    for (const Case& c : cases) {
        CComObject<TestPaycheck>* p = NewPaycheck();
        p->put_calendarId(B("TST-2024-02"));
        p->put_batch(B("A"));
        Line(p, "E", "REG", 40, 800);
        Line(p, "E", "OT", 10, 200);
        EXPECT_EQ(p->RropOvertimePremium("OTP", c.overtimes, c.doubles), S_OK);
        double rrop = 0;
        p->get_RROP1(&rrop);
        EXPECT_DOUBLE_EQ(rrop, 20.00);
        std::vector<DetailPtr> lines = Lines(p);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(Text(lines[2], &IKVTEPaycheckDetail::get_detCode), "OTP");
        EXPECT_DOUBLE_EQ(Amount(lines[2]), c.premium);
        EXPECT_DOUBLE_EQ(Hours(lines[2]), 0);
    }
    // Overtime without hours worked: no rate of this run, so no premium from an older rate.
    CComObject<TestPaycheck>* p = NewPaycheck();
    p->put_calendarId(B("TST-2024-02"));
    p->put_batch(B("A"));
    p->put_RROP1(30);
    Line(p, "E", "OTX", 10, 0);
    EXPECT_EQ(p->RropOvertimePremium("OTP", "OTX", ""), S_OK);
    EXPECT_EQ(Lines(p).size(), 1u);
}

TEST_F(EarnWorld, HourlyRateForTheTaxStage) {
    CComObject<TestPaycheck>* p = NewPaycheck();
    EntityPtr tax = Code(company_, "TaxCodes", "FIT");
    EXPECT_DOUBLE_EQ(p->GetHourlyRate(tax), 25);  // hourly, untipped: the base rate
}

// ------------------------------------------------------------------------------ labor fields

TEST_F(EarnWorld, DefaultShiftAndClassComeFromTheJobThenTheCostCentres) {
    RunSql(R"SQL(
INSERT INTO CJob (co, jobCode, description, defaultShift) VALUES ('TST', 'J2', 'Night job', 'NIGHT')
INSERT INTO CDept (co, ccLevel, code, description, defaultShift) VALUES ('TST', 1, '300', 'Days', 'DAY')
UPDATE EInfo SET wcc = 'EMPW' WHERE co = 'TST' AND ID = '100'
)SQL");
    Settings("ccCaption1 = 'Department', ccCaption2 = 'Location'");
    CComObject<TestPaycheck>* p = NewPaycheck();
    p->SetStepProgress(collector_);
    DetailPtr night = Line(p, "E", "REG", 8, 0);
    night->put_jobCode(B("J2"));
    night->put_cc1(B("300"));
    EXPECT_EQ(std::string(static_cast<const char*>(p->LookupDetailShift(night))), "NIGHT");  // the job before the levels
    DetailPtr day = Line(p, "E", "REG", 8, 0);
    day->put_jobCode(B("J1"));
    day->put_cc1(B("300"));
    EXPECT_EQ(std::string(static_cast<const char*>(p->LookupDetailShift(day))), "DAY");
    DetailPtr classed = Line(p, "E", "REG", 8, 0);
    classed->put_cc1(B("100"));
    EXPECT_EQ(std::string(static_cast<const char*>(p->LookupDetailWcc(classed))), "2003");
    DetailPtr located = Line(p, "E", "REG", 8, 0);
    located->put_cc2(B("SF"));
    EXPECT_EQ(std::string(static_cast<const char*>(p->LookupDetailWcc(located))), "EMPW");  // no level gives one
    DetailPtr deduction = Line(p, "D", "MED", 0, 0);
    deduction->put_jobCode(B("NOJOB"));
    EXPECT_EQ(std::string(static_cast<const char*>(p->LookupDetailShift(deduction))), "");
    EXPECT_TRUE(errors_.empty());

    // Unknown codes are reported with their column and raised.
    DetailPtr badJob = Line(p, "E", "REG", 8, 0);
    badJob->put_jobCode(B("NOJOB"));
    EXPECT_THROW(p->LookupDetailShift(badJob), _com_error);
    DetailPtr badPlace = Line(p, "E", "REG", 8, 0);
    badPlace->put_cc2(B("XX"));
    EXPECT_THROW(p->LookupDetailWcc(badPlace), _com_error);
    EXPECT_EQ(errors_, (Log{"The 'Job Code' value 'NOJOB' is invalid", "The value 'XX' in the Location(cc2) column is invalid"}));
    RunSql("UPDATE EInfo SET wcc = NULL WHERE co = 'TST' AND ID = '100'");
}

TEST_F(EarnWorld, DetailFieldsFromTheRateRecords) {
    RunSql(R"SQL(
INSERT INTO ERate (co, ID, rateCode, rate, jobCode, startDate) VALUES ('TST', '100', 'AAA', 11, 'J1', '2020-01-01')
INSERT INTO ERate (co, ID, rateCode, rate, jobCode, cc1, shift, startDate) VALUES ('TST', '100', 'ZZZ', 12, 'J1', '200', 'S2', '2020-01-01')
)SQL");
    // Matching: the record agreeing on more fields wins, though a weaker one comes first.
    Settings("rateCodeFromLaborFields = 1, overwriteDetailFields = 0");
    CComObject<TestPaycheck>* p = NewPaycheck();
    CollectionPtr rates = vosk::paysetup::AsCollection(vosk::paysetup::LateCall(Employee(), "Rates"));
    DetailPtr line = Line(p, "E", "REG", 8, 0);
    line->put_jobCode(B("J1"));
    line->put_cc1(B("200"));
    EXPECT_EQ(p->UpdatePaycheckDetailFields(line, rates), S_OK);
    EXPECT_EQ(Text(line, &IKVTEPaycheckDetail::get_rateCode), "ZZZ");
    // A line that came with a rate code keeps it.
    DetailPtr coded = Line(p, "E", "REG", 8, 0);
    coded->put_jobCode(B("J1"));
    coded->put_rateCode(B("R15"));
    EXPECT_EQ(p->UpdatePaycheckDetailFields(coded, rates), S_OK);
    EXPECT_EQ(Text(coded, &IKVTEPaycheckDetail::get_rateCode), "R15");

    // Fill: the rate code's record fills the empty fields only.
    Settings("rateCodeFromLaborFields = 0");
    CComObject<TestPaycheck>* q = NewPaycheck();
    DetailPtr fill = Line(q, "E", "REG", 8, 0);
    fill->put_rateCode(B("ZZZ"));
    fill->put_cc1(B("100"));
    EXPECT_EQ(q->UpdatePaycheckDetailFields(fill, rates), S_OK);
    EXPECT_EQ(Text(fill, &IKVTEPaycheckDetail::get_jobCode), "J1");
    EXPECT_EQ(Text(fill, &IKVTEPaycheckDetail::get_shift), "S2");
    EXPECT_EQ(Text(fill, &IKVTEPaycheckDetail::get_cc1), "100");
    EXPECT_EQ(q->UpdatePaycheckDetailFields(nullptr, rates), E_FAIL);
    RunSql("DELETE FROM ERate WHERE co = 'TST' AND ID = '100' AND rateCode IN ('AAA', 'ZZZ')");
}

TEST_F(EarnWorld, WagesToDateSumTheSubjectWagesOfThePolicyYear) {
    RunSql(R"SQL(
INSERT INTO EPayHist (TRANS, co, id, checkDate, periodEnd) VALUES ('6f1a1c2e-0000-4000-8000-000000000001', 'TST', '100', '2024-03-15', '2024-03-10')
INSERT INTO EPayHist (TRANS, co, id, checkDate, periodEnd) VALUES ('6f1a1c2e-0000-4000-8000-000000000002', 'TST', '100', '2024-07-05', '2024-06-30')
INSERT INTO EPayHist (TRANS, co, id, checkDate, periodEnd) VALUES ('6f1a1c2e-0000-4000-8000-000000000003', 'TST', '101', '2024-03-15', '2024-03-10')
INSERT INTO EWorkComp (Trans, wcc, subjectWages) VALUES ('6f1a1c2e-0000-4000-8000-000000000001', '2003', 400)
INSERT INTO EWorkComp (Trans, wcc, subjectWages) VALUES ('6f1a1c2e-0000-4000-8000-000000000001', '8810', 100.5)
INSERT INTO EWorkComp (Trans, wcc, subjectWages) VALUES ('6f1a1c2e-0000-4000-8000-000000000002', '2003', 700)
INSERT INTO EWorkComp (Trans, wcc, subjectWages) VALUES ('6f1a1c2e-0000-4000-8000-000000000003', '2003', 9999)
)SQL");
    auto wages = [](const char* flag, const char* from, const char* to) {
        return std::stod(vosk::fixtures::QueryText(std::string("EXEC KVT_EPaycheck_GetWCWagesToDate 'TST', '100', '") +
                                                   flag + "', '" + from + "', '" + to + "'"));
    };
    EXPECT_DOUBLE_EQ(wages("0", "2023-07-01", "2024-06-30"), 500.5);  // by check date
    EXPECT_DOUBLE_EQ(wages("1", "2023-07-01", "2024-06-30"), 1200.5);  // by period end
    EXPECT_DOUBLE_EQ(wages("0", "2025-07-01", "2026-06-30"), 0);
}

}  // namespace
