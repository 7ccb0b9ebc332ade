// The entity framework's collection class, the item walk, and the counted entity array.
//
// CKVTCollectionBase keeps its items as counted IKVTEntity pointers and works on them only
// through that interface, so any entity (of this framework or another server) can be an item and
// every item's own rules (its class's save, its script hooks) apply. Lookups by key compare the
// way SQL Server does: without regard to letter case or trailing blanks. A key that is not there
// is a failure (E_INVALIDARG), never an empty success.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "platform/com/types.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/sync.h"

// One item of a collection. Entity() hands out the item without a reference.
class CItem {
public:
    CItem() = default;
    explicit CItem(IKVTEntity* entity, const char* prefix = "") : m_pEntity(entity), m_strPrefix(prefix) {}
    IKVTEntity* Entity() const { return m_pEntity; }
    const CString& Prefix() const { return m_strPrefix; }

private:
    IKVTEntity* m_pEntity = nullptr;  // counted by the array that holds the item
    CString m_strPrefix;              // the key prefix of AddWithCodePrefix
};

// The items in order. The array holds one reference on each item's entity.
class CItemArray {
public:
    CItemArray() = default;
    ~CItemArray() { RemoveAll(); }
    CItemArray(const CItemArray&) = delete;
    CItemArray& operator=(const CItemArray&) = delete;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(items_.size()); }
    CItem& operator[](INT_PTR i) { return items_[static_cast<std::size_t>(i)]; }
    const CItem& operator[](INT_PTR i) const { return items_[static_cast<std::size_t>(i)]; }
    void Add(IKVTEntity* entity, const char* prefix = "");  // takes a reference
    void RemoveAt(INT_PTR i);                               // drops it
    void RemoveAll();
    void Swap(INT_PTR a, INT_PTR b) {
        std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
    }
    INT_PTR Find(IKVTEntity* entity) const;

private:
    std::vector<CItem> items_;
};

// A counted array of entities.
class CEntityArray {
public:
    CEntityArray() = default;
    virtual ~CEntityArray() { RemoveAll(); }
    CEntityArray(const CEntityArray&) = delete;
    CEntityArray& operator=(const CEntityArray&) = delete;

    INT_PTR Add(IKVTEntity* entity) {  // takes a reference
        if (entity) entity->AddRef();
        items_.push_back(entity);
        return static_cast<INT_PTR>(items_.size()) - 1;
    }
    INT_PTR GetSize() const { return static_cast<INT_PTR>(items_.size()); }
    IKVTEntity* operator[](INT_PTR i) const { return items_[static_cast<std::size_t>(i)]; }
    void RemoveAll() {
        for (IKVTEntity* e : items_)
            if (e) e->Release();
        items_.clear();
    }

private:
    std::vector<IKVTEntity*> items_;
};

class CKVTCollectionBase {
public:
    CKVTCollectionBase();
    virtual ~CKVTCollectionBase();
    CKVTCollectionBase(const CKVTCollectionBase&) = delete;
    CKVTCollectionBase& operator=(const CKVTCollectionBase&) = delete;

    // The collection's own listener interface, without a reference (supplied by the adaptor).
    virtual IKVTListener* GetListener() = 0;
    // A new empty collection for Copy; the base makes a generic one.
    virtual HRESULT CreateEmptyCollection(IKVTCollection** ppCollection);

    // ------------------------------------------------------------------------------ members
    virtual HRESULT ImplAdd(IKVTEntity* pEntity);
    virtual HRESULT ImplRemove(VARIANT key);
    virtual HRESULT ImplRemoveIx(LONG nIndex);
    virtual HRESULT ImplRemoveObject(IKVTEntity* pEntity);
    // A new item of the collection's class under its owner (parent fields filled from the owner,
    // defaults applied), added to the collection.
    virtual HRESULT ImplNewItem(IKVTEntity** ppEntity);
    // Saves the items that hold changes, one by one. The ones that fail are counted and kept for
    // SaveErrorEntity; the others' rows stay saved. E_FAIL when any failed.
    virtual HRESULT ImplSave();
    // A new collection of the same items (the entities are shared, the list is not).
    virtual HRESULT ImplCopy(IKVTCollection** ppCollection);
    virtual HRESULT ImplAddWithCodePrefix(IKVTEntity* pEntity, BSTR bstrPrefix);
    virtual HRESULT ImplAbandonEdits();
    virtual HRESULT ImplForceAddNew(IKVTEntity* pEntity);
    virtual HRESULT ImplDeleteAll();
    virtual HRESULT ImplDiagnosticDump();
    virtual HRESULT ImplListenerNotifyChanged(IKVTEntity* pEntity, LONG nField);

