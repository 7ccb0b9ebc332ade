#include "procpayroll/run/PostCalcYtd.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/database.h"
#include "platform/sql/sql.h"
#include "platform/sql/textcompare.h"

namespace vosk::procpayroll {

namespace {

using vosk::sql::Value;

// The employee years to post, numbered in the order of their keys, with what their rows record
// besides their sums; their stored rows deleted; their checks with each check's month. The same
// statements as the procedure's, on temporary tables that live until the posting ends. A year's
// number is unique by its making (ROW_NUMBER) and sought by no statement: it has no index.
constexpr const char* kPrepare = R"(DECLARE @co varchar(10), @parentCompany varchar(10)
SET @co = ?
SET @parentCompany = ?
-- The company's parent, asked once: every employee year is the one company's (a question a year
-- read the wide company row again).
SET @parentCompany = COALESCE(NULLIF(@parentCompany, ''), (SELECT MAX(c.parentCo) FROM Company c WHERE c.co = @co))
IF OBJECT_ID('tempdb..#ytdKeys') IS NOT NULL DROP TABLE #ytdKeys
IF OBJECT_ID('tempdb..#ytdChecks') IS NOT NULL DROP TABLE #ytdChecks
CREATE TABLE #ytdKeys (k int NOT NULL, co varchar(10), id varchar(10), year int, ssn varchar(11),
    parentCompany varchar(10), PRIMARY KEY (co, id, year))
CREATE TABLE #ytdChecks (trans varchar(40), k int, month int, PRIMARY KEY (k, trans))
INSERT INTO #ytdKeys (k, co, id, year, ssn, parentCompany)
SELECT ROW_NUMBER() OVER (ORDER BY y.co, y.id, y.year), y.co, y.id, y.year,
       (SELECT MAX(e.ssn) FROM EInfo e WHERE e.co = y.co AND e.id = y.id),
       @parentCompany
FROM (SELECT DISTINCT h.co, h.id, YEAR(h.checkDate) AS year
      FROM EPayHist h
      WHERE h.checkDate IS NOT NULL AND h.inytd = 0 AND h.co = @co) y
DELETE FROM EYtd
WHERE EXISTS (SELECT * FROM #ytdKeys k WHERE k.co = EYtd.co AND k.id = EYtd.ID AND k.year = EYtd.year)
INSERT INTO #ytdChecks (trans, k, month)
SELECT CAST(h.TRANS AS varchar(40)), k.k, MONTH(h.checkDate)
FROM EPayHist h
INNER JOIN #ytdKeys k ON k.co = h.co AND k.id = h.id AND k.year = YEAR(h.checkDate))";

constexpr const char* kKeys = "SELECT k, co, id, year, ssn, parentCompany FROM #ytdKeys";

// Each line of a range of employee years once, check by check in the order of the checks' key
// (so no sort: the checks are read by their key and each check's lines by the lines' index),
// grouped by the step as the procedure groups them (by employee year, kind and code, texts
// compared blind to case and trailing blanks): its hours, its taxable and amount columns as
// stored (money, made whole ten-thousandths by the step), and a tax line without its taxable
// column filled its subject wages (a float) rounded to money as the procedure converts them (made
// whole ten-thousandths by the step too). The checks are keyed by employee year first, so a range
// is read from its own checks.
constexpr const char* kLines = R"(SELECT h.k, h.month, d.det, d.detCode, ISNULL(d.hours, 0), d.taxable,
       CASE WHEN d.det = 'T' AND d.taxable IS NULL THEN CONVERT(money, ISNULL(d.rate, 0)) END,
       d.amount
FROM #ytdChecks h
INNER JOIN EPayHistDetail d ON d.TRANS = h.trans
WHERE d.det IN ('E', 'D', 'T') AND h.k BETWEEN ? AND ?
ORDER BY h.k, h.trans)";
// Employee years read and written at a time: the sums held stay small at any size of payroll
// (the lines of a range are read whole before its rows are written; a write on the connection
// would make the open reading hold the rest in memory).
constexpr std::int64_t kKeysAChunk = 1000;

constexpr const char* kFinish = R"(UPDATE EPayHist SET inytd = 1
WHERE inytd = 0
  AND EXISTS (SELECT * FROM #ytdKeys k WHERE k.co = EPayHist.co AND k.id = EPayHist.id
              AND k.year = YEAR(EPayHist.checkDate))
DROP TABLE #ytdKeys
DROP TABLE #ytdChecks)";

// The row's columns: the key and what it records besides its sums, then the sums.
constexpr const char* kKeyColumns[] = {"co", "ID", "year", "det", "detCode", "ssn", "parentCompany", "YTDID"};
constexpr const char* kSumColumns[] = {
    "mhours1",   "mhours2",   "mhours3",    "mhours4",    "mhours5",    "mhours6",    "mhours7",   "mhours8",
    "mhours9",   "mhours10",  "mhours11",   "mhours12",   "qhours1",    "qhours2",    "qhours3",   "qhours4",
    "mtaxable1", "mtaxable2", "mtaxable3",  "mtaxable4",  "mtaxable5",  "mtaxable6",  "mtaxable7", "mtaxable8",
    "mtaxable9", "mtaxable10", "mtaxable11", "mtaxable12", "qtaxable1", "qtaxable2",  "qtaxable3", "qtaxable4",
    "mamount1",  "mamount2",  "mamount3",   "mamount4",   "mamount5",   "mamount6",   "mamount7",  "mamount8",
    "mamount9",  "mamount10", "mamount11",  "mamount12",  "qamount1",   "qamount2",   "qamount3",  "qamount4",
    "ahours",    "ataxable",  "aamount"};
constexpr std::size_t kKeyValues = std::size(kKeyColumns);
constexpr std::size_t kSumValues = std::size(kSumColumns);
static_assert(kSumValues <= 64, "the sums written are a mask of 64 bits");
// Values a statement: under the 2,000 a server takes.
constexpr std::size_t kValuesAStatement = 1900;
// Rows a statement at most, however few columns they have.
constexpr std::size_t kRowsAStatement = 64;

struct Key {
    Value co, id, year, ssn, parentCompany;
};

// One row's sums: hours as the procedure's SUM adds floats (line by line, in order), money as
// whole ten-thousandths.
struct Sums {
    Value det, detCode;
    std::array<double, 12> hours{};
    std::array<double, 4> quarterHours{};
    double yearHours = 0;
    std::array<std::int64_t, 12> taxable{}, amount{};

