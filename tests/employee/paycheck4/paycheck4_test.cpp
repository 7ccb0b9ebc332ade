// A paycheck's lines: AddDetail, CopyDetail and AddTransaction; the lines posted from the
// employee's set-up records and from taxes; the to-date lookups over stored history; script
// calculation codes and insurance expressions during a calculation; automatic pays; the pay type's
// settings; the pre-calculation entry points.
//
// The world is the small company "TST" with employee 100 (and 102, another record of the same
// social security number), history paychecks for the to-date totals, automatic posts and pays.
// Script runner and script host are late-bound stand-ins that record what reaches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "employee/master/Employee.h"
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckLimits.h"
#include "tests/employee/common/hooked_stages.h"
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

using vosk::fixtures::RunSql;
using vosk::script::HostObject;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Take;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;
using Log = std::vector<std::string>;

std::string Text(const VARIANT* v) {
    _variant_t copy(*v);
    if ((copy.vt & VT_TYPEMASK) == VT_DISPATCH || copy.vt == VT_EMPTY) return std::string();
    return static_cast<const char*>(_bstr_t(copy));
}

// A late-bound stand-in whose members append "<prefix><arguments joined by |>" to a log.
struct Recorder {
    HostObject* object = new HostObject;
    ~Recorder() { object->Release(); }
    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    void Record(Log* log, const std::u16string& member, const std::string& prefix) {
        object->add(member, [log, prefix](std::vector<VARIANT*>& args, VARIANT*, WORD) {
            std::string line = prefix;
            for (size_t i = 0; i < args.size(); ++i) line += (i ? "|" : "") + Text(args[i]);
            log->push_back(line);
            return S_OK;
        });
    }
    void Quiet(const std::u16string& member) {
        object->add(member, [](std::vector<VARIANT*>&, VARIANT*, WORD) { return S_OK; });
    }
    IDispatch* get() { return object; }
};

std::string Str(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*)) {
    BSTR raw = nullptr;
    EXPECT_EQ((line->*get)(&raw), S_OK);
    return Take(raw);
}
double Num(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(double*)) {
    double v = -1;
    EXPECT_EQ((line->*get)(&v), S_OK);
    return v;
}
// "det-detCode hours amount TransType" of a line, for whole-list comparisons.
std::string Show(IKVTEPaycheckDetail* line) {
    char figures[64];
    std::snprintf(figures, sizeof figures, " %.4f %.2f ", Num(line, &IKVTEPaycheckDetail::get_hours),
                  Num(line, &IKVTEPaycheckDetail::get_amount));
    return Str(line, &IKVTEPaycheckDetail::get_det) + "-" + Str(line, &IKVTEPaycheckDetail::get_detCode) + figures +
           Str(line, &IKVTEPaycheckDetail::get_TransType);
}

class LinesWorld : public testing::Test {
protected:
    static void SetUpTestSuite() {
        world_.Start();
        RunSql(R"SQL(
UPDATE CEarn SET earnType = 'Reg' WHERE co = 'TST' AND ecode = 'REG'
UPDATE CEarn SET earnType = 'FMLA', agency = 'LEAVE' WHERE co = 'TST' AND ecode = 'OT'
UPDATE CEarn SET earnType = 'FMLA' WHERE co = 'TST' AND ecode = 'BON'
INSERT INTO CEarn (co, ecode, description, calcCode, earnType) VALUES ('TST', 'ERHMO', 'Employer HMO share', 'FLAT', 'fmla')
INSERT INTO CDed (co, dcode, description, priority, calcCode) VALUES ('TST', 'HMOEE', 'HMO employee share', 30, 'FLAT')
INSERT INTO CTax (co, tcode, startDate, description, priority, employeeTax) VALUES ('TST', 'FUTA', '2020-01-01', 'Federal unemployment', 70, 0)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'SS3P', '2020-01-01', 'Social security, third party', 21)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'MED3P', '2020-01-01', 'Medicare, third party', 31)
INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType)
  VALUES ('TST', '102', 'Ada', 'Quill', '123-45-6789', '2021-03-15', 'A', 'W', 'FT')
INSERT INTO EPayHist (TRANS, co, id, checkDate) VALUES ('11111111-0000-0000-0000-000000000001', 'TST', '100', '2026-01-09')
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, amount, taxable)
  VALUES ('11111111-0000-0000-0000-000000000001', 'TST', 1, 'E', 'REG', 40, 800, 800)
INSERT INTO EPayHist (TRANS, co, id, checkDate) VALUES ('11111111-0000-0000-0000-000000000002', 'TST', '100', '2026-05-29')
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, amount, taxable)
  VALUES ('11111111-0000-0000-0000-000000000002', 'TST', 1, 'E', 'REG', 40, 820, 810)
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, amount, taxable)
  VALUES ('11111111-0000-0000-0000-000000000002', 'TST', 2, 'E', 'BON', 0, 100.004, 100.004)
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, amount, taxable)
  VALUES ('11111111-0000-0000-0000-000000000002', 'TST', 3, 'E', 'OT', 2, 60, 60)
INSERT INTO EPayHist (TRANS, co, id, checkDate) VALUES ('11111111-0000-0000-0000-000000000003', 'TST', '100', '2026-06-05')
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, amount, taxable)
  VALUES ('11111111-0000-0000-0000-000000000003', 'TST', 1, 'E', 'REG', 8, 161, 161)
INSERT INTO EPayHist (TRANS, co, id, checkDate) VALUES ('11111111-0000-0000-0000-000000000004', 'TST', '100', '2025-12-19')
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, amount, taxable)
  VALUES ('11111111-0000-0000-0000-000000000004', 'TST', 1, 'E', 'OT', 1, 31, 31)
