// CComTypeInfoHolderKVT: the type-info holder behind IDispatch of the server's classes.
//
// IDispatchImpl takes it as its last template argument and keeps one holder per dual interface
// and module, shared by every object of every class that implements the interface:
//
//     public IDispatchImpl<IKVTQLHelper, &IID_IKVTQLHelper, &LIBID_VOSKEMPLOYEELib, 1, 0,
//                          CComTypeInfoHolderKVT>
//
// On first use the holder loads the interface's type information from the registered type
// library and caches the DISPID of every member name. The usual late-bound pattern, one
// GetIDsOfNames with a single name and then Invoke, then costs no call into the type information
// for the name: the cache is searched without a lock, comparing lengths before characters, and
// matches only the name as the library spells it. Every other request (another letter case,
// parameter names, unknown names) is answered by the type information.
//
// A failed load leaves the holder empty, and the next call tries again, so a library registered
// after a failure is found. A loaded holder stays loaded until the module terminates: the load
// adds ReleaseTypeInfo to the module's termination list, once per successful load.
//
// The holder works on the module of the library that compiles this file (its lock for static data
// and its termination list): a server that uses the holder compiles TypeInfoHolderKVT.cpp itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/oaidl.h"
#include "platform/com/types.h"

class CComTypeInfoHolderKVT {
public:
    // One cached member name. A property with a get and a put has two entries of the same name.
    struct CacheEntry {
        BSTR name = nullptr;  // the member's name as the library documents it; null when unreadable
        LONG length = 0;      // characters in name
        DISPID dispid = DISPID_UNKNOWN;
    };

    // Constant-initialised, and trivially destroyed: a holder is a static object of the module and
    // must stay usable until the module's termination list has run, whatever the order in which
    // the library's static objects are destroyed.
    constexpr CComTypeInfoHolderKVT(const IID* piid, const GUID* plibid, WORD wMajor, WORD wMinor)
        : m_pguid(piid), m_plibid(plibid), m_wMajor(wMajor), m_wMinor(wMinor) {}
    CComTypeInfoHolderKVT(const CComTypeInfoHolderKVT&) = delete;
    CComTypeInfoHolderKVT& operator=(const CComTypeInfoHolderKVT&) = delete;

    // The interface's type information with a reference for the caller, whatever the index.
    HRESULT GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo);
    // Names to DISPIDs: a single name spelled as in the library from the cache, anything else
    // through the type information.
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid);
    // A late-bound call on p, carried out by the type information.
    HRESULT Invoke(IDispatch* p, DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags,
                   DISPPARAMS* pdispparams, VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr);

    // Loads the type information and fills the cache, once, under the module's lock for static
    // data and type information. The loader's HRESULT when the library or the interface is missing.
    HRESULT LoadTypeInfo(LCID lcid);
    // S_OK when loaded, else the result of LoadTypeInfo.
    HRESULT EnsureTypeInfo(LCID lcid) { return Loaded() ? S_OK : LoadTypeInfo(lcid); }
    // The type information (null when it cannot be loaded) with a new reference.
    HRESULT GetTypeInfoRef(LCID lcid, ITypeInfo** pptinfo);
    // Builds the cache from the type information's function descriptions. Always S_OK: an
    // unreadable description or name leaves its entry without a name.
    HRESULT FillNameCache(ITypeInfo* pTypeInfo);
    // The termination-list clean-up: returns the holder (passed as dw) to empty. Running it again
    // does nothing.
    static void ReleaseTypeInfo(std::uintptr_t dw);

    // The cache as it stands (null and 0 until loaded), for diagnostics.
    const CacheEntry* NameCache() const { return m_pCache; }
    LONG NameCacheCount() const { return m_nCacheCount; }
    bool Loaded() const { return m_pInfo.load(std::memory_order_acquire) != nullptr; }

    const IID* m_pguid;
    const GUID* m_plibid;
    WORD m_wMajor;
    WORD m_wMinor;

private:
    // The DISPID of the member spelled exactly so, or false.
    bool FindInCache(const OLECHAR* name, DISPID* dispid) const;

    // Stored last by a load, after the cache is complete: a reader that finds it finds the cache.
    std::atomic<ITypeInfo*> m_pInfo{nullptr};
    CacheEntry* m_pCache = nullptr;
    LONG m_nCacheCount = 0;
};
