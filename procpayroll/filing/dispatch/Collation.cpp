// The collation of the form path's output files: a tax package per company (one combined PDF)
// in the documents portal's folder, with its descriptor, or in "PDF_Path"; and, unless the output
// stays in PDF files, the master file of all output files, combined and printed.
//
// Each company with output files gets one package listing every file of that company, however
// its files are spread over the list. When a final combine follows, the packages keep their input
// files and the final combine waits for them too, then deletes the files: no job deletes a file
// another still reads.
#include <filesystem>
#include <fstream>

#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/dates.h"
#include "procpayroll/filing/dispatch/FilingDispatch.h"

using vosk::procpayroll::ProcessorFrame;

namespace {

// The text with the five characters XML gives a meaning written as entities.
CString Xml(const CString& text) {
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        switch (text[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += text[i];
        }
    }
    return out;
}

CString Joined(const std::vector<CString>& ids) {
    CString out;
    for (const CString& id : ids) out += (out.IsEmpty() ? "" : ",") + id;
    return out;
}

// A file list: the names one a line, each ended by CR LF. False when it cannot be written.
bool WriteList(const CString& file, const std::vector<CString>& names) {
    if (file.IsEmpty()) return false;
    std::ofstream out(file.GetString(), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const CString& name : names) out << name.GetString() << "\r\n";
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace

void CFilingDispatch::WriteDescriptor(const CString& portal, const CString& company, const CString& combineJob) {
    const CString end = periodEnd.Format("%Y%m%d");
    const CString day = periodEnd.Format("%m/%d/%Y");
    CString package;
    package.Format("%s_%s_%s_TaxPackage.pdf", company.GetString(), end.GetString(), copyType.GetString());
    CString jobAttribute;
    if (!combineJob.IsEmpty()) jobAttribute.Format("JobID=\"%s\" ", combineJob.GetString());
    CString description;
    description.Format("Tax package for period ending %s.", end.GetString());
    CString text;
    text += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    text += "<Document " + jobAttribute + " DocumentVersion=\"1\">\n";
    text += "<Title>Tax Package for " + Xml(company) + " " + end + "</Title>\n";
    text += "<OriginalFileName>" + Xml(package) + "</OriginalFileName>\n";
    text += "<Description>" + description + "</Description>\n";
    text += "<CalendarID/>\n";
    text += "<IsActive>true</IsActive>\n";
    text += "<DocumentType>Tax</DocumentType>\n";
    text += "<Co>" + Xml(company) + "</Co>\n";
    text += "<EffectiveDate>" + day + "</EffectiveDate>\n";
    text += "<ExpirationDate/>\n";
    text += "<PassCode/>\n";
    text += "<PeriodBegin>" + FirstDayInQuarter(periodEnd).Format("%m/%d/%Y") + "</PeriodBegin>\n";
    text += "<PeriodEnd>" + day + "</PeriodEnd>\n";
    text += "<FolderName>Tax</FolderName>\n";
    text += "<LastChangeUser>Torvik</LastChangeUser>\n";
    text += "<DocumentAttributes>\n";
    text += "\t<DocumentAttribute>\n";
    text += "\t\t<AttributeName>Category</AttributeName>\n";
    text += "\t\t<AttributeValue>Tax Form</AttributeValue>\n";
    text += "\t</DocumentAttribute>\n";
    text += "\t<DocumentAttribute>\n";
    text += "\t\t<AttributeName>Copy Type</AttributeName>\n";
    text += "\t\t<AttributeValue>" + Xml(copyType) + "</AttributeValue>\n";
    text += "\t</DocumentAttribute>\n";
    text += "</DocumentAttributes>\n";
    text += "</Document>";
    // A descriptor that cannot be written is passed over: the package itself is queued.
    std::ofstream out((portal + CreateGuid() + ".xml").GetString(), std::ios::binary | std::ios::trunc);
    if (out) out.write(text.GetString(), text.GetLength());
}

void CFilingDispatch::Collate() {
    ProcessorFrame& frame = *m_frame;
    const CString jobIds = WantsOutputFiles() && !childJobIds.empty() ? Joined(childJobIds) : CString();
    const bool printing = pdf == 0 && WantsOutputFiles() && !childJobIds.empty();
    const bool finalCombine = printing && outputFiles.size() != 1;
    std::vector<CString> packageJobs;

    if ((documentsPortal || pdf) && WantsOutputFiles() && includeReports) {
        CString portal;
        if (documentsPortal) {
            frame.Item("Doing DocumentsPortal Prep");
            try {
                portal = Folder("ReportsPortal");
            } catch (const _com_error&) {
                portal.Empty();
            }
            // A folder that names no place is as unreachable as one that cannot be read.
            std::error_code ec;
            if (!portal.IsEmpty()) std::filesystem::create_directories(portal.GetString(), ec);
            if (portal.IsEmpty() || !std::filesystem::is_directory(portal.GetString(), ec)) {
                frame.Error("Unable to access ReportsPortal Path for DocumentsPortal Exports.");
                portal.Empty();
            }
        }
        const CString pdfPath = CPropertiesBlock(OwnProperties(), 10, 0, 1).GetValue("PDF_Path");
        // Without a portal folder to go to, the packages go to "PDF_Path" when there is one.
        const bool toPortal = documentsPortal && !portal.IsEmpty();
        if (toPortal || (pdf && !pdfPath.IsEmpty())) {
            std::vector<CString> companies;
            for (const CString& c : outputCompanies) {
                bool seen = c.IsEmpty();  // a task-code batch's file belongs to no company's package
                for (const CString& have : companies) seen = seen || have == c;
                if (!seen) companies.push_back(c);
            }
            for (const CString& company : companies) {
                frame.Item((toPortal ? "Documents Portal for Company " : "Collation for Company ") + company);
                const CString list = NewTempFile();
                std::vector<CString> files;
                for (std::size_t i = 0; i < outputFiles.size(); ++i)
                    if (outputCompanies[i] == company) files.push_back(outputFiles[i]);
                if (!WriteList(list, files)) continue;
                for (const CString& f : files) frame.Info("Print file " + f);
                CString package;
                package.Format("%s_%s_%s_TaxPackage.pdf", company.GetString(), periodEnd.Format("%Y%m%d").GetString(),
                               copyType.GetString());
                CPropertiesBlock block;
                block.SetAt("PdfFileList", list);
                block.SetAt("Filename", (toPortal ? portal : pdfPath) + package);
                block.SetAt("Output", "");
                block.SetAtBool("DeleteFiles", !finalCombine);
                block.SetAtBool("Sort", FALSE);
                block.SetAt("Desc", "Creating documents portal file.");
                const CString id = Submit("CombinePdfForms.Net", company, PrepareChildProperties(block.Pack()), jobIds);
                packageJobs.push_back(id);
                if (toPortal) WriteDescriptor(portal, company, id);
            }
        }
    }

    if (!printing) return;
    CString master = TempPdfName();
    const CString list = TryNewTempFile();
    if (!WriteList(list, outputFiles))
        Fail2("Unable to create InputList file for FileHandler(Move) job.",
              "Please verify that the Torvik TEMP directory is correct and is not full.");
    frame.Info("File list " + list);
    frame.Info("Master File " + master);
    for (const CString& f : outputFiles) frame.Info("Print file " + f);
    CString waitList = jobIds;
    if (finalCombine) {
        std::vector<CString> waits = childJobIds;
        waits.insert(waits.end(), packageJobs.begin(), packageJobs.end());
        CPropertiesBlock block;
        block.SetAt("PdfFileList", list);
        block.SetAt("Filename", master);
        block.SetAt("Output", "");
        block.SetAtBool("DeleteFiles", TRUE);
        block.SetAtBool("Sort", FALSE);
        waitList = Submit("CombinePdfForms.Net", "", PrepareChildProperties(block.Pack()), Joined(waits));
    } else {
        master = outputFiles.front();
    }
    const CString tail = master.Right(3);
    CPropertiesBlock print;
    if (tail == "PDF" || tail == "pdf") {
        print.SetAt("Input", master);
        print.SetAt("Output", printer);
        print.SetAtBool("Delete", TRUE);
        Submit("PrintDocuments.Net", "", PrepareChildProperties(print.Pack()), waitList);
    } else {
        print.SetAt("Command", "Print");
        print.SetAt("Input", master);
        print.SetAt("Output", printer);
        print.SetAt("Delete", "0");
        print.SetAt("SourceRequired", "");
        Submit("FileHandler", "", PrepareChildProperties(print.Pack()), waitList);
    }
}
