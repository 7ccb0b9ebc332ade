/*
 * Calls members of other objects by name, finds or makes the company, employee and system object a
 * record needs, and turns failing HRESULTs into _com_error. A call by name gets its member number
 * first and then goes through LateInvoke, which leaves the member's description on the thread;
 * Check raises the failure with it. Linked asks the record's link first, then the parent chain,
 * and creates an object last. Raw interface pointers that come back counted are put into smart
 * pointers without a second AddRef.
 */
#include "employee/paysetup/PaySetupLinks.h"
#include "employee/paysetup/CompanyLookups.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/dispids.h"
#include "platform/com/oaidl.h"
#include "platform/com/objbase.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::paysetup {

namespace {

// A null object raises E_POINTER, and an object without IDispatch raises the failure of its
// QueryInterface, so the answer can be used without a test.
_com_ptr_t<IDispatch> DispatchOf(IUnknown* object) {
    if (!object) _com_issue_error(E_POINTER);
    IDispatch* d = nullptr;
    Check(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)));
    return _com_ptr_t<IDispatch>(d, false);
}

// The member number of a name, kept per type of object and name (see vosk::KeptDispIdOf).
DISPID IdOf(IDispatch* d, const char* name, HRESULT* hr) {
    return vosk::KeptDispIdOf(d, name, hr);
}

// Runs Invoke by name and raises the member's own failure.
_variant_t InvokeByName(IUnknown* object, const char* name, WORD flags, const VARIANT* args, size_t count) {
    _com_ptr_t<IDispatch> d = DispatchOf(object);
    HRESULT hr = S_OK;
    DISPID id = IdOf(d, name, &hr);
    Check(hr);
    _variant_t result;
    // A property write takes no result, so the returned variant stays empty for it.
    Check(LateInvoke(d, id, flags, args, count, (flags & DISPATCH_PROPERTYPUT) ? nullptr : &result));
    return result;
}

// Arguments of up to this many are reversed on the stack; longer lists (none of the records'
// calls has one) go to the heap.
constexpr size_t kStackArgs = 8;

}  // namespace

HRESULT LateInvoke(IDispatch* object, DISPID id, WORD flags, const VARIANT* args, size_t count,
                   VARIANT* result) {
    if (!object) return E_POINTER;
    // Arguments go last first; shallow copies, as the caller's arguments outlive the call.
    VARIANTARG local[kStackArgs];
    std::unique_ptr<VARIANTARG[]> heap;
    VARIANTARG* reversed = local;
    if (count > kStackArgs) {
        heap.reset(new VARIANTARG[count]);
        reversed = heap.get();
    }
    // Arguments (a, b, c) become c, b, a. The copies share strings and objects with the caller's
    // variants, so they must not be cleared here.
    for (size_t i = 0; i < count; ++i) reversed[i] = args[count - 1 - i];
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // IDispatch wants the value of a property write marked as a named argument with this number.
    // Named arguments come first in the array, and after the reversal that place holds the last
    // argument written.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{count ? reversed : nullptr, put ? &named : nullptr, static_cast<UINT>(count),
                      put ? 1u : 0u};
    // VariantInit does not free what the variant held, so the caller must pass one that owns
    // nothing.
    if (result) VariantInit(result);
    EXCEPINFO info{};
    UINT argErr = 0;
    HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, result, &info, &argErr);
    if (hr == DISP_E_EXCEPTION) {
        // A member may put off filling in its exception information, so this has to run before the
        // code and the texts are read.
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        // The member reports its error in either scode or wCode; a zero scode means that wCode has
        // it.
        HRESULT inner = info.scode ? info.scode : _com_error::WCodeToHRESULT(info.wCode);
        // The member's own description goes back on the thread as its error information, as a
        // direct call through the interface would leave it.
        ICreateErrorInfo* create = nullptr;
        if (info.bstrDescription && SysStringLen(info.bstrDescription) > 0 && SUCCEEDED(CreateErrorInfo(&create))) {
            create->SetDescription(info.bstrDescription);
            if (info.bstrSource) create->SetSource(info.bstrSource);
            IErrorInfo* error = nullptr;
            if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error)))) {
                SetErrorInfo(0, error);
                error->Release();
            }
            create->Release();
        }
        // The texts of the exception information belong to whoever called Invoke. The error object
        // made above has its own copies, so they can go now.
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        // An exception must not look like success: a member that raised one with scode S_FALSE (1)
        // is answered as E_FAIL.
        hr = FAILED(inner) ? inner : E_FAIL;
    }
    return hr;
}

