// CSubmitPayroll ("VoskProcPayroll.SubmitPayroll"): hands a prepared payroll over to be run.
//
// The job's properties: "CalendarId" (the calendar entry), "Local" (submitted at this
// installation: the company's localStartDelay applies, else its startDelay) and "AutoRun" (an
// automatic submission: an "Open" entry is closed here and every batch is submitted whatever its
// state).
//
// Whether this installation calculates payrolls itself is the system's SiteSettings
// processingSite (1). Only there are the submission's rules checked and AutoRun honoured; in
// order, each failing rule's text replacing the one before, so the text reported names the last
// that failed: the entry "Closed" or "Submitted"; no billing, CSR, tax or operations hold of the
// company and no hold of the entry (unless the run type ignores holds); no administrative hold;
// the check date after the company's taxPeriodClosedThrough (unless the run type ignores closed
// periods); no backdated and no same-day payroll unless allowed (the company's
// allowBackdatedPayroll and allowSameDayPayroll, or the run type's when its overridesDateRules is
// set); the company not "Nolog". A refusal writes "Cannot submit payroll:" and the rule's text,
// then each of the company's "Hold" notifications whose hold is on, and queues a "MailClient"
// job for each notification with a recipient that has a mail address. Nothing is saved.
//
// A submission that passes marks the entry's "Closed" batches (every batch under AutoRun)
// "Submitted" and moves the batches that are still open on to the next payroll
// (KVT_SubmitPayroll_MoveBatchesForward). At a processing site it queues the top-level job
// "PayrollProcess" with "CalendarId" and a "Batch<n>" key per submitted batch, stores the job in
// the entry's runJobId, marks the entry "Queued" and lets the job run after the company's start
// delay (a negative delay, or a run type that forces approval, leaves it waiting in "request").
// Elsewhere the entry is marked "Submitted" and the payroll goes upstream: a "Z8Sync" job with
// "Command=Transmit" when the company has that service, else a "SyncUp" job when the
// installation has an upstream server (the machine setting DisableSyncOnSubmit "1" defers it). A
// site with neither refuses the submission ("Nowhere to sync to!") before it changes anything.
//
// Every refusal or failure ends the step with Goodbye(-1); a batch that cannot be submitted and a
// failed move of the open batches are logged and the step goes on, ending with Goodbye(-1).
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CSubmitPayroll : public CProcessor<CSubmitPayroll, &CLSID_SubmitPayroll, IDR_SubmitPayroll> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.SubmitPayroll";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // The rules' settings: the company's date rules, or the run type's where it overrides them.
    struct Rules {
        bool allowBackdated = false;
        bool allowSameDay = false;
        bool forceApproval = false;
        bool ignoreHolds = false;
        bool ignoreClosedPeriod = false;
    };
    // What the rules read of the company and the entry.
    struct Facts {
        CString status;  // the entry's state
        LONG billingHold = 0, csrHold = 0, taxHold = 0, operationsHold = 0, adminHold = 0, calendarHold = 0;
        DATE closedThrough = 0;  // the company's tax periods closed through this date
        DATE checkDate = 0;
        DATE today = 0;
        CString companyStatus;
    };
    // The text of the last rule the facts fail, in the rules' order; empty when they pass.
    static CString Refusal(const Facts& facts, const Rules& rules);

private:
    static void Submit(vosk::procpayroll::ProcessorFrame& frame);
    // Queues the warning mail of a hold notification; 1 when a mail job was queued.
    static int SendHoldWarning(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company,
                               IDispatch* notification);
};
