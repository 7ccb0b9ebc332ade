#include "procpayroll/run/Precalc.h"

#include <algorithm>

#include "outside/kvtmisc/dblock.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/settings.h"
#include "platform/com/bstr.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/ProcessBatches.h"
#include "procpayroll/run/ProgressHolder.h"

using namespace vosk::procpayroll;

namespace {

// Ends the step with `hr` (no Goodbye): Process returns it with `text` as its error information.
[[noreturn]] void Stop(HRESULT hr, const CString& text) {
    ProcessorError(hr, CPrecalc::kProgId, text);
    IErrorInfo* info = nullptr;
    GetErrorInfo(0, &info);
    throw _com_error(FAILED(hr) ? hr : E_FAIL, info);
}

HRESULT CodeOf(const _com_error& e) { return FAILED(e.Error()) ? e.Error() : E_FAIL; }

}  // namespace

CString CPrecalc::SelectionFilter(const CString& calendarId, bool labor) {
    CString filter =
        "EXISTS(SELECT 0 FROM dbo.EPayEntry INNER JOIN dbo.CCalendarDetail ON CCalendarDetail.calendarId = "
        "EPayEntry.calendarId AND CCalendarDetail.batch = EPayEntry.batch WHERE EPayEntry.calendarId = '" +
        SqlEscape(calendarId) +
        "' AND CCalendarDetail.STATUS IN ('Open','Closed','Approved','Submitted') AND EPayEntry.co = EInfo.co AND "
        "EPayEntry.id = EInfo.id ";
    if (labor)
        filter +=
            "AND EXISTS (SELECT 0 FROM dbo.EPayPrecalcDetail WHERE EPayPrecalcDetail.Trans = EPayEntry.Trans) "
            "AND NOT EXISTS (SELECT 0 FROM dbo.ELaborDistPrecalc WHERE ELaborDistPrecalc.Trans = EPayEntry.Trans )";
    else
        filter += "AND NOT EXISTS (SELECT 0 FROM dbo.EPayPrecalc WHERE EPayPrecalc.Trans = EPayEntry.Trans)";
    return filter + ")";
}