INSERT INTO EPayHist (TRANS, co, id, checkDate) VALUES ('11111111-0000-0000-0000-000000000005', 'TST', '102', '2026-02-13')
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, amount, taxable)
  VALUES ('11111111-0000-0000-0000-000000000005', 'TST', 1, 'E', 'REG', 10, 250, 250)
)SQL");
    }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        vosk::test::LoadCompany(&company_);
        runner_.Quiet(u"SetProgress");
        runner_.Quiet(u"FireEvent");
        runner_.Record(&log_, u"RunCalcCode", "runner:");
        host_.Quiet(u"ProgressHolder");
        host_.Quiet(u"LockPaycheck");
        host_.Quiet(u"ReleasePaycheck");
        host_.Quiet(u"Fire");
        host_.Record(&log_, u"CallCalc", "script:");
        lines_.Record(&progress_, u"AddError", "E:");
        lines_.Record(&progress_, u"AddWarning", "W:");
        lines_.Quiet(u"UpdateItem");
        lines_.Quiet(u"UpdateAction");
        lines_.Record(&progress_, u"UpdateInfo", "N:");
    }
    void TearDown() override {
        if (company_) company_->Release();
    }

    EntityPtr Employee(const char* id = "100") {
        IDispatch* d = nullptr;
        EXPECT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B(id), 0, &d), S_OK);
        return EntityPtr(_com_ptr_t<IDispatch>(d, false));
    }

    // A new paycheck of employee 100 dated 5 June 2026 of pay type `kind`, with the stand-ins and a
    // stage hook that runs the test's hook.
    CComObject<HookedStages<>>* NewPaycheck(const char* kind = "", DATE checkDate = Day(2026, 6, 5)) {
        CComObject<HookedStages<>>* p = nullptr;
        EXPECT_EQ(CComObject<HookedStages<>>::CreateInstance(&p), S_OK);
        p->AddRef();
        held_.emplace_back(static_cast<IKVTEPaycheck*>(p), false);
        EXPECT_EQ(p->put_Parent(Employee()), S_OK);
        EXPECT_EQ(p->put_co(B("TST")), S_OK);
        EXPECT_EQ(p->put_ID(B("100")), S_OK);
        EXPECT_EQ(p->put_checkDate(checkDate), S_OK);
        EXPECT_EQ(p->put_CheckAttributes(B(kind)), S_OK);
        p->SetScriptRunner(runner_.get());
        p->SetPayScriptHost(host_.get());
        p->SetStageHook([this](CEPaycheck& paycheck, const std::string& stage, LONG arg) {
            return hook_ ? hook_(paycheck, stage, arg) : S_OK;
        });
        return p;
    }

    static CollectionPtr Details(IKVTEPaycheck* paycheck) {
        IKVTCollection* raw = nullptr;
        EXPECT_EQ(paycheck->get_Details(&raw), S_OK);
        return CollectionPtr(raw, false);
    }
    static DetailPtr Line(IKVTEPaycheck* paycheck, LONG index) {
        IKVTEntity* raw = nullptr;
        EXPECT_EQ(Details(paycheck)->get_ItemByIx(index, &raw), S_OK);
        return DetailPtr(EntityPtr(raw, false));
    }
    static LONG LineCount(IKVTEPaycheck* paycheck) {
        LONG n = 0;
        Details(paycheck)->get_Count(&n);
        return n;
    }
    static Log Shown(IKVTEPaycheck* paycheck) {
        Log out;
        for (LONG i = 0; i < LineCount(paycheck); ++i) out.push_back(Show(Line(paycheck, i)));
        return out;
    }
    // A line put in place as a client would, figures unrounded.
    static DetailPtr RawLine(IKVTEPaycheck* paycheck, const char* det, const char* code, double amount) {
        IKVTEntity* item = nullptr;
        EXPECT_EQ(Details(paycheck)->NewItem(&item), S_OK);
        DetailPtr line(EntityPtr(item, false));
        EXPECT_EQ(line->put_det(B(det)), S_OK);
        EXPECT_EQ(line->put_detCode(B(code)), S_OK);
        EXPECT_EQ(line->put_amount(amount), S_OK);
        return line;
    }
    // A new unsaved record of one of employee 100's lists.
    template <class T>
    _com_ptr_t<T> NewRecord(HRESULT (IKVTEmployee::*list)(IKVTCollection**)) {
        _com_ptr_t<IKVTEmployee> ee(Employee());
        IKVTCollection* raw = nullptr;
        EXPECT_EQ((ee->*list)(&raw), S_OK);
        CollectionPtr records(raw, false);
        IKVTEntity* item = nullptr;
        EXPECT_EQ(records->NewItem(&item), S_OK);
        return _com_ptr_t<T>(EntityPtr(item, false));
    }
    std::string EmployeeDescription() {
        BSTR raw = nullptr;
        EXPECT_EQ(Employee()->get_DescFieldValue(&raw), S_OK);
        return Take(raw);
    }
    std::string LastError(IKVTEPaycheck* p) {
        BSTR raw = nullptr;
        p->get_LastError(&raw);
        return Take(raw);
    }
    // Calculates with a collector that passes its lines to the progress stand-in.
    HRESULT Calc(IKVTEPaycheck* paycheck) {
        IKVTProgressCollector* collector = nullptr;
        EXPECT_EQ(CProgressCollector::Create(lines_.get(), &collector), S_OK);
        HRESULT hr = paycheck->Calculate(PaycheckCalculateModeEntry, collector);
        collector->Release();
        return hr;
    }

    static inline vosk::test::EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
    std::vector<_com_ptr_t<IKVTEPaycheck>> held_;
    Recorder runner_, host_, lines_;
    Log log_, progress_;
    CEPaycheck::StageHook hook_;
};

// ------------------------------------------------------------------------------ detail lines

TEST_F(LinesWorld, AddDetailChecksTheCodeAndRoundsHoursAndAmount) {
    struct Case {
        const char* det;
        const char* code;
        bool made;
    } cases[] = {
        {"e", "REG", true},     // the kind is checked in upper case and stored as given
        {"D", "PPD22", true},   // deposit codes need no company code
        {"D", "ppd22", false},  // a lower-case deposit code is looked up, and the company lacks it
        {"D", "UW", true},
        {"T", "SS", true},
        {"E", "XYZ", false},
        {"X", "REG", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.det) + "-" + c.code);
        auto* p = NewPaycheck();
        if (c.made) {
            DetailPtr line = p->AddDetail(c.det, c.code, 1.23456, 10.1234);
            EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_det), c.det);
            EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_detCode), c.code);
            EXPECT_DOUBLE_EQ(Num(line, &IKVTEPaycheckDetail::get_hours), 1.2346);
            EXPECT_DOUBLE_EQ(Num(line, &IKVTEPaycheckDetail::get_amount), 10.12);
            EXPECT_EQ(LineCount(p), 1);
        } else {
            try {
                p->AddDetail(c.det, c.code, 1, 1);
                ADD_FAILURE() << "no error";
            } catch (const _com_error& e) {
                EXPECT_EQ(e.Error(), E_FAIL);
            }
            EXPECT_EQ(LineCount(p), 0);
            EXPECT_EQ(LastError(p), "Invalid deduction/earning/tax  ");
        }
    }
}

TEST_F(LinesWorld, AddDetailRoundsMoneyHalfAwayFromZero) {
    auto* p = NewPaycheck();
    EXPECT_DOUBLE_EQ(Num(p->AddDetail("E", "REG", 0, 2.675), &IKVTEPaycheckDetail::get_amount), 2.68);
    EXPECT_DOUBLE_EQ(Num(p->AddDetail("E", "REG", 0, -2.675), &IKVTEPaycheckDetail::get_amount), -2.68);
    EXPECT_DOUBLE_EQ(Num(p->AddDetail("E", "REG", 0.00005, 0), &IKVTEPaycheckDetail::get_hours), 0.0001);
}

