// The installation's report library (SReportDef, db/schema/405): its reports by library path
// (reportLibrary) and by name (reportHelper). A report's definition holds the values a caller
// sets for one run (parameters, report date, export settings, additional formulas); submitting
// it queues a "ReportPrint" job (outside/jobs/ReportPrint.h) that carries them, so nothing is
// written back to the library.
#pragma once

#include <string>
#include <vector>

#include "outside/components/common/record.h"
#include "outside/components/system/VoskSystem.h"
#include "outside/jobs/ReportPrint.h"

namespace vosk::components {

// The values of one report for one run (IKVTReportDefinition).
class CReportDefinition
    : public CComObjectRootEx<CComMultiThreadModel>,
      public IDispatchImpl<IKVTReportDefinition, &IID_IKVTReportDefinition, nullptr, 1, 0, CComponentTypeInfoHolder>,
      public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CReportDefinition)
    COM_INTERFACE_ENTRY(IKVTReportDefinition)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    void Set(const vosk::jobs::ReportDefinition& d);
    const vosk::jobs::ReportDefinition& Definition() const { return m_definition; }

    HRESULT get_name(BSTR* pVal) override { return OutText(m_definition.name, pVal); }
    HRESULT get_libraryPath(BSTR* pVal) override { return OutText(m_definition.libraryPath, pVal); }
    HRESULT get_title(BSTR* pVal) override { return OutText(m_definition.title, pVal); }
    HRESULT SetParameter(BSTR name, BSTR value) override;
    HRESULT get_Parameter(BSTR name, BSTR* pVal) override;
    HRESULT get_parameters(BSTR* pVal) override { return OutText(m_parameters, pVal); }
    HRESULT get_reportDate(DATE* pVal) override { return OutDate(m_reportDate, pVal); }
    HRESULT put_reportDate(DATE newVal) override {
        m_reportDate = newVal;
        return S_OK;
    }
    HRESULT get_exportOptionA(LONG* pVal) override { return OutLong(m_exportOptionA, pVal); }
    HRESULT put_exportOptionA(LONG newVal) override {
        m_exportOptionA = newVal;
        return S_OK;
    }
    HRESULT get_exportOptionB(LONG* pVal) override { return OutLong(m_exportOptionB, pVal); }
    HRESULT put_exportOptionB(LONG newVal) override {
        m_exportOptionB = newVal;
        return S_OK;
    }
    HRESULT get_exportFormat(BSTR* pVal) override { return OutText(m_exportFormat, pVal); }
    HRESULT put_exportFormat(BSTR newVal) override { return Store(m_exportFormat, newVal); }
    HRESULT get_exportFileName(BSTR* pVal) override { return OutText(m_exportFileName, pVal); }
    HRESULT put_exportFileName(BSTR newVal) override { return Store(m_exportFileName, newVal); }
    HRESULT get_useExportDirectory(LONG* pVal) override { return OutLong(m_useExportDirectory, pVal); }
    HRESULT put_useExportDirectory(LONG newVal) override {
        m_useExportDirectory = newVal;
        return S_OK;
    }
    HRESULT get_exportDirectory(BSTR* pVal) override { return OutText(m_exportDirectory, pVal); }
    HRESULT put_exportDirectory(BSTR newVal) override { return Store(m_exportDirectory, newVal); }
    HRESULT get_additionalFormulas(BSTR* pVal) override { return OutText(m_formulas, pVal); }
    HRESULT put_additionalFormulas(BSTR newVal) override { return Store(m_formulas, newVal); }

    std::string m_parameters, m_formulas, m_exportFormat, m_exportFileName, m_exportDirectory;
    DATE m_reportDate = 0;
    LONG m_exportOptionA = 0, m_exportOptionB = 0, m_useExportDirectory = 0;

private:
    static HRESULT Store(std::string& to, BSTR value) {
        to = BstrToAnsi(value);
        return S_OK;
    }
    vosk::jobs::ReportDefinition m_definition;
};

