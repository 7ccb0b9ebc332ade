// CPaycheckCalc ("VoskProcPayroll.PaycheckCalc"): calculates the ready pay entries of the job's
// employees ("emps", identifiers separated by ",") for one calendar entry. For each employee it
// asks the employee object (VoskEmployee.Employee, through the company's GetEntity) for
// ReadyForProcessPayEntry(CalendarId), has that paycheck collection Calculate in process mode with
// the job's progress object, and saves it. A failing employee is logged and the step goes on.
// "emps=*" (what a payroll run's chain gives it) takes every employee with a pay entry in the
// payroll, in identifier order.
#pragma once

#include <string>
#include <vector>

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

namespace vosk::procpayroll {

// The entry being paid is the company's current one for the run: the paychecks read the start
// dates of rates, deductions and automatic pays, and the entry rules of codes, from the company's
// current entry. The entry the company named before is put back at the end; nothing is saved.
class RunEntry {
public:
    RunEntry(IDispatch* company, const CString& calendarId);
    ~RunEntry();
    RunEntry(const RunEntry&) = delete;
    RunEntry& operator=(const RunEntry&) = delete;

private:
    IDispatchPtr company_;
    CString before_;
};

}  // namespace vosk::procpayroll

class CPaycheckCalc : public CProcessor<CPaycheckCalc, &CLSID_PaycheckCalc, IDR_PaycheckCalc> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.PaycheckCalc";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // The employee list of an "emps" text: one entry per piece before each ",", and the rest after
    // the last "," when it is not empty. Pieces are kept as they stand (empty ones and blanks too).
    static std::vector<CString> SplitEmployees(const CString& emps);
};
