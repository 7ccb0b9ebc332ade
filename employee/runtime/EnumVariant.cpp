/*
 * Walks a fixed array of entity pointers for COM clients, with one position shared by Next, Skip
 * and Reset. CreateForCollection and Clone both build an object, fill it through AddItem and hand
 * it out with QueryInterface, which takes its first reference. Until then no one else owns the
 * object, so their failure paths delete it directly, and the destructor returns the item
 * references gathered so far.
 */
#include "employee/runtime/EnumVariant.h"

#include <climits>
#include <new>

#include "outside/voskole/collectionbase.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/mfc/sync.h"
#include "platform/mfc/winapp.h"

CEnumVariant::~CEnumVariant() {
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i) m_items[i]->Release();
    m_items.RemoveAll();
}

HRESULT CEnumVariant::FinalConstruct() {
    return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
}

void CEnumVariant::FinalRelease() {
    m_pUnkMarshaler.Release();
}

void CEnumVariant::AddItem(IKVTEntity* pEntity) {
    // Add comes first because it may throw: a failed append then leaves no reference that the
    // destructor would not release.
    m_items.Add(pEntity);
    pEntity->AddRef();
}

HRESULT CEnumVariant::Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (pCeltFetched) *pCeltFetched = 0;
    if (celt && !rgVar) return E_INVALIDARG;
    const INT_PTR count = m_items.GetSize();
    for (ULONG i = 0; i < celt; ++i) {
        if (m_nPosition >= 0 && m_nPosition < count) {
            IKVTEntity* item = m_items[m_nPosition];
            item->AddRef();
            // The entry is the caller's to fill: whatever it held is not ours to clear.
            rgVar[i].vt = VT_DISPATCH;
            rgVar[i].pdispVal = item;
            if (pCeltFetched) ++*pCeltFetched;
        } else {
            VariantClear(&rgVar[i]);
        }
        // Advances past the end too, since the return value depends on it; stopping at INT_MAX
        // avoids signed overflow.
        if (m_nPosition < INT_MAX) ++m_nPosition;
    }
    // With 3 items, Next(2) leaves position 2 and gives S_OK; a second Next(2) fills one entry,
    // clears the other, leaves position 4 and gives S_FALSE.
    return m_nPosition > count ? S_FALSE : S_OK;
}

HRESULT CEnumVariant::Skip(ULONG celt) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    const INT_PTR count = m_items.GetSize();
    // Next may have left the position beyond count; testing that first keeps the difference from
    // going negative and converting to a huge unsigned value.
    if (m_nPosition <= count && celt <= static_cast<unsigned long long>(count - m_nPosition)) {
        m_nPosition += static_cast<int>(celt);
        return S_OK;
    }
    // This can also move the position back: with 3 items and position 4, even Skip(0) sets 3 and
    // gives S_FALSE.
    m_nPosition = static_cast<int>(count);
    return S_FALSE;
}

HRESULT CEnumVariant::Reset() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    m_nPosition = 0;
    return S_OK;
}

HRESULT CEnumVariant::Clone(IEnumVARIANT** ppEnum) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    // The copy is made directly, without the final construction: it has no marshaler.
    auto* copy = new (std::nothrow) CComObject<CEnumVariant>();
    if (!copy) return E_OUTOFMEMORY;
    try {
        for (INT_PTR i = 0; i < m_items.GetSize(); ++i) copy->AddItem(m_items[i]);
    } catch (const std::bad_alloc&) {
        delete copy;
        return E_OUTOFMEMORY;
    }
    copy->m_nPosition = m_nPosition;
    HRESULT hr = copy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppEnum));
    if (FAILED(hr)) {
        *ppEnum = nullptr;
        delete copy;
    }
    return hr;
}

HRESULT CEnumVariant::CreateForCollection(CKVTCollectionBase* pCollection, IUnknown** ppunk) {
    if (!ppunk) return E_POINTER;
    *ppunk = nullptr;
    if (!pCollection) return E_POINTER;
    CComObject<CEnumVariant>* e = nullptr;
    HRESULT hr = CComObject<CEnumVariant>::CreateInstance(&e);
    if (FAILED(hr)) return hr;
    // Held until return, so the items cannot change under this lock while they are copied and
    // referenced.
    CSingleLock lock(&pCollection->m_sync, TRUE);
    try {
        for (INT_PTR i = 0; i < pCollection->m_items.GetSize(); ++i)
            e->AddItem(pCollection->m_items[i].Entity());
    } catch (const std::bad_alloc&) {
        delete e;
        return E_OUTOFMEMORY;
    }
    hr = e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppunk));
    if (FAILED(hr)) {
        *ppunk = nullptr;
        delete e;
    }
    return hr;
}
