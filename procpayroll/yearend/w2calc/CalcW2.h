// CCalcW2 ("VoskProcPayroll.CalcW2"): the year-end W-2 data of one company. For every employee
// whose tax form is a W-2 (or not set) it writes one tax-form record for the year of a tax-form
// process: the employee block, the federal boxes, and the state, local and box 14 blocks, with the
// company block of the run.
//
// A record is built whole in memory before anything is written. An "Original" run then deletes the
// employee's earlier records and saves the new one in one transaction, so a build or save that
// fails leaves the earlier records in place; the run then ends failed and the process is not
// marked as calculated.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"
#include "procpayroll/yearend/YearEndBlocks.h"
#include "procpayroll/yearend/YearEndCompany.h"
#include "procpayroll/yearend/w2calc/W2CodeLookups.h"

class CCalcW2 : public CProcessor<CCalcW2, &CLSID_CalcW2, IDR_CalcW2, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.CalcW2";

    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    void CalculateEmployees();
    // Fills `record` with the employee's year (not saved). False when the employee gets no W-2
    // data (a 1099 payee, or no year-to-date lines); a COM error leaves as _com_error.
    bool CalculateEmployee(IDispatch* employee, IDispatch* record);
    void AddEmployeeData(IDispatch* employee, CPropertiesBlock& employeeData);
    // The country record of an address's country when it lies abroad; null at home. An unknown
    // country is named in a warning and taken as home.
    IDispatchPtr ForeignCountry(const CString& country, const CString& who);
    std::optional<CString> BoxKey(const char* box);

    // Saves `record`, first deleting `replaced` (when given) in the same transaction; with no
    // record only deletes. On failure nothing changed.
    bool SaveRecord(IDispatch* record, IDispatch* replaced);
    IDispatchPtr NewRecord(IDispatch* employee);
    vosk::yearend::YearEndContext Context() const;

    vosk::procpayroll::ProcessorFrame* frame_ = nullptr;
    IDispatchPtr system_;
    IDispatchPtr company_;
    IDispatchPtr overrideAddress_;
    IDispatchPtr boxes_;
    IDispatchPtr countries_;
    std::unique_ptr<vosk::yearend::W2CodeLookups> lookups_;
    std::map<CString, std::optional<CString>> boxKeys_;
    COleDateTime periodEnd_;
    COleDateTime calculationTime_;
    CString taxFormProcessId_;
    CString runType_;
    CString filterString_;
    bool include3PSP_ = false;
    int failedEmployees_ = 0;
    CPropertiesBlock companyBlock_;
};
