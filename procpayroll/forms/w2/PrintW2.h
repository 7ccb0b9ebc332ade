// CPrintW2 ("VoskProcPayroll.PrintW2"): prints a company's W-2 forms from its tax-form records,
// one copy set or a company batch of them, into one document: a PDF file, or the same PDF for a
// printer (written where the job says, else handed to a "FileHandler" print job).
//
// The run: the job's settings, the form stock, the company and its W-2 settings, the document
// opened, each copy set prepared (SetupVariables) and printed (PrintCopySet: every employee's
// rows through DoW2s and the row step, the company totals forms, the error report), the document
// delivered, and then, in one transaction, each printed form stamped with the run's time and the
// tax-form process marked. A run that fails leaves no document, no stamp and no mark; every run
// ends with exactly one Goodbye, also a run of one document per employee.
//
// The employee's own forms are drawn by PrintEmployeeW2, PrintEmployeeW2c and PrintEmployeeW2PR
// (W2PrintRunEmployee.cpp), each answering whether it printed the row; only printed rows are
// stamped.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/forms/w2/W2Adders.h"
#include "procpayroll/forms/w2/W2Lines.h"
#include "procpayroll/forms/w2/W2Output.h"
#include "procpayroll/forms/w2/W2PrintRun.h"
#include "procpayroll/forms/w2/W2PrintSettings.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CPrintW2 : public CProcessor<CPrintW2, &CLSID_PrintW2, IDR_PrintW2, CComTypeInfoHolder>,
                 public vosk::w2print::W2Adders {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.PrintW2";

    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    // How one run over the block ended.
    enum class RunEnd { Done, Refused, Failed };
    RunEnd RunPrintJob();
    // The company batch or the one copy set; false when the document failed.
    bool PrintCopySets();
    void SetupVariables(LONG copyType);
    bool PrintCopySet();
    // DoW2s and its steps (W2PrintRun.cpp).
    bool DoW2s();
    void RowStep(IDispatch* record, const CString& employeeId, LONG index);
    void CompanyEndStep();
    // The totals forms of the company totals (a set's own company, or a consolidated group's);
    // `related` widens the local totals as a group's forms do.
    // The totals forms drawn into `record` (made by the caller), which also finishes their last page.
    void PrintCompanyTotalsForms(bool groupForms, vosk::w2forms::CW2FormData& record);
    void PrintPuertoRicoTotals(const vosk::w2forms::CW2FormData& record);
    // An error log line of the employee: his "ID" and description, the box and the amount.
    using W2Adders::AddTaxFormError;
    void AddTaxFormError(IDispatch* employee, const CString& box, double amount);
    // One form of the employee's in the page cycle of the stock.
    void PrintForm(const vosk::w2forms::CW2FormData& form, char copy);
    void WriteErrorReport();
    IDispatchPtr GetW2CompanyAddress(int selector);
    // The employee's forms (W2PrintRunEmployee.cpp).
    vosk::w2print::W2Printed PrintEmployeeW2(const vosk::w2print::W2TaxFormRow& row);
    // The box definitions in force on the year end, read once a job (PrintEmployeeW2.cpp).
    void LoadBoxDefinitions();
    // Whether the consolidated group's (or the company set's) procedure names the current company
    // as the one that paid the employee most recently; a failed call throws, naming why.
    bool PaidMostRecentlyHere(IDispatch* employee);
    // The address records and company lines the employer lines of the current pass take.
    struct EmployerSources {
        IDispatch* company = nullptr;
        IDispatch* form = nullptr;
        IDispatch* mailer = nullptr;
        bool own = false;
        std::optional<vosk::w2print::W2AddressTexts> formAddress, companyOwn, mailerAddress;
        CString companyCode;
    };
    const EmployerSources& EmployerSourcesNow();
    vosk::w2print::W2Printed PrintEmployeeW2c(const vosk::w2print::W2TaxFormRow& row);
    // Whether the employee is left without paper forms of his own: terminated (by the company's
    // status check, when it is made) or having chosen his forms online; each says so on the
    // progress. A status the company lacks, or no kiosk settings, is a warning and neither.
    bool NoPaperForms(IDispatch* employee, const CString& employeeId, const CString& employeeName);
    vosk::w2print::W2Printed PrintEmployeeW2PR(const vosk::w2print::W2TaxFormRow& row,
                                               const CString& confirmation);
    // Opening and closing the document (W2Output.cpp); false (logged) when it cannot go on.
    bool OpenOutput();
    bool CloseOutput(bool* delivered);
    // The stamps and process marks, once the document is delivered.
    bool SaveMarks();
    // Queues the printer run's file as a "FileHandler" print job.
    bool QueuePrintJob();
    // Removes what the run delivered (its marks could not be saved).
    void RemoveDelivered();
    // Sets a key of the job's block and writes the block back to the job and its row.
    void SetJobProperty(const char* key, const CString& value);

    // The system's tax-form setting (1 on) and the company's W-2 settings.
    LONG SystemSetting(const char* name);
    std::optional<vosk::w2print::W2CompanySettings> LoadCompanySettings();
    bool LoadStock();
    std::vector<vosk::w2print::W2BatchTaxCode> BatchTaxCodes();
    void Info(const CString& text);

    vosk::procpayroll::ProcessorFrame* frame_ = nullptr;
    CPropertiesBlock block_;  // the job's block; also carries "SingleEmployeeId"
    vosk::w2print::W2JobSettings s_;
    vosk::w2print::W2SetupFlags flags_;
    IDispatchPtr system_, company_;
    std::optional<vosk::w2print::W2CompanySettings> companySettings_;
    IDispatchPtr formAddress_, secondFormAddress_;
    IDispatchPtr taxFormFields_;
    bool thirdPartySickPay_ = false;
    bool processingSite_ = true;
    COleDateTime runTime_;
    vosk::w2print::W2Stock stock_;
    std::unique_ptr<vosk::w2print::W2Document> document_;
    // The layout the document was last opened with; kept from one document to the next of a run
    // of single employees, as a Puerto Rico or corrected document does not choose its own.
    bool threeUpLayout_ = false, narrowLayout_ = false, legalPaper_ = false;
    CString printerCode_;
    std::vector<std::string> deliveredFiles_;  // removed again when the marks cannot be saved
    std::string printFile_;                    // the printer run's file for its print job
    bool printQueued_ = false;
    vosk::w2print::W2BatchPlan batch_;
    bool progressRangeSet_ = false;

    std::vector<CString> box12Codes_, box12Keys_;  // the box 12 definitions in force: code ("D") and key
    CString boxKeys_[11];                          // the keys of boxes 1 to 11
    // The box definitions in force on the year end of boxDefinitionsFor_: each box code's key, and
    // box 12's codes with their keys.
    std::map<CString, CString> boxDefinitionKeys_;
    std::vector<vosk::w2print::W2Box12Definition> box12Definitions_;
    DATE boxDefinitionsFor_ = -1;
    EmployerSources employerSources_;

    // The copy set's totals (the others are the adders').
    double companyBoxTotals_[11] = {};
    double puertoRicoTotals_[22] = {};
    std::set<CString> employeesPrinted_;
    CString puertoRicoPensionStart_;

    // What DoW2s keeps across its rows.
    vosk::w2print::W2CompanyLines companyLines_;
    LONG correctedCount_ = 0;
    CString lastProcessKey_;
    CString confirmation_;
    const char* modeColumn_ = nullptr;  // the records' form mode column, found on first use

    // What the run saves once its document is delivered: the rows printed and the processes of
    // other companies whose rows were printed (a consolidated group's).
    std::vector<CString> printedRows_;
    std::set<CString> foreignProcesses_;
    int employeeErrors_ = 0;
};