void RaiseFailure(HRESULT hr) {
    IErrorInfo* info = nullptr;
    // GetErrorInfo takes the information off the thread and answers S_FALSE when there was none.
    if (GetErrorInfo(0, &info) != S_OK) info = nullptr;
    // Only looked at: the information stays where the failing call left it.
    if (info) SetErrorInfo(0, info);
    // The reference from GetErrorInfo passes to the raised error, which releases it; the thread
    // holds one of its own.
    _com_raise_error(hr, info);
}

_variant_t LateCall(IUnknown* object, const char* name, std::initializer_list<_variant_t> args) {
    static_assert(sizeof(_variant_t) == sizeof(VARIANT), "a list of _variant_t is read as VARIANTs");
    // Both flags go together because the caller gives only a name, which may be a property or a
    // method.
    return InvokeByName(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args.begin(), args.size());
}

void LatePut(IUnknown* object, const char* name, const _variant_t& value) {
    InvokeByName(object, name, DISPATCH_PROPERTYPUT, &value, 1);
}

bool LateTry(IUnknown* object, const char* name, std::initializer_list<_variant_t> args, _variant_t* result) {
    // One look-up of the object and the name serves both the question and the call.
    _com_ptr_t<IDispatch> d = DispatchOf(object);
    HRESULT hr = S_OK;
    DISPID id = IdOf(d, name, &hr);
    // Any failed look-up counts as a member not offered, not only an unknown name. *result is left
    // as it was whenever the answer is false.
    if (FAILED(hr)) return false;
    _variant_t value;
    hr = LateInvoke(d, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args.begin(), args.size(), &value);
    if (hr == E_NOTIMPL || hr == DISP_E_MEMBERNOTFOUND) {
        SetErrorInfo(0, nullptr);  // an answer, not a failure: nothing is left for a later one
        return false;
    }
    Check(hr);
    *result = std::move(value);
    return true;
}

// Only the name is looked up and nothing is called, so a member that would answer E_NOTIMPL still
// gives true here, where LateTry gives false.
bool LateHas(IUnknown* object, const char* name) {
    _com_ptr_t<IDispatch> d = DispatchOf(object);
    HRESULT hr = S_OK;
    IdOf(d, name, &hr);
    return SUCCEEDED(hr);
}

EntityPtr Query(IUnknown* object, const IID& iid) {
    if (!object) return EntityPtr();
    // The pointer is used as an IKVTEntity without a second query, so `iid` must name an interface
    // derived from it.
    IKVTEntity* p = nullptr;
    HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&p));
    if (hr == E_NOINTERFACE) return EntityPtr();
    Check(hr);
    return EntityPtr(p, false);
}

// Each reads a value of its own type as it stands, without a converted copy.
LONG AsLong(const _variant_t& v) {
    if (v.vt == VT_I4) return v.lVal;
    _variant_t t;
    t.ChangeType(VT_I4, &v);
    return t.lVal;
}

double AsDouble(const _variant_t& v) {
    if (v.vt == VT_R8) return v.dblVal;
    _variant_t t;
    t.ChangeType(VT_R8, &v);
    return t.dblVal;
}

CString AsText(const _variant_t& v) {
    // Null has no text form and would raise in ChangeType, so it is answered as an empty text
    // before that.
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) return CString();
    _variant_t t;
    if (v.vt != VT_BSTR) t.ChangeType(VT_BSTR, &v);
    return TextOfBstr(v.vt == VT_BSTR ? v.bstrVal : t.bstrVal);
}

