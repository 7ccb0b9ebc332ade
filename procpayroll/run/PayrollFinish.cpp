#include "procpayroll/run/PayrollFinish.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/dblock.h"
#include "procpayroll/run/CalendarEntry.h"

using namespace vosk::procpayroll;

void CPayrollFinish::Run(ProcessorFrame& frame) {
    frame.Start("Finishing payroll");
    CString calendarId = frame.Properties().GetValue("CalendarId");

    // A missing company or entry fails the step with a text that names it.
    const CString co = frame.JobCo();
    IDispatchPtr company = frame.CompanyOrFail(CString("There is no company " + co + " to finish a payroll of"));
    if (!company) return;
    IDispatchPtr calendar = CalendarEntryOrFail(
        frame, company, calendarId,
        calendarId.IsEmpty() ? CString("The job names no calendar entry (CalendarId) to finish")
                             : "Company " + co + " has no calendar entry " + calendarId + " to finish");
    if (!calendar) return;

    CString status = FieldText(calendar, kCalendarStatus);
    const CString finishedId = FieldText(calendar, kCalendarId);
    auto manager = frame.OpenDatabase();
    CKVTDatabase* db = manager->GetDatabase();
    // A finish killed after it saved the status left its follow-ups owed: a run on that
    // "Processed" entry does only those.
    std::vector<CString> owed;
    if (status == kStatusProcessed) owed = OwedFollowUps(db, finishedId);
    // This run's own entry already finished, nothing owed: a finish whose worker was lost after
    // its work, before its result was written, is taken again and finds it done.
    if (status == kStatusProcessed && owed.empty()) {
        const LONG process = frame.Properties().GetValueLong("Process");
        if (process != 0 && process == FieldLong(calendar, "processNumber") &&
            FieldLong(calendar, kCalendarFinished) != 0) {
            frame.Info("Payroll " + finishedId + " was already finished by this run: nothing is left to do");
            frame.End();
            return;
        }
    }
    if (status != kStatusProcessing && owed.empty()) {
        CString text;
        text.Format("Calendar is in the %s state", static_cast<const char*>(status));
        frame.Error(text);
        return;
    }

    if (status == kStatusProcessing) {
        // The follow-ups are owed from before the status save, so that no kill after it can lose
        // them; a run that dies before the save is run again whole.
        CString sql;
        sql.Format("DELETE FROM SPayrollFinishPending WHERE calendarId = '%s'",
                   static_cast<const char*>(SqlEscape(finishedId)));
        for (const char* followUp : kFollowUps) {
            CString insert;
            insert.Format("\nINSERT INTO SPayrollFinishPending (calendarId, co, followUp) VALUES ('%s', '%s', '%s')",
                          static_cast<const char*>(SqlEscape(finishedId)), static_cast<const char*>(SqlEscape(co)),
                          followUp);
            sql += insert;
        }
        db->BeginTrans();
        try {
            db->ExecuteSQLBatches(sql);
            db->CommitTrans();
        } catch (...) {
            try {
                db->Rollback();
            } catch (CDBException* e) {
                e->Delete();
            }
            throw;
        }
        owed.assign(std::begin(kFollowUps), std::end(kFollowUps));
        StepFault("finish:owed");

        IDispatchPtr batches = Object(calendar, kCalendarBatches);
        LONG batchCount = Long(Use(batches), "Count");
        for (LONG i = 0; i < batchCount; ++i) {
            IDispatchPtr batch = Object(batches, "ItemByIx", {_variant_t(i)});
            SetField(Use(batch), kBatchStatus, Var(kStatusProcessed));
            Call(batch, "SaveChanges");
        }
        SetField(calendar, kCalendarStatus, Var(kStatusProcessed));
        SetField(calendar, kCalendarFinished, _variant_t(LONG(1)));
        Call(calendar, "SaveChanges");
        StepFault("finish:status");
    } else {
        frame.Info("Completing the finish of payroll " + finishedId);
    }

    // Let go when the step ends, however it ends: frees the lock the run driver took and kept.
    CString lockName = "PayrollProcess" + FieldText(company, "co");
    CKVTDatabaseLockResourceEx payrollLock(frame.Dsn(), lockName, TRUE);

    auto owes = [&](const char* followUp) {
        return std::find(owed.begin(), owed.end(), CString(followUp)) != owed.end();
    };
    // Each follow-up is crossed off once done; one killed half way is done again on the next run.
    auto done = [&](const char* followUp) {
        CString sql;
        sql.Format("DELETE FROM SPayrollFinishPending WHERE calendarId = '%s' AND followUp = '%s'",
                   static_cast<const char*>(SqlEscape(finishedId)), followUp);
        db->ExecuteSQLBatches(sql);
        StepFault(static_cast<const char*>(CString("finish:") + followUp));
    };
    if (owes(kMoveCurrent)) {
        MoveCurrentCalendar(company, calendar);
        done(kMoveCurrent);
    }
    if (owes(kPayStubs)) {
        SendPayStubNotifications(frame, company, calendar);
        done(kPayStubs);
    }
    if (owes(kCodesUsed)) {
        MarkCodesUsed(frame, frame.JobCo());
        done(kCodesUsed);
    }
    if (owes(kTaxTasks)) {
        NotifyTaxTasks(frame, frame.JobCo(), FieldDate(calendar, kCalendarCheckDate));
        done(kTaxTasks);
    }
    frame.End();
}

