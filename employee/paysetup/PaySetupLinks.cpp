#include "employee/paysetup/PaySetupLinks.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::paysetup {

namespace {

_com_ptr_t<IDispatch> DispatchOf(IUnknown* object) {
    if (!object) _com_issue_error(E_POINTER);
    IDispatch* d = nullptr;
    Check(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)));
    return _com_ptr_t<IDispatch>(d, false);
}

DISPID IdOf(IDispatch* d, const char* name, HRESULT* hr) {
    std::u16string wide = vosk::AnsiToUtf16(name);
    LPOLESTR names[1] = {const_cast<LPOLESTR>(reinterpret_cast<const OLECHAR*>(wide.c_str()))};
    DISPID id = DISPID_UNKNOWN;
    *hr = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    return id;
}

// Runs Invoke and raises the member's own failure: a dispatch exception carries it in its
// exception information.
_variant_t InvokeByName(IUnknown* object, const char* name, WORD flags, std::vector<VARIANTARG>& args,
                        bool put) {
    _com_ptr_t<IDispatch> d = DispatchOf(object);
    HRESULT hr = S_OK;
    DISPID id = IdOf(d, name, &hr);
    Check(hr);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{args.empty() ? nullptr : args.data(), put ? &named : nullptr,
                      static_cast<UINT>(args.size()), put ? 1u : 0u};
    _variant_t result;
    EXCEPINFO info{};
    UINT argErr = 0;
    hr = d->Invoke(id, IID_NULL, 0, flags, &params, put ? nullptr : &result, &info, &argErr);
    if (hr == DISP_E_EXCEPTION) {
        HRESULT inner = info.scode ? info.scode : _com_error::WCodeToHRESULT(info.wCode);
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        hr = FAILED(inner) ? inner : E_FAIL;
    }
    Check(hr);
    return result;
}

}  // namespace

_variant_t LateCall(IUnknown* object, const char* name, std::initializer_list<_variant_t> args) {
    // Arguments go last first.
    std::vector<VARIANTARG> reversed;
    for (auto it = args.end(); it != args.begin();) {
        --it;
        reversed.push_back(*it);  // a shallow copy: the caller's list outlives the call
    }
    return InvokeByName(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, reversed, false);
}

void LatePut(IUnknown* object, const char* name, const _variant_t& value) {
    std::vector<VARIANTARG> args{value};
    InvokeByName(object, name, DISPATCH_PROPERTYPUT, args, true);
}

bool LateTry(IUnknown* object, const char* name, std::initializer_list<_variant_t> args, _variant_t* result) {
    if (!LateHas(object, name)) return false;
    try {
        *result = LateCall(object, name, args);
        return true;
    } catch (const _com_error& e) {
        if (e.Error() == E_NOTIMPL || e.Error() == DISP_E_MEMBERNOTFOUND) return false;
        throw;
    }
}

bool LateHas(IUnknown* object, const char* name) {
    _com_ptr_t<IDispatch> d = DispatchOf(object);
    HRESULT hr = S_OK;
    IdOf(d, name, &hr);
    return SUCCEEDED(hr);
}

EntityPtr Query(IUnknown* object, const IID& iid) {
    if (!object) return EntityPtr();
    IKVTEntity* p = nullptr;
    HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&p));
    if (hr == E_NOINTERFACE) return EntityPtr();
    Check(hr);
    return EntityPtr(p, false);
}

LONG AsLong(const _variant_t& v) {
    _variant_t t;
    t.ChangeType(VT_I4, &v);
    return t.lVal;
}

double AsDouble(const _variant_t& v) {
    _variant_t t;
    t.ChangeType(VT_R8, &v);
    return t.dblVal;
}

CString AsText(const _variant_t& v) {
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) return CString();
    _variant_t t;
    t.ChangeType(VT_BSTR, &v);
    return CString(vosk::BstrToAnsi(t.bstrVal).c_str());
}

