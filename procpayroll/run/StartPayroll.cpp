#include "procpayroll/run/StartPayroll.h"

#include <vector>

#include "procpayroll/run/CalendarEntry.h"

using namespace vosk::procpayroll;

void CStartPayroll::Run(ProcessorFrame& frame) {
    try {
        Start(frame);
    } catch (const _com_error& e) {
        CString text;
        text.Format("COM error starting payroll, error code %X", static_cast<unsigned>(e.Error()));
        // A report that cannot be written leaves Process with the error.
        frame.Error(text);
        frame.Fail();
    }
}

void CStartPayroll::Start(ProcessorFrame& frame) {
    frame.Title("Starting Payroll");
    const CPropertiesBlock& props = frame.Properties();
    CString calendarId = props.GetValue("calendarId");
    CString only = props.GetValue("batch");
    frame.Action("Loading company " + frame.JobCo());
    IDispatchPtr company = frame.LoadCompany();
    frame.Action("Loading calendar " + calendarId);
    IDispatchPtr calendar = FindCalendarEntry(Use(company), calendarId);

    CString status = FieldText(Use(calendar), kCalendarStatus);
    if (status != kStatusScheduled && status != kStatusOpen) {
        CString text;
        text.Format("Calendar is in the %s state", static_cast<const char*>(status));
        frame.Error(text);
        return;
    }

    IDispatchPtr groups = Object(company, "PayrollGroups");
    LONG groupCount = Long(Use(groups), "Count");
    for (LONG i = 0; i < groupCount; ++i) {
        IDispatchPtr group = Object(groups, "ItemByIx", {_variant_t(i)});
        if (!group || !Has(group, "ApplyCriteria")) continue;
        CString line;
        line.Format("Reapplying payroll group criteria. Payroll Group [%s]",
                    static_cast<const char*>(FieldText(group, "description")));
        frame.Info(line);
        Call(group, "ApplyCriteria", {Var("")});
    }

    // The batches as they stand now: starting one does not change which are walked.
    std::vector<IDispatchPtr> batches;
    IDispatchPtr details = Object(calendar, kCalendarBatches);
    LONG batchCount = Long(Use(details), "Count");
    for (LONG i = 0; i < batchCount; ++i) batches.push_back(Object(details, "ItemByIx", {_variant_t(i)}));
    for (const IDispatchPtr& batch : batches) {
        CString code = FieldText(Use(batch), "batch");
        if (!only.IsEmpty() && code != only) continue;
        if (code == "VM") {
            frame.Action("Batch " + code + " skipped");
            continue;
        }
        try {
            frame.Action("Starting Batch " + code);
            Call(batch, "Start");
            frame.Action("Batch " + code + " started");
        } catch (const _com_error&) {
            frame.Error(Text(batch, "LastError"));
            frame.Fail();
            return;
        }
    }

    SetField(calendar, kCalendarStatus, Var(kStatusOpen));
    Call(calendar, "SaveChanges");
    frame.End();
}

VOSK_OBJECT_ROW(CLSID_StartPayroll, CStartPayroll);
