// The engine's output steps, after a task's forms were rendered: the soft fonts put in front of
// the rendered PCL and its PDF made (FinishFormOutput), the filing of a PDF or a run's combined
// document in the reports portal (a descriptor beside it), the print job of an output, and the
// PDF of a PCL file from the page plan beside it (ConvertPCLTempFileToPDF).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "procpayroll/forms/w2/W2Output.h"
#include "procpayroll/quarterly/taxforms/PclToPdf.h"
#include "procpayroll/quarterly/taxforms/TaxFormProcess.h"
#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"

namespace vosk::procpayroll::quarterly {

namespace {

struct stat StatOf(const CString& path, bool& exists) {
    struct stat st {};
    exists = ::stat(path.GetString(), &st) == 0;
    return st;
}

// Values are written escaped (W2EscapeMarkup): a name with "&" or "<" cannot break a descriptor.
CString Xml(const CString& text) { return vosk::w2print::W2EscapeMarkup(text); }

struct Descriptor {
    CString jobId, title, fileName, description, co, periodBegin, periodEnd, copyType;
};

// The portal's descriptor of a document: lines joined by line feeds, none after the last.
CString DescriptorText(const Descriptor& d) {
    auto element = [](const char* name, const CString& value) {
        return CString("<") + name + ">" + Xml(value) + "</" + name + ">\n";
    };
    auto empty = [](const char* name) { return CString("<") + name + "/>\n"; };
    CString text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    text += "<Document ";
    if (!d.jobId.IsEmpty()) text += "JobID=\"" + Xml(d.jobId) + "\" ";
    text += " DocumentVersion=\"1\">\n";
    text += element("Title", d.title) + element("OriginalFileName", d.fileName) + element("Description", d.description);
    text += empty("CalendarID") + element("IsActive", "true") + element("DocumentType", "Tax Form");
    text += element("Co", d.co) + element("EffectiveDate", d.periodEnd) + empty("ExpirationDate") + empty("PassCode");
    text += element("PeriodBegin", d.periodBegin) + element("PeriodEnd", d.periodEnd) + element("FolderName", "Tax");
    text += element("LastChangeUser", "Torvik");
    text += "<DocumentAttributes>\n";
    auto attribute = [&](const char* name, const CString& value) {
        return CString("\t<DocumentAttribute>\n\t\t<AttributeName>") + name + "</AttributeName>\n\t\t<AttributeValue>" +
               Xml(value) + "</AttributeValue>\n\t</DocumentAttribute>\n";
    };
    text += attribute("Category", "Tax Form") + attribute("Copy Type", d.copyType);
    text += "</DocumentAttributes>\n</Document>";
    return text;
}

// Writes the descriptor to "<portal>/<new GUID>.xml"; a file that cannot be made is passed over.
void WriteDescriptor(const CString& portal, const Descriptor& d) {
    const CString path = portal + "/" + CreateGuid() + ".xml";
    std::ofstream out(path.GetString(), std::ios::binary | std::ios::trunc);
    if (!out) return;
    const CString text = DescriptorText(d);
    out.write(text.GetString(), text.GetLength());
}

CString Folder(IDispatch* system, const char* role) {
    return Text(Use(Object(Use(Object(Use(IDispatchPtr(system)), "FileLocations")), "ItemByKey", {Var(role)})), "Folder");
}

// A portal folder as its file location gives it (with its trailing separator), without it.
CString WithoutSeparator(CString folder) {
    while (folder.Right(1) == "/") folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

// The first day of the period a task of `frequency` ends on `end`.
COleDateTime PeriodBegin(const CString& frequency, const COleDateTime& end) {
    if (frequency == "A") {
        COleDateTime d(static_cast<DATE>(end) - 365);
        for (int i = 0; i < 10 && d.GetDay() != 1; ++i) d = COleDateTime(static_cast<DATE>(d) + (d.GetDay() > 25 ? 1 : -1));
        return d;
    }
    if (frequency == "Q") return FirstDayInQuarter(end);
    if (frequency == "M") {
        COleDateTime d;
        d.SetDate(end.GetYear(), end.GetMonth(), 1);
        return d;
    }
    if (frequency == "W") return COleDateTime(static_cast<DATE>(end) - 7);
    return end;
}

CString Submit(IDispatch* job, const char* jobClass, const CString& co, const CPropertiesBlock& props,
               const CString& predecessor) {
    return VarText(Call(Use(IDispatchPtr(job)), "SubmitJob",
                        {Var(jobClass), Var(co), Var(props.Pack()), LongVar(0), Var(predecessor), Var("active")}));
}

}  // namespace

CString CTaxFormProcess::FinishFormOutput(const CString& formCode, const CString& contentFile, const CString& pdfPathIn,
                                          const CString& softFontFileIn, IDispatch* job) {
    CPropertiesBlock props(Text(Use(IDispatchPtr(job)), "Properties"), 10, 0, 1);
    int collate = props.GetValueBool("CollateForms");
    int portal = props.GetValueBool("DocumentsPortal");
    if (props.GetValueBool("includeReports")) portal = 0;
    CString softFontFile = softFontFileIn, pdfPath = pdfPathIn;
    bool ownFonts = false;
    if (props.GetValueBool("Reprint")) {
        collate = 0;
        if (softFontFile.IsEmpty()) {
            // A reprint's content comes without its fonts: it gets a file of its own to put first.
            softFontFile = AppendSoftFonts(Text(Use(Object(Use(Object(Use(m_system), "FileLocations")), "ItemByKey",
                                                             {Var("Temp")})),
                                                "Path"));
            ownFonts = true;
        }
    }

    CString lower = contentFile;
    lower.MakeLower();
    if (!softFontFile.IsEmpty() && lower.Right(3) != "pdf") {
        IDispatchPtr temp = Object(Use(Object(Use(m_system), "FileLocations")), "ItemByKey", {Var("Temp")});
        CString work = Text(Use(temp), "Path");
        std::remove(work);
        work = work.Left(work.GetLength() - 3) + "pcl";
        const CString fontCopy = Text(temp, "Path");
        CopyFileWithRetry(softFontFile, TRUE, fontCopy, FALSE);
        if (ownFonts) std::remove(softFontFile);
        const bool joined = CopyFileWithRetry(fontCopy, TRUE, work, TRUE) && CopyFileWithRetry(contentFile, TRUE, work, TRUE);
        std::remove(fontCopy);
        if (!joined) {
            // The rendered forms are kept where they are: a document of fonts alone is no PDF.
            Error("The print file " + contentFile + " cannot be put behind its fonts in " + work +
                  ": it is kept as it is and no PDF is made of it.");
            std::remove(work);
        } else {
            try {
                vosk::forms::JoinPlansBeside({fontCopy.str(), contentFile.str()}, work.str());
            } catch (const vosk::forms::CanvasError& e) {
                Error("The page plan of " + contentFile + " cannot go with " + work + ": " + CString(e.what()));
            }
            std::remove(contentFile);
            vosk::forms::RemovePlanBeside(contentFile.str());
            if (ConvertPCLTempFileToPDF(work, pdfPath)) {
                std::remove(work);
                vosk::forms::RemovePlanBeside(work.str());
            }
        }
    } else if (ownFonts) {
        std::remove(softFontFile);
    }

    if (portal == 1 && collate == 0) {
        CString pathTemplate = props.GetValue("PDF_Path");
        const CString portalFolder = Folder(m_system, "ReportsPortal");
        if (!portalFolder.IsEmpty()) pathTemplate = portalFolder;
        const CString copyType = Text(Use(GetTask()), "CopyType");
        BuildOutputPath(GetCompany(), formCode, copyType, m_periodEnd, pathTemplate);
        const CString description = Text(Use(m_taskDef), "Description");
        Descriptor d;
        d.title.Format("%s %s (%s)", description.GetString(), m_periodEnd.Format("%Y%m%d").GetString(), copyType.GetString());
        const int slash = pdfPath.ReverseFind('/');
        d.fileName = slash < 0 ? pdfPath : pdfPath.Mid(slash + 1);
        d.periodBegin = PeriodBegin(Text(m_task, "Frequency"), m_periodEnd).Format("%m/%d/%Y");
        d.periodEnd = m_periodEnd.Format("%m/%d/%Y");
        d.description.Format("%s for the period ending %s for company %s.", description.GetString(),
                             d.periodEnd.GetString(), Text(Use(GetCompany()), "Co").GetString());
        d.co = Text(job, "Co");
        d.copyType = copyType;
        WriteDescriptor(WithoutSeparator(portalFolder), d);
    }
    return CString();
}

CString CTaxFormProcess::PublishToReportsPortal(const CString& pclFile, int convert, const CString& predecessorIn,
                                                IDispatch* job) {
    const CString portalFolder = Folder(m_system, "ReportsPortal");
    if (portalFolder.IsEmpty()) return CString();
    CPropertiesBlock props(Text(Use(IDispatchPtr(job)), "Properties"), 10, 0, 1);
    const CString copyType = props.GetValue("copyType"), taxCode = props.GetValue("taxCode");
    CString outputFolder = BuildOutputPath(GetCompany(), "TAX", copyType, m_periodEnd, portalFolder);
    if (outputFolder.IsEmpty()) outputFolder = pclFile.Left(pclFile.ReverseFind('/') + 1);
    const CString co = Text(Use(GetCompany()), "Co"), end = m_periodEnd.Format("%Y%m%d");
    CString pdfName;
    if (taxCode.IsEmpty())
        pdfName.Format("%s_%s_%s.pdf", co.GetString(), copyType.GetString(), end.GetString());
    else
        pdfName.Format("%s_%s_%s_%s.pdf", co.GetString(), copyType.GetString(), end.GetString(), taxCode.GetString());
    const CString pdfPath = outputFolder + pdfName;
    CString predecessor = predecessorIn;
    if (convert == 1) {
        CPropertiesBlock convertProps(nullptr, 10, 0, 1);
        convertProps.SetAt("Command", "ConvertPCLToPDF");
        convertProps.SetAt("Input", pclFile);
        convertProps.SetAt("Output", pdfPath);
        predecessor = Submit(job, "FileHandler", "", convertProps, predecessor);
    }
    Descriptor d;
    d.jobId = predecessor;
    d.title.Format("%s %s - %s", co.GetString(), end.GetString(), copyType.GetString());
    if (!taxCode.IsEmpty()) d.title += " " + taxCode;
    d.fileName = pdfName;
    d.periodEnd = d.periodBegin = m_periodEnd.Format("%m/%d/%Y");
    d.description.Format("Tax documents for the period ending %s for company %s.", d.periodEnd.GetString(), co.GetString());
    d.co = Text(job, "Co");
    d.copyType = copyType;
    WriteDescriptor(WithoutSeparator(portalFolder), d);
    return predecessor;
}

CString CTaxFormProcess::SubmitPrintJob(const CString& outputFile, const CString& printer, IDispatch* job,
                                        const CString& predecessor) {
    CPropertiesBlock props(Text(Use(IDispatchPtr(job)), "Properties"), 10, 0, 1);
    const int pdf = props.GetValueBool("PDF"), collate = props.GetValueBool("CollateForms");
    const int portal = props.GetValueBool("DocumentsPortal");
    if (pdf && !collate) {
        std::remove(outputFile);
        vosk::forms::RemovePlanBeside(outputFile.str());
        return predecessor;
    }
    if (pdf) return predecessor;
    CPropertiesBlock print(nullptr, 10, 0, 1);
    print.SetAt("Command", "Print");
    print.SetAt("Input", outputFile);
    print.SetAt("Output", printer);
    print.SetAtBool("Delete", portal == 0);
    print.SetAtBool("SourceRequired", 0);
    return Submit(job, "PrintDocuments.Net", Text(job, "Co"), print, predecessor);
}

BOOL CTaxFormProcess::ConvertPCLTempFileToPDF(CString pclPath, CString& pdfPath) {
    Info("Converting PCL Temp File to PDF: " + pclPath);
    if (pdfPath.IsEmpty()) {
        Info("Fixing up filename.");
        pdfPath = pclPath.Left(pclPath.GetLength() - 4) + ".pdf";
    }
    BOOL converted = FALSE;
    try {
        CConvertPCLtoPDFHlpr helper;
        converted = helper.ConvertPCLtoPDF(pclPath, pdfPath, FALSE, m_progress);
        if (converted) Info("Conversion Successful.");
    } catch (const _com_error&) {
        Info("Caught Exception Converting PCL to PDF.");
    }
    if (!converted) {
        Error("Conversion of PCL file to PDF failed!  " + pclPath);
        return FALSE;
    }
    bool exists = false;
    const struct stat st = StatOf(pdfPath, exists);
    if (!exists) {
        Warning("Output PDF file not found: " + pdfPath);
        return FALSE;
    }
    if (st.st_size == 0) {
        Warning("Zero length converted PDF file detected: " + pdfPath);
        return FALSE;
    }
    CString line;
    line.Format("Converted PCL file '%s' to PDF file: %s", pclPath.GetString(), pdfPath.GetString());
    Info(line);
    return TRUE;
}

}  // namespace vosk::procpayroll::quarterly
