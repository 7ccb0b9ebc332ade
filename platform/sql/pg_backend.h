// Opening the PostgreSQL back end (pg_backend.cpp) on a server named by a connection text.
#pragma once

#include <memory>

#include "platform/sql/backend.h"
#include "platform/sql/pg.h"

namespace vosk::sql::detail {

// Opens a session with the server (Error 4060 naming the data source when it cannot) and makes
// the table of stored procedures' texts when the database has none.
std::unique_ptr<Backend> OpenPgBackend(const PgTarget& target);

// Reads what the server sent a session taken back from the thread's handed-back ones (ConnectReusing),
// as ReadNotices does, and looks at its socket now whether it listens to notices or not: one the
// server ended meanwhile is opened anew by its next statement (PgSession::ReadAsTakenBack).
void ReadTakenBack(Connection& connection);

}  // namespace vosk::sql::detail
