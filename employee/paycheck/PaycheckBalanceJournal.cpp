#include "employee/paycheck/PaycheckBalanceJournal.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/sql/textcompare.h"
#include "platform/sql/unread.h"

namespace vosk::paycheck {

namespace {

using vosk::sql::Value;

// The values of a record's columns, each numbered (its item): the columns are read one row a
// record, each table once, and become one value a column here (a database server pays for each
// row and each table it reads).
enum class Kind { Number, Date, Text };
struct Column {
    int item;
    const char* name;
    Kind kind;
    int at;  // its place in the row read
};
struct Table {
    int number;  // the first column of the row read
    const char* name;
    std::vector<Column> columns;
};
const Table kTables[] = {
    {1, "EDed",
     {{1, "paidTowardsGoal", Kind::Number, 2}, {2, "arrear", Kind::Number, 3}, {3, "lastDate", Kind::Date, 4},
      {4, "prenoteDate", Kind::Date, 5}}},
    {2, "EFringe", {{5, "paidTowardsGoal", Kind::Number, 2}, {6, "lastDate", Kind::Date, 4}}},
    {3, "EAutoPay", {{7, "paidTowardsGoal", Kind::Number, 2}, {8, "lastDate", Kind::Date, 4}}},
    {4, "EIns",
     {{9, "lastDate", Kind::Date, 4}, {10, "lastPlanType", Kind::Text, 6}, {11, "prenoteDate", Kind::Date, 5}}},
    {5, "EDirDep", {{12, "prenoteDate", Kind::Date, 4}}},
};
// One row a record of the employee: its table's number, its key as stored, two numbers, two
// dates and a text (null where the table has no such column).
// (The figures are float columns and the plan type a text of 255 characters already: read as
// stored. The nulls of the columns a table lacks are typed, for a server's union.)
constexpr const char* kRecordsSql =
    "SELECT 1, GUIDFIELD, paidTowardsGoal, arrear, lastDate, prenoteDate, CAST(NULL AS varchar(255)) "
    "FROM EDed WHERE co = ? AND ID = ? "
    "UNION ALL SELECT 2, GUIDFIELD, paidTowardsGoal, CAST(NULL AS float), lastDate, CAST(NULL AS datetime), "
    "CAST(NULL AS varchar(255)) FROM EFringe WHERE co = ? AND ID = ? "
    "UNION ALL SELECT 3, guidfield, paidTowardsGoal, CAST(NULL AS float), lastDate, CAST(NULL AS datetime), "
    "CAST(NULL AS varchar(255)) FROM EAutoPay WHERE co = ? AND ID = ? "
    "UNION ALL SELECT 4, EINSID, CAST(NULL AS float), CAST(NULL AS float), lastDate, prenoteDate, lastPlanType "
    "FROM EIns WHERE co = ? AND ID = ? "
    "UNION ALL SELECT 5, guidfield, CAST(NULL AS float), CAST(NULL AS float), prenoteDate, CAST(NULL AS datetime), "
    "CAST(NULL AS varchar(255)) FROM EDirDep WHERE co = ? AND ID = ?";

std::vector<Value> RecordsParams(const std::string& co, const std::string& id) {
    std::vector<Value> params;
    for (int i = 0; i < 5; ++i) params.push_back(Value::Text(co)), params.push_back(Value::Text(id));
    return params;
}

// The employee's values, one a record and column, from the rows of kRecordsSql.
std::vector<BalanceJournal::Value> ReadValues(vosk::sql::RowStream& rows) {
    std::vector<BalanceJournal::Value> values;
    while (rows.Next()) {
        const std::vector<Value>& row = rows.Row();
        const std::int64_t number = row.at(0).AsInteger();
        if (number < 1 || number > 5) continue;
        const Table& table = kTables[number - 1];
        for (const Column& c : table.columns) {
            BalanceJournal::Value v;
            v.item = c.item;
            v.table = table.name;
            v.key = row.at(1).TextRef();
            v.column = c.name;
            const Value& read = row.at(static_cast<std::size_t>(c.at));
            (c.kind == Kind::Number ? v.number : c.kind == Kind::Date ? v.date : v.text) = read;
            values.push_back(std::move(v));
        }
    }
    return values;
}

bool NullnessDiffers(const Value& a, const Value& b) { return a.IsNull() != b.IsNull(); }

// Whether the value moved: a number or date that became null or stopped being one, a number of
// another amount, a date of another stored value, a text that reads otherwise (a null text
// reading as an empty one).
bool HasMoved(const BalanceJournal::Value& before, const BalanceJournal::Value& after) {
    if (NullnessDiffers(before.number, after.number)) return true;
    if (!after.number.IsNull() && before.number.AsDouble() != after.number.AsDouble()) return true;
    if (NullnessDiffers(before.date, after.date)) return true;
    if (!after.date.IsNull() && !(before.date == after.date)) return true;
    return !vosk::sql::SameText(before.text.TextRef(), after.text.TextRef());
}

bool SameRecordValue(const BalanceJournal::Value& a, const BalanceJournal::Value& b) {
    return a.item == b.item && vosk::sql::SameText(a.key, b.key);
}

// The journal's rows a statement: ten values each.
constexpr std::size_t kRowsAStatement = 50;

}  // namespace

std::vector<std::pair<const BalanceJournal::Value*, const BalanceJournal::Value*>> BalanceJournal::Moved(
    const std::vector<Value>& before, const std::vector<Value>& after) {
    std::vector<std::pair<const Value*, const Value*>> moved;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Value& now = after[i];
        // The records mostly come back in the order they were read before: the value at the same
        // place is tried first.
        const Value* was = nullptr;
        if (i < before.size() && SameRecordValue(before[i], now)) {
            was = &before[i];
        } else {
            auto found = std::find_if(before.begin(), before.end(),
                                      [&](const Value& b) { return SameRecordValue(b, now); });
            if (found != before.end()) was = &*found;
        }
        if (was && HasMoved(*was, now)) moved.emplace_back(&now, was);
    }
    return moved;
}

