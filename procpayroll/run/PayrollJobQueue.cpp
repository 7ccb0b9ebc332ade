#include "procpayroll/run/PayrollJobQueue.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "outside/jobs/chain.h"

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/com/bstr.h"
#include "procpayroll/run/CalendarEntry.h"

namespace vosk::procpayroll {

namespace {

constexpr const char* kProcessNumber = "processNumber";

// The last-run date of a hook that never ran: 1 January 1995, 00:00.
DATE NeverRun() { return COleDateTime(1995, 1, 1, 0, 0, 0).m_dt; }

CString Upper(CString text) {
    text.MakeUpper();
    return text;
}

// Joins as the queue's lists are joined: the first item alone, every further one after a comma
// (so an empty first item adds nothing and a later empty one a lone comma).
void Append(CString& list, bool& first, const CString& item) {
    if (first)
        list = item;
    else
        list += "," + item;
    first = false;
}

}  // namespace

void KillPoint(const char* point) {
    const char* at = std::getenv("VOSK_KILL_POINT");
    if (at && std::strcmp(at, point) == 0) ::_exit(137);
}

CPayrollJobQueue::CPayrollJobQueue(ProcessorFrame& frame, IDispatch* system, IDispatch* company,
                                   IDispatch* calendar, const CString& calendarId)
    : frame_(frame), system_(system), company_(company), calendar_(calendar), calendarId_(calendarId) {
    checkDate_ = FieldDate(calendar, kCalendarCheckDate);
    process_ = FieldLong(calendar, kProcessNumber);
}

int CPayrollJobQueue::SubstituteCalendarParams(IDispatch* company, IDispatch* calendar, CString& text) {
    COleDateTime check(FieldDate(calendar, kCalendarCheckDate));
    CString co = FieldText(company, "co");
    CString process;
    process.Format("%i", static_cast<int>(FieldLong(calendar, kProcessNumber)));
    CString date = SQLDateFormat(check);
    CMap<CString, const char*, CString, const char*> params(10);
    params.SetAt("[paramBeginDate]", date);
    params.SetAt("[paramEndDate]", date);
    params.SetAt("[paramCheckDateStart]", date);
    params.SetAt("[paramCheckDateEnd]", date);
    params.SetAt("[paramYear]", check.Format("%Y"));
    params.SetAt("[paramMonth]", check.Format("%m"));
    params.SetAt("[paramCheckDate]", date);
    params.SetAt("[paramComp]", co);
    params.SetAt("[paramCo]", co);
    params.SetAt("[paramProcess]", process);
    params.SetAt("[paramCalendarId]", FieldText(calendar, kCalendarId));
    params.SetAt("[paramQuarterBegin]", SQLDateFormat(FirstDayInQuarter(check)));
    params.SetAt("[paramQuarterEnd]", SQLDateFormat(LastDayInQuarter(check)));
    ReplaceParams(text, params);
    return 1;
}

void CPayrollJobQueue::AddHook(const PROCESSINGOBJECT& hook) {
    // The first hook of a service goes to the end of the list; each further one to the position
    // of the number of hooks the service added before it.
    if (serviceHooks_ == 0 || static_cast<std::size_t>(serviceHooks_) > hooks_.size())
        hooks_.push_back(hook);
    else
        hooks_.insert(hooks_.begin() + serviceHooks_, hook);
    ++serviceHooks_;
}

CString CPayrollJobQueue::HookFilter(const char* kind, const CString& hookCode) const {
    CString date = COleDateTime(checkDate_).Format("%m/%d/%Y");
    CString filter;
    filter.Format(kind, static_cast<const char*>(date), static_cast<const char*>(date),
                  static_cast<const char*>(SqlEscape(hookCode)));
    return filter;
}

void CPayrollJobQueue::QueueSqlHooks(LONG sequence, const CString& jobClass) {
    static const char* const kPayrollSql =
        "startDate <= '%s' AND endDate >= '%s' AND objectType = 'SQL' AND active = 1 AND mode = 'Payroll' AND "
        "payrollHookCode = '%s'";
    static const char* const kQueueSql =
        "startDate <= '%s' AND endDate >= '%s' AND objectType = 'SQL' AND active = 1 AND mode = 'Queue' AND "
        "payrollHookCode = '%s'";
    try {
        IDispatchPtr hooks = Object(system_, "PayrollHooks");
        IDispatchPtr hook = Object(Use(hooks), "ItemByKey", {Var(jobClass)});
        CString hookId = FieldText(Use(hook), "payrollHookId");
        CString hookCode = FieldText(hook, "payrollHookCode");
        struct {
            const char* filter;
            const char* inProcess;
            LONG ready;
        } const modes[] = {{kPayrollSql, "InProcess=1&payrollHookId=", 0}, {kQueueSql, "InProcess=0&payrollHookId=", 1}};
        for (const auto& mode : modes) {
            IDispatchPtr objects = Object(company_, "ProcessingObjects", {Var(HookFilter(mode.filter, hookCode))});
            if (Long(Use(objects), "Count") < 1) continue;
            PROCESSINGOBJECT record;
            record.sequence = sequence - 1;
            record.jobClass = "SQLProc";
            record.ownerJobClass = jobClass;
            record.properties = CString(mode.inProcess) + hookId;
            record.ready = mode.ready;
            AddHook(record);
        }
    } catch (const _com_error&) {
        // A job class without a hook point, or hooks that cannot be read: no SQL hook.
    }
}

bool CPayrollJobQueue::IsDue(IDispatch* object) {
    CString frequency = FieldText(object, "frequencyCode");
    DATE last = FieldDate(object, "lastRunDate");
    if (frequency.IsEmpty() || last == NeverRun()) return true;
    // The earlier try of a retaken run marked the hook for this payroll but queued nothing.
    if (retake_ && last == checkDate_) return true;
    IDispatchPtr code;
    try {
        IDispatchPtr codes = Object(company_, "FrequencyCodes");
        code = Object(Use(codes), "ItemByKey", {Var(frequency)});
    } catch (const _com_error&) {
        return false;  // a frequency the company does not have is never due
    }
    if (!code) return false;
    LONG due = Long(code, "IsDue",
                    {_variant_t(last, VT_DATE), _variant_t(checkDate_, VT_DATE),
                     _variant_t(FieldDate(calendar_, "periodBegin"), VT_DATE),
                     _variant_t(FieldDate(calendar_, "periodEnd"), VT_DATE), _variant_t(LONG(0))});
    return due == 1;
}

void CPayrollJobQueue::QueueProgramHooks(LONG sequence, const CString& jobClass) {
    static const char* const kPrograms =
        "startDate <= '%s' AND endDate >= '%s' AND objectType = 'Application' AND active = 1 AND mode in "
        "('Payroll', 'Queue') AND payrollHookCode = '%s'";
    try {
        IDispatchPtr hooks = Object(system_, "PayrollHooks");
        IDispatchPtr hook = Object(Use(hooks), "ItemByKey", {Var(jobClass)});
        CString hookId = FieldText(Use(hook), "payrollHookId");
        CString hookCode = FieldText(hook, "payrollHookCode");
        IDispatchPtr objects = Object(company_, "ProcessingObjects", {Var(HookFilter(kPrograms, hookCode))});
        LONG count = Long(Use(objects), "Count");
        for (LONG i = 0; i < count; ++i) {
            IDispatchPtr object = Object(objects, "ItemByIx", {_variant_t(i)});
            if (!IsDue(Use(object))) continue;
            SetField(object, "lastRunDate", _variant_t(checkDate_, VT_DATE));
            Call(object, "SaveChanges");
            IDispatchPtr source = object;
            if (FieldLong(object, "usesSystemObject") != 0) {
                source = Object(system_, "GetEntity",
                                {Var("VoskSystem.SProcessingObject"), Var(FieldText(object, "systemObjectId")),
                                 _variant_t(LONG(0))});
            }
            CString program = FieldText(Use(source), "program");
            CString args = FieldText(source, "arguments");
            CString extra = FieldText(source, "extraProperties");
            SubstituteCalendarParams(company_, calendar_, args);
            PROCESSINGOBJECT record;
            record.sequence = sequence - 1;
            record.jobClass = "RunProgram";
            record.ownerJobClass = jobClass;
            record.properties.Format("payrollHookId=%s&%s&Program=%s&Args=%s", static_cast<const char*>(hookId),
                                     static_cast<const char*>(extra), static_cast<const char*>(program),
                                     static_cast<const char*>(args));
            record.ready = Upper(FieldText(object, "hookMode")) == "PAYROLL" ? 0 : 1;
            AddHook(record);
        }
    } catch (const _com_error&) {
        // The rest of this job's program hooks are passed over; those added stay.
    }
}

void CPayrollJobQueue::QueueServiceJobs(const CString& code, const CString& level, const CString& serviceText,
                                        const CString& extraText) {
    IDispatchPtr catalogue = Object(system_, "ServiceCatalogue");
    IDispatchPtr service = Object(Use(catalogue), "ItemByKey", {Var(code)});
    IDispatchPtr levels = Object(Use(service), "Levels");
    IDispatchPtr levelDef = Object(Use(levels), "ItemByKey", {Var(level)});
    IDispatchPtr definitions = Object(Use(levelDef), "JobDefinitions");
    serviceHooks_ = 0;
    LONG count = Long(Use(definitions), "Count");
    for (LONG i = 0; i < count; ++i) {
        IDispatchPtr definition = Object(definitions, "ItemByIx", {_variant_t(i)});
        LONG sequence = FieldLong(Use(definition), "sequence");
        CString jobClass = FieldText(definition, "jobClass");
        CString properties = FieldText(definition, "properties") + "&" + serviceText;
        if (!extraText.IsEmpty()) properties += "&" + extraText;

        std::size_t at = 0;
        while (at < jobs_.size() && jobs_[at].sequence <= sequence) ++at;
        QueueSqlHooks(sequence, jobClass);
        QueueProgramHooks(sequence, jobClass);
        frame_.Info("Queueing Job: " + jobClass);
        JOB entry;
        entry.sequence = sequence;
        entry.jobClass = jobClass;
        entry.properties = properties;
        jobs_.insert(jobs_.begin() + static_cast<std::ptrdiff_t>(at), entry);
    }
}

CString CPayrollJobQueue::WithRunKeys(const CString& properties) const {
    CPropertiesBlock block(properties, 10, 0, 1);
    block.SetAt("CalendarId", calendarId_);
    block.SetAt("CheckDate", COleDateTime(checkDate_).Format("%m/%d/%Y"));
    block.SetAtLong("Process", process_);
    return block.Pack();
}

CString CPayrollJobQueue::Submit(const CString& jobClass, const CString& properties, const CString& dependencies,
                                 const char* state) {
    CString company = frame_.JobCo();
    BSTR cls = vosk::AllocBstrFromAnsi(static_cast<const char*>(jobClass));
    BSTR co = vosk::AllocBstrFromAnsi(static_cast<const char*>(company));
    BSTR props = vosk::AllocBstrFromAnsi(static_cast<const char*>(properties));
    BSTR deps = vosk::AllocBstrFromAnsi(static_cast<const char*>(dependencies));
    BSTR st = vosk::AllocBstrFromAnsi(state);
    BSTR id = nullptr;
    HRESULT hr = frame_.Job()->SubmitJob(cls, co, props, 0, deps, st, &id);
    SysFreeString(cls);
    SysFreeString(co);
    SysFreeString(props);
    SysFreeString(deps);
    SysFreeString(st);
    CString result(vosk::BstrToAnsi(id));
    SysFreeString(id);
    if (FAILED(hr)) _com_issue_error(hr);
    CString point;
    point.Format("PayrollProcess.submitted.%d", ++submitted_);
    KillPoint(point);
    return result;
}

bool CPayrollJobQueue::SubmitQueuedJobs() {
    LONG debug = 0;
    try {
        debug = Long(system_, "NumericSetting", {Var("ProcDebug")});
    } catch (const _com_error&) {
        debug = 0;  // a system without the setting runs every entry
    }
    // One transaction for the whole chain, where the job object offers it.
    IKVTSJobChain* chain = nullptr;
    if (FAILED(frame_.Job()->QueryInterface(IID_IKVTSJobChain, reinterpret_cast<void**>(&chain)))) chain = nullptr;
    struct Holder {
        IKVTSJobChain* p;
        ~Holder() {
            if (p) p->Release();
        }
    } holder{chain};
    auto why = [](const _com_error& e) {
        CString text = vosk::kvtmisc::AsText(e.Description());
        if (text.IsEmpty()) text = e.ErrorMessage();
        return text;
    };
    // A failed call's text, with the error information the job object left.
    auto failure = [&](HRESULT hr) {
        try {
            _com_issue_error(hr);
        } catch (const _com_error& e) {
            return why(e);
        }
    };
    if (chain) {
        HRESULT hr = chain->BeginChain();
        if (FAILED(hr)) {
            frame_.Error("The payroll's jobs could not be queued: " + failure(hr));
            return false;
        }
    }
    LONG current = -1, previous = -1;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        JOB& entry = jobs_[i];
        try {
            if (entry.sequence != current && entry.heldBack == 0) {
                previous = current;
                current = entry.sequence;
            }
            CString properties = WithRunKeys(entry.properties);

            CString dependencies, names;
            bool firstDep = true, firstName = true;
            for (std::size_t j = 0; j < i && jobs_[j].sequence <= previous; ++j) {
                if (jobs_[j].sequence != previous) continue;
                Append(dependencies, firstDep, jobs_[j].jobId);
                Append(names, firstName, jobs_[j].jobClass);
            }
            frame_.Info(entry.jobClass);
            frame_.Info("Dependent Of: " + names);
            frame_.Info(properties);
            frame_.Info(dependencies);

            const bool endOfPayroll = entry.jobClass == kEndOfPayroll;
            if (endOfPayroll) frame_.Info("Submitting End of Payroll Jobs");
            CString ownerDependencies = dependencies;
            for (const PROCESSINGOBJECT& hook : hooks_) {
                if (hook.ownerJobClass != entry.jobClass) continue;
                frame_.Item("Submitting processing object");
                CString hookId = Submit(hook.jobClass, WithRunKeys(hook.properties),
                                        hook.ready ? CString() : dependencies, hook.ready ? "ready" : "active");
                if (!hook.ready) {
                    if (!ownerDependencies.IsEmpty()) ownerDependencies += ",";
                    ownerDependencies += hookId;
                }
            }
            if (endOfPayroll || entry.heldBack != 0) continue;
            const char* state = debug > 1 && entry.sequence >= debug ? "ready" : "active";
            entry.jobId = Submit(entry.jobClass, properties, ownerDependencies, state);
        } catch (const _com_error& e) {
            frame_.Error("Failed to submit last job.");
            frame_.Error(entry.jobClass + ": " + why(e));
            if (chain) {
                // The whole chain goes: nothing of the run is queued.
                chain->EndChain(0);
                frame_.Error("None of the payroll's jobs was queued");
                return false;
            }
            nothingQueued_ = submitted_ == 0;
            // The entries after it would run without the work they wait for: none is submitted.
            for (std::size_t k = i + 1; k < jobs_.size(); ++k)
                frame_.Error("Not submitted: " + jobs_[k].jobClass);
            return false;
        }
    }
    if (chain) {
        HRESULT hr = chain->EndChain(1);
        if (FAILED(hr)) {
            frame_.Error("None of the payroll's jobs was queued: " + failure(hr));
            return false;
        }
    }
    nothingQueued_ = jobs_.empty() && hooks_.empty() ? nothingQueued_ : false;
    return true;
}

}  // namespace vosk::procpayroll
