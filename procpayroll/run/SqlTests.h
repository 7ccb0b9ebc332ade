// The SQL verification tests of a payroll: configurable queries, kept by the installation and by
// each company, that the pre-process verification (PreProcessVerify.h) runs against a calendar
// entry before the payroll is processed.
//
// A test is a query with bracketed placeholders of the payroll ("[paramCo]", "[paramYear]", ...)
// and two message templates whose placeholders name result columns ("[ecode]"): the pass text and
// the fail text, filled in once per row. Its rows-expected flag says whether rows mean a pass
// (1 or more; below 0 the same, but no rows fail without a line) or a failure (0); its severity
// what a failure means: 0 informational (written as information, counts as a pass), 1 an error
// that does not hold up the payroll, 2 or more an error that does.
//
// A test only reads. Its text must begin with SELECT (in any letter case) and hold no " INTO ";
// beyond that, the query runs on a read-only connection to the system's database, so a text that
// goes on after its query ("SELECT 1; DELETE FROM EInfo") changes nothing: the database refuses
// the change, the test fails and its SQL is written out as invalid.
#pragma once

#include "employee/idl/VoskEmployee.h"
#include "platform/mfc/cstring.h"
#include "procpayroll/run/Late.h"

namespace vosk::procpayroll {

// One test's query and outcome rules, as the test records hold them.
struct SqlVerificationTest {
    CString sql;
    LONG rowsExpected = 0;
    LONG severity = 0;
    CString passText;
    CString failText;
};

// The data source text of a read-only connection to `dsn` (a data source name or a connection
// text).
CString ReadOnlySource(const CString& dsn);

// Rewrites the payroll placeholders of a test's text in place and answers true; answers false and
// leaves the text as it is when the text is not a plain query (it does not begin with SELECT, or
// it holds " INTO "). Dates are the check date ("[paramBeginDate]", "[paramEndDate]",
// "[paramCheckDateStart]", "[paramCheckDateEnd]") and the check date's quarter
// ("[paramQuarterBegin]", "[paramQuarterEnd]") as MM/DD/YYYY in quotes; "[paramComp]",
// "[paramCo]" the company code and "[paramCalendarId]" the entry's identifier in quotes (a quote
// inside doubled); "[paramYear]", "[paramMonth]" and "[paramProcess]" bare numbers.
bool SubstituteTestParams(IDispatch* company, IDispatch* calendar, CString& sql);

// Runs one test for the company's calendar entry on the system's database (DSN and user of the
// system object) and writes its lines to `progress`. S_OK when it passed, E_FAIL when it failed.
// `test.sql` is left with the placeholders filled in. Failures of the calls on the system,
// company and calendar objects, and of the connection itself, are raised.
HRESULT RunSqlVerificationTest(IDispatch* system, IDispatch* company, IDispatch* calendar, SqlVerificationTest& test,
                               IKVTProgress* progress);

// Compares two dotted version texts part by part as numbers ("3.10" is newer than "3.9"; a
// missing or empty part is 0, so "3.6" equals "3.6.0.0"): below 0 when the first is older, above
// 0 when newer, 0 when equal. The schema's dbo.KVT_CompareRev answers by the same rule; the
// verification compares here, as a database server runs no function of the schema inside a query.
int CompareVersions(const char* first, const char* second);

}  // namespace vosk::procpayroll
