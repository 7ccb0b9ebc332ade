// IKVTCollectionImpl: the COM face of the server's entity collections.
//
// A collection class derives from one instantiation and gets IKVTCollection (with IDispatch from
// the type library) and IKVTListener over the framework's CKVTCollectionBase. The template holds
// no collection logic: every member hands its call, arguments unchanged, to one framework
// operation through the base's virtual table (so a collection class's override runs where it has
// one) and returns its HRESULT unchanged. Collections report failures by HRESULT alone (no
// error information but one: a collection whose owner was released says so), and nothing thrown
// below leaves a member. Every member but DeleteOnRemove runs in this module's MFC state; so do
// Count and ItemByIx wherever the collection class reads them its own way (the framework's reading
// of its list, which callers walk item by item, needs none).
//
// A collection holds its owner without a reference. An owner that goes away while the collection
// lives on (a script holds it) tells it first (vosk::employee::OwnedCollection): the collection
// forgets the owner, and NewItem then fails with a text naming the released owner instead of
// reaching for it.
//
// _NewEnum hands out a CEnumVariant over a snapshot of the items, taken under the collection's
// lock: For Each in a script walks that.
//
//     class CEToDateCollection
//         : public IKVTCollectionImpl<CEToDateCollection, &CLSID_EToDateCollection, IKVTCollection,
//                                     &IID_IKVTCollection, &LIBID_VOSKEMPLOYEELib> {
//     public:
//         KVT_COLLECTION_CLASS(CEToDateCollection, IKVTCollection, IDR_EToDateCollection)
//     };
#pragma once

#include <new>
#include <type_traits>

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/EnumVariant.h"
#include "outside/voskole/collectionbase.h"
#include "platform/mfc/cstring.h"

namespace vosk::employee {

// What an owner tells the collections it handed out before it goes: `owner` names it for the
// texts of later failures ("employee TST 100").
class OwnedCollection {
public:
    virtual void OwnerReleased(const CString& owner) = 0;

protected:
    ~OwnedCollection() = default;
};

}  // namespace vosk::employee