TEST_F(LinesWorld, CopyDetailCopiesMarkAgencyAndCodesButNotTheBankAbroadNorTheNumber) {
    auto* p = NewPaycheck();
    DetailPtr source = p->AddDetail("D", "UW", 0, 5);
    ASSERT_EQ(source->put_TransType(B("M")), S_OK);
    ASSERT_EQ(source->put_agency(B("UWAY")), S_OK);
    ASSERT_EQ(source->put_rate(0.123456), S_OK);
    ASSERT_EQ(source->put_cc3(B("SF")), S_OK);
    ASSERT_EQ(source->put_Comment(B("pledge")), S_OK);
    ASSERT_EQ(source->put_agencyProcess(7), S_OK);
    ASSERT_EQ(source->put_isInternational(1), S_OK);
    ASSERT_EQ(source->put_foreignBankName(B("Banque")), S_OK);
    DetailPtr copy = p->CopyDetail(source);
    EXPECT_EQ(Show(copy), "D-UW 0.0000 5.00 M");
    EXPECT_EQ(Str(copy, &IKVTEPaycheckDetail::get_agency), "UWAY");
    EXPECT_DOUBLE_EQ(Num(copy, &IKVTEPaycheckDetail::get_rate), 0.123456);
    EXPECT_EQ(Str(copy, &IKVTEPaycheckDetail::get_cc3), "SF");
    EXPECT_EQ(Str(copy, &IKVTEPaycheckDetail::get_Comment), "pledge");
    LONG n = 0;
    EXPECT_EQ(copy->get_agencyProcess(&n), S_OK);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(copy->get_isInternational(&n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Str(copy, &IKVTEPaycheckDetail::get_foreignBankName), "");
    LONG first = 0, second = 0;
    source->get_subTrans(&first);
    copy->get_subTrans(&second);
    EXPECT_EQ(second, first + 1);
}

TEST_F(LinesWorld, AddTransactionAnswersTheNewLinesIndexAndNumbersItAfterTheHighest) {
    auto* p = NewPaycheck();
    p->AddDetail("E", "REG", 40, 800);
    DetailPtr numbered = p->AddDetail("E", "OT", 2, 60);
    ASSERT_EQ(numbered->put_subTrans(9), S_OK);
    p->AddDetail("D", "UW", 0, 5);
    LONG index = -1;
    ASSERT_EQ(p->AddTransaction(B("t"), B("SS"), 1.23456, 49.6049, &index), S_OK);
    EXPECT_EQ(index, 3);
    DetailPtr line = Line(p, 3);
    EXPECT_EQ(Show(line), "t-SS 1.2346 49.60 ");
    LONG subTrans = 0;
    EXPECT_EQ(line->get_subTrans(&subTrans), S_OK);
    EXPECT_EQ(subTrans, 11);
}

TEST_F(LinesWorld, AddTransactionRefusesAnUnknownCodeWithItsOwnTextAndAddsNothing) {
    auto* p = NewPaycheck();
    p->AddDetail("E", "REG", 40, 800);
    LONG index = 5;
    EXPECT_EQ(p->AddTransaction(B("E"), B("XYZ"), 0, 1, &index), E_FAIL);
    EXPECT_EQ(LastError(p), "The call to AddTransaction failed.  The code 'E-XYZ' does not exist");
    EXPECT_EQ(LineCount(p), 1);
    EXPECT_EQ(p->AddTransaction(B("E"), B("REG"), 0, 1, nullptr), E_POINTER);
    EXPECT_EQ(LineCount(p), 1);
}

// ------------------------------------------------------------------------------ posting

TEST_F(LinesWorld, ADeductionPostsItsRateRoundedAndItsAgencyAsAccountAndAgency) {
    auto* p = NewPaycheck();
    auto ded = NewRecord<IKVTEDed>(&IKVTEmployee::get_Deductions);
    ASSERT_EQ(ded->put_dcode(B("UW")), S_OK);
    ASSERT_EQ(ded->put_rate(25.004999), S_OK);
    ASSERT_EQ(ded->put_agency(B("UWAY")), S_OK);
    ASSERT_EQ(ded->put_otc2(B("CASIT")), S_OK);
    ASSERT_EQ(ded->put_cc1(B("100")), S_OK);
    ASSERT_EQ(ded->put_jobCode(B("BAKER")), S_OK);
    ASSERT_EQ(ded->put_miscInfo(B("pledge 2026")), S_OK);
    DetailPtr line = p->AddDeductionDetail(ded);
    // 25.004999 is meant as 25.005: it rounds up to the cent.
    EXPECT_EQ(Show(line), "D-UW 0.0000 25.01 ");
    EXPECT_DOUBLE_EQ(Num(line, &IKVTEPaycheckDetail::get_rate), 25.004999);
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_account), "UWAY");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_agency), "UWAY");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_tcode2), "CASIT");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_cc1), "100");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_jobCode), "BAKER");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_Comment), "pledge 2026");
}

// A payee account without a prenote date (none, or one before 1950) is prenoted; a dated account,
// 1 January 1950 included, takes the deposit.
TEST_F(LinesWorld, ADeductionPaidToAPayeeAccountIsAMemoDepositWithThePrenoteRule) {
    struct Case {
        LONG checking;
        DATE prenote;
        const char* code;
    } cases[] = {
        {0, Day(2024, 3, 1), "PPD32"}, {0, 0, "PPD33"},  {0, Day(1950, 1, 1), "PPD32"},
        {1, Day(1950, 1, 2), "PPD22"}, {1, 0, "PPD23"},  {1, Day(1949, 12, 31), "PPD23"},
        {1, Day(1950, 1, 1), "PPD22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto* p = NewPaycheck();
        auto ded = NewRecord<IKVTEDed>(&IKVTEmployee::get_Deductions);
        ASSERT_EQ(ded->put_dcode(B("UW")), S_OK);
        ASSERT_EQ(ded->put_bankChecking(c.checking), S_OK);
        ASSERT_EQ(ded->put_prenoteDate(c.prenote), S_OK);
        ASSERT_EQ(ded->put_bankTransit3rdParty(B("121000358")), S_OK);
        ASSERT_EQ(ded->put_bankAccount3rdParty(B("88001")), S_OK);
        ASSERT_EQ(ded->put_agency(B("UWAY")), S_OK);
        DetailPtr line = p->AddDeductionDirectDepositDetail(ded);
        EXPECT_EQ(Show(line), std::string("D-") + c.code + " 0.0000 0.00 M");
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_dirDepTransit), "121000358");
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_account), "88001");
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_agency), "UWAY");
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_Comment), EmployeeDescription());
        LONG memo = 0;
        EXPECT_EQ(line->get_IsMemo(&memo), S_OK);
        EXPECT_EQ(memo, 1);
    }
}

