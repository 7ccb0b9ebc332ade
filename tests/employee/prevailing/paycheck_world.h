// The world of the prevailing-wage and labor distribution tests: the small company "TST" with its
// pay set-up, employee 100, and paychecks of that employee whose lines the tests write and read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/ProgressCollector.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "platform/com/comdef.h"
#include "platform/script/hostobject.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace vosk::test {

using EntityPtr = _com_ptr_t<IKVTEntity>;
using CollectionPtr = _com_ptr_t<IKVTCollection>;
using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;
using Log = std::vector<std::string>;

// One line as the tests compare it.
struct Seen {
    std::string code;
    double hours = 0, amount = 0, rate = 0;
    std::string cc1, job, wcc, comment;
};

class PaycheckWorld : public testing::Test {
protected:
    // Company "TST" with its pay set-up and the test's own `sql` (run once for the suite).
    static void StartWorld(const std::string& sql) {
        world_.Start();
        vosk::fixtures::AddPaySetup();
        vosk::fixtures::RunSql(sql);
    }
    static void TearDownTestSuite() { world_.Stop(); }

    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        LoadCompany(&company_);
        sink_.object->add(u"AddError", [this](std::vector<VARIANT*>& args, VARIANT*, WORD) {
            errors_.push_back(static_cast<const char*>(_bstr_t(_variant_t(*args[0]))));
            return S_OK;
        });
        ASSERT_EQ(CProgressCollector::Create(sink_.object, &collector_), S_OK);
    }
    void TearDown() override {
        for (auto* p : paychecks_) p->Release();
        if (collector_) collector_->Release();
        if (company_) company_->Release();
    }

    // Set-up changed in the database is read by the next paycheck, through a fresh company.
    void Sql(const std::string& sql) {
        vosk::fixtures::RunSql(sql);
        if (company_) company_->Release();
        company_ = nullptr;
        LoadCompany(&company_);
    }

    // A paycheck of employee 100 (a fresh employee object) dated 5 June 2026, writing to the sink.
    template <class T = CEPaycheck>
    T* NewPaycheck() {
        IDispatch* d = nullptr;
        EXPECT_EQ(company_->GetEntity(B("VoskEmployee.Employee"), B("100"), 0, &d), S_OK);
        EntityPtr employee(_com_ptr_t<IDispatch>(d, false));
        CComObject<T>* p = nullptr;
        EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
        p->AddRef();
        paychecks_.push_back(static_cast<IKVTEPaycheck*>(p));
        EXPECT_EQ(p->put_Parent(employee), S_OK);
        EXPECT_EQ(p->put_co(B("TST")), S_OK);
        EXPECT_EQ(p->put_ID(B("100")), S_OK);
        EXPECT_EQ(p->put_checkDate(Day(2026, 6, 5)), S_OK);
        p->SetStepProgress(collector_);
        return p;
    }

public:
    static DetailPtr Line(CEPaycheck* p, const char* det, const char* code, double hours, double amount,
                          const char* job = "", DATE begin = Day(2026, 6, 1)) {
        IKVTEntity* item = nullptr;
        EXPECT_EQ(p->GetDetailItems()->NewItem(&item), S_OK);
        DetailPtr line(EntityPtr(item, false));
        line->put_det(B(det));
        line->put_detCode(B(code));
        line->put_hours(hours);
        line->put_amount(amount);
        line->put_jobCode(B(job));
        line->put_beginDate(begin);
        return line;
    }

    static std::string Text(IKVTEPaycheckDetail* l, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*)) {
        BSTR b = nullptr;
        (l->*get)(&b);
        return Take(b);
    }
    static Seen See(IKVTEPaycheckDetail* l) {
        Seen s;
        s.code = Text(l, &IKVTEPaycheckDetail::get_detCode);
        l->get_hours(&s.hours);
        l->get_amount(&s.amount);
        l->get_rate(&s.rate);
        s.cc1 = Text(l, &IKVTEPaycheckDetail::get_cc1);
        s.job = Text(l, &IKVTEPaycheckDetail::get_jobCode);
        s.wcc = Text(l, &IKVTEPaycheckDetail::get_wcc);
        s.comment = Text(l, &IKVTEPaycheckDetail::get_Comment);
        return s;
    }
    static std::vector<DetailPtr> Lines(CEPaycheck* p) {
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

protected:
    struct Sink {
        vosk::script::HostObject* object = new vosk::script::HostObject;
        ~Sink() { object->Release(); }
    };

    static inline EmployeeServerWorld world_;
    IKVTEntity* company_ = nullptr;
    std::vector<IKVTEPaycheck*> paychecks_;
    Sink sink_;
    IKVTProgressCollector* collector_ = nullptr;
    Log errors_;
};

}  // namespace vosk::test
