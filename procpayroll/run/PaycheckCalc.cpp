#include "procpayroll/run/PaycheckCalc.h"

#include "outside/kvtmisc/dblock.h"
#include "outside/kvtmisc/errors.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/ComErrorText.h"

using namespace vosk::procpayroll;

namespace {

// The status of the company's calendar entry as the database holds it now; false when the
// company has no such entry.
bool PayrollStatus(CKVTDatabase* db, const CString& co, const CString& calendarId, CString& status) {
    std::vector<CString> rows = FirstColumn(
        db, "SELECT ISNULL(status, '') FROM CCalendar WHERE co = '" + SqlEscape(co) + "' AND calendarId = '" +
                SqlEscape(calendarId) + "'");
    if (rows.empty()) return false;
    status = rows.front();
    return true;
}

// The pay entries of the employee in the payroll that are in history already (committed by an
// earlier run of the step, or by one that ran at the same time).
std::vector<CString> PaidEntries(CKVTDatabase* db, const CString& co, const CString& id, const CString& calendarId) {
    return FirstColumn(db, "SELECT CONVERT(varchar(40), e.TRANS) FROM EPayEntry e INNER JOIN EPayHist h ON h.TRANS = "
                           "e.TRANS WHERE e.co = '" +
                               SqlEscape(co) + "' AND e.id = '" + SqlEscape(id) + "' AND e.calendarId = '" +
                               SqlEscape(calendarId) + "' ORDER BY 1");
}

bool InHistory(CKVTDatabase* db, const CString& trans) {
    return !FirstColumn(db, "SELECT 1 FROM EPayHist WHERE TRANS = '" + SqlEscape(trans) + "'").empty();
}

// A record's text by name, or an empty text when it cannot be read.
CString TextOrEmpty(IDispatch* record, const char* name) {
    try {
        return record ? Text(record, name) : CString();
    } catch (const _com_error&) {
        return CString();
    }
}

}  // namespace

namespace vosk::procpayroll {

RunEntry::RunEntry(IDispatch* company, const CString& calendarId) {
    try {
        if (!Has(company, kCompanyCurrentCalendar)) return;
        CString before = FieldText(company, kCompanyCurrentCalendar);
        if (before == calendarId) return;
        SetField(company, kCompanyCurrentCalendar, Var(calendarId));
        company_ = company;
        before_ = before;
    } catch (const _com_error&) {
        // A company that cannot name the entry keeps its own; each paycheck still makes its
        // own entry current while it is calculated.
    }
}

RunEntry::~RunEntry() {
    if (!company_) return;
    try {
        SetField(company_, kCompanyCurrentCalendar, Var(before_));
    } catch (const _com_error&) {
    }
}

}  // namespace vosk::procpayroll

std::vector<CString> CPaycheckCalc::SplitEmployees(const CString& emps) {
    std::vector<CString> list;
    std::string text(static_cast<const char*>(emps));
    std::size_t from = 0;
    for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', from)) {
        list.emplace_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    if (from < text.size()) list.emplace_back(text.substr(from));
    return list;
}