TEST_F(LinesWorld, ADirectDepositPostsTheAccountKindNeverAPrenoteAndTheNameOnTheAccount) {
    auto* p = NewPaycheck();
    auto dd = NewRecord<IKVTEDirDep>(&IKVTEmployee::get_DirectDeposits);
    ASSERT_EQ(dd->put_checking(1), S_OK);
    ASSERT_EQ(dd->put_prenoteDate(Day(2026, 6, 1)), S_OK);
    ASSERT_EQ(dd->put_transit(B("026009593")), S_OK);
    ASSERT_EQ(dd->put_account(B("4411")), S_OK);
    ASSERT_EQ(dd->put_nameOnAccount(B("Ada L. Quill")), S_OK);
    ASSERT_EQ(dd->put_isInternational(1), S_OK);
    ASSERT_EQ(dd->put_foreignBankName(B("Banque Alpine")), S_OK);
    DetailPtr line = p->AddDirectDepositDetail(dd);
    EXPECT_EQ(Show(line), "D-PPD22 0.0000 0.00 ");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_dirDepTransit), "026009593");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_account), "4411");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_Comment), "Ada L. Quill");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_foreignBankName), "Banque Alpine");
    LONG international = 0;
    EXPECT_EQ(line->get_isInternational(&international), S_OK);
    EXPECT_EQ(international, 1);
    ASSERT_EQ(dd->put_checking(0), S_OK);
    EXPECT_EQ(Show(p->AddDirectDepositDetail(dd)), "D-PPD32 0.0000 0.00 ");
}

TEST_F(LinesWorld, AFringePostsAnEarningWithItsUnitsAmountRateAndCodes) {
    auto* p = NewPaycheck();
    auto fringe = NewRecord<IKVTEFringe>(&IKVTEmployee::get_FringeBenefits);
    ASSERT_EQ(fringe->put_ecode(B("BON")), S_OK);
    ASSERT_EQ(fringe->put_units(2.5), S_OK);
    ASSERT_EQ(fringe->put_amount(40), S_OK);
    ASSERT_EQ(fringe->put_rate(16), S_OK);
    ASSERT_EQ(fringe->put_rateCode(B("R1")), S_OK);
    ASSERT_EQ(fringe->put_agency(B("SELF")), S_OK);
    DetailPtr line = p->AddFringeEarningDetail(fringe);
    EXPECT_EQ(Show(line), "E-BON 2.5000 40.00 ");
    EXPECT_DOUBLE_EQ(Num(line, &IKVTEPaycheckDetail::get_rate), 16);
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_rateCode), "R1");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_account), "SELF");
    EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_agency), "SELF");
    // An earning code the company lacks is refused, and the record's failure reaches the stage.
    ASSERT_EQ(fringe->put_ecode(B("NOPE")), S_OK);
    EXPECT_THROW(p->AddFringeEarningDetail(fringe), _com_error);
}

TEST_F(LinesWorld, InsuranceSharesGoToTheirPayeeAccountsWithTheAgencyOfTheCompanyCode) {
    auto ins = NewRecord<IKVTEIns>(&IKVTEmployee::get_Insurance);
    auto set = [&](const char* name, const char* value) { ASSERT_EQ(ins->put_Field(B(name), B(value)), S_OK); };
    set("icode", "HMO");
    set("bankChecking", "1");
    set("bankTransit3rdParty", "111000025");
    set("bankAccount3rdParty", "EE-ACCT");
    set("bankCheckingER", "0");
    set("bankTransit3rdPartyER", "222000111");
    set("bankAccount3rdPartyER", "ER-ACCT");
    set("same3rdPartyAccount", "0");
    ASSERT_EQ(ins->put_FieldDate(B("prenoteDate"), Day(2026, 5, 1)), S_OK);
    struct Case {
        LONG employer;
        const char* same;
        const char* companyCode;
        const char* line;
        const char* account;
        const char* agency;
    } cases[] = {
        {0, "0", "UW", "D-PPD22 0.0000 0.00 M", "EE-ACCT", "UWAY"},   // the deduction code's agency
        {0, "0", "HMOEE", "D-PPD22 0.0000 0.00 M", "EE-ACCT", "EE_HMO"},  // a code without one
        {1, "0", "ERHMO", "D-PPD32 0.0000 0.00 M", "ER-ACCT", "ER_HMO"},  // the employer's own account
        {1, "0", "OT", "D-PPD32 0.0000 0.00 M", "ER-ACCT", "LEAVE"},
        {1, "1", "ERHMO", "D-PPD22 0.0000 0.00 M", "EE-ACCT", "ER_HMO"},  // one account for both shares
        {1, "0", "NOPE", "D-PPD32 0.0000 0.00 M", "ER-ACCT", ""},         // not a company code
        {0, "0", "", "D-PPD22 0.0000 0.00 M", "EE-ACCT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.companyCode) + " employer " + std::to_string(c.employer) + " same " + c.same);
        set("same3rdPartyAccount", c.same);
        auto* p = NewPaycheck();
        DetailPtr line = p->AddInsuranceDetail(ins, c.employer, c.companyCode);
        EXPECT_EQ(Show(line), c.line);
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_account), c.account);
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_agency), c.agency);
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_Comment), EmployeeDescription());
    }
    // An enrolment whose payee accounts were never prenoted gets the prenote of the share's account.
    ASSERT_EQ(ins->put_FieldDate(B("prenoteDate"), 0), S_OK);
    set("same3rdPartyAccount", "0");
    EXPECT_EQ(Show(NewPaycheck()->AddInsuranceDetail(ins, 0, "UW")), "D-PPD23 0.0000 0.00 M");
    EXPECT_EQ(Show(NewPaycheck()->AddInsuranceDetail(ins, 1, "ERHMO")), "D-PPD33 0.0000 0.00 M");
}

// ------------------------------------------------------------------------------ tax lines

