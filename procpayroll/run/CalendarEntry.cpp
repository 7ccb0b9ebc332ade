#include "procpayroll/run/CalendarEntry.h"

namespace vosk::procpayroll {

IDispatchPtr FindCalendarEntry(IDispatch* company, const CString& calendarId) {
    IDispatchPtr entries = Object(company, "Calendars");
    return Object(Use(entries), "ItemByIdentity", {Var(calendarId)});
}

CString PayrollCalculationLock(const CString& co, const CString& calendarId) {
    return "PaycheckCalc " + co + " " + calendarId;
}

IDispatchPtr FindRunType(IDispatch* system, IDispatch* calendar) {
    CString runType = FieldText(calendar, kCalendarRunType);
    if (runType.IsEmpty()) return IDispatchPtr();
    IDispatchPtr runTypes = Object(system, "PayrollRunTypes");
    return Object(Use(runTypes), "ItemByKey", {Var(runType)});
}

IDispatchPtr CalendarEntryOrFail(ProcessorFrame& frame, IDispatch* company, const CString& calendarId,
                                 const char* text) {
    IDispatchPtr calendar;
    try {
        if (!calendarId.IsEmpty()) calendar = FindCalendarEntry(company, calendarId);
    } catch (const _com_error&) {
        // A failing lookup counts as no entry.
    }
    if (!calendar) {
        frame.Error(text ? text : "Calendar entry not specified or not found");
        frame.Fail();
    }
    return calendar;
}

bool IsStepBlocked(IDispatch* system, IDispatch* calendar, const char* flag) {
    LONG entryFlag = FieldLong(calendar, flag);
    bool hasRunType = false;
    LONG overrides = 0, runTypeFlag = 0;
    try {
        IDispatchPtr type = FindRunType(system, calendar);
        if (type) {
            overrides = FieldLong(type, kRunTypeOverridesBlocks);
            if (overrides != 0) runTypeFlag = FieldLong(type, flag);
            hasRunType = true;
        }
    } catch (const _com_error&) {
        hasRunType = false;
    }
    return IsBlockedBy(entryFlag, hasRunType, overrides, runTypeFlag);
}

}  // namespace vosk::procpayroll
