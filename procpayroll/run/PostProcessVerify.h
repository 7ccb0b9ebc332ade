// CPostProcessVerify ("VoskProcPayroll.PostProcessVerify"): looks back over the jobs of a payroll
// run once its processing jobs should have finished, and warns about what ran out of order. It
// reads the job tables (SJob, SJobDependent) for the jobs that share this job's topCreator:
//
// - jobs not finished yet, leaving out this step's own class, the hooks ("SQLProc",
//   "RunProgram") and the jobs that come after this step ("PayrollFinish", "CreateChecks",
//   "PayrollReportRunner", "ReportGroupRunner", "HartfordExactPay");
// - those later jobs when they have already started or ended;
// - jobs that started before a job they depend on completed.
//
// A job counts as finished in the states "complete", "failed" and "cancelled" of this job system
// and in "done", "warning" and "error", the states older job tables hold. The step only warns: it
// ends with Goodbye(0) once the company and the calendar entry ("CalendarId") are loaded.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CPostProcessVerify
    : public CProcessor<CPostProcessVerify, &CLSID_PostProcessVerify, IDR_PostProcessVerify, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.PostProcessVerify";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // The job-dependency check; answers 1. A failing call on the job is raised, a database
    // failure thrown as CDBException*.
    static LONG VerifyJobDependencies(vosk::procpayroll::ProcessorFrame& frame);
};