TEST_F(LinesWorld, TaxLinesAreCalculatedEmployerTaxesMarkedAndThirdPartyChecksCarryTheirPair) {
    auto tax = NewRecord<IKVTETax>(&IKVTEmployee::get_Taxes);
    auto post = [&](CEPaycheck* p, const char* code, double amount) {
        ASSERT_EQ(tax->put_tcode(B(code)), S_OK);
        DetailPtr line = p->AddTaxDetail(tax, 1000.00004, 0.062, amount, "comment");
        EXPECT_EQ(Str(line, &IKVTEPaycheckDetail::get_Comment), "comment");
        EXPECT_DOUBLE_EQ(Num(line, &IKVTEPaycheckDetail::get_rate), 0.062);
        // Made by the calculation, an employer's line ("R") as much as any other.
        LONG calculated = 0;
        ASSERT_EQ(line->get_IsCalculated(&calculated), S_OK);
        EXPECT_EQ(calculated, 1);
    };
    struct Case {
        const char* kind;
        std::vector<std::pair<const char*, double>> posts;
        Log lines;
    } cases[] = {
        {"", {{"FUTA", 6.0}}, {"T-FUTA 1000.0000 6.00 R"}},
        {"3Pty", {{"FUTA", 6.0}}, {"T-FUTA 1000.0000 6.00 R"}},
        {"", {{"SS", 62.0}}, {"T-SS 1000.0000 62.00 C"}},
        {"3Pty",
         {{"SS", 62.0}, {"SS", 1.5}},
         {"T-SS 1000.0000 62.00 C", "T-SS3P 1000.0000 62.00 C", "T-SS 1000.0000 1.50 C"}},
        {"3Pty", {{"MED3P", 14.5}}, {"T-MED3P 1000.0000 14.50 C", "T-MED 1000.0000 0.00 C"}},
        // The company has no "FIT3P": the check carries the one line, and nothing fails.
        {"3Pty", {{"FIT", 120.0}}, {"T-FIT 1000.0000 120.00 C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.posts[0].first);
        auto* p = NewPaycheck(c.kind);
        for (const auto& [code, amount] : c.posts) post(p, code, amount);
        EXPECT_EQ(Shown(p), c.lines);
    }
    // A code the company lacks is refused and makes no line.
    auto* p = NewPaycheck();
    ASSERT_EQ(tax->put_tcode(B("NYSIT")), S_OK);
    EXPECT_THROW(p->AddTaxDetail(tax, 0, 0, 1, ""), _com_error);
    EXPECT_EQ(LineCount(p), 0);
}

// ------------------------------------------------------------------------------ to-date lookups

TEST_F(LinesWorld, PeriodLookupsReadTheCheckDatesPeriodAndRoundTheSumOnce) {
    auto* p = NewPaycheck();
    RawLine(p, "E", "BON", 0.005);
    RawLine(p, "E", "REG", 100.0);
    using K = kvt_bstr_t;
    // History of employee 100: 9 Jan (REG 40 h 800), 29 May (REG 40 h 820 taxable 810, BON
    // 100.004, OT 2 h 60), 5 Jun (REG 8 h 161); 19 Dec 2025 (OT 31).
    EXPECT_DOUBLE_EQ(p->GetYtdAmount(K("E"), K("REG"), false), 1781.00);
    EXPECT_DOUBLE_EQ(p->GetYtdAmount(K("E"), K("REG"), true), 1881.00);
    EXPECT_DOUBLE_EQ(p->GetYtdAmount(K("E"), K("BON"), false), 100.00);
    // 100.004 and the current 0.005 (which the paycheck's own sum gives as 0.01).
    EXPECT_DOUBLE_EQ(p->GetYtdAmount(K("E"), K("BON"), true), 100.01);
    EXPECT_DOUBLE_EQ(p->GetYtdHours(K("E"), K("REG"), false), 88);
    EXPECT_DOUBLE_EQ(p->GetQtdAmount(K("E"), K("REG"), false), 981.00);
    EXPECT_DOUBLE_EQ(p->GetQtdTaxable(K("E"), K("REG")), 971.00);
    EXPECT_DOUBLE_EQ(p->GetMtdAmount(K("E"), K("REG"), false), 161.00);
    EXPECT_DOUBLE_EQ(p->GetMtdHours(K("E"), K("OT"), false), 0);
    EXPECT_DOUBLE_EQ(p->GetDtdAmount(K("E"), K("REG"), false), 161.00);
    // A pair without history: only what the paycheck carries.
    EXPECT_DOUBLE_EQ(p->GetYtdAmount(K("D"), K("UW"), false), 0);
    EXPECT_DOUBLE_EQ(p->GetYtdAmount(K("E"), K("OT"), false), 60.00);
    // The month of a given date, whatever the check date; codes are taken as given.
    EXPECT_DOUBLE_EQ(p->GetMtdAmountAsOf(COleDateTime(2026, 5, 31, 0, 0, 0), K("E"), K("REG")), 820.00);
    EXPECT_DOUBLE_EQ(p->GetMtdAmountAsOf(COleDateTime(2025, 12, 31, 0, 0, 0), K("E"), K("OT")), 31.00);

    auto* nextDay = NewPaycheck("", Day(2026, 6, 6));
    EXPECT_DOUBLE_EQ(nextDay->GetDtdAmount(K("E"), K("REG"), false), 0);
    EXPECT_DOUBLE_EQ(nextDay->GetMtdAmount(K("E"), K("REG"), false), 161.00);
}

TEST_F(LinesWorld, TheCompanySwitchOfOneSelectsTheTotalsOfTheSocialSecurityNumber) {
    for (int value : {0, 2, 1}) {
        SCOPED_TRACE(value);
        RunSql("UPDATE Company SET useSSYTD = " + std::to_string(value) + " WHERE co = 'TST'");
        company_->Release();
        company_ = nullptr;
        vosk::test::LoadCompany(&company_);
        auto* p = NewPaycheck();
        // Employee 102 shares 100's number and was paid 250 of REG in February.
        double expected = value == 1 ? 2031.00 : 1781.00;
        EXPECT_DOUBLE_EQ(p->GetYtdAmount(kvt_bstr_t("E"), kvt_bstr_t("REG"), false), expected);
    }
    RunSql("UPDATE Company SET useSSYTD = 0 WHERE co = 'TST'");
}

TEST_F(LinesWorld, EarnTypeSumsAddEveryCodeOfTheTypeAndTheFinderTakesTheFirst) {
    auto* p = NewPaycheck();
    // BON (100.004) and OT (60) are of "FMLA"; ERHMO is "fmla" and never matches it.
    EXPECT_DOUBLE_EQ(p->GetYtdAmountByEarnTypeAtCheckDate("FMLA"), 160.00);
    EXPECT_DOUBLE_EQ(p->GetYtdAmountByEarnType("FMLA", COleDateTime(2025, 3, 1, 0, 0, 0)), 31.00);
    EXPECT_DOUBLE_EQ(p->GetYtdAmountByEarnTypeAtCheckDate("Fmla"), 0);
    EXPECT_DOUBLE_EQ(p->GetYtdAmountByEarnTypeAtCheckDate(""), 0);

    EntityPtr first = p->FindEarningByEarnType("FMLA");
    BSTR key = nullptr;
    ASSERT_EQ(first->get_KeyFieldValue(&key), S_OK);
    EXPECT_EQ(Take(key), "BON");  // the company lists its codes in code order
    for (const char* type : {"", "Fmla", "Vacation"}) {
        SCOPED_TRACE(type);
        try {
            p->FindEarningByEarnType(type);
            ADD_FAILURE() << "found";
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), E_FAIL);
        }
        EXPECT_EQ(LastError(p), std::string("Could not find CEarn with earnType: ") + type);
    }
}

// An employee whose year-to-date totals cannot be read, as when their query fails.
class CFailingTotalsEmployee : public CEmployee {
public:
    HRESULT get_YTD(DATE, IKVTCollection** pVal) override {
        if (pVal) *pVal = nullptr;
        return Error(E_FAIL, "The totals are not available.", "");
    }
};