// One report of the library (IKVTReport); its submissions queue "ReportPrint" jobs.
class CReport : public CComObjectRootEx<CComMultiThreadModel>,
                public IDispatchImpl<IKVTReport, &IID_IKVTReport, nullptr, 1, 0, CComponentTypeInfoHolder>,
                public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CReport)
    COM_INTERFACE_ENTRY(IKVTReport)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    void FinalRelease();
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    // A report over `definition`, queued on `dsn`; `system` (counted) answers the "Temp" folder.
    static HRESULT Make(const vosk::jobs::ReportDefinition& definition, const std::string& dsn, IDispatch* system,
                        IKVTReport** out);

    HRESULT get_definition(IKVTReportDefinition** pVal) override;
    HRESULT get_name(BSTR* pVal) override;
    HRESULT get_libraryPath(BSTR* pVal) override;
    // Each queues a "ReportPrint" job below `job` (else a top-level one) after the jobs of the comma
    // list `waitList`, for the company of the entity's co, and answers its identifier; Submit
    // prints or exports as the definition's exportOptionA says (0: printed).
    HRESULT SubmitPrinted(IDispatch* entity, BSTR printer, BSTR outputFile, BSTR waitList, IDispatch* job,
                          BSTR* pJob) override;
    HRESULT SubmitExported(IDispatch* entity, BSTR waitList, IDispatch* job, BSTR* pJob) override;
    HRESULT Submit(IDispatch* company, BSTR printer, IDispatch* job, BSTR* pJob) override;

private:
    HRESULT Queue(IDispatch* entity, const std::string& printer, const std::string& outputFile, bool exported,
                  const std::string& waitList, IDispatch* job, BSTR* pJob);
    HRESULT Fail(HRESULT hr, const std::string& text);
    CComObject<CReportDefinition>* m_definition = nullptr;  // counted
    std::string m_dsn;
    IDispatch* m_system = nullptr;  // counted
};

// The reports found at one path (IKVTReportList).
class CReportList : public CComObjectRootEx<CComMultiThreadModel>,
                    public IDispatchImpl<IKVTReportList, &IID_IKVTReportList, nullptr, 1, 0, CComponentTypeInfoHolder>,
                    public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CReportList)
    COM_INTERFACE_ENTRY(IKVTReportList)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    void FinalRelease();
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    HRESULT get_count(LONG* pVal) override { return OutLong(static_cast<LONG>(m_reports.size()), pVal); }
    HRESULT get_first(IKVTReport** pVal) override;
    HRESULT get_Item(LONG index, IKVTReport** pVal) override;

    std::vector<IKVTReport*> m_reports;  // counted
};

// What the library and the helper share: the data source and the system object.
class CReportFinder {
public:
    ~CReportFinder() {
        if (m_system) m_system->Release();
    }
    void SetDsn(const std::string& dsn) { m_dsn = dsn; }
    void SetSystem(IDispatch* system) {
        if (system) system->AddRef();
        if (m_system) m_system->Release();
        m_system = system;
    }

protected:
    // The list of the reports of the library path and name given (either may be empty).
    HRESULT List(const std::string& libraryPath, const std::string& name, CComObject<CReportList>** out,
                 std::string* error);
    std::string m_dsn;
    IDispatch* m_system = nullptr;  // counted
};

// The library by path (IKVTReportLibrary).
class CReportLibrary
    : public CComObjectRootEx<CComMultiThreadModel>,
      public IDispatchImpl<IKVTReportLibrary, &IID_IKVTReportLibrary, nullptr, 1, 0, CComponentTypeInfoHolder>,
      public ISupportErrorInfo,
      public CReportFinder {
public:
    BEGIN_COM_MAP(CReportLibrary)
    COM_INTERFACE_ENTRY(IKVTReportLibrary)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    HRESULT ReportsAt(BSTR path, IKVTReportList** pVal) override;
};

// The library by report name (IKVTReportHelper).
class CReportHelper
    : public CComObjectRootEx<CComMultiThreadModel>,
      public IDispatchImpl<IKVTReportHelper, &IID_IKVTReportHelper, nullptr, 1, 0, CComponentTypeInfoHolder>,
      public ISupportErrorInfo,
      public CReportFinder {
public:
    BEGIN_COM_MAP(CReportHelper)
    COM_INTERFACE_ENTRY(IKVTReportHelper)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    HRESULT GetReport(BSTR name, IKVTReport** pVal) override;
};

}  // namespace vosk::components
