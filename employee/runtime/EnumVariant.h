// CEnumVariant: the IEnumVARIANT that an entity collection hands out through _NewEnum, and that
// For Each in a script walks.
//
// The enumerator holds a snapshot of the collection's items, taken under the collection's lock,
// with one reference of its own on each item: later changes to the collection do not reach it,
// and an item removed from the collection lives on while an enumerator holds it. Each VARIANT
// that Next fills is VT_DISPATCH with the item's IKVTEntity and one reference for the caller.
//
// Objects exist only as CComObject<CEnumVariant> (each holds a module lock). One enumerator is
// used by one thread at a time; separate enumerators, a copy and its original among them, share
// nothing.
#pragma once

#include "employee/idl/VoskEmployee.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/com/enumvariant.h"
#include "platform/mfc/collections.h"

class CKVTCollectionBase;

class CEnumVariant : public IEnumVARIANT, public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CEnumVariant)
    COM_INTERFACE_ENTRY(IEnumVARIANT)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    CEnumVariant() = default;
    ~CEnumVariant() override;

    // An enumerator built for a collection aggregates the free-threaded marshaler, so it is called
    // on any thread directly. A copy made by Clone does not.
    HRESULT FinalConstruct();
    void FinalRelease();

    // Appends an item to the snapshot, taking a reference on it. Throws std::bad_alloc.
    void AddItem(IKVTEntity* pEntity);

    // Fills up to celt entries of rgVar from the position on. An entry past the last item is
    // cleared to VT_EMPTY; the position moves by celt in any case. S_OK when all celt were filled.
    HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override;
    // Moves the position by celt; S_FALSE, with the position at the end, when fewer were left.
    HRESULT Skip(ULONG celt) override;
    HRESULT Reset() override;
    // A new enumerator over the same items, at this one's position, with references of its own.
    HRESULT Clone(IEnumVARIANT** ppEnum) override;

    // What a collection's _NewEnum does: a new enumerator over the collection's items, taken under
    // the collection's lock, as the caller's IUnknown. *ppunk is null on failure.
    static HRESULT CreateForCollection(CKVTCollectionBase* pCollection, IUnknown** ppunk);

    INT_PTR ItemCount() const { return m_items.GetSize(); }

    CComPtr<IUnknown> m_pUnkMarshaler;         // inner IUnknown of the aggregated free-threaded marshaler
    int m_nPosition = 0;                       // index of the next item to hand out; may pass the count
    CArray<IKVTEntity*, IKVTEntity*> m_items;  // one reference each, owned by the enumerator
};
