// CTaxForm1096 ("VoskProcPayroll.TaxForm1096"): Form 1096 of one company for one kind of 1099
// ("formCode": "1099M", "1099NEC" or "1099R") over the records of one tax-form process. Its totals
// come from each selected employee's last record of the process; its one page is written as a
// printer file (PCL, "PrintPath" or IRS_FORM_1096.pcl in the home's output folder) or as a PDF
// in the temporary folder, which a "FileHandler" job moves to "PDFPath" (or the output folder).
// An unfiltered run of a company whose storeroom service is "FULL" also files the page through a
// "Storeroom" job, which the move waits for.
//
// The process's "1096" = "X" is saved only once the page is written whole; a failed run leaves
// no file and no mark. Every failure ends the run with its error and Goodbye(-1).
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/forms/transmittal/Form1096.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CTaxForm1096 : public CProcessor<CTaxForm1096, &CLSID_TaxForm1096, IDR_TaxForm1096, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.TaxForm1096";

    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    void Print(vosk::procpayroll::ProcessorFrame& frame);
    // The job's settings, the filer and the contact; false when the preparer cannot be read.
    bool LoadReportData();
    void Accumulate();
    void AccumulateEmployee(const CString& employeeId);
    void BuildOutputNames(const std::string& extension);
    vosk::forms::PagePlan DrawForm();
    std::string QueueStoreroomJob();

    vosk::procpayroll::ProcessorFrame* frame_ = nullptr;
    IDispatchPtr company_;
    COleDateTime yearEnd_;
    std::string preparer_, stock_, printer_, pdfPath_, formCode_, filter_, jobFilter_, taxFormProcessId_;
    bool pdf_ = false, clientCopy_ = false, printCompanyBatch_ = false, saveToStoreroom_ = false;
    std::string filename_, pdfName_, storeroomFile_, storeroomTitle_, printerName_;
    vosk::forms::Form1096Page page_;
    vosk::forms::Form1096Options options_;
    std::vector<vosk::forms::Form1096Field> fields_;
    int formCount_ = 0;
    double federalTaxWithheld_ = 0, totalAmount_ = 0;
    bool necInBox7_ = false;
    int backgroundX_ = 0, backgroundY_ = 0;
};
