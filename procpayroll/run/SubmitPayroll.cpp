#include "procpayroll/run/SubmitPayroll.h"

#include <cmath>
#include <vector>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/settings.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/ComErrorText.h"

using namespace vosk::procpayroll;

namespace {

constexpr const char* kCalendarNote = "note";
constexpr const char* kCalendarHold = "calendarHold";
constexpr const char* kCalendarRunJob = "runJobId";
constexpr const char* kBatchCode = "batch";

// Whether a service row is in force on the check date; an empty end date is open-ended.
bool Applies(IDispatch* service, DATE checkDate) {
    DATE start = FieldDate(service, "startDate"), end = FieldDate(service, "endDate");
    return start <= checkDate && (end == 0 || checkDate <= end);
}

// The day of a date, without its time.
DATE Day(DATE d) { return std::floor(d); }

// Queues a job through an IKVTSJob object reached by name (the system's job submitter), or as a
// child of the step's own job, and answers its identifier.
CString SubmitTopLevel(IDispatch* submitter, const char* jobClass, const CString& co, const CString& properties,
                       const char* state) {
    return static_cast<const char*>(_bstr_t(Call(submitter, "SubmitJob",
                                                 {Var(jobClass), Var(co), Var(properties), _variant_t(LONG(0)),
                                                  Var(""), Var(state)})));
}

CString SubmitChild(ProcessorFrame& frame, const char* jobClass, const CString& co, const CString& properties) {
    BSTR cls = vosk::AllocBstrFromAnsi(jobClass);
    BSTR company = vosk::AllocBstrFromAnsi(static_cast<const char*>(co));
    BSTR props = vosk::AllocBstrFromAnsi(static_cast<const char*>(properties));
    BSTR deps = vosk::AllocBstrFromAnsi("");
    BSTR state = vosk::AllocBstrFromAnsi("active");
    BSTR id = nullptr;
    HRESULT hr = frame.Job()->SubmitJob(cls, company, props, 0, deps, state, &id);
    SysFreeString(cls);
    SysFreeString(company);
    SysFreeString(props);
    SysFreeString(deps);
    SysFreeString(state);
    CString result(vosk::BstrToAnsi(id));
    SysFreeString(id);
    if (FAILED(hr)) _com_issue_error(hr);
    return result;
}

}  // namespace

CString CSubmitPayroll::Refusal(const Facts& f, const Rules& rules) {
    CString message;
    if (f.status != kStatusClosed && f.status != kStatusSubmitted)
        message.Format("Calendar is in the %s state", static_cast<const char*>(f.status));
    if (!rules.ignoreHolds) {
        if (f.billingHold == 1) message = "Company is on billing hold";
        if (f.csrHold == 1) message = "Company is on CSR hold";
        if (f.taxHold == 1) message = "Company is on tax hold";
        if (f.operationsHold == 1) message = "Company is on operations hold";
        if (f.calendarHold == 1) message = "Calendar is on hold";
    }
    if (f.adminHold == 1) message = "Company is on administrative hold";
    if (!rules.ignoreClosedPeriod && IsGood(COleDateTime(f.closedThrough)) &&
        Day(f.closedThrough) >= Day(f.checkDate))
        message = "Tax period has been closed";
    if (!rules.allowBackdated && Day(f.today) > Day(f.checkDate)) message = "Backdated payroll not allowed";
    if (f.companyStatus == "Nolog") message = "Company is prepared for deletion (verify company status)";
    if (!rules.allowSameDay && Day(f.checkDate) == Day(f.today)) message = "Same day payroll not allowed";
    return message;
}

void CSubmitPayroll::Run(ProcessorFrame& frame) {
    try {
        Submit(frame);
    } catch (const _com_error& e) {
        CString text;
        text.Format("COM error submitting payroll, error code %X", static_cast<unsigned>(e.Error()));
        frame.Error(text);
        CString why = ComErrorText(e);
        if (!why.IsEmpty()) frame.Error(why);
        frame.Fail();
    }
}

