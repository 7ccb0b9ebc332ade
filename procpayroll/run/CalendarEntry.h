// The calendar entry of a payroll (VoskCompany.CCalendar) and its payroll run type (a record of
// the system's PayrollRunTypes), as the run steps read and write them, by member name.
//
// Members whose names the company and system components give: calendarId, checkDate,
// periodBegin, periodEnd, runType, processNumber, billingBlocked, agencyChecksBlocked, status,
// the batch collection Details (each batch with its status), the run type's overridesBlocks,
// billingBlocked, agencyChecksBlocked and kind, and the system's TaxTasks with its
// PayrollFinished. The names chosen here for the members the components leave unnamed are the
// constants below; a record that has no property of a name is read and written through its
// stored field of that name (Late.h, Field/SetField).
#pragma once

#include "procpayroll/run/Late.h"
#include "procpayroll/run/ProcessorFrame.h"

namespace vosk::procpayroll {

inline constexpr const char* kCalendarId = "calendarId";
inline constexpr const char* kCalendarCheckDate = "checkDate";
inline constexpr const char* kCalendarStatus = "status";
inline constexpr const char* kCalendarFinished = "finished";
inline constexpr const char* kCalendarRunType = "runType";
inline constexpr const char* kCalendarBatches = "Details";
inline constexpr const char* kBatchStatus = "status";
inline constexpr const char* kCompanyCurrentCalendar = "currentCalendarId";
inline constexpr const char* kServiceSetting = "serviceType";
inline constexpr const char* kRunTypeOverridesBlocks = "overridesBlocks";
inline constexpr const char* kRunTypePayStubs = "payStubs";
inline constexpr const char* kSystemTaxTasks = "TaxTasks";
inline constexpr const char* kTaxTaskPayrollFinished = "PayrollFinished";

inline constexpr const char* kStatusScheduled = "Scheduled";
inline constexpr const char* kStatusOpen = "Open";
inline constexpr const char* kStatusQueued = "Queued";
inline constexpr const char* kStatusSubmitted = "Submitted";
inline constexpr const char* kStatusProcessing = "Processing";
inline constexpr const char* kStatusProcessed = "Processed";
inline constexpr const char* kStatusClosed = "Closed";

// The company's entry `calendarId` (Calendars, ItemByIdentity with the text in a VARIANT); null
// when the company answers none. A failing lookup raises _com_error.
IDispatchPtr FindCalendarEntry(IDispatch* company, const CString& calendarId);

// The entry for a step that cannot go on without it: when `calendarId` is empty, or the lookup
// fails or finds none, reports "Calendar entry not specified or not found", fails the step and
// answers null.
IDispatchPtr CalendarEntryOrFail(ProcessorFrame& frame, IDispatch* company, const CString& calendarId,
                                 const char* text = nullptr);

// The name of the database lock a calculation of the company's payroll `calendarId` holds while
// it runs: two calculations of one payroll take turns, and a deletion of the payroll refuses
// while one runs.
CString PayrollCalculationLock(const CString& co, const CString& calendarId);

// The entry's payroll run type, or null when the entry has none. A failing lookup raises.
IDispatchPtr FindRunType(IDispatch* system, IDispatch* calendar);

// The block rule of a step with a block flag: the entry's flag, or the run type's flag of the same
// name when the entry has a run type whose overridesBlocks is not 0; blocked only when the flag
// taken is 1 (any other value, 2 included, leaves the step unblocked).
inline bool IsBlockedBy(LONG entryFlag, bool hasRunType, LONG overridesBlocks, LONG runTypeFlag) {
    LONG effective = hasRunType && overridesBlocks != 0 ? runTypeFlag : entryFlag;
    return effective == 1;
}

// The block rule on the records: `flag` is the member's name on both ("billingBlocked",
// "agencyChecksBlocked"). A failing run-type lookup leaves the entry's own flag standing.
bool IsStepBlocked(IDispatch* system, IDispatch* calendar, const char* flag);

}  // namespace vosk::procpayroll
