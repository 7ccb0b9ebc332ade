// The world of the employee's child-collection tests: a runtime home with the components and this
// program registered as the employee server, the small company "TST" with employees 100 and 101,
// and helpers to read lists and records.
//
// Insurance enrolments answer their company plan and dated amounts through members of their own
// record class. So that the deductions-and-insurance view can be tested on its own, the world's
// "VoskEmployee.EIns" class is the real record with those four members answered from a small
// table of plans kept by the test (FakeInsurance).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "employee/benefits/EIns.h"
#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/mfc/oledatetime.h"
#include "platform/sql/sql.h"
#include "tests/employee/common/dates.h"
#include "tests/employee/common/entities.h"
#include "tests/employee/common/server_world.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"

namespace master2a {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using CollPtr = _com_ptr_t<IKVTCollection>;
using EntityPtr = _com_ptr_t<IKVTEntity>;

using vosk::test::Column;
using vosk::test::FieldDouble;
using vosk::test::FieldText;
using vosk::test::Take;

// A schema file of the repository, as text (to put back what a test took away).
inline std::string SchemaFile(const char* name) {
    // The schema folder the SQL layer builds from (an absolute path), not one found from
    // __FILE__, which a compiler cache may make relative to the build folder.
    std::ifstream in(vosk::sql::SchemaDir() + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using vosk::test::Day;

inline LONG Count(IKVTCollection* c) {
    LONG n = -1;
    EXPECT_EQ(c->get_Count(&n), S_OK);
    return n;
}

// What an enrolment of one plan code answers for its dated members; a negative amount makes that
// member fail, and a plan code that is not in the company's plans gives no plan.
struct FakePlanAmounts {
    double deductionAmount = 0;
    double payPeriodContribution = 0;
    double annualPremium = 0;
};

// The insurance record with its dated members answered from the test's table.
class FakeInsurance : public CEIns {
public:
    static inline std::map<std::string, FakePlanAmounts> amounts;
    static inline IKVTEntity* company = nullptr;  // the plans' company, held by the test
    static inline std::vector<DATE> askedDates;   // the dates CInsPlan was asked for

    CKVTEntityBase* CreateSameClassInstance() override {
        CComObject<FakeInsurance>* p = nullptr;
        CComObject<FakeInsurance>::CreateInstance(&p);
        return p;
    }

    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        static const char16_t* const own[] = {u"CInsPlan", u"DeductionAmount", u"PayPeriodContribution",
                                              u"AnnualPremium"};
        if (count == 1) {
            for (int i = 0; i < 4; ++i) {
                if (std::u16string(names[0]) == own[i]) {
                    ids[0] = kFirst + i;
                    return S_OK;
                }
            }
        }
        return CEIns::GetIDsOfNames(riid, names, count, lcid, ids);
    }

    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        if (id < kFirst || id > kFirst + 3)
            return CEIns::Invoke(id, riid, lcid, flags, params, result, excep, argErr);
        if (!params || params->cArgs != 1 || !result) return DISP_E_BADPARAMCOUNT;
        VARIANT day;
        VariantInit(&day);
        if (FAILED(VariantChangeType(&day, &params->rgvarg[0], 0, VT_DATE))) return DISP_E_TYPEMISMATCH;
        BSTR code = nullptr;
        get_Field(_bstr_t("icode"), &code);
        std::string icode = Take(code);
        VariantInit(result);
        if (id == kFirst) {
            askedDates.push_back(day.date);
            IDispatch* plan = nullptr;
            if (!company ||
                FAILED(company->GetEntity(_bstr_t("VoskCompany.CInsPlan"), _bstr_t(icode.c_str()), 0, &plan)))
                return E_FAIL;
            LONG isNew = 1;
            EntityPtr e;
            plan->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&e));
            if (e) e->get_IsNewObject(&isNew);
            if (isNew) {
                plan->Release();
                return E_FAIL;
            }
            result->vt = VT_DISPATCH;
            result->pdispVal = plan;
            return S_OK;
        }
        const FakePlanAmounts& a = amounts[icode];
        double value = id == kFirst + 1   ? a.deductionAmount
                       : id == kFirst + 2 ? a.payPeriodContribution
                                          : a.annualPremium;
        if (value < 0) return E_FAIL;
        result->vt = VT_R8;
        result->dblVal = value;
        return S_OK;
    }

private:
    static constexpr DISPID kFirst = 9001;
};

// Makes FakeInsurance objects for creation by class.
class FakeInsuranceFactory : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        CComObject<FakeInsurance>* p = nullptr;
        HRESULT hr = CComObject<FakeInsurance>::CreateInstance(&p);
        if (FAILED(hr)) return hr;
        p->AddRef();
        hr = p->QueryInterface(riid, ppv);
        p->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// An employee of the company through the company's GetEntity.
class Emp : public vosk::test::CompanyEmployee {
public:
    using CompanyEmployee::CompanyEmployee;
    std::string LastError() {
        BSTR b = nullptr;
        p_->get_LastError(&b);
        return Take(b);
    }

    // A list through one of the employee's getters; null when the getter fails.
    CollPtr List(HRESULT (IKVTEmployee::*get)(IKVTCollection**)) {
        CollPtr c;
        EXPECT_EQ((p_->*get)(&c), S_OK) << LastError();
        return c;
    }
};

// One world per suite; each test has the company "TST" loaded.
class World : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The insurance record's class object is the test stand-in; the other classes are this
        // program's own.
        world_.Start([](const CLSID& clsid) -> IUnknown* {
            return clsid == CLSID_EIns ? &insuranceFactory_ : nullptr;
        });
    }
    static void TearDownTestSuite() { world_.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(world_.ready());
        vosk::test::LoadCompany(&company_);
        FakeInsurance::company = company_;
        FakeInsurance::amounts.clear();
        FakeInsurance::askedDates.clear();
    }
    void TearDown() override {
        FakeInsurance::company = nullptr;
        if (company_) company_->Release();
        company_ = nullptr;
    }

    static inline vosk::test::EmployeeServerWorld world_;
    static inline FakeInsuranceFactory insuranceFactory_;
    IKVTEntity* company_ = nullptr;
};

}  // namespace master2a
