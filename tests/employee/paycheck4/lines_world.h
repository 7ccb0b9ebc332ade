// The world of the paycheck-line tests: the small company "TST" with employee 100 (and 102, another
// record of the same social security number), history paychecks for the to-date totals, automatic
// posts and pays. Script runner and script host are late-bound stand-ins that record what reaches
// them. New paychecks are made in lines_world.cpp, so that the paycheck's COM wrapper is compiled
// once for the program, not in every test file.
#pragma once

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

namespace paycheck4_test {

using vosk::fixtures::RunSql;
using vosk::script::HostObject;
using vosk::test::B;
using vosk::test::Day;
using vosk::test::Take;
using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;
using Log = std::vector<std::string>;

inline std::string Text(const VARIANT* v) {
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

inline std::string Str(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*)) {
    BSTR raw = nullptr;
    EXPECT_EQ((line->*get)(&raw), S_OK);
    return Take(raw);
}
inline double Num(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(double*)) {
    double v = -1;
    EXPECT_EQ((line->*get)(&v), S_OK);
    return v;
}
// "det-detCode hours amount TransType" of a line, for whole-list comparisons.
inline std::string Show(IKVTEPaycheckDetail* line) {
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
    CComObject<HookedStages<>>* NewPaycheck(const char* kind = "", DATE checkDate = Day(2026, 6, 5));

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


}  // namespace paycheck4_test
