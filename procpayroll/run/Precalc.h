// CPrecalc ("VoskProcPayroll.Precalc"): pre-calculates the paychecks of a company's current
// payroll while it is still being entered. The employees with pay entries of the payroll in open,
// closed, approved or submitted batches and no pre-calculated paycheck yet get their entries
// calculated in the pre-calculation mode and saved to the pre-calculation tables; with "Labor"
// set it builds instead the labor distribution of entries that are pre-calculated and have none.
//
// One pre-calculation of a company runs at a time: the step holds the lock "Precalc" followed by
// the company code, tried AcquireLockTimeoutTries times (the installation's numeric setting, 10
// when it is not set) with LockRetrySeconds (60) a try. A job queued by the pre-calculation
// fan-out (BatchMode set) works on its own payroll ("CalendarId") and its own employees ("Emp0",
// ...); any other job on every employee of the company's current payroll.
//
// Every line goes through a progress holder around the job's progress object. A failed run ends
// with the failure's HRESULT and no Goodbye.
#pragma once

#include <vector>

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CPrecalc : public CProcessor<CPrecalc, &CLSID_Precalc, IDR_Precalc> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.Precalc";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // The selection of the employees to pre-calculate (labour: to build labour distribution for)
    // in the payroll `calendarId`; quotes in the identifier are doubled.
    static CString SelectionFilter(const CString& calendarId, bool labor);
};