TEST_F(LinesWorld, ATotalThatCannotBeReadFailsTheStageInsteadOfCountingZero) {
    CComObject<CFailingTotalsEmployee>* employee = nullptr;
    ASSERT_EQ(CComObject<CFailingTotalsEmployee>::CreateInstance(&employee), S_OK);
    _com_ptr_t<IKVTEmployee> held(static_cast<IKVTEmployee*>(employee));
    ASSERT_EQ(employee->put_Parent(company_), S_OK);
    ASSERT_EQ(employee->Load(B("100"), 0), S_OK);
    auto* p = NewPaycheck();
    ASSERT_EQ(p->put_Parent(EntityPtr(held)), S_OK);
    RawLine(p, "E", "REG", 100.0);
    hook_ = [](CEPaycheck& paycheck, const std::string& stage, LONG) -> HRESULT {
        if (stage != "CalculateTaxes") return S_OK;
        return vosk::paysetup::Guard([&] {
            paycheck.GetYtdAmount(kvt_bstr_t("E"), kvt_bstr_t("REG"), false);
            return S_OK;
        });
    };
    EXPECT_EQ(Calc(p), E_FAIL);
    Log errors;
    for (const std::string& line : progress_)
        if (line.rfind("E:", 0) == 0) errors.push_back(line);
    EXPECT_EQ(errors, (Log{"E:Could not read the year-to-date amount of E-REG: The totals are not available.",
                           "E:Failed to calculate taxes.", "E:Failed to calculate paycheck!",
                           "E:Last Error Code 0x80004005"}));
    // Outside a calculation the failure reaches the caller the same way; the other periods read.
    EXPECT_THROW(p->GetYtdHours(kvt_bstr_t("E"), kvt_bstr_t("REG"), true), _com_error);
    EXPECT_THROW(p->GetYtdAmountByEarnTypeAtCheckDate("FMLA"), _com_error);
    EXPECT_DOUBLE_EQ(p->GetQtdAmount(kvt_bstr_t("E"), kvt_bstr_t("REG"), false), 981.00);
}

// ------------------------------------------------------------------------------ limits

