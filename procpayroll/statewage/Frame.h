// The COM frame of the state wage writers: every "VoskProcPayroll.QtrWage<ST>" is the one class
// template below over its state's layout table, run by the engine (engine.h) through WriterCore.
//
// A state's writer is its table (layouts/<ST>.tsv), its line in Writers.inc and, for odd rules,
// named functions in states/<ST>.cpp. CQtrWage answers IQtrWage, IDispatch, ISupportErrorInfo and
// IMarshal (the free-threaded marshaler); CQtrWageWithProgress answers ISetProgress first as well,
// and its table says `progress` (the writer warns through the job's progress object).
//
// The writer calls, in the driver's order (setters, DoFileHeader, per company DoCompanyHeader,
// DoDetail..., DoCompanyTrailer, then DoFileTrailer):
// - The setters keep their argument (queried for IDispatch; IQtrMagMedia for the sink; the
//   progress object for IKVTProgress); an object without the interface leaves the member empty.
// - DoFileHeader keeps the system object; without a preparer it fails with E_POINTER.
// - DoCompanyHeader finds the company's tax record of the tax code in force on the period end
//   (then, where the table names one, of its fallback key). A null company, or a record that
//   cannot be found, fails with E_FAIL, nothing written, and an error text naming the company,
//   the tax code and the date; only then does the company start.
// - A failure anywhere else leaves the call with its own HRESULT and error information: a COM
//   error of an outside object as it came, a value too wide for its field or a call out of order
//   as E_FAIL with a text naming it. Nothing after the failing step is done.
#pragma once

#include <memory>

#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/atl/objectrow.h"
#include "platform/mfc/winapp.h"
#include "procpayroll/idl/VoskProcPayroll.h"
#include "procpayroll/run/resource.h"

namespace vosk::statewage {

struct Layout;

// Everything a writer does, out of line so each state's class is only its COM plumbing.
class WriterCore {
public:
    // Loads the state's table; E_FAIL with the table's error text when it does not pass its checks
    // or does not match the class (`progress`).
    static HRESULT Make(const char* state, bool progress, std::unique_ptr<WriterCore>* out);
    ~WriterCore();

    HRESULT SupportsErrorInfo(REFIID riid) const;
    HRESULT PutSink(IDispatch* p);
    HRESULT PutPreparer(IDispatch* p);
    HRESULT PutPeriodEnd(DATE d);
    HRESULT PutTaxCode(BSTR code);
    HRESULT PutProgress(IDispatch* p);
    HRESULT FileHeader(IDispatch* system);
    HRESULT CompanyHeader(IDispatch* company);
    HRESULT Detail(IDispatch* detail);
    HRESULT CompanyTrailer();
    HRESULT FileTrailer();

    struct Impl;

private:
    explicit WriterCore(const Layout& layout);
    std::unique_ptr<Impl> state_;
};

}  // namespace vosk::statewage

template <class T, const CLSID* pclsid, UINT resourceId>
class CQtrWageFrame : public CComObjectRootEx<CComMultiThreadModel>,
                      public CComCoClass<T, pclsid>,
                      public ISupportErrorInfo,
                      public IDispatchImpl<IQtrWage, &IID_IQtrWage, &LIBID_VOSKPROCPAYROLLLib, 1, 0, CComTypeInfoHolder> {
public:
    static HRESULT UpdateRegistry(BOOL bRegister) { return _Module.UpdateRegistryFromResource(resourceId, bRegister); }

    HRESULT FinalConstruct() {
        HRESULT hr = CoCreateFreeThreadedMarshaler(this->GetControllingUnknown(), &m_pUnkMarshaler);
        if (FAILED(hr)) return hr;
        return vosk::statewage::WriterCore::Make(T::kState, T::kProgress, &m_core);
    }
    void FinalRelease() {
        m_core.reset();
        if (m_pUnkMarshaler) m_pUnkMarshaler->Release();
        m_pUnkMarshaler = nullptr;
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return m_core->SupportsErrorInfo(riid); }

    HRESULT put_QtrMagMediaProcessor(IDispatch* p) override { return m_core->PutSink(p); }
    HRESULT put_STaxPrepInfo(IDispatch* p) override { return m_core->PutPreparer(p); }
    HRESULT put_periodEnd(DATE d) override { return m_core->PutPeriodEnd(d); }
    HRESULT put_taxCode(BSTR code) override { return m_core->PutTaxCode(code); }
    HRESULT DoFileHeader(IDispatch* pdispSys) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return m_core->FileHeader(pdispSys);
    }
    HRESULT DoFileTrailer() override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return m_core->FileTrailer();
    }
    HRESULT DoDetail(IDispatch* pdispDetail) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return m_core->Detail(pdispDetail);
    }
    HRESULT DoCompanyHeader(IDispatch* pdispCo) override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return m_core->CompanyHeader(pdispCo);
    }
    HRESULT DoCompanyTrailer() override {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return m_core->CompanyTrailer();
    }

protected:
    IUnknown* m_pUnkMarshaler = nullptr;
    std::unique_ptr<vosk::statewage::WriterCore> m_core;
};

template <class T, const CLSID* pclsid, UINT resourceId>
class CQtrWage : public CQtrWageFrame<T, pclsid, resourceId> {
public:
    static constexpr bool kProgress = false;
    BEGIN_COM_MAP(CQtrWage)
    COM_INTERFACE_ENTRY(IQtrWage)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()
};

template <class T, const CLSID* pclsid, UINT resourceId>
class CQtrWageWithProgress : public CQtrWageFrame<T, pclsid, resourceId>, public ISetProgress {
public:
    static constexpr bool kProgress = true;
    BEGIN_COM_MAP(CQtrWageWithProgress)
    COM_INTERFACE_ENTRY(ISetProgress)
    COM_INTERFACE_ENTRY(IQtrWage)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler)
    END_COM_MAP()

    HRESULT put_progress(IDispatch* p) override { return this->m_core->PutProgress(p); }
};

// One state's writer class and its object-map row.
#define VOSK_QTRWAGE_CLASS(ST, Base)                                                        \
    class CQtrWage##ST : public Base<CQtrWage##ST, &CLSID_QtrWage##ST, IDR_QtrWage##ST> {   \
    public:                                                                                 \
        static constexpr const char* kState = #ST;                                          \
        static constexpr const char* kProgId = "VoskProcPayroll.QtrWage" #ST;               \
    };                                                                                      \
    VOSK_OBJECT_ROW(CLSID_QtrWage##ST, CQtrWage##ST)