std::vector<CString> CPayrollFinish::OwedFollowUps(CKVTDatabase* db, const CString& calendarId) {
    CString sql;
    sql.Format("SELECT followUp FROM SPayrollFinishPending WHERE calendarId = '%s'",
               static_cast<const char*>(SqlEscape(calendarId)));
    return FirstColumn(db, sql);
}

void CPayrollFinish::MoveCurrentCalendar(IDispatch* company, IDispatch* calendar) {
    CString finishedId = FieldText(calendar, kCalendarId);
    DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    IDispatchPtr entries = Object(company, "Calendars");
    LONG count = Long(Use(entries), "Count");
    bool listed = false;
    for (LONG i = 0; i < count && !listed; ++i)
        listed = FieldText(Use(Object(entries, "ItemByIx", {_variant_t(i)})), kCalendarId) == finishedId;
    if (!listed) return;
    for (LONG i = 0; i < count; ++i) {
        IDispatchPtr entry = Object(entries, "ItemByIx", {_variant_t(i)});
        if (FieldLong(Use(entry), kCalendarFinished) != 0) continue;
        if (FieldDate(entry, kCalendarCheckDate) != checkDate) continue;
        CString id = FieldText(entry, kCalendarId);
        if (id == finishedId) continue;
        SetField(company, kCompanyCurrentCalendar, Var(id));
        Call(company, "SaveChanges");
        return;
    }
}

void CPayrollFinish::SendPayStubNotifications(ProcessorFrame& frame, IDispatch* company, IDispatch* calendar) {
    try {
        DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
        IDispatchPtr services = Object(company, "Services");
        IDispatchPtr service;
        try {
            service = Object(Use(services), "ItemByKeyDate", {Var("EEPayStubs"), _variant_t(checkDate, VT_DATE)});
        } catch (const _com_error&) {
            return;  // no such service on the check date
        }
        if (!service || FieldText(service, kServiceSetting) != "Full") return;
        CString runType = FieldText(calendar, kCalendarRunType);
        if (!runType.IsEmpty()) {
            IDispatchPtr runTypes = Object(frame.System(), "PayrollRunTypes");
            IDispatchPtr type = Object(Use(runTypes), "ItemByKey", {Var(runType)});
            if (FieldLong(Use(type), kRunTypePayStubs) == 0) return;
        }
        CString calendarId = FieldText(calendar, kCalendarId);
        CString filter;
        filter.Format(
            "guidfield in (select guidfield from dbo.DunMarsh_fnEmployeesReceivingPayStubNotifications('%s', '%s'))",
            static_cast<const char*>(SqlEscape(calendarId)), static_cast<const char*>(TODAY().Format("%m/%d/%Y")));
        IDispatchPtr employees = Object(company, "FillFilteredCollection", {Var("VoskEmployee.Employee"), Var(filter)});
        LONG count = Long(Use(employees), "Count");
        for (LONG i = 0; i < count; ++i) {
            IDispatchPtr employee = Object(employees, "ItemByIx", {_variant_t(i)});
            IDispatchPtr history = Object(Use(employee), "PayrollHistory", {Var(calendarId)});
            LONG checks = Long(Use(history), "Count");
            for (LONG j = 0; j < checks; ++j) {
                try {
                    IDispatchPtr paycheck = Object(history, "ItemByIx", {_variant_t(j)});
                    CString line;
                    line.Format("Adding Pay Stub Notification for %s in batch %s and check type of %s",
                                static_cast<const char*>(Text(employee, "DescFieldValue")),
                                static_cast<const char*>(Text(Use(paycheck), "batch")),
                                static_cast<const char*>(Text(paycheck, "CheckAttributes")));
                    frame.Info(line);
                    Call(employee, "AddEmployeeKioskPayStubMessage", {_variant_t(paycheck.GetInterfacePtr())});
                } catch (const _com_error&) {
                    frame.Error("Error trying to send pay stub notifications.");
                }
            }
        }
    } catch (const _com_error&) {
        // The notifications are a courtesy of the step: a failure ends them without a message.
    }
}

void CPayrollFinish::MarkCodesUsed(ProcessorFrame& frame, const CString& co) {
    try {
        frame.Info("Marking Deductions and Earnings as Used In History");
        auto manager = frame.OpenDatabase();
        CKVTDatabase* db = manager->GetDatabase();
        CString sql;
        frame.Info("Checking Deduction Codes");
        sql.Format("DunMarsh_CDed_InHistory '%s'", static_cast<const char*>(SqlEscape(co)));
        db->ExecuteSQLBatches(sql);
        frame.Info("Checking Earning Codes");
        sql.Format("DunMarsh_CEarn_InHistory '%s'", static_cast<const char*>(SqlEscape(co)));
        db->ExecuteSQLBatches(sql);
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("Error encountered marking earnings and deductions as used in history!");
        frame.Error(text);
    }
}

void CPayrollFinish::NotifyTaxTasks(ProcessorFrame& frame, const CString& co, DATE checkDate) {
    if (!Has(frame.System(), kSystemTaxTasks)) {
        // A system without the service (an installation that does not file taxes) is told nothing.
        frame.Warning("The system has no tax-task service; tax tasks were not told of this payroll");
        return;
    }
    IDispatchPtr service = Object(frame.System(), kSystemTaxTasks);
    Call(Use(service), kTaxTaskPayrollFinished, {Var(co), _variant_t(checkDate, VT_DATE), Var("")});
}

VOSK_OBJECT_ROW(CLSID_PayrollFinish, CPayrollFinish);
