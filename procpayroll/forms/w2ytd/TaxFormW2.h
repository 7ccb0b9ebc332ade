// CTaxFormW2 ("VoskProcPayroll.TaxFormW2"): prints a company's W-2 forms for the year straight
// from its employees' year-to-date totals: employee, employer, state or local copies, Copy A or
// the Puerto Rico W-2, on blank paper (the face drawn), three-up or Puerto Rico stock, with the
// company totals forms, into one PDF document for a file or a printer; and, when asked, hands the
// company's W-3 totals on in the job's property block.
//
// The run: the job's settings and copy type, the form stock, the company, the document opened,
// the employee loop (PrintCompanyW2s: the retirement and group-term life codes given their box 12
// codes for the run, the employees selected in the job's order and range, each one's W-2 computed
// by the rules of W2YtdRules.h and his copies printed, then the company totals forms), the
// document delivered. A run that fails delivers nothing; it ends with exactly one Goodbye.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/forms/w2/W2Pages.h"
#include "procpayroll/forms/w2ytd/W2YtdRules.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"
#include "procpayroll/yearend/w2calc/W2CodeLookups.h"

class CTaxFormW2 : public CProcessor<CTaxFormW2, &CLSID_TaxFormW2, IDR_TaxFormW2, CComTypeInfoHolder>,
                   public vosk::w2forms::W2PageMessages {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.TaxFormW2";

    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // The page printer's messages go to the job's log.
    void AddWarning(const std::string& text) override;
    void AddError(const std::string& text) override;
    void AddNote(const std::string& text) override;

private:
    class Source;
    bool ReadJob();
    bool LoadStock(const CString& stock);
    bool OpenDocument();
    bool Deliver();
    void PrintCompanyW2s();
    void StampBoxCodes();
    void PrintEmployeeW2(const CString& employeeId);
    void PrintPuertoRicoW2(const CString& employeeId);
    vosk::w2forms::CW2FormData PrintTotalsForms();
    void PrintPuertoRicoTotals();
    void SubmitW3Totals(CPropertiesBlock& block);

    // The pages (nothing is drawn in a W-3 only run).
    void StartFormPage();
    void StartThreeUpPage();
    void StartPuertoRicoPage();
    void FinishW2Page(const vosk::w2forms::CW2FormData& form);
    // One form at the next position of the page in the run's layout, starting the page when it is
    // empty and finishing it when it is full; `copy` is the copy letter.
    void PrintForm(const vosk::w2forms::CW2FormData& form, char copy);
    int Capacity() const;

    vosk::procpayroll::ProcessorFrame* frame_ = nullptr;
    IDispatchPtr system_, company_;
    std::unique_ptr<Source> source_;
    std::unique_ptr<vosk::yearend::W2CodeLookups> lookups_;

    // The job's settings.
    CString printer_, firstEmployee_, lastEmployee_, pdfPath_, sort_, printPath_, w3PrintPath_;
    bool pdf_ = false, printW3_ = false;
    COleDateTime yearEnd_;
    bool employerCopies_ = false, stateCopies_ = false, localCopies_ = false, copyA_ = false, w3Only_ = false,
         puertoRico_ = false, threeUp_ = false;
    vosk::w2ytd::W2RunOptions options_;

    // The stock.
    int layoutValue_ = 0;
    bool legalPaper_ = false;

    vosk::w2forms::W2PagePrinter pages_{this};
    vosk::w2ytd::W2RunTotals totals_;
    vosk::w2ytd::EmployerTexts employer_;
    int failedEmployees_ = 0;
};
