// The two outputs of a new-hire batch: a file written by a filing specification in a queued
// "SpecRunner" job, or a report queued through the system's report helper.
#include "procpayroll/filing/newhire/NewHireOutput.h"

#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/files.h"
#include "outside/kvtmisc/settings.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/com/bstr.h"
#include "procpayroll/filing/newhire/NewHire.h"

using vosk::procpayroll::Call;
using vosk::procpayroll::Has;
using vosk::procpayroll::Long;
using vosk::procpayroll::Object;
using vosk::procpayroll::ProcessorFrame;
using vosk::procpayroll::Put;
using vosk::procpayroll::Text;
using vosk::procpayroll::Use;
using vosk::procpayroll::Var;


namespace {

using vosk::procpayroll::filing::FolderPrefix;
using vosk::procpayroll::filing::FreeNumberedName;

bool FileExists(const CString& name) { return CheckFileExists(name) != FALSE; }

// The path of the system's folder "Temp". The installation's folders name it as their Folder (their
// path of "Temp" is a new temporary file in it).
CString TempFolder(IDispatch* system) {
    IDispatchPtr folders = Object(system, "directories");
    IDispatchPtr temp = Object(Use(folders), "ItemByKey", {Var("Temp")});
    return Text(Use(temp), Has(temp, "Folder") ? "Folder" : "path");
}

// The description of a COM error, for a message.
CString Described(const _com_error& e) {
    CString text = GetErrorStringFromException(e);
    text.TrimRight("\r\n");
    return text;
}

// The report helper's report of that name; null when the helper has none.
IDispatchPtr GetReport(IDispatch* helper, const CString& name) {
    try {
        return Object(helper, "GetReport", {Var(name)});
    } catch (const _com_error&) {
        return nullptr;
    }
}

_variant_t NoObject() {
    _variant_t v;
    v.vt = VT_DISPATCH;
    v.pdispVal = nullptr;
    return v;
}

}  // namespace

bool CNewHire::PrepareFile(ProcessorFrame& frame, RunValues& run) {
    IDispatch* system = frame.System();
    FileJob& file = run.file;
    try {
        CString category = stepName;
        category.MakeUpper();
        CString filter;
        filter.Format("category = '%s' and startdate <= getdate() AND enddate >= getdate()", category.GetString());
        IDispatchPtr specs = Object(system, "specs", {Var(filter), Var("ORDER BY Label")});
        IDispatchPtr spec = Object(Use(specs), "ItemByKey", {Var(run.outputName)});
        file.specId = Text(Use(spec), "specId");
        if (file.specId.IsEmpty()) {
            // A job without its specification could only fail.
            frame.Error("No specId attached to this " + stepName + ".");
            frame.Fail();
            return false;
        }
        frame.Item("Mode: Output to File");
        frame.Item("Obtaining Electronic Spec to Run");
        file.options = CPropertiesBlock(Text(Use(run.setup), "options"), 10, 0, 1);
        frame.Item("Determining Output Location");
        CString name = file.options.GetValue("file");
        CString path = file.options.GetValue("path");
        if (path.IsEmpty()) path = TempFolder(system);
        vosk::procpayroll::filing::TokenMap tokens(10);
        vosk::procpayroll::filing::FillTokens(tokens, run.now, frame.Dsn());
        // The tokens are replaced first, so the numbering looks at the names the files will have.
        file.folder = FolderPrefix(path);
        ReplaceParams(file.folder, tokens);
        name.Trim();
        ReplaceParams(name, tokens);
        file.file = name;
    } catch (const _com_error&) {
        frame.Error("Invalid Spec or No Spec Found");
        frame.Fail();
        return false;
    }
    return true;
}

CString CNewHire::NameFile(ProcessorFrame& frame, const RunValues& run,
                           const std::function<bool(const CString&)>& taken) {
    if (!run.file.file.IsEmpty()) return run.file.folder + run.file.file;
    const CString stem = run.file.folder + stepName + run.now.Format("%Y%m%d");
    const CString name = FreeNumberedName(stem, ".txt", taken);
    if (name.IsEmpty())
        frame.Error("Unable to name the output file: " + stem + "01.txt to " + stem +
                    "98.txt are all taken already.");
    return name;
}

CString CNewHire::FileJobProperties(ProcessorFrame& frame, const RunValues& run, const CString& fileName) {
    const CPropertiesBlock& props = frame.Properties();
    CPropertiesBlock options = run.file.options;
    frame.Item("Output File: " + fileName);
    options.SetAt("filename", fileName);
    options.SetAt("newhirebatch", run.batch);
    options.SetAt("newhiresetupcode", run.setupCode);
    options.SetAt("specid", run.file.specId);
    if (run.isEVS) {
        options.SetAtBool("EVS_Paid", props.GetValueBool("EVS_Paid"));
        for (const char* key : {"EVS_SB", "EVS_CompanySet", "EVS_StatusType", "EVS_SingleCompany"})
            options.SetAt(key, props.GetValue(key));
    }
    frame.Item(stepName + " Batch: " + run.batch);
    frame.Item(stepName + "Setup: " + run.setupCode);
    frame.Item("Spec: " + run.file.specId);
    frame.Item("Submitting Spec Runner Job");
    return options.Pack();
}

