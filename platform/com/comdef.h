// The compiler support classes: _bstr_t (a shared text), _variant_t (a VARIANT that cleans up
// after itself), _com_error (the exception a failed COM call raises) and _com_ptr_t (a counted
// interface pointer that QueryInterfaces on assignment from another interface).
//
// Declare a smart pointer type with VOSK_COM_SMARTPTR_TYPEDEF(IFoo), which defines IFooPtr.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/errorinfo.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"

class _bstr_t;
class _variant_t;

// Class creation (defined with the class registry).
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);

// ---------------------------------------------------------------------------------------------
// _com_error
// ---------------------------------------------------------------------------------------------
class _com_error {
public:
    // Takes over perrinfo's reference unless fAddRef asks for a new one.
    explicit _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false);
    _com_error(const _com_error& that);
    _com_error& operator=(const _com_error& that);
    virtual ~_com_error();

    HRESULT Error() const { return hr_; }
    // The dispatch exception code for HRESULTs of the form 0x80040200 + n, else 0.
    WORD WCode() const { return HRESULTToWCode(hr_); }
    // The error object, AddRef'ed for the caller (null when there is none).
    IErrorInfo* ErrorInfo() const;

    // From the error object; empty when there is none.
    _bstr_t Description() const;
    _bstr_t Source() const;
    _bstr_t HelpFile() const;
    DWORD HelpContext() const;
    ::GUID GUID() const;

    // The system's text for the HRESULT ("Type mismatch.", "IDispatch error #3", or
    // "Unknown error 0x80004005" when there is none); Windows-1252.
    const char* ErrorMessage() const;

    static HRESULT WCodeToHRESULT(WORD wCode) {
        return wCode >= 0xFE00 ? VOSK_HR(0x80040200) : VOSK_HR(0x80040200) + wCode;
    }
    static WORD HRESULTToWCode(HRESULT hr) {
        return (hr >= VOSK_HR(0x80040200) && hr <= VOSK_HR(0x8004FFFF))
                   ? static_cast<WORD>(hr - VOSK_HR(0x80040200))
                   : 0;
    }

private:
    HRESULT hr_;
    IErrorInfo* info_;
    mutable std::string message_;
};

// Raise a _com_error for hr. The -ex form first takes the thread's error info, when punk says
// (ISupportErrorInfo) that the interface riid reports errors that way.
[[noreturn]] void _com_issue_error(HRESULT hr);
[[noreturn]] void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid);
[[noreturn]] void _com_raise_error(HRESULT hr, IErrorInfo* perrinfo = nullptr);

namespace vosk {
// The text ErrorMessage gives for an HRESULT.
std::string HResultMessage(HRESULT hr);
}  // namespace vosk

// ---------------------------------------------------------------------------------------------
// _bstr_t: copies share one BSTR (and its 8-bit form) by reference count.
// ---------------------------------------------------------------------------------------------
class _bstr_t {
public:
    _bstr_t() noexcept : data_(nullptr) {}
    _bstr_t(const _bstr_t& s) noexcept;
    _bstr_t(_bstr_t&& s) noexcept : data_(s.data_) { s.data_ = nullptr; }
    _bstr_t(const char* s);      // Windows-1252; null gives an empty _bstr_t
    _bstr_t(const char16_t* s);  // null gives an empty _bstr_t
    _bstr_t(const _variant_t& var);
    // fCopy false takes over bstr (it is freed with the last copy).
    _bstr_t(BSTR bstr, bool fCopy);
    ~_bstr_t() { Release(); }

    _bstr_t& operator=(const _bstr_t& s) noexcept;
    _bstr_t& operator=(_bstr_t&& s) noexcept;
    _bstr_t& operator=(const char* s);
    _bstr_t& operator=(const char16_t* s);
    _bstr_t& operator=(const _variant_t& var);

    _bstr_t& operator+=(const _bstr_t& s);
    _bstr_t operator+(const _bstr_t& s) const;
    friend _bstr_t operator+(const char* s1, const _bstr_t& s2);
    friend _bstr_t operator+(const char16_t* s1, const _bstr_t& s2);

    // Null for an empty _bstr_t made without a text.
    operator const char16_t*() const noexcept { return data_ ? data_->wide : nullptr; }
    operator char16_t*() const noexcept { return data_ ? data_->wide : nullptr; }
    operator const char*() const;
    operator char*() const;

