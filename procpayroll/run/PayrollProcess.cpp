#include "procpayroll/run/PayrollProcess.h"

#include <cmath>
#include <optional>

#include "outside/jobs/chain.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/dblock.h"
#include "outside/kvtmisc/errors.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/ComErrorText.h"
#include "procpayroll/run/PayrollJobQueue.h"

using namespace vosk::procpayroll;

namespace {

constexpr const char* kProcessNumber = "processNumber";
constexpr const char* kProcessTime = "processTime";
constexpr const char* kCheckPrinting = "checkPrinting";

// The service codes the run queues; every other code is passed over.
bool IsQueuedService(const CString& code) {
    static const char* const kCodes[] = {"MasterTax", "Payroll",     "Reports",    "Checks",    "TipAlloc",
                                         "Tax",       "NewHire",     "Online401k", "HartfordEP"};
    for (const char* c : kCodes)
        if (code == c) return true;
    return false;
}

// Whether the service is in force on the check date. An empty end date is open-ended.
bool Applies(IDispatch* service, DATE checkDate) {
    DATE start = FieldDate(service, "startDate"), end = FieldDate(service, "endDate");
    return start <= checkDate && (end == 0 || checkDate <= end);
}

// A job identifier as compared: without braces or blanks, in upper case.
CString JobKey(CString id) {
    id.Trim();
    id.Trim("{}");
    id.MakeUpper();
    return id;
}

// The jobs this run's job has queued; -1 when the job object cannot tell.
LONG QueuedByJob(IKVTSJob* job) {
    IKVTSJobChain* chain = nullptr;
    if (FAILED(job->QueryInterface(IID_IKVTSJobChain, reinterpret_cast<void**>(&chain))) || !chain) return -1;
    LONG count = -1;
    HRESULT hr = chain->QueuedCount(&count);
    chain->Release();
    if (FAILED(hr)) _com_issue_error(hr);
    return count;
}

}  // namespace

CString CPayrollProcess::PayrollLockName(const CString& co) { return "PayrollProcess" + co; }

LONG CPayrollProcess::FirstProcessNumber(DATE checkDate) {
    COleDateTime d(checkDate);
    return ((static_cast<LONG>(d.GetYear()) * 100 + d.GetMonth()) * 100 + d.GetDay()) * 100 + 1;
}