void CNewHire::OutputToFile(ProcessorFrame& frame, const RunValues& run) {
    try {
        const CString name = NameFile(frame, run, FileExists);
        if (name.IsEmpty()) return;
        const CString properties = FileJobProperties(frame, run, name);
        IDispatchPtr queue = Object(frame.System(), "jobQueue");
        Call(Use(queue), "SubmitJob",
             {Var("SpecRunner"), Var(run.outputCompany), Var(properties), _variant_t(LONG(0)), Var(""),
              Var("active")});
    } catch (const _com_error&) {
        frame.Error("Invalid Spec or No Spec Found");
    }
}

void CNewHire::OutputReport(ProcessorFrame& frame, const RunValues& run) {
    IDispatch* system = frame.System();
    frame.Info("Mode: Report");
    frame.Info("Getting Report Helpers");
    LONG pdf = 0;
    CString printer, pdfPath;
    try {
        if (!run.setupCode.IsEmpty()) {
            CPropertiesBlock options(Text(Use(run.setup), "options"), 10, 0, 1);
            pdf = options.GetValueLong("pdf");
            printer = options.GetValue("printer");
            pdfPath = options.GetValue("pdfPath");
            frame.Info("Printer:\t" + printer);
        }
        IDispatchPtr helper = Object(system, "reportHelper");
        CString line;
        line.Format("%s Report: %s", stepName.GetString(), run.outputName.GetString());
        frame.Item(line);
        IDispatchPtr report = GetReport(Use(helper), run.outputName);
        if (!report) {
            frame.Warning("Error getting adhoc report");
            return;
        }
        IDispatchPtr definition = Object(report, "definition");
        const CString formulas = Text(Use(definition), "additionalFormulas");
        const CString key = "YYY" + stepName + "ReportDate";
        if (formulas.Find(key) >= 0) {
            frame.Info("Setting the new hire report date...");
            frame.Info("New Hire Reported Date is " + run.batch);
            CPropertiesBlock block(formulas, 10, 0, 1);
            block.SetAt(key, run.batch);
            Put(definition, "additionalFormulas", Var(block.Pack()));
        } else {
            frame.Item("Did not find " + key + " in additional formulas.");
        }
        frame.Info("Running the report...");
        if (pdf != 0) {
            frame.Item("Printing to PDF");
            printer = "Corvanta PDF";
            CString folder;
            if (pdfPath.IsEmpty()) {
                folder = TempFolder(system);
                frame.Item("Report being output Corvanta Temp Directory");
            } else {
                frame.Item("Report output directory: " + pdfPath + "\n");
                folder = FolderPrefix(pdfPath);
            }
            const CString stem = folder + COleDateTime::GetCurrentTime().Format("NewHire%Y%m%d");
            const CString fileName = FreeNumberedName(stem, ".pdf", FileExists);
            if (fileName.IsEmpty()) {
                frame.Error("Unable to name the report's PDF file: " + stem + "01.pdf to " + stem +
                            "98.pdf all exist already.");
                return;
            }
            frame.Item("PDF Filename: " + fileName);
            Put(definition, "exportFormat", Var("PDF"));
            Put(definition, "exportFileName", Var(fileName.Mid(folder.GetLength())));
            Put(definition, "exportOptionA", _variant_t(LONG(1)));
            Put(definition, "useExportDirectory", _variant_t(LONG(pdfPath.IsEmpty() ? 0 : 1)));
            Put(definition, "exportOptionB", _variant_t(LONG(1)));
            Put(definition, "exportDirectory", Var(pdfPath.IsEmpty() ? CString() : folder));
        } else if (printer.IsEmpty() && run.outputName == "KVT_7201") {
            printer = GetDefaultCorvantaPrinter();
        }
        IDispatchPtr company;
        if (!run.outputCompany.IsEmpty()) {
            // A code that names no company runs the report over every company, as a failing
            // lookup does: the report is never left unqueued.
            try {
                company = Object(system, "GetEntity", {Var("VoskCompany.Company"), Var(run.outputCompany), _variant_t(LONG(0))});
                if (company && Has(company, "IsNewObject") && Long(company, "IsNewObject") != 0) company = nullptr;
            } catch (const _com_error&) {
                company = nullptr;
            }
            if (!company)
                frame.Warning("Invalid Company Code: " + run.outputCompany + "\nRunning Report Without Company Filter.");
        }
        IDispatch* job = nullptr;
        frame.Job()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&job));
        IDispatchPtr jobHeld(job, false);
        Call(report, "Submit",
             {company ? _variant_t(static_cast<IDispatch*>(company)) : NoObject(), Var(printer),
              jobHeld ? _variant_t(static_cast<IDispatch*>(jobHeld)) : NoObject()});
        frame.Info("Report job submitted.");
        frame.Info("Report will print on the " + printer + " printer.");
    } catch (const _com_error& e) {
        frame.Warning("Error trying to run report. " + Described(e));
    }
}