CString TextOfBstr(BSTR b) {
    std::string text = vosk::BstrToAnsi(b);
    // The text up to its first 0, as a C string gives it.
    if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return CString(std::move(text));
}

EntityPtr AsEntity(const _variant_t& v) {
    // A null object pointer and a variant that was never filled both mean "no object". Anything
    // else goes to the smart pointer's constructor, which asks the value for its interface.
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

IKVTEntity* FindOnChain(IKVTEntity* at, REFIID iid) {
    // The walk holds a reference on the entity it stands on, which `at` itself does not give. A
    // null start answers null.
    EntityPtr current(at);
    while (current) {
        IUnknown* wanted = nullptr;
        if (SUCCEEDED(current->QueryInterface(iid, reinterpret_cast<void**>(&wanted))) && wanted) {
            // The query is only a test, so its reference goes back at once. The caller gets the
            // IKVTEntity pointer and must ask again for `iid` to use its members.
            wanted->Release();
            return current.GetInterfacePtr();  // the chain keeps it alive
        }
        IKVTEntity* next = nullptr;
        Check(current->get_Parent(&next));
        // The assignment releases the entity just left and takes over the counted parent; a null
        // parent ends the loop.
        current = EntityPtr(next, false);
    }
    return nullptr;
}

IKVTEntity* FindAncestor(IKVTEntity* from, REFIID iid) {
    IKVTEntity* parent = nullptr;
    Check(from->get_Parent(&parent));
    // The temporary pointer holds the parent until the search has returned.
    return FindOnChain(EntityPtr(parent, false), iid);
}

EntityPtr CreateEntity(REFCLSID clsid) {
    IKVTEntity* p = nullptr;
    Check(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&p)));
    // A success code with no object is treated as a failure, so callers need no null test.
    if (!p) _com_issue_error(E_POINTER);
    return EntityPtr(p, false);
}

IKVTEntity* Linked(RecordLink& link, LinkTo kind, const std::function<EntityPtr()>& parent,
                   const std::function<_bstr_t(const char*)>& field) {
    // Once the record has made an object, that one answers and the parents are no longer searched.
    if (IKVTEntity* p = link.Get()) return p;
    const IID& iid = kind == LinkTo::System    ? kIID_IKVTSystem
                     : kind == LinkTo::Company ? kIID_IKVTCompany
                                               : IID_IKVTEmployee;
    // What the chain gives is not put into the link: the link would count a reference and keep it
    // past a change of parent.
    if (IKVTEntity* found = FindOnChain(parent(), iid)) return found;
    const CLSID& clsid = kind == LinkTo::System    ? kCLSID_System
                         : kind == LinkTo::Company ? kCLSID_Company
                                                   : CLSID_Employee;
    EntityPtr made = CreateEntity(clsid);
    // The link holds the object from here on, loaded or not.
    link.SetOwned(made);
    // For the system object neither branch runs. LinkedSystem relies on this, as it passes an
    // empty `field`, and calling that would throw.
    if (kind == LinkTo::Company) {
        Check(made->Load(field("co"), 0));
    } else if (kind == LinkTo::Employee) {
        // Load takes only the ID, so the company code has to be in its field before the call.
        Check(made->put_Field(_bstr_t("co"), field("co")));
        Check(made->Load(field("ID"), 0));
    }
    return made;
}

namespace {

// The returned function refers to the record and does not keep it alive, so it must be used while
// the record exists, as within one call of Linked.
std::function<EntityPtr()> ParentOf(CKVTEntityBase& record) {
    return [&record] {
        IKVTEntity* parent = nullptr;
        Check(record.ImplGetParent(&parent));
        return EntityPtr(parent, false);
    };
}

}  // namespace

IKVTEntity* LinkedCompany(RecordLink& link, CKVTEntityBase& record, const std::function<CString()>& co) {
    // For a company Linked asks for "co" alone, so the name is not looked at.
    return Linked(link, LinkTo::Company, ParentOf(record),
                  [&](const char*) { return _bstr_t(co().GetString()); });
}

