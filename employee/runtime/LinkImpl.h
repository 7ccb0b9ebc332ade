// IKVTLinkImpl: the entity template extended for link records, which tie two records of
// different kinds together by their identities: "identity1" holds the identity value of the
// side-one record, "identity2" that of the side-two record, "co" the company.
//
// A link is read under one of its two records, its parent. The link's mode says which:
//
//     mode 1       the parent is the side-two record; the target (the other side) is side one
//     other modes  the parent is the side-one record (mode 0 as a rule); the target is side two
//
// The mode is the link's one notion of direction: targetIdentity, Target and the identity that
// attaching a parent fills all follow it, and a link loaded under a record takes that record's
// mode. (The framework's own LinkSide member is not consulted.)
//
// A link class sets Identity1ProgId and Identity2ProgId in its constructor: the ProgIDs of the
// records on side one and side two, which the parent's GetEntity is asked for.
#pragma once

#include "employee/runtime/EntityImpl.h"
#include "platform/com/variant.h"

template <class T, const CLSID* pclsid, class Itf, const IID* piid, const GUID* plibid>
class IKVTLinkImpl : public IKVTEntityImpl<T, pclsid, Itf, piid, plibid> {
public:
    // ------------------------------------------------------------------------------ IKVTLink
    HRESULT get_identity1(BSTR* pVal) override { return GetLinkField("identity1", pVal); }
    HRESULT put_identity1(BSTR newVal) override { return PutLinkField("identity1", newVal); }
    HRESULT get_identity2(BSTR* pVal) override { return GetLinkField("identity2", pVal); }
    HRESULT put_identity2(BSTR newVal) override { return PutLinkField("identity2", newVal); }
    HRESULT get_co(BSTR* pVal) override { return GetLinkField("co", pVal); }
    HRESULT put_co(BSTR newVal) override { return PutLinkField("co", newVal); }
    // The identity of the target: identity1 under a side-two parent (mode 1), else identity2.
    HRESULT get_targetIdentity(BSTR* pVal) override {
        return ParentSide() == 1 ? Self()->get_identity1(pVal) : Self()->get_identity2(pVal);
    }
    HRESULT put_targetIdentity(BSTR newVal) override {
        return ParentSide() == 1 ? Self()->put_identity1(newVal) : Self()->put_identity2(newVal);
    }
    // The record on the side opposite the parent.
    HRESULT get_Target(IKVTEntity** pVal) override { return GetLinkedEntity(1 - ParentSide(), pVal); }
    HRESULT put_Target(IKVTEntity* pEntity) override { return PutLinkedEntity(1 - ParentSide(), pEntity); }

