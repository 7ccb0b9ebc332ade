// Opening a database file, shared by the engine and the data-source code.
#pragma once

#include <memory>
#include <string>

#include "platform/sql/sql.h"

namespace vosk::sql::detail {

// How a database file is opened: an existing file (a missing one is an error naming it), an
// existing file for reading only, or a file made when missing (the schema builder).
enum class OpenMode { Existing, ReadOnly, Create };

std::unique_ptr<Connection> OpenSqlite(const std::string& path, OpenMode mode);

}  // namespace vosk::sql::detail