    bool operator!() const noexcept { return !data_ || !data_->wide; }
    // Texts compare by UTF-16 code unit; a null text equals an empty one.
    bool operator==(const _bstr_t& s) const noexcept { return Compare(s) == 0; }
    bool operator!=(const _bstr_t& s) const noexcept { return Compare(s) != 0; }
    bool operator<(const _bstr_t& s) const noexcept { return Compare(s) < 0; }
    bool operator>(const _bstr_t& s) const noexcept { return Compare(s) > 0; }
    bool operator<=(const _bstr_t& s) const noexcept { return Compare(s) <= 0; }
    bool operator>=(const _bstr_t& s) const noexcept { return Compare(s) >= 0; }
    bool operator==(const char* s) const { return Compare(_bstr_t(s)) == 0; }
    bool operator!=(const char* s) const { return Compare(_bstr_t(s)) != 0; }
    bool operator==(const char16_t* s) const { return Compare(_bstr_t(s)) == 0; }
    bool operator!=(const char16_t* s) const { return Compare(_bstr_t(s)) != 0; }
    friend bool operator==(const char* a, const _bstr_t& b) { return b == a; }
    friend bool operator!=(const char* a, const _bstr_t& b) { return b != a; }
    friend bool operator==(const char16_t* a, const _bstr_t& b) { return b == a; }
    friend bool operator!=(const char16_t* a, const _bstr_t& b) { return b != a; }

    // A new BSTR the caller frees (fCopy), or the shared one itself.
    BSTR copy(bool fCopy = true) const;
    unsigned int length() const noexcept { return data_ ? SysStringLen(data_->wide) : 0; }
    void Assign(BSTR s);  // copies s
    BSTR& GetBSTR();      // the shared BSTR (made unique and non-null first)
    BSTR* GetAddress();   // empties this _bstr_t and gives the slot for an out parameter
    void Attach(BSTR s);  // takes over s
    BSTR Detach() noexcept;

    std::u16string_view view() const noexcept { return vosk::BstrView(data_ ? data_->wide : nullptr); }

private:
    // A text made here keeps its Data in the BSTR's own block, after the terminator: one
    // allocation, freed with the text. A BSTR taken over (or handed out through GetBSTR, whose
    // caller may free it) has a Data of its own.
    struct Data {
        BSTR wide;
        mutable char* narrow = nullptr;
        std::atomic<unsigned long> refs{1};
        bool inTextBlock = false;
    };
    explicit _bstr_t(Data* d) noexcept : data_(d) {}
    static Data* MakeData(BSTR owned);
    // A Data in the block of a new BSTR of `bytes` bytes, its text left for the caller to write.
    static Data* MakeText(std::size_t bytes);
    void Release() noexcept;
    int Compare(const _bstr_t& s) const noexcept;

    Data* data_;
};

// ---------------------------------------------------------------------------------------------
// _variant_t
// ---------------------------------------------------------------------------------------------
class _variant_t : public VARIANT {
public:
    _variant_t() noexcept { VariantInit(this); }
    _variant_t(const VARIANT& varSrc);
    _variant_t(const VARIANT* pSrc);
    _variant_t(const _variant_t& varSrc);
    _variant_t(_variant_t&& varSrc) noexcept;
    // fCopy false takes over varSrc's contents and leaves it VT_EMPTY.
    _variant_t(VARIANT& varSrc, bool fCopy);
    _variant_t(SHORT sSrc, VARTYPE vtSrc = VT_I2);  // VT_I2 or VT_BOOL
    _variant_t(LONG lSrc, VARTYPE vtSrc = VT_I4);   // VT_I4, VT_ERROR or VT_BOOL
    _variant_t(float fltSrc) noexcept;
    _variant_t(double dblSrc, VARTYPE vtSrc = VT_R8);  // VT_R8 or VT_DATE
    _variant_t(const CY& cySrc) noexcept;
    _variant_t(const _bstr_t& bstrSrc);
    _variant_t(const char16_t* pSrc);
    _variant_t(const char* pSrc);
    _variant_t(IDispatch* pSrc, bool fAddRef = true) noexcept;
    _variant_t(bool boolSrc) noexcept;
    _variant_t(IUnknown* pSrc, bool fAddRef = true) noexcept;
    _variant_t(BYTE bSrc) noexcept;
    _variant_t(char cSrc) noexcept;
    _variant_t(USHORT usSrc) noexcept;
    _variant_t(ULONG ulSrc) noexcept;
    _variant_t(LONGLONG llSrc) noexcept;
    _variant_t(ULONGLONG ullSrc) noexcept;
    ~_variant_t() { VariantClear(this); }

