// The job queue of a payroll run: the jobs the run driver (PayrollProcess.h) collects from the
// company's services, with the payroll hooks that hang on them, and their submission to the job
// system as one chain in which each sequence group waits for the group before it.
//
// Where the jobs come from (all reached by member name, Late.h):
//   system.ServiceCatalogue.ItemByKey(service code)   the service definition
//     .Levels.ItemByKey(service level)                the level definition
//     .JobDefinitions                                 the jobs, in collection order: sequence,
//                                                     jobClass, properties
//   system.PayrollHooks.ItemByKey(job class)          the hook point: payrollHookId, payrollHookCode
//   company.ProcessingObjects(SQL condition)          the company's hooks: hookMode, frequencyCode,
//                                                     lastRunDate, usesSystemObject,
//                                                     systemObjectId, program, arguments,
//                                                     extraProperties (and SaveChanges)
//   system.GetEntity("VoskSystem.SProcessingObject", id, 0)  program, arguments, extraProperties
//   company.FrequencyCodes.ItemByKey(code).IsDue(last, check, periodBegin, periodEnd, 0)
//   system.NumericSetting("ProcDebug")
//
// SQL hooks become "SQLProc" jobs (one per mode and job class, whatever the number of objects);
// program hooks become "RunProgram" jobs with "Program" and "Args". A 'Payroll'-mode hook waits
// for the group before its owner and its owner waits for it; a 'Queue'-mode hook is queued
// "ready", without dependencies.
//
// The chain is queued in one transaction where the job object offers it (outside/jobs/chain.h):
// a driver killed while it queues leaves none of it, never the first groups without the rest. A
// submission that fails stops the chain: nothing of it is queued then (job by job, the entries
// after it are not submitted, so no group ever runs without the work it depends on), and
// SubmitQueuedJobs answers false.
#pragma once

#include <vector>

#include "procpayroll/run/ProcessorFrame.h"

namespace vosk::procpayroll {

// One entry of the queue.
struct JOB {
    LONG sequence = 0;    // the job definition's sequence number; equal numbers form a group
    CString jobClass;     // the class to queue
    CString properties;   // definition text & service text [& extra text]
    CString jobId;        // the submitted job's identifier; empty until submitted
    LONG heldBack = 0;    // nonzero: neither submitted nor opening a group (the queue sets 0)
};

// One payroll hook waiting to be queued with its owner.
struct PROCESSINGOBJECT {
    LONG sequence = 0;       // the owner's sequence number minus 1 (kept, not read)
    CString jobClass;        // "SQLProc" or "RunProgram"
    CString ownerJobClass;   // the class of the queue entry it hangs on
    CString properties;      // the hook job's property text
    CString note;            // left empty
    LONG ready = 0;          // 1: queued "ready" without dependencies; 0: "active" with the owner's
    LONG spare = 0;
};

class CPayrollJobQueue {
public:
    static constexpr const char* kEndOfPayroll = "EndOfPayroll";

    // The queue of one run: the driver's frame, the system, company and calendar entry objects,
    // and the "CalendarId" text the driver read.
    CPayrollJobQueue(ProcessorFrame& frame, IDispatch* system, IDispatch* company, IDispatch* calendar,
                     const CString& calendarId);

    // Adds the jobs of a service at a level, with their hooks. A failing lookup of the service,
    // its level or its job definitions raises _com_error; hook lookups that fail are passed over.
    void QueueServiceJobs(const CString& code, const CString& level, const CString& serviceText,
                          const CString& extraText);
    // Submits every entry and its hooks. False when a submission failed (the chain stopped there;
    // NothingQueued() tells whether any of it stayed queued).
    bool SubmitQueuedJobs();
    bool NothingQueued() const { return nothingQueued_; }

    // The queue of a run taken again after its driver's worker was lost before the chain was
    // queued: a program hook the earlier try marked as run on this check date is due again.
    void SetRetake(bool retake) { retake_ = retake; }

    // Replaces the calendar placeholders ("[paramCo]", "[paramCheckDate]", ...) in `text`, with no
    // quotes around the values. Returns 1.
    static int SubstituteCalendarParams(IDispatch* company, IDispatch* calendar, CString& text);

    const std::vector<JOB>& Jobs() const { return jobs_; }
    const std::vector<PROCESSINGOBJECT>& Hooks() const { return hooks_; }

private:
    void AddHook(const PROCESSINGOBJECT& hook);
    void QueueSqlHooks(LONG sequence, const CString& jobClass);
    void QueueProgramHooks(LONG sequence, const CString& jobClass);
    bool IsDue(IDispatch* object);
    CString Submit(const CString& jobClass, const CString& properties, const CString& dependencies,
                   const char* state);
    CString HookFilter(const char* kind, const CString& hookCode) const;
    CString WithRunKeys(const CString& properties) const;

    ProcessorFrame& frame_;
    IDispatchPtr system_, company_, calendar_;
    CString calendarId_;
    DATE checkDate_ = 0;
    LONG process_ = 0;
    std::vector<JOB> jobs_;
    std::vector<PROCESSINGOBJECT> hooks_;
    int serviceHooks_ = 0;  // hooks the current service has added
    bool retake_ = false;
    bool nothingQueued_ = true;
    int submitted_ = 0;     // submissions made, for the kill points of tests
};

// A point where a test stands in for the process being killed: when the environment's
// VOSK_KILL_POINT names it, the process ends there at once (no unwinding, no commit, no result
// written), as a worker killed at that point would. Unset, as in production, it does nothing.
void KillPoint(const char* point);

}  // namespace vosk::procpayroll