void CSubmitPayroll::Submit(ProcessorFrame& frame) {
    const CPropertiesBlock& props = frame.Properties();
    CString calendarId = props.GetValue("CalendarId");
    bool local = props.GetValueBool("Local") != 0;
    bool autoRun = props.GetValueBool("AutoRun") != 0;
    IDispatch* system = frame.System();
    bool processingSite = FieldLong(Use(Object(system, "SiteSettings")), "processingSite") == 1;
    if (!processingSite) autoRun = false;

    frame.Title("Submitting Payroll");
    frame.Action("Loading company " + frame.JobCo());
    IDispatchPtr company = frame.CompanyOrFail();
    if (!company) return;
    frame.Action("Loading calendar " + calendarId);
    IDispatchPtr calendar = CalendarEntryOrFail(frame, company, calendarId);
    if (!calendar) return;
    DATE checkDate = FieldDate(calendar, kCalendarCheckDate);

    if (processingSite) {
        IDispatchPtr services = Object(company, "Services");
        LONG count = Long(Use(services), "Count");
        int payroll = 0;
        for (LONG i = 0; i < count; ++i) {
            IDispatchPtr service = Object(services, "ItemByIx", {_variant_t(i)});
            if (FieldText(Use(service), "serviceCode") == "Payroll" && Applies(service, checkDate)) ++payroll;
        }
        if (payroll > 1) {
            CString text;
            text.Format(
                "Unable to submit the payroll.  Multiple payroll services were found active for this check "
                "date.\nPlease correct the issue and resubmit this job.\n%d payroll services were found active "
                "for this check date.",
                payroll);
            frame.Error(text);
            frame.Fail();
            return;
        }
    }

    Rules rules;
    rules.allowBackdated = FieldLong(company, "allowBackdatedPayroll") != 0;
    rules.allowSameDay = FieldLong(company, "allowSameDayPayroll") != 0;
    CString runTypeCode = FieldText(calendar, kCalendarRunType);
    if (!runTypeCode.IsEmpty()) {
        IDispatchPtr type =
            Object(system, "GetEntity", {Var("VoskSystem.SPayrollRunTypes"), Var(runTypeCode), _variant_t(LONG(0))});
        if (type && Long(type, "IsNewObject") == 0) {
            if (FieldLong(type, "overridesDateRules") != 0) {
                rules.allowSameDay = FieldLong(type, "allowSameDayPayroll") != 0;
                rules.allowBackdated = FieldLong(type, "allowBackdatedPayroll") != 0;
            }
            rules.forceApproval = FieldLong(type, "forceApproval") != 0;
            rules.ignoreHolds = FieldLong(type, "ignoreHolds") != 0;
            rules.ignoreClosedPeriod = FieldLong(type, "ignoreClosedPeriod") != 0;
        }
    }

    Facts facts;
    facts.status = FieldText(calendar, kCalendarStatus);
    facts.billingHold = FieldLong(company, "billingHold");
    facts.csrHold = FieldLong(company, "csrHold");
    facts.taxHold = FieldLong(company, "taxHold");
    facts.operationsHold = FieldLong(company, "operationsHold");
    facts.adminHold = FieldLong(company, "adminHold");
    facts.calendarHold = FieldLong(calendar, kCalendarHold);

    if (processingSite) {
        // An automatic submission closes the open entry itself; the note says so (saved with the
        // entry once the submission passes).
        if (autoRun && facts.status == kStatusOpen) {
            SetField(calendar, kCalendarStatus, Var(kStatusClosed));
            CString note;
            note.Format("Auto Process Payroll Submission\nInput Time: %s\n%s",
                        static_cast<const char*>(FieldText(company, "inputTime")),
                        static_cast<const char*>(FieldText(calendar, kCalendarNote)));
            SetField(calendar, kCalendarNote, Var(note));
            facts.status = kStatusClosed;
        }
        facts.closedThrough = FieldDate(company, "taxPeriodClosedThrough");
        facts.checkDate = checkDate;
        facts.today = TODAY().m_dt;
        facts.companyStatus = FieldText(company, "status");
        CString message = Refusal(facts, rules);
        if (!message.IsEmpty()) {
            frame.Error("Cannot submit payroll:");
            frame.Error(message);
            // The holds as they stand, whatever the run type passes over: whoever watches a hold
            // hears of every refused submission while it is on.
            CString entryId = FieldText(calendar, kCalendarId);
            IDispatchPtr notifications = Object(company, "Notifications");
            LONG count = Long(Use(notifications), "Count");
            for (LONG i = 0; i < count; ++i) {
                IDispatchPtr item = Object(notifications, "ItemByIx", {_variant_t(i)});
                if (FieldText(Use(item), "kind") != "Hold") continue;
                CString type = FieldText(item, "holdType");
                bool fires = (type == "Billing" && facts.billingHold == 1) || (type == "Tax" && facts.taxHold == 1) ||
                             (type == "Operations" && facts.operationsHold == 1) ||
                             (type == "CSR" && facts.csrHold == 1) || (type == "Admin" && facts.adminHold == 1) ||
                             (FieldText(item, "calendarId") == entryId && facts.calendarHold == 1);
                if (!fires) continue;
                frame.Error(FieldText(item, "logText"));
                if (!FieldText(item, "recipient").IsEmpty()) SendHoldWarning(frame, company, item);
            }
            frame.Fail();
            return;
        }
    }

    // Elsewhere the payroll goes upstream. Where it would go is found before anything changes: a
    // site with nowhere to send it refuses the submission with its batches and entry untouched,
    // rather than marking batches submitted that nobody will run.
    IDispatchPtr z8sync, upstream;
    if (!processingSite) {
        frame.Action("Transmitting payroll upstream for processing");
        company = frame.LoadCompany();
        try {
            z8sync = Object(Object(Use(company), "Services"), "ItemByKey", {Var("Z8Sync")});
        } catch (const _com_error&) {
            z8sync = nullptr;
        }
        frame.Info(z8sync ? "Z8Sync service found" : "Z8Sync service not found");
        IDispatchPtr servers = Object(system, "SyncServers");
        LONG serverCount = servers ? Long(servers, "Count") : 0;
        for (LONG i = 0; i < serverCount && !upstream; ++i) {
            IDispatchPtr server = Object(servers, "ItemByIx", {_variant_t(i)});
            if (server && FieldLong(server, "upstream") == 1) upstream = server;
        }
        frame.Action(upstream ? "Upstream sync server found" : "Upstream sync server not found");
        if (!z8sync && !upstream) {
            frame.Error("Nowhere to sync to!");
            frame.Error("The payroll was not submitted: this site does not process payrolls, and it has neither a "
                        "Z8Sync service nor an upstream sync server.");
            frame.Fail();
            return;
        }
    }

    // The batches: the closed ones (all of them under AutoRun) are submitted and named in the run
    // job's properties; open ones are moved on to the next payroll.
    CPropertiesBlock runBlock;
    runBlock.SetAt("CalendarId", FieldText(calendar, kCalendarId));
    IDispatchPtr batches = Object(calendar, kCalendarBatches);
    LONG batchCount = Long(Use(batches), "Count");
    std::vector<IDispatchPtr> list;
    for (LONG i = 0; i < batchCount; ++i) list.push_back(Object(batches, "ItemByIx", {_variant_t(i)}));
    bool moveForward = false;
    int submitted = 0;
    for (const IDispatchPtr& batch : list) {
        CString state = FieldText(Use(batch), kBatchStatus);
        if (state == kStatusClosed || autoRun) {
            try {
                SetField(batch, kBatchStatus, Var(kStatusSubmitted));
                Call(batch, "SaveChanges");
                CString key;
                key.Format("Batch%i", submitted);
                runBlock.SetAt(key, FieldText(batch, kBatchCode));
                ++submitted;
            } catch (const _com_error& e) {
                CString why;
                try {
                    why = Text(batch, "LastError");
                } catch (const _com_error&) {
                }
                frame.Error(why.IsEmpty() ? ComErrorText(e) : why);
            }
        } else if (state == kStatusOpen || state == kStatusScheduled || state.IsEmpty()) {
            moveForward = true;
        }
    }
    if (moveForward) {
        frame.Action("Moving open or scheduled batches forward...");
        try {
            auto connection = frame.OpenDatabase();
            CString sql;
            sql.Format("KVT_SubmitPayroll_MoveBatchesForward '%s'",
                       static_cast<const char*>(SqlEscape(props.GetValue("CalendarId"))));
            connection->GetDatabase()->ExecuteSQLBatches(sql);
        } catch (CException* e) {
            frame.Error(GetErrorStringFromException(e));
            e->Delete();
        }
    }

    CString co = frame.JobCo();
    if (processingSite) {
        frame.Action("Processing payroll locally");
        IDispatchPtr submitter = Object(system, "JobSubmitter");
        CString jobId = SubmitTopLevel(Use(submitter), "PayrollProcess", co, runBlock.Pack(), "request");
        SetField(calendar, kCalendarRunJob, Var(jobId));
        SetField(calendar, kCalendarStatus, Var(kStatusQueued));
        Call(calendar, "SaveChanges");
        IDispatchPtr job = Object(system, "GetEntity", {Var("VoskSystem.SJob"), Var(jobId), _variant_t(LONG(0))});
        LONG delay = FieldLong(company, local ? "localStartDelay" : "startDelay");
        if (rules.forceApproval) {
            frame.Info("Payroll is being forced into the Request state for approval.");
        } else if (delay >= 0) {
            Use(job);
            // The job is "active" from now on, but no worker takes it before its start time.
            if (delay > 0)
                SetField(job, "startTime", _variant_t(FieldDate(job, "timeStamp") + delay / 1440.0, VT_DATE));
            SetField(job, "state", Var("active"));
            Call(job, "SaveChanges");
        }
        frame.End();
        return;
    }

    if (z8sync) {
        frame.Action("Queuing Z8Sync");
        SetField(calendar, kCalendarStatus, Var(kStatusSubmitted));
        Call(calendar, "SaveChanges");
        frame.Info("Submitting Z8Sync Job");
        CPropertiesBlock block(Text(z8sync, "Properties"), 10, 0, 1);
        block.MergeProps(runBlock);
        block.SetAt("Command", "Transmit");
        CString id = SubmitChild(frame, "Z8Sync", co, block.Pack());
        frame.Info("Job Id " + id + " was submitted");
    } else {
        frame.Action("Queueing synchronization with upstream server");
        SetField(calendar, kCalendarStatus, Var(kStatusSubmitted));
        Call(calendar, "SaveChanges");
        if (GetRegKeyValue("DisableSyncOnSubmit") == "1") {
            frame.Info("Synchronization deferred");
        } else {
            frame.Info("Submitting SyncUp Job");
            CPropertiesBlock block;
            block.SetAt("SubmitCompanies", co);
            CString id = SubmitChild(frame, "SyncUp", co, block.Pack());
            frame.Info("Job Id " + id + " was submitted");
        }
    }
    frame.End();
}

