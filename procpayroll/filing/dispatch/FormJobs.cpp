// The form path of the filing dispatcher: "QtrTask" form jobs per run of tasks of one company, or
// per task code in batches of 1,000, and the "PayrollReportRunner" jobs before and after each
// company's forms. Each job's id and each output file (with its company) is recorded for the
// collation that follows (Collation.cpp).
//
// A batch's block is the dispatcher's own block without its task keys ("TaskId<n>", read by the
// form job as its own "taskId<n>") and without an "OutputFile", then the batch's task keys from
// "taskId0" on and, when output files are wanted, its "OutputFile": a batch never carries a key
// of another batch or of the dispatcher's selection.
#include <cctype>
#include <cstdio>

#include "procpayroll/filing/dispatch/FilingDispatch.h"

using vosk::procpayroll::ProcessorFrame;
using vosk::procpayroll::Text;

namespace {

constexpr int kTaskCodeBatch = 1000;

bool IsTaskKey(const CString& key) {
    if (key.GetLength() <= 6 || key.Left(6).CompareNoCase("taskId") != 0) return false;
    for (int i = 6; i < key.GetLength(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(key[i]))) return false;
    return true;
}

// The list "A, B, C, " without its last two characters.
CString Listed(const CString& list) { return list.Left(list.GetLength() - 2); }

}  // namespace

CString CFilingDispatch::SubmitReportJob(const CString& company, const CString& file, bool pre, const CString& type) {
    m_frame->Info("Submit reports, output to " + file);
    const int month = periodEnd.GetMonth();
    CPropertiesBlock block;
    block.SetAt("ReportPrinter", printer);
    block.SetAtBool("WithTaxFiling", TRUE);
    block.SetAt("TaxFilingCopyType", type);
    block.SetAtBool("TaxFilingMth", TRUE);
    block.SetAtBool("TaxFilingQtr", month % 3 == 0);
    block.SetAtBool("TaxFilingAnn", month == 12);
    block.SetAtBool("PreTaxFiling", pre);
    block.SetAtBool("PostTaxFiling", !pre);
    block.SetAtDate("TaxFilingEnd", periodEnd);
    block.SetAt("TaxFilingReportsFile", file);
    block.SetAtBool("ForcePDF", TRUE);
    block.SetAt("PropertiesFile", "");
    return Submit("PayrollReportRunner", company, block.Pack(), "");
}

void CFilingDispatch::FormPath() {
    m_frame->SetMax(TaskCount());
    m_pos = 0;
    m_frame->SetPos(0);
    if (!taskCode.IsEmpty() && !packageMode)
        ByTaskCode();
    else
        ByCompany();
}

namespace {

// The dispatcher's block as every batch starts from it.
CPropertiesBlock BatchBase(const CString& own) {
    CPropertiesBlock block(own, 10, 0, 1);
    for (int i = block.GetCount() - 1; i >= 0; --i) {
        const CString key = block.GetKeyAt(i);
        if (IsTaskKey(key) || key.CompareNoCase("OutputFile") == 0) block.RemoveKey(key);
    }
    return block;
}

}  // namespace

void CFilingDispatch::ByCompany() {
    ProcessorFrame& frame = *m_frame;
    frame.Action("Producing tax filing jobs by company");
    const CString own = OwnProperties();
    const CString pdfPath = CPropertiesBlock(own, 10, 0, 1).GetValue("PDF_Path");
    CPropertiesBlock batch = BatchBase(own);
    CString company, codes, companyType;
    int n = 0;
    auto flush = [&] {
        if (includeReports) {
            const CString name = TempPdfName();
            AddOutputFile(name, company);
            AddChildJobId(SubmitReportJob(company, name, true, copyType));
        }
        if (WantsOutputFiles()) {
            // A company's file is named by that company's own copy type.
            CString name = TempPdfName();
            if (pdf) name = PdfName(pdfPath, company, companyType);
            AddOutputFile(name, company);
            batch.SetAt("OutputFile", name);
        }
        frame.Item("Company " + company);
        frame.Info(Listed(codes));
        AddChildJobId(Submit("QtrTask", company, PrepareChildProperties(batch.Pack()), ""));
        if (includeReports) {
            const CString name = TempPdfName();
            AddOutputFile(name, company);
            AddChildJobId(SubmitReportJob(company, name, false, copyType));
        }
    };
    VisitTasks([&](IDispatch* task, bool reset) {
        Step(1);
        if (reset) return;
        const CString co = Text(task, "co");
        if (company.IsEmpty()) company = co;
        if (co != company) {
            flush();
            batch = BatchBase(own);
            codes.Empty();
            company = co;
            n = 0;
        }
        if (n == 0) companyType = Text(task, "copyType");
        CString key;
        key.Format("taskId%i", n);
        batch.SetAt(key, Text(task, "taskId"));
        codes += Text(task, "taskCode") + ", ";
        ++n;
    });
    if (n > 0) flush();
}

void CFilingDispatch::ByTaskCode() {
    ProcessorFrame& frame = *m_frame;
    frame.Action("Produce Task Code " + taskCode);
    const CString own = OwnProperties();
    const CString pdfPath = CPropertiesBlock(own, 10, 0, 1).GetValue("PDF_Path");
    CPropertiesBlock batch = BatchBase(own);
    CString companies;
    int n = 0;
    VisitTasks([&](IDispatch* task, bool reset) {
        Step(1);
        if (reset) return;
        CString key;
        key.Format("taskId%i", n);
        batch.SetAt(key, Text(task, "taskId"));
        const CString co = Text(task, "co");
        companies += co + ", ";
        if (++n < kTaskCodeBatch) return;
        if (WantsOutputFiles()) {
            CString name = NewTempFile();
            std::remove(name);
            if (pdf) name = PdfName(pdfPath, co, Text(task, "copyType"));
            AddOutputFile(name, co);
            batch.SetAt("OutputFile", name);
        }
        AddChildJobId(Submit("QtrTask", "", PrepareChildProperties(batch.Pack()), ""));
        n = 0;
        batch = BatchBase(own);
        frame.Item("Submitting " + Listed(companies));
        companies.Empty();
    });
    if (n == 0) return;
    if (WantsOutputFiles()) {
        // Two names are taken and both files let go; the second, ending "PDF", is the output.
        std::remove(NewTempFile());
        CString name = NewTempFile();
        std::remove(name);
        name = name.Left(name.GetLength() - 3) + "PDF";
        AddOutputFile(name, "");
        batch.SetAt("OutputFile", name);
    }
    AddChildJobId(Submit("QtrTask", "", PrepareChildProperties(batch.Pack()), ""));
    frame.Item("Submitting " + Listed(companies));
}
