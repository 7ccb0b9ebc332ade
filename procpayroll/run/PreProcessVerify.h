// CPreProcessVerify ("VoskProcPayroll.PreProcessVerify"): checks a payroll calendar entry
// ("CalendarId") before the payroll is processed. Two built-in checks of the company's set-up run
// first (tip allocation, deduction overrides against older downstream sites); then, when the
// company is to be verified and the entry's run type does not block it, the SQL verification
// tests (SqlTests.h): the installation's, then the company's own, each only when its first and
// second run flags are 1 and it is not suppressed.
//
// The outcome is recorded, not signalled: the step ends with Goodbye(0) once the company and the
// entry are loaded, writes the failures as error lines, counts its runs in the job's "Attempts"
// (a re-run writes "Attempt Number n"), stores "Failed" = 1 when a test of severity 2 or more
// failed, and keeps the result ("Pass" or "Error", with 1 and "Root" for an error) in the entry's
// verification record (VoskCompany.CCalendarVerify, keyed by the job). The job system keeps a
// job's property block in its SJob row, which the step writes back.
//
// Members used, by name: company co, verifyPayroll, VerificationTests, Services
// (ItemByKeyDate("TipAlloc", date): Level, Properties), EarningCodes (ItemByKey: workedHours,
// type); calendar entry checkDate, periodBegin, periodEnd, runType, PayrollDetails (six texts;
// lines with det, code, hours), GetEntity; run type ("VoskSystem.SPayrollRunTypes")
// blockVerification; system VerificationTests; a test's description, sqlText, firstRun, severity,
// rowsExpected, testNumber, passText, failText, secondRun, suppressed.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CPreProcessVerify
    : public CProcessor<CPreProcessVerify, &CLSID_PreProcessVerify, IDR_PreProcessVerify, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.PreProcessVerify";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // The built-in checks, each answering nonzero when the verification may go on and 0 for a
    // fatal failure; a failing call on the outside objects is raised.
    static LONG VerifyTipAllocation(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company, IDispatch* calendar);
    static LONG VerifyDeductionOverrides(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company);
};

// CCalendarVerify: the verification record of a calendar entry for one verification job, as the
// step fills it (the company's record "VoskCompany.CCalendarVerify", reached from the entry).
class CCalendarVerify {
public:
    // Loads the entry's record of `jobId`, sets company, job, calendar, "guidfield" and result
    // ("Pass" or "Error"; an error also gets resultNumber 1 and resultText "Root") and saves it.
    // A failing call is raised.
    static void Record(IDispatch* calendar, const CString& co, const CString& jobId, const CString& calendarId,
                       const char* result);
};
