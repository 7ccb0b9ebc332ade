// The installation's reports (db/schema/411, SAdhocReport): the report helper (IKVTReportHelper)
// hands out a report by name, with a definition (IKVTReportDefinition) its caller may change, and
// the report's Submit queues its run as a "ReportPrint" job on the installation's job queue.
//
// The "ReportPrint" job's properties: "ReportName", "Printer" (the printer's name; empty: the
// job's default), "additionalFormulas" (the packed formula block), "exportFormat" ("PDF" for a
// PDF file), "exportFileName", "exportDirectory", "useExportDirectory", "exportOptionA",
// "exportOptionB", and "RequestedBy" (the identifier of the job that asked, when it has one). The
// job's company is the company's code, empty for a report over every company.
#pragma once

#include <mutex>
#include <string>

#include "outside/components/common/record.h"
#include "outside/components/system/VoskSystem.h"

namespace vosk::components {

// The job class that runs a submitted report.
inline constexpr const char* kReportPrintJobClass = "ReportPrint";

class CReportDefinition : public CComObjectRootEx<CComMultiThreadModel>,
                          public IDispatchImpl<IKVTReportDefinition, &IID_IKVTReportDefinition, nullptr, 1, 0,
                                               CComponentTypeInfoHolder>,
                          public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CReportDefinition)
    COM_INTERFACE_ENTRY(IKVTReportDefinition)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    HRESULT get_reportName(BSTR* pVal) override;
    HRESULT get_additionalFormulas(BSTR* pVal) override;
    HRESULT put_additionalFormulas(BSTR newVal) override;
    HRESULT get_exportFormat(BSTR* pVal) override;
    HRESULT put_exportFormat(BSTR newVal) override;
    HRESULT get_exportFileName(BSTR* pVal) override;
    HRESULT put_exportFileName(BSTR newVal) override;
    HRESULT get_exportOptionA(LONG* pVal) override;
    HRESULT put_exportOptionA(LONG newVal) override;
    HRESULT get_useExportDirectory(LONG* pVal) override;
    HRESULT put_useExportDirectory(LONG newVal) override;
    HRESULT get_exportOptionB(LONG* pVal) override;
    HRESULT put_exportOptionB(LONG newVal) override;
    HRESULT get_exportDirectory(BSTR* pVal) override;
    HRESULT put_exportDirectory(BSTR newVal) override;

    // The values a run is asked for.
    struct Values {
        std::string reportName, additionalFormulas, exportFormat, exportFileName, exportDirectory;
        LONG exportOptionA = 0, useExportDirectory = 0, exportOptionB = 0;
    };
    void Set(const Values& v);
    Values Get();

private:
    HRESULT Text(std::string Values::*member, BSTR* pVal);
    HRESULT SetText(std::string Values::*member, BSTR newVal);
    HRESULT Number(LONG Values::*member, LONG* pVal);
    HRESULT SetNumber(LONG Values::*member, LONG newVal);

    std::mutex m_lock;
    Values m_values;
};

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
    HRESULT get_name(BSTR* pVal) override;
    HRESULT get_definition(IKVTReportDefinition** pVal) override;
    HRESULT Submit(IDispatch* company, BSTR printer, IDispatch* job, BSTR* pVal) override;

    // Takes the report's stored values and the data source its runs are queued on.
    HRESULT Init(const std::string& dsn, const CReportDefinition::Values& values);

private:
    std::string m_dsn;
    CComObject<CReportDefinition>* m_definition = nullptr;  // counted
};

class CReportHelper : public CComObjectRootEx<CComMultiThreadModel>,
                      public IDispatchImpl<IKVTReportHelper, &IID_IKVTReportHelper, nullptr, 1, 0,
                                           CComponentTypeInfoHolder>,
                      public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CReportHelper)
    COM_INTERFACE_ENTRY(IKVTReportHelper)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    // The report of that name (letter case ignored); E_INVALIDARG, with *report null, when the
    // installation has none.
    HRESULT GetReport(BSTR name, IDispatch** report) override;

    void SetDsn(const std::string& dsn) { m_dsn = dsn; }

private:
    std::string m_dsn;
};

}  // namespace vosk::components
