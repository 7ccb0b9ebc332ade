#include "procpayroll/run/AssignChkNbrs.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "employee/runtime/UnitOfWork.h"
#include "outside/voskole/internal.h"
#include "platform/sql/sql.h"
#include "platform/sql/textcompare.h"

using vosk::procpayroll::ProcessorFrame;
using vosk::procpayroll::StepFault;

namespace {

bool IsName(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

bool SameLetters(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

std::string Trimmed(const std::string& s) {
    std::size_t from = s.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

}  // namespace

bool CAssignChkNbrs::ParseSortOrder(const CString& text, std::vector<SortColumn>& columns, CString& bad) {
    columns.clear();
    std::string all(static_cast<const char*>(text));
    std::size_t from = 0;
    while (true) {
        std::size_t comma = all.find(',', from);
        std::string term = Trimmed(all.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        bad = CString(term.c_str());
        // "table.column", then at most one word: ASC or DESC.
        std::string name = term, direction;
        std::size_t blank = term.find_first_of(" \t");
        if (blank != std::string::npos) {
            name = term.substr(0, blank);
            direction = Trimmed(term.substr(blank));
        }
        SortColumn c;
        if (SameLetters(direction, "ASC"))
            c.direction = "ASC";
        else if (SameLetters(direction, "DESC"))
            c.direction = "DESC";
        else if (!direction.empty())
            return false;
        std::size_t dot = name.find('.');
        if (dot == std::string::npos) return false;
        std::string table = name.substr(0, dot), column = name.substr(dot + 1);
        if (SameLetters(table, "einfo"))
            c.table = "einfo";
        else if (SameLetters(table, "EPayHist"))
            c.table = "EPayHist";
        else
            return false;
        if (!IsName(column)) return false;
        c.column = CString(column.c_str());
        columns.push_back(c);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    bad.Empty();
    return true;
}

CString CAssignChkNbrs::SortOrderText(const std::vector<SortColumn>& columns) {
    CString text;
    for (const SortColumn& c : columns) {
        if (!text.IsEmpty()) text += ", ";
        text += c.table + "." + c.column;
        if (!c.direction.IsEmpty()) text += " " + c.direction;
    }
    return text;
}

namespace {

// The three series, numbered in this order; a paycheck's flag in the listing says which it takes.
struct Series {
    const char* name;    // the series' name in KVTNumberSeries
    const char* action;  // the step's action line
};
constexpr Series kSeries[3] = {{"check", "Assigning Check Numbers"},
                               {"voucher", "Assigning Voucher Numbers"},
                               {"document", "Assigning Document Numbers"}};

// The payroll's companies, read once.
constexpr const char* kCompanies = "SELECT DISTINCT h.co FROM EPayHist h WHERE h.CALENDARID = ?";

// A company's series rows are made where missing and locked before the paychecks are listed: a
// second numbering of the payroll waits here until the first commits, and then lists only what
// the first left unnumbered. (A database file's transaction holds its write lock from its start;
// a server's takes row locks as it writes, so the lock is a write of its own.) A series row
// another numbering made meanwhile is one that is there.
constexpr const char* kLockSeries = R"(DECLARE @co varchar(10)
SET @co = ?
BEGIN TRY
    INSERT INTO KVTNumberSeries (co, series, lastNumber)
        SELECT @co, 'check', 0
        WHERE NOT EXISTS (SELECT 1 FROM KVTNumberSeries s WHERE s.co = @co AND s.series = 'check')
    INSERT INTO KVTNumberSeries (co, series, lastNumber)
        SELECT @co, 'voucher', 0
        WHERE NOT EXISTS (SELECT 1 FROM KVTNumberSeries s WHERE s.co = @co AND s.series = 'voucher')
    INSERT INTO KVTNumberSeries (co, series, lastNumber)
        SELECT @co, 'document', 0
        WHERE NOT EXISTS (SELECT 1 FROM KVTNumberSeries s WHERE s.co = @co AND s.series = 'document')
END TRY
BEGIN CATCH
    IF ERROR_NUMBER() <> 2627 THROW
END CATCH
UPDATE KVTNumberSeries SET lastNumber = lastNumber
WHERE co = @co AND series IN ('check', 'voucher', 'document'))";

constexpr const char* kLastNumbers =
    "SELECT s.co, s.series, s.lastNumber FROM KVTNumberSeries s "
    "WHERE s.co = ? AND s.series IN ('check', 'voucher', 'document')";

// The payroll's paychecks that are not void, in the job's order, each with the series it takes: a
// check where there is net pay to print, a voucher where there is none (everything deposited), a
// document always; each only where the paycheck has no number of that series yet.
std::string ListingText(const CString& sortOrder) {
    return std::string(
               "SELECT CONVERT(varchar(40), EPayHist.TRANS), EPayHist.co, "
               "CASE WHEN EPayHist.net > 0 AND ISNULL(CONVERT(varchar(20), EPayHist.checkNumber), '') = '' "
               "THEN 1 ELSE 0 END, "
               "CASE WHEN ISNULL(EPayHist.net, 0) = 0 AND ISNULL(CONVERT(varchar(20), EPayHist.voucherNumber), '') = '' "
               "THEN 1 ELSE 0 END, "
               "CASE WHEN ISNULL(CONVERT(varchar(20), EPayHist.documentNumber), '') = '' THEN 1 ELSE 0 END "
               "FROM EPayHist INNER JOIN EInfo einfo ON einfo.co = EPayHist.co AND einfo.id = EPayHist.id "
               "WHERE EPayHist.CALENDARID = ? AND EPayHist.IsVoid = 0 ORDER BY ") +
           static_cast<const char*>(sortOrder);
}

// A company's series as the numbering goes: the last number given of each.
struct CompanySeries {
    std::string co;
    std::array<std::int64_t, 3> last{};
    std::array<std::int64_t, 3> given{};  // numbers given by this run
    std::array<bool, 3> stored{};         // the series has its row
};

// A paycheck and the numbers it takes (0: none of that series).
struct Numbered {
    std::string trans;
    std::array<std::int64_t, 3> number{};
};

CompanySeries& SeriesOf(std::vector<CompanySeries>& all, const std::string& co) {
    for (CompanySeries& s : all)
        if (vosk::sql::SameText(s.co, co)) return s;
    all.push_back(CompanySeries{co, {}, {}, {}});
    return all.back();
}

// Numbers the payroll's paychecks on `db`, inside the caller's transaction; "" when done, else
// what stopped it (nothing is to be kept then). Throws CDBException*.
std::string NumberPaychecks(ProcessorFrame& frame, CKVTDatabase& db, const CString& calendarId,
                            const CString& sortOrder) {
    const std::string calendar(static_cast<const char*>(calendarId));
    vosk::sql::Connection* conn = db.GetConnection();
    std::vector<CompanySeries> companies;
    std::vector<Numbered> paychecks;
    std::vector<std::string> cos;
    try {
        auto rows = conn->Query(kCompanies, {vosk::sql::Value::Text(calendar)});
        while (rows->Next())
            if (!rows->Row()[0].IsNull()) cos.push_back(rows->Row()[0].AsText());
    } catch (const vosk::sql::Error& e) {
        vosk::kvtmisc::ThrowDbException(e);
    }
    for (const std::string& co : cos) db.Run(kLockSeries, {co});
    try {
        for (const std::string& co : cos) {
            auto rows = conn->Query(kLastNumbers, {vosk::sql::Value::Text(co)});
            while (rows->Next()) {
                const std::vector<vosk::sql::Value>& r = rows->Row();
                CompanySeries& s = SeriesOf(companies, r[0].AsText());
                const std::string series = r[1].AsText();
                for (std::size_t i = 0; i < 3; ++i)
                    if (vosk::sql::SameText(series, kSeries[i].name)) {
                        s.last[i] = r[2].IsNull() ? 0 : r[2].AsInteger();
                        s.stored[i] = true;
                    }
            }
        }
        // Each listed paycheck takes its company's next number of each series it is listed for,
        // in the listed order. A paycheck listed twice (an employee with two rows) keeps the later
        // numbers; the series count both.
        std::unordered_map<std::string, std::size_t> seen;
        auto rows = conn->Query(ListingText(sortOrder), {vosk::sql::Value::Text(calendar)});
        while (rows->Next()) {
            const std::vector<vosk::sql::Value>& r = rows->Row();
            const std::string co = r[1].IsNull() ? std::string() : r[1].AsText();
            CompanySeries* s = nullptr;
            Numbered numbered{r[0].AsText(), {}};
            for (std::size_t i = 0; i < 3; ++i) {
                if (r[2 + i].AsInteger() == 0) continue;
                if (!s) s = &SeriesOf(companies, co);
                numbered.number[i] = s->last[i] + ++s->given[i];
            }
            if (!s) continue;
            auto [at, added] = seen.emplace(numbered.trans, paychecks.size());
            if (added)
                paychecks.push_back(std::move(numbered));
            else
                for (std::size_t i = 0; i < 3; ++i)
                    if (numbered.number[i]) paychecks[at->second].number[i] = numbered.number[i];
        }
    } catch (const vosk::sql::Error& e) {
        vosk::kvtmisc::ThrowDbException(e);
    }
    for (const CompanySeries& s : companies)
        for (std::size_t i = 0; i < 3; ++i)
            if (s.last[i] + s.given[i] > std::numeric_limits<std::int32_t>::max())
                return std::string("The ") + kSeries[i].name + " numbers of company " + s.co + " would pass " +
                       std::to_string(std::numeric_limits<std::int32_t>::max());

    // The paychecks' numbers, a statement each for the series it takes (the texts are few, and
    // each is prepared once); then each series' last number.
    try {
        std::array<std::string, 8> texts;
        std::vector<vosk::sql::Value> values;
        // the check action was shown as the numbering began; the listing numbered all three
        frame.Action(kSeries[1].action);
        frame.Action(kSeries[2].action);
        for (const Numbered& p : paychecks) {
            unsigned which = 0;
            values.clear();
            for (std::size_t i = 0; i < 3; ++i) {
                if (!p.number[i]) continue;
                which |= 1u << i;
                // a check number is a text column; voucher and document numbers are numbers
                values.push_back(i == 0 ? vosk::sql::Value::Text(std::to_string(p.number[i]))
                                        : vosk::sql::Value::Integer(p.number[i]));
            }
            std::string& text = texts[which];
            if (text.empty()) {
                static const char* const kColumns[3] = {"checkNumber", "voucherNumber", "documentNumber"};
                text = "UPDATE EPayHist SET ";
                bool first = true;
                for (std::size_t i = 0; i < 3; ++i) {
                    if (!(which & (1u << i))) continue;
                    text += std::string(first ? "" : ", ") + kColumns[i] + " = ?";
                    first = false;
                }
                text += " WHERE TRANS = ?";
            }
            values.push_back(vosk::sql::Value::Text(p.trans));
            conn->Execute(text, values);
        }
        // (a company whose first paycheck came after its series were made has its row made now)
        for (const CompanySeries& s : companies)
            for (std::size_t i = 0; i < 3; ++i)
                if (s.given[i])
                    conn->Execute(s.stored[i] ? "UPDATE KVTNumberSeries SET lastNumber = ? WHERE co = ? AND series = ?"
                                              : "INSERT INTO KVTNumberSeries (lastNumber, co, series) VALUES (?, ?, ?)",
                                  {vosk::sql::Value::Integer(s.last[i] + s.given[i]), vosk::sql::Value::Text(s.co),
                                   vosk::sql::Value::Text(kSeries[i].name)});
    } catch (const vosk::sql::Error& e) {
        vosk::kvtmisc::ThrowDbException(e);
    }
    StepFault("AssignChkNbrs:numbered");
    return std::string();
}

}  // namespace

void CAssignChkNbrs::Run(ProcessorFrame& frame) {
    frame.Start("Assigning Check, Voucher, and Document Numbers");
    const CPropertiesBlock& props = frame.Properties();
    CString calendarId = props.GetValue("CalendarId");
    CString sortOrder = props.GetValue("CheckNumberSortOrder");
    sortOrder.Trim();
    if (sortOrder.IsEmpty()) sortOrder = kDefaultSortOrder;
    std::vector<SortColumn> columns;
    CString bad;
    if (!ParseSortOrder(sortOrder, columns, bad)) {
        frame.Error("CheckNumberSortOrder is not a list of columns of einfo and EPayHist (with ASC or DESC): '" + bad +
                    "'");
        frame.Fail();
        return;
    }

    try {
        // On the thread's own connection: another would read the database's whole schema again.
        CKVTDatabase& db = vosk::voskole::Database(frame.Dsn());
        // Each column is one the tables have: a name that is none fails here, before any number.
        for (const SortColumn& c : columns) {
            try {
                vosk::procpayroll::FirstColumn(&db, "SELECT TOP 1 " + c.table + "." + c.column + " FROM " +
                                                        (c.table == "einfo" ? "EInfo" : "EPayHist") + " " + c.table +
                                                        " WHERE 1 = 0");
            } catch (CDBException* e) {
                e->Delete();
                frame.Error("CheckNumberSortOrder names " + c.table + "." + c.column + ", which is no column of " +
                            c.table);
                frame.Fail();
                return;
            }
        }
        sortOrder = SortOrderText(columns);
        // The three series are numbered in one transaction, whole or not at all: a run after a
        // failure or a kill finds every paycheck as it was and numbers each once.
        frame.Action(kSeries[0].action);
        vosk::employee::UnitOfWork unit(frame.Dsn(), "AssignChkNbrs");
        const std::string stopped = NumberPaychecks(frame, unit.Database(), calendarId, sortOrder);
        if (!stopped.empty()) {
            frame.Error(stopped.c_str());
        } else {
            unit.Commit();
        }
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error(text);
    }
    frame.End();
}