    void Add(int month, double h, std::int64_t t, std::int64_t a) {
        yearHours += h;
        if (month < 1 || month > 12) return;
        hours[month - 1] += h;
        quarterHours[(month - 1) / 3] += h;
        taxable[month - 1] += t;
        amount[month - 1] += a;
    }
};

double Money(std::int64_t tenThousandths) { return static_cast<double>(tenThousandths) / 1e4; }

// A money column as whole ten-thousandths: money is stored to the ten-thousandth, and its value
// read as a double is within far less than one of them from it.
std::int64_t TenThousandths(const Value& v) { return v.IsNull() ? 0 : std::llround(v.AsDouble() * 1e4); }

// A row to write: its key and its sums in the order of kSumColumns, and which of those are not
// zero. A sum of zero is left to the column's default (0): a posting early in the year, or of an
// employee paid in a few months, writes a fraction of the 51 sums.
struct Row {
    const Key* key = nullptr;
    const Sums* sums = nullptr;
    std::array<double, kSumValues> values{};
    std::uint64_t written = 0;
};

void MakeRow(const Key& key, const Sums& s, Row& row) {
    row.key = &key;
    row.sums = &s;
    std::size_t i = 0;
    for (double h : s.hours) row.values[i++] = h;
    for (double h : s.quarterHours) row.values[i++] = h;
    for (const auto* money : {&s.taxable, &s.amount}) {
        for (std::int64_t m : *money) row.values[i++] = Money(m);
        for (int q = 0; q < 4; ++q)
            row.values[i++] = Money((*money)[3 * q] + (*money)[3 * q + 1] + (*money)[3 * q + 2]);
    }
    row.values[i++] = s.yearHours;
    std::int64_t taxable = 0, amount = 0;
    for (int m = 0; m < 12; ++m) {
        taxable += s.taxable[m];
        amount += s.amount[m];
    }
    row.values[i++] = Money(taxable);
    row.values[i++] = Money(amount);
    row.written = 0;
    for (std::size_t c = 0; c < kSumValues; ++c)
        if (row.values[c] != 0) row.written |= std::uint64_t{1} << c;
}

// The insert of `rows` rows, each with the key's columns and the sums of `written`.
std::string InsertText(std::uint64_t written, std::size_t rows) {
    std::string text = "INSERT INTO EYtd (";
    std::size_t values = 0;
    for (const char* c : kKeyColumns) text += (values++ ? ", " : "") + std::string(c);
    for (std::size_t c = 0; c < kSumValues; ++c)
        if (written & (std::uint64_t{1} << c)) {
            text += ", ";
            text += kSumColumns[c];
            ++values;
        }
    std::string group = "(";
    for (std::size_t i = 0; i < values; ++i) group += i ? ", ?" : "?";
    group += ")";
    text += ") VALUES ";
    for (std::size_t r = 0; r < rows; ++r) {
        if (r) text += ", ";
        text += group;
    }
    return text;
}

// Texts compared as the database compares them (blind to case and trailing blanks), NULL first.
int CompareValues(const Value& a, const Value& b) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : a.IsNull() ? -1 : 1;
    if (a.kind() == Value::Kind::Text && b.kind() == Value::Kind::Text) {
        const std::string &x = a.TextRef(), &y = b.TextRef();
        return x == y ? 0 : vosk::sql::CompareTexts(x, y);
    }
    return vosk::sql::CompareTexts(a.AsText(), b.AsText());
}

bool SameValue(const Value& a, const Value& b) { return CompareValues(a, b) == 0; }

// A row's new key, the text CreateGuid gives (upper-case hexadecimal, no braces) written
// straight into the value bound: one text made a row instead of four.
Value NewKey() {
    return Value::Text(vosk::kvtmisc::NewGuidText());
}

}  // namespace

