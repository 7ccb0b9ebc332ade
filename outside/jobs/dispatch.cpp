#include "outside/jobs/dispatch.h"

#include "platform/com/typelib.h"

namespace vosk_midl_VOSKJOBSLib {
const vosk::tlb::Library* Tables();
}
namespace vosk_midl_VOSKEMPLOYEELib {
const vosk::tlb::Library* Tables();
}

namespace vosk::jobs {

HRESULT TableTypeInfo::Ensure() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (info_) return S_OK;
    const vosk::tlb::Library* libs[] = {vosk_midl_VOSKJOBSLib::Tables(), vosk_midl_VOSKEMPLOYEELib::Tables()};
    for (const auto* tables : libs) {
        ITypeLib* lib = vosk::tlb::TypeLibFromTables(tables);
        if (!lib) continue;
        ITypeInfo* info = nullptr;
        HRESULT hr = lib->GetTypeInfoOfGuid(*iid_, &info);
        lib->Release();
        if (SUCCEEDED(hr) && info) {
            info_ = info;  // kept for the life of the process, like the tables themselves
            return S_OK;
        }
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TableTypeInfo::GetTypeInfo(ITypeInfo** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    HRESULT hr = Ensure();
    if (FAILED(hr)) return hr;
    info_->AddRef();
    *pp = info_;
    return S_OK;
}

HRESULT TableTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) {
    HRESULT hr = Ensure();
    return FAILED(hr) ? hr : info_->GetIDsOfNames(names, count, ids);
}

HRESULT TableTypeInfo::Invoke(void* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* info, UINT* argErr) {
    HRESULT hr = Ensure();
    return FAILED(hr) ? hr : info_->Invoke(self, id, flags, params, result, info, argErr);
}

}  // namespace vosk::jobs
