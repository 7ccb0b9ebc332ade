// CCPayScript: the host through which paycheck calculation scripts run, with the paycheck as
// the scripts' global object. A plain class: its members come with the script host.
#pragma once

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"
#include "platform/script/activscp.h"

class CCPayScript : public CComObjectRootEx<CComMultiThreadModel>,
                    public CComCoClass<CCPayScript, &CLSID_CPayScript>,
                    public IDispatchImpl<ICPayScript, &IID_ICPayScript, &LIBID_VOSKEMPLOYEELib, 1, 0,
                                         CKVTEntityTypeInfoHolder>,
                    public IActiveScriptSite,
                    public IActiveScriptSiteWindow,
                    public ISupportErrorInfoImpl<&IID_ICPayScript> {
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_CPayScript)

    BEGIN_COM_MAP(CCPayScript)
    COM_INTERFACE_ENTRY(ICPayScript)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IActiveScriptSite)
    COM_INTERFACE_ENTRY(IActiveScriptSiteWindow)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler);
    }
    void FinalRelease() {
        if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
        m_pUnkMarshaler = nullptr;
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    // IActiveScriptSite: the script engine's calls come with the script host.
    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetItemInfo(LPCOLESTR, DWORD, IUnknown** ppiunkItem, ITypeInfo** ppti) override {
        if (ppiunkItem) *ppiunkItem = nullptr;
        if (ppti) *ppti = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT OnScriptError(IActiveScriptError*) override { return S_OK; }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }

    // IActiveScriptSiteWindow: there is no window.
    HRESULT GetWindow(HWND* phwnd) override {
        if (!phwnd) return E_POINTER;
        *phwnd = nullptr;
        return S_FALSE;
    }
    HRESULT EnableModeless(BOOL) override { return S_OK; }

private:
    IUnknown* m_pUnkMarshaler = nullptr;
};
