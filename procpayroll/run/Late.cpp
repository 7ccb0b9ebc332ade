#include "procpayroll/run/Late.h"

#include <algorithm>
#include <vector>

#include "platform/com/oleauto.h"

namespace vosk::procpayroll {

namespace {

// The member `name` of `disp`: its identifier, or the failure of the look-up.
HRESULT MemberId(IDispatch* disp, const char* name, DISPID* id) {
    std::u16string wide = vosk::AnsiToUtf16(name);
    LPOLESTR names[] = {wide.data()};
    *id = DISPID_UNKNOWN;
    return disp->GetIDsOfNames(IID_NULL, names, 1, 0, id);
}

_variant_t InvokeId(IDispatch* disp, DISPID id, WORD flags, const VARIANT* args, std::size_t count);

_variant_t Invoke(IUnknown* object, const char* name, WORD flags, const VARIANT* args, std::size_t count) {
    if (!object) _com_issue_error(E_POINTER);
    IDispatchPtr disp(object);
    if (!disp) _com_issue_error(E_NOINTERFACE);
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = MemberId(disp, name, &id);
    if (FAILED(hr)) _com_issue_error(hr);
    return InvokeId(disp, id, flags, args, count);
}

_variant_t InvokeId(IDispatch* disp, DISPID id, WORD flags, const VARIANT* args, std::size_t count) {
    HRESULT hr = S_OK;
    // Arguments go last first; shallow copies, as the caller's arguments outlive the call.
    std::vector<VARIANTARG> reversed(args, args + count);
    std::reverse(reversed.begin(), reversed.end());
    const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), put ? &named : nullptr,
                      static_cast<UINT>(reversed.size()), put ? 1u : 0u};
    _variant_t result;
    EXCEPINFO info{};
    UINT argErr = 0;
    hr = disp->Invoke(id, IID_NULL, 0, flags, &params, put ? nullptr : &result, &info, &argErr);
    if (hr == DISP_E_EXCEPTION) {
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        HRESULT inner = info.scode ? info.scode : _com_error::WCodeToHRESULT(info.wCode);
        hr = FAILED(inner) ? inner : E_FAIL;
        // The member's own description travels on as the thread's error information.
        ICreateErrorInfo* create = nullptr;
        if (info.bstrDescription && SUCCEEDED(CreateErrorInfo(&create))) {
            create->SetDescription(info.bstrDescription);
            if (info.bstrSource) create->SetSource(info.bstrSource);
            IErrorInfo* error = nullptr;
            if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error)))) {
                SysFreeString(info.bstrSource);
                SysFreeString(info.bstrDescription);
                SysFreeString(info.bstrHelpFile);
                create->Release();
                throw _com_error(hr, error);
            }
            create->Release();
        }
    }
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    if (FAILED(hr)) _com_issue_error(hr);
    return result;
}

}  // namespace

_variant_t Call(IUnknown* object, const char* name, std::initializer_list<_variant_t> args) {
    static_assert(sizeof(_variant_t) == sizeof(VARIANT), "a list of _variant_t is read as VARIANTs");
    return Invoke(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args.begin(), args.size());
}

void Put(IUnknown* object, const char* name, const _variant_t& value) {
    Invoke(object, name, DISPATCH_PROPERTYPUT, &value, 1);
}

CString Text(IUnknown* object, const char* name, std::initializer_list<_variant_t> args) {
    _variant_t v = Call(object, name, args);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return CString();
    v.ChangeType(VT_BSTR);
    return CString(vosk::BstrToAnsi(v.bstrVal));
}

LONG Long(IUnknown* object, const char* name, std::initializer_list<_variant_t> args) {
    _variant_t v = Call(object, name, args);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
    v.ChangeType(VT_I4);
    return v.lVal;
}

double Double(IUnknown* object, const char* name, std::initializer_list<_variant_t> args) {
    _variant_t v = Call(object, name, args);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0.0;
    v.ChangeType(VT_R8);
    return v.dblVal;
}

DATE Date(IUnknown* object, const char* name, std::initializer_list<_variant_t> args) {
    _variant_t v = Call(object, name, args);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0.0;
    v.ChangeType(VT_DATE);
    return v.date;
}

IDispatchPtr Object(IUnknown* object, const char* name, std::initializer_list<_variant_t> args) {
    _variant_t v = Call(object, name, args);
    if ((v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) || !v.punkVal) return IDispatchPtr();
    return IDispatchPtr(v.punkVal);
}

bool Has(IUnknown* object, const char* name) {
    if (!object) return false;
    IDispatchPtr disp(object);
    if (!disp) return false;
    DISPID id = DISPID_UNKNOWN;
    return SUCCEEDED(MemberId(disp, name, &id));
}

// A record's member of that name, looked up once and called by its identifier; else its field
// through FieldV.
_variant_t Field(IUnknown* record, const char* name) {
    IDispatchPtr disp(record);
    DISPID id = DISPID_UNKNOWN;
    if (disp && SUCCEEDED(MemberId(disp, name, &id)))
        return InvokeId(disp, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, nullptr, 0);
    return Call(record, "FieldV", {Var(name)});
}

void SetField(IUnknown* record, const char* name, const _variant_t& value) {
    IDispatchPtr disp(record);
    DISPID id = DISPID_UNKNOWN;
    if (disp && SUCCEEDED(MemberId(disp, name, &id))) {
        InvokeId(disp, id, DISPATCH_PROPERTYPUT, &value, 1);
        return;
    }
    _variant_t args[] = {Var(name), value};
    Invoke(record, "FieldV", DISPATCH_PROPERTYPUT, args, 2);
}

CString FieldText(IUnknown* record, const char* name) {
    _variant_t v = Field(record, name);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return CString();
    v.ChangeType(VT_BSTR);
    return CString(vosk::BstrToAnsi(v.bstrVal));
}

LONG FieldLong(IUnknown* record, const char* name) {
    _variant_t v = Field(record, name);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
    v.ChangeType(VT_I4);
    return v.lVal;
}

double FieldDouble(IUnknown* record, const char* name) {
    _variant_t v = Field(record, name);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0.0;
    v.ChangeType(VT_R8);
    return v.dblVal;
}

DATE FieldDate(IUnknown* record, const char* name) {
    _variant_t v = Field(record, name);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0.0;
    v.ChangeType(VT_DATE);
    return v.date;
}

_variant_t Var(const char* text) {
    _variant_t v;
    v.vt = VT_BSTR;
    v.bstrVal = vosk::AllocBstrFromAnsi(text ? text : "");
    return v;
}

}  // namespace vosk::procpayroll