template <class T, const CLSID* pclsid, class Itf, const IID* piid, const GUID* plibid>
class IKVTCollectionImpl : public CComObjectRootEx<CComMultiThreadModel>,
                           public CComCoClass<T, pclsid>,
                           public IDispatchImpl<Itf, piid, plibid, 1, 0, CKVTEntityTypeInfoHolder>,
                           public IKVTListener,
                           public ISupportErrorInfoImpl<piid>,
                           public vosk::employee::OwnedCollection,
                           public CKVTCollectionBase {
public:
    // The owner is gone: it is no longer reached, and new items cannot take its fields.
    void OwnerReleased(const CString& owner) override {
        CSingleLock lock(&this->m_sync, TRUE);
        this->m_pOwner = nullptr;
        releasedOwner_ = owner.IsEmpty() ? CString("its owner") : owner;
    }
    HRESULT ImplNewItem(IKVTEntity** ppEntity) override {
        if (!releasedOwner_.IsEmpty()) {
            if (ppEntity) *ppEntity = nullptr;
            CString text = "Cannot add a new item: the list belongs to " + releasedOwner_ +
                           ", which was released. Get the list again from a loaded record.";
            this->_CoClassError(text);
            return E_FAIL;
        }
        return CKVTCollectionBase::ImplNewItem(ppEntity);
    }

    // The free-threaded marshaler is aggregated when IMarshal is first asked for (the interface map).
    void FinalRelease() {
        if (this->m_pUnkMarshaler) {
            this->m_pUnkMarshaler->Release();
            this->m_pUnkMarshaler = nullptr;
        }
    }

    // The collection's own listener interface, for the base to register with its items; no
    // reference is taken: it lives exactly as long as the collection.
    IKVTListener* GetListener() override {
        if (!this->m_pListener) this->m_pListener = static_cast<IKVTListener*>(this);
        return this->m_pListener;
    }

    // IKVTListener: an item tells of a change. Every entity of the framework exposes IKVTEntity
    // as its dispatch interface, so the notifier's IDispatch is its IKVTEntity.
    HRESULT Changed(IDispatch* pdisp, LONG Field) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplListenerNotifyChanged(static_cast<IKVTEntity*>(pdisp), Field); });
    }

    // ------------------------------------------------------------------------------ IKVTCollection
    HRESULT get_Item(VARIANT key, VARIANT key2, IKVTEntity** pp) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplGetItem(key, key2, pp); });
    }
    HRESULT get_Count(LONG* p) override {
        auto count = [&] { return this->ImplGetCount(p); };
        if constexpr (std::is_same_v<decltype(&T::ImplGetCount), HRESULT (CKVTCollectionBase::*)(LONG*)>) {
            return Call(count);
        } else {
            AFX_MANAGE_STATE(AfxGetStaticModuleState());
            return Call(count);
        }
    }
    HRESULT Add(IKVTEntity* e) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplAdd(e); });
    }
    HRESULT Remove(VARIANT key) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplRemove(key); });
    }
    HRESULT RemoveIx(LONG n) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplRemoveIx(n); });
    }
    HRESULT RemoveObject(IKVTEntity* e) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplRemoveObject(e); });
    }
    HRESULT NewItem(IKVTEntity** pp) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplNewItem(pp); });
    }
    HRESULT Save() override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplSave(); });
    }
    HRESULT get_ItemByIx(LONG n, IKVTEntity** pp) override {
        auto item = [&] { return this->ImplItemByIx(n, pp); };
        if constexpr (std::is_same_v<decltype(&T::ImplItemByIx),
                                     HRESULT (CKVTCollectionBase::*)(LONG, IKVTEntity**)>) {
            return Call(item);
        } else {
            AFX_MANAGE_STATE(AfxGetStaticModuleState());
            return Call(item);
        }
    }
    HRESULT get_ItemByKey(BSTR k, IKVTEntity** pp) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplItemByKey(k, pp); });
    }
    HRESULT get_ItemByKey2(BSTR k, BSTR k2, IKVTEntity** pp) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplItemByKey2(k, k2, pp); });
    }
    HRESULT get_ItemByKeyDate(BSTR k, DATE d, IKVTEntity** pp) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplItemByKeyDate(k, d, pp); });
    }
    HRESULT get_ItemByKeyDate2(BSTR k, BSTR k2, DATE d, IKVTEntity** pp) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplItemByKeyDate2(k, k2, d, pp); });
    }
    HRESULT get_Mode(LONG* p) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplGetMode(p); });
    }
    HRESULT put_Mode(LONG n) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplPutMode(n); });
    }
    HRESULT get_ItemByIdentity(VARIANT v, IKVTEntity** pp) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplItemByIdentity(v, pp); });
    }
    HRESULT get_ItemByDate(DATE d, IKVTEntity** pp) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplItemByDate(d, pp); });
    }
    HRESULT Copy(IKVTCollection** pp) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplCopy(pp); });
    }
    HRESULT put_Owner(IKVTEntity* e) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplPutOwner(e); });
    }
    HRESULT put_ClassId(BSTR b) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplPutClassId(b); });
    }
    HRESULT get_IsDirty(LONG* p) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplIsDirty(p); });
    }
    HRESULT get_ItemKey(LONG n, BSTR* p) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplGetItemKey(n, p); });
    }
    HRESULT get_DeleteOnRemove(LONG* p) override {
        return Call([&] { return this->ImplGetDeleteOnRemove(p); });
    }
    HRESULT put_DeleteOnRemove(LONG n) override {
        return Call([&] { return this->ImplPutDeleteOnRemove(n); });
    }
    HRESULT AddWithCodePrefix(IKVTEntity* e, BSTR prefix) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplAddWithCodePrefix(e, prefix); });
    }
    HRESULT AbandonEdits() override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplAbandonEdits(); });
    }
    HRESULT ForceAddNew(IKVTEntity* e) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplForceAddNew(e); });
    }
    HRESULT DeleteAll() override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplDeleteAll(); });
    }
    HRESULT SetUnowned() override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplSetUnowned(); });
    }
    HRESULT get_SaveErrorCount(LONG* p) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplGetSaveErrorCount(p); });
    }
    HRESULT get_SaveErrorEntity(LONG n, IKVTEntity** pp) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplGetSaveErrorEntity(n, pp); });
    }
    HRESULT get_CanSaveChanges(LONG* p) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplCanSaveChanges(p); });
    }
    HRESULT Swap(LONG a, LONG b) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplSwap(a, b); });
    }
    HRESULT DiagnosticDump() override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return this->ImplDiagnosticDump(); });
    }
    // An enumerator over the items as they stand now; later changes to the collection do not
    // reach it, and it keeps its items alive.
    HRESULT get__NewEnum(IUnknown** ppunk) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return Call([&] { return CEnumVariant::CreateForCollection(this, ppunk); });
    }

protected:
    // Runs one member. A failure carries no error information of its own (whatever an earlier
    // call left on the thread is cleared), except the texts the member published itself.
    template <class F>
    HRESULT Call(F&& f) noexcept {
        publishing_ = false;
        HRESULT hr;
        try {
            hr = f();
        } catch (const _com_error& e) {
            hr = e.Error();
        } catch (CException* e) {
            e->Delete();
            hr = E_FAIL;
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        } catch (...) {
            hr = E_UNEXPECTED;
        }
        if (FAILED(hr) && !publishing_) SetErrorInfo(0, nullptr);
        publishing_ = false;
        return hr;
    }

private:
    void _CoClassError(const CString& text) {
        CComCoClass<T, pclsid>::Error(text.GetString(), GUID_NULL, E_FAIL);
        publishing_ = true;
    }

    CString releasedOwner_;    // who owned the collection before it was released; empty while owned
    bool publishing_ = false;  // the running member published its own error information
};

// The registration script and interface map of a collection class: its own interface first,
// IDispatch, IKVTCollection, IKVTListener, ISupportErrorInfo and IMarshal.
#define KVT_COLLECTION_CLASS(Class, Itf, resid)                  \
    DECLARE_REGISTRY_RESOURCEID(resid)                           \
    BEGIN_COM_MAP(Class)                                         \
    COM_INTERFACE_ENTRY(Itf)                                     \
    COM_INTERFACE_ENTRY(IDispatch)                               \
    COM_INTERFACE_ENTRY(IKVTCollection)                          \
    COM_INTERFACE_ENTRY(IKVTListener)                            \
    COM_INTERFACE_ENTRY(ISupportErrorInfo)                       \
    COM_INTERFACE_ENTRY_FREE_THREADED_MARSHALER(m_pUnkMarshaler) \
    END_COM_MAP()