void CPayrollProcess::Run(ProcessorFrame& frame) {
    frame.Title("Top Level Payroll Processor");
    const CPropertiesBlock& props = frame.Properties();
    CString co = frame.JobCo();
    frame.Action("Loading company " + co);
    // What was asked for and is missing is named: the company, the entry.
    IDispatchPtr company = frame.CompanyOrFail(CString("There is no company " + co + " to run a payroll of"));
    if (!company) return;
    CString calendarId = props.GetValue("CalendarId");
    frame.Action("Loading calendar " + calendarId);
    IDispatchPtr calendar = CalendarEntryOrFail(
        frame, company, calendarId,
        calendarId.IsEmpty() ? CString("The job names no calendar entry (CalendarId) to run")
                             : "Company " + co + " has no calendar entry " + calendarId + " to run");
    if (!calendar) return;

    CString status = FieldText(calendar, kCalendarStatus);
    // This run's own entry: an earlier try of this job was lost (its worker killed or cut off)
    // after it marked the entry. Its chain is queued whole or not at all: queued, the run's work
    // is done, whatever state the chain has taken the entry to since; not, the entry is still
    // "Processing" and the chain is queued now under the number the entry already has.
    bool retake = false;
    {
        BSTR own = nullptr;
        CString jobId;
        if (SUCCEEDED(frame.Job()->get_job(&own))) jobId = vosk::BstrToAnsi(own).c_str();
        SysFreeString(own);
        if (!JobKey(jobId).IsEmpty() && JobKey(FieldText(calendar, "runJobId")) == JobKey(jobId)) {
            LONG queued = QueuedByJob(frame.Job());
            if (queued > 0) {
                frame.Info("The payroll's jobs were queued by an earlier try of this job: nothing is left to do");
                frame.End();
                return;
            }
            if (queued == 0 && status == kStatusProcessing) {
                retake = true;
                frame.Info("An earlier try of this job was lost before the payroll's jobs were queued: queueing them now");
            }
        }
    }
    if (status != kStatusQueued && !retake) {
        CString text;
        text.Format("Calendar is in the %s state", static_cast<const char*>(status));
        frame.Error(text);
        return;
    }
    LONG number = FieldLong(calendar, kProcessNumber);
    if (number != 0 && !retake) {
        CString text;
        text.Format("Calendar has process number %d", static_cast<int>(number));
        frame.Error(text);
        return;
    }
    try {
        IDispatchPtr next = Object(calendar, "NextEntry");
    } catch (const _com_error&) {
        frame.Error("Cannot load next calendar entry.");
        frame.Error(
            "If this is the last payroll on the calendar please add more calendar entries or run the calendar "
            "schedule generator to create more calendar entries and resubmit this job.");
        frame.Fail();
        return;
    }

    DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    IDispatchPtr services = Object(company, "Services");
    LONG serviceCount = Long(Use(services), "Count");
    int payrollServices = 0;
    for (LONG i = 0; i < serviceCount; ++i) {
        IDispatchPtr service = Object(services, "ItemByIx", {_variant_t(i)});
        if (FieldText(Use(service), "serviceCode") == "Payroll" && Applies(service, checkDate)) ++payrollServices;
    }
    if (payrollServices > 1) {
        CString text;
        text.Format(
            "Unable to process payroll.  Multiple payroll services were found active for this check date.\nPlease "
            "correct the issue and re-submit the payroll.\n%d payroll services were found active for this check "
            "date.",
            payrollServices);
        frame.Error(text);
        frame.Fail();
        return;
    }

    // One payroll of a company at a time, in any process: one try, no wait. The hold outlives
    // this step; the finish or the deletion of the run frees it.
    CString companyCode = FieldText(company, "co");
    CKVTDatabaseLockResourceEx lock(frame.Dsn(), PayrollLockName(companyCode), FALSE);
    lock.SetAutoRelease(FALSE);
    if (!lock.TryAcquireLock()) {
        frame.Error("Another payroll for this company is currently being processed");
        _com_issue_error(E_FAIL);
    }

    DATE timeBefore = 0;
    bool marked = false;
    // Until the first job is submitted nothing of the run exists outside the entry and the lock:
    // a failure puts both back, so the payroll is not left "Processing" with nothing queued.
    auto putBack = [&](const CString& why) {
        frame.Error(why);
        try {
            if (marked) {
                SetField(calendar, kCalendarStatus, Var(kStatusQueued));
                SetField(calendar, kProcessNumber, _variant_t(LONG(0)));
                SetField(calendar, kProcessTime, _variant_t(timeBefore, VT_DATE));
                Call(calendar, "SaveChanges");
            }
            lock.Unlock();
            frame.Error("The payroll was put back to Queued and can be submitted again.");
        } catch (const _com_error& e) {
            frame.Error("The payroll could not be put back to Queued: " + ComErrorText(e));
        } catch (CException* e) {
            frame.Error("The payroll could not be put back to Queued: " + GetErrorStringFromException(e));
            e->Delete();
        }
        frame.Fail();
    };

    std::optional<CPayrollJobQueue> queue;
    CString service, level;
    try {
        IDispatchPtr entries = Object(company, "Calendars");
        LONG entryCount = Long(Use(entries), "Count");
        LONG highest = 0;
        for (LONG i = 0; i < entryCount; ++i) {
            IDispatchPtr entry = Object(entries, "ItemByIx", {_variant_t(i)});
            if (FieldDate(Use(entry), kCalendarCheckDate) != checkDate) continue;
            if (FieldText(entry, kCalendarId) == FieldText(calendar, kCalendarId)) continue;
            LONG other = FieldLong(entry, kProcessNumber);
            if (other > highest) highest = other;
        }
        LONG process = highest != 0 ? highest + 1 : FirstProcessNumber(checkDate);
        if (retake) process = number;  // the number the earlier try gave it

        timeBefore = FieldDate(calendar, kProcessTime);
        SetField(calendar, kProcessNumber, _variant_t(process));
        SetField(calendar, kProcessTime, _variant_t(vosk::kvtmisc::Now(), VT_DATE));
        SetField(calendar, kCalendarStatus, Var(kStatusProcessing));
        marked = true;
        Call(calendar, "SaveChanges");

        LONG checkPrinting = FieldLong(calendar, kCheckPrinting);
        CString runType = FieldText(calendar, kCalendarRunType);
        if (!runType.IsEmpty()) {
            IDispatchPtr type = Object(frame.System(), "GetEntity",
                                       {Var("VoskSystem.SPayrollRunTypes"), Var(runType), _variant_t(LONG(0))});
            if (Long(Use(type), "IsNewObject") == 0 && FieldLong(type, kRunTypeOverridesBlocks) != 0)
                checkPrinting = FieldLong(type, kCheckPrinting);
        }

        queue.emplace(frame, frame.System(), company, calendar, calendarId);
        queue->SetRetake(retake);
        frame.Action("Queueing jobs based on services");
        for (LONG i = 0; i < serviceCount; ++i) {
            IDispatchPtr item = Object(services, "ItemByIx", {_variant_t(i)});
            service = FieldText(Use(item), "serviceCode");
            level = Text(item, "Level");
            if (!IsQueuedService(service)) continue;
            if (service == "Checks" && level == "Printback") {
                frame.Info("Checks service level set to 'Printback'.  Not printing checks at this time");
                continue;
            }
            if (service == "Checks" && (level == "Full" || level == "Both") && checkPrinting == 1) {
                frame.Info("Check printing is blocked.  Not printing checks with this payroll.");
                continue;
            }
            frame.Item(service + ": " + level);
            if (!Applies(item, checkDate)) {
                frame.Info("Skipping service due to non-applicable effective dates");
                continue;
            }
            CString serviceText = Text(item, "Properties");
            CPropertiesBlock settings(serviceText, 10, 0, 1);
            if (service == "Reports" && settings.GetValue("ReportGroup").IsEmpty()) {
                frame.Warning("Unable to queued Reports service.  Report Group is not set.");
                continue;
            }
            CString extraText;
            if (service == "Checks") {
                CPropertiesBlock extra;
                extra.SetAtBool("DoPayChecks", !settings.GetValue("CheckFormat").IsEmpty());
                extra.SetAtBool("DoMiscChecks", !settings.GetValue("MiscCheckFormat").IsEmpty());
                extraText = extra.Pack();
                serviceText = "ServiceGuid=" + Text(item, "IdentityFieldValue");
            }
            try {
                queue->QueueServiceJobs(service, level, serviceText, extraText);
            } catch (const _com_error& e) {
                CString text;
                text.Format("Unable to queue the %s service at level %s: the service catalogue does not hold it (%s)",
                            static_cast<const char*>(service), static_cast<const char*>(level),
                            static_cast<const char*>(ComErrorText(e)));
                putBack(text);
                return;
            }
        }
    } catch (const _com_error& e) {
        putBack("Unable to queue the payroll's jobs: " + ComErrorText(e));
        return;
    } catch (CException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        putBack("Unable to queue the payroll's jobs: " + text);
        return;
    }

    if (!queue->SubmitQueuedJobs()) {
        // Nothing of the run queued: the entry and the lock go back, so the payroll can be
        // submitted again once the fault is mended.
        if (queue->NothingQueued())
            putBack("The payroll's jobs were not queued");
        else
            frame.Fail();
        return;
    }
    KillPoint("PayrollProcess.queued");
    frame.End();
}

VOSK_OBJECT_ROW(CLSID_PayrollProcess, CPayrollProcess);
