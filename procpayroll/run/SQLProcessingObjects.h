// CSQLProcessingObjects ("VoskProcPayroll.SQLProcessingObjects"): runs the SQL processing objects
// of one payroll hook for the job's company and calendar entry, as the run driver queues them
// ("SQLProc" jobs with "payrollHookId", "CalendarId" and "InProcess").
//
// It selects the company's active objects of type 'SQL' for the hook's code, in force on the
// processing date: with "InProcess" set those of mode 'Payroll' on the entry's check date, else
// those of mode 'Queue' on today's date. An object is due when it has no frequency code, has
// never run (last run before 1 January 1995), or the company's frequency of its code says so; an
// object whose frequency the company does not have is skipped. A due object's SQL (its own, or
// the system object's named by systemObjectId) gets the payroll's placeholders and runs.
//
// Processing objects are the company's own extensions of a payroll and may change data: each
// runs with the rights of the step's connection (the system's data source and user), in a
// transaction of its own on a connection of its own. Only a text that drops a database is refused.
// The object's last-run date becomes the entry's check date in the same transaction, so a
// refused, failed or rolled-back object is not marked as run and is due again the next time,
// and an object that committed is never run twice for one mark. Refusals and failures are error
// lines; the step goes on with the next object and ends with Goodbye(-1) when any failed.
//
// Members used, by name: the hook ("VoskSystem.SPayrollHook", else the system's PayrollHooks by
// payrollHookId) payrollHookCode; company co, Calendars, FrequencyCodes (ItemByKey, IsDue),
// ProcessingObjects(filter); calendar entry checkDate, periodBegin, periodEnd, processNumber,
// calendarId; object name, objectId, sqlText, systemObjectId, frequencyCode, lastRunDate,
// SaveChanges; system object ("VoskSystem.SProcessingObject") sqlText.
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CSQLProcessingObjects
    : public CProcessor<CSQLProcessingObjects, &CLSID_SQLProcessingObjects, IDR_SQLProcessingObjects> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.SQLProcessingObjects";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // Refuses (answers 0, the text untouched) a text that drops a database, in any letter case;
    // otherwise replaces the payroll placeholders and answers 1. Quoted (a quote inside doubled):
    // "[paramBeginDate]", "[paramEndDate]", "[paramCheckDateStart]", "[paramCheckDateEnd]",
    // "[paramCheckDate]" (the check date, MM/DD/YYYY), "[paramQuarterBegin]", "[paramQuarterEnd]",
    // "[paramComp]", "[paramCo]", "[paramCalendarId]"; bare: "[paramYear]", "[paramMonth]",
    // "[paramProcess]", "[paramQuarter]" (1 to 4).
    static int SubstituteSQLParams(IDispatch* company, IDispatch* calendar, CString& sql);

private:
    bool IsDue(IDispatch* company, IDispatch* calendar, IDispatch* object);
    // Runs one object's text and marks it run, all in one transaction. S_OK when committed.
    HRESULT ExecuteSQLObject(vosk::procpayroll::ProcessorFrame& frame, IDispatch* company, IDispatch* calendar,
                             IDispatch* object, CString sql);
};