int CSubmitPayroll::SendHoldWarning(ProcessorFrame& frame, IDispatch* company, IDispatch* notification) {
    IDispatch* system = frame.System();
    IDispatchPtr jobClass =
        Object(system, "GetEntity", {Var("VoskSystem.SJobClass"), Var("MailClient"), _variant_t(LONG(0))});
    if (!jobClass || Long(jobClass, "IsNewObject") != 0) return 0;
    CString recipient = FieldText(notification, "recipient");
    try {
        IDispatchPtr user = Object(Use(Object(system, "Users")), "ItemByKey", {Var(recipient)});
        CString address = FieldText(Use(user), "email");
        if (address.IsEmpty()) {
            frame.Warning("No hold warning was mailed to " + recipient + ": the user has no mail address");
            return 0;
        }
        CString co = FieldText(company, "co");
        CString subject;
        subject.Format("Payroll Submission Warning for %s - %s HOLD", static_cast<const char*>(co),
                       static_cast<const char*>(FieldText(notification, "holdType")));
        CPropertiesBlock block(FieldText(jobClass, "defaultProperties"), 10, 0, 1);
        block.SetAt("Subject", subject);
        block.SetAt("Body", FieldText(notification, "mailBody"));
        CPropertiesBlock to;
        to.SetAt(address, address);
        block.SetAt("To", to.Pack());
        SubmitTopLevel(Use(Object(system, "JobSubmitter")), "MailClient", co, block.Pack(), "active");
        return 1;
    } catch (const _com_error& e) {
        frame.Warning("No hold warning was mailed to " + recipient + ": " + ComErrorText(e));
        return 0;
    }
}

VOSK_OBJECT_ROW(CLSID_SubmitPayroll, CSubmitPayroll);
