// Whether a scheduled form is needed for the task's company and period (TaxFormProcess.h): an
// empty condition always, a script function by its answer, a SQL condition over the company's tax
// codes (or a whole SELECT) when it finds a row, and then only when the task's forms, walked in
// order, find one of theirs.
#include <strings.h>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/mfc/exceptions.h"
#include "procpayroll/quarterly/taxforms/TaxFormNames.h"
#include "procpayroll/quarterly/taxforms/TaxFormProcess.h"
#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"

namespace vosk::procpayroll::quarterly {

namespace {

// Runs a query and tells whether it answered a row; the recordset is closed on every way out.
bool AnswersRow(CKVTDatabase* db, const CString& sql) {
    CKVTRecordset rs(db);
    try {
        rs.Open(sql);
        bool row = !rs.IsEOF();
        while (!rs.IsEOF()) rs.MoveNext();
        rs.Close();
        return row;
    } catch (...) {
        if (rs.IsOpen()) rs.Close();
        throw;
    }
}

CString DbText(CDBException* e) {
    CString text = GetErrorStringFromException(e);
    e->Delete();
    return text;
}

}  // namespace

bool CTaxFormProcess::FormApplies(IDispatch* form) {
    if (!form) _com_issue_error(E_POINTER);
    const COleDateTime periodEnd = GetPeriodEnd();
    const CString frequency = Text(Use(m_task), "Frequency");
    COleDateTime start;
    if (frequency == "A")
        start.SetDate(periodEnd.GetYear(), 1, 1);
    else if (frequency == "M")
        start.SetDate(periodEnd.GetYear(), periodEnd.GetMonth(), 1);
    else
        start = FirstDayInQuarter(periodEnd);
    start.SetDate(start.GetYear(), start.GetMonth(), start.GetDay());

    const CString condition = Text(form, "Condition");
    bool result = true;
    if (IsScriptCondition(condition)) {
        result = false;
        const int lineEnd = condition.Find('\n');
        if (lineEnd < 0) return false;
        CString name = condition.Mid(8, lineEnd - 8);
        name.Trim();
        try {
            result = std::atol(VarText(Evaluate(name))) != 0;
        } catch (const _com_error& e) {
            // A failing condition still lets the form be filled, but never unseen.
            Warning("The condition of form " + TextOr(form, "FormCode") + " failed: " + GetErrorStringFromException(e) +
                    " The form is filled.");
            result = true;
        }
        return result;
    }
    if (condition.IsEmpty()) return true;

    result = false;
    IDispatchPtr user = Object(Use(m_system), "User");
    CKVTDatabaseConnectionManager connection(Text(m_system, "DSN"), Text(Use(user), "UserId"));
    try {
        CKVTDatabase* db = connection.GetDatabase();
        db->SetQueryTimeout(0);
        CString codes = Text(Use(Object(Use(m_taskDef), "TaxCodeSet")), "Codes");
        const int comma = codes.Find(',');
        const CString taxCode = comma >= 0 ? codes.Left(comma) : codes;
        IDispatchPtr company = GetCompany();
        const CString co = Text(Use(company), "Co");
        CString coList = AddQuotesAndCleanup(co);
        if (Long(company, "Consolidated") == 1 && co == Text(company, "ConsolidatedWith")) {
            coList.Empty();
            IDispatchPtr members = Object(company, "ConsolidatedCompanies");
            const LONG n = Long(Use(members), "Count");
            for (LONG i = 0; i < n; ++i) {
                if (!coList.IsEmpty()) coList += ",";
                coList += AddQuotesAndCleanup(Text(Use(Object(members, "ItemByIx", {LongVar(i)})), "Co"));
            }
        }
        CString sql = condition;
        BuildFormSql(co, coList, taxCode, start, periodEnd, sql);
        bool row = false;
        try {
            row = AnswersRow(db, sql);
        } catch (CDBException* e) {
            Error("Error Evaluating Whether The Task Applies : " + TextOr(m_taskDef, "TaskCode"));
            CString text = DbText(e);
            if (!text.IsEmpty()) Error(text);
            Error(sql);
        }
        if (!row) return false;

        const LONG forms = Long(Use(m_scheduledForms), "Count");
        for (LONG i = 0; i < forms; ++i) {
            IDispatchPtr other = Object(m_scheduledForms, "ItemByIx", {LongVar(i)});
            const CString own = Text(Use(other), "Condition");
            if (own.IsEmpty() || IsScriptCondition(own)) return true;
            CString check = CString(kTaskWideSqlHead) + own + ")";
            BuildFormSql(co, coList, taxCode, start, periodEnd, check);
            try {
                if (AnswersRow(db, check)) return true;
            } catch (CDBException* e) {
                Error("Error Evaluating Scheduled Form Applies : " + TextOr(other, "FormCode"));
                CString text = DbText(e);
                if (!text.IsEmpty()) Error(text);
                Error(check);
            }
        }
        return false;
    } catch (CDBException* e) {
        Error("Error checking whether the form applies.");
        CString text = DbText(e);
        if (!text.IsEmpty()) Error(text);
        return false;
    }
}

}  // namespace vosk::procpayroll::quarterly
