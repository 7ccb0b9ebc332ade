#include "procpayroll/run/PostCalc.h"

#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/dblock.h"
#include "outside/kvtmisc/errors.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/PostCalcYtd.h"

using namespace vosk::procpayroll;

CString CPostCalc::MarkVoidsText(const CString& calendarId) { return "KVT_MarkVoids '" + SqlEscape(calendarId) + "'"; }

void CPostCalc::Run(ProcessorFrame& frame) {
    frame.Start("Post Calc Cleanup");
    IDispatchPtr company = frame.CompanyOrFail("Company ID not specified or not found");
    if (!company) return;
    CString calendarId = frame.Properties().GetValue("CalendarId");
    IDispatchPtr calendar = CalendarEntryOrFail(frame, company, calendarId,
                                                "Unable to retrieve calendar - CalendarId not specified or not found");
    if (!calendar) return;
    CString co = frame.JobCo();

    try {
        LONG newProcedures = Long(frame.System(), "NumericSetting", {Var("NewStoredProcedures")});
        CString parentCo = newProcedures != 0 ? FieldText(company, "parentCo") : CString();
        frame.Action("Updating year to dates");
        PostYtd(frame.Dsn(), co, parentCo);
        // On the thread's own connection, as the posting: another would read the database's
        // whole schema again.
        frame.Action("Marking voids");
        vosk::employee::UnitOfWork unit(frame.Dsn(), "MarkVoids");
        unit.Database().ExecuteSQLBatches(MarkVoidsText(calendarId));
        unit.Commit();
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error(text);
    } catch (const _com_error& e) {
        CString text = vosk::kvtmisc::AsText(e.Description());
        frame.Error(text.IsEmpty() ? CString(e.ErrorMessage()) : text);
    }

    // The hold the batch calculation left in place ends with the lock object. Only a payroll
    // that still has its flag holds one: a second run must not end another payroll's hold.
    if (FieldLong(calendar, "calcLock") == 0) {
        frame.Info("The calculation lock of payroll " + calendarId + " was released before");
        frame.End();
        return;
    }
    {
        CKVTDatabaseSRMWLock syncDown(frame.Dsn(), "PaycheckCalc-SyncDown", TRUE);
        SetField(calendar, "calcLock", _variant_t(LONG(0)));
        Call(calendar, "SaveChanges");
        frame.End();
    }
}

VOSK_OBJECT_ROW(CLSID_PostCalc, CPostCalc);
