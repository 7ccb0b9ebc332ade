// The COM class of a job step: CProcessor<T, clsid, resource> gives a step class T the object
// root, class factory, registration script, IDispatch over IKVTProcessor, error information and
// the aggregated free-threaded marshaler. T supplies
//
//     void Run(vosk::procpayroll::ProcessorFrame& frame);
//
// Process builds the frame around the three arguments (a missing progress object fails with
// E_POINTER before anything is sent), runs the step and returns S_OK. A COM error that the step
// does not catch leaves Process with its HRESULT and its error information, without a Goodbye; a
// database error or any other failure the step does not catch leaves as E_FAIL with its text.
//
// Holder is the type-info holder of IDispatch: CComTypeInfoHolderKVT for the run steps, ATL's
// standard holder for the other classes.
#pragma once

#include "employee/runtime/TypeInfoHolderKVT.h"
#include "outside/kvtmisc/errors.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/atl/objectrow.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/winapp.h"
#include "procpayroll/idl/VoskProcPayroll.h"
#include "procpayroll/run/ProcessorFrame.h"

namespace vosk::procpayroll {

// Publishes `text` as the thread's error information for IKVTProcessor and answers hr.
HRESULT ProcessorError(HRESULT hr, const char* source, const CString& text);
// The HRESULT and error information of a COM error that leaves Process.
HRESULT ProcessorComError(const _com_error& e, const char* source);

}  // namespace vosk::procpayroll

template <class T, const CLSID* pclsid, UINT resourceId, class Holder = CComTypeInfoHolderKVT>
class CProcessor : public CComObjectRootEx<CComMultiThreadModel>,
                   public CComCoClass<T, pclsid>,
                   public IDispatchImpl<IKVTProcessor, &IID_IKVTProcessor, &LIBID_VOSKPROCPAYROLLLib, 1, 0, Holder>,
                   public ISupportErrorInfo {
public:
    static HRESULT UpdateRegistry(BOOL bRegister) { return _Module.UpdateRegistryFromResource(resourceId, bRegister); }

    BEGIN_COM_MAP(CProcessor)
    COM_INTERFACE_ENTRY(IKVTProcessor)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT FinalConstruct() { return CoCreateFreeThreadedMarshaler(this->GetControllingUnknown(), &m_pUnkMarshaler); }
    void FinalRelease() {
        if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
        m_pUnkMarshaler = nullptr;
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IKVTProcessor ? S_OK : S_FALSE; }

    HRESULT Process(IUnknown* pSystem, IUnknown* pJob, IUnknown* pProgress) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        const char* source = T::kProgId;
        try {
            vosk::procpayroll::ProcessorFrame frame;
            HRESULT hr = frame.Begin(pSystem, pJob, pProgress);
            if (FAILED(hr)) return hr;
            static_cast<T*>(this)->Run(frame);
            return S_OK;
        } catch (const _com_error& e) {
            return vosk::procpayroll::ProcessorComError(e, source);
        } catch (CException* e) {
            CString text = GetErrorStringFromException(e);
            e->Delete();
            return vosk::procpayroll::ProcessorError(E_FAIL, source, text);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // No step of this kind has a property dialog: the block passed in stays as it is.
    HRESULT EditProperties(IUnknown*, BSTR, VARIANT_BOOL, BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    IUnknown* m_pUnkMarshaler = nullptr;
};