// An amount beyond what a paycheck keeps to the cent, or hours beyond what a line may carry in a
// period, is refused naming the line: at entry (the line cannot be saved) and at calculation
// (the check is not calculated). The company's MaxHoursPerPeriod raises the hours' bound.
TEST_F(LinesWorld, FiguresBeyondWhatAPaycheckHoldsAreRefusedNamingTheLine) {
    const struct {
        double amount, hours;
        const char* error;
    } cases[] = {
        {1e15, 0, "Earning line REG: the amount 1000000000000000.00 is beyond the largest a paycheck holds "
                  "(90071992547409.91)."},
        {-1e15, 0, "Earning line REG: the amount -1000000000000000.00 is beyond the largest a paycheck holds "
                   "(90071992547409.91)."},
        {100, 1e9, "Earning line REG: 1000000000.00 hours are beyond the 8784.00 a line may carry in a pay "
                   "period (the company's MaxHoursPerPeriod raises it)."},
        {100, 9.3e18, "Earning line REG: 9300000000000000000.00 hours are beyond the 8784.00 a line may carry "
                      "in a pay period (the company's MaxHoursPerPeriod raises it)."},
        {100, 8785, "Earning line REG: 8785.00 hours are beyond the 8784.00 a line may carry in a pay period "
                    "(the company's MaxHoursPerPeriod raises it)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto* p = NewPaycheck();
        DetailPtr line = RawLine(p, "E", "REG", c.amount);
        ASSERT_EQ(line->put_hours(c.hours), S_OK);
        LONG canSave = 1;
        ASSERT_EQ(EntityPtr(line)->get_CanSaveChanges(&canSave), S_OK);
        EXPECT_EQ(canSave, 0);
        BSTR why = nullptr;
        ASSERT_EQ(EntityPtr(line)->get_LastError(&why), S_OK);
        EXPECT_EQ(Take(why), std::string(c.error) + "\n");

        progress_.clear();
        EXPECT_EQ(Calc(p), E_INVALIDARG);
        EXPECT_NE(std::find(progress_.begin(), progress_.end(), std::string("E:") + c.error), progress_.end());
    }

    // The largest figures pass the line's check; the company raises the hours' bound.
    {
        auto* p = NewPaycheck();
        DetailPtr line = RawLine(p, "E", "REG", 90071992547409.91);
        ASSERT_EQ(line->put_hours(-8784), S_OK);
        LONG canSave = 0;
        ASSERT_EQ(EntityPtr(line)->get_CanSaveChanges(&canSave), S_OK);
        EXPECT_EQ(canSave, 1);
    }
    RunSql("UPDATE Company SET maxHoursPerPeriod = 20000 WHERE co = 'TST'");
    ASSERT_EQ(company_->Refresh(), S_OK);
    EXPECT_EQ(vosk::paycheck::limits::MaxHours(company_), 20000);
    auto* p = NewPaycheck();
    DetailPtr line = RawLine(p, "E", "REG", 100);
    ASSERT_EQ(line->put_hours(10000), S_OK);
    LONG canSave = 0;
    ASSERT_EQ(EntityPtr(line)->get_CanSaveChanges(&canSave), S_OK);
    EXPECT_EQ(canSave, 1);
    RunSql("UPDATE Company SET maxHoursPerPeriod = NULL WHERE co = 'TST'");
    ASSERT_EQ(company_->Refresh(), S_OK);
    EXPECT_EQ(vosk::paycheck::limits::MaxHours(company_), 8784);
}

// ------------------------------------------------------------------------------ script codes

TEST_F(LinesWorld, CalcCodesGoToTheRunnerWithTheirPrefixAndToTheScriptWithTheLinesIndex) {
    auto* p = NewPaycheck();
    RawLine(p, "E", "REG", 100.0);
    hook_ = [](CEPaycheck& paycheck, const std::string& stage, LONG) -> HRESULT {
        if (stage != "DirectDeposits") return S_OK;
        return vosk::paysetup::Guard([&] {
            CEPaycheck::DetailPtr line = paycheck.AddDetail("D", "PPD22", 0, 55.5);
            paycheck.EvaluateScriptCalcCode(line, "PPD", nullptr);
            paycheck.EvaluateScriptCalcCode(line, "S_PPD", nullptr);
            paycheck.EvaluateScriptCalcCode(line, "S_", nullptr);
            paycheck.EvaluateScriptCalcCode(line, "s_PPD", nullptr);
            paycheck.EvaluateScriptCalcCode(line, "", nullptr);
            return S_OK;
        });
    };
    ASSERT_EQ(Calc(p), S_OK);
    EXPECT_EQ(log_, (Log{"script:PPD|1|D|PPD22|0|0|55.5", "runner:S_PPD||||||", "runner:S_||||||",
                         "script:s_PPD|1|D|PPD22|0|0|55.5"}));

    // Outside a calculation a script code runs nothing; a runner code still runs.
    log_.clear();
    CEPaycheck::DetailPtr line = p->AddDetail("E", "REG", 1, 1);
    EXPECT_EQ(p->EvaluateScriptCalcCode(line, "PPD", nullptr), S_OK);
    EXPECT_EQ(p->EvaluateScriptCalcCode(line, "S_PPD", nullptr), S_OK);
    EXPECT_EQ(log_, (Log{"runner:S_PPD||||||"}));
}

TEST_F(LinesWorld, AnInsuranceExpressionsNumberBecomesADeductionLineAndAnythingElseNone) {
    _variant_t answer;
    host_.object->add(u"EvalFn", [&answer](std::vector<VARIANT*>& args, VARIANT*, WORD) {
        if (args.size() != 2 || args[1]->vt != (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
        return VariantCopy(args[1]->pvarVal, &answer);
    });
    struct Case {
        _variant_t value;
        Log lines;
    } cases[] = {
        {_variant_t(12.3456), {"D-MED 0.0000 12.35 I"}},
        {_variant_t(static_cast<LONG>(-5)), {"D-MED 0.0000 -5.00 I"}},
        {_variant_t(static_cast<short>(7)), {"D-MED 0.0000 7.00 I"}},
        {_variant_t(2.5f), {"D-MED 0.0000 2.50 I"}},
        {_variant_t(0.0), {}},
        {_variant_t(), {}},
        {_variant_t(_bstr_t("12")), {}},
        {_variant_t(true), {}},  // a yes/no answer is no amount
    };
    RunSql("UPDATE CInsPlan SET scriptFunction = 'PlanShare()' WHERE co = 'TST' AND icode = 'HMO'");
    EntityPtr plan;
    {
        IDispatch* raw = nullptr;
        ASSERT_EQ(company_->GetEntity(B("VoskCompany.CInsPlan"), B("HMO"), 0, &raw), S_OK);
        plan = EntityPtr(_com_ptr_t<IDispatch>(raw, false));
    }
    for (Case& c : cases) {
        SCOPED_TRACE(Text(&c.value));
        answer = c.value;
        auto* p = NewPaycheck();
        RawLine(p, "E", "REG", 100.0);
        Log seen;
        hook_ = [&](CEPaycheck& paycheck, const std::string& stage, LONG) -> HRESULT {
            if (stage != "PostInsurance") return S_OK;
            return vosk::paysetup::Guard([&] {
                LONG before = LineCount(&paycheck);
                paycheck.EvaluateScriptFunction(nullptr, plan, "PlanShare()", "MED", "", nullptr);
                for (LONG i = before; i < LineCount(&paycheck); ++i) {
                    seen.push_back(Show(Line(&paycheck, i)));
                    EXPECT_EQ(Str(Line(&paycheck, i), &IKVTEPaycheckDetail::get_Comment), "PlanShare()");
                }
                return S_OK;
            });
        };
        ASSERT_EQ(Calc(p), S_OK);
        // Pretax and regular insurance each evaluate it.
        Log expected = c.lines;
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(seen, expected);
    }
}

// ------------------------------------------------------------------------------ automatic pays

class AutoPayWorld : public LinesWorld {
protected:
    static void SetUpTestSuite() {
        LinesWorld::SetUpTestSuite();
        RunSql(R"SQL(
DELETE FROM CAutoPost WHERE co = 'TST'
INSERT INTO CAutoPost (co, det, detCode, hours, amount, checkAttributes) VALUES ('TST', 'E', 'BON', 1.23456, 25.125, '')
INSERT INTO CAutoPost (co, det, detCode, amount, checkAttributes) VALUES ('TST', 'D', 'UW', 3, 'Bonus')
INSERT INTO EAutoPay (co, ID, startDate, endDate, det, detCode, hours, rate, amount, rateCode, otc4, cc2, jobCode, defaultCheckAttributes, sequence)
  VALUES ('TST', '100', '2026-06-05', '2026-12-31', 'E', 'REG', 4, 20, 80, 'R1', 'CASIT', 'SF', 'BAKER', '', 1)
INSERT INTO EAutoPay (co, ID, startDate, endDate, det, detCode, amount, defaultCheckAttributes, sequence)
  VALUES ('TST', '100', '2026-01-01', '2026-06-05', 'D', 'UW', 2, '', 2)
INSERT INTO EAutoPay (co, ID, startDate, endDate, det, detCode, amount, defaultCheckAttributes, sequence)
  VALUES ('TST', '100', '2026-01-01', '2026-06-04', 'D', 'MED', 9, '', 3)
INSERT INTO EAutoPay (co, ID, startDate, endDate, det, detCode, amount, defaultCheckAttributes, sequence)
  VALUES ('TST', '100', '2026-06-06', '2026-12-31', 'D', 'MED', 8, '', 4)
INSERT INTO EAutoPay (co, ID, startDate, endDate, det, detCode, amount, defaultCheckAttributes, sequence)
  VALUES ('TST', '100', '2026-01-01', '2026-12-31', 'E', 'BON', 50, 'Bonus', 5)
)SQL");
    }
};

TEST_F(AutoPayWorld, CompanyPostsComeFirstThenThePaysInForceOnTheCheckDateOfItsPayType) {
    struct Case {
        const char* kind;
        Log lines;
    } cases[] = {
        {"", {"E-BON 1.2346 25.13 ", "D-UW 0.0000 2.00 ", "E-REG 4.0000 80.00 "}},
        {"Bonus",
         {"D-UW 0.0000 3.00 ", "E-BON 1.2346 25.13 ", "D-UW 0.0000 2.00 ", "E-BON 0.0000 50.00 ",
          "E-REG 4.0000 80.00 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto* p = NewPaycheck(c.kind);
        ASSERT_EQ(p->ApplyAutoPays(), S_OK);
        EXPECT_EQ(Shown(p), c.lines);
    }
    auto* p = NewPaycheck();
    ASSERT_EQ(p->ApplyAutoPays(), S_OK);
    DetailPtr post = Line(p, 0), pay = Line(p, 2);
    EXPECT_DOUBLE_EQ(Num(post, &IKVTEPaycheckDetail::get_rate), 0.0);
    EXPECT_DOUBLE_EQ(Num(pay, &IKVTEPaycheckDetail::get_rate), 20);
    EXPECT_EQ(Str(pay, &IKVTEPaycheckDetail::get_rateCode), "R1");
    EXPECT_EQ(Str(pay, &IKVTEPaycheckDetail::get_tcode4), "CASIT");
    EXPECT_EQ(Str(pay, &IKVTEPaycheckDetail::get_cc2), "SF");
    EXPECT_EQ(Str(pay, &IKVTEPaycheckDetail::get_jobCode), "BAKER");
    // Each call adds the lines again.
    ASSERT_EQ(p->ApplyAutoPays(), S_OK);
    EXPECT_EQ(LineCount(p), 6);
}

TEST_F(AutoPayWorld, ARefusedPostEndsTheCallWithTheLinesBeforeIt) {
    RunSql("INSERT INTO CAutoPost (co, det, detCode, amount, checkAttributes) VALUES ('TST', 'E', 'GONE', 1, '')");
    auto* p = NewPaycheck();
    EXPECT_EQ(p->ApplyAutoPays(), E_FAIL);
    RunSql("DELETE FROM CAutoPost WHERE co = 'TST' AND detCode = 'GONE'");
    EXPECT_EQ(Shown(p), (Log{"E-BON 1.2346 25.13 "}));
}

// ------------------------------------------------------------------------------ pay type settings

TEST_F(LinesWorld, ThePayTypesSettingsOverwriteSomeFieldsAndFillOnlyTheEmptyOthers) {
    RunSql(R"SQL(
INSERT INTO CCheckAttribute (co, payType, description, checkAttributeID) VALUES ('TST', 'Holiday', 'Holiday pay', 'TST-CA-HOL')
INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description, specialCheck, taxFrequency, deductionMultiplier,
    dedBlocks, earnBlocks, taxBlocks, dirDepBlocked, accrualsBlocked, distributionsBlocked, userMemo, checkstubMemo,
    blockInsurance, dirDepBlocks, ovFITWPercent, ovSITWPercent, weeksWorkedBlocked, blockAdditionalTax)
  VALUES ('TST', 'TST-CA-HOL', 'Holiday', 1, 'M', 0, 'UW', 'OT', 'CASDI', 1, 1, 1, 'holiday', 'Happy holidays',
    1, 'PPD22', 10, 5, 1, 1)
)SQL");
    auto* p = NewPaycheck("Holiday");
    // Values the paycheck has: the "when empty" ones keep theirs, the others are overwritten.
    ASSERT_EQ(p->put_taxFrequency(B("W")), S_OK);
    ASSERT_EQ(p->put_userMemo(B("mine")), S_OK);
    ASSERT_EQ(p->put_ovFITWPercent(20), S_OK);
    ASSERT_EQ(p->put_deductionMultiplier(2), S_OK);
    ASSERT_EQ(p->put_taxBlocks(B("FIT")), S_OK);
    p->LoadCheckAttributes();
    auto text = [&](HRESULT (IKVTEPaycheck::*get)(BSTR*)) {
        BSTR raw = nullptr;
        EXPECT_EQ((p->*get)(&raw), S_OK);
        return Take(raw);
    };
    auto number = [&](HRESULT (IKVTEPaycheck::*get)(LONG*)) {
        LONG v = -1;
        EXPECT_EQ((p->*get)(&v), S_OK);
        return v;
    };
    auto real = [&](HRESULT (IKVTEPaycheck::*get)(double*)) {
        double v = -1;
        EXPECT_EQ((p->*get)(&v), S_OK);
        return v;
    };
    using P = IKVTEPaycheck;
    EXPECT_EQ(number(&P::get_specialCheck), 1);
    EXPECT_EQ(text(&P::get_taxFrequency), "W");
    EXPECT_EQ(number(&P::get_deductionMultiplier), 0);
    EXPECT_EQ(text(&P::get_dedBlocks), "UW");
    EXPECT_EQ(text(&P::get_earnBlocks), "OT");
    EXPECT_EQ(text(&P::get_taxBlocks), "CASDI");
    EXPECT_EQ(number(&P::get_dirDepBlocked), 1);
    EXPECT_EQ(number(&P::get_accrualsBlocked), 1);
    EXPECT_EQ(number(&P::get_distributionsBlocked), 1);
    EXPECT_EQ(text(&P::get_userMemo), "holiday");
    EXPECT_EQ(text(&P::get_checkstubMemo), "Happy holidays");
    EXPECT_EQ(number(&P::get_blockInsurance), 1);
    EXPECT_EQ(text(&P::get_dirDepBlocks), "PPD22");
    EXPECT_DOUBLE_EQ(real(&P::get_ovFITWPercent), 20);
    EXPECT_DOUBLE_EQ(real(&P::get_ovSITWPercent), 5);
    EXPECT_EQ(number(&P::get_wwType), 99);
    EXPECT_EQ(number(&P::get_blockAdditionalTax), 1);

    // Through a calculation the weeks-worked block is reported; without it wwType goes back to 0.
    RawLine(p, "E", "REG", 100.0);
    ASSERT_EQ(Calc(p), S_OK);
    EXPECT_NE(std::find(progress_.begin(), progress_.end(), "N:Blocking weeks worked on paycheck."), progress_.end());
    RunSql("UPDATE CCheckAttributeDetail SET weeksWorkedBlocked = 0 WHERE checkAttributeID = 'TST-CA-HOL'");
    auto* plain = NewPaycheck("Holiday");
    ASSERT_EQ(plain->put_wwType(99), S_OK);
    plain->LoadCheckAttributes();
    LONG ww = -1;
    EXPECT_EQ(plain->get_wwType(&ww), S_OK);
    EXPECT_EQ(ww, 0);
}

// ------------------------------------------------------------------------------ pre-calculation

TEST_F(LinesWorld, PreCalculateStoresTheCalculatedCheckAndAFailedOneNot) {
    // A stored entry paycheck with one line.
    auto* p = NewPaycheck();
    ASSERT_EQ(p->put_Mode(PaycheckCalculateModeEntry), S_OK);
    ASSERT_EQ(p->put_calendarId(B("TST-2024-02")), S_OK);
    ASSERT_EQ(p->put_batch(B("A")), S_OK);
    RawLine(p, "E", "REG", 100.0);
    ASSERT_EQ(p->SaveChanges(), S_OK) << LastError(p);
    ASSERT_EQ(Details(p)->Save(), S_OK);

    hook_ = [](CEPaycheck& paycheck, const std::string& stage, LONG) -> HRESULT {
        if (stage != "PostDeductions") return S_OK;
        return vosk::paysetup::Guard([&] {
            paycheck.AddDetail("D", "UW", 0, 5);
            return S_OK;
        });
    };
    ASSERT_EQ(p->PreCalculate(nullptr), S_OK);
    LONG mode = -1;
    EXPECT_EQ(p->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, PaycheckCalculateModePrecalc);
    EXPECT_EQ(LineCount(p), 3);  // REG, and UW from both deduction stages

    // A failing calculation stores nothing and says so.
    auto* failing = NewPaycheck();
    RawLine(failing, "E", "REG", 100.0);
    hook_ = [](CEPaycheck&, const std::string& stage, LONG) { return stage == "CalculateTaxes" ? E_FAIL : S_OK; };
    EXPECT_EQ(failing->PreCalculate(nullptr), E_FAIL);
    LONG isNew = 0;
    EXPECT_EQ(failing->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 1);
}

TEST_F(LinesWorld, PrecalcLaborMovesThePaycheckToTheStoredPrecalculationAndBuildsItsLabor) {
    auto* p = NewPaycheck();
    ASSERT_EQ(p->put_Mode(PaycheckCalculateModeEntry), S_OK);
    Log built;
    hook_ = [&](CEPaycheck&, const std::string& stage, LONG) {
        built.push_back(stage);
        return stage == "BuildLaborDistribution" ? S_FALSE : S_OK;
    };
    EXPECT_EQ(p->PrecalcLabor(lines_.get()), S_FALSE);
    EXPECT_EQ(built, (Log{"BuildLaborDistribution"}));
    LONG mode = -1, isNew = -1;
    EXPECT_EQ(p->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, PaycheckCalculateModePrecalc);
    EXPECT_EQ(p->get_IsNewObject(&isNew), S_OK);
    EXPECT_EQ(isNew, 0);
}

}  // namespace
