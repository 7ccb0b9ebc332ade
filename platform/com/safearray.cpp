#include "platform/com/safearray.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace {

// The descriptor sits after a prefix holding its element VARTYPE (in the four bytes just before
// it), so SafeArrayGetVartype can answer for every array we allocate.
constexpr std::size_t kPrefix = 16;

std::size_t DescriptorSize(UINT cDims) {
    return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
}

unsigned char* BlockOf(SAFEARRAY* psa) {
    return reinterpret_cast<unsigned char*>(psa) - kPrefix;
}

void StoreVartype(SAFEARRAY* psa, VARTYPE vt) {
    DWORD v = vt;
    std::memcpy(reinterpret_cast<unsigned char*>(psa) - sizeof(DWORD), &v, sizeof v);
}

VARTYPE LoadVartype(SAFEARRAY* psa) {
    DWORD v;
    std::memcpy(&v, reinterpret_cast<unsigned char*>(psa) - sizeof(DWORD), sizeof v);
    return static_cast<VARTYPE>(v);
}

ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return sizeof(void*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

USHORT FeaturesFor(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return FADF_BSTR;
        case VT_DISPATCH:
            return FADF_DISPATCH;
        case VT_UNKNOWN:
            return FADF_UNKNOWN;
        case VT_VARIANT:
            return FADF_VARIANT;
        default:
            return 0;
    }
}

// Number of elements, or false when the product does not fit in memory sizes.
bool CountElements(SAFEARRAY* psa, std::size_t& count) {
    count = 1;
    for (USHORT i = 0; i < psa->cDims; ++i) {
        std::size_t n = psa->rgsabound[i].cElements;
        if (n && count > std::numeric_limits<std::size_t>::max() / n) return false;
        count *= n;
    }
    return count <= std::numeric_limits<std::size_t>::max() / (psa->cbElements ? psa->cbElements : 1);
}

void ReleaseElements(SAFEARRAY* psa, std::size_t from, std::size_t to) {
    auto* base = static_cast<unsigned char*>(psa->pvData);
    for (std::size_t i = from; i < to; ++i) {
        void* at = base + i * psa->cbElements;
        if (psa->fFeatures & FADF_BSTR) {
            SysFreeString(*static_cast<BSTR*>(at));
            *static_cast<BSTR*>(at) = nullptr;
        } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            IUnknown*& p = *static_cast<IUnknown**>(at);
            if (p) p->Release();
            p = nullptr;
        } else if (psa->fFeatures & FADF_VARIANT) {
            VariantClear(static_cast<VARIANT*>(at));
        }
    }
}

// Copies one element of the array's kind from `from` into the empty slot `to`.
HRESULT CopyElement(SAFEARRAY* psa, const void* from, void* to) {
    if (psa->fFeatures & FADF_BSTR) {
        BSTR src = *static_cast<const BSTR*>(from);
        BSTR copy = nullptr;
        if (src && !(copy = SysAllocStringByteLen(reinterpret_cast<const char*>(src), SysStringByteLen(src))))
            return E_OUTOFMEMORY;
        *static_cast<BSTR*>(to) = copy;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* p = *static_cast<IUnknown* const*>(from);
        if (p) p->AddRef();
        *static_cast<IUnknown**>(to) = p;
    } else if (psa->fFeatures & FADF_VARIANT) {
        auto* dst = static_cast<VARIANT*>(to);
        VariantInit(dst);
        return VariantCopy(dst, const_cast<VARIANT*>(static_cast<const VARIANT*>(from)));
    } else {
        std::memcpy(to, from, psa->cbElements);
    }
    return S_OK;
}

}  // namespace

HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_POINTER;
    *ppsaOut = nullptr;
    if (cDims == 0 || cDims > 0xFFFF) return E_INVALIDARG;
    auto* block = static_cast<unsigned char*>(std::calloc(1, kPrefix + DescriptorSize(cDims)));
    if (!block) return E_OUTOFMEMORY;
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
    psa->cDims = static_cast<USHORT>(cDims);
    *ppsaOut = psa;
    return S_OK;
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
    ULONG size = ElementSize(vt);
    if (!size) return DISP_E_BADVARTYPE;
    HRESULT hr = SafeArrayAllocDescriptor(cDims, ppsaOut);
    if (FAILED(hr)) return hr;
    SAFEARRAY* psa = *ppsaOut;
    psa->cbElements = size;
    psa->fFeatures = static_cast<USHORT>(FADF_HAVEVARTYPE | FeaturesFor(vt));
    StoreVartype(psa, vt);
    return S_OK;
}

HRESULT SafeArrayAllocData(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    std::size_t count;
    if (!CountElements(psa, count)) return E_OUTOFMEMORY;
    void* data = std::calloc(count ? count : 1, psa->cbElements ? psa->cbElements : 1);
    if (!data) return E_OUTOFMEMORY;
    psa->pvData = data;
    return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (!rgsabound || cDims == 0) return nullptr;
    SAFEARRAY* psa = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa))) return nullptr;
    for (UINT k = 0; k < cDims; ++k) psa->rgsabound[cDims - 1 - k] = rgsabound[k];
    if (FAILED(SafeArrayAllocData(psa))) {
        SafeArrayDestroyDescriptor(psa);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND b{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    if (!psa->pvData) return S_OK;
    std::size_t count;
    if (CountElements(psa, count)) ReleaseElements(psa, 0, count);
    if (!(psa->fFeatures & (FADF_STATIC | FADF_AUTO))) {
        std::free(psa->pvData);
        psa->pvData = nullptr;
    }
    return S_OK;
}

HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    std::free(BlockOf(psa));
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    HRESULT hr = SafeArrayDestroyData(psa);
    if (FAILED(hr)) return hr;
    return SafeArrayDestroyDescriptor(psa);
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    if (psa->fFeatures & FADF_HAVEVARTYPE) {
        *pvt = LoadVartype(psa);
    } else if (psa->fFeatures & FADF_BSTR) {
        *pvt = VT_BSTR;
    } else if (psa->fFeatures & FADF_UNKNOWN) {
        *pvt = VT_UNKNOWN;
    } else if (psa->fFeatures & FADF_DISPATCH) {
        *pvt = VT_DISPATCH;
    } else if (psa->fFeatures & FADF_VARIANT) {
        *pvt = VT_VARIANT;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks == 0xFFFF) return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
    *ppvData = nullptr;
    if (!psa->pvData) return E_INVALIDARG;
    std::size_t offset = 0, stride = 1;
    for (USHORT k = 0; k < psa->cDims; ++k) {
        const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - k];
        long long i = static_cast<long long>(rgIndices[k]) - b.lLbound;
        if (i < 0 || i >= static_cast<long long>(b.cElements)) return DISP_E_BADINDEX;
        offset += static_cast<std::size_t>(i) * stride;
        stride *= b.cElements;
    }
    *ppvData = static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !pv) return E_INVALIDARG;
    void* at;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &at);
    if (FAILED(hr)) return hr;
    SafeArrayLock(psa);
    hr = CopyElement(psa, at, pv);
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices) return E_INVALIDARG;
    void* at;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &at);
    if (FAILED(hr)) return hr;
    SafeArrayLock(psa);
    if (psa->fFeatures & FADF_BSTR) {
        BSTR src = static_cast<BSTR>(pv);
        BSTR copy = nullptr;
        if (src &&
            !(copy = SysAllocStringByteLen(reinterpret_cast<const char*>(src), SysStringByteLen(src)))) {
            hr = E_OUTOFMEMORY;
        } else {
            SysFreeString(*static_cast<BSTR*>(at));
            *static_cast<BSTR*>(at) = copy;
        }
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* p = static_cast<IUnknown*>(pv);
        if (p) p->AddRef();
        IUnknown*& slot = *static_cast<IUnknown**>(at);
        if (slot) slot->Release();
        slot = p;
    } else if (psa->fFeatures & FADF_VARIANT) {
        if (!pv) {
            hr = E_INVALIDARG;
        } else {
            // Copy first: the value may be the element itself or live inside it.
            VARIANT copy;
            VariantInit(&copy);
            hr = VariantCopy(&copy, static_cast<VARIANT*>(pv));
            if (SUCCEEDED(hr)) {
                VariantClear(static_cast<VARIANT*>(at));
                std::memcpy(at, &copy, sizeof copy);
            }
        }
    } else if (!pv) {
        hr = E_INVALIDARG;
    } else {
        std::memmove(at, pv, psa->cbElements);
    }
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget) {
    if (!psaSource || !psaTarget || psaSource->cDims != psaTarget->cDims ||
        psaSource->cbElements != psaTarget->cbElements)
        return E_INVALIDARG;
    for (USHORT i = 0; i < psaSource->cDims; ++i)
        if (psaSource->rgsabound[i].cElements != psaTarget->rgsabound[i].cElements) return E_INVALIDARG;
    std::size_t count;
    if (!CountElements(psaSource, count)) return E_OUTOFMEMORY;
    if (count && (!psaSource->pvData || !psaTarget->pvData)) return E_INVALIDARG;
    ReleaseElements(psaTarget, 0, count);
    auto* from = static_cast<unsigned char*>(psaSource->pvData);
    auto* to = static_cast<unsigned char*>(psaTarget->pvData);
    for (std::size_t i = 0; i < count; ++i) {
        HRESULT hr = CopyElement(psaSource, from + i * psaSource->cbElements, to + i * psaTarget->cbElements);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa) return S_OK;
    SAFEARRAY* copy = nullptr;
    HRESULT hr = SafeArrayAllocDescriptor(psa->cDims, &copy);
    if (FAILED(hr)) return hr;
    copy->fFeatures = static_cast<USHORT>(psa->fFeatures & ~(FADF_STATIC | FADF_AUTO | FADF_FIXEDSIZE));
    copy->cbElements = psa->cbElements;
    std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
    VARTYPE vt;
    if (SUCCEEDED(SafeArrayGetVartype(psa, &vt))) StoreVartype(copy, vt);
    if (psa->pvData) {
        hr = SafeArrayAllocData(copy);
        if (SUCCEEDED(hr)) hr = SafeArrayCopyData(psa, copy);
        if (FAILED(hr)) {
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
    if (!psa || !psaboundNew) return E_INVALIDARG;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    if (psa->fFeatures & (FADF_FIXEDSIZE | FADF_STATIC | FADF_AUTO)) return E_INVALIDARG;
    std::size_t oldCount;
    if (!CountElements(psa, oldCount)) return E_OUTOFMEMORY;
    std::size_t slice = psa->rgsabound[0].cElements ? oldCount / psa->rgsabound[0].cElements : 0;
    if (!slice) {
        // One of the other dimensions is empty (or the last was): recompute from the bounds.
        slice = 1;
        for (USHORT i = 1; i < psa->cDims; ++i) slice *= psa->rgsabound[i].cElements;
    }
    std::size_t newCount = slice * psaboundNew->cElements;
    if (psaboundNew->cElements && newCount / psaboundNew->cElements != slice) return E_OUTOFMEMORY;
    if (newCount < oldCount && psa->pvData) ReleaseElements(psa, newCount, oldCount);
    void* data = std::realloc(psa->pvData, (newCount ? newCount : 1) * psa->cbElements);
    if (!data) return E_OUTOFMEMORY;
    if (newCount > oldCount)
        std::memset(static_cast<unsigned char*>(data) + oldCount * psa->cbElements, 0,
                    (newCount - oldCount) * psa->cbElements);
    psa->pvData = data;
    psa->rgsabound[0] = *psaboundNew;
    return S_OK;
}
