// The back end under the T-SQL interpreter: one connection to a database engine. The
// interpreter (engine.cpp) parses batches and runs their control flow; a back end prepares,
// binds and steps the statements the translator writes, runs the statements of transactions,
// reads the catalog and maps its engine's errors to SQL Server's numbers and texts. Nothing of
// an engine shows through this face: a prepared statement is an opaque handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sql/open.h"
#include "platform/sql/sql.h"
#include "platform/sql/translate.h"

namespace vosk::sql::detail {

// A back end's prepared statement; only its back end looks inside.
struct BackendStatement;

// What a back end calls back into the interpreter for while one of its statements runs: the
// T-SQL and registered C++ functions a query calls, and rows a view's trigger changed.
class BackendHost {
public:
    virtual Value CallFunction(const std::string& name, const std::vector<Value>& args) = 0;
    virtual void CountViewChanges(std::int64_t rows) = 0;

protected:
    ~BackendHost() = default;
};

class Backend {
public:
    virtual ~Backend() = default;

    // The interpreter that owns the back end, called back while statements run. Set once,
    // before the first statement.
    virtual void Attach(BackendHost* host) = 0;

    // ---- prepared statements (every call throws Error with SQL Server's number on a failure)
    virtual BackendStatement* Prepare(const std::string& sql) = 0;
    virtual void Finalize(BackendStatement* st) noexcept = 0;
    // Ready to run again from the start; with `clearBindings` the bound values are let go too
    // (a value bound without a copy may be freed after that).
    virtual void Reset(BackendStatement* st, bool clearBindings) noexcept = 0;
    virtual int ParameterCount(BackendStatement* st) = 0;
    // Binds `v` to marker `i` (from 1). Without `copy` the back end may keep a reference to the
    // value's text until the statement is reset with its bindings cleared.
    virtual void Bind(BackendStatement* st, int i, const Value& v, bool copy) = 0;
    // Runs the statement to its next row: true with a row to read, false when it is done.
    virtual bool Step(BackendStatement* st) = 0;
    virtual int ColumnCount(BackendStatement* st) = 0;
    virtual std::string ColumnName(BackendStatement* st, int c) = 0;
    // The declared type of a result column taken straight from a table column; "" otherwise.
    virtual std::string ColumnDeclaredType(BackendStatement* st, int c) = 0;
    // Reads column `c` of the current row into `out` as a value of `kind`, reusing its storage.
    virtual void ReadColumn(BackendStatement* st, int c, SqlType kind, Value& out) = 0;
    // True when running the statement changes nothing in the database.
    virtual bool ReadsOnly(BackendStatement* st) = 0;

    // ---- writes sent without waiting for their replies (a server's pipeline)
    // While on, a write (INSERT, UPDATE or DELETE returning no rows) run inside a transaction may
    // be sent without waiting for its reply: it is then Deferred, its Changes unknown until
    // DeferredChanges. Its reply is read by the next statement that waits, Flush, or the
    // commit; a failure is thrown there, the failed write undone alone, nothing sent after it run
    // (a commit after it fails, the transaction rolled back whole). With `whole` the caller ends
    // its transaction on any failure (UnreadWrites): such a write goes without a savepoint of its
    // own, and its failure dooms the transaction wherever it is heard.
    virtual void MayDefer(bool on, bool whole) { (void)on, (void)whole; }
    virtual bool Deferred(BackendStatement*) { return false; }
    // Reads the replies of the writes sent without waiting; throws the first failure.
    virtual void Flush() {}
    // Rows changed by the last write sent without waiting (its reply read first).
    virtual std::int64_t DeferredChanges() { return Changes(); }
    // The call that sent the writes not yet answered returns without waiting for them (its
    // caller reads nothing of them): one that fails later dooms the transaction.
    virtual void LeaveUnanswered() {}
    // While set (null: no more), each UPDATE sent without waiting must change a row: one that
    // changes none fails with `*error`, as a failed write left unanswered does (nothing sent after
    // it runs, the COMMIT neither; the next statement that waits and the commit fail with it until
    // the transaction is rolled back). An UPDATE whose reply is waited for is the caller's to check.
    virtual void RequireChangedRows(const Error* error) { (void)error; }

    // ---- reads sent before their rows are read (a server's pipeline)
    // Sends a query prepared and bound now, its rows read when it is first stepped: true when the
    // back end sent it (a server, inside a transaction), false when it runs as it is stepped, as
    // any statement does. What is run after it does not change what it reads; its failure is
    // thrown by the step that reads it.
    virtual bool SendAhead(BackendStatement*) { return false; }
    // True for a statement SendAhead sent, until its rows are read or it is reset: its rows are
    // those of the moment it was sent, whatever the connection runs before they are read.
    virtual bool SentAhead(BackendStatement*) { return false; }

    // ---- transactions: one level (the interpreter counts T-SQL's nesting), savepoints inside
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual void Savepoint(const std::string& name) = 0;
    // Undoes the work since the savepoint, which stays; savepoints made after it are gone.
    virtual void RollbackTo(const std::string& name) = 0;
    virtual void Release(const std::string& name) = 0;

