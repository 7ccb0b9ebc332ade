// Writes whose results their caller does not read: a caller that writes rows and reads nothing
// of what the writes report (the rows they changed) says so for its calls, and a server back end
// then need not wait for their replies when the calls return.
#pragma once

#include "platform/sql/sql.h"

namespace vosk::sql {

// While it lives, the calls made through `conn` (Execute, ExecuteStatements) inside a transaction
// of the connection may return before the server has answered their writes (a back end that
// sends writes without waiting: PostgreSQL's); the rows they changed are not reported
// (BatchResult::rowsAffected is -1 for a call that left a write unanswered). Their replies are
// read by the next call on the connection that waits for the server (a read, a write whose
// result is read, the commit). A write among them that failed is thrown there, with its own
// number and text, and dooms the transaction: the calls after it were told they had succeeded,
// so it can only be rolled back, and its commit fails with that error. Outside a transaction,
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

// After a call made under UnreadWrites that left its writes unanswered (its rowsAffected -1),
// says that the call's last write must change a row, as a caller that reads the count would
// check: a reply showing it changed none fails the transaction with `error`, as a failed write
// left unanswered does (the next call that waits, and the commit, fail with it). After a call
// whose count was read, the caller checks the count itself, and this does nothing.
void RequireChangedRow(Connection* conn, const Error& error);

}  // namespace vosk::sql
