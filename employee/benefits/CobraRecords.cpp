#include "employee/benefits/CobraRecords.h"

#include "employee/runtime/ChildRecords.h"

namespace vosk::employee::cobra {

HRESULT OwnedChildren(CKVTEntityBase& owner, CCriticalSection& lock, IKVTCollection*& cache, const char* progId,
                      const char* ownerColumn, IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    CSingleLock hold(&lock, TRUE);
    if (!cache) {
        // The identity goes into the filter as a quoted text: a quote in it cannot end the literal.
        CString filter = CString(ownerColumn) + " = " + IdentityLiteral(owner);
        HRESULT hr = owner.ImplLoadCollection(progId, &cache, 0, filter.GetString());
        if (FAILED(hr)) {
            if (cache) cache->Release();
            cache = nullptr;
            return hr;
        }
    }
    if (!cache) return E_FAIL;
    cache->AddRef();
    *pVal = cache;
    return S_OK;
}

void DropChildren(CCriticalSection& lock, IKVTCollection*& cache) {
    CSingleLock hold(&lock, TRUE);
    if (cache) cache->Release();
    cache = nullptr;
}

HRESULT AlwaysSaves(CKVTEntityBase& record, int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    record.LastError.Empty();
    record.LastErrorExtended.Empty();
    return S_OK;
}

}  // namespace vosk::employee::cobra
