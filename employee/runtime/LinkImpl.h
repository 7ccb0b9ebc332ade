// IKVTLinkImpl: the entity template extended for link records, which tie two records together
// by their identities (identity1 and identity2, within a company co).
#pragma once

#include "employee/runtime/EntityImpl.h"

template <class T, const CLSID* pclsid, class Itf, const IID* piid, const GUID* plibid>
class IKVTLinkImpl : public IKVTEntityImpl<T, pclsid, Itf, piid, plibid> {
public:
    HRESULT get_identity1(BSTR* pVal) override { return GetLinkField("identity1", pVal); }
    HRESULT put_identity1(BSTR newVal) override { return PutLinkField("identity1", newVal); }
    HRESULT get_identity2(BSTR* pVal) override { return GetLinkField("identity2", pVal); }
    HRESULT put_identity2(BSTR newVal) override { return PutLinkField("identity2", newVal); }
    HRESULT get_co(BSTR* pVal) override { return GetLinkField("co", pVal); }
    HRESULT put_co(BSTR newVal) override { return PutLinkField("co", newVal); }
    // The far side of the link comes with the link's own rules.
    HRESULT get_targetIdentity(BSTR* pVal) override {
        if (pVal) *pVal = nullptr;
        return E_NOTIMPL;
    }
    HRESULT put_targetIdentity(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Target(IKVTEntity** pVal) override {
        if (pVal) *pVal = nullptr;
        return E_NOTIMPL;
    }
    HRESULT put_Target(IKVTEntity*) override { return E_NOTIMPL; }

private:
    HRESULT GetLinkField(const char* name, BSTR* pVal) {
        return this->Call([&] { return this->ImplGetField(name, pVal); });
    }
    HRESULT PutLinkField(const char* name, BSTR newVal) {
        return this->Call([&] { return this->ImplPutField(name, newVal); });
    }
};

// The interface map of a link class: no ISupportErrorInfo.
#define KVT_LINK_CLASS(Class, Itf, resid)                        \
    DECLARE_REGISTRY_RESOURCEID(resid)                           \
    BEGIN_COM_MAP(Class)                                         \
    COM_INTERFACE_ENTRY(Itf)                                     \
    COM_INTERFACE_ENTRY(IKVTLink)                                \
    COM_INTERFACE_ENTRY(IKVTEntity)                              \
    COM_INTERFACE_ENTRY(IDispatch)                               \
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler) \
    END_COM_MAP()
