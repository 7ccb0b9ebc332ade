// CPrint1099 ("VoskProcPayroll.Print1099"): prints one company's 1099-MISC ("1099M"), 1099-NEC
// ("1099NEC") or 1099-R ("1099R") forms from the tax-form records of the 1099 calculation, one
// copy type or a company batch of them, into one document: a PDF file, or the same PDF for a
// printer (written to "PrintPath", else handed to a "FileHandler" print job).
//
// The run: the job's settings, the form stock, the company with its 1099 settings and form set-up,
// the document opened, the company run (PrintCompanies: each company of the run, its box keys and
// employees, each employee's forms through PrintEmployeeMiscNec or PrintEmployee1099R, then the
// company totals forms), the document delivered, and then, in one transaction, each printed
// record stamped with the run's time and the tax-form process marked printed. A run that fails
// leaves no document, no stamp and no mark; every run ends with exactly one Goodbye.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/forms/f1099/F1099Pages.h"
#include "procpayroll/forms/f1099/F1099Records.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CPrint1099 : public CProcessor<CPrint1099, &CLSID_Print1099, IDR_Print1099, CComTypeInfoHolder>,
                   public vosk::f1099::F1099Lines {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.Print1099";

    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // The company's 1099 settings for the form code (CTaxFormSettings), as the run reads them.
    struct Settings {
        CString employeeSort, employerSort, employeeFilter;
        bool consolidatedParentsOnly = false;
        bool portalCopy = false;
        bool skipOnlineEmployees = false;
        LONG completeCopyType = 0;
        LONG onlineCheck = 1;
        bool mostRecentlyPaidOnly = false;
        CString consolidationCompany;
        CString addressKey1, addressKey2;
    };

private:
    enum class RunEnd { Done, Refused, Failed };
    RunEnd RunPrintJob();
    // The form set-up in force on the year end and its options; false when it is missing,
    // unreadable or has no contact phone (reported).
    bool LoadFormSetupOptions();
    // The copy flag of `copyType` and the stock's values: forms a page, compact and pre-printed.
    void ApplyCopyTypeAndStock(LONG copyType);
    bool LoadStock();
    bool LoadSettings();
    // The company's override address: the set-up's key for the selector, else the first address
    // of the form code's type, of "1099", of "YearEnd" in force on the year end.
    IDispatchPtr GetCompanyAddressOverride(int selector);

    // The company run and its passes.
    void PrintCompanies();
    void PrintCompanyPass(bool r);
    // The company totals form's payer: the job's company, its own name and address.
    void FillTotalsParty(vosk::f1099::C1099Party& t, const CString& co);
    void LoadBoxKeys(bool r);
    // One employee's forms. S_OK, S_FALSE for a form with nothing to report, or a failure of the
    // most-recently-paid check (reported).
    HRESULT PrintEmployeeMiscNec(const CString& employeeId);
    HRESULT PrintEmployee1099R(const CString& employeeId);
    // Whether the employee may print from this company: always, unless the settings ask for the
    // company that paid him most recently. E_FAIL when that cannot be told (reported).
    HRESULT CheckMostRecentlyPaid(IDispatch* employee, bool& ok);
    // The employee's tax-form record of this run, or null ("No forms found ..." logged).
    IDispatchPtr FindRecord(const CString& employeeId);
    // An employee's stored form to print: his object, its record and blocks, the correction.
    struct EmployeeRecord {
        IDispatchPtr employee, record;
        CPropertiesBlock identity, companyInfo, monies;
        CString correctionOf, correctionType;
    };
    // The employee and his record to print; S_OK with no record where he prints nothing (paid
    // last by another company, printed already, no record, a correction run without one), a
    // failure of the most-recently-paid check as it came.
    HRESULT OpenEmployeeRecord(const CString& employeeId, EmployeeRecord& e);
    // The form a correction of identity corrects, as it was first filed.
    IDispatchPtr FirstFiledRecord(const CString& correctionOf);
    // A box's amount from the record's monies (with its third party sick pay where asked); false
    // where the box is not printed.
    bool BoxAmount(const CPropertiesBlock& monies, const CString& label, double& amount) const;
    // Each state line of the record the job prints (state, withheld, wages, account number), the
    // state's third party sick pay line after it where asked.
    void ForEachStateLine(IDispatch* record,
                          const std::function<void(const CString&, double, double, const CString&)>& add);
    // The payer, company and recipient texts of a record's blocks.
    void FillParty(vosk::f1099::C1099Party& party, const CString& employeeId, const CPropertiesBlock& company,
                   const CPropertiesBlock& identity);
    CString BuildSortKey(IDispatch* employee, const CString& prefix, const char* warning);
    // The online election: false when the employee's form is not printed (logged and counted).
    bool PrintsOnPaper(IDispatch* employee);
    bool AlreadyPrinted(IDispatch* employee);
    void NotePrinted(IDispatch* employee);

    // The document and its delivery.
    bool DeliverOutput();
    bool SaveMarks();
    bool QueuePrintJob();
    void RemoveDelivered();
    void SetJobProperty(const char* key, const CString& value);
    void Info(const CString& text);

    vosk::procpayroll::ProcessorFrame* frame_ = nullptr;
    CPropertiesBlock block_;
    IDispatchPtr system_, company_, jobCompany_;
    IDispatchPtr sortAddress_, payerAddress_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<vosk::f1099::F1099Pages> pages_;

    // The job's settings.
    CString formCode_, filter_, pdfPath_, sort_, taxFormProcessId_, taxFormId_, printPath_, printer_, stockCode_;
    bool pdf_ = false, printCompanyBatch_ = false, skipOnlineEmployees_ = false, printCorrections_ = false;
    bool batchEE_ = false, batchER_ = false, batchRed_ = false, batchState_ = false, batchLocal_ = false,
         batchTotals_ = false;
    COleDateTime yearEnd_, runTime_;
    vosk::f1099::F1099Stock stock_;
    vosk::f1099::F1099CopyFlags copies_;
    bool compactLayout_ = false, preprintedStock_ = false;
    int formsPerPage_ = 2;
    bool copyToPortal_ = false, printTerminatedOnline_ = false, markProcessComplete_ = false;
    bool consolidatedParentsOnly_ = false, include3PSP_ = false;
    // The form set-up's options.
    bool showFitw_ = false, showSitw_ = false, filterMinimums_ = false, amountNotDetermined_ = false,
         iraSepSimple_ = false, totalDistribution_ = false;
    CString contactName_, contactPhone_;

    // The company run's state.
    std::map<CString, CString> boxKeys_;  // box label -> the key of its amount in the record's block
    bool progressRangeSet_ = false;
    int formsPrinted_ = 0, onlineCount_ = 0;
    std::set<CString> printedPeople_;  // the social security numbers printed in this job

    // What the run delivers and then marks.
    std::vector<CString> printedRecords_;
    std::vector<std::string> deliveredFiles_;
    std::string printFile_;
    CString printerCode_;
    CString fileTag_, copiesText_, title_, portalName_, jobId_;
};
