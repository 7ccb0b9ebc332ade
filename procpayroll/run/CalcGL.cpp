#include "procpayroll/run/CalcGL.h"

using vosk::procpayroll::ProcessorFrame;

void CCalcGL::Run(ProcessorFrame& frame) {
    frame.Start("Running CalcGL");
    CString calendarId = frame.Properties().GetValue("CalendarId");
    if (calendarId.IsEmpty()) {
        // Refused without a result: the runner reports a step that ends without one as failed.
        frame.Error("CalendarId is EMPTY!");
        return;
    }
    auto manager = frame.OpenDatabase();
    CString co = frame.JobCo();
    CString sql, info;
    sql.Format("KVT_CalcGL '%s', '%s'", static_cast<const char*>(vosk::procpayroll::SqlEscape(co)),
               static_cast<const char*>(vosk::procpayroll::SqlEscape(calendarId)));
    info.Format("Company Id: %s\nCalendarId: %s", static_cast<const char*>(co), static_cast<const char*>(calendarId));
    frame.Info(info);
    try {
        CKVTDatabase* db = manager->GetDatabase();
        try {
            db->SetQueryTimeout(kTimeoutSeconds);
        } catch (CDBException* e) {
            e->Delete();  // the procedure still runs, with the connection's own time-out
        }
        db->ExecuteSQLBatches(sql);
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("Error Executing KVT_CalcGL");
        frame.Error(text);
    }
    frame.Info("CalcGL Completed");
    frame.End();
    manager->Close();
}

VOSK_OBJECT_ROW(CLSID_CalcGL, CCalcGL);
