// The filing dispatcher's run: its properties, package mode, the task selection and what every
// path shares (FilingDispatch.h).
#include "procpayroll/filing/dispatch/FilingDispatch.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "outside/kvtmisc/errors.h"
#include "platform/com/bstr.h"
#include "procpayroll/filing/RunProperties.h"

using vosk::procpayroll::Call;
using vosk::procpayroll::Long;
using vosk::procpayroll::Object;
using vosk::procpayroll::ProcessorFrame;
using vosk::procpayroll::Text;
using vosk::procpayroll::Use;
using vosk::procpayroll::Var;

namespace {

_variant_t DateVar(DATE d) { return _variant_t(d, VT_DATE); }
_variant_t LongVar(long v) { return _variant_t(static_cast<LONG>(v)); }

}  // namespace

void CFilingDispatch::Run(ProcessorFrame& frame) {
    m_frame = &frame;
    job = frame.Job();
    progress = frame.Progress();
    system = frame.System();
    try {
        Dispatch();
    } catch (const Stop&) {
        frame.Fail();
    } catch (const _com_error& e) {
        frame.Error(GetErrorStringFromException(e));
        frame.Fail();
    } catch (CException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error(text);
        frame.Fail();
    }
}

void CFilingDispatch::Dispatch() {
    ProcessorFrame& frame = *m_frame;
    m_temp = Object(Use(Object(system, "FileLocations")), "ItemByKey", {Var("Temp")});
    if (!m_temp) _com_issue_error(E_POINTER);
    frame.Start("Quarterly Processing");

    const CString text = OwnProperties();
    frame.Info(text);
    CPropertiesBlock props(text, 10, 0, 1);
    periodEnd = COleDateTime(props.GetValueDate("periodEnd"));
    filter = props.GetValue("filter");
    jobCompany = frame.JobCo();
    copyType = props.GetValue("copyType");
    taskCode = props.GetValue("taskCode");
    taxCode = props.GetValue("taxCode");
    printer = props.GetValue("printer");
    includeDone = props.GetValueBool("includeDone");
    includeLocal = props.GetValueBool("includeLocal");
    coSet = props.GetValue("CoSet");
    collateForms = props.GetValueBool("CollateForms");
    includeReports = props.GetValueBool("includeReports");
    mode = props.GetValue("Mode");
    package = props.GetValue("package");
    pdf = props.GetValueBool("PDF");
    documentsPortal = props.GetValueBool("DocumentsPortal");
    // Only the members change: the children's blocks start from the job's own text.
    packageMode = mode == "Packages";
    if (packageMode) collateForms = includeReports = includeLocal = 1;

    // Every numbered key is read: a company/copy-type pair does not end the scan.
    for (int i = 0; i < CEFileDispatchJobData::kMaxTasks; ++i) {
        CString key;
        key.Format("TaskId%i", i);
        const CString id = props.GetValue(key);
        if (!id.IsEmpty()) taskIds.push_back(id);
        CString co, copy;
        co.Format("Co%i", i);
        copy.Format("Copy%i", i);
        const CString pairCo = props.GetValue(co), pairCopy = props.GetValue(copy);
        if (!pairCo.IsEmpty() && !pairCopy.IsEmpty()) {
            pairCompanies.push_back(pairCo);
            pairCopyTypes.push_back(pairCopy);
        }
    }

    m_taxTasks = Object(system, "TaxTasks");
    if (packageMode && PackageSteps()) return;

    if (taskIds.empty()) {
        m_tasks = Object(Use(m_taxTasks), "GetTaskList",
                         {Var(""), Var(jobCompany), DateVar(periodEnd), LongVar(filter == "Full Tax Service Only"),
                          LongVar(filter == "Mini Tax Service Only"), LongVar(filter == "Non Tax Service Only"),
                          LongVar(includeDone), LongVar(includeLocal), Var(coSet), Var(taskCode), Var(copyType),
                          Var(taxCode)});
        CString found;
        found.Format("Found %d Tasks.", static_cast<int>(Long(Use(m_tasks), "Count")));
        frame.Info(found);
    }
    Step(10);
    // The path is chosen by the copy type's exact name, while the task selection compares names
    // without letter case: "efile" would select the e-file tasks and send them down the form path,
    // where nothing files them. A copy type named so is refused.
    for (const char* known : {"EFile", "MagMedia"}) {
        if (copyType.CompareNoCase(known) == 0 && copyType != known) {
            frame.Error("The copy type \"" + copyType +
                        "\" is not one the dispatcher knows: copy types are written exactly, as \"" + known +
                        "\". Nothing was queued.");
            throw Stop{};
        }
    }
    if (IsFileCopyType()) {
        EFilePath();
    } else {
        FormPath();
        Collate();
    }
    frame.Item("Finished");
    frame.EndWith(0);
}

