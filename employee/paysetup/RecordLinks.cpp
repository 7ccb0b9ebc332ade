#include "employee/paysetup/RecordLinks.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/mfc/oledatetime.h"

namespace payrecords {

IKVTEntity* FindParentWith(IKVTEntity* self, REFIID iid) {
    _com_ptr_t<IKVTEntity> at;
    HRESULT hr = self->get_Parent(&at);
    if (FAILED(hr)) _com_issue_error(hr);
    while (at) {
        IUnknown* wanted = nullptr;
        if (SUCCEEDED(at->QueryInterface(iid, reinterpret_cast<void**>(&wanted))) && wanted) {
            wanted->Release();
            return at.GetInterfacePtr();  // kept alive by the record's parent chain
        }
        _com_ptr_t<IKVTEntity> up;
        hr = at->get_Parent(&up);
        if (FAILED(hr)) _com_issue_error(hr);
        at = up;
    }
    return nullptr;
}

_com_ptr_t<IKVTEntity> CreateEntity(REFCLSID clsid) {
    IKVTEntity* p = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&p));
    if (FAILED(hr)) _com_issue_error(hr);
    return _com_ptr_t<IKVTEntity>(p, false);
}

HRESULT GetPropertyById(IDispatch* obj, DISPID id, std::initializer_list<VARIANT> args, VARIANT* result) {
    std::vector<VARIANT> reversed(args.begin(), args.end());
    std::reverse(reversed.begin(), reversed.end());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO info{};
    VariantInit(result);
    HRESULT hr = obj->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, result, &info, nullptr);
    if (hr == DISP_E_EXCEPTION && info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    if (hr == DISP_E_EXCEPTION && FAILED(info.scode)) return info.scode;
    return hr;
}

HRESULT GetProperty(IDispatch* obj, const char16_t* name, std::initializer_list<VARIANT> args,
                    VARIANT* result) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    return GetPropertyById(obj, id, args, result);
}

namespace {

_bstr_t FieldText(IKVTEntity* entity, const char16_t* name) {
    BSTR value = nullptr;
    _bstr_t field(name);
    HRESULT hr = entity->get_Field(field, &value);
    if (FAILED(hr)) _com_issue_error(hr);
    return _bstr_t(value, false);
}

// A date counts when it names a day after 1899-12-30 (an unset date reads as 0).
bool IsSetDate(DATE d) {
    return d > 0 && COleDateTime(d).GetStatus() == COleDateTime::valid;
}

}  // namespace

IKVTEntity* LinkCompany(RecordLink& link, IKVTEntity* self) {
    if (IKVTEntity* p = link.Get()) return p;
    if (IKVTEntity* found = FindParentWith(self, kIID_IKVTCompany)) {
        link.SetFound(found);
        return found;
    }
    _com_ptr_t<IKVTEntity> company = CreateEntity(kCLSID_Company);
    link.SetOwned(company);
    HRESULT hr = company->Load(FieldText(self, u"co"), 0);
    if (FAILED(hr)) _com_issue_error(hr);
    return company;
}

IKVTEntity* LinkEmployee(RecordLink& link, IKVTEntity* self) {
    if (IKVTEntity* p = link.Get()) return p;
    if (IKVTEntity* found = FindParentWith(self, IID_IKVTEmployee)) {
        link.SetFound(found);
        return found;
    }
    _com_ptr_t<IKVTEntity> employee = CreateEntity(CLSID_Employee);
    link.SetOwned(employee);
    HRESULT hr = employee->put_Field(_bstr_t(u"co"), FieldText(self, u"co"));
    if (FAILED(hr)) _com_issue_error(hr);
    hr = employee->Load(FieldText(self, u"ID"), 0);
    if (FAILED(hr)) _com_issue_error(hr);
    return employee;
}

IKVTEntity* LinkSystem(RecordLink& link, IKVTEntity* self) {
    if (IKVTEntity* p = link.Get()) return p;
    if (IKVTEntity* found = FindParentWith(self, kIID_IKVTSystem)) {
        link.SetFound(found);
        return found;
    }
    _com_ptr_t<IKVTEntity> system = CreateEntity(kCLSID_System);
    link.SetOwned(system);
    return system;
}

DATE RateOptionsStartDate(IKVTEntity* employee, IKVTEntity* company, const char16_t* option) {
    _variant_t id(FieldText(employee, u"ID"));
    _variant_t batch(u"");
    _variant_t opt(option);
    _variant_t answer;
    HRESULT hr = GetProperty(employee, u"RateOptionsStartDate", {id, batch, opt}, &answer);
    if (SUCCEEDED(hr)) {
        answer.ChangeType(VT_DATE);
        return answer.date;
    }
    if (hr != DISP_E_UNKNOWNNAME && hr != DISP_E_MEMBERNOTFOUND && hr != E_NOTIMPL) _com_issue_error(hr);

    // An employee object without the member: the same rules, kept here until it has it. "HIRE
    // DATE" is the hire date; every other option (an empty one as well) is the company's default
    // start date for new records; a date that is not set falls through to today at midnight.
    std::string upper = vosk::Utf16ToAnsi(option);
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (upper == "HIRE DATE") {
        DATE hire = 0;
        if (SUCCEEDED(employee->get_FieldDate(_bstr_t(u"hireDate"), &hire)) && IsSetDate(hire)) return hire;
    }
    _variant_t fallback;
    if (SUCCEEDED(GetProperty(company, u"NewRecordDefaultStartDate", {}, &fallback))) {
        VARIANT d;
        VariantInit(&d);
        if (SUCCEEDED(VariantChangeType(&d, &fallback, 0, VT_DATE)) && IsSetDate(d.date)) return d.date;
        VariantClear(&d);
    }
    COleDateTime now = COleDateTime::GetCurrentTime();
    return COleDateTime(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0).m_dt;
}

CString SqlQuoted(const CString& text) {
    CString out = text;
    out.Replace("'", "''");
    return out;
}

}  // namespace payrecords
