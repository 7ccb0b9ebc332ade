#include "procpayroll/taxmoney/GenAchTrans.h"

#include "outside/kvtmisc/errors.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/taxmoney/DepositLineChecks.h"

using namespace vosk::procpayroll;

namespace {

// Every deposit line of the payroll must reach its bank: one that cannot (no or a bad routing
// number, no or too long an account) fails the step naming the employee and the line, before any
// transfer is made, rather than leave the employee's net deposited but unpaid.
bool DepositLinesCanBeSent(ProcessorFrame& frame, CKVTDatabase* db, const CString& calendarId) {
    std::vector<std::string> problems;
    try {
        problems = vosk::procpayroll::taxmoney::DepositLineProblems(db, static_cast<const char*>(calendarId));
    } catch (CException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error(text);
        frame.Error("The payroll's direct deposit lines could not be read.");
        frame.Fail();
        return false;
    }
    if (problems.empty()) return true;
    for (const std::string& p : problems) frame.Error(p.c_str());
    frame.Error("No ACH transactions were generated: correct the deposit lines above and run the step again.");
    frame.Fail();
    return false;
}

}  // namespace

void CGenAchTrans::Run(ProcessorFrame& frame) {
    frame.Start("Generating Ach Transactions");
    CString calendarId = frame.Properties().GetValue("CalendarId");

    IDispatchPtr company = frame.CompanyOrFail();
    if (!company) return;
    IDispatchPtr calendar;
    try {
        calendar = FindCalendarEntry(company, calendarId);
    } catch (const _com_error&) {
        calendar = nullptr;
    }
    if (!calendar) {
        frame.Error("CalendarId not found");
        frame.Fail();
        return;
    }

    // The run type's flag counts only when it overrides blocks; an unknown run type leaves the
    // entry's own flag, and only 1 blocks.
    if (IsStepBlocked(frame.System(), calendar, "blockAch")) {
        frame.Info("ACH Transactions are blocked for this payroll.");
        frame.End();
        return;
    }

    // Every database failure ends the job as failed: nothing of the procedure's work remains.
    std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame.OpenDatabase();
    CKVTDatabase* db = manager ? manager->GetDatabase() : nullptr;
    if (!db) {
        frame.Error("Can't attach to database");
        frame.Fail();
        return;
    }
    // The transfers are made from the payroll's paychecks and lines, the checks of the steps
    // before and the transfers already made: tables this payroll has just filled. A server that
    // still takes them for the few rows they held at its last analysis reads every deposit line
    // once a paycheck; their statistics are made afresh first where the tables outgrew them
    // (outside the transaction, which would hold the analysis's lock to its end).
    db->RefreshStaleStatistics("EPayHist, EPayHistDetail, CMiscCheckHist, CAchTransfers");
    if (!DepositLinesCanBeSent(frame, db, calendarId)) return;
    if (!db->BeginTrans()) {
        frame.Error("Can't begin transaction.");
        frame.Fail();
        return;
    }
    const char* resubmit = "Error generating ACH transactions.  Try resubmitting job.";
    try {
        db->ExecuteSQLBatches("DunMarsh_GenAchTransactions '" + SqlEscape(calendarId) + "'");
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        db->Rollback();
        frame.Error(text);
        frame.Error(resubmit);
        frame.Fail();
        return;
    } catch (CException* e) {
        e->Delete();
        db->Rollback();
        frame.Error(resubmit);
        frame.Fail();
        return;
    }
    if (!db->CommitTrans()) {
        db->Rollback();
        frame.Error("Can't commit transaction.");
        frame.Fail();
        return;
    }
    frame.End();
}

VOSK_OBJECT_ROW(CLSID_GenAchTrans, CGenAchTrans);