void CPaycheckCalc::Run(ProcessorFrame& frame) {
    frame.Start("Processing Paychecks");
    const CPropertiesBlock& props = frame.Properties();
    CString calendarId = props.GetValue("CalendarId");
    if (calendarId.IsEmpty()) {
        frame.Error("CalendarId must be specified");
        frame.Fail();
        return;
    }
    frame.Title("Calendar ID = " + calendarId);
    CString emps = props.GetValue("emps");
    if (emps.IsEmpty()) {
        frame.Error("No employees to process");
        frame.Fail();
        return;
    }
    IDispatchPtr company = frame.CompanyOrFail();
    if (!company) return;
    CString co = frame.JobCo();

    std::unique_ptr<CKVTDatabaseConnectionManager> manager;
    CKVTDatabase* db = nullptr;
    CString startStatus;
    try {
        manager = frame.OpenDatabase();
        db = manager->GetDatabase();
        if (!PayrollStatus(db, co, calendarId, startStatus)) {
            frame.Error("Company " + co + " has no calendar entry " + calendarId);
            frame.Fail();
            return;
        }
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("Cannot read the calendar entry " + calendarId + ": " + text);
        frame.Fail();
        return;
    }

    // One calculation of a payroll at a time: a second job waits for the first, then finds the
    // checks it paid in history and skips them.
    CKVTDatabaseLockResource calculating(frame.Dsn(), PayrollCalculationLock(co, calendarId));
    if (!calculating.TryAcquireLock()) {
        frame.Action("Waiting for another calculation of " + calendarId + " to end");
        if (!calculating.Lock()) {
            frame.Error("Cannot take the calculation lock of " + calendarId);
            frame.Fail();
            return;
        }
    }

    RunEntry entry(company, calendarId);
    std::vector<CString> employees;
    if (emps == "*") {
        // Every employee with a pay entry in the payroll, as a payroll run's chain asks.
        try {
            employees = FirstColumn(db, "SELECT DISTINCT id FROM EPayEntry WHERE co = '" + SqlEscape(co) +
                                            "' AND calendarId = '" + SqlEscape(calendarId) + "' ORDER BY id");
        } catch (CDBException* e) {
            CString text = GetErrorStringFromException(e);
            e->Delete();
            frame.Error("Cannot list the employees of " + calendarId + ": " + text);
            frame.Fail();
            return;
        }
    } else {
        employees = SplitEmployees(emps);
    }
    frame.SetMax(static_cast<LONG>(employees.size()));
    LONG done = 0;
    for (const CString& id : employees) {
        frame.Item(id);
        // A payroll deleted, finished or reopened while it is calculated takes no more checks.
        CString nowStatus;
        bool present = false;
        try {
            present = PayrollStatus(db, co, calendarId, nowStatus);
        } catch (CDBException* e) {
            e->Delete();
            present = false;
        }
        if (!present || nowStatus != startStatus) {
            frame.Error("The payroll " + calendarId + " is no longer " + startStatus +
                        (present ? " (it is " + nowStatus + ")" : CString(" (it was removed)")) +
                        ": the calculation stops");
            for (std::size_t i = static_cast<std::size_t>(done); i < employees.size(); ++i)
                frame.Error("Employee " + employees[i] + " was not paid: the calculation stopped");
            break;
        }
        try {
            IDispatchPtr employee =
                Object(company, "GetEntity", {Var("VoskEmployee.Employee"), Var(id), _variant_t(LONG(0))});
            // The lookup of an identifier no employee has answers a new, empty employee.
            if (employee && Has(employee, "IsNewObject") && Long(employee, "IsNewObject") != 0) {
                frame.Error("Error calculating " + id);
                frame.Error("Company " + co + " has no employee '" + id + "'");
                frame.SetPos(++done);
                continue;
            }
            IDispatchPtr paychecks = Object(Use(employee), "ReadyForProcessPayEntry", {Var(calendarId)});
            for (const CString& trans : PaidEntries(db, co, id, calendarId))
                frame.Info("Check " + trans + " of employee " + id + " is paid already: skipped");
            LONG count = Long(Use(paychecks), "Count");
            std::vector<IDispatchPtr> asked;
            for (LONG i = 0; i < count; ++i) {
                IDispatchPtr paycheck = Object(paychecks, "ItemByIx", {_variant_t(i)});
                frame.Info("Calendar Id = " + Text(Use(paycheck), "calendarId"));
                frame.Info("Trans = " + Text(paycheck, "Trans"));
                asked.push_back(paycheck);
            }
            // PaycheckCalculateModeProcess, with the job's own progress object.
            Call(paychecks, "Calculate", {_variant_t(LONG(0)), _variant_t(static_cast<IDispatch*>(frame.Progress()))});
            CString saveFailure;
            try {
                Call(paychecks, "Save");
            } catch (const _com_error& e) {
                saveFailure = ComErrorText(e);
            }
            // A check the collection could not calculate is left out of the save without a
            // failure of its own, and a failed save may have stored some: history says which
            // were paid.
            bool named = false;
            for (const IDispatchPtr& paycheck : asked) {
                CString trans = Text(paycheck, "Trans");
                if (InHistory(db, trans)) continue;
                CString why = TextOrEmpty(paycheck, "LastError");
                if (why.IsEmpty()) why = saveFailure;
                if (why.IsEmpty()) why = "it was not calculated";
                frame.Error("Check " + trans + " of employee " + id + " was not paid: " + why);
                named = true;
            }
            if (!saveFailure.IsEmpty() && !named)
                frame.Error("Employee " + id + ": saving the checks failed: " + saveFailure);
        } catch (const _com_error& e) {
            frame.Error("Error calculating " + id);
            frame.Error("Employee " + id + " was not paid: " + ComErrorText(e));
        } catch (CDBException* e) {
            CString text = GetErrorStringFromException(e);
            e->Delete();
            frame.Error("Error calculating " + id);
            frame.Error("Employee " + id + " was not paid: " + text);
        }
        // The bar moves one employee at a time, however the employee's own calculation moved it.
        frame.SetPos(++done);
    }
    frame.End();
}

VOSK_OBJECT_ROW(CLSID_PaycheckCalc, CPaycheckCalc);
