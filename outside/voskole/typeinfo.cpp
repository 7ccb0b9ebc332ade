// Type information of the entity interfaces, for the framework's own COM objects: read from the
// registered employee type library once per interface and kept for the life of the process.
#include <map>
#include <mutex>

#include "outside/voskole/dispatch.h"
#include "platform/com/typelib.h"

namespace vosk::voskole {

HRESULT EntityTypeInfo(const IID& iid, ITypeInfo** ppTInfo) {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    static std::mutex lock;
    static std::map<GUID, ITypeInfo*> infos;  // one reference each, kept until the process ends
    std::lock_guard<std::mutex> guard(lock);
    auto it = infos.find(iid);
    if (it == infos.end()) {
        ITypeLib* lib = nullptr;
        HRESULT hr = LoadRegTypeLib(LIBID_VOSKEMPLOYEELib, 1, 0, 0, &lib);
        if (FAILED(hr)) return hr;
        ITypeInfo* info = nullptr;
        hr = lib->GetTypeInfoOfGuid(iid, &info);
        lib->Release();
        if (FAILED(hr)) return hr;
        it = infos.emplace(iid, info).first;
    }
    *ppTInfo = it->second;
    (*ppTInfo)->AddRef();
    return S_OK;
}

HRESULT DispatchGetIDsOfNames(const IID& iid, LPOLESTR* names, UINT count, DISPID* ids) {
    ITypeInfo* info = nullptr;
    HRESULT hr = EntityTypeInfo(iid, &info);
    if (FAILED(hr)) return hr;
    hr = DispGetIDsOfNames(info, names, count, ids);
    info->Release();
    return hr;
}

HRESULT DispatchInvoke(const IID& iid, void* self, DISPID member, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    ITypeInfo* info = nullptr;
    HRESULT hr = EntityTypeInfo(iid, &info);
    if (FAILED(hr)) return hr;
    hr = DispInvoke(self, info, member, flags, params, result, excep, argErr);
    info->Release();
    return hr;
}

}  // namespace vosk::voskole
