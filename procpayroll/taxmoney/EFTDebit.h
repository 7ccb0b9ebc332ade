// CEFTDebit ("VoskProcPayroll.EFTDebit", "Produce EFT Debit File"): writes the upload files of one
// released batch of tax payments paid by electronic debit (EFTDebitFiles.h has the work).
//
// Job properties: "Batch" (the printDate stamp the batch's payments carry), "BatchFilerId",
// "MasterInquiryPin", "FileSequenceNumber" (0 or missing: 1), "PrintReport" and
// "ReportPrinterName". The job's properties are never written.
//
// The payments are the 'Tax' checks of CMiscCheckHist whose printDate is the batch; the method
// definitions are SEftPaymentMethod's rows. The files go to the installation's folder "ACH"
// (SFolder); a relative one, or none, lies in the runtime home's output folder of the job's
// company: <home>/output/<co>/. The payments taken out of the batch and the ledger's tax-payment
// entries (SBGLEntry, one per payment, replaced when the batch is written again) are committed in
// one transaction, and only once every file is in place: a run that fails leaves the batch and
// the ledger as they were and no file under a final name, so the next run writes every payment.
//
// With "PrintReport", the report "RP_950_3103" (EFT Debit Transactions Report, SReport) is queued
// for the batch as a child job of class "ReportPrint", its definition's properties with
// "YYYPrintDate" (the batch), "ReportCode" and "ReportPrinterName".
//
// EditProperties opens CEFTDebitPropDlg, except for a job that names its batch already.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CEFTDebit : public CProcessor<CEFTDebit, &CLSID_EFTDebit, IDR_EFTDebit, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.EFTDebit";
    static constexpr const char* kReportCode = "RP_950_3103";
    static constexpr const char* kReportJobClass = "ReportPrint";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    HRESULT EditProperties(IUnknown* pSystem, BSTR co, VARIANT_BOOL bAllowEdit, BSTR* pProperties,
                           VARIANT_BOOL* bResult) override;
};
