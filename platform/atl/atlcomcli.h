// Client-side helpers: interface smart pointers (CComPtr, CComQIPtr), the owned BSTR (CComBSTR)
// and the owned VARIANT (CComVariant).
#pragma once

#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/types.h"
#include "platform/com/variant.h"

// Holds one reference to an interface and releases it when it goes.
template <class T>
class CComPtr {
public:
    CComPtr() = default;
    CComPtr(T* lp) : p(lp) {
        if (p) p->AddRef();
    }
    CComPtr(const CComPtr& other) : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    ~CComPtr() { Release(); }

    CComPtr& operator=(T* lp) {
        if (lp) lp->AddRef();
        T* old = std::exchange(p, lp);
        if (old) old->Release();
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
    CComPtr& operator=(CComPtr&& other) noexcept {
        if (this != std::addressof(other)) {
            Release();
            p = std::exchange(other.p, nullptr);
        }
        return *this;
    }

    operator T*() const { return p; }
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
    // The address of the raw pointer, for out parameters; the pointer must be empty.
    T** operator&() { return &p; }
    bool operator!() const { return p == nullptr; }

    void Release() {
        T* old = std::exchange(p, nullptr);
        if (old) old->Release();
    }
    void Attach(T* lp) {
        Release();
        p = lp;
    }
    T* Detach() { return std::exchange(p, nullptr); }
    HRESULT CopyTo(T** ppT) const {
        if (!ppT) return E_POINTER;
        *ppT = p;
        if (p) p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) const {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (!p) return E_POINTER;
        return p->QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
    }
    // True when both pointers reach the same object (compared through IUnknown).
    bool IsEqualObject(IUnknown* pOther) const {
        if (!p && !pOther) return true;
        if (!p || !pOther) return false;
        CComPtr<IUnknown> a, b;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        pOther->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        return a.p == b.p;
    }

    T* p = nullptr;
};

// A CComPtr filled by QueryInterface from any interface pointer given to it.
template <class T, const IID* piid = &vosk_iid_traits<T>::iid>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() = default;
    CComQIPtr(T* lp) : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr& other) : CComPtr<T>(other.p) {}
    CComQIPtr(IUnknown* lp) {
        if (lp) lp->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
    }
    template <class Q>
    requires(!std::is_same_v<Q, T> && !std::is_same_v<Q, IUnknown>) CComQIPtr(Q* lp)
        : CComQIPtr(static_cast<IUnknown*>(lp)) {}
    CComQIPtr& operator=(const CComQIPtr& other) {
        CComPtr<T>::operator=(other.p);
        return *this;
    }
    CComQIPtr& operator=(IUnknown* lp) {
        T* q = nullptr;
        if (lp) lp->QueryInterface(*piid, reinterpret_cast<void**>(&q));
        this->Attach(q);
        return *this;
    }
};

