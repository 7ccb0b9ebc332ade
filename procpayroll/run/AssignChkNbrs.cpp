#include "procpayroll/run/AssignChkNbrs.h"

using vosk::procpayroll::ProcessorFrame;

void CAssignChkNbrs::Run(ProcessorFrame& frame) {
    frame.Start("Assigning Check, Voucher, and Document Numbers");
    const CPropertiesBlock& props = frame.Properties();
    CString calendarId = props.GetValue("CalendarId");
    CString sortOrder = props.GetValue("CheckNumberSortOrder");
    sortOrder.Trim();
    if (sortOrder.IsEmpty()) sortOrder = kDefaultSortOrder;

    static const struct {
        const char* sql;
        const char* action;
    } kProcedures[] = {
        {"KVT_AssignChkNbrs '%s', '%s'", "Assigning Check Numbers"},
        {"KVT_AssignVoucherNbrs '%s', '%s'", "Assigning Voucher Numbers"},
        {"KVT_AssignDocNbrs '%s', '%s'", "Assigning Document Numbers"},
    };
    try {
        auto manager = frame.OpenDatabase();
        CKVTDatabase* db = manager->GetDatabase();
        for (const auto& p : kProcedures) {
            CString sql;
            sql.Format(p.sql, static_cast<const char*>(vosk::procpayroll::SqlEscape(calendarId)),
                       static_cast<const char*>(vosk::procpayroll::SqlEscape(sortOrder)));
            frame.Action(p.action);
            db->ExecuteSQLBatches(sql);
        }
        manager->Close();
    } catch (CDBException* e) {
        // The procedures after the failing one are not run; those before it keep their numbers.
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error(text);
    }
    frame.End();
}
