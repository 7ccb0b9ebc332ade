// The database's own change counts of its tables, for caches of their rows.
//
// A database made from db/schema counts, for each of its tables, the statements that changed the
// table's rows, whoever wrote them: its own triggers move the table's count in the writing
// transaction (`EXEC dbo.WatchTableChanges 'T1, T2'` begins counting every table but those named,
// and every table made later too). A cache reads the counts when something may have been
// committed and reads its rows again only when a count of its tables moved.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/sql/sql.h"

namespace vosk::sql {

struct TableChanges {
    // of every table: moves whenever any count does, and as a table is counted or left uncounted
    std::int64_t total = 0;
    // Of `total`, the counts this connection's writes move (with those of any other session that
    // shares its slot on a server; every count on a file).
    std::int64_t own = 0;
    // By upper-case table name: its changes so far, or -1 for a table the database does not count
    // (its cache must take any commit for a change); a table not named here is not counted either.
    std::map<std::string, std::int64_t> byTable;
};

// Reads the counts as the connection sees them now (its own uncommitted changes included):
// `whole` reads byTable too, otherwise only `total` and `own` (a row or a few). False when the
// database counts nothing (or the connection is none of the layer's). Costs a statement.
bool ReadTableChanges(Connection& connection, TableChanges* changes, bool whole);

// Moves when another connection may have changed a counted table: SQLite's data version (a
// statement); a server's notices of other sessions' such commits to this database (no round
// trip; a notice moving it means a count moved). -1 where it cannot be told.
std::int64_t TableChangesSignal(Connection& connection);

}  // namespace vosk::sql