// An owned BSTR, freed when it goes.
class CComBSTR {
public:
    CComBSTR() = default;
    CComBSTR(const OLECHAR* psz) : m_str(SysAllocString(psz)) {}
    CComBSTR(std::u16string_view text) : m_str(vosk::AllocBstr(text)) {}
    // From an 8-bit (Windows-1252) text.
    explicit CComBSTR(const char* psz) : m_str(psz ? vosk::AllocBstrFromAnsi(psz) : nullptr) {}
    CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
    CComBSTR(CComBSTR&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
    ~CComBSTR() { SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& other) {
        if (this != std::addressof(other)) {
            BSTR copy = other.Copy();
            SysFreeString(m_str);
            m_str = copy;
        }
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& other) noexcept {
        if (this != std::addressof(other)) {
            SysFreeString(m_str);
            m_str = std::exchange(other.m_str, nullptr);
        }
        return *this;
    }
    CComBSTR& operator=(const OLECHAR* psz) {
        BSTR copy = SysAllocString(psz);
        SysFreeString(m_str);
        m_str = copy;
        return *this;
    }

    operator BSTR() const { return m_str; }
    // The address of the BSTR, for out parameters; the BSTR must be empty.
    BSTR* operator&() { return &m_str; }
    bool operator!() const { return m_str == nullptr; }
    unsigned int Length() const { return SysStringLen(m_str); }
    std::u16string_view View() const { return vosk::BstrView(m_str); }

    BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
    HRESULT CopyTo(BSTR* pbstr) const {
        if (!pbstr) return E_POINTER;
        *pbstr = Copy();
        return (m_str && !*pbstr) ? E_OUTOFMEMORY : S_OK;
    }
    void Attach(BSTR src) {
        if (src != m_str) {
            SysFreeString(m_str);
            m_str = src;
        }
    }
    BSTR Detach() { return std::exchange(m_str, nullptr); }
    void Empty() {
        SysFreeString(m_str);
        m_str = nullptr;
    }
    HRESULT Append(std::u16string_view text) {
        std::u16string joined(View());
        joined.append(text);
        BSTR b = vosk::AllocBstr(joined);
        if (!b) return E_OUTOFMEMORY;
        Attach(b);
        return S_OK;
    }
    CComBSTR& operator+=(std::u16string_view text) {
        Append(text);
        return *this;
    }
    // Compares the texts (a null BSTR is an empty text).
    friend bool operator==(const CComBSTR& a, std::u16string_view b) { return a.View() == b; }
    friend bool operator==(const CComBSTR& a, const OLECHAR* b) {
        return a.View() == (b ? std::u16string_view(b) : std::u16string_view());
    }
    friend bool operator==(const CComBSTR& a, const CComBSTR& b) { return a.View() == b.View(); }

    BSTR m_str = nullptr;
};

// An owned VARIANT, cleared when it goes.
class CComVariant : public VARIANT {
public:
    CComVariant() { VariantInit(this); }
    CComVariant(const VARIANT& src) {
        VariantInit(this);
        VariantCopy(this, &src);
    }
    CComVariant(const CComVariant& src) : CComVariant(static_cast<const VARIANT&>(src)) {}
    CComVariant(LONG v) {
        VariantInit(this);
        vt = VT_I4;
        lVal = v;
    }
    CComVariant(double v) {
        VariantInit(this);
        vt = VT_R8;
        dblVal = v;
    }
    CComVariant(bool v) {
        VariantInit(this);
        vt = VT_BOOL;
        boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    }
    CComVariant(const OLECHAR* psz) {
        VariantInit(this);
        vt = VT_BSTR;
        bstrVal = SysAllocString(psz);
    }
    CComVariant(std::u16string_view text) {
        VariantInit(this);
        vt = VT_BSTR;
        bstrVal = vosk::AllocBstr(text);
    }
    // Holds a reference of its own to the interface.
    CComVariant(IDispatch* p) {
        VariantInit(this);
        vt = VT_DISPATCH;
        pdispVal = p;
        if (p) p->AddRef();
    }
    CComVariant(IUnknown* p) {
        VariantInit(this);
        vt = VT_UNKNOWN;
        punkVal = p;
        if (p) p->AddRef();
    }
    ~CComVariant() { VariantClear(this); }

    CComVariant& operator=(const VARIANT& src) {
        if (&src != this) VariantCopy(this, &src);
        return *this;
    }
    CComVariant& operator=(const CComVariant& src) { return *this = static_cast<const VARIANT&>(src); }

    HRESULT Clear() { return VariantClear(this); }
    HRESULT Copy(const VARIANT* src) { return VariantCopy(this, src); }
    // Copies into *dest (which the caller clears later).
    HRESULT CopyTo(VARIANT* dest) const { return dest ? VariantCopy(dest, this) : E_POINTER; }
    // Converts in place; on failure the value stays as it was.
    HRESULT ChangeType(VARTYPE vtNew, const VARIANT* src = nullptr) {
        return VariantChangeType(this, src ? src : this, 0, vtNew);
    }
    // Moves the value out into *dest, leaving this empty.
    HRESULT Detach(VARIANT* dest) {
        if (!dest) return E_POINTER;
        HRESULT hr = VariantClear(dest);
        if (FAILED(hr)) return hr;
        *dest = *static_cast<VARIANT*>(this);
        VariantInit(this);
        return S_OK;
    }
};
