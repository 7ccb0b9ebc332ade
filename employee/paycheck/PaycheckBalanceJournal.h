// The journal of the balances a history commit moves on its employee's records (goals paid
// towards, arrears, last-taken dates, the plan type last taken, prenote dates), so that deleting
// the payroll puts each one back (KVT_DelProc_RestoreBalances).
//
// The values are the columns a commit may move (EDed: paidTowardsGoal, arrear, lastDate,
// prenoteDate; EFringe and EAutoPay: paidTowardsGoal, lastDate; EIns: lastDate, lastPlanType,
// prenoteDate; EDirDep: prenoteDate), one a record and column. The commit reads them once before
// its writes and once after them, both inside its transaction, and journals each value of a
// record there before and after whose value moved: numbers and dates as stored, texts as the
// database compares them (case and trailing blanks not counted, a null as an empty text). A record
// the commit adds or removes is not journalled. The values stay in memory in between: the commit
// writes no notes of its own to the database.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/sql/sql.h"

namespace vosk::paycheck {

class BalanceJournal {
public:
    // One value of a record: its number (`item`, one for each table and column), its record's
    // table and key, its column, and the value in the one of the three kinds the column has (the
    // other two null).
    struct Value {
        int item = 0;
        std::string table, key, column;
        vosk::sql::Value number, date, text;
    };

    // The employee's values as they stand now, before the commit's writes (read with Write's
    // read: a failure of this read is thrown there). Throws vosk::sql::Error.
    void NoteBefore(vosk::sql::Connection& db, const std::string& co, const std::string& id);
    // The employee's values again, after the writes, and a journal row under the check `trans`
    // for each one noted before whose value moved. Answers the rows written. Throws
    // vosk::sql::Error.
    std::size_t Write(vosk::sql::Connection& db, const std::string& co, const std::string& id,
                      const std::string& trans);

    // The values of `after` that moved from their values in `before` (same item and record
    // key), each paired with its value before, in the order of `after`.
    static std::vector<std::pair<const Value*, const Value*>> Moved(const std::vector<Value>& before,
                                                                    const std::vector<Value>& after);

private:
    std::unique_ptr<vosk::sql::RowStream> before_;  // the read before the writes, its rows unread
};

}  // namespace vosk::paycheck