    // ------------------------------------------------------------------------------ sides
    // The record on one side (0: side one; any other value: side two), as the link's parent finds
    // it: the parent's GetEntity with the side's ProgID, the side's identity and the parent's own
    // mode. A link without a parent has no context to find it in and answers E_FAIL.
    HRESULT GetLinkedEntity(LONG side, IKVTEntity** ppEntity) {
        if (!ppEntity) return E_POINTER;
        return this->Call([&]() -> HRESULT {
            BSTR identity = nullptr;
            HRESULT hr = side == 0 ? Self()->get_identity1(&identity) : Self()->get_identity2(&identity);
            if (FAILED(hr)) return hr;
            _bstr_t id(identity, false);
            IKVTEntity* parent = nullptr;
            hr = Self()->get_Parent(&parent);
            if (FAILED(hr)) return hr;
            if (!parent)
                return this->Error(E_FAIL, "The link has no parent record to find its linked record through.",
                                   nullptr);
            _com_ptr_t<IKVTEntity> holder(parent, false);
            LONG mode = 0;
            hr = parent->get_Mode(&mode);
            if (FAILED(hr)) return hr;
            _bstr_t progId(static_cast<const char*>(side == 0 ? Identity1ProgId : Identity2ProgId));
            IDispatch* found = nullptr;
            hr = parent->GetEntity(progId, id, mode, &found);
            if (FAILED(hr)) return hr;
            if (!found) return E_FAIL;
            // Handed out as the entity interface it is, whatever interface the parent answered with.
            IKVTEntity* entity = nullptr;
            hr = found->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&entity));
            found->Release();
            if (FAILED(hr)) return hr;
            *ppEntity = entity;
            return S_OK;
        });
    }
    // Stores an entity's identity value, as text, on one side (0: identity1; else identity2).
    HRESULT PutLinkedEntity(LONG side, IKVTEntity* pEntity) {
        if (!pEntity) return E_POINTER;
        return this->Call([&]() -> HRESULT {
            _variant_t identity;
            HRESULT hr = IdentityText(pEntity, &identity);
            if (FAILED(hr)) return hr;
            return side == 0 ? Self()->put_identity1(identity.bstrVal)
                             : Self()->put_identity2(identity.bstrVal);
        });
    }

    // ------------------------------------------------------------------------------ framework
    // Attaching a parent records its identity on the parent's side. A failure to store it is the
    // attachment's failure: a link missing the identity of its own parent must not be saved as if
    // it had it.
    HRESULT ImplPutParentNoAddRef(IKVTEntity* pParent) override {
        HRESULT hr = CKVTEntityBase::ImplPutParentNoAddRef(pParent);
        if (FAILED(hr)) return hr;
        IKVTEntity* parent = this->m_pParent;
        if (!parent) return S_OK;
        _variant_t identity;
        hr = IdentityText(parent, &identity);
        if (FAILED(hr)) return hr;
        hr = ParentSide() == 0 ? Self()->put_identity1(identity.bstrVal)
                               : Self()->put_identity2(identity.bstrVal);
        return FAILED(hr) ? hr : S_OK;
    }

    CString Identity1ProgId;  // ProgID of the record whose identity "identity1" holds
    CString Identity2ProgId;  // ProgID of the record whose identity "identity2" holds

protected:
    // 0 when the parent is the side-one record, 1 when it is the side-two record; other modes
    // count as neither and behave as 0 except where a member tests for 1.
    LONG ParentSide() const { return this->m_nMode; }

private:
    Itf* Self() { return static_cast<Itf*>(static_cast<T*>(this)); }

    // The entity's IdentityFieldValue as a text VARIANT.
    static HRESULT IdentityText(IKVTEntity* entity, _variant_t* out) {
        VARIANT v;
        VariantInit(&v);
        HRESULT hr = entity->get_IdentityFieldValue(&v);
        if (FAILED(hr)) {
            VariantClear(&v);
            return hr;
        }
        if (v.vt != VT_BSTR) {
            hr = VariantChangeType(&v, &v, 0, VT_BSTR);
            if (FAILED(hr)) {
                VariantClear(&v);
                return hr;
            }
        }
        out->Attach(v);
        return S_OK;
    }

    HRESULT GetLinkField(const char* name, BSTR* pVal) {
        return this->Call([&] { return this->ImplGetField(name, pVal); });
    }
    HRESULT PutLinkField(const char* name, BSTR newVal) {
        return this->Call([&] { return this->ImplPutField(name, newVal); });
    }
};

// The interface map of a link class: its own interface, IKVTLink, IKVTEntity, IDispatch and
// IMarshal, and no ISupportErrorInfo.
#define KVT_LINK_CLASS(Class, Itf, resid)                        \
    DECLARE_REGISTRY_RESOURCEID(resid)                           \
    BEGIN_COM_MAP(Class)                                         \
    COM_INTERFACE_ENTRY(Itf)                                     \
    COM_INTERFACE_ENTRY(IKVTLink)                                \
    COM_INTERFACE_ENTRY(IKVTEntity)                              \
    COM_INTERFACE_ENTRY(IDispatch)                               \
    COM_INTERFACE_ENTRY_FREE_THREADED_MARSHALER(m_pUnkMarshaler) \
    END_COM_MAP()
