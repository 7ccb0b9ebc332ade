// CPayrollProcess ("VoskProcPayroll.PayrollProcess"): the top-level step of a payroll run. It
// takes a calendar entry the submission left "Queued", takes the company's payroll lock (one
// try), numbers the payroll (yyyymmdd01, or one above the highest number of the entries of the
// same check date), marks it "Processing", and queues the jobs of the company's services as one
// chain (PayrollJobQueue.h). It calculates nothing itself.
//
// The lock ("PayrollProcess" followed by the company code) stays held when the step ends: the
// finish step, or the deletion of the run, frees it. When the chain cannot be built (a service
// whose code or level the catalogue does not hold, or any failure before the first job is
// submitted) nothing was queued, so the step puts the entry back to "Queued" without a process
// number, frees the lock, logs why and fails: the payroll can be submitted again.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CPayrollProcess : public CProcessor<CPayrollProcess, &CLSID_PayrollProcess, IDR_PayrollProcess> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.PayrollProcess";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // "PayrollProcess" followed by the company code: the name of the company's payroll lock.
    static CString PayrollLockName(const CString& co);
    // The first process number of a check date: yyyymmdd01.
    static LONG FirstProcessNumber(DATE checkDate);
};
