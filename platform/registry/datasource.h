// Data source names, as the runtime home's registry keeps them: the key
// SOFTWARE\ODBC\ODBC.INI\<name>, the user's (HKEY_CURRENT_USER) before the machine's, whose
// "Database" (or "DBQ") value is the database: a file's path or a server's connection text
// ("Driver=PostgreSQL;Server=…;Port=…;Database=…;Uid=…"). The home's default source "Vosk" is
// named here when the home's database lives on a server; without a key it is the file vosk.db
// in the home.
#pragma once

#include <optional>
#include <string>

namespace vosk {

// The database `name` stands for in the current runtime home; nullopt when no key names it.
std::optional<std::string> DataSourceDatabase(const std::string& name);

// Names `database` (a file's path or a connection text) as the data source `name` of the
// current runtime home, for every program of the home. An empty `database` removes the name.
// False when the registry cannot be written.
bool SetDataSourceDatabase(const std::string& name, const std::string& database);

}  // namespace vosk