bool CFilingDispatch::PackageSteps() {
    ProcessorFrame& frame = *m_frame;
    frame.Info("Running in Package Mode");
    frame.Info("Loading Tasks...");
    IDispatchPtr tasks = Object(Use(m_taxTasks), "packageTasks",
                                {Var(jobCompany), DateVar(periodEnd), LongVar(filter == "Full Tax Service Only"),
                                 LongVar(filter == "Mini Tax Service Only"), LongVar(filter == "Non Tax Service Only"),
                                 LongVar(includeDone), Var(coSet), Var(package), Var(copyType), LongVar(1)});
    frame.Info("... Done");
    const LONG count = Long(Use(tasks), "Count");
    std::vector<IDispatchPtr> selected;
    for (LONG i = 0; i < count; ++i) selected.push_back(Object(tasks, "ItemByIx", {LongVar(i)}));

    frame.Info("Checking Copy Types...");
    std::vector<CString> types;
    auto addType = [&](const CString& t) {
        for (const CString& have : types)
            if (have == t) return;
        types.push_back(t);
    };
    if (!copyType.IsEmpty())
        addType(copyType);
    else if (!pairCopyTypes.empty())
        for (const CString& t : pairCopyTypes) addType(t);
    else
        for (const IDispatchPtr& task : selected) addType(Text(Use(task), "copyType"));
    if (copyType.IsEmpty() && types.size() == 1) copyType = types.front();
    frame.Info("... Done");

    if (types.size() >= 2) {
        frame.Info("Submitting child FilingDispatch jobs...");
        for (const CString& type : types) {
            CPropertiesBlock block(OwnProperties(), 10, 0, 1);
            block.SetAt("copyType", type);
            block.SetAt("PropertiesFile", "");
            Submit("FilingDispatch", jobCompany, PrepareChildProperties(block.Pack()), "");
        }
        frame.Item("Finished");
        frame.EndWith(0);
        return true;
    }

    frame.Info("Building Task List...");
    for (const IDispatchPtr& task : selected) {
        bool wanted = pairCompanies.empty();
        const CString co = Text(Use(task), "co"), type = Text(task, "copyType");
        for (std::size_t k = 0; !wanted && k < pairCompanies.size(); ++k)
            wanted = pairCompanies[k] == co && pairCopyTypes[k] == type;
        if (wanted) taskIds.push_back(Text(task, "taskId"));
    }
    frame.Info("... Done");
    return false;
}

long CFilingDispatch::TaskCount() {
    return m_tasks ? Long(m_tasks, "Count") : static_cast<long>(taskIds.size());
}

void CFilingDispatch::VisitTasks(const std::function<void(IDispatch* task, bool reset)>& visit) {
    const long n = TaskCount();
    for (long i = 0; i < n; ++i) {
        IDispatchPtr task = m_tasks ? Object(m_tasks, "ItemByIx", {LongVar(i)})
                                    : Object(Use(m_taxTasks), "GetEntity",
                                             {Var("VoskSystem.STaxTask"), Var(taskIds[i]), LongVar(0)});
        // Only the exact "Reset" marks a task taken back.
        visit(Use(task), Text(task, "status").Left(5) == "Reset");
    }
}

CString CFilingDispatch::OwnProperties() {
    CString text, error;
    if (!vosk::procpayroll::filing::RunProperties(job, text, error)) {
        m_frame->Error(error);
        throw Stop{};
    }
    return text;
}

CString CFilingDispatch::PrepareChildProperties(const CString& packed) {
    CPropertiesBlock block(packed, 10, 0, 1);
    block.SetAt("PropertiesFile", "");
    const CString text = block.Pack();
    if (text.GetLength() < kInlineLimit) return text;
    const CString file = TryNewTempFile();
    bool written = false;
    {
        std::ofstream out;
        if (!file.IsEmpty()) out.open(file.GetString(), std::ios::binary | std::ios::trunc);
        written = out && out.write(text.GetString(), text.GetLength()) && out.flush();
    }
    if (file.IsEmpty() || !written) Fail2("Failed to save job properties file.", file);
    CPropertiesBlock pointer;
    pointer.SetAt("PropertiesFile", file);
    return pointer.Pack();
}

CString CFilingDispatch::Submit(const char* jobClass, const CString& company, const CString& text,
                                const CString& waitList) {
    BSTR cls = vosk::AllocBstrFromAnsi(jobClass);
    BSTR co = vosk::AllocBstrFromAnsi(company.GetString());
    BSTR props = vosk::AllocBstrFromAnsi(text.GetString());
    BSTR deps = vosk::AllocBstrFromAnsi(waitList.GetString());
    BSTR state = vosk::AllocBstrFromAnsi("active");
    BSTR id = nullptr;
    HRESULT hr = job->SubmitJob(cls, co, props, 0, deps, state, &id);
    for (BSTR b : {cls, co, props, deps, state}) SysFreeString(b);
    CString answer = id ? CString(vosk::BstrToAnsi(id).c_str()) : CString();
    SysFreeString(id);
    if (FAILED(hr)) _com_issue_error(hr);
    return answer;
}

CString CFilingDispatch::Folder(const char* role) {
    return Text(Use(Object(Use(Object(system, "FileLocations")), "ItemByKey", {Var(role)})), "Folder");
}

CString CFilingDispatch::NewTempFile() { return Text(Use(m_temp), "NewTempFile"); }

CString CFilingDispatch::TryNewTempFile() {
    try {
        return NewTempFile();
    } catch (const _com_error&) {
        return CString();
    }
}

CString CFilingDispatch::TempPdfName() {
    CString name = NewTempFile();
    std::remove(name);
    return name.Left(name.GetLength() - 3) + "pdf";
}

CString CFilingDispatch::PdfName(const CString& pdfPath, const CString& company, const CString& type) const {
    CString name;
    const CString end = periodEnd.Format("%Y%m%d");
    if (taxCode.IsEmpty())
        name.Format("%s%s_%s_%s.PDF", pdfPath.GetString(), company.GetString(), type.GetString(), end.GetString());
    else
        name.Format("%s%s_%s_%s_%s.PDF", pdfPath.GetString(), company.GetString(), type.GetString(), end.GetString(),
                    taxCode.GetString());
    return name;
}

void CFilingDispatch::Step(long n) {
    m_pos += n;
    m_frame->SetPos(m_pos);
}

void CFilingDispatch::Fail2(const CString& first, const CString& second) {
    m_frame->Error(first);
    m_frame->Error(second);
    throw Stop{};
}

VOSK_OBJECT_ROW(CLSID_FilingDispatch, CFilingDispatch);
