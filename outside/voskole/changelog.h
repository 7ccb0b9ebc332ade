// The change log of the set-up tables a payroll deletion can take back (SChangeLog,
// db/schema/204): when a record of one of those tables is updated, the value each changed column
// held before goes to the log in the same transaction as the update, under the record's company
// and its identity column. A deletion's rollback restores the logged values of the changes made
// while its payroll ran.
//
// Only users' changes are logged: the payroll steps' own writes (the calendar entry's status, the
// batches, the accrual balances a run posts) would otherwise be undone by the deletion of the
// payroll that made them. A step marks its work with a ChangeLogPause for as long as it runs.
#pragma once

#include <string>

namespace vosk::voskole {

// Whether updates of `table` (letter case ignored) are logged.
bool IsChangeLoggedTable(const std::string& table);

// Whether the calling thread's updates are logged now (no ChangeLogPause alive on it).
bool ChangeLogActive();

// While one lives, the calling thread's updates are not logged. Nests.
class ChangeLogPause {
public:
    ChangeLogPause();
    ~ChangeLogPause();
    ChangeLogPause(const ChangeLogPause&) = delete;
    ChangeLogPause& operator=(const ChangeLogPause&) = delete;
};

}  // namespace vosk::voskole
