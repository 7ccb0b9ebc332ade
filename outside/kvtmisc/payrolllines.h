// The lines of a payroll's paychecks, read by a payroll step for all of them at once and lent,
// while a Scope of it lives, to the code that runs on that thread: the accrual engine takes a
// paycheck's code sums from here instead of loading the paycheck's own lines. And the accrual
// history rows the engine posts, collected on a thread while an AccrualHistoryRows lives, for its
// maker to insert in one batch. The step and the engine live in two servers; this library is what
// both link.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sql/sql.h"

namespace vosk::kvtmisc {

class PayrollLines {
public:
    struct Line {
        std::string det, code;
        double hours = 0, amount = 0;
        bool dropped = false;  // transaction type "X"
        // The family letter and code as a code group's members are matched (MemberKey), made
        // where the lines are read; `keyed` false when not made or not plain ASCII.
        std::string key = {};
        bool keyed = false;
    };
    // "det<US>code" with letters in lower case and trailing blanks off, as the database compares
    // codes; false for a text that is not plain ASCII (left to the database's own comparison).
    static bool MemberKey(const std::string& det, const std::string& code, std::string* key);
    // Rows are added in the order the paycheck itself loads its lines, so sums add in that order.
    void Add(const std::string& paycheck, Line line) { lines_[Key(paycheck)].push_back(std::move(line)); }
    // The lines of one paycheck at once, after any it has.
    void Add(const std::string& paycheck, std::vector<Line> lines);
    // The lines of the paycheck with that identity; null when it was not read.
    const std::vector<Line>* Of(const std::string& paycheck) const;
    std::size_t Paychecks() const { return lines_.size(); }
    // An identity as compared here: without braces or blanks, letters in upper case.
    static std::string Key(const std::string& identity);

    // Lends `lines` to the code of this thread until it ends.
    class Scope {
    public:
        explicit Scope(const PayrollLines* lines);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const PayrollLines* previous_;
    };
    // The lines lent to this thread, or null.
    static const PayrollLines* Current();

    // What code running while the lines are lent keeps for the rest of the step's run, under a
    // name of its own (the accrual engine keeps the company's accrual charts, code groups'
    // members and accrual codes here: a run of the step works from them as they stood when it
    // first asked); released with the lines.
    std::shared_ptr<void>& Kept(const std::string& name) const { return kept_[name]; }
    // The name under which the accrual engine keeps, for the step's group of employees, what the
    // company's script answered of its save hooks; the step lets it go as it commits the group.
    static constexpr const char* kGroupSaveHooks = "save hooks of the group";

private:
    std::unordered_map<std::string, std::vector<Line>> lines_;
    mutable std::unordered_map<std::string, std::shared_ptr<void>> kept_;
};

// The accrual history rows posted on this thread while one lives (the innermost one made), each
// kept as the values a history record of it would store; its maker inserts them, in the
// transaction the runs wrote in, by a batch of rows given as values (AddTo) once the runs are done.
class AccrualHistoryRows {
public:
    struct Row {
        const char* table;  // "EAccrHist", or "EAccrHistPrecalc" for a pre-calculation's
        std::vector<vosk::sql::Value> values;  // of kColumns, in order; a null leaves its column out
    };
    static const char* const kColumns[13];

    // Lends itself to the code of this thread until it ends. `wholeByLender`: its maker holds a
    // unit of work around the runs and takes the whole unit back when any run fails (the accrual
    // step, for an employee's runs); a run then writes straight into that unit rather than in a
    // savepoint of its own (still taking back its own rows here when it fails).
    explicit AccrualHistoryRows(bool wholeByLender = false);
    ~AccrualHistoryRows();
    AccrualHistoryRows(const AccrualHistoryRows&) = delete;
    AccrualHistoryRows& operator=(const AccrualHistoryRows&) = delete;
    // The rows lent to this thread, or null.
    static AccrualHistoryRows* Current();
    bool WholeByLender() const { return wholeByLender_; }

    void Add(Row row) { rows_.push_back(std::move(row)); }
    // A place in the rows, and a return to it: a run that fails takes its own rows back.
    std::size_t Mark() const { return rows_.size(); }
    void Rewind(std::size_t mark);
    std::size_t Size() const { return rows_.size(); }
    // Adds every row to `batch` (a batch of rows given as values: AddValues(table, columns,
    // values)), in the order posted; the rows stay until Clear.
    template <class Batch>
    void AddTo(Batch& batch) const {
        for (const Row& row : rows_) batch.AddValues(row.table, kColumns, row.values);
    }
    void Clear() { rows_.clear(); }
    // Inserts the rows kept (if any) by one batch of `Batch` into `dsn`, then lets them go.
    template <class Batch, class Dsn>
    void SaveAs(const Dsn& dsn) {
        if (rows_.empty()) return;
        Batch batch;
        AddTo(batch);
        batch.Save(dsn);
        Clear();
    }

private:
    std::vector<Row> rows_;
    AccrualHistoryRows* previous_;
    bool wholeByLender_;
};

}  // namespace vosk::kvtmisc
