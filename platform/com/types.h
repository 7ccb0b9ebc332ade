// The plain types of COM and OLE Automation: HRESULT codes, GUIDs, BSTR, DATE, VARIANT,
// SAFEARRAY, DISPPARAMS/EXCEPINFO and the IUnknown/IDispatch interfaces, over the Windows base
// types (integers of fixed width, BOOL, the Win32 error codes: platform/base/wintypes.h).
//
// Every layer above includes this header. COM's integer types are 32-bit whatever the width of
// C++ `long` (64-bit here): never use `long` where an interface says LONG.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/wintypes.h"

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LCID = DWORD;
using DISPID = LONG;
using MEMBERID = DISPID;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;  // days since 1899-12-30; the fraction is the time of day

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// A BSTR points at the first character of a length-prefixed UTF-16 text; a null BSTR is an
// empty text. Allocate and free them only with the Sys* functions (bstr.h).
using BSTR = OLECHAR*;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// ---------------------------------------------------------------------------------------------
// HRESULT
// ---------------------------------------------------------------------------------------------
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code) {
    return static_cast<HRESULT>((sev << 31) | (fac << 16) | (code & 0xFFFF));
}
constexpr unsigned HRESULT_FACILITY(HRESULT hr) { return (static_cast<std::uint32_t>(hr) >> 16) & 0x1FFF; }
constexpr unsigned HRESULT_CODE(HRESULT hr) { return static_cast<std::uint32_t>(hr) & 0xFFFF; }

constexpr unsigned FACILITY_NULL = 0;
constexpr unsigned FACILITY_RPC = 1;
constexpr unsigned FACILITY_DISPATCH = 2;
constexpr unsigned FACILITY_ITF = 4;
constexpr unsigned FACILITY_WIN32 = 7;