void PostYtd(const CString& dsn, const CString& co, const CString& parentCompany) {
    vosk::employee::UnitOfWork unit(dsn, "PostYtd");
    CKVTDatabase& db = unit.Database();
    db.Run(kPrepare, {std::string(co.GetString()), std::string(parentCompany.GetString())});

    std::vector<Key> keys;  // by number, from 1
    {
        auto rows = db.Query(kKeys);
        while (rows->Next()) {
            std::vector<Value> r = rows->TakeRow();
            const std::int64_t k = r[0].AsInteger();
            if (k < 1) continue;
            if (keys.size() < static_cast<std::size_t>(k)) keys.resize(k);
            keys[k - 1] = Key{std::move(r[1]), std::move(r[2]), std::move(r[3]), std::move(r[4]), std::move(r[5])};
        }
    }

    vosk::sql::Connection* conn = db.GetConnection();
    // The rows held for the next statement: each with the sums any of them writes.
    std::vector<Row> held;
    held.reserve(kRowsAStatement);
    std::uint64_t heldWritten = 0;
    std::map<std::pair<std::uint64_t, std::size_t>, std::string> texts;
    std::vector<Value> values;
    auto flush = [&] {
        if (held.empty()) return;
        std::string& text = texts[{heldWritten, held.size()}];
        if (text.empty()) text = InsertText(heldWritten, held.size());
        values.clear();
        for (const Row& row : held) {
            const Key& key = *row.key;
            for (const Value* v : {&key.co, &key.id, &key.year, &row.sums->det, &row.sums->detCode, &key.ssn,
                                   &key.parentCompany})
                values.push_back(*v);
            values.push_back(NewKey());
            for (std::size_t c = 0; c < kSumValues; ++c)
                if (heldWritten & (std::uint64_t{1} << c)) values.push_back(Value::Double(row.values[c]));
        }
        conn->Execute(text, values);
        held.clear();
        heldWritten = 0;
    };
    auto add = [&](const Key& key, const Sums& sums) {
        Row row;
        MakeRow(key, sums, row);
        const std::uint64_t written = heldWritten | row.written;
        const std::size_t valuesARow = kKeyValues + static_cast<std::size_t>(std::popcount(written));
        if (held.size() == kRowsAStatement || (held.size() + 1) * valuesARow > kValuesAStatement) flush();
        heldWritten |= row.written;
        held.push_back(row);
    };

    const auto count = static_cast<std::int64_t>(keys.size());
    std::vector<std::pair<std::int64_t, Sums>> rows;  // a chunk's rows, by key number
    try {
        for (std::int64_t first = 1; first <= count; first += kKeysAChunk) {
            rows.clear();
            auto lines = conn->Query(kLines, {Value::Integer(first), Value::Integer(first + kKeysAChunk - 1)});
            // The groups of the employee year being read, in the order their first lines came;
            // put in the order of their kind and code when the year ends, as the rows were.
            std::int64_t year = 0;
            std::size_t yearFrom = 0, next = 0;
            auto endYear = [&] {
                std::sort(rows.begin() + static_cast<std::ptrdiff_t>(yearFrom), rows.end(),
                          [](const auto& a, const auto& b) {
                              if (int c = CompareValues(a.second.det, b.second.det)) return c < 0;
                              return CompareValues(a.second.detCode, b.second.detCode) < 0;
                          });
                yearFrom = next = rows.size();
            };
            while (lines->Next()) {
                const std::vector<Value>& r = lines->Row();
                const std::int64_t k = r[0].AsInteger();
                if (k != year) {
                    endYear();
                    year = k;
                }
                // The checks of a year list their lines in much the same order: the search starts
                // after the group the line before went to.
                Sums* sums = nullptr;
                const std::size_t groups = rows.size() - yearFrom;
                for (std::size_t i = 0; i < groups && !sums; ++i) {
                    const std::size_t g = yearFrom + (next - yearFrom + i) % groups;
                    if (SameValue(r[3], rows[g].second.detCode) && SameValue(r[2], rows[g].second.det)) {
                        sums = &rows[g].second;
                        next = g + 1 < rows.size() ? g + 1 : yearFrom;
                    }
                }
                if (!sums) {
                    rows.emplace_back(k, Sums{});
                    sums = &rows.back().second;
                    sums->det = r[2];
                    sums->detCode = r[3];
                    next = yearFrom;
                }
                const std::int64_t taxable = TenThousandths(r[6].IsNull() ? r[5] : r[6]);
                sums->Add(static_cast<int>(r[1].AsInteger()), r[4].AsDouble(), taxable, TenThousandths(r[7]));
            }
            endYear();
            lines.reset();
            // the rows hold pointers into the chunk's sums: all are written before the next chunk
            for (const auto& [k, sums] : rows) {
                if (k < 1 || k > count) continue;
                add(keys[k - 1], sums);
            }
            flush();
        }
    } catch (const vosk::sql::Error& e) {
        vosk::kvtmisc::ThrowDbException(e);
    }

    db.ExecuteSQLBatches(kFinish);
    unit.Commit();
}

}  // namespace vosk::procpayroll