IKVTEntity* LinkedEmployee(RecordLink& link, CKVTEntityBase& record, const std::function<CString()>& co,
                           const std::function<CString()>& id) {
    return Linked(link, LinkTo::Employee, ParentOf(record), [&](const char* name) {
        // Linked asks an employee's record for "co" and "ID" only; any name but "co" gets the ID.
        return _bstr_t((std::strcmp(name, "co") == 0 ? co() : id()).GetString());
    });
}

IKVTEntity* LinkedSystem(RecordLink& link, CKVTEntityBase& record) {
    return Linked(link, LinkTo::System, ParentOf(record), {});
}

EntityPtr CompanyCodeItem(IKVTEntity* company, const char* collection, const CString& key) {
    CompanyList list{};
    // A collection that CompanyListNamed knows is read through CompanyListItem; other names go by
    // a late call to the company and a look-up by key.
    if (CompanyListNamed(collection, &list)) {
        IKVTEntity* item = nullptr;
        const HRESULT hr = CompanyListItem(company, list, _bstr_t(key.GetString()), nullptr, &item);
        // Held before the check, so an item that came along with a failure is still released.
        EntityPtr held(item, false);
        Check(hr);
        return held;
    }
    CollectionPtr codes = AsCollection(LateCall(company, collection));
    if (!codes) return EntityPtr();
    IKVTEntity* item = nullptr;
    Check(codes->get_ItemByKey(_bstr_t(key.GetString()), &item));
    return EntityPtr(item, false);
}

// ------------------------------------------------------------------------------ the employee

CString EmployeeId(IKVTEntity* employee) {
    // A member named ID answers, whatever it answers; one look-up serves the question and the call.
    _com_ptr_t<IDispatch> d = DispatchOf(employee);
    HRESULT hr = S_OK;
    DISPID member = IdOf(d, "ID", &hr);
    if (SUCCEEDED(hr)) {
        _variant_t v;
        Check(LateInvoke(d, member, DISPATCH_PROPERTYGET | DISPATCH_METHOD, nullptr, 0, &v));
        return AsText(v);
    }
    // Reached only when the name look-up fails. Unlike with LateTry, a member that exists but
    // answers E_NOTIMPL raises above and does not lead here.
    BSTR id = nullptr;
    Check(employee->get_Field(_bstr_t("ID"), &id));
    _bstr_t held(id, false);
    return CString(static_cast<const char*>(held));
}

DATE EmployeeHireDate(IKVTEntity* employee) {
    _variant_t v;
    // The field is read only when the member is not offered or not implemented; its other failures
    // are raised.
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

DATE MidnightToday() {
    // The clock is read once, so year, month and day belong to the same moment even when midnight
    // passes during the call.
    COleDateTime now = COleDateTime::GetCurrentTime();
    return COleDateTime(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0).m_dt;
}

bool IsUsableStartDate(DATE d) {
    COleDateTime t(d);
    // Day 0, the usual value of an unset date, is 1899-12-30 and is refused by its year. The first
    // day accepted is 367 (1901-01-01); 366 (1900-12-31) is not.
    return t.GetStatus() == COleDateTime::valid && t.GetYear() >= 1901;
}

DATE EmployeeRateOptionsStartDate(IKVTEntity* employee, IKVTEntity* company, const CString& option) {
    _variant_t v;
    if (LateTry(employee, "RateOptionsStartDate",
                {_variant_t(_bstr_t(EmployeeId(employee).GetString())), _variant_t(_bstr_t("")),
                 _variant_t(_bstr_t(option.GetString()))},
                &v)) {
        // The employee's own answer is returned as it is, without the test for a usable date that
        // the fallbacks below go through.
        v.ChangeType(VT_DATE);
        return v.date;
    }
    CString upper = option;
    upper.MakeUpper();
    if (upper == "HIRE DATE") {
        DATE hire = 0;
        // A hire date that cannot be read or used is no error here: the search goes on to the
        // company's date. A failure of the company's member below is raised.
        if (SUCCEEDED(employee->get_FieldDate(_bstr_t("hireDate"), &hire)) && IsUsableStartDate(hire))
            return hire;
    }
    if (company) {
        _variant_t d = LateCall(company, "NewRecordDefaultStartDate");
        d.ChangeType(VT_DATE);
        if (IsUsableStartDate(d.date)) return d.date;
    }
    return MidnightToday();
}

CollectionPtr EmployeeYearToDate(IKVTEntity* employee, bool second, DATE date) {
    // This system's employee is asked through its interface; another object by member name.
    IKVTEmployee* own = nullptr;
    // A null employee skips this branch and raises E_POINTER in the call by name.
    if (employee && SUCCEEDED(employee->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&own))) && own) {
        _com_ptr_t<IKVTEmployee> held(own, false);
        IKVTCollection* totals = nullptr;
        Check(second ? held->get_SSYTD(date, &totals) : held->get_YTD(date, &totals));
        return CollectionPtr(totals, false);
    }
    // The date is passed as VT_DATE, so the member receives a date and not a plain number.
    return AsCollection(LateCall(employee, second ? "SSYTD" : "YTD", {_variant_t(date, VT_DATE)}));
}

