// The framework's generic collection: what a load hands back when the caller brings no collection
// of its own. It answers IKVTCollection and IKVTListener over CKVTCollectionBase, and IDispatch
// from the registered employee type library.
#include <atomic>
#include <vector>

#include "outside/voskole/collectionbase.h"
#include "outside/voskole/dispatch.h"
#include "outside/voskole/itemenumerator.h"
#include "platform/com/enumvariant.h"
#include "platform/com/variant.h"

namespace {

// Builds the collection object that CreateGenericCollection hands out, joining two COM interfaces
// to the shared collection logic in CKVTCollectionBase. A collection call arrives at an interface
// method and goes straight to the matching Impl method of the base, whose HRESULT is returned
// unchanged. Late-bound calls take another path: the IDispatch methods resolve names and members
// against the type information of IKVTCollection. The same object can also serve as its own
// listener, so a change reported through Changed reaches the base too. Both interfaces share one
// reference count, and the object deletes itself when that count returns to zero.
class GenericCollection final : public IKVTCollection, public IKVTListener, public CKVTCollectionBase {
public:
    // IUnknown
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // COM compares IUnknown pointers to tell whether two interfaces belong to one object, so
        // this IID must yield the same address every time. With two interface bases the cast has
        // to name one; IUnknown and IDispatch both go through the IKVTCollection base.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IKVTCollection) {
            *ppv = static_cast<IKVTCollection*>(this);
        } else if (iid == IID_IKVTListener) {
            *ppv = static_cast<IKVTListener*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The new count is kept in a local because refs_ is gone once the object has deleted
        // itself, and the return value is still needed.
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    // IDispatch: from the registered type library.
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** ppTInfo) override {
        if (!ppTInfo) return E_POINTER;
        *ppTInfo = nullptr;
        // Index 0 is the sole valid one, in step with the count of 1 that GetTypeInfoCount
        // reports. *ppTInfo is already null here, so a bad index leaves no stale pointer with the
        // caller.
        if (index != 0) return DISP_E_BADINDEX;
        return vosk::voskole::EntityTypeInfo(IID_IKVTCollection, ppTInfo);
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return vosk::voskole::DispatchGetIDsOfNames(IID_IKVTCollection, names, count, ids);
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        return vosk::voskole::DispatchInvoke(IID_IKVTCollection, static_cast<IKVTCollection*>(this), member,
                                             flags, params, result, excep, argErr);
    }
    // IKVTCollection
    HRESULT get_Item(VARIANT key, VARIANT key2, IKVTEntity** pp) override {
        return ImplGetItem(key, key2, pp);
    }
    HRESULT get_Count(LONG* p) override { return ImplGetCount(p); }
    HRESULT Add(IKVTEntity* e) override { return ImplAdd(e); }
    HRESULT Remove(VARIANT key) override { return ImplRemove(key); }
    HRESULT RemoveIx(LONG n) override { return ImplRemoveIx(n); }
    HRESULT RemoveObject(IKVTEntity* e) override { return ImplRemoveObject(e); }
    HRESULT NewItem(IKVTEntity** pp) override { return ImplNewItem(pp); }
    HRESULT Save() override { return ImplSave(); }
    HRESULT get_ItemByIx(LONG n, IKVTEntity** pp) override { return ImplItemByIx(n, pp); }
    HRESULT get_ItemByKey(BSTR k, IKVTEntity** pp) override { return ImplItemByKey(k, pp); }
    HRESULT get_ItemByKey2(BSTR k, BSTR k2, IKVTEntity** pp) override { return ImplItemByKey2(k, k2, pp); }
    HRESULT get_ItemByKeyDate(BSTR k, DATE d, IKVTEntity** pp) override {
        return ImplItemByKeyDate(k, d, pp);
    }
    HRESULT get_ItemByKeyDate2(BSTR k, BSTR k2, DATE d, IKVTEntity** pp) override {
        return ImplItemByKeyDate2(k, k2, d, pp);
    }
    HRESULT get_Mode(LONG* p) override { return ImplGetMode(p); }
    HRESULT put_Mode(LONG n) override { return ImplPutMode(n); }
    HRESULT get_ItemByIdentity(VARIANT v, IKVTEntity** pp) override { return ImplItemByIdentity(v, pp); }
    HRESULT get_ItemByDate(DATE d, IKVTEntity** pp) override { return ImplItemByDate(d, pp); }
    HRESULT Copy(IKVTCollection** pp) override { return ImplCopy(pp); }
    HRESULT put_Owner(IKVTEntity* e) override { return ImplPutOwner(e); }
    HRESULT put_ClassId(BSTR b) override { return ImplPutClassId(b); }
    HRESULT get_IsDirty(LONG* p) override { return ImplIsDirty(p); }
    HRESULT get_ItemKey(LONG n, BSTR* p) override { return ImplGetItemKey(n, p); }
    HRESULT get_DeleteOnRemove(LONG* p) override { return ImplGetDeleteOnRemove(p); }
    HRESULT put_DeleteOnRemove(LONG n) override { return ImplPutDeleteOnRemove(n); }
    HRESULT AddWithCodePrefix(IKVTEntity* e, BSTR prefix) override {
        return ImplAddWithCodePrefix(e, prefix);
    }
    HRESULT AbandonEdits() override { return ImplAbandonEdits(); }
    HRESULT ForceAddNew(IKVTEntity* e) override { return ImplForceAddNew(e); }
    HRESULT DeleteAll() override { return ImplDeleteAll(); }
    HRESULT SetUnowned() override { return ImplSetUnowned(); }
    HRESULT get_SaveErrorCount(LONG* p) override { return ImplGetSaveErrorCount(p); }
    HRESULT get_SaveErrorEntity(LONG n, IKVTEntity** pp) override { return ImplGetSaveErrorEntity(n, pp); }
    HRESULT get_CanSaveChanges(LONG* p) override { return ImplCanSaveChanges(p); }
    HRESULT Swap(LONG a, LONG b) override { return ImplSwap(a, b); }
    HRESULT DiagnosticDump() override { return ImplDiagnosticDump(); }
    HRESULT get__NewEnum(IUnknown** ppunk) override {
        if (!ppunk) return E_POINTER;
        std::vector<IKVTEntity*> items;
        {
            // m_sync is held while the entity pointers are copied in position order, so the walk
            // sees one consistent list. The inner scope ends the lock before the enumerator is
            // made, and that enumerator receives the copied list rather than m_items.
            CSingleLock lock(&m_sync, TRUE);
            for (INT_PTR i = 0; i < m_items.GetSize(); ++i) items.push_back(m_items[i].Entity());
        }
        return vosk::voskole::NewItemEnumerator(std::move(items), ppunk);
    }
    // IKVTListener: the changed entity's IDispatch is its IKVTEntity.
    HRESULT Changed(IDispatch* pdisp, LONG field) override {
        // The cast is unchecked and makes no QueryInterface call, so whoever reports a change must
        // pass the entity's own IKVTEntity pointer as the IDispatch. A different IDispatch would
        // give a wrong pointer.
        return ImplListenerNotifyChanged(static_cast<IKVTEntity*>(pdisp), field);
    }
    // CKVTCollectionBase
    IKVTListener* GetListener() override {
        // Filled on the first call and reused afterwards; a listener already set in m_pListener is
        // kept instead of being replaced by this object.
        if (!m_pListener) m_pListener = static_cast<IKVTListener*>(this);
        return m_pListener;
    }

private:
    // Starts at 0, not 1: the QueryInterface call in CreateGenericCollection takes the first
    // reference.
    std::atomic<ULONG> refs_{0};
};

}  // namespace

namespace vosk::voskole {

HRESULT CreateGenericCollection(IKVTCollection** ppCollection) {
    if (!ppCollection) return E_POINTER;
    // The nothrow form turns a failed allocation into a null pointer, which becomes E_OUTOFMEMORY
    // below instead of an exception crossing the COM boundary.
    auto* c = new (std::nothrow) GenericCollection();
    if (!c) {
        *ppCollection = nullptr;
        return E_OUTOFMEMORY;
    }
    // QueryInterface answers this IID, so it raises the count from 0 to 1 and the caller owns that
    // one reference. A single Release then brings it back to 0 and deletes the collection.
    return c->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(ppCollection));
}

}  // namespace vosk::voskole