    // Conversions: the value as that type, converted by VariantChangeType; _com_error on failure.
    operator SHORT() const;
    operator LONG() const;
    operator float() const;
    operator double() const;
    operator CY() const;
    operator _bstr_t() const;
    operator IDispatch*() const;  // AddRef'ed
    operator bool() const;
    operator IUnknown*() const;  // AddRef'ed
    operator BYTE() const;
    operator char() const;
    operator USHORT() const;
    operator ULONG() const;
    operator LONGLONG() const;
    operator ULONGLONG() const;

    _variant_t& operator=(const VARIANT& varSrc);
    _variant_t& operator=(const VARIANT* pSrc);
    _variant_t& operator=(const _variant_t& varSrc);
    _variant_t& operator=(_variant_t&& varSrc) noexcept;
    _variant_t& operator=(SHORT sSrc);
    _variant_t& operator=(LONG lSrc);
    _variant_t& operator=(float fltSrc);
    _variant_t& operator=(double dblSrc);
    _variant_t& operator=(const CY& cySrc);
    _variant_t& operator=(const _bstr_t& bstrSrc);
    _variant_t& operator=(const char16_t* pSrc);
    _variant_t& operator=(const char* pSrc);
    _variant_t& operator=(IDispatch* pSrc);
    _variant_t& operator=(bool boolSrc);
    _variant_t& operator=(IUnknown* pSrc);
    _variant_t& operator=(BYTE bSrc);
    _variant_t& operator=(char cSrc);
    _variant_t& operator=(USHORT usSrc);
    _variant_t& operator=(ULONG ulSrc);
    _variant_t& operator=(LONGLONG llSrc);
    _variant_t& operator=(ULONGLONG ullSrc);

    // Same type and equal value (texts by content, objects by pointer).
    bool operator==(const VARIANT& varSrc) const noexcept;
    bool operator!=(const VARIANT& varSrc) const noexcept { return !(*this == varSrc); }

    void Clear();
    void Attach(VARIANT& varSrc);  // takes over varSrc's contents, leaving it VT_EMPTY
    VARIANT Detach() noexcept;     // hands the contents over, leaving this VT_EMPTY
    VARIANT& GetVARIANT() noexcept { return *this; }
    VARIANT* GetAddress();  // cleared, for an out parameter
    // Converts in place (or converts *pSrc into this); _com_error on failure.
    void ChangeType(VARTYPE vartype, const _variant_t* pSrc = nullptr);
    void SetString(const char* pSrc);

private:
    template <class T>
    T ConvertTo(VARTYPE vt, T VARIANT::*member) const;
};

// ---------------------------------------------------------------------------------------------
// _com_ptr_t
// ---------------------------------------------------------------------------------------------
template <class Interface>
class _com_ptr_t {
public:
    using ThisIIID = Interface;
    using InterfaceType = Interface;
    static const IID& GetIID() { return uuidof<Interface>(); }