void CPrecalc::Run(ProcessorFrame& frame) {
    CProgressHolder* made = CProgressHolder::Create(frame.Progress());
    _com_ptr_t<IKVTProgress> holderRef(static_cast<IKVTProgress*>(made), false);
    CProgressHolder* holder = made;
    HolderLog log(holder);
    log.Title("Precalcing Payroll");
    log.SetMin(0);
    log.SetMax(100);

    const CPropertiesBlock& props = frame.Properties();
    const bool labor = props.GetValueBool("Labor") != 0;

    IDispatchPtr company;
    try {
        company = frame.LoadCompany();
        if (company && Has(company, "IsNewObject") && Long(company, "IsNewObject") != 0) company = nullptr;
    } catch (const _com_error&) {
        company = nullptr;
    }
    if (!company) {
        // Without its company the step has done nothing: the job fails.
        log.Error("Failed to retrieve company.");
        Stop(E_FAIL, "Failed to retrieve company.");
    }
    CString co = frame.JobCo();

    if (GetRegKeyValue("DisableQuickLoad") != "1" && Has(company, "QuickLoad")) {
        try {
            Call(company, "QuickLoad");
        } catch (const _com_error&) {
            log.Warning("QuickLoad failed");
        }
    }

    CString lockName = "Precalc" + co;
    CKVTDatabaseLockResource lock(frame.Dsn(), lockName);
    log.Action("Attempting to acquire lock " + lockName);
    LONG tries = 0;
    try {
        tries = Long(frame.System(), "NumericSetting", {Var("AcquireLockTimeoutTries")});
    } catch (const _com_error&) {
        tries = 0;
    }
    if (tries <= 0) {
        log.Info("Unable to find variableName AcquireLockTimeoutTries in SSystemVariables, using default value 10");
        tries = 10;
    }
    const int seconds = LockRetrySeconds(frame.System());
    CString plan;
    plan.Format("Will try %d times, waiting %d seconds on each attempt.", static_cast<int>(tries), seconds);
    log.Info(plan);
    if (!lock.Lock(static_cast<DWORD>(tries), static_cast<DWORD>(seconds))) {
        log.Error("Timed out waiting for Lock to be acquired on Precalc.");
        log.Error("Tries specified by variableName AcquireLockTimeoutTries in the SSystemVariable table.");
        log.Error("Try increasing the value of AcquireLockTimeoutTries in the SSystemVariable table to wait longer.");
        Stop(E_FAIL, "Timed out waiting for Lock to be acquired on Precalc.");
    }
    log.Action(lockName + " lock acquired.");

    // A job of the fan-out names its payroll and its employees; its employees are the part of
    // the selection it was given, so that the jobs of one fan-out share the work.
    CString calendarId;
    std::vector<CString> given;
    if (props.GetValueBool("BatchMode")) {
        calendarId = props.GetValue("CalendarId");
        for (int i = 0;; ++i) {
            CString key;
            key.Format("Emp%i", i);
            CString id = props.GetValue(key);
            if (id.IsEmpty()) break;
            given.push_back(id);
        }
    }
    if (calendarId.IsEmpty()) calendarId = FieldText(company, kCompanyCurrentCalendar);
    CString filter = SelectionFilter(calendarId, labor);
    log.Info(filter);

    std::vector<SelectedEmployee> employees;
    try {
        employees = SelectEmployees(company, filter, "");
    } catch (const _com_error& e) {
        log.Error("Failed to retrieve employee record set.");
        Stop(CodeOf(e), "Failed to retrieve employee record set.");
    }
    if (!given.empty()) {
        std::vector<SelectedEmployee> mine;
        for (const SelectedEmployee& e : employees)
            if (std::find(given.begin(), given.end(), e.id) != given.end()) mine.push_back(e);
        employees.swap(mine);
    }

    log.Title("Processing Paychecks");
    CString found;
    found.Format("%i employees found", static_cast<int>(employees.size()));
    log.Info(found);
    log.SetMax(static_cast<LONG>(employees.size()));
    _variant_t sink(static_cast<IDispatch*>(holder));
    for (std::size_t i = 0; i < employees.size(); ++i) {
        const SelectedEmployee& e = employees[i];
        log.Item(e.name + " (" + e.id + ")");
        log.SetPos(static_cast<LONG>(i));
        IDispatchPtr employee, paychecks;
        try {
            employee = Object(company, "GetEntity", {Var("VoskEmployee.Employee"), Var(e.id), _variant_t(LONG(0))});
            if (!employee) _com_issue_error(E_POINTER);
        } catch (const _com_error& failure) {
            log.Error("Failed to retrieve employee.");
            Stop(CodeOf(failure), "Failed to retrieve employee.");
        }
        try {
            paychecks = Object(employee, "UnprocessedPayEntry", {Var(calendarId)});
            if (!paychecks) _com_issue_error(E_POINTER);
        } catch (const _com_error& failure) {
            log.Error("Failed to retrieve unprocessed checks.");
            Stop(CodeOf(failure), "Failed to retrieve unprocessed checks.");
        }
        if (labor) {
            LONG count = Long(paychecks, "Count");
            for (LONG n = 0; n < count; ++n) {
                IDispatchPtr paycheck = Object(paychecks, "ItemByIx", {_variant_t(n)});
                Call(Use(paycheck), "PrecalcLabor", {sink});
            }
            continue;
        }
        try {
            Call(paychecks, "Calculate", {_variant_t(LONG(2)), sink});  // PaycheckCalculateModePrecalc
        } catch (const _com_error& failure) {
            log.Error("Calculate failed");
            Stop(CodeOf(failure), "Calculate failed");
        }
        try {
            Call(paychecks, "SaveWithProgress", {sink});
        } catch (const _com_error& failure) {
            log.Error("SaveWithProgress failed");
            Stop(CodeOf(failure), "SaveWithProgress failed");
        }
    }
    if (holder->HasError()) Stop(E_FAIL, "Errors were reported while the paychecks were pre-calculated");
    log.Goodbye(0);
}

VOSK_OBJECT_ROW(CLSID_Precalc, CPrecalc);
