// CCalc1099 ("VoskProcPayroll.Calc1099"): the year-end 1099 data of one company. For every
// employee whose tax form is a 1099 ("1099M", "1099NEC", "1099R") it writes one tax-form record
// for the year of a tax-form process, or in a "Correction" run records a correction against the
// last one reported.
//
// A record is built whole in memory before anything is written: the employee block anew, the form,
// state and local blocks from empty (a rerun never adds the year's amounts to what a record held).
// An "Original" run then deletes the employee's earlier records and saves the new one in one
// transaction, so a build or save that fails leaves the earlier records in place. A correction
// record is saved only once it is complete and classified, so a failure leaves none behind.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/ProcessBatches.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"
#include "procpayroll/yearend/YearEndBlocks.h"
#include "procpayroll/yearend/YearEndCompany.h"

class CCalc1099 : public CProcessor<CCalc1099, &CLSID_Calc1099, IDR_Calc1099, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.Calc1099";

    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    void Calc1099SelectEmployees();
    // Fills `record` with the employee's year (not saved). False when the form set-up is missing
    // (reported with AddError); a COM error leaves as _com_error.
    bool Calc1099BuildFormData(IDispatch* employee, IDispatch* record, const CString& form);
    void Calc1099AddDeathBenefitDate(IDispatch* employee, const CString& codes, CPropertiesBlock& block);
    void Calc1099ProcessCorrection(IDispatch* employee, IDispatch* previous);

    // Saves `record`, first deleting `replaced` (when given) in the same transaction. On failure
    // nothing changed, and the failure is logged.
    bool SaveRecord(IDispatch* record, IDispatch* replaced);
    // A new record below the company, not yet saved, with the fields every record starts with.
    IDispatchPtr NewRecord(IDispatch* employee, const CString& form, const char* runType);

    // The company's code group of that name; null when it has none (or it cannot be loaded).
    IDispatch* CodeGroup(const CString& name);
    IDispatchPtr ToDates(IDispatch* employee, DATE date);
    IDispatchPtr FieldSet(const CString& form);
    CString PeriodEndText() const;
    vosk::yearend::YearEndContext Context() const;

    vosk::procpayroll::ProcessorFrame* frame_ = nullptr;
    IDispatchPtr system_;
    IDispatchPtr company_;
    IDispatchPtr overrideAddress_;
    // The employees to calculate, each loaded in its turn.
    std::unique_ptr<vosk::procpayroll::EmployeesInTurn> employees_;
    IDispatchPtr miscFields_, rFields_, necFields_;
    COleDateTime periodEnd_;
    COleDateTime calculationTime_;
    CString taxFormProcessId_;
    CString runType_;
    CString formCode_;
    CString employeeFilter_;
    CString rothYear_;
    bool include3PSP_ = false;
    int failedEmployees_ = 0;
    CPropertiesBlock companyBlock_;
    std::map<CString, IDispatchPtr> codeGroups_;
};
