#include "procpayroll/run/SQLProcessingObjects.h"

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/com/bstr.h"
#include "platform/sql/sql.h"
#include "procpayroll/run/CalendarEntry.h"

using namespace vosk::procpayroll;

namespace {

// The last-run date of an object that never ran is 1 January 1995; anything before it counts as
// never run too.
DATE NeverRun() { return COleDateTime(1995, 1, 1, 0, 0, 0).m_dt; }

void Check(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
}

CString Quoted(const CString& value) { return "'" + SqlEscape(value) + "'"; }

// The hook of the job: by its key, else among the system's hook points by its identifier (the
// run driver names hooks by payrollHookId). Null when neither knows it.
IDispatchPtr FindHook(IDispatch* system, const CString& hookId) {
    try {
        IDispatchPtr hook = Object(system, "GetEntity", {Var("VoskSystem.SPayrollHook"), Var(hookId), _variant_t(LONG(0))});
        if (hook && !(Has(hook, "IsNewObject") && Long(hook, "IsNewObject") != 0)) return hook;
    } catch (const _com_error&) {
    }
    try {
        IDispatchPtr hooks = Object(system, "PayrollHooks");
        LONG count = Long(Use(hooks), "Count");
        for (LONG i = 0; i < count; ++i) {
            IDispatchPtr hook = Object(hooks, "ItemByIx", {_variant_t(i)});
            if (hook && FieldText(hook, "payrollHookId").CompareNoCase(hookId) == 0) return hook;
        }
    } catch (const _com_error&) {
    }
    return nullptr;
}

}  // namespace

int CSQLProcessingObjects::SubstituteSQLParams(IDispatch* company, IDispatch* calendar, CString& sql) {
    CString upper = sql;
    upper.MakeUpper();
    if (upper.Find("DROP DATABASE") >= 0) return 0;

    COleDateTime check(FieldDate(calendar, kCalendarCheckDate));
    CString date = Quoted(SQLDateFormat(check));
    CString process, quarter;
    process.Format("%i", static_cast<int>(FieldLong(calendar, "processNumber")));
    quarter.Format("%i", Quarter(check));
    CString co = Quoted(FieldText(company, "co"));

    CMap<CString, const char*, CString, const char*> params(10);
    params.SetAt("[paramBeginDate]", date);
    params.SetAt("[paramEndDate]", date);
    params.SetAt("[paramCheckDateStart]", date);
    params.SetAt("[paramCheckDateEnd]", date);
    params.SetAt("[paramCheckDate]", date);
    params.SetAt("[paramYear]", check.Format("%Y"));
    params.SetAt("[paramMonth]", check.Format("%m"));
    params.SetAt("[paramComp]", co);
    params.SetAt("[paramCo]", co);
    params.SetAt("[paramProcess]", process);
    params.SetAt("[paramCalendarId]", Quoted(FieldText(calendar, kCalendarId)));
    params.SetAt("[paramQuarterBegin]", Quoted(SQLDateFormat(FirstDayInQuarter(check))));
    params.SetAt("[paramQuarterEnd]", Quoted(SQLDateFormat(LastDayInQuarter(check))));
    params.SetAt("[paramQuarter]", quarter);
    ReplaceParams(sql, params);
    return 1;
}

bool CSQLProcessingObjects::IsDue(IDispatch* company, IDispatch* calendar, IDispatch* object) {
    CString frequency = FieldText(object, "frequencyCode");
    DATE last = FieldDate(object, "lastRunDate");
    if (frequency.IsEmpty() || last < NeverRun()) return true;
    IDispatchPtr code;
    try {
        IDispatchPtr codes = Object(company, "FrequencyCodes");
        code = Object(Use(codes), "ItemByKey", {Var(frequency)});
    } catch (const _com_error&) {
        return false;  // a frequency the company does not have is never due
    }
    if (!code) return false;
    LONG due = Long(code, "IsDue",
                    {_variant_t(last, VT_DATE), _variant_t(FieldDate(calendar, kCalendarCheckDate), VT_DATE),
                     _variant_t(FieldDate(calendar, "periodBegin"), VT_DATE),
                     _variant_t(FieldDate(calendar, "periodEnd"), VT_DATE), _variant_t(LONG(0))});
    return due == 1;
}