// ------------------------------------------------------------------------------ fields

CString ReadText(CKVTEntityBase& record, const char* name) {
    BSTR b = nullptr;
    Check(record.ImplGetField(name, &b));
    // Converted straight from the field's text, which is freed here.
    std::unique_ptr<OLECHAR, void (*)(BSTR)> held(b, &SysFreeString);
    return TextOfBstr(b);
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
    // The number is passed on as the record gives it and is not brought to 0 or 1, as WriteFlag
    // does when storing.
    return v;
}

DATE ReadDate(CKVTEntityBase& record, const char* name) {
    double v = 0;
    Check(record.ImplGetFieldDate(name, &v));
    return v;
}

void WriteText(CKVTEntityBase& record, const char* name, const char* value) {
    // The field gets a text of its own to read (a null value an empty one); it is freed here.
    BSTR b = vosk::AllocBstrFromAnsi(value ? value : "");
    if (!b) _com_issue_error(E_OUTOFMEMORY);
    // The result is kept until the text is freed, because Check may throw.
    HRESULT hr = record.ImplPutField(name, b);
    SysFreeString(b);
    Check(hr);
}

void WriteDouble(CKVTEntityBase& record, const char* name, double value) {
    Check(record.ImplPutFieldDouble(name, value));
}

void WriteLong(CKVTEntityBase& record, const char* name, LONG value) {
    Check(record.ImplPutFieldLong(name, value));
}

void WriteFlag(CKVTEntityBase& record, const char* name, LONG value) {
    // Any non-zero value is stored as 1, so VARIANT_TRUE (-1) becomes 1 too.
    Check(record.ImplPutFieldBool(name, value ? 1 : 0));
}

void WriteDate(CKVTEntityBase& record, const char* name, DATE value) {
    Check(record.ImplPutFieldDate(name, value, 0));
}

BSTR NewBstr(const char* text) {
    // Null text gives an empty BSTR, so a null from the allocation can only mean failure. The
    // caller owns the result and frees it.
    BSTR b = vosk::AllocBstrFromAnsi(text ? text : "");
    if (!b) _com_issue_error(E_OUTOFMEMORY);
    return b;
}

CString Fixed(double value, int decimals) {
    // The largest double has 309 digits before the point; with sign, point and closing 0 the
    // buffer leaves room for 200 decimals. Longer output would be cut off.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return CString(buf);
}

bool SameCents(double a, double b) {
    // 0.1 + 0.2 and 0.3 both give 30 and agree. Each side is rounded by itself, so 10.004 (1000)
    // and 10.006 (1001) differ although they are only 0.002 apart, while 0.996 and 1.004 both give
    // 100.
    return std::llround(a * 100.0) == std::llround(b * 100.0);
}

}  // namespace vosk::paysetup
