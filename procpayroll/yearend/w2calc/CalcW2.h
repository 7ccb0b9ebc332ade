// CCalcW2 ("VoskProcPayroll.CalcW2"): the year-end W-2 data of one company. For every employee
// whose tax form is a W-2 (or not set) it writes one tax-form record for the year of a tax-form
// process: the employee block, the federal boxes, and the state, local and box 14 blocks, with the
// company block of the run.
//
// A record is built whole in memory before anything is written. An "Original" run then deletes the
// employee's earlier records and saves the new one in one transaction, so a build or save that
// fails leaves the earlier records in place; the run then ends failed and the process is not
// marked as calculated. A "Correction" or "Reissue" run builds the employee's W-2 again, compares
// it with the last record of the process and saves the new record only when it is due, with its
// link to that record, in one save: a record it does not keep is never written.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"
#include "procpayroll/yearend/YearEndBlocks.h"
#include "procpayroll/yearend/YearEndCompany.h"
#include "procpayroll/yearend/w2calc/W2BoxRules.h"
#include "procpayroll/yearend/w2calc/W2CodeLookups.h"
#include "procpayroll/yearend/w2calc/W2StateLocal.h"

class CCalcW2 : public CProcessor<CCalcW2, &CLSID_CalcW2, IDR_CalcW2, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.CalcW2";

    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    void CalculateEmployees();
    // One employee's turn of an Original run: the new record replaces the earlier ones. False when
    // the employee could not be calculated (named in a warning).
    bool CalculateOriginal(IDispatch* employee, IDispatch* existing);
    // The correction and reissue runs of one employee against the record reported last. False
    // when the employee could not be calculated (named in a warning).
    bool ProcessCorrection(IDispatch* employee, IDispatch* previous);
    bool ProcessReissue(IDispatch* employee, IDispatch* previous);
    bool ProcessRevision(IDispatch* employee, IDispatch* previous, bool reissue);
    // Fills `record` with the employee's year (not saved). False when the employee gets no W-2
    // data (a 1099 payee, or no year-to-date lines); a COM error leaves as _com_error, a missing
    // tax rate as W2RateMissing.
    bool CalculateEmployee(IDispatch* employee, IDispatch* record);
    // The Puerto Rico W-2 boxes, pension start and civil status of an employee with a Puerto Rico
    // tax, into the fresh blocks of the build. E_FAIL without an employee.
    HRESULT CalculateW2PR(IDispatch* employee, CPropertiesBlock& federalData, CPropertiesBlock& employeeData);
    // The first check date of the employee's pension codes, searched a year at a time from the
    // year of hire (none before 2006) to the W-2 year; empty when none was found.
    COleDateTime PensionStart(IDispatch* employee);
    // Box 12 CC: the exempt wages of the employee's current-period social security credits.
    void AddHireExemptWages(IDispatch* employee, CPropertiesBlock& federalData);
    // The rate of a system tax code's "N/A" table in force on the year end; W2RateMissing when
    // there is none.
    double TaxRate(const char* code);
    void AddEmployeeData(IDispatch* employee, CPropertiesBlock& employeeData);
    // The country record of an address's country when it lies abroad; null at home. An unknown
    // country is named in a warning and taken as home.
    IDispatchPtr ForeignCountry(const CString& country, const CString& who);
    std::optional<CString> BoxKey(const char* box);

    // A W-2 box definition in force on the year end: its key name and check box marks.
    using BoxDefinition = vosk::yearend::W2BoxRules::Definition;
    std::optional<BoxDefinition> FindBox(const CString& box);

    // What one employee's build carries from line to line besides the blocks.
    struct EmployeeBuild {
        CString id;
        LONG lineCount = 0;
        bool pension = false;
        bool deferredComp = false;
        double alot = 0;
        double w2pr[5] = {0, 0, 0, 0, 0};
        bool socialSecurityCredit = false;
        bool puertoRico = false;
    };
    // A tax line that the federal rows did not take: the state columns, the local placement and
    // the state plan taxes. `code` is the line's code on the W-2.
    void PostStateAndLocal(EmployeeBuild& build, IDispatch* tax, const CString& code,
                           const vosk::yearend::ToDateLine& line, bool thirdParty,
                           CPropertiesBlock& stateData, CPropertiesBlock& localData,
                           CPropertiesBlock& box14Data);
    // An earning or deduction line into its W-2 box; `amount` is the line's amount, which an "Add"
    // type cuts to whole cents for the rest of the line.
    void PostEarning(EmployeeBuild& build, const CString& code, double& amount, CPropertiesBlock& federalData,
                     CPropertiesBlock& box14Data);
    void PostDeduction(EmployeeBuild& build, const CString& code, double& amount,
                       CPropertiesBlock& federalData, CPropertiesBlock& box14Data);
    // An earning's ("E") or deduction's ("D") company code: its record, with its W-2 box and its
    // type (the field `typeField`) into `box` and `type`; null, the two left empty, when the company
    // has none or it cannot be read.
    IDispatchPtr FindCodeBox(const char* kind, const CString& code, const char* typeField, CString& box,
                             CString& type);
    // The system's W-2 type of a code's type names its box (into `box`) when the type has one, and
    // may tick the retirement plan and deferred compensation boxes.
    void ApplyW2Type(EmployeeBuild& build, const char* kind, const CString& type, CString& box);
    // A box 14 line of an earning or deduction, refused (with a warning) when its label would take
    // the name of a slot key.
    void AddBox14Line(CPropertiesBlock& box14Data, const CString& label, double amount, const CString& what);
    // The system's tax code of exactly that code; null when there is none.
    IDispatchPtr SystemTaxCode(const CString& code);
    // The company's code group of that name; null when there is none.
    IDispatchPtr CodeGroup(const char* name);

    // Saves `record`, first deleting `replaced` (when given) in the same transaction; with no
    // record only deletes. On failure nothing changed.
    bool SaveRecord(IDispatch* record, IDispatch* replaced);
    IDispatchPtr NewRecord(IDispatch* employee, const char* formMode);
    vosk::yearend::YearEndContext Context() const;

    vosk::procpayroll::ProcessorFrame* frame_ = nullptr;
    IDispatchPtr system_;
    IDispatchPtr company_;
    IDispatchPtr overrideAddress_;
    std::unique_ptr<vosk::yearend::W2BoxRules> boxRules_;
    IDispatchPtr countries_;
    std::unique_ptr<vosk::yearend::W2CodeLookups> lookups_;
    IDispatchPtr systemTaxCodes_;
    std::map<CString, IDispatchPtr> codeGroups_;
    std::map<CString, std::optional<double>> rates_;
    COleDateTime periodEnd_;
    COleDateTime calculationTime_;
    CString taxFormProcessId_;
    CString runType_;
    CString filterString_;
    bool include3PSP_ = false;
    int failedEmployees_ = 0;
    CPropertiesBlock companyBlock_;
};