EntityPtr AsEntity(const _variant_t& v) {
    if ((v.vt == VT_DISPATCH && !v.pdispVal) || (v.vt == VT_UNKNOWN && !v.punkVal) || v.vt == VT_EMPTY)
        return EntityPtr();
    return EntityPtr(v);
}

CollectionPtr AsCollection(const _variant_t& v) {
    if ((v.vt == VT_DISPATCH && !v.pdispVal) || (v.vt == VT_UNKNOWN && !v.punkVal) || v.vt == VT_EMPTY)
        return CollectionPtr();
    return CollectionPtr(v);
}

// ------------------------------------------------------------------------------ links

bool RecordLink::FindAmongParents(CKVTEntityBase& record, const IID& iid) {
    IKVTEntity* parent = nullptr;
    Check(record.ImplGetParent(&parent));
    EntityPtr current(parent, false);
    while (current) {
        EntityPtr wanted = Query(current, iid);
        if (wanted) {
            found_ = wanted.GetInterfacePtr();  // the chain keeps it alive
            return true;
        }
        IKVTEntity* next = nullptr;
        Check(current->get_Parent(&next));
        current = EntityPtr(next, false);
    }
    return false;
}

IKVTEntity* LinkedCompany(RecordLink& link, CKVTEntityBase& record, const std::function<CString()>& co) {
    if (link.Get() || link.FindAmongParents(record, kIID_IKVTCompany)) return link.Get();
    IKVTEntity* p = nullptr;
    CoCreateInstance(kCLSID_Company, nullptr, CLSCTX_ALL, kIID_IKVTCompany, reinterpret_cast<void**>(&p));
    link.Own(EntityPtr(p, false));
    if (!link.Get()) _com_issue_error(E_POINTER);
    Check(link.Get()->Load(_bstr_t(co().GetString()), 0));
    return link.Get();
}

IKVTEntity* LinkedEmployee(RecordLink& link, CKVTEntityBase& record, const std::function<CString()>& co,
                           const std::function<CString()>& id) {
    if (link.Get() || link.FindAmongParents(record, IID_IKVTEmployee)) return link.Get();
    IKVTEntity* p = nullptr;
    CoCreateInstance(CLSID_Employee, nullptr, CLSCTX_ALL, IID_IKVTEmployee, reinterpret_cast<void**>(&p));
    link.Own(EntityPtr(p, false));
    IKVTEntity* employee = link.Get();
    if (!employee) _com_issue_error(E_POINTER);
    _bstr_t company(co().GetString());
    if (LateHas(employee, "co"))
        LatePut(employee, "co", _variant_t(company));
    else
        Check(employee->put_Field(_bstr_t("co"), company));
    Check(employee->Load(_bstr_t(id().GetString()), 0));
    return employee;
}

IKVTEntity* LinkedSystem(RecordLink& link, CKVTEntityBase& record) {
    if (link.Get() || link.FindAmongParents(record, kIID_IKVTSystem)) return link.Get();
    IKVTEntity* p = nullptr;
    CoCreateInstance(kCLSID_System, nullptr, CLSCTX_ALL, kIID_IKVTSystem, reinterpret_cast<void**>(&p));
    link.Own(EntityPtr(p, false));
    if (!link.Get()) _com_issue_error(E_POINTER);
    return link.Get();
}

// ------------------------------------------------------------------------------ the employee

CString EmployeeId(IKVTEntity* employee) {
    if (LateHas(employee, "ID")) return AsText(LateCall(employee, "ID"));
    BSTR id = nullptr;
    Check(employee->get_Field(_bstr_t("ID"), &id));
    _bstr_t held(id, false);
    return CString(static_cast<const char*>(held));
}

DATE EmployeeHireDate(IKVTEntity* employee) {
    _variant_t v;
    if (LateTry(employee, "hireDate", {}, &v)) return AsDouble(v);
    DATE d = 0;
    Check(employee->get_FieldDate(_bstr_t("hireDate"), &d));
    return d;
}

