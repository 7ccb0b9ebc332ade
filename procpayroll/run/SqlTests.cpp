#include "procpayroll/run/SqlTests.h"

#include <cstdlib>
#include <cstring>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/com/bstr.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/ProcessorFrame.h"

namespace vosk::procpayroll {

namespace {

void Send(IKVTProgress* progress, HRESULT (IKVTProgress::*member)(BSTR), const CString& text) {
    BSTR b = vosk::AllocBstrFromAnsi(static_cast<const char*>(text));
    HRESULT hr = (progress->*member)(b);
    SysFreeString(b);
    if (FAILED(hr)) _com_issue_error(hr);
}

void Item(IKVTProgress* p, const CString& text) { Send(p, &IKVTProgress::UpdateItem, text); }
void Error(IKVTProgress* p, const CString& text) { Send(p, &IKVTProgress::AddError, text); }
void Warning(IKVTProgress* p, const CString& text) { Send(p, &IKVTProgress::AddWarning, text); }

CString Quoted(const CString& value) { return "'" + SqlEscape(value) + "'"; }

// Every occurrence of `tag` in `text` replaced by `value`, compared exactly (a column's name in
// another letter case is another tag).
CString ReplaceAll(const CString& text, const CString& tag, const CString& value) {
    std::string out;
    std::string in = static_cast<const char*>(text), t = static_cast<const char*>(tag);
    std::size_t at = 0;
    while (true) {
        std::size_t found = in.find(t, at);
        if (found == std::string::npos) break;
        out.append(in, at, found - at);
        out += static_cast<const char*>(value);
        at = found + t.size();
    }
    out.append(in, at, std::string::npos);
    return CString(out);
}

bool Contains(const CString& text, const CString& part) {
    return std::string(static_cast<const char*>(text)).find(static_cast<const char*>(part)) != std::string::npos;
}

}  // namespace

CString ReadOnlySource(const CString& dsn) {
    CString source = dsn;
    source.TrimRight();
    if (source.Find('=') < 0) return "DSN=" + source + ";ReadOnly=Yes";
    source.TrimRight(';');
    return source + ";ReadOnly=Yes";
}

bool SubstituteTestParams(IDispatch* company, IDispatch* calendar, CString& sql) {
    CString upper = sql;
    upper.MakeUpper();
    if (upper.Left(6) != "SELECT" || upper.Find(" INTO ", 1) >= 0) return false;

    COleDateTime check(FieldDate(calendar, kCalendarCheckDate));
    CString date = Quoted(SQLDateFormat(check));
    CString process;
    process.Format("%i", static_cast<int>(FieldLong(calendar, "processNumber")));
    CString quarterBegin = Quoted(SQLDateFormat(FirstDayInQuarter(check)));
    CString quarterEnd = Quoted(SQLDateFormat(LastDayInQuarter(check)));
    CString co = Quoted(FieldText(company, "co"));
    CString calendarId = Quoted(FieldText(calendar, kCalendarId));

    CMap<CString, const char*, CString, const char*> params(10);
    params.SetAt("[paramBeginDate]", date);
    params.SetAt("[paramEndDate]", date);
    params.SetAt("[paramCheckDateStart]", date);
    params.SetAt("[paramCheckDateEnd]", date);
    params.SetAt("[paramYear]", check.Format("%Y"));
    params.SetAt("[paramMonth]", check.Format("%m"));
    params.SetAt("[paramComp]", co);
    params.SetAt("[paramCo]", co);
    params.SetAt("[paramProcess]", process);
    params.SetAt("[paramCalendarId]", calendarId);
    params.SetAt("[paramQuarterBegin]", quarterBegin);
    params.SetAt("[paramQuarterEnd]", quarterEnd);
    ReplaceParams(sql, params);
    return true;
}

HRESULT RunSqlVerificationTest(IDispatch* system, IDispatch* company, IDispatch* calendar, SqlVerificationTest& test,
                               IKVTProgress* progress) {
    if (!SubstituteTestParams(company, calendar, test.sql)) return E_FAIL;

    IDispatchPtr user = Object(system, "User");
    CKVTDatabaseConnectionManager manager(ReadOnlySource(Text(system, "DSN")), Text(Use(user), "Text"));
    CKVTDatabase* db = manager.GetDatabase();
    db->SetQueryTimeout(0);

    const CString& passText = test.passText;
    const CString& failText = test.failText;
    try {
        CKVTRecordset rs(db);
        rs.Open(test.sql);
        short columns = rs.GetODBCFieldCount();
        if (!rs.IsBOF() && !rs.IsEOF() && columns > 0) {
            int rows = 0;
            CString passLines, failLines;
            while (!rs.IsEOF()) {
                ++rows;
                CString passLine = passText, failLine = failText;
                for (short i = 0; i < columns; ++i) {
                    CODBCFieldInfo info;
                    rs.GetODBCFieldInfo(i, info);
                    CString tag;
                    tag.Format("[%s]", static_cast<const char*>(info.m_strName));
                    CString value;
                    rs.GetFieldValue(i, value);
                    if (Contains(passText, tag)) passLine = ReplaceAll(passLine, tag, value);
                    if (Contains(failText, tag)) failLine = ReplaceAll(failLine, tag, value);
                }
                // A template without placeholders is collected once; a filled one once per row.
                if (passLine != passText || (!passText.IsEmpty() && passLines.IsEmpty())) passLines += passLine + "\n";
                if (failLine != failText || (!failText.IsEmpty() && failLines.IsEmpty())) failLines += failLine + "\n";
                rs.MoveNext();
            }
            rs.Close();
            CString total;
            total.Format("Total Records %d", rows);
            Item(progress, total);
            if (test.rowsExpected == 0) {
                if (test.severity == 0) {
                    Item(progress, "Test FAILED (Informational Error Only)");
                    Item(progress, failLines);
                    return S_OK;
                }
                Error(progress, test.severity == 1 ? "Test FAILED (Will not hold up payroll)." : "Test FAILED");
                Error(progress, failLines);
                return E_FAIL;
            }
            if (test.severity == 0 && !passLines.IsEmpty()) Item(progress, passLines);
            return S_OK;
        }
        rs.Close();
    } catch (CDBException* e) {
        e->Delete();
        Warning(progress, "Warning: The SQL for this test is invalid!");
        Warning(progress, "SQL for the test follows:");
        Warning(progress, test.sql);
        return E_FAIL;
    }

    // No rows: the texts stand as they are.
    if (test.rowsExpected == 0) {
        if (test.severity == 0) {
            Item(progress, "Test Passes - No results Returned");
            if (!passText.IsEmpty()) Item(progress, passText);
        }
        return S_OK;
    }
    if (test.rowsExpected < 0) return E_FAIL;
    const char* noRows = "Test FAILED - No Results Returned";
    if (failText.IsEmpty()) {
        if (test.severity == 0) {
            Item(progress, noRows);
            return S_OK;
        }
        Error(progress, noRows);
        return E_FAIL;
    }
    CString failLines = failText + "\n";
    if (test.severity == 0) {
        Item(progress, noRows);
        Item(progress, failLines);
        return S_OK;
    }
    Error(progress, test.severity == 1 ? CString(noRows) + "." : CString(noRows));
    Error(progress, failLines);
    return E_FAIL;
}

int CompareVersions(const char* first, const char* second) {
    while (*first || *second) {
        char* end = nullptr;
        const long long a = std::strtoll(first, &end, 10);
        first = end + std::strcspn(end, ".");
        const long long b = std::strtoll(second, &end, 10);
        second = end + std::strcspn(end, ".");
        if (a != b) return a < b ? -1 : 1;
        if (*first == '.') ++first;
        if (*second == '.') ++second;
    }
    return 0;
}

}  // namespace vosk::procpayroll
