// CCalcAccruals ("VoskProcPayroll.CalcAccruals"): brings a company's leave accruals up to date for
// one calendar entry, of the processed payroll or of its pre-calculation. It sets the accruals'
// last clear dates, enrolls employees that match a code's named filter (a code without a
// frequency by one batch of rows), runs the accrual engine (the employee accrual's Process) for
// every paycheck of the entry in two passes, and once per holder for the codes that accrue by
// frequency. An employee's runs are one unit of work whose history rows are inserted together (as
// records, one by one, where the company's script hooks their saves, as for new accruals); the
// unit holds the employee's records before the step asks whether the payroll posted them, so a run
// again, or two at once, posts them once. The units of several employees in turn join one
// transaction (each a savepoint of it), committed every 50 employees or 100 paychecks.
//
// The company, its accrual codes and filters, the employees, their paychecks and accruals and the
// engine itself are other components' objects, reached by member name; the names chosen for the
// members the components leave unnamed are the constants in CalcAccruals.cpp.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/payrolllines.h"

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CCalcAccruals : public CProcessor<CCalcAccruals, &CLSID_CalcAccruals, IDR_CalcAccruals> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.CalcAccruals";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // The selection clauses over EInfo: employees without (holding = false) or with a record of
    // `bcode` in force on `checkDate` (month/day/year), naming EAccrPrecalc in pre-calculation.
    static CString EnrollmentClause(const CString& bcode, const CString& co, const CString& checkDate,
                                    bool holding, bool precalc);

    // The lines of the history paychecks of company `co` in the calendar entry, read at once for
    // the accrual engine's code sums, each paycheck's lines in the order the paycheck loads them
    // (by sub-transaction), under the identity the lines carry. Throws CDBException* when the
    // read fails, `lines` left as it was.
    static void ReadPayrollLines(CKVTDatabase& db, const CString& co, const CString& calendarId,
                                 vosk::kvtmisc::PayrollLines* lines);

private:
    void Enroll(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company, IDispatch* calendar,
                IDispatch* code, DATE checkDate);
    // The enrollment of a code without a frequency: the new records, and the payroll's eligibility
    // log lines, written as one batch of rows in one transaction.
    void EnrollAtOnce(vosk::procpayroll::ProcessorFrame& frame, const CString& co, IDispatch* calendar,
                      const CString& bcode, const CString& filter, DATE checkDate);
    void ProcessCheckAccruals(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company,
                              IDispatch* calendar, IDispatch* employee, IDispatch* check, LONG checkIndex);
    // `postings`: the connection the step asks on whether the payroll posted an accrual already.
    void ProcessFrequencyBasedAccrual(vosk::procpayroll::ProcessorFrame& frame,
                                      CKVTDatabaseConnectionManager& postings, IDispatch* calendar,
                                      IDispatch* code, IDispatch* employee);
    // Whether the paycheck's check attribute blocks accruals.
    bool CheckAttributeBlocks(IDispatch* check);
    IDispatchPtr EmployeeAccruals(IDispatch* employee) const;
    static CString FilterPrefix(IDispatch* company, IDispatch* code);
    static LONG AnyActive(IDispatch* accruals, DATE checkDate);
    bool SkipsEmployee(const CString& id) const {
        return !m_employeeFilter.IsEmpty() && id.CompareNoCase(m_employeeFilter) != 0;
    }
    bool SkipsCode(const CString& bcode) const {
        return !m_bcodeFilter.IsEmpty() && bcode.CompareNoCase(m_bcodeFilter) != 0;
    }

    bool m_enrollAtOnce = true;  // the company's script has no save hook of new accruals
    LONG m_blockAccrualAccumulation = 0;
    bool m_accrualFailed = false;  // an accrual of the employee in hand could not be processed
    IDispatchPtr m_accrExtension;
    CString m_bcodeFilter;
    CString m_employeeFilter;
    LONG m_precalc = 0;
    // The company's accrual codes by name as the step read them at its start: whether a code has
    // a frequency. An accrual whose name is not here asks its own code.
    std::map<std::string, bool> m_codeHasFrequency;
    // Whether the check attribute of the entry's batch (by the batch's name as the paychecks hold
    // it) blocks accruals, for the paychecks that take their batch's attribute.
    std::map<std::string, bool> m_batchAttributeBlocks;
    // The entry's check date and the company's rate-date setting, read once for the run's
    // paychecks (a setting that could not be read is asked again).
    bool m_checkDateRead = false;
    DATE m_checkDate = 0;
    std::optional<LONG> m_rateDateSetting;
};
