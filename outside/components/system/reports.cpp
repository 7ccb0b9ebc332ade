// The installation's reports and their submission as "ReportPrint" jobs (reports.h).
#include "outside/components/system/reports.h"

#include "outside/jobs/job.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"

namespace vosk::components {

namespace {

HRESULT Fail(const CLSID& source, HRESULT hr, const std::string& text) {
    BSTR d = AnsiBstr(text);
    vosk::atl::ReportError(source, d ? d : u"", 0, nullptr, GUID_NULL, hr);
    SysFreeString(d);
    return hr;
}

// A text property of an object reached by name; empty when it has none.
std::string TextOf(IDispatch* object, const char16_t* member) {
    if (!object) return std::string();
    LPOLESTR name = const_cast<LPOLESTR>(member);
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) return std::string();
    VARIANT v;
    VariantInit(&v);
    DISPPARAMS none{};
    std::string text;
    if (SUCCEEDED(object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr)) &&
        SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR)))
        text = BstrToAnsi(v.bstrVal);
    VariantClear(&v);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------- definition

HRESULT CReportDefinition::Text(std::string Values::*member, BSTR* pVal) {
    std::lock_guard<std::mutex> lock(m_lock);
    return OutText(m_values.*member, pVal);
}
HRESULT CReportDefinition::SetText(std::string Values::*member, BSTR newVal) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_values.*member = BstrToAnsi(newVal);
    return S_OK;
}
HRESULT CReportDefinition::Number(LONG Values::*member, LONG* pVal) {
    std::lock_guard<std::mutex> lock(m_lock);
    return OutLong(m_values.*member, pVal);
}
HRESULT CReportDefinition::SetNumber(LONG Values::*member, LONG newVal) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_values.*member = newVal;
    return S_OK;
}

HRESULT CReportDefinition::get_reportName(BSTR* pVal) { return Text(&Values::reportName, pVal); }
HRESULT CReportDefinition::get_additionalFormulas(BSTR* pVal) { return Text(&Values::additionalFormulas, pVal); }
HRESULT CReportDefinition::put_additionalFormulas(BSTR v) { return SetText(&Values::additionalFormulas, v); }
HRESULT CReportDefinition::get_exportFormat(BSTR* pVal) { return Text(&Values::exportFormat, pVal); }
HRESULT CReportDefinition::put_exportFormat(BSTR v) { return SetText(&Values::exportFormat, v); }
HRESULT CReportDefinition::get_exportFileName(BSTR* pVal) { return Text(&Values::exportFileName, pVal); }
HRESULT CReportDefinition::put_exportFileName(BSTR v) { return SetText(&Values::exportFileName, v); }
HRESULT CReportDefinition::get_exportDirectory(BSTR* pVal) { return Text(&Values::exportDirectory, pVal); }
HRESULT CReportDefinition::put_exportDirectory(BSTR v) { return SetText(&Values::exportDirectory, v); }
HRESULT CReportDefinition::get_exportOptionA(LONG* pVal) { return Number(&Values::exportOptionA, pVal); }
HRESULT CReportDefinition::put_exportOptionA(LONG v) { return SetNumber(&Values::exportOptionA, v); }
HRESULT CReportDefinition::get_useExportDirectory(LONG* pVal) { return Number(&Values::useExportDirectory, pVal); }
HRESULT CReportDefinition::put_useExportDirectory(LONG v) { return SetNumber(&Values::useExportDirectory, v); }
HRESULT CReportDefinition::get_exportOptionB(LONG* pVal) { return Number(&Values::exportOptionB, pVal); }
HRESULT CReportDefinition::put_exportOptionB(LONG v) { return SetNumber(&Values::exportOptionB, v); }

void CReportDefinition::Set(const Values& v) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_values = v;
}

CReportDefinition::Values CReportDefinition::Get() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_values;
}

// ---------------------------------------------------------------------------- report

HRESULT CReport::Init(const std::string& dsn, const CReportDefinition::Values& values) {
    m_dsn = dsn;
    HRESULT hr = NewObject(&m_definition);
    if (FAILED(hr)) return hr;
    m_definition->Set(values);
    return S_OK;
}

void CReport::FinalRelease() {
    if (m_definition) m_definition->Release();
    m_definition = nullptr;
}

HRESULT CReport::get_name(BSTR* pVal) { return OutText(m_definition->Get().reportName, pVal); }

HRESULT CReport::get_definition(IKVTReportDefinition** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_definition;
    m_definition->AddRef();
    return S_OK;
}

HRESULT CReport::Submit(IDispatch* company, BSTR printer, IDispatch* job, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    const CReportDefinition::Values v = m_definition->Get();
    CPropertiesBlock props;
    props.SetAt("ReportName", v.reportName.c_str());
    props.SetAt("Printer", BstrToAnsi(printer).c_str());
    props.SetAt("additionalFormulas", v.additionalFormulas.c_str());
    props.SetAt("exportFormat", v.exportFormat.c_str());
    props.SetAt("exportFileName", v.exportFileName.c_str());
    props.SetAt("exportDirectory", v.exportDirectory.c_str());
    props.SetAtLong("useExportDirectory", v.useExportDirectory);
    props.SetAtLong("exportOptionA", v.exportOptionA);
    props.SetAtLong("exportOptionB", v.exportOptionB);
    const std::string requestedBy = TextOf(job, u"job");
    if (!requestedBy.empty()) props.SetAt("RequestedBy", requestedBy.c_str());
    const std::string co = TextOf(company, u"co");

    IKVTSJob* queue = vosk::jobs::NewJobSubmitter(m_dsn);
    if (!queue) return E_OUTOFMEMORY;
    BSTR cls = AnsiBstr(kReportPrintJobClass), coText = AnsiBstr(co),
         packed = AnsiBstr(static_cast<const char*>(props.Pack())), none = AnsiBstr(""), state = AnsiBstr("active");
    HRESULT hr = queue->SubmitJob(cls, coText, packed, 0, none, state, pVal);
    for (BSTR b : {cls, coText, packed, none, state}) SysFreeString(b);
    queue->Release();
    return hr;
}

// ---------------------------------------------------------------------------- helper

HRESULT CReportHelper::GetReport(BSTR name, IDispatch** report) {
    if (!report) return E_POINTER;
    *report = nullptr;
    const std::string wanted = BstrToAnsi(name);
    std::vector<std::vector<std::string>> rows;
    try {
        rows = SelectRows(m_dsn, "SELECT reportName, additionalFormulas FROM SAdhocReport WHERE reportName = " +
                                     SqlText(wanted));
    } catch (CException* e) {
        return Fail(CLSID_System, E_FAIL, "Unable to read the report " + wanted + ": " + TakeExceptionText(e));
    }
    if (rows.empty()) return Fail(CLSID_System, E_INVALIDARG, "There is no report " + wanted + ".");
    CReportDefinition::Values values;
    values.reportName = rows[0][0];
    values.additionalFormulas = rows[0][1];
    CComObject<CReport>* made = nullptr;
    HRESULT hr = NewObject(&made);
    if (FAILED(hr)) return hr;
    hr = made->Init(m_dsn, values);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *report = static_cast<IKVTReport*>(made);
    return S_OK;
}

}  // namespace vosk::components
