// Writes whose results their caller does not read: a caller that writes rows and reads nothing
// of what the writes report (the rows they changed) says so for its calls, and a server back end
// then need not wait for their replies when the calls return.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sql/sql.h"

namespace vosk::sql {

// While it lives, the calls made through `conn` (Execute, ExecuteStatements) inside a transaction
// of the connection may return before the server has answered their writes (a back end that
// sends writes without waiting: PostgreSQL's); the rows they changed are not reported
// (BatchResult::rowsAffected is -1 for a call that left a write unanswered). Their replies are
// read by the next call on the connection that waits for the server (a read, a write whose
// result is read, the commit). A write among them that failed is thrown there, with its own
// number and text, and dooms the transaction: the calls after it were told they had succeeded,
// so it can only be rolled back, and its commit fails with that error. The caller ends its
// transaction on any failure, so a server sends these writes without a savepoint each, and one
// that fails dooms the transaction even when its own call hears of it. Outside a transaction,
// and on a database file, the calls run as without it. Guards may nest.
class UnreadWrites {
public:
    explicit UnreadWrites(Connection* conn);
    ~UnreadWrites();
    UnreadWrites(const UnreadWrites&) = delete;
    UnreadWrites& operator=(const UnreadWrites&) = delete;

private:
    Connection* conn_;
};

// As conn.Query, for a batch of one query whose rows the caller reads later. A server back end
// sends it at once, after what was sent before it, and reads its reply with whatever waits next
// (the same round trip): the query costs no wait of its own. Its rows are those of the query
// where it stands among the calls on the connection (a write made after it is not seen by it),
// also when they are read after the transaction ended. Inside a transaction a failure the server
// meets running it is thrown by the stream's first Next, with the query's own number and text, and
// the transaction goes on or ends as it would have with the query failing in its place; outside
// one it runs as a unit of its own (its own implicit transaction), so its failure, thrown by its
// first Next, touches nothing sent after it. Errors found before it runs (its text, unknown names)
// are thrown here, as Query throws them; a text the connection never ran is run at once. On a
// database file it is Query (its rows are read as the stream is first stepped).
std::unique_ptr<RowStream> QueryAhead(Connection& conn, const std::string& batch,
                                      const std::vector<Value>& params = {});

// While it lives, inside an UnreadWrites guard on `conn`, each UPDATE the calls leave unanswered
// must change a row, as a caller reading the count would check (a record's update): a server
// checks it as the update runs, and one that changed none fails with `error` and dooms the
// transaction as any unanswered write's failure does (heard by the next call that waits; the
// COMMIT sent after it does not take place). An update whose count the call reports (on a file,
// outside UnreadWrites, one that had to wait) is the caller's to check. Not nested.
class RequireChangedRows {
public:
    RequireChangedRows(Connection* conn, const Error& error);
    ~RequireChangedRows();
    RequireChangedRows(const RequireChangedRows&) = delete;
    RequireChangedRows& operator=(const RequireChangedRows&) = delete;

private:
    Connection* conn_;
    Error error_;
};

}  // namespace vosk::sql
