#include "employee/paycheck/PaycheckBalanceJournal.h"

#include <algorithm>
#include <utility>

#include "platform/sql/textcompare.h"

namespace vosk::paycheck {

namespace {

using vosk::sql::Value;

// The employee's values, one row per record and column.
std::vector<BalanceJournal::Value> ReadValues(vosk::sql::Connection& db, const std::string& co,
                                              const std::string& id) {
    std::vector<BalanceJournal::Value> values;
    auto rows = db.Query(
        "SELECT item, tableName, keyValue, columnName, numberValue, dateValue, textValue "
        "FROM dbo.KVT_PaycheckBalanceValues(?, ?)",
        {Value::Text(co), Value::Text(id)});
    while (rows->Next()) {
        std::vector<Value> row = rows->TakeRow();
        BalanceJournal::Value v;
        v.item = static_cast<int>(row.at(0).AsInteger());
        v.table = row[1].TextRef();
        v.key = row[2].TextRef();
        v.column = row[3].TextRef();
        v.number = std::move(row[4]);
        v.date = std::move(row[5]);
        v.text = std::move(row[6]);
        values.push_back(std::move(v));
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

void BalanceJournal::NoteBefore(vosk::sql::Connection& db, const std::string& co, const std::string& id) {
    before_ = ReadValues(db, co, id);
}

std::size_t BalanceJournal::Write(vosk::sql::Connection& db, const std::string& co, const std::string& id,
                                  const std::string& trans) {
    const std::vector<Value> after = ReadValues(db, co, id);
    const auto moved = Moved(before_, after);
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
    before_.clear();
    return moved.size();
}

}  // namespace vosk::paycheck
