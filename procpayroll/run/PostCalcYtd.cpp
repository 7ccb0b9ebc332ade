#include "procpayroll/run/PostCalcYtd.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "employee/runtime/UnitOfWork.h"
#include "outside/kvtmisc/database.h"
#include "platform/sql/sql.h"
#include "platform/sql/textcompare.h"

namespace vosk::procpayroll {

namespace {

using vosk::sql::Value;

// The employee years to post, numbered in the order of their keys, with what their rows record
// besides their sums; their stored rows deleted; their checks with each check's month. The same
// statements as the procedure's, on temporary tables that live until the posting ends.
constexpr const char* kPrepare = R"(DECLARE @co varchar(10), @parentCompany varchar(10)
SET @co = ?
SET @parentCompany = ?
IF OBJECT_ID('tempdb..#ytdKeys') IS NOT NULL DROP TABLE #ytdKeys
IF OBJECT_ID('tempdb..#ytdChecks') IS NOT NULL DROP TABLE #ytdChecks
CREATE TABLE #ytdKeys (k int NOT NULL UNIQUE, co varchar(10), id varchar(10), year int, ssn varchar(11),
    parentCompany varchar(10), PRIMARY KEY (co, id, year))
CREATE TABLE #ytdChecks (trans varchar(40), k int, month int, PRIMARY KEY (k, trans))
INSERT INTO #ytdKeys (k, co, id, year, ssn, parentCompany)
SELECT ROW_NUMBER() OVER (ORDER BY y.co, y.id, y.year), y.co, y.id, y.year,
       (SELECT MAX(e.ssn) FROM EInfo e WHERE e.co = y.co AND e.id = y.id),
       COALESCE(NULLIF(@parentCompany, ''), (SELECT MAX(c.parentCo) FROM Company c WHERE c.co = y.co))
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

// Each line of a range of employee years once, grouped as the procedure groups them (by employee
// year, kind and code, texts compared blind to case), check by check within a group: its taxable
// figure (a tax line's subject wages unless its taxable column was filled) and amount as whole
// ten-thousandths, as the procedure converts them. The checks are keyed by employee year first,
// so a range is read from its own checks.
constexpr const char* kLines = R"(SELECT h.k, h.month, d.det, d.detCode, ISNULL(d.hours, 0),
       CONVERT(bigint, CONVERT(money, CASE WHEN d.det = 'T' THEN ISNULL(d.taxable, ISNULL(d.rate, 0))
                                           ELSE ISNULL(d.taxable, 0) END) * 10000),
       CONVERT(bigint, ISNULL(d.amount, 0) * 10000)
FROM #ytdChecks h
INNER JOIN EPayHistDetail d ON d.TRANS = h.trans
WHERE d.det IN ('E', 'D', 'T') AND h.k BETWEEN ? AND ?
ORDER BY h.k, d.det, d.detCode)";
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

constexpr const char* kColumns =
    "co, ID, year, det, detCode, ssn, parentCompany, "
    "mhours1, mhours2, mhours3, mhours4, mhours5, mhours6, mhours7, mhours8, mhours9, mhours10, mhours11, mhours12, "
    "qhours1, qhours2, qhours3, qhours4, "
    "mtaxable1, mtaxable2, mtaxable3, mtaxable4, mtaxable5, mtaxable6, mtaxable7, mtaxable8, mtaxable9, mtaxable10, "
    "mtaxable11, mtaxable12, qtaxable1, qtaxable2, qtaxable3, qtaxable4, "
    "mamount1, mamount2, mamount3, mamount4, mamount5, mamount6, mamount7, mamount8, mamount9, mamount10, "
    "mamount11, mamount12, qamount1, qamount2, qamount3, qamount4, ahours, ataxable, aamount";
constexpr std::size_t kValuesARow = 58;
// Rows a statement: under the 2,000 values a statement a server takes.
constexpr std::size_t kRowsAStatement = 16;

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

void AppendRow(const Key& key, const Sums& s, std::vector<Value>& out) {
    out.push_back(key.co);
    out.push_back(key.id);
    out.push_back(key.year);
    out.push_back(s.det);
    out.push_back(s.detCode);
    out.push_back(key.ssn);
    out.push_back(key.parentCompany);
    for (double h : s.hours) out.push_back(Value::Double(h));
    for (double h : s.quarterHours) out.push_back(Value::Double(h));
    for (const auto* money : {&s.taxable, &s.amount}) {
        for (std::int64_t m : *money) out.push_back(Value::Double(Money(m)));
        for (int q = 0; q < 4; ++q)
            out.push_back(Value::Double(Money((*money)[3 * q] + (*money)[3 * q + 1] + (*money)[3 * q + 2])));
    }
    out.push_back(Value::Double(s.yearHours));
    std::int64_t taxable = 0, amount = 0;
    for (int m = 0; m < 12; ++m) {
        taxable += s.taxable[m];
        amount += s.amount[m];
    }
    out.push_back(Value::Double(Money(taxable)));
    out.push_back(Value::Double(Money(amount)));
}

std::string InsertText(std::size_t rows) {
    std::string group = "(";
    for (std::size_t i = 0; i < kValuesARow; ++i) group += i ? ", ?" : "?";
    group += ")";
    std::string text = std::string("INSERT INTO EYtd (") + kColumns + ") VALUES ";
    for (std::size_t r = 0; r < rows; ++r) {
        if (r) text += ", ";
        text += group;
    }
    return text;
}

bool SameValue(const Value& a, const Value& b) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
    return vosk::sql::SameText(a.AsText(), b.AsText());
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
    const std::string fullText = InsertText(kRowsAStatement);
    std::vector<Value> values;
    values.reserve(kValuesARow * kRowsAStatement);
    std::size_t rowsHeld = 0;
    auto flush = [&](bool all) {
        if (rowsHeld == 0 || (!all && rowsHeld < kRowsAStatement)) return;
        conn->Execute(rowsHeld == kRowsAStatement ? fullText : InsertText(rowsHeld), values);
        values.clear();
        rowsHeld = 0;
    };

    const auto count = static_cast<std::int64_t>(keys.size());
    std::vector<std::pair<std::int64_t, Sums>> rows;  // a chunk's rows, by key number
    try {
        for (std::int64_t first = 1; first <= count; first += kKeysAChunk) {
            rows.clear();
            auto lines = conn->Query(kLines, {Value::Integer(first), Value::Integer(first + kKeysAChunk - 1)});
            while (lines->Next()) {
                const std::vector<Value>& r = lines->Row();
                const std::int64_t k = r[0].AsInteger();
                if (rows.empty() || rows.back().first != k || !SameValue(r[2], rows.back().second.det) ||
                    !SameValue(r[3], rows.back().second.detCode)) {
                    rows.emplace_back(k, Sums{});
                    rows.back().second.det = r[2];
                    rows.back().second.detCode = r[3];
                }
                rows.back().second.Add(static_cast<int>(r[1].AsInteger()), r[4].AsDouble(), r[5].AsInteger(),
                                       r[6].AsInteger());
            }
            lines.reset();
            for (const auto& [k, sums] : rows) {
                if (k < 1 || k > count) continue;
                AppendRow(keys[k - 1], sums, values);
                ++rowsHeld;
                flush(false);
            }
        }
        flush(true);
    } catch (const vosk::sql::Error& e) {
        vosk::kvtmisc::ThrowDbException(e);
    }

    db.ExecuteSQLBatches(kFinish);
    unit.Commit();
}

}  // namespace vosk::procpayroll
