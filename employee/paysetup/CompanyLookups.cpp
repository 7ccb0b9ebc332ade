#include "employee/paysetup/CompanyLookups.h"

#include "outside/components/company/VoskCompany.h"

namespace vosk::paysetup {

namespace {

_com_ptr_t<IKVTCompany> OwnCompany(IKVTEntity* company) {
    IKVTCompany* own = nullptr;
    if (!company || FAILED(company->QueryInterface(IID_IKVTCompany, reinterpret_cast<void**>(&own))))
        own = nullptr;
    return _com_ptr_t<IKVTCompany>(own, false);
}

}  // namespace

HRESULT CompanyInsurancePlan(IKVTEntity* company, BSTR icode, DATE date, IKVTEntity** plan) {
    if (!plan) return E_POINTER;
    *plan = nullptr;
    if (_com_ptr_t<IKVTCompany> own = OwnCompany(company)) return own->get_InsurancePlanByKeyDate(icode, date, plan);
    CollectionPtr plans = AsCollection(LateCall(company, "InsurancePlans"));
    if (!plans) return E_FAIL;
    return plans->get_ItemByKeyDate(icode, date, plan);
}

DATE CompanyCheckDate(IKVTEntity* company) {
    if (_com_ptr_t<IKVTCompany> own = OwnCompany(company)) {
        DATE d = 0;
        Check(own->get_CheckDate(&d));
        return d;
    }
    _variant_t v = LateCall(company, "CheckDate");
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
    v.ChangeType(VT_DATE);
    return v.date;
}

bool CompanyTransferAccount(IKVTEntity* setup, const char* kind, const _variant_t* asked, CString* account) {
    _com_ptr_t<IKVTCompany> own = OwnCompany(setup);
    if (!own) return false;
    auto text = [&](int i) { return asked[i].vt == VT_BSTR ? asked[i].bstrVal : nullptr; };
    BSTR found = nullptr;
    Check(own->FindTransferAccount(_bstr_t(kind), asked[0].date, text(1), text(2), text(3), text(4), text(5), text(6),
                                   text(7), &found));
    *account = AsText(_variant_t(_bstr_t(found, false)));
    return true;
}

EntityPtr CompanyEmpStatusCode(IKVTEntity* company, const CString& code) {
    const _bstr_t key(code.GetString());
    IKVTEntity* item = nullptr;
    HRESULT hr = E_FAIL;
    if (_com_ptr_t<IKVTCompany> own = OwnCompany(company)) {
        hr = own->get_EmpStatusCodeByKey(key, &item);
    } else if (CollectionPtr codes = AsCollection(LateCall(company, "EmpStatusCodes"))) {
        hr = codes->get_ItemByKey(key, &item);
    }
    EntityPtr held(item, false);
    return SUCCEEDED(hr) ? held : EntityPtr();
}

}  // namespace vosk::paysetup