    _com_ptr_t() noexcept = default;
    // Also takes nullptr, NULL and 0.
    _com_ptr_t(Interface* p) noexcept : p_(p) { AddRefIfAny(); }
    _com_ptr_t(Interface* p, bool fAddRef) noexcept : p_(p) {
        if (fAddRef) AddRefIfAny();
    }
    _com_ptr_t(const _com_ptr_t& cp) noexcept : p_(cp.p_) { AddRefIfAny(); }
    _com_ptr_t(_com_ptr_t&& cp) noexcept : p_(cp.p_) { cp.p_ = nullptr; }
    // From another interface: QueryInterface. E_NOINTERFACE leaves the pointer null; any other
    // failure raises _com_error.
    template <class Q, class = std::enable_if_t<!std::is_same_v<Q, Interface>>>
    _com_ptr_t(Q* p) {
        QueryFrom(p);
    }
    template <class Q, class = std::enable_if_t<!std::is_same_v<Q, Interface>>>
    _com_ptr_t(const _com_ptr_t<Q>& p) {
        QueryFrom(p.GetInterfacePtr());
    }
    // From a VT_UNKNOWN / VT_DISPATCH variant (or one that converts to it).
    _com_ptr_t(const _variant_t& v) {
        // An object is asked directly (the object answers alike whichever of its interfaces is
        // asked); any other value converts first.
        if (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) {
            QueryFrom(v.punkVal);
            return;
        }
        _variant_t unk;
        unk.ChangeType(VT_UNKNOWN, &v);
        QueryFrom(unk.punkVal);
    }
    // Creates an instance of the class; _com_error on failure.
    explicit _com_ptr_t(const CLSID& clsid, IUnknown* outer = nullptr, DWORD clsctx = kClsctxAll) {
        HRESULT hr = CreateInstance(clsid, outer, clsctx);
        if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
    }
    // From a ProgID or a class id in braces, as UTF-16 or Windows-1252 text. (A template, so that a
    // null pointer constant never picks it.)
    template <class Char,
              class = std::enable_if_t<std::is_same_v<Char, char> || std::is_same_v<Char, char16_t>>>
    explicit _com_ptr_t(const Char* progidOrClsid, IUnknown* outer = nullptr, DWORD clsctx = kClsctxAll) {
        HRESULT hr = CreateInstance(progidOrClsid, outer, clsctx);
        if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
    }
    ~_com_ptr_t() { ReleaseIfAny(); }

    _com_ptr_t& operator=(Interface* p) noexcept {
        if (p != p_) {
            Interface* old = p_;
            p_ = p;
            AddRefIfAny();
            if (old) old->Release();
        }
        return *this;
    }
    _com_ptr_t& operator=(const _com_ptr_t& cp) noexcept { return *this = cp.p_; }
    _com_ptr_t& operator=(_com_ptr_t&& cp) noexcept {
        if (this != std::addressof(cp)) {  // operator& is taken: it empties the pointer
            ReleaseIfAny();
            p_ = cp.p_;
            cp.p_ = nullptr;
        }
        return *this;
    }
    template <class Q, class = std::enable_if_t<!std::is_same_v<Q, Interface>>>
    _com_ptr_t& operator=(Q* p) {
        _com_ptr_t tmp(p);
        return *this = std::move(tmp);
    }
    template <class Q, class = std::enable_if_t<!std::is_same_v<Q, Interface>>>
    _com_ptr_t& operator=(const _com_ptr_t<Q>& p) {
        _com_ptr_t tmp(p);
        return *this = std::move(tmp);
    }
    _com_ptr_t& operator=(const _variant_t& v) {
        _com_ptr_t tmp(v);
        return *this = std::move(tmp);
    }

    // Takes over p's reference (or adds one when fAddRef).
    void Attach(Interface* p) noexcept {
        ReleaseIfAny();
        p_ = p;
    }
    void Attach(Interface* p, bool fAddRef) noexcept {
        ReleaseIfAny();
        p_ = p;
        if (fAddRef) AddRefIfAny();
    }
    Interface* Detach() noexcept {
        Interface* p = p_;
        p_ = nullptr;
        return p;
    }
    // Release/AddRef on a null pointer raise E_POINTER.
    void Release() {
        if (!p_) _com_issue_error(E_POINTER);
        p_->Release();
        p_ = nullptr;
    }
    void AddRef() {
        if (!p_) _com_issue_error(E_POINTER);
        p_->AddRef();
    }

    Interface* GetInterfacePtr() const noexcept { return p_; }
    Interface*& GetInterfacePtr() noexcept { return p_; }
    operator Interface*() const noexcept { return p_; }
    Interface& operator*() const {
        if (!p_) _com_issue_error(E_POINTER);
        return *p_;
    }
    Interface* operator->() const {
        if (!p_) _com_issue_error(E_POINTER);
        return p_;
    }
    // Releases the pointer and gives its slot for an out parameter.
    Interface** operator&() noexcept {
        ReleaseIfAny();
        return &p_;
    }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    bool operator!() const noexcept { return p_ == nullptr; }

    template <class Q>
    bool operator==(Q* p) const {
        return IsSameObject(p);
    }
    template <class Q>
    bool operator==(const _com_ptr_t<Q>& p) const {
        return IsSameObject(p.GetInterfacePtr());
    }
    bool operator==(std::nullptr_t) const noexcept { return p_ == nullptr; }
    template <class Q>
    bool operator!=(Q* p) const {
        return !(*this == p);
    }
    template <class Q>
    bool operator!=(const _com_ptr_t<Q>& p) const {
        return !(*this == p);
    }
    bool operator!=(std::nullptr_t) const noexcept { return p_ != nullptr; }