CollectionPtr EmployeeTaxes(IKVTEntity* employee) {
    _variant_t v;
    if (LateTry(employee, "Taxes", {}, &v)) return AsCollection(v);
    IKVTCollection* taxes = nullptr;
    Check(employee->get_XCollection(_bstr_t("VoskEmployee.ETax"), _bstr_t(""), &taxes));
    return CollectionPtr(taxes, false);
}

namespace {

DATE TodayAtMidnight() {
    COleDateTime now = COleDateTime::GetCurrentTime();
    return std::floor(static_cast<DATE>(now));
}

bool GoodDate(DATE d) {
    return d != 0 && COleDateTime(d).GetStatus() == COleDateTime::valid;
}

}  // namespace

DATE EmployeeRateOptionsStartDate(IKVTEntity* employee, IKVTEntity* company, const CString& option) {
    _variant_t v;
    if (LateTry(employee, "RateOptionsStartDate",
                {_variant_t(_bstr_t(EmployeeId(employee).GetString())), _variant_t(_bstr_t("")),
                 _variant_t(_bstr_t(option.GetString()))},
                &v))
        return AsDouble(v);
    // The employee's own rule, for an employee object that does not offer it: the hire date for
    // "HIRE DATE", the company's default start date for new records otherwise, today when neither
    // is a good date.
    CString upper = option;
    upper.MakeUpper();
    if (upper == "HIRE DATE") {
        DATE hire = EmployeeHireDate(employee);
        if (GoodDate(hire)) return hire;
    }
    DATE d = company ? AsDouble(LateCall(company, "NewRecordDefaultStartDate")) : 0;
    return GoodDate(d) ? d : TodayAtMidnight();
}

CollectionPtr EmployeeYearToDate(IKVTEntity* employee, bool second, DATE date) {
    return AsCollection(LateCall(employee, second ? "SSYTD" : "YTD", {_variant_t(date, VT_DATE)}));
}

// ------------------------------------------------------------------------------ fields

CString ReadText(CKVTEntityBase& record, const char* name) {
    BSTR b = nullptr;
    Check(record.ImplGetField(name, &b));
    _bstr_t held(b, false);
    return CString(static_cast<const char*>(held));
}

double ReadDouble(CKVTEntityBase& record, const char* name) {
    double v = 0;
    Check(record.ImplGetFieldDouble(name, &v));
    return v;
}

LONG ReadLong(CKVTEntityBase& record, const char* name) {
    LONG v = 0;
    Check(record.ImplGetFieldLong(name, &v));
    return v;
}

LONG ReadFlag(CKVTEntityBase& record, const char* name) {
    int v = 0;
    Check(record.ImplGetFieldBool(name, &v));
    return v;
}

DATE ReadDate(CKVTEntityBase& record, const char* name) {
    double v = 0;
    Check(record.ImplGetFieldDate(name, &v));
    return v;
}

void WriteText(CKVTEntityBase& record, const char* name, const char* value) {
    _bstr_t b(value);
    Check(record.ImplPutField(name, b.GetBSTR()));
}

void WriteDouble(CKVTEntityBase& record, const char* name, double value) {
    Check(record.ImplPutFieldDouble(name, value));
}

void WriteLong(CKVTEntityBase& record, const char* name, LONG value) {
    Check(record.ImplPutFieldLong(name, value));
}

void WriteFlag(CKVTEntityBase& record, const char* name, LONG value) {
    Check(record.ImplPutFieldBool(name, value ? 1 : 0));
}

void WriteDate(CKVTEntityBase& record, const char* name, DATE value) {
    Check(record.ImplPutFieldDate(name, value, 0));
}

BSTR NewBstr(const char* text) {
    BSTR b = vosk::AllocBstrFromAnsi(text ? text : "");
    if (!b) _com_issue_error(E_OUTOFMEMORY);
    return b;
}

CString Fixed(double value, int decimals) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return CString(buf);
}

bool SameCents(double a, double b) {
    return std::llround(a * 100.0) == std::llround(b * 100.0);
}

}  // namespace vosk::paysetup
