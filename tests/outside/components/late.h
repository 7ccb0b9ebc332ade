// Late-bound calls on the components, as the payroll steps and scripts make them: members by
// name, arguments as VARIANTs (each helper frees the arguments it is given).
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/outside/components/world.h"

namespace {

// A late-bound call as the steps make it: property get or method, arguments in order.
inline HRESULT Late(IUnknown* object, const char* name, std::initializer_list<VARIANT> args, VARIANT* result,
             WORD flags = DISPATCH_PROPERTYGET | DISPATCH_METHOD) {
    Ptr<IDispatch> disp;
    HRESULT hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(disp.out()));
    if (FAILED(hr)) return hr;
    Bstr member(name);
    OLECHAR* names[] = {member.b};
    DISPID id = 0;
    hr = disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> reversed(args.begin(), args.end());
    std::reverse(reversed.begin(), reversed.end());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                      static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    VariantInit(result);
    return disp->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

inline VARIANT Text(const char* s) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = vosk::AllocBstrFromAnsi(s);
    return v;
}
inline VARIANT Long(LONG n) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}
inline VARIANT Real(double d) {
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = d;
    return v;
}
inline VARIANT When(DATE d) {
    VARIANT v;
    v.vt = VT_DATE;
    v.date = d;
    return v;
}

// Reads a member and answers it as text (objects as "<object>").
inline std::string Get(IUnknown* object, const char* name, std::initializer_list<VARIANT> args = {}) {
    VARIANT r;
    HRESULT hr = Late(object, name, args, &r);
    for (VARIANT a : args) VariantClear(&a);
    EXPECT_EQ(hr, S_OK) << name;
    if (r.vt == VT_DISPATCH || r.vt == VT_UNKNOWN) {
        VariantClear(&r);
        return "<object>";
    }
    VARIANT t;
    VariantInit(&t);
    std::string s = SUCCEEDED(VariantChangeType(&t, &r, 0, VT_BSTR)) ? vosk::BstrToAnsi(t.bstrVal) : "?";
    VariantClear(&t);
    VariantClear(&r);
    return s;
}

// A call made for its outcome only: its HRESULT, with the arguments and the result freed.
inline HRESULT Outcome(IUnknown* object, const char* name, std::initializer_list<VARIANT> args) {
    VARIANT r;
    HRESULT hr = Late(object, name, args, &r);
    for (VARIANT a : args) VariantClear(&a);
    VariantClear(&r);
    return hr;
}

inline Ptr<IDispatch> Obj(IUnknown* object, const char* name, std::initializer_list<VARIANT> args = {},
                   HRESULT* failure = nullptr) {
    VARIANT r;
    HRESULT hr = Late(object, name, args, &r);
    for (VARIANT a : args) VariantClear(&a);
    if (failure)
        *failure = hr;
    else
        EXPECT_EQ(hr, S_OK) << name;
    Ptr<IDispatch> p;
    if (SUCCEEDED(hr) && r.vt == VT_DISPATCH) {
        p = Ptr<IDispatch>(r.pdispVal);
        r.vt = VT_EMPTY;
    }
    VariantClear(&r);
    return p;
}

inline void Put(IUnknown* object, const char* name, VARIANT value) {
    VARIANT r;
    EXPECT_EQ(Late(object, name, {value}, &r, DISPATCH_PROPERTYPUT), S_OK) << name;
    VariantClear(&value);
    VariantClear(&r);
}

}  // namespace
