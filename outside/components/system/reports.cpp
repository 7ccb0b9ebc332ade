// The installation's report library (reports.h).
#include "outside/components/system/reports.h"

#include <stdexcept>

#include "outside/jobs/job.h"
#include "outside/jobs/runner.h"
#include "outside/kvtmisc/files.h"
#include "outside/kvtmisc/propertiesblock.h"

namespace vosk::components {

namespace {

HRESULT ReportFailure(const IID& iid, HRESULT hr, const std::string& text) {
    BSTR d = AnsiBstr(text);
    vosk::atl::ReportError(CLSID_NULL, d ? d : u"", 0, nullptr, iid, hr);
    SysFreeString(d);
    return hr;
}

// A member of an object by name, with at most one argument; std::runtime_error when it fails.
_variant_t Member(IDispatch* object, const char16_t* name, WORD flags, const _variant_t* arg = nullptr) {
    if (!object) throw std::runtime_error("The system's folders cannot be read.");
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID member = DISPID_UNKNOWN;
    VARIANTARG argument;
    VariantInit(&argument);
    if (arg) VariantCopy(&argument, arg);
    DISPPARAMS params{arg ? &argument : nullptr, nullptr, arg ? 1u : 0u, 0};
    _variant_t out;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &member);
    if (SUCCEEDED(hr)) hr = object->Invoke(member, IID_NULL, 0, flags, &params, &out, nullptr, nullptr);
    VariantClear(&argument);
    if (FAILED(hr)) throw std::runtime_error("The system's folders cannot be read.");
    return out;
}

// The folder of a file location of the system (its Folder, with its trailing "/").
std::string SystemFolder(IDispatch* system, const char* role) {
    _variant_t locations = Member(system, u"FileLocations", DISPATCH_PROPERTYGET);
    if (locations.vt != VT_DISPATCH) throw std::runtime_error("The system's folders cannot be read.");
    const _variant_t key(role);
    _variant_t location = Member(locations.pdispVal, u"ItemByKey", DISPATCH_METHOD | DISPATCH_PROPERTYGET, &key);
    if (location.vt != VT_DISPATCH) throw std::runtime_error(std::string("The system has no ") + role + " folder.");
    _variant_t folder = Member(location.pdispVal, u"Folder", DISPATCH_PROPERTYGET);
    folder.ChangeType(VT_BSTR);
    return BstrToAnsi(folder.bstrVal);
}

}  // namespace

void CReportDefinition::Set(const vosk::jobs::ReportDefinition& d) {
    m_definition = d;
    m_parameters = d.parameters;
    m_formulas = d.additionalFormulas;
    m_exportOptionA = d.exportOptionA ? 1 : 0;
}

HRESULT CReportDefinition::SetParameter(BSTR name, BSTR value) {
    const std::string key = BstrToAnsi(name);
    if (key.empty()) return ReportFailure(IID_IKVTReportDefinition, E_INVALIDARG, "A report parameter has a name.");
    CPropertiesBlock block(m_parameters.c_str(), 10, 0, 1);
    block.SetAt(key.c_str(), BstrToAnsi(value).c_str());
    m_parameters = static_cast<const char*>(block.Pack());
    return S_OK;
}

HRESULT CReportDefinition::get_Parameter(BSTR name, BSTR* pVal) {
    CPropertiesBlock block(m_parameters.c_str(), 10, 0, 1);
    return OutText(static_cast<const char*>(block.GetValue(BstrToAnsi(name).c_str())), pVal);
}

HRESULT CReport::Make(const vosk::jobs::ReportDefinition& definition, const std::string& dsn, IDispatch* system,
                      IKVTReport** out) {
    *out = nullptr;
    CComObject<CReport>* report = nullptr;
    HRESULT hr = NewObject(&report);
    if (FAILED(hr)) return hr;
    _com_ptr_t<IKVTReport> held(static_cast<IKVTReport*>(report), false);
    hr = NewObject(&report->m_definition);
    if (FAILED(hr)) return hr;
    report->m_definition->Set(definition);
    report->m_dsn = dsn;
    if (system) system->AddRef();
    report->m_system = system;
    *out = held.Detach();
    return S_OK;
}

void CReport::FinalRelease() {
    if (m_definition) m_definition->Release();
    if (m_system) m_system->Release();
    m_definition = nullptr;
    m_system = nullptr;
}

HRESULT CReport::Fail(HRESULT hr, const std::string& text) { return ReportFailure(IID_IKVTReport, hr, text); }

HRESULT CReport::get_definition(IKVTReportDefinition** pVal) {
    if (!pVal) return E_POINTER;
    m_definition->AddRef();
    *pVal = m_definition;
    return S_OK;
}

HRESULT CReport::get_name(BSTR* pVal) { return OutText(m_definition->Definition().name, pVal); }
HRESULT CReport::get_libraryPath(BSTR* pVal) { return OutText(m_definition->Definition().libraryPath, pVal); }

HRESULT CReport::SubmitPrinted(IDispatch* entity, BSTR printer, BSTR outputFile, BSTR waitList, IDispatch* job,
                               BSTR* pJob) {
    return Queue(entity, BstrToAnsi(printer), BstrToAnsi(outputFile), false, BstrToAnsi(waitList), job, pJob);
}

HRESULT CReport::SubmitExported(IDispatch* entity, BSTR waitList, IDispatch* job, BSTR* pJob) {
    return Queue(entity, "", "", true, BstrToAnsi(waitList), job, pJob);
}