HRESULT CSQLProcessingObjects::ExecuteSQLObject(ProcessorFrame& frame, IDispatch* company, IDispatch* calendar,
                                                IDispatch* object, CString sql) {
    if (!SubstituteSQLParams(company, calendar, sql)) {
        frame.Error("The SQL of this object drops a database: it was not run.");
        return E_FAIL;
    }
    DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    CString co = FieldText(company, "co");
    CString objectId;
    if (Has(object, "objectId")) objectId = FieldText(object, "objectId");

    auto manager = frame.OpenDatabase();
    CKVTDatabase* db = manager->GetDatabase();
    db->SetQueryTimeout(0);
    if (!db->BeginTrans()) {
        frame.Error("Can't begin transaction.");
        return E_FAIL;
    }
    try {
        db->ExecuteSQLBatches(sql);
        // The mark of the run goes with the object's work: both are kept, or neither.
        if (!objectId.IsEmpty())
            db->Run("UPDATE CProcessingObject SET lastRunDate = ? WHERE co = ? AND objectId = ?",
                    {std::string(static_cast<const char*>(SQLDateTimeFormat(COleDateTime(checkDate)))),
                     std::string(static_cast<const char*>(co)), std::string(static_cast<const char*>(objectId))});
    } catch (CDBException* e) {
        CString text = e->m_strError;
        e->Delete();
        db->Rollback();
        frame.Warning("Caught exception executing the SQL for this object.");
        frame.Error(text);
        return E_FAIL;
    } catch (CException* e) {
        e->Delete();
        db->Rollback();
        frame.Error("Caught CException running SQL Processing Object.");
        return E_FAIL;
    } catch (...) {
        db->Rollback();
        frame.Error("Unhandled exception running SQL Processing Object.");
        return E_FAIL;
    }
    BOOL committed = FALSE;
    try {
        committed = db->CommitTrans();
    } catch (CException* e) {
        e->Delete();
    }
    if (!committed) {
        db->Rollback();
        frame.Error("Can't commit transaction.");
        return E_FAIL;
    }
    return S_OK;
}

void CSQLProcessingObjects::Run(ProcessorFrame& frame) {
    frame.Start("SQL Processing Objects");
    IKVTProgress* progress = frame.Progress();
    const CPropertiesBlock& block = frame.Properties();
    CString hookId = block.GetValue("payrollHookId");
    CString calendarId = block.GetValue("CalendarId");
    bool inProcess = block.GetValueBool("InProcess") != 0;
    IDispatch* system = frame.System();

    IDispatchPtr hook = FindHook(system, hookId);
    if (!hook) {
        frame.Error("Payroll hook " + hookId + " not found.");
        frame.Fail();
        return;
    }
    CString hookCode = FieldText(hook, "payrollHookCode");
    frame.Info("Processing Objects for " + hookCode);

    IDispatchPtr company = frame.CompanyOrFail("No company specified when running this job.  Company is required.");
    if (!company) return;

    IDispatchPtr calendar;
    CString description;
    try {
        calendar = FindCalendarEntry(company, calendarId);
    } catch (const _com_error& e) {
        description = static_cast<const char*>(e.Description());
    }
    if (!calendar) {
        frame.Error("Error Loading Calendar Record (" + calendarId + ")");
        frame.Error(description);
        frame.Fail();
        return;
    }

    DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    COleDateTime processing = inProcess ? COleDateTime(checkDate) : COleDateTime::GetCurrentTime();
    CString date = processing.Format("%m/%d/%Y");
    CString filter;
    filter.Format(
        "startDate <= '%s' AND endDate >= '%s' AND objectType = 'SQL' AND payrollHookCode = '%s' AND active = 1",
        static_cast<const char*>(date), static_cast<const char*>(date), static_cast<const char*>(SqlEscape(hookCode)));
    filter += inProcess ? " AND mode = 'Payroll'" : " AND mode = 'Queue'";
    IDispatchPtr objects = Object(company, "ProcessingObjects", {Var(filter)});
    LONG count = Long(Use(objects), "Count");
    Check(progress->put_Min(0));
    Check(progress->put_Max(count + 1));
    Check(progress->Step());

    for (LONG i = 0; i < count; ++i) {
        Check(progress->Step());
        IDispatchPtr object = Object(objects, "ItemByIx", {_variant_t(i)});
        CString name = FieldText(Use(object), "name");
        if (!IsDue(company, calendar, object)) {
            CString line;
            line.Format("Skipping SQL Object %s with Frequency %s (%s)", static_cast<const char*>(name),
                        static_cast<const char*>(FieldText(object, "frequencyCode")),
                        static_cast<const char*>(COleDateTime(FieldDate(object, "lastRunDate")).Format("%m/%d/%Y")));
            frame.Item(line);
            continue;
        }
        CString line;
        line.Format("Executing SQL Object %s", static_cast<const char*>(name));
        CString systemKey = FieldText(object, "systemObjectId");
        CString sql;
        if (systemKey.IsEmpty()) {
            sql = FieldText(object, "sqlText");
        } else {
            IDispatchPtr shared = Object(
                system, "GetEntity", {Var("VoskSystem.SProcessingObject"), Var(systemKey), _variant_t(LONG(0))});
            sql = FieldText(Use(shared), "sqlText");
        }
        if (sql.IsEmpty()) continue;
        frame.Item(line);
        if (FAILED(ExecuteSQLObject(frame, company, calendar, object, sql))) continue;
        SetField(object, "lastRunDate", _variant_t(checkDate, VT_DATE));
        Call(object, "SaveChanges");
    }
    frame.End();
}

VOSK_OBJECT_ROW(CLSID_SQLProcessingObjects, CSQLProcessingObjects);