// The values before are wanted only once the writes are done: the read goes now and its rows
// are read with the read after them (on a server, sent with the writes: no wait of its own).
void BalanceJournal::NoteBefore(vosk::sql::Connection& db, const std::string& co, const std::string& id) {
    before_.reset();
    before_ = vosk::sql::QueryAhead(db, kRecordsSql, RecordsParams(co, id));
}

std::size_t BalanceJournal::Write(vosk::sql::Connection& db, const std::string& co, const std::string& id,
                                  const std::string& trans) {
    // (the read after first: it waits for the writes and the read before together)
    const std::vector<Value> after = ReadValues(*db.Query(kRecordsSql, RecordsParams(co, id)));
    std::vector<Value> before;
    if (before_) {
        std::unique_ptr<vosk::sql::RowStream> rows = std::move(before_);
        before = ReadValues(*rows);
    }
    const auto moved = Moved(before, after);
    for (std::size_t first = 0; first < moved.size(); first += kRowsAStatement) {
        const std::size_t end = std::min(moved.size(), first + kRowsAStatement);
        std::string sql =
            "INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldNumber, newNumber, oldDate, "
            "newDate, oldText, newText) VALUES ";
        std::vector<vosk::sql::Value> params;
        params.reserve((end - first) * 10);
        for (std::size_t i = first; i < end; ++i) {
            const Value& now = *moved[i].first;
            const Value& was = *moved[i].second;
            sql += i == first ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
            params.push_back(vosk::sql::Value::Text(trans));
            params.push_back(vosk::sql::Value::Text(now.table));
            params.push_back(vosk::sql::Value::Text(now.key));
            params.push_back(vosk::sql::Value::Text(now.column));
            params.push_back(was.number);
            params.push_back(now.number);
            params.push_back(was.date);
            params.push_back(now.date);
            params.push_back(was.text);
            params.push_back(now.text);
        }
        db.Execute(sql, params);
    }
    return moved.size();
}

}  // namespace vosk::paycheck
