// Opening the PostgreSQL back end (pg_backend.cpp) on a server named by a connection text.
#pragma once

#include <memory>

#include "platform/sql/backend.h"
#include "platform/sql/pg.h"

namespace vosk::sql::detail {

// Opens a session with the server (Error 4060 naming the data source when it cannot) and makes
// the table of stored procedures' texts when the database has none.
std::unique_ptr<Backend> OpenPgBackend(const PgTarget& target);

}  // namespace vosk::sql::detail
