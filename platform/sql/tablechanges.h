// The database's own change counts of its tables, for caches of their rows.
//
// A database made from db/schema counts, for each of its tables, the statements that changed the
// table's rows, whoever wrote them: its own triggers move the table's count in the writing
// transaction (`EXEC dbo.WatchTableChanges 'T1, T2'` begins counting every table but those named,
// and every table made later too). A cache reads the counts when something may have been
// committed and reads its rows again only when a count of its tables moved.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
    // On a server, the other sessions' transactions the read of byTable saw committed (its
    // snapshot): every one numbered below `committedBelow`, and of those below `runningBelow`
    // all but `running` (ascending). `known` is false where that is not told (a file, a read of
    // the total only).
    struct Seen {
        bool known = false;
        std::uint64_t committedBelow = 0;
        std::uint64_t runningBelow = 0;
        std::vector<std::uint64_t> running;
        // Whether the read saw the transaction numbered `id` as ended (committed, or undone).
        bool Ended(std::uint64_t id) const;
    } seen;
};

// Reads the counts as the connection sees them now (its own uncommitted changes included):
// `whole` reads byTable too, otherwise only `total` and `own` (a row or a few). False when the
// database counts nothing (or the connection is none of the layer's). Costs a statement.
bool ReadTableChanges(Connection& connection, TableChanges* changes, bool whole);

// Moves when another connection may have changed a counted table: SQLite's data version (a
// statement); a server's notices of other sessions' such commits to this database (no round
// trip; a notice moving it means a count moved). -1 where it cannot be told.
std::int64_t TableChangesSignal(Connection& connection);

// The tables named by the server's notices of other sessions' commits that TableChangesSignal
// numbered after `since` up to `upTo` (both its answers), in the order heard, a table once for
// each commit that changed it; no round trip. False when that cannot be told: on a file, for a
// notice that names no table (a database whose triggers were made before they named it), a
// session opened anew in between, or more notices since than are kept.
// With `read` (a whole read of the counts through the connection), the commits that read saw are
// left out: their changes are in its counts already. A notice often arrives after a read that saw
// its commit (the server sends it when the session is next idle, and only after a transaction the
// session holds has ended), and the same change would otherwise be counted twice. A notice that
// does not tell its transaction (a database whose triggers were made before they did) is kept.
bool TablesChangedByOthers(Connection& connection, std::int64_t since, std::int64_t upTo,
                           std::vector<std::string>* tables, const TableChanges* read = nullptr);

// The owner whose rows alone the calling thread's statements write from now on ("" for none: a
// write of anyone's rows), as the framework's WritesFor says; answers the owner it replaces. On a
// server each statement a transaction sends goes with the owner in force as it is sent (a
// transaction-local setting, `vosk.owner`, sent ahead of the first statement after it changed, in
// the same round trip), and the counting triggers carry it in their notices, so that another
// process can tell that a commit wrote only that owner's rows (OnlyOwnedNoticesSince). Outside a
// transaction nothing is told: such a write names no owner. A file tells nothing.
std::string SetThreadWritesOwner(std::string owner);
const std::string& ThreadWritesOwner();

// How many notices of other sessions' commits the connection has heard so far, on the counted
// tables' channel and on the uncounted tables' one; -1 where they cannot be told (a file, a
// session that listens to none, a database whose every table does not notify its writes).
struct NoticeMark {
    std::int64_t counted = -1, uncounted = -1;
};
NoticeMark OthersNoticeMark(Connection& connection);
// Whether every notice of other sessions' commits heard after `since` up to now that tells of a
// write of `table` (upper case; "" for any table) names an owner `harmless` accepts: the notices
// of the counted tables' channel where the table is `counted`, else those of the uncounted ones'
// (where an owner's notice names no table, and one of triggers made before they named the table
// or the owner names neither: each tells of any table). False when one names no
// owner (a write outside a paycheck's commit, a database whose triggers were made before they
// told it), or one cannot be known (the session opened anew, too many since, a mark not told).
// `*now` takes the mark asked up to. No round trip.
bool OnlyOwnedNoticesSince(Connection& connection, const NoticeMark& since, NoticeMark* now, const std::string& table,
                           bool counted, const std::function<bool(const std::string& owner)>& harmless);

// Of the process's commits that changed rows (CommitCount), those that may have moved a count
// of this database or another: all but those of a server session that listens to no notices
// (WithoutNotices) which the database's counting trigger told moved none (it tells such a session
// of each statement that moves one). What a reader of the counts takes as a sign to read them;
// ThreadCountMovingCommits: those of the calling thread.
std::uint64_t CountMovingCommits();
std::uint64_t ThreadCountMovingCommits();

// Of the process's commits that may have moved a count (CountMovingCommits), those made through
// this connection; -1 where it is not counted (a file).
std::int64_t CommitsMade(Connection& connection);

// The connection text `target` (a data source's name, a file's or a server's connection text) for
// a connection that keeps no table's rows: on a server its session listens to no notices
// (Notices=No), so other sessions' commits do not wake its server process; its caches and parsed
// stored objects ask the server's snapshot instead. The same database as `target` otherwise.
std::string WithoutNotices(const std::string& target);

// Reads what a server has sent the connection meanwhile (the notices of other sessions' commits),
// without a round trip; nothing on a file. A session nobody reads from leaves its server process
// waiting to write the notices to it, and the server's queue of notices cannot be trimmed past it.
void ReadNotices(Connection& connection);
// Reads the notices of every server connection of the process that no thread uses now and that
// is owed no reply, as ReadNotices does. The layer does so itself every 50 milliseconds of a
// thread's statements, and a thread's idle connections (handed back with ReleaseConnection) as it
// takes or hands back one.
void ReadIdleNotices();

}  // namespace vosk::sql