    // ---- the connection
    // Drops a temporary table (a table variable) when it exists.
    virtual void DropTemporaryTable(const std::string& name) = 0;
    // Renames a temporary table (a table variable set aside while a procedure has its own of the
    // same name, and given back after).
    virtual void RenameTemporaryTable(const std::string& from, const std::string& to) = 0;
    // True while the engine holds a transaction open (it may end one by itself on some errors).
    virtual bool InTransaction() = 0;
    // True when a transaction that writes shuts out every other writer until it ends, so no
    // other connection commits meanwhile.
    virtual bool WritersExcluded() const = 0;
    // Rows changed by the last statement that changed rows.
    virtual std::int64_t Changes() = 0;
    // Rows changed by this connection since it was opened (a write sent without waiting counts as
    // one row as it is sent: a number that moves whenever the connection may have changed rows).
    virtual std::uint64_t TotalChanges() const = 0;
    // The identity value the connection's last insert made.
    virtual std::int64_t LastIdentity() = 0;
    // A number that moves when another connection commits to the database; -1 when unknown.
    virtual std::int64_t DataVersion() = 0;
    // True when the back end tells changes to the stored procedures' and functions' texts apart
    // from other commits (ObjectsVersion); otherwise any commit elsewhere (DataVersion) counts.
    virtual bool TracksObjectChanges() const { return false; }
    // A number that moves when a stored procedure or function may have been created, altered or
    // dropped since it was last read (by any connection), costing no round trip to the database.
    // A change another connection commits is seen once its notice has arrived: a lookup that
    // finds no object asks the database again (StoredSource) rather than trusting an earlier miss.
    virtual std::int64_t ObjectsVersion() { return -1; }
    // A number that moves when another connection committed a change to a table whose changes
    // the database counts, costing no round trip (a server's notices); -1 where the back end
    // cannot tell that apart (DataVersion then serves).
    virtual std::int64_t TableChangeNotices() { return -1; }
    // The tables other connections' commits changed, as their notices numbered after `since` up to
    // `upTo` (TableChangeNotices' numbers, all heard already) name them; false where that cannot
    // be told (a notice that names no table, a session opened anew, a file).
    virtual bool TablesChangedByOthers(std::int64_t, std::int64_t, std::vector<std::string>*) { return false; }
    // Of the process's commits that changed rows (CommitCount), those made through this back end;
    // -1 where it does not count them.
    virtual std::int64_t CommitsMade() const { return -1; }
    // Reads what a server sent meanwhile (its notices) when it owes no reply to anything sent;
    // no round trip. Nothing on a file.
    virtual void ReadNoticesAtRest() {}
    // A number that moves when another connection committed rows to any table, counted or not,
    // of a database whose uncounted tables notify too, costing no round trip (a server's notices
    // of other sessions' commits); -1 where the back end hears none.
    virtual std::int64_t OthersWriteNotices() { return -1; }
    // The notices of other connections' commits heard so far on the counted tables' channel and
    // on the uncounted tables' one (false where none are heard), and the texts of those numbered
    // after `since` up to `upTo` on one of them, oldest first (false where one is not known: a
    // session opened anew, more since than are kept). No round trip.
    virtual bool OthersNoticeCounts(std::int64_t* counted, std::int64_t* uncounted) {
        (void)counted, (void)uncounted;
        return false;
    }
    virtual bool OthersNoticeTexts(bool counted, std::int64_t since, std::int64_t upTo, std::vector<std::string>* texts) {
        (void)counted, (void)since, (void)upTo, (void)texts;
        return false;
    }
    // Seconds a statement waits for another connection's lock (0: without end).
    virtual void SetLockTimeout(int seconds) = 0;
    virtual bool ReadOnly() const = 0;
    // "Vosk SQL on <engine and version>" (@@VERSION).
    virtual std::string Version() const = 0;
    // The SQL its statements are written in.
    virtual Dialect SqlDialect() const { return Dialect::Sqlite; }

    // ---- the catalog
    // A table's columns as the layer made them (empty: no such table or view).
    virtual std::vector<ColumnInfo> ReadTableColumns(const std::string& name) = 0;
    // "table", "view" or "index" for an object of the database (temporary tables included), ""
    // when there is none of that name.
    virtual std::string ObjectKind(const std::string& name) = 0;
    // True when the connection holds temporary tables a caller made.
    virtual bool HasTemporaryObjects() = 0;
    // The stored procedures' and functions' texts: "" when there is none of that name.
    virtual std::string StoredSource(const std::string& name) = 0;
    virtual void StoreSource(const std::string& name, bool procedure, const std::string& source) = 0;
    // False when there was none of that name.
    virtual bool DeleteSource(const std::string& name) = 0;
    // The engine's own check of the database: each problem found, none when it is sound.
    virtual std::vector<std::string> CheckIntegrity() = 0;
};

// An object's name without its schema, database and brackets, in lower case ("dbo.[Emp]": "emp").
std::string BareObjectName(const std::string& name);

// The SQLite back end on a database file.
std::unique_ptr<Backend> OpenSqliteBackend(const std::string& path, OpenMode mode);

// Counts a commit that wrote, by any connection of the process to any back end, for
// `CommitCount` and `ThreadCommitCount`: what the process's caches take as a sign to look again.
void NoteCommit();
// The interpreter on a back end; `path` is what Connection::FilePath answers.
std::unique_ptr<Connection> OpenInterpreter(std::unique_ptr<Backend> backend, const std::string& path);

}  // namespace vosk::sql::detail
