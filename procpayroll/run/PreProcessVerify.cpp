#include "procpayroll/run/PreProcessVerify.h"

#include <cstdlib>
#include <cstring>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"
#include "platform/sql/sql.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/SqlTests.h"

using namespace vosk::procpayroll;

namespace {

void Check(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
}

// An error line of the verification. The step reports a failed verification in its lines and
// records, not as a failed job, so these lines do not turn its Goodbye into -1.
void ErrorLine(ProcessorFrame& frame, const char* text) {
    BSTR b = vosk::AllocBstrFromAnsi(text);
    HRESULT hr = frame.Progress()->AddError(b);
    SysFreeString(b);
    Check(hr);
}

_variant_t Empty() { return Var(""); }

CString JobText(IKVTSJob* job, HRESULT (IKVTSJob::*member)(BSTR*)) {
    BSTR text = nullptr;
    Check((job->*member)(&text));
    CString value(vosk::BstrToAnsi(text));
    SysFreeString(text);
    return value;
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

// Runs the tests of one collection; answers whether all passed and raises the held-up flag.
void RunTests(ProcessorFrame& frame, IDispatch* system, IDispatch* company, IDispatch* calendar, IDispatch* tests,
              const char* announce, bool& passed, bool& heldUp) {
    LONG count = Long(tests, "Count");
    for (LONG i = 0; i < count; ++i) {
        IDispatchPtr test = Object(tests, "ItemByIx", {_variant_t(i)});
        if (FieldLong(Use(test), "firstRun") != 1 || FieldLong(test, "secondRun") != 1 ||
            FieldLong(test, "suppressed") != 0)
            continue;
        CString line;
        line.Format(announce, static_cast<int>(FieldLong(test, "testNumber")),
                    static_cast<const char*>(FieldText(test, "description")));
        frame.Item(line);
        SqlVerificationTest run;
        run.sql = FieldText(test, "sqlText");
        run.rowsExpected = FieldLong(test, "rowsExpected");
        run.severity = FieldLong(test, "severity");
        run.passText = FieldText(test, "passText");
        run.failText = FieldText(test, "failText");
        if (FAILED(RunSqlVerificationTest(system, company, calendar, run, frame.Progress()))) {
            passed = false;
            if (run.severity == 2) heldUp = true;
        }
    }
}

}  // namespace

LONG CPreProcessVerify::VerifyTipAllocation(ProcessorFrame& frame, IDispatch* company, IDispatch* calendar) {
    DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    IDispatchPtr service;
    try {
        IDispatchPtr services = Object(company, "Services");
        service = Object(Use(services), "ItemByKeyDate", {Var("TipAlloc"), _variant_t(checkDate, VT_DATE)});
    } catch (const _com_error&) {
        service = nullptr;  // the company has no tip allocation service
    }

    double hours = 0;
    bool tipsPaid = false;
    try {
        IDispatchPtr details =
            Object(calendar, "PayrollDetails", {Empty(), Empty(), Empty(), Empty(), Empty(), Empty()});
        IDispatchPtr earnings = Object(company, "EarningCodes");
        LONG count = Long(Use(details), "Count");
        for (LONG i = 0; i < count; ++i) {
            IDispatchPtr line = Object(details, "ItemByIx", {_variant_t(i)});
            if (FieldText(Use(line), "det") != "E") continue;
            IDispatchPtr code;
            try {
                code = Object(Use(earnings), "ItemByKey", {Var(FieldText(line, "code"))});
            } catch (const _com_error&) {
                continue;  // a code the company does not have
            }
            if (!code) continue;
            if (FieldLong(code, "workedHours") != 0) hours += FieldDouble(line, "hours");
            if (!tipsPaid) {
                CString type = FieldText(code, "type");
                // "Tips" is the earning type this system's companies give reported tips (the
                // tip allocation reads it); the other three are the older names.
                tipsPaid = type == "Cash Tips" || type == "Charged Tips" || type == "MemoGrsRecpt" || type == "Tips";
            }
        }
        CString text;
        text.Format("Total hours in period: %.2f", hours);
        frame.Info(text);
        text.Format("Tip earnings %spaid this period", tipsPaid ? "" : "not ");
        frame.Info(text);
    } catch (const _com_error&) {
        ErrorLine(frame, "Can't get total hours worked in period");
        return 0;
    }

    COleDateTime begin(FieldDate(calendar, "periodBegin")), end(FieldDate(calendar, "periodEnd"));
    LONG days = (end - begin).GetDays() + 1;
    double average = days != 0 ? hours / days : hours;
    CString text;
    text.Format("Average hours worked per day: %.2f", average);
    frame.Info(text);

    if (!service) {
        if (tipsPaid && average >= 80.0) {
            frame.Warning("Over 80 hours worked per day and tip earnings paid, but Tip Allocation service not setup.");
            frame.Warning("This company probably needs the Tip Allocation service enabled.");
        }
        return 1;
    }
    CPropertiesBlock block(Text(service, "Properties"), 10, 0, 1);
    LONG method = 0;
    block.GetValueLong("AllocationMethod", method);
    // The worked-hours method suits small payrolls; over 200 hours in the period the gross
    // receipts method should be used. The period's total is what is compared, as the warning says.
    if (Text(service, "Level") == "Calculated" && method == 0 && hours >= 200.0) {
        frame.Warning("Over 200 hours worked in pay period, but Tip Allocation service using worked hours method.");
        frame.Warning("The Tip Allocation service should be changed to use the Gross Receipts method.");
    }
    return 1;
}

LONG CPreProcessVerify::VerifyDeductionOverrides(ProcessorFrame& frame, IDispatch* company) {
    static const char* const kQuery =
        "SELECT description, productVersion FROM SSyncDbInfo i INNER JOIN SSyncDbDetail d ON i.serverId=d.ServerId "
        "WHERE upstream=0 AND co='%s' AND "
        "( EXISTS ( SELECT * FROM CDed WHERE co='%s' AND ( disallowOverrideCalcCode<>0 OR disallowOverrideRate<>0 OR "
        "disallowOverrideFrequency<>0 OR disallowOverrideAgency<>0 OR disallowOverrideMinimum<>0 OR "
        "disallowOverrideMaximum<>0 OR disallowOverrideAnnualMaximum<>0 ) ) "
        "OR EXISTS ( SELECT * FROM EDed WHERE co='%s' AND tabled=1) )";
    CString co = SqlEscape(FieldText(company, "co"));
    CString sql;
    sql.Format(kQuery, static_cast<const char*>(co), static_cast<const char*>(co), static_cast<const char*>(co));
    auto manager = frame.OpenDatabase();
    CKVTRecordset rs(manager->GetDatabase());
    rs.Open(sql);
    while (!rs.IsEOF()) {
        CString site, version, line;
        rs.GetFieldValue(static_cast<short>(0), site);
        rs.GetFieldValue(static_cast<short>(1), version);
        // Only sites older than the version that takes the override locks: the comparison is
        // made here, as a database server runs no function of the schema inside a query.
        if (CompareVersions(static_cast<const char*>(version), "3.6.0.0") >= 0) {
            rs.MoveNext();
            continue;
        }
        line.Format(
            "Deduction overrides in use and company synced to downstream site %s running version %s - calculated "
            "values may differ from downstream site!",
            static_cast<const char*>(site), static_cast<const char*>(version));
        frame.Warning(line);
        rs.MoveNext();
    }
    rs.Close();
    return 1;
}

void CCalendarVerify::Record(IDispatch* calendar, const CString& co, const CString& jobId, const CString& calendarId,
                             const char* result) {
    IDispatchPtr entry =
        Object(calendar, "GetEntity", {Var("VoskCompany.CCalendarVerify"), Var(jobId), _variant_t(LONG(0))});
    Use(entry);
    SetField(entry, "co", Var(co));
    SetField(entry, "job", Var(jobId));
    SetField(entry, "calendarId", Var(calendarId));
    SetField(entry, "guidfield", Var(jobId));
    SetField(entry, "result", Var(result));
    if (CString(result) != "Pass") {
        SetField(entry, "resultNumber", _variant_t(LONG(1)));
        SetField(entry, "resultText", Var("Root"));
    }
    Call(entry, "SaveChanges");
}

void CPreProcessVerify::Run(ProcessorFrame& frame) {
    frame.Title("Pre-Process Verification");
    IKVTProgress* progress = frame.Progress();
    CString calendarId = frame.Properties().GetValue("CalendarId");
    LONG attempts = frame.Properties().GetValueLong("Attempts");
    if (attempts > 0) {
        CString line;
        line.Format("Attempt Number %d", static_cast<int>(attempts));
        frame.Item(line);
    }

    IDispatchPtr company = LoadExisting(frame.System(), "VoskCompany.Company", frame.JobCo());
    if (!company) {
        frame.Error("Can't load company");
        frame.Fail();
        return;
    }
    IDispatchPtr calendar = LoadExisting(company, "VoskCompany.CCalendar", calendarId);
    if (!calendar) {
        frame.Error("Can't load calendar");
        frame.Fail();
        return;
    }

    IDispatch* system = frame.System();
    IDispatchPtr systemTests = Object(system, "VerificationTests");
    IDispatchPtr companyTests = Object(company, "VerificationTests");
    LONG systemCount = Long(Use(systemTests), "Count");
    Long(Use(companyTests), "Count");
    Check(progress->put_Min(0));
    Check(progress->put_Max(systemCount + 2));

    // The built-in checks; a fatal answer skips the rest of them, the SQL tests still run.
    struct {
        const char* action;
        int which;
    } const builtIns[] = {{"Verifying tip allocation setup", 1}, {"Verifying deductions override setup", 2}};
    for (const auto& test : builtIns) {
        frame.Action(test.action);
        try {
            LONG answer = test.which == 1 ? VerifyTipAllocation(frame, company, calendar)
                                          : VerifyDeductionOverrides(frame, company);
            if (answer == 0) {
                ErrorLine(frame, "Test returned fatal error");
                break;
            }
        } catch (const _com_error&) {
            ErrorLine(frame, "Test threw exception");
        }
        Check(progress->Step());
    }

    LONG verify = FieldLong(company, "verifyPayroll");
    CString runType = FieldText(calendar, kCalendarRunType);
    if (!runType.IsEmpty()) {
        IDispatchPtr type =
            Object(system, "GetEntity", {Var("VoskSystem.SPayrollRunTypes"), Var(runType), _variant_t(LONG(0))});
        if (!type || Long(type, "IsNewObject") != 0) {
            frame.Warning("Failed to determine payroll run type.");
        } else if (FieldLong(type, "blockVerification") != 0) {
            frame.Item("Payroll verification blocked due to run types.");
            verify = 0;
        }
    }
    if (verify == 0) {
        frame.Item("Skipping Payroll Verification Tests as Company is not configured to be verified.");
        frame.End();
        return;
    }

    bool passed = true, heldUp = false;
    RunTests(frame, system, company, calendar, systemTests, "Executing System Test %d\n%s", passed, heldUp);
    RunTests(frame, system, company, calendar, companyTests, "Executing Company Test %d\n%s", passed, heldUp);
    const char* result = "Pass";
    if (!passed) {
        ErrorLine(frame,
                  "The payroll failed one or more pre process verification tests and must be addressed before "
                  "processing can continue.");
        result = "Error";
    }

    // The run in the job: its count and whether a test held the payroll up, in the block as it is
    // now, written to the job and to its row.
    IKVTSJob* job = frame.Job();
    CPropertiesBlock block(JobText(job, &IKVTSJob::get_Properties), 10, 0, 1);
    LONG earlier = 0;
    block.GetValueLong("Attempts", earlier);
    block.SetAtLong("Attempts", earlier + 1);
    block.SetAtBool("Failed", heldUp ? 1 : 0);
    CString packed = block.Pack();
    BSTR text = vosk::AllocBstrFromAnsi(static_cast<const char*>(packed));
    HRESULT hr = job->put_Properties(text);
    SysFreeString(text);
    Check(hr);
    CString jobId = JobText(job, &IKVTSJob::get_job);
    if (!jobId.IsEmpty()) {
        auto manager = frame.OpenDatabase();
        manager->GetDatabase()->Run("UPDATE SJob SET properties = ? WHERE job = ?",
                                    {std::string(static_cast<const char*>(packed)),
                                     std::string(static_cast<const char*>(jobId))});
    }

    try {
        CCalendarVerify::Record(calendar, frame.JobCo(), jobId, calendarId, result);
    } catch (const _com_error&) {
        frame.Item("Failed to Save CCalendarVerify Entry");
    }
    frame.End();
}

VOSK_OBJECT_ROW(CLSID_PreProcessVerify, CPreProcessVerify);