// An HRESULT carrying a Win32 error code (ERROR_INSUFFICIENT_BUFFER and the like).
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t err) {
    return static_cast<HRESULT>(err) <= 0 ? static_cast<HRESULT>(err)
                                          : static_cast<HRESULT>((err & 0xFFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

#define VOSK_HR(x) static_cast<HRESULT>(static_cast<std::uint32_t>(x))
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = VOSK_HR(0x80004001);
constexpr HRESULT E_NOINTERFACE = VOSK_HR(0x80004002);
constexpr HRESULT E_POINTER = VOSK_HR(0x80004003);
constexpr HRESULT E_ABORT = VOSK_HR(0x80004004);
constexpr HRESULT E_FAIL = VOSK_HR(0x80004005);
constexpr HRESULT E_UNEXPECTED = VOSK_HR(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = VOSK_HR(0x80070005);
constexpr HRESULT E_HANDLE = VOSK_HR(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = VOSK_HR(0x8007000E);
constexpr HRESULT E_INVALIDARG = VOSK_HR(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = VOSK_HR(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = VOSK_HR(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = VOSK_HR(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = VOSK_HR(0x80040151);
constexpr HRESULT REGDB_E_KEYMISSING = VOSK_HR(0x80040152);
constexpr HRESULT REGDB_E_INVALIDVALUE = VOSK_HR(0x80040153);
constexpr HRESULT REGDB_E_CLASSNOTREG = VOSK_HR(0x80040154);
constexpr HRESULT REGDB_E_IIDNOTREG = VOSK_HR(0x80040155);
constexpr HRESULT CO_E_NOTINITIALIZED = VOSK_HR(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = VOSK_HR(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = VOSK_HR(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = VOSK_HR(0x800401F9);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = VOSK_HR(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = VOSK_HR(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = VOSK_HR(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = VOSK_HR(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = VOSK_HR(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = VOSK_HR(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = VOSK_HR(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = VOSK_HR(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = VOSK_HR(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = VOSK_HR(0x8002000B);
constexpr HRESULT DISP_E_UNKNOWNLCID = VOSK_HR(0x8002000C);
constexpr HRESULT DISP_E_ARRAYISLOCKED = VOSK_HR(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = VOSK_HR(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = VOSK_HR(0x8002000F);
constexpr HRESULT DISP_E_DIVBYZERO = VOSK_HR(0x80020012);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = VOSK_HR(0x8002802B);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = VOSK_HR(0x8002801D);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = VOSK_HR(0x80029C4A);
constexpr HRESULT TYPE_E_INVALIDSTATE = VOSK_HR(0x80028029);
constexpr HRESULT SELFREG_E_TYPELIB = VOSK_HR(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = VOSK_HR(0x80040201);
constexpr HRESULT RPC_E_CHANGED_MODE = VOSK_HR(0x80010106);
constexpr HRESULT STG_E_FILENOTFOUND = VOSK_HR(0x80030002);

// ---------------------------------------------------------------------------------------------
// GUID
// ---------------------------------------------------------------------------------------------
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    friend constexpr bool operator<(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
        return false;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

namespace vosk::com::detail {
constexpr std::uint32_t hexval(char c) {
    return (c >= '0' && c <= '9')   ? static_cast<std::uint32_t>(c - '0')
           : (c >= 'a' && c <= 'f') ? static_cast<std::uint32_t>(c - 'a' + 10)
           : (c >= 'A' && c <= 'F') ? static_cast<std::uint32_t>(c - 'A' + 10)
                                    : throw "bad hex digit in GUID";
}
constexpr std::uint32_t hexrun(const char* s, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 4) | hexval(s[i]);
    return v;
}
}  // namespace vosk::com::detail

// A GUID from its text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (no braces); usable at compile time.
constexpr GUID MakeGuid(const char (&s)[37]) {
    using vosk::com::detail::hexrun;
    GUID g{};
    g.Data1 = hexrun(s, 8);
    g.Data2 = static_cast<std::uint16_t>(hexrun(s + 9, 4));
    g.Data3 = static_cast<std::uint16_t>(hexrun(s + 14, 4));
    g.Data4[0] = static_cast<std::uint8_t>(hexrun(s + 19, 2));
    g.Data4[1] = static_cast<std::uint8_t>(hexrun(s + 21, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(hexrun(s + 24 + 2 * i, 2));
    return g;
}

constexpr GUID GUID_NULL{};
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }
inline bool InlineIsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

// Interfaces name their IID through this trait; uuidof<IFoo>() is our __uuidof(IFoo).
// Declare it with VOSK_DECLARE_INTERFACE_IID(IFoo, "xxxxxxxx-...").
template <class T>
struct vosk_iid_traits;
template <class T>
constexpr const GUID& uuidof() {
    return vosk_iid_traits<T>::iid;
}
#define VOSK_DECLARE_INTERFACE_IID(Itf, text)         \
    template <>                                       \
    struct vosk_iid_traits<Itf> {                     \
        static constexpr GUID iid = ::MakeGuid(text); \
    }

// ---------------------------------------------------------------------------------------------
// VARIANT and friends
// ---------------------------------------------------------------------------------------------
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_CARRAY = 28,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// CURRENCY: a 64-bit integer counting ten-thousandths.
union CY {
    struct {
        std::uint32_t Lo;
        std::int32_t Hi;
    } s;
    LONGLONG int64;
};
using CURRENCY = CY;

struct DECIMAL {
    USHORT wReserved;
    BYTE scale;
    BYTE sign;
    ULONG Hi32;
    ULONGLONG Lo64;
};

struct IUnknown;
struct IDispatch;
struct ITypeInfo;
struct SAFEARRAY;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

#define V_VT(X) ((X)->vt)
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
#define V_ISARRAY(X) (V_VT(X) & VT_ARRAY)
#define V_UI1(X) ((X)->bVal)
#define V_I2(X) ((X)->iVal)
#define V_I4(X) ((X)->lVal)
#define V_I4REF(X) ((X)->plVal)
#define V_I8(X) ((X)->llVal)
#define V_R4(X) ((X)->fltVal)
#define V_R8(X) ((X)->dblVal)
#define V_R8REF(X) ((X)->pdblVal)
#define V_CY(X) ((X)->cyVal)
#define V_DATE(X) ((X)->date)
#define V_BSTR(X) ((X)->bstrVal)
#define V_BSTRREF(X) ((X)->pbstrVal)
#define V_DISPATCH(X) ((X)->pdispVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_ERROR(X) ((X)->scode)
#define V_BOOL(X) ((X)->boolVal)
#define V_BOOLREF(X) ((X)->pboolVal)
#define V_VARIANTREF(X) ((X)->pvarVal)
#define V_ARRAY(X) ((X)->parray)
#define V_BYREF(X) ((X)->byref)
#define V_INT(X) ((X)->intVal)

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// rgsabound holds cDims bounds (allocated past the struct's end), the rightmost dimension first,
// as OLE Automation lays them out.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

constexpr USHORT FADF_AUTO = 0x0001;
constexpr USHORT FADF_STATIC = 0x0002;
constexpr USHORT FADF_FIXEDSIZE = 0x0010;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

struct DISPPARAMS {
    VARIANTARG* rgvarg;  // arguments in reverse order: the last argument first
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;
constexpr DISPID DISPID_EVALUATE = -5;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_NEUTRAL = 0;

// ---------------------------------------------------------------------------------------------
// IUnknown and IDispatch
// ---------------------------------------------------------------------------------------------
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    template <class Q>
    HRESULT QueryInterface(Q** pp) {
        return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
    }

protected:
    ~IUnknown() = default;
};
VOSK_DECLARE_INTERFACE_IID(IUnknown, "00000000-0000-0000-c000-000000000046");

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                  DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

protected:
    ~IDispatch() = default;
};
VOSK_DECLARE_INTERFACE_IID(IDispatch, "00020400-0000-0000-c000-000000000046");

inline constexpr const IID& IID_IUnknown = vosk_iid_traits<IUnknown>::iid;
inline constexpr const IID& IID_IDispatch = vosk_iid_traits<IDispatch>::iid;
constexpr IID IID_NULL{};
