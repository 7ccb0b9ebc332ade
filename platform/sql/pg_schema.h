// Writes the T-SQL schema statements the layer parses (CREATE TABLE, CREATE INDEX and the keys
// ALTER TABLE … ADD CONSTRAINT makes, ALTER TABLE … ADD columns, DROP TABLE/INDEX) as
// PostgreSQL DDL with SQL Server's meaning:
// - texts are of the case-blind collation vosk_ci (db/postgres), and a key or index on a text
//   column is on CAST(column AS bpchar), a padded text, whose comparisons leave trailing blanks
//   out, so keys ignore them as comparisons do (an equality written on the same expression is
//   served by the index); in a database made before, on vosk_rtrim(column);
// - money is numeric(19,4), datetime timestamp(3), uniqueidentifier uuid, bit smallint;
//   IDENTITY is an identity column that also takes explicit values;
// - names are folded to lower case and quoted (T-SQL's names ignore case).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/sql/ast.h"
#include "platform/sql/translate.h"

namespace vosk::sql::detail {

// The PostgreSQL type of a T-SQL type ("varchar(20)", "money", "decimal(9,2)"); Error 40000
// for one the layer has no counterpart for.
std::string PgTypeOf(const std::string& tsqlType);
// True for the T-SQL text types (char, varchar, nchar, nvarchar, text, ntext).
bool IsTextType(const std::string& tsqlType);
// A T-SQL name as PostgreSQL's quoted identifier (lower case).
std::string PgName(const std::string& name);

class PgSchemaWriter {
public:
    // `paddedKeys`: text keys on padded texts; false for a database whose keys are still on
    // vosk_rtrim (db/postgres/070_padded_keys.sql brings one up to date).
    explicit PgSchemaWriter(bool paddedKeys = true) : padded_(paddedKeys) {}
    // The PostgreSQL statements for one schema statement, in order; none for a statement that
    // needs nothing on the server (a FOREIGN KEY or CHECK constraint is not enforced, as on
    // SQLite). Error 40000 for a statement it does not write.
    // `temporary` makes a table a temporary one whatever its name (a table variable).
    std::vector<std::string> Write(const Stmt& s, bool temporary = false);
    // Takes a table's columns as they stand in the database (an index made later is on the
    // trimmed texts of its text columns).
    void Know(const std::string& table, const std::vector<ColumnInfo>& columns);

private:
    std::string IndexColumn(const std::string& table, const std::string& column) const;
    // Each table's columns and their T-SQL types, as the statements written so far made them.
    std::map<std::string, std::map<std::string, std::string>> tables_;
    bool padded_;
};

}  // namespace vosk::sql::detail
