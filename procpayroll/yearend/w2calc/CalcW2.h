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
//
// An Original run's save also deletes the process's corrections and reissued statements of the
// employee and names them once gone; a filtered run touches only its employees. Employees come by
// last name, first name and identifier (letter case aside), each loaded in its turn and let go.
//
// One employee's build, in order:
// - the employee block: identity, residence, mailing (the first address record with a stored
//   `printOnCheck` 1 in force on the year end), the foreign keys when the country code names a
//   country of the system's `Countries` other than the United States (an unknown code is a warning
//   and counts as home), dates, rates, owner, work state, sex;
// - each tax line through the federal rows (W2FederalRows.h); a line they do not take goes to the
//   state and local part (W2StateLocal.h). A state's own tax (company tax `stateTax` 1 and a
//   two-letter year-end code, a "...3P" code or "CA592") fills a "State<n>" column; so does a
//   state withholding tax without such a code ("PASIT"), under its system code's `state`, and one
//   whose system code names no state refuses the employee's W-2. A local tax withheld from the
//   employee (`localFlag` and `employeeTax` 1) is placed by its system code's `classification`
//   and its detail in force on the year end (`agency`, `locality`, the row the wage file reads); a
//   missing code or detail is a warning and the form is still stored;
// - the plan taxes of box 14 and the New Jersey private plans (the plan number of "NJSDI-EP" from
//   the "NJSDIP" tax's `other1`);
// - earnings and deductions into the box of their W-2 type in force on the year end, else their
//   own `w2Box` (W2BoxRules.h). A direct deposit line (deduction code "PPD...") is where the net
//   pay went and is passed over. "MemoERMatch" (any case) sets "ERMatch401k"; "Add"/"ADD..." cut the
//   amount with `AddCut`; box 7 moves the amount out of box 3 only when both boxes have keys; a box
//   without a definition is a warning; "KJDAC", "KREDAS", "KJDAS", "KREDAC" deductions also go
//   under their own keys. The code groups "ALOT" (box 14 "EX OT WAGES") and "W2PR_Wages" ...
//   "W2PR_GovFund" sum their lines;
// - the closing (W2Closing.h): box 12 CC from the current-period credit records (the company
//   object's range is moved for that read and put back), box 12 A and B, the repairs of boxes 3, 5
//   and 7. An employee who needs a rate the system lacks fails alone ("Unhandled exception
//   processing W2s" and the cause). Then the seven flags;
// - the W-2PR (W2PuertoRico.h) for an employee with a line whose code ends "PR" or a "PR" tax
//   set-up in force on the year end, in the same blocks; the pension search is one query with
//   bound values a year.
//
// The record (`CTaxForm`, `taxForm` "W2") the printers, the transmittal and the wage file read.
// `formMode` is "Original", "Correction" or "Reissue" (kept in the column `runType`). Its packed
// blocks ("key=value&..."; amounts "%.2f", flags "1"/"0") hold:
// - `employeeData`: `ssn`, `firstname`, `middlename`, `lastname`, `suffix` (printed after the
//   last name); `address1`, `address2`, `city`,
//   `state`, `zip`, `county` and the same with `mailing_` (the mailing record, else the
//   residence); abroad `foreign_address1`, `foreign_address2`, `foreign_city`, `foreign_province`,
//   `foreign_postalCode`, `foreign_country`, `foreign_countryCode`, `foreign_taxNumber` and
//   `mailing_foreign_...` (without the tax number); `hiredate`, `rehiredate`, `termdate`,
//   `birthdate` (when set); `baserate`, `salary`, `annualsalary`, `owner`, `workstate`, `sex`; a
//   correction's `IncorrectSSN` (no dashes), `incorrectfirstname`, `incorrectmiddlename`,
//   `incorrectlastname`; Puerto Rico's `PR_CivilStatus` ("M", "S").
// - `federalData`: each box's amount under its definition's `keyName` (`SW2Box`: `FedWages` 1,
//   `FedWithheld` 2, `SSWages` 3, `SSWithheld` 4, `MedWages` 5, `MedWithheld` 6, `SSTips` 7,
//   `AllocatedTips` 8, `AdvanceEIC` 9 to 2010, `DependentCare` 10, `NonqualifiedPlans` 11,
//   `Box12A` ... `Box12HH` with `Box12CC` of 2010); a box's third party sick pay under its key +
//   "3PSP"; `<code>CappedWages`, `<code>TotalWages` of a "...SUI" tax; `ERMatch401k`; `KJDAC`,
//   `KREDAS`, `KJDAS`, `KREDAC`; the group sums `W2PR_Wages`, `W2PR_Commissions`,
//   `W2PR_Allowances`, `W2PR_Tips`, `W2PR_GovFund` (when above 0); the flags `Statutory`,
//   `Deceased`, `PensionPlan`, `LegalRep`, `HouseholdEmp`, `DeferredComp`, `ThirdPartySickPay`;
//   Puerto Rico's `W2PR_box6`, `6a`, `6b`, `7`, `8`, `9`, `10`, `12`, `13`, `14`, `15`, `16`,
//   `16a`, `17` ... `24` (no 11), `pr_pensionstart` ("%m/%d/%Y"), `pr_pensionstart_mm`
//   ("%m%d%Y"), `HasPuertoRico`; a correction's or reissue's `OriginalTaxFormId`.
// - `companyData`: `co_ein`, `co_name`, `co_address1`, `co_address2`, `co_city`, `co_state`,
//   `co_zip`, `co_phone`, `co_employerKind`, `co_w2Include3PSP`.
// - `stateData`: `State1`, `State2`, ... (a state's two letters, or "MAPFML"); per state
//   `<S>Wages`, `<S>Withheld`, `<S>EIN`, `<S>Wages3PSP`, `<S>Withheld3PSP`; New Jersey's
//   `NJPrivateDisabilityPlan`, `NJPrivateDisabilityPlanWithheld`, `NJPrivateFamilyLeavePlan`,
//   `NJPrivateFamilyLeavePlanWithheld`, `NJFLIEPPlanNumber`, `NJFLIEPWithheld`, `NJCombined`.
// - `localData`: `Local1`, `Local2`, ... (a local tax's code) with `Local<n>Description`,
//   `Local<n>ReportWith`, `Local<n>DepositWith`, `Local<n>OVDepWith` (the deposit-with code
//   followed one step), `Local<n>Agency`; per code `<code>EIN`, `<code>Wages`, `<code>Withheld`,
//   `<code>Wages3PSP`, `<code>Withheld3PSP`.
// - `box14Data`: `code1`, `code2`, ... each naming a line's label, whose amount is under the label
//   itself ("CASDI", "EX OT WAGES", "DI", "DI P.P.#", "MAPFML", "FAMLI", "VTCCC", a code's box 14
//   description, "Other", ...).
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