    HRESULT CreateInstance(const CLSID& rclsid, IUnknown* outer = nullptr, DWORD clsctx = kClsctxAll) {
        ReleaseIfAny();
        if (outer) {
            // An aggregated object hands out only its inner IUnknown; ask for the interface after.
            IUnknown* unk = nullptr;
            HRESULT hr =
                CoCreateInstance(rclsid, outer, clsctx, IID_IUnknown, reinterpret_cast<void**>(&unk));
            if (FAILED(hr)) return hr;
            hr = unk->QueryInterface(GetIID(), reinterpret_cast<void**>(&p_));
            unk->Release();
            if (FAILED(hr)) p_ = nullptr;
            return hr;
        }
        HRESULT hr = CoCreateInstance(rclsid, nullptr, clsctx, GetIID(), reinterpret_cast<void**>(&p_));
        if (FAILED(hr)) p_ = nullptr;
        return hr;
    }
    // A ProgID, or a class id in braces.
    HRESULT CreateInstance(LPCOLESTR clsidString, IUnknown* outer = nullptr, DWORD clsctx = kClsctxAll) {
        if (!clsidString) return E_INVALIDARG;
        CLSID clsid;
        HRESULT hr = clsidString[0] == u'{' ? CLSIDFromString(clsidString, &clsid)
                                            : CLSIDFromProgID(clsidString, &clsid);
        if (FAILED(hr)) return hr;
        return CreateInstance(clsid, outer, clsctx);
    }
    HRESULT CreateInstance(const char* clsidStringA, IUnknown* outer = nullptr, DWORD clsctx = kClsctxAll) {
        if (!clsidStringA) return E_INVALIDARG;
        std::u16string wide = vosk::AnsiToUtf16(clsidStringA);
        return CreateInstance(wide.c_str(), outer, clsctx);
    }

    template <class Q>
    HRESULT QueryInterface(const IID& iid, Q*& p) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(iid, reinterpret_cast<void**>(&p));
    }
    template <class Q>
    HRESULT QueryInterface(const IID& iid, Q** p) const {
        return QueryInterface(iid, *p);
    }

private:
    static constexpr DWORD kClsctxAll = 0x17;  // in-process server and handler, local and remote server

    void AddRefIfAny() noexcept {
        if (p_) p_->AddRef();
    }
    void ReleaseIfAny() noexcept {
        if (p_) {
            Interface* p = p_;
            p_ = nullptr;
            p->Release();
        }
    }
    template <class Q>
    void QueryFrom(Q* p) {
        p_ = nullptr;
        if (!p) return;
        HRESULT hr = p->QueryInterface(GetIID(), reinterpret_cast<void**>(&p_));
        if (FAILED(hr)) {
            p_ = nullptr;
            if (hr != E_NOINTERFACE) _com_issue_error(hr);
        }
    }
    // Two pointers name the same object when their IUnknowns are equal.
    template <class Q>
    bool IsSameObject(Q* p) const {
        if (static_cast<const void*>(p_) == static_cast<const void*>(p)) return true;
        if (!p_ || !p) return false;
        IUnknown* a = nullptr;
        IUnknown* b = nullptr;
        p_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        bool same = a && a == b;
        if (a) a->Release();
        if (b) b->Release();
        return same;
    }

    Interface* p_ = nullptr;
};

#define VOSK_COM_SMARTPTR_TYPEDEF(Interface) using Interface##Ptr = ::_com_ptr_t<Interface>
// The compiler's spelling; the IID comes from the interface's own declaration.
#define _COM_SMARTPTR_TYPEDEF(Interface, iid) VOSK_COM_SMARTPTR_TYPEDEF(Interface)

VOSK_COM_SMARTPTR_TYPEDEF(IUnknown);
VOSK_COM_SMARTPTR_TYPEDEF(IDispatch);
VOSK_COM_SMARTPTR_TYPEDEF(IErrorInfo);
VOSK_COM_SMARTPTR_TYPEDEF(ICreateErrorInfo);
VOSK_COM_SMARTPTR_TYPEDEF(ISupportErrorInfo);
