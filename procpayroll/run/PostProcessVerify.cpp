#include "procpayroll/run/PostProcessVerify.h"

#include "outside/kvtmisc/database.h"
#include "platform/com/bstr.h"

using namespace vosk::procpayroll;

namespace {

void Check(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
}

// Loads an entity through GetEntity on `parent`; null when the call fails or answers a new record.
IDispatchPtr LoadExisting(IDispatch* parent, const char* progId, const CString& key) {
    try {
        IDispatchPtr found = Object(parent, "GetEntity", {Var(progId), Var(key), _variant_t(LONG(0))});
        if (found && Has(found, "IsNewObject") && Long(found, "IsNewObject") != 0) return nullptr;
        return found;
    } catch (const _com_error&) {
        return nullptr;
    }
}

void ErrorLine(ProcessorFrame& frame, const char* text) {
    BSTR b = vosk::AllocBstrFromAnsi(text);
    HRESULT hr = frame.Progress()->AddError(b);
    SysFreeString(b);
    Check(hr);
}

}  // namespace

LONG CPostProcessVerify::VerifyJobDependencies(ProcessorFrame& frame) {
    static const char* const kOutOfOrder =
        "SELECT jobClass, job, state FROM SJob WHERE topCreator='%s' AND  ( ( jobclass NOT IN "
        "('PostProcessVerify','PayrollFinish','CreateChecks','PayrollReportRunner','ReportGroupRunner',"
        "'HartfordExactPay','SQLProc','RunProgram')     AND state NOT IN "
        "('done','warning','error','complete','failed','cancelled'))   OR   ( jobclass IN "
        "('PayrollFinish','CreateChecks','PayrollReportRunner','ReportGroupRunner','HartfordExactPay')     AND state "
        "IN ('running','done','warning','error','complete','failed')))";
    static const char* const kDependencies =
        "SELECT j1.jobClass, j1.job, j2.jobClass, j2.job FROM SJob j1 INNER JOIN SJobDependent d ON j1.job=d.job "
        "INNER JOIN SJob j2 ON j2.job=d.dependent WHERE j1.topCreator='%s' AND j1.startTime < j2.completeTime";

    auto manager = frame.OpenDatabase();
    CKVTDatabase* db = manager->GetDatabase();
    BSTR text = nullptr;
    Check(frame.Job()->get_topCreator(&text));
    CString top = SqlEscape(CString(vosk::BstrToAnsi(text)));
    SysFreeString(text);

    CString sql;
    sql.Format(kOutOfOrder, static_cast<const char*>(top));
    CKVTRecordset rs(db);
    rs.Open(sql);
    while (!rs.IsEOF()) {
        CString jobClass, job, state, line;
        rs.GetFieldValue(static_cast<short>(0), jobClass);
        rs.GetFieldValue(static_cast<short>(1), job);
        rs.GetFieldValue(static_cast<short>(2), state);
        line.Format("%s job %s is in the %s state - jobs may have run out of order!",
                    static_cast<const char*>(jobClass), static_cast<const char*>(job), static_cast<const char*>(state));
        frame.Warning(line);
        rs.MoveNext();
    }
    rs.Close();

    sql.Format(kDependencies, static_cast<const char*>(top));
    rs.Open(sql);
    while (!rs.IsEOF()) {
        CString c1, j1, c2, j2, line;
        rs.GetFieldValue(static_cast<short>(0), c1);
        rs.GetFieldValue(static_cast<short>(1), j1);
        rs.GetFieldValue(static_cast<short>(2), c2);
        rs.GetFieldValue(static_cast<short>(3), j2);
        line.Format("%s job %s started before dependent %s job %s completed!", static_cast<const char*>(c1),
                    static_cast<const char*>(j1), static_cast<const char*>(c2), static_cast<const char*>(j2));
        frame.Warning(line);
        rs.MoveNext();
    }
    rs.Close();
    return 1;
}

void CPostProcessVerify::Run(ProcessorFrame& frame) {
    frame.Title("Post-Process Verification");
    CString calendarId = frame.Properties().GetValue("CalendarId");
    IDispatchPtr company = LoadExisting(frame.System(), "VoskCompany.Company", frame.JobCo());
    if (!company) {
        frame.Error("Can't load company");
        frame.Fail();
        return;
    }
    if (!LoadExisting(company, "VoskCompany.CCalendar", calendarId)) {
        frame.Error("Can't load calendar");
        frame.Fail();
        return;
    }
    Check(frame.Progress()->put_Min(0));
    Check(frame.Progress()->put_Max(1));
    frame.Action("Verifying job dependencies");
    try {
        if (VerifyJobDependencies(frame) == 0) ErrorLine(frame, "Test returned fatal error");
        Check(frame.Progress()->Step());
    } catch (const _com_error&) {
        ErrorLine(frame, "Test threw exception");
        Check(frame.Progress()->Step());
    }
    frame.End();
}

VOSK_OBJECT_ROW(CLSID_PostProcessVerify, CPostProcessVerify);
