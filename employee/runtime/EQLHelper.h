// CEQLHelper: the quick-list helper that hands out cached lists of a parent's records. A plain
// class: its lists come with the helper's own rules.
#pragma once

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"

class CEQLHelper : public CComObjectRootEx<CComMultiThreadModel>,
                   public CComCoClass<CEQLHelper, &CLSID_EQLHelper>,
                   public IDispatchImpl<IKVTQLHelper, &IID_IKVTQLHelper, &LIBID_VOSKEMPLOYEELib, 1, 0,
                                        CKVTEntityTypeInfoHolder> {
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_EQLHelper)

    BEGIN_COM_MAP(CEQLHelper)
    COM_INTERFACE_ENTRY(IKVTQLHelper)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
    }
    void FinalRelease() {
        if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
        m_pUnkMarshaler = nullptr;
    }

    // The parent is held without a reference: it owns the helper.
    HRESULT put_Parent(IKVTEntity* newVal) override {
        m_pParent = newVal;
        return S_OK;
    }
    HRESULT get_QLColl(BSTR, BSTR, BSTR, IDispatch** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        return E_NOTIMPL;
    }

private:
    IUnknown* m_pUnkMarshaler = nullptr;
    IKVTEntity* m_pParent = nullptr;
};