HRESULT CReport::Submit(IDispatch* company, BSTR printer, IDispatch* job, BSTR* pJob) {
    const bool exported = m_definition->m_exportOptionA != 0;
    return Queue(company, exported ? "" : BstrToAnsi(printer), "", exported, "", job, pJob);
}

HRESULT CReport::Queue(IDispatch* entity, const std::string& printer, const std::string& outputFile, bool exported,
                       const std::string& waitList, IDispatch* job, BSTR* pJob) {
    if (!pJob) return E_POINTER;
    *pJob = nullptr;
    const CReportDefinition& d = *m_definition;
    vosk::jobs::ReportJob values;
    values.report = d.Definition().name;
    values.libraryPath = d.Definition().libraryPath;
    values.parameters = d.m_parameters;
    values.formulas = d.m_formulas;
    values.reportDate = d.m_reportDate;
    values.company = entity ? vosk::jobs::TextProperty(entity, u"co") : "";
    values.printer = printer;
    values.exported = exported;
    values.output = outputFile;
    if (exported) {
        values.exportFormat = d.m_exportFormat.empty() ? "PDF" : d.m_exportFormat;
        std::string folder = d.m_exportDirectory;
        try {
            if (!d.m_useExportDirectory || folder.empty()) folder = SystemFolder(m_system, "Temp");
        } catch (const std::exception& e) {
            return Fail(E_FAIL, std::string("The report ") + values.report + " cannot be exported: " + e.what());
        }
        if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
        // The exported file is one entry of its folder: a file name (or a report's name) that would
        // name another folder is refused before a job is queued.
        const std::string refused =
            d.m_exportFileName.empty() ? vosk::FileNamePartRefusal("The report's name", values.report)
                                       : vosk::FileNamePartRefusal("The report's exportFileName", d.m_exportFileName);
        if (!refused.empty()) return Fail(E_INVALIDARG, refused);
        values.output = folder + (d.m_exportFileName.empty() ? values.report + ".pdf" : d.m_exportFileName);
    }

    // Below the caller's job when one is given, else a job of its own.
    _com_ptr_t<IKVTSJob> submitter;
    if (job) job->QueryInterface(IID_IKVTSJob, reinterpret_cast<void**>(&submitter));
    if (!submitter) submitter.Attach(vosk::jobs::NewJobSubmitter(m_dsn));
    BSTR cls = AnsiBstr(vosk::jobs::kReportPrintJobClass);
    BSTR co = AnsiBstr(values.company);
    BSTR props = AnsiBstr(values.Pack());
    BSTR deps = AnsiBstr(waitList);
    BSTR state = AnsiBstr("active");
    HRESULT hr = submitter->SubmitJob(cls, co, props, 0, deps, state, pJob);
    for (BSTR b : {cls, co, props, deps, state}) SysFreeString(b);
    return hr;
}

void CReportList::FinalRelease() {
    for (IKVTReport* r : m_reports) r->Release();
    m_reports.clear();
}

HRESULT CReportList::get_first(IKVTReport** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (m_reports.empty()) return S_OK;
    m_reports.front()->AddRef();
    *pVal = m_reports.front();
    return S_OK;
}

HRESULT CReportList::get_Item(LONG index, IKVTReport** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (index < 0 || index >= static_cast<LONG>(m_reports.size()))
        return ReportFailure(IID_IKVTReportList, E_INVALIDARG,
                             "There is no report " + std::to_string(index) + " in the list.");
    m_reports[index]->AddRef();
    *pVal = m_reports[index];
    return S_OK;
}

HRESULT CReportFinder::List(const std::string& libraryPath, const std::string& name, CComObject<CReportList>** out,
                            std::string* error) {
    *out = nullptr;
    std::vector<vosk::jobs::ReportDefinition> found;
    try {
        found = vosk::jobs::ReportDefinitions(m_dsn, libraryPath, name);
    } catch (const std::exception& e) {
        *error = e.what();
        return E_FAIL;
    }
    HRESULT hr = NewObject(out);
    if (FAILED(hr)) return hr;
    for (const auto& d : found) {
        IKVTReport* report = nullptr;
        hr = CReport::Make(d, m_dsn, m_system, &report);
        if (FAILED(hr)) {
            (*out)->Release();
            *out = nullptr;
            return hr;
        }
        (*out)->m_reports.push_back(report);
    }
    return S_OK;
}

HRESULT CReportLibrary::ReportsAt(BSTR path, IKVTReportList** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    const std::string at = BstrToAnsi(path);
    if (at.empty()) return ReportFailure(IID_IKVTReportLibrary, E_INVALIDARG, "Reports are found at a library path.");
    CComObject<CReportList>* list = nullptr;
    std::string error;
    HRESULT hr = List(at, "", &list, &error);
    if (FAILED(hr)) return ReportFailure(IID_IKVTReportLibrary, hr, error);
    *pVal = list;
    return S_OK;
}

HRESULT CReportHelper::GetReport(BSTR name, IKVTReport** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    const std::string wanted = BstrToAnsi(name);
    if (wanted.empty()) return ReportFailure(IID_IKVTReportHelper, E_INVALIDARG, "A report is found by its name.");
    CComObject<CReportList>* list = nullptr;
    std::string error;
    HRESULT hr = List("", wanted, &list, &error);
    if (FAILED(hr)) return ReportFailure(IID_IKVTReportHelper, hr, error);
    _com_ptr_t<IKVTReportList> held(list, false);
    if (list->m_reports.empty())
        return ReportFailure(IID_IKVTReportHelper, E_INVALIDARG, "There is no report " + wanted + " in the library.");
    return list->get_first(pVal);
}

}  // namespace vosk::components