    // ------------------------------------------------------------------------------ properties
    virtual HRESULT ImplGetItem(VARIANT key, VARIANT key2, IKVTEntity** ppEntity);
    virtual HRESULT ImplGetCount(LONG* pCount);
    virtual HRESULT ImplItemByIx(LONG nIndex, IKVTEntity** ppEntity);
    virtual HRESULT ImplItemByKey(BSTR bstrKey, IKVTEntity** ppEntity);
    virtual HRESULT ImplItemByKey2(BSTR bstrKey, BSTR bstrKey2, IKVTEntity** ppEntity);
    // The item of that key in force on the date (the latest start date among several).
    virtual HRESULT ImplItemByKeyDate(BSTR bstrKey, double effDate, IKVTEntity** ppEntity);
    virtual HRESULT ImplItemByKeyDate2(BSTR bstrKey, BSTR bstrKey2, double effDate, IKVTEntity** ppEntity);
    virtual HRESULT ImplGetMode(LONG* pVal);
    virtual HRESULT ImplPutMode(LONG newVal);
    virtual HRESULT ImplItemByIdentity(VARIANT varIdent, IKVTEntity** ppEntity);
    virtual HRESULT ImplItemByDate(double effDate, IKVTEntity** ppEntity);
    virtual HRESULT ImplPutOwner(IKVTEntity* pOwner);
    // A ProgID or a braced CLSID: the class of NewItem.
    virtual HRESULT ImplPutClassId(BSTR newVal);
    virtual HRESULT ImplIsDirty(int* pVal);
    virtual HRESULT ImplGetItemKey(LONG nItem, BSTR* pVal);
    virtual HRESULT ImplGetDeleteOnRemove(int* pVal);
    virtual HRESULT ImplPutDeleteOnRemove(int newVal);
    virtual HRESULT ImplSetUnowned();
    virtual HRESULT ImplGetSaveErrorCount(LONG* pVal);
    virtual HRESULT ImplGetSaveErrorEntity(LONG nIndex, IKVTEntity** ppEntity);
    virtual HRESULT ImplCanSaveChanges(int* pVal);
    virtual HRESULT ImplSwap(LONG n1, LONG n2);

    // ------------------------------------------------------------------------------ members
    CItemArray m_items;
    CCriticalSection m_sync;              // the sync object: held while the items are walked
    IKVTListener* m_pListener = nullptr;  // the listener field, filled by GetListener
    IUnknown* m_pUnkMarshaler = nullptr;  // the aggregated free-threaded marshaler, set by the adaptor
    IKVTEntity* m_pOwner = nullptr;       // held without a reference
    LONG m_nMode = 0;
    CString m_strClassId;
    BOOL m_bDeleteOnRemove = FALSE;
    BOOL m_bChanged = FALSE;  // an item told the collection of a change

private:
    HRESULT Find(BSTR key, BSTR key2, bool useKey2, bool useDate, double date, IKVTEntity** ppEntity);
    void BuildKeyIndex();
    IKVTEntity* Pick(const std::vector<INT_PTR>& candidates, const std::u16string& key, BSTR key2,
                     bool useKey2, bool useDate, double date, bool* stale);
    // The items' positions by the normal form of their keys (with code prefixes).
    std::unordered_map<std::u16string, std::vector<INT_PTR>> keyIndex_;
    INT_PTR indexedSize_ = 0;
    bool keyIndexValid_ = false;
    HRESULT RemoveAtIndex(INT_PTR index);
    std::vector<IKVTEntity*> saveErrors_;  // counted
    void ClearSaveErrors();
};

namespace vosk::voskole {

// A new empty collection of the framework's own generic class (IKVTCollection and IKVTListener,
// without type information), with one reference for the caller.
HRESULT CreateGenericCollection(IKVTCollection** ppCollection);

}  // namespace vosk::voskole
