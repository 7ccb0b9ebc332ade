#include "employee/runtime/TypeInfoHolderKVT.h"

#include <new>

#include "platform/atl/atlbase.h"
#include "platform/com/bstr.h"
#include "platform/com/typelib.h"

HRESULT CComTypeInfoHolderKVT::LoadTypeInfo(LCID lcid) {
    if (Loaded()) return S_OK;
    HRESULT hr = S_OK;
    bool loadedHere = false;
    {
        CComCritSecLock<CComCriticalSection> lock(_Module.m_csStaticDataInitAndTypeInfo);
        // Another thread may have loaded it while this one waited.
        if (!Loaded()) {
            ITypeLib* lib = nullptr;
            hr = LoadRegTypeLib(m_plibid ? *m_plibid : _Module.GetLibID(), m_wMajor, m_wMinor, lcid, &lib);
            if (SUCCEEDED(hr)) {
                ITypeInfo* info = nullptr;
                hr = lib->GetTypeInfoOfGuid(*m_pguid, &info);
                if (SUCCEEDED(hr)) {
                    FillNameCache(info);
                    m_pInfo.store(info, std::memory_order_release);
                    loadedHere = true;
                }
                lib->Release();
            }
        }
    }
    // The clean-up goes on the termination list once for each load that stored the type
    // information, so a holder that keeps failing (its library unregistered) does not grow the
    // list call after call. A failure to add it only keeps the type information until exit.
    if (loadedHere) _Module.AddTermFunc(&ReleaseTypeInfo, reinterpret_cast<std::uintptr_t>(this));
    return hr;
}

HRESULT CComTypeInfoHolderKVT::FillNameCache(ITypeInfo* pTypeInfo) {
    TYPEATTR* attr = nullptr;
    if (!pTypeInfo || FAILED(pTypeInfo->GetTypeAttr(&attr)) || !attr) return S_OK;
    LONG count = attr->cFuncs;
    CacheEntry* cache = nullptr;
    if (count > 0) {
        cache = new (std::nothrow) CacheEntry[static_cast<std::size_t>(count)];
        if (!cache) count = 0;  // no cache: every name goes to the type information
    }
    for (LONG i = 0; i < count; ++i) {
        FUNCDESC* desc = nullptr;
        if (FAILED(pTypeInfo->GetFuncDesc(static_cast<UINT>(i), &desc)) || !desc) continue;
        BSTR name = nullptr;
        if (SUCCEEDED(pTypeInfo->GetDocumentation(desc->memid, &name, nullptr, nullptr, nullptr)) && name) {
            cache[i].name = name;
            cache[i].length = static_cast<LONG>(SysStringLen(name));
            cache[i].dispid = desc->memid;
        }
        pTypeInfo->ReleaseFuncDesc(desc);
    }
    pTypeInfo->ReleaseTypeAttr(attr);
    m_pCache = cache;
    m_nCacheCount = count;
    return S_OK;
}

void CComTypeInfoHolderKVT::ReleaseTypeInfo(std::uintptr_t dw) {
    auto* self = reinterpret_cast<CComTypeInfoHolderKVT*>(dw);
    ITypeInfo* info = self->m_pInfo.exchange(nullptr, std::memory_order_acq_rel);
    if (info) info->Release();
    if (self->m_pCache) {
        for (LONG i = 0; i < self->m_nCacheCount; ++i) SysFreeString(self->m_pCache[i].name);
        delete[] self->m_pCache;
        self->m_pCache = nullptr;
    }
}

bool CComTypeInfoHolderKVT::FindInCache(const OLECHAR* name, DISPID* dispid) const {
    LONG length = 0;
    if (name)
        while (name[length]) ++length;
    // From the last entry back; lengths first, then the characters as 16-bit units.
    for (LONG i = m_nCacheCount - 1; i >= 0; --i) {
        const CacheEntry& e = m_pCache[i];
        if (!e.name || e.length != length) continue;
        LONG k = 0;
        while (k < length && e.name[k] == name[k]) ++k;
        if (k == length) {
            *dispid = e.dispid;
            return true;
        }
    }
    return false;
}

HRESULT CComTypeInfoHolderKVT::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                             DISPID* rgdispid) {
    HRESULT hr = EnsureTypeInfo(lcid);
    ITypeInfo* info = m_pInfo.load(std::memory_order_acquire);
    if (!info) return hr;
    if (cNames == 0) return hr;
    // The cache knows member names only. A request that names arguments as well goes to the type
    // information whole, so an argument that shares its name with a member gets the argument's
    // DISPID, never the member's.
    if (cNames == 1 && rgszNames && rgdispid && FindInCache(rgszNames[0], &rgdispid[0])) return hr;
    return info->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

HRESULT CComTypeInfoHolderKVT::GetTypeInfoRef(LCID lcid, ITypeInfo** pptinfo) {
    HRESULT hr = S_OK;
    if (!Loaded()) hr = LoadTypeInfo(lcid);
    ITypeInfo* info = m_pInfo.load(std::memory_order_acquire);
    *pptinfo = info;
    if (!info) return hr;
    info->AddRef();
    return S_OK;
}

HRESULT CComTypeInfoHolderKVT::GetTypeInfo(UINT, LCID lcid, ITypeInfo** pptinfo) {
    if (!pptinfo) return E_POINTER;
    return GetTypeInfoRef(lcid, pptinfo);
}

HRESULT CComTypeInfoHolderKVT::Invoke(IDispatch* p, DISPID dispidMember, REFIID, LCID lcid, WORD wFlags,
                                      DISPPARAMS* pdispparams, VARIANT* pvarResult, EXCEPINFO* pexcepinfo,
                                      UINT* puArgErr) {
    HRESULT hr = EnsureTypeInfo(lcid);
    ITypeInfo* info = m_pInfo.load(std::memory_order_acquire);
    if (!info) return hr;
    return info->Invoke(p, dispidMember, wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr);
}
