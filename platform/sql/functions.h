// Registers the layer's SQL functions (vosk_*) on a SQLite connection.
#pragma once

#include <sqlite3.h>

namespace vosk::sql::detail {

void RegisterBuiltins(sqlite3* db);

}  // namespace vosk::sql::detail
