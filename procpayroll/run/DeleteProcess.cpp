#include "procpayroll/run/DeleteProcess.h"

#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/dblock.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/com/bstr.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/LogRotator.h"

using namespace vosk::procpayroll;

namespace {

// Calendar members the run writes and this step clears (the company component's names).
constexpr const char* kProcessNumber = "processNumber";
constexpr const char* kRunJobId = "runJobId";
constexpr const char* kProcessTime = "processTime";
constexpr const char* kCalcLock = "calcLock";
constexpr const char* kRunInfo = "runInfo";

const char* const kRollbackTables[][2] = {
    {"EFringe", "guidfield"},
    {"EDirDep", "guidfield"},
    {"EDed", "guidfield"},
    {"EAutoPay", "guidfield"},
    {"EAccr", "guidfield"},
    {"EAccrBankBalance", "guidfield"},
    {"CInfo", "guidfield"},
    {"CCalendarDetail", "guidfield"},
    {"CCalendar", "calendarId"},
    {"CAgency", "guidfield"},
    {"CBillingDetail", "guidfield"},
    {"CProcessingObject", "objectId"},
    {"CEmployeeEligibility", "guidfield"},
};

// Takes back what a payroll's accrual postings (company {CO}, process {P}) moved on the employees'
// accruals: usage ("1U", "4U"), clears and transfers ("2C", "3T"), accruals ("5E") and probation
// releases (positive "7A") out of the available balance; probation accruals ("6E") out of the
// probation balance, into which the releases go back; the used and accrued counters with them.
// Hours moved into a bank ("2R") stay banked; what a roll-over changed on the banks it found (its
// "2C" too, noted in EAccrBankChange) goes back to those banks, not to the available balance.
constexpr const char* kReverseAccrualPostings =
    "UPDATE EAccr SET "
    "availableHours = COALESCE(availableHours, 0) - (SELECT COALESCE(SUM(h.hours), 0) FROM EAccrHist h "
    "  WHERE h.co = EAccr.co AND h.id = EAccr.ID AND h.bcode = EAccr.bcode AND h.process = {P} "
    "  AND (h.TransType IN ('1U', '2C', '3T', '4U', '5E') OR (h.TransType = '7A' AND h.hours > 0))) "
    "  - (SELECT COALESCE(SUM(t.hours), 0) FROM EAccrBankChange t WHERE t.co = EAccr.co AND t.ID = EAccr.ID "
    "  AND t.Bcode = EAccr.bcode AND t.process = {P}), "
    "availableDollars = COALESCE(availableDollars, 0) - (SELECT COALESCE(SUM(h.amount), 0) FROM EAccrHist h "
    "  WHERE h.co = EAccr.co AND h.id = EAccr.ID AND h.bcode = EAccr.bcode AND h.process = {P} "
    "  AND (h.TransType IN ('1U', '2C', '3T', '4U', '5E') OR (h.TransType = '7A' AND h.amount > 0))) "
    "  - (SELECT COALESCE(SUM(t.dollars), 0) FROM EAccrBankChange t WHERE t.co = EAccr.co AND t.ID = EAccr.ID "
    "  AND t.Bcode = EAccr.bcode AND t.process = {P}), "
    "probationHours = COALESCE(probationHours, 0) - (SELECT COALESCE(SUM(CASE WHEN h.TransType = '6E' THEN h.hours "
    "  ELSE -h.hours END), 0) FROM EAccrHist h WHERE h.co = EAccr.co AND h.id = EAccr.ID AND h.bcode = EAccr.bcode "
    "  AND h.process = {P} AND (h.TransType = '6E' OR (h.TransType = '7A' AND h.hours > 0))), "
    "probationDollars = COALESCE(probationDollars, 0) - (SELECT COALESCE(SUM(CASE WHEN h.TransType = '6E' THEN "
    "  h.amount ELSE -h.amount END), 0) FROM EAccrHist h WHERE h.co = EAccr.co AND h.id = EAccr.ID "
    "  AND h.bcode = EAccr.bcode AND h.process = {P} AND (h.TransType = '6E' OR (h.TransType = '7A' AND "
    "  h.amount > 0))), "
    "usedHours = COALESCE(usedHours, 0) + (SELECT COALESCE(SUM(h.hours), 0) FROM EAccrHist h "
    "  WHERE h.co = EAccr.co AND h.id = EAccr.ID AND h.bcode = EAccr.bcode AND h.process = {P} "
    "  AND h.TransType IN ('1U', '4U')), "
    "usedDollars = COALESCE(usedDollars, 0) + (SELECT COALESCE(SUM(h.amount), 0) FROM EAccrHist h "
    "  WHERE h.co = EAccr.co AND h.id = EAccr.ID AND h.bcode = EAccr.bcode AND h.process = {P} "
    "  AND h.TransType IN ('1U', '4U')), "
    "accruedHours = COALESCE(accruedHours, 0) - (SELECT COALESCE(SUM(h.hours), 0) FROM EAccrHist h "
    "  WHERE h.co = EAccr.co AND h.id = EAccr.ID AND h.bcode = EAccr.bcode AND h.process = {P} "
    "  AND h.TransType IN ('5E', '6E')) "
    "WHERE EAccr.co = '{CO}' AND EXISTS (SELECT 1 FROM EAccrHist h WHERE h.co = EAccr.co AND h.id = EAccr.ID "
    "  AND h.bcode = EAccr.bcode AND h.process = {P})";

// Puts back on the bank rows what the payroll's roll-overs took out of them.
constexpr const char* kRestoreAccrualBanks =
    "UPDATE EAccrBankBalance SET "
    "AvailableHours = COALESCE(AvailableHours, 0) + (SELECT COALESCE(SUM(t.hours), 0) FROM EAccrBankChange t "
    "  WHERE t.bankGuid = EAccrBankBalance.GUIDFIELD AND t.co = EAccrBankBalance.co AND t.process = {P}), "
    "AvailableDollars = COALESCE(AvailableDollars, 0) + (SELECT COALESCE(SUM(t.dollars), 0) FROM EAccrBankChange t "
    "  WHERE t.bankGuid = EAccrBankBalance.GUIDFIELD AND t.co = EAccrBankBalance.co AND t.process = {P}) "
    "WHERE EAccrBankBalance.co = '{CO}' AND EXISTS (SELECT 1 FROM EAccrBankChange t "
    "  WHERE t.bankGuid = EAccrBankBalance.GUIDFIELD AND t.co = EAccrBankBalance.co AND t.process = {P})";

// One of the texts above for the company (quoted) and the payroll's process number.
CString WithProcess(const char* text, const CString& quotedCo, int process) {
    CString sql(text);
    CString number;
    number.Format("%i", process);
    sql.Replace("{P}", number);
    sql.Replace("{CO}", quotedCo);
    return sql;
}


// Undoes the memo tip allocation lines this run posted into the payrolls whose checks it voids:
// a negated labor row in the voided check's payroll, the amount taken off the employee's
// to-date row of the code, and the detail line deleted.
constexpr const char* kTipAllocationBatch =
    "DECLARE voidedDetail CURSOR LOCAL SCROLL FOR SELECT DISTINCT ah.calendarId, ah.trans, ahd.subtrans FROM "
    "EPayHist rh "
    "    INNER JOIN EPayHist vh ON vh.trans = rh.voidedTrans     INNER JOIN EPayHist ah ON ah.calendarId = "
    "vh.calendarId "
    "    INNER JOIN EPayHistDetail ahd ON ahd.trans = ah.trans     INNER JOIN CEarn e ON e.co = ah.co AND "
    "ahd.detCode = "
    "e.ecode WHERE rh.calendarId = '%s' AND rh.IsVoid = 1     AND ahd.det='E' AND ahd.agencyProcess = %d     "
    "AND "
    "e.earnType='MemoTipAlloc' DECLARE @voidedCal AS uniqueidentifier DECLARE @voidedTrans AS "
    "uniqueidentifier DECLARE "
    "@voidedSubTrans AS int OPEN voidedDetail FETCH NEXT FROM voidedDetail INTO @voidedCal, @voidedTrans, "
    "@voidedSubTrans WHILE @@FETCH_STATUS=0 BEGIN \tINSERT INTO ELaborDist ( trans, transType, det, detCode, "
    "hours, "
    "rate, amount,        cc1, cc2, cc3, cc4, cc5, JobCode, calendarId, co) \tSELECT d.trans, d.transType, "
    "d.det, "
    "d.detCode, -d.hours, d.rate, -d.amount,        h.cc1, h.cc2, h.cc3, h.cc4, h.cc5, h.jobCode, "
    "@voidedCal, d.co "
    "\tFROM EPayHist h INNER JOIN EPayHistDetail d ON h.trans = d.trans \tWHERE h.trans = @voidedTrans AND "
    "d.subTrans "
    "= @voidedSubTrans \tUPDATE EYtd \tSET \t\tmamount1  = mamount1  - CASE WHEN MONTH(h.checkDate)=1  THEN "
    "d.amount "
    "ELSE 0 END, \t\tmamount2  = mamount2  - CASE WHEN MONTH(h.checkDate)=2  THEN d.amount ELSE 0 END, "
    "\t\tmamount3  "
    "= mamount3  - CASE WHEN MONTH(h.checkDate)=3  THEN d.amount ELSE 0 END, \t\tmamount4  = mamount4  - "
    "CASE WHEN "
    "MONTH(h.checkDate)=4  THEN d.amount ELSE 0 END, \t\tmamount5  = mamount5  - CASE WHEN "
    "MONTH(h.checkDate)=5  THEN "
    "d.amount ELSE 0 END, \t\tmamount6  = mamount6  - CASE WHEN MONTH(h.checkDate)=6  THEN d.amount ELSE 0 "
    "END, "
    "\t\tmamount7  = mamount7  - CASE WHEN MONTH(h.checkDate)=7  THEN d.amount ELSE 0 END, \t\tmamount8  = "
    "mamount8  "
    "- CASE WHEN MONTH(h.checkDate)=8  THEN d.amount ELSE 0 END, \t\tmamount9  = mamount9  - CASE WHEN "
    "MONTH(h.checkDate)=9  THEN d.amount ELSE 0 END, \t\tmamount10 = mamount10 - CASE WHEN "
    "MONTH(h.checkDate)=10 THEN "
    "d.amount ELSE 0 END, \t\tmamount11 = mamount11 - CASE WHEN MONTH(h.checkDate)=11 THEN d.amount ELSE 0 "
    "END, "
    "\t\tmamount12 = mamount12 - CASE WHEN MONTH(h.checkDate)=12 THEN d.amount ELSE 0 END, \t\tqamount1 = "
    "qamount1 - "
    "CASE WHEN MONTH(h.checkDate) BETWEEN  1 AND  3 THEN d.amount ELSE 0 END, \t\tqamount2 = qamount2 - CASE "
    "WHEN "
    "MONTH(h.checkDate) BETWEEN  4 AND  6 THEN d.amount ELSE 0 END, \t\tqamount3 = qamount3 - CASE WHEN "
    "MONTH(h.checkDate) BETWEEN  7 AND  9 THEN d.amount ELSE 0 END, \t\tqamount4 = qamount4 - CASE WHEN "
    "MONTH(h.checkDate) BETWEEN 10 AND 12 THEN d.amount ELSE 0 END, \t\taamount = aamount - d.amount \tFROM "
    "EYtd y, "
    "EPayHist h, EPayHistDetail d \tWHERE h.co=y.co AND YEAR(h.checkDate)=y.year AND h.id=y.id \t\tAND "
    "d.trans=h.trans "
    "AND d.det=y.det AND d.detCode=y.detCode \t\tAND h.trans=@voidedTrans AND d.subTrans=@voidedSubTrans "
    "\tDELETE FROM "
    "EPayHistDetail \tWHERE trans = @voidedTrans AND subTrans = @voidedSubTrans \tFETCH NEXT FROM "
    "voidedDetail INTO "
    "@voidedCal, @voidedTrans, @voidedSubTrans END CLOSE voidedDetail DEALLOCATE voidedDetail ";

CString Fmt(const char* format, const CString& a) {
    CString out;
    out.Format(format, static_cast<const char*>(a));
    return out;
}

CString Fmt(const char* format, const CString& a, LONG n) {
    CString out;
    out.Format(format, static_cast<const char*>(a), static_cast<int>(n));
    return out;
}

CString ExceptionText(CException* e) {
    CString text = GetErrorStringFromException(e);
    e->Delete();
    return text;
}

bool ComFailureIsMissingItem(const _com_error& e) {
    return e.Error() == E_INVALIDARG;
}

// The archive names use '\' between folders; the file system here uses '/'.
std::string LocalPath(const CString& name) {
    std::string path(static_cast<const char*>(name));
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

bool FileExists(const CString& name) {
    struct stat st {};
    return stat(LocalPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One database unit of the deletion: its action line, its statement, the text of its failure.
struct Unit {
    CString action, sql, failure;
};

// The rows of one payroll run are deleted inside one transaction on `db`. A failing statement
// writes the unit's failure text and the database's text, and leaves the transaction to be
// rolled back by the caller.
bool RunUnit(ProcessorFrame& frame, CKVTDatabase* db, const Unit& unit) {
    frame.Action(unit.action);
    try {
        db->ExecuteSQLBatches(unit.sql);
        return true;
    } catch (CDBException* e) {
        CString text = ExceptionText(e);
        frame.Error(unit.failure);
        frame.Error(text);
        return false;
    }
}

void RollbackQuietly(CKVTDatabase* db) {
    try {
        db->Rollback();
    } catch (CDBException* e) {
        e->Delete();  // the connection ends the transaction when it closes in any case
    }
}

// The running-jobs check: true when the deletion may go on; `running` is the count read.
bool MayDelete(ProcessorFrame& frame, CKVTDatabase* db, const CString& co, const CString& jobId,
               const CString& runJobId, LONG& running) {
    CString sql;
    if (runJobId.IsEmpty())
        sql.Format(
            "SELECT count(*) as Running FROM SJOB Where co = '%s' AND state in ('running','active') AND job "
            "<> '%s'",
            static_cast<const char*>(SqlEscape(co)), static_cast<const char*>(SqlEscape(jobId)));
    else
        sql = Fmt("{ CALL KVT_SJob_PayrollDeleteEx2('%s')}", SqlEscape(runJobId));
    running = 0;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        try {
            CKVTRecordset rs(db);
            rs.Open(sql);
            if (rs.IsEOF()) continue;
            CString value;
            rs.GetFieldValue(0, value);
            running = std::atoi(value);
            return running == 0;
        } catch (CDBException* e) {
            CString text = ExceptionText(e);
            if (attempt < 5) {
                frame.Warning(text);
                frame.Warning("Failed to cancel jobs.... Trying Again!");
                continue;
            }
            frame.Error(text);
            frame.Error("Failed to cancel jobs!");
            if (runJobId.IsEmpty()) {
                frame.Error("Delete Process was unable to determine the proper payroll to delete.");
                frame.Error(
                    "You may have outstanding jobs on the queue for this company you are attempting to "
                    "delete.");
                frame.Error("These jobs should be put on hold indefinately!");
                return false;
            }
            frame.Error("Although the delete process will continue, you may have outstanding ");
            frame.Error("jobs on the queue for the payroll you are attempting to delete. ");
            frame.Error("These jobs should be put on hold indefinately!");
            return true;
        }
    }
    return false;
}

}  // namespace

CDeleteProcess::ArchiveNames CDeleteProcess::ArchiveFileNames(const CString& root, const CString& co,
                                                              int year, LONG process) {
    const char* r = root;
    const char* c = co;
    int p = static_cast<int>(process);
    ArchiveNames names;
    names.package1.Format("%s%s\\%d\\%d_%s_PR.zip", r, c, year, p, c);
    names.package2.Format("%s%s\\%d\\%s_%d_Payroll.zip", r, c, year, c, p);
    names.earnings1.Format("%s%s\\%d\\%d_EarningStatements.pdf", r, c, year, p);
    names.earnings2.Format("%s%s\\%d\\%s_%d_Earnings.pdf", r, c, year, c, p);
    return names;
}

HRESULT CDeleteProcess::RollbackChanges(const CString& co, const CString& table, const COleDateTime& from,
                                        const COleDateTime& thru, const CString& keyColumn,
                                        const CString& keyValue, ProcessorFrame& frame,
                                        CKVTDatabaseConnectionManager& connection) {
    frame.Action("Rolling Back " + table);
    CString sql;
    sql.Format("DunMarsh_Rollback_Changes '%s', '%s', '%s', '%s', '%s', '%s'",
               static_cast<const char*>(SqlEscape(co)), static_cast<const char*>(SqlEscape(table)),
               static_cast<const char*>(SQLDateTimeFormat(from)),
               static_cast<const char*>(SQLDateTimeFormat(thru)),
               static_cast<const char*>(SqlEscape(keyColumn)), static_cast<const char*>(SqlEscape(keyValue)));
    try {
        connection.GetDatabase()->ExecuteSQLBatches(sql);
        return S_OK;
    } catch (CDBException* e) {
        CString text = ExceptionText(e);
        frame.Error("Failed to rollback " + table);
        frame.Error(text);
        return E_FAIL;
    }
}

void CDeleteProcess::Run(ProcessorFrame& frame) {
    frame.Start("Deleting Process");
    const CPropertiesBlock& properties = frame.Properties();
    BSTR jobText = nullptr;
    HRESULT hr = frame.Job()->get_job(&jobText);
    if (FAILED(hr)) _com_issue_error(hr);
    CString jobId(vosk::BstrToAnsi(jobText));
    SysFreeString(jobText);

    CString calendarId = properties.GetValue("CalendarId");
    if (calendarId.IsEmpty()) {
        frame.Error("CalendarId must be specified");
        frame.Fail();
        return;
    }
    frame.Title("Calendar ID = " + calendarId);
    bool rollback = properties.GetValueBool("Rollback") != 0;
    frame.Info(rollback ? "Will rollback" : "Will not rollback");
    bool delInvoice = properties.GetValueBool("DelInvoice") != 0;
    frame.Info(delInvoice ? "Will delete invoice" : "Will not delete invoice");
    frame.Info("Notes = " + properties.GetValue("Notes"));

    CString co = frame.JobCo();
    IDispatchPtr company = frame.LoadCompany();
    IDispatchPtr calendar;
    try {
        calendar = FindCalendarEntry(Use(company), calendarId);
    } catch (const _com_error&) {
        calendar = nullptr;
    }
    if (!calendar) {
        frame.Error("Cannot load calendar record");
        frame.Fail();
        return;
    }

    LONG process = FieldLong(calendar, kProcessNumber);
    CString status = FieldText(calendar, kCalendarStatus);
    if (status != kStatusProcessing && status != kStatusProcessed) {
        frame.Error(Fmt("Calendar is in the %s state", status));
        return;
    }
    CString runJobId = FieldText(calendar, kRunJobId);
    COleDateTime windowStart(FieldDate(calendar, kProcessTime));
    COleDateTime windowEnd = COleDateTime::GetCurrentTime();
    frame.Info("Rollback from " + SQLDateTimeFormat(windowStart) + " thru " + SQLDateTimeFormat(windowEnd));

    auto manager = frame.OpenDatabase();
    CKVTDatabase* db = manager->GetDatabase();
    try {
        db->SetLoginTimeout(0);
        db->SetQueryTimeout(0);
    } catch (CDBException* e) {
        e->Delete();
    }

    // A calculation of the payroll stores checks into it while it runs: the deletion waits for
    // none, and holds the calculation's lock until it is done, so no calculation starts meanwhile.
    CKVTDatabaseLockResource calculating(frame.Dsn(), PayrollCalculationLock(co, calendarId));
    if (!calculating.TryAcquireLock()) {
        frame.Error("A calculation of payroll " + calendarId + " is running: the payroll cannot be deleted now");
        frame.Fail();
        return;
    }

    LONG running = 0;
    if (!MayDelete(frame, db, co, jobId, runJobId, running)) {
        CString refusal;
        if (runJobId.IsEmpty())
            refusal.Format(
                "Delete Process was unable to determine the Payroll Process job for this calendar "
                "entry.\nBecause of "
                "this and that there are %d job(s) running for this company, delete process cannot "
                "continue.\nIn "
                "these circumstances, Delete Payroll Process requires that there are no running jobs for the "
                "selected company.",
                static_cast<int>(running));
        else
            refusal.Format(
                "Unable to delete process because there are %d job(s) running that are part of this payroll "
                "process.\nDelete Payroll Process requires that there are no running jobs for the selected "
                "payroll "
                "process.",
                static_cast<int>(running));
        frame.Error(refusal);
        frame.Fail();  // nothing was deleted: the job did not do what it was asked
        return;
    }

    // Every row of the run goes in one transaction, so that a failure leaves the payroll whole.
    CString cal = SqlEscape(calendarId);
    CString entryId = SqlEscape(FieldText(calendar, kCalendarId));
    CString qco = SqlEscape(co);
    CString tip;
    tip.Format(kTipAllocationBatch, static_cast<const char*>(entryId), static_cast<int>(process));
    std::vector<Unit> units = {
        {"Undoing tip allocation adjustments for voided checks", tip,
         "Failed to undo tip allocation adjustments"},
        {"Deleting Workers Comp", Fmt("DELETE FROM EWorkComp WHERE calendarId = '%s'", cal),
         "Failed to delete workers comp"},
        {"Deleting Labor Distribution", Fmt("DELETE FROM ELaborDist WHERE calendarId = '%s'", cal),
         "Failed to delete labor distribution"},
        {"Deleting Journal Entries", Fmt("DELETE FROM CJEntries WHERE calendarId = '%s'", cal),
         "Failed to delete journal entries"},
        // The goals, arrears, last-taken and prenote dates the payroll's checks moved go back
        // before the checks go, so that paying the payroll again pays what it paid.
        {"Restoring the balances the payroll's checks moved",
         "KVT_DelProc_RestoreBalances '" + qco + "', '" + cal + "'",
         "Failed to restore the balances the payroll's checks moved"},
        {"Giving back the payroll's check numbers", "KVT_DelProc_ReleaseNumbers '" + qco + "', '" + cal + "'",
         "Failed to give back the payroll's check numbers"},
        {"Deleting Pay History", Fmt("DELETE FROM EPayHist WHERE calendarId = '%s'", cal),
         "Failed to delete pay history"},
        {"Deleting Pay History Detail",
         Fmt("DELETE EPayHistDetail From EPayHistDetail INNER JOIN EPayEntry on EPayEntry.Trans = "
             "EPayHistDetail.Trans "
             "WHERE EPayEntry.calendarID = '%s' ",
             cal),
         "Failed to delete pay history detail"},
        {"Reset agency process for other history records included in the process",
         Fmt("UPDATE EPayHistDetail SET agencyProcess = 0 WHERE co = '%s' and agencyProcess = %i", qco,
             process),
         "Failed to reset agencyProcess numbers in pay history detail"},
        // The marks of the lines the payroll's agency checks paid go with the checks, so that
        // those lines are paid again.
        {"Deleting Agency Check Lines",
         Fmt("DELETE FROM CAgencyCheckLine WHERE checkTrans IN "
             "(SELECT Trans FROM CMiscCheckHist WHERE calendarId = '%s')",
             cal),
         "Failed to delete the lines paid by agency checks"},
        {"Deleting Misc Checks and Transfers", Fmt("DELETE FROM CMiscCheckHist WHERE calendarId = '%s'", cal),
         "Failed to delete misc checks"},
        {"Deleting Tax Liabilities/Deposits", Fmt("DELETE FROM CTaxLiability WHERE calendarId = '%s'", cal),
         "Failed to delete tax liabilities/deposits"},
        {"Deleting CCalendarVerify", Fmt("DELETE FROM CCalendarVerify WHERE calendarId = '%s'", cal),
         "Failed to delete calendar verifications."},
        {"Deleting EmployeeKioskMessages",
         Fmt("DELETE FROM EmployeeKioskMessages WHERE calendarId = '%s'", cal),
         "Failed to delete employee kiosk messages."},
        {"Deleting Stats", Fmt("DELETE FROM SStats WHERE co = '%s' and process = %i", qco, process),
         "Failed to delete stats"},
        // The hours the payroll's accrual postings moved go back before the postings go, so that
        // every balance stays the sum of its history.
        {"Reversing Accrual Postings", WithProcess(kReverseAccrualPostings, qco, process), "Failed to reverse accrual postings"},
        {"Restoring Accrual Banks",
         WithProcess(kRestoreAccrualBanks, qco, process) + "\n" +
             Fmt("DELETE FROM EAccrBankChange WHERE co = '%s' and process = %i", qco, process),
         "Failed to restore accrual banks"},
        {"Deleting Accrual History",
         Fmt("DELETE FROM EAccrHist WHERE co = '%s' and process = %i", qco, process),
         "Failed to delete accrual history"},
        {"Deleting Accrual Balance History",
         Fmt("DELETE FROM EAccrBalanceHistory WHERE co = '%s' and process = %i", qco, process),
         "Failed to delete accrual balance history"},
        {"Deleting Employee Eligibility Logs",
         Fmt("DELETE FROM EEmployeeEligibilityLog WHERE calendarId = '%s'", cal),
         "Failed to delete employee eligibility logs"},
        {"Deleting ACH Transfers",
         Fmt("DELETE FROM CAchTransfers WHERE calendarId = '%s' and (achBatch is NULL or achBatch = '')",
             cal),
         "Failed to delete ACH transfers"},
        {"Marking Sent ACH Transfers",
         Fmt("UPDATE CAchTransfers SET status = 'DelProc' WHERE calendarId = '%s' ", cal),
         "Failed to mark sent ACH transfers"},
    };
    if (delInvoice)
        units.push_back(
            {"Deleting Invoice",
             Fmt("DELETE FROM SInvoiceDetail WHERE invoiceguid in (select invoiceguid from SInvoices where "
                 "calendarId = '%s') ",
                 cal) +
                 "\n" + Fmt("DELETE FROM SInvoices WHERE calendarId = '%s'", cal),
             "Failed to delete invoice"});

    try {
        db->BeginTrans();
    } catch (CDBException* e) {
        CString text = ExceptionText(e);
        frame.Error("Failed to begin the deletion");
        frame.Error(text);
        frame.Fail();
        return;
    }
    auto abandon = [&] {
        RollbackQuietly(db);
        frame.Fail();
    };
    for (const Unit& unit : units)
        if (!RunUnit(frame, db, unit)) return abandon();
    CString voidSb;
    voidSb.Format("KVT_DelProc_VoidSBEntries '%s', %i", static_cast<const char*>(cal), delInvoice ? 1 : 0);
    frame.Action("Voiding Service Bureau GL");
    frame.Info("Running " + voidSb);
    if (!RunUnit(frame, db, {"Voiding Service Bureau GL", voidSb, "Failed to void Service Bureau GL"}) ||
        !RunUnit(
            frame, db,
            {"Deleting aggregated data.", Fmt("DELETE FROM PEmployeePayPeriod WHERE calendarId = '%s'", cal),
             "Failed to delete aggregate data."}))
        return abandon();

    // The report archive: its entries go with the rows above, its files once those are committed.
    bool archived = false;
    CString root;
    DATE checkDate = 0;
    try {
        checkDate = FieldDate(calendar, kCalendarCheckDate);
        IDispatchPtr services = Object(Use(company), "Services");
        IDispatchPtr service =
            Object(Use(services), "ItemByKeyDate", {Var("Storeroom"), _variant_t(checkDate, VT_DATE)});
        if (service) {
            frame.Action("Deleting archived payroll reports.");
            archived = true;
        }
    } catch (const _com_error&) {
        archived = false;
    }
    if (archived) {
        try {
            IDispatchPtr services = Object(frame.System(), "Services");
            IDispatchPtr service;
            try {
                service = Object(Use(services), "ItemByKey", {Var("Storeroom")});
            } catch (const _com_error& e) {
                if (!ComFailureIsMissingItem(e)) throw;
            }
            if (service) root = FieldText(service, "path");
        } catch (const _com_error&) {
            frame.Error("Exception thrown while trying to clean up Storeroom files.");
            root.Empty();
        }
        frame.Action("Deleting CStoreroom entries.");
        // Process numbers are shared by companies paid on the same date: the company's own only.
        CString sql;
        sql.Format("DELETE FROM CStoreroom WHERE co = '%s' AND process = '%ld'",
                   static_cast<const char*>(qco), static_cast<long>(process));
        try {
            db->ExecuteSQLBatches(sql);
        } catch (CDBException* e) {
            CString text = ExceptionText(e);
            frame.Error("Failed to delete CStoreroom entries.");
            frame.Error(text);
            return abandon();
        }
    }

    // The entry and its batches are set back to "Open" in the same transaction as the deletion: a
    // step killed after its commit must not leave a payroll without history that still reads
    // "Processing" with closed batches. The objects are set below as well, so that they agree.
    try {
        db->ExecuteSQLBatches(
            Fmt("UPDATE CCalendar SET status = 'Open', finished = 0, process = 0, runJobId = '', runInfo = '' "
                "WHERE calendarId = '%s'",
                cal) +
            "\n" +
            Fmt("UPDATE CCalendarDetail SET status = 'Open' WHERE calendarId = '%s' AND status IN ('Processed', "
                "'Submitted', 'Closed')",
                cal));
    } catch (CDBException* e) {
        CString text = ExceptionText(e);
        frame.Error("Failed to set the payroll back to Open");
        frame.Error(text);
        return abandon();
    }

    try {
        db->CommitTrans();
    } catch (CDBException* e) {
        CString text = ExceptionText(e);
        frame.Error("Failed to commit the deletion");
        frame.Error(text);
        return abandon();
    }

    if (!root.IsEmpty()) {
        int year = COleDateTime(checkDate).GetYear();
        ArchiveNames names = ArchiveFileNames(root, co, year, process);
        auto remove = [&frame](const CString& name) {
            frame.Action("Deleting: " + name);
            if (::unlink(LocalPath(name).c_str()) != 0) frame.Warning(std::strerror(errno));
        };
        if (FileExists(names.package1))
            remove(names.package1);
        else if (FileExists(names.package2))
            remove(names.package2);
        if (FileExists(names.earnings1))
            remove(names.earnings1);
        else if (FileExists(names.earnings2))
            remove(names.earnings2);
        else
            frame.Info("Storeroom earnings report file: " + names.earnings2 +
                       " was not found for deletion. If Check Service was enabled, this report should have "
                       "been there.");
    }

    // Logged changes of the set-up since the run began, on request.
    COleDateTime floor(2000, 12, 1, 0, 0, 0);
    if (rollback && IsGood(windowStart) && IsGood(windowEnd) && windowStart < windowEnd &&
        windowStart > floor) {
        LogRotator rotator(manager->GetDatabase());
        rotator.RotateLogChanges();
        HRESULT last = S_OK;
        for (const auto& t : kRollbackTables)
            last = RollbackChanges(co, t[0], windowStart, windowEnd, t[1], "", frame, *manager);
        IDispatchPtr systemAccounts = Object(frame.System(), "BankAccounts");
        IDispatchPtr accounts = Object(Use(company), "BankAccounts");
        LONG count = Long(Use(accounts), "Count");
        for (LONG i = 0; i < count; ++i) {
            IDispatchPtr account = Object(accounts, "ItemByIx", {_variant_t(i)});
            try {
                CString key = Text(Use(account), "KeyFieldValue");
                Object(Use(systemAccounts), "ItemByKey", {Var(key)});
            } catch (const _com_error&) {
                // An account of the company alone: its details are rolled back too.
                if (last != E_FAIL)
                    last = RollbackChanges(co, "SBankAccountDetail", windowStart, windowEnd, "accountGuid",
                                           FieldText(account, "guidfield"), frame, *manager);
            }
        }
    }

    // The entry and its batches back to "Open".
    CString previous = status;
    bool reopened = true;
    try {
        SetField(calendar, kCalendarStatus, Var(kStatusOpen));
        SetField(calendar, kCalendarFinished, _variant_t(LONG(0)));
        SetField(calendar, kProcessNumber, _variant_t(LONG(0)));
        Call(calendar, "SaveChanges");
    } catch (const _com_error& e) {
        reopened = false;
        _bstr_t description = e.Description();
        CString text =
            description.length() ? CString(vosk::Utf16ToAnsi(description.view())) : CString(e.ErrorMessage());
        frame.Error("The payroll was deleted but its calendar entry could not be set back to Open: " + text);
    }
    if (reopened) {
        try {
            SetField(calendar, kRunJobId, Var(""));
            SetField(calendar, kRunInfo, Var(""));
            Call(calendar, "SaveChanges");
        } catch (const _com_error&) {
            // What the run noted on the entry is informational; the entry is open either way.
        }
        try {
            IDispatchPtr batches = Object(calendar, kCalendarBatches);
            LONG count = Long(Use(batches), "Count");
            for (LONG i = 0; i < count; ++i) {
                IDispatchPtr batch = Object(batches, "ItemByIx", {_variant_t(i)});
                CString batchStatus = FieldText(Use(batch), kBatchStatus);
                if (batchStatus == kStatusProcessed || batchStatus == kStatusSubmitted ||
                    batchStatus == kStatusClosed) {
                    SetField(batch, kBatchStatus, Var(kStatusOpen));
                    Call(batch, "SaveChanges");
                }
            }
        } catch (const _com_error&) {
            frame.Error("The payroll was deleted but its batches could not all be set back to Open");
        }
    }
    if (FieldLong(calendar, kCalcLock) != 0) {
        // Lets go of the lock the batch-processing step took and kept, when this object goes.
        CKVTDatabaseSRMWLock syncDown(frame.Dsn(), "PaycheckCalc-SyncDown", TRUE);
        SetField(calendar, kCalcLock, _variant_t(LONG(0)));
        Call(calendar, "SaveChanges");
    }
    if (previous == kStatusProcessing) {
        CKVTDatabaseLockResourceEx payrollLock(frame.Dsn(), "PayrollProcess" + co, TRUE);
    }
    frame.End();
}

VOSK_OBJECT_ROW(CLSID_DeleteProcess, CDeleteProcess);
