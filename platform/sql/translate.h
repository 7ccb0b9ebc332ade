// Writes the query statements of the T-SQL tree as SQLite SQL with SQL Server's meaning:
// names without schema and brackets, texts compared without regard to case, date texts
// compared as dates, '+' chosen by operand types, T-SQL functions mapped to the layer's own
// SQL functions (functions.cpp), UPDATE/DELETE with joins rewritten.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/ast.h"
#include "platform/sql/decimal.h"
#include "platform/sql/sql.h"

namespace vosk::sql::detail {

struct ColumnInfo {
    std::string name;
    std::string type;  // declared type, lower case
    bool identity = false;
};

// The SQL a translation is written in: SQLite's (the file back end, with the layer's own
// functions registered in it) or PostgreSQL's (the server back end, with db/postgres/'s
// functions created in the database).
enum class Dialect { Sqlite, Postgres };

// What the translator asks of the database's schema.
class Catalog {
public:
    virtual ~Catalog() = default;
    // The SQL the back end under the catalog runs.
    virtual Dialect SqlDialect() const { return Dialect::Sqlite; }
    // Columns of a table or view (temp tables and table variables included); empty if unknown.
    virtual const std::vector<ColumnInfo>& TableColumns(const std::string& name) = 0;
    virtual bool IsScalarFunction(const std::string& name) = 0;
    // The CREATE FUNCTION … RETURNS TABLE statement of an inline table-valued function.
    virtual const Stmt* TableFunction(const std::string& name) = 0;
    // "table", "view" or "index" for an object of that name; "" when there is none.
    virtual std::string ObjectType(const std::string& name) = 0;
};

// Decimal: an exact type (decimal, numeric, money), whose values in an expression are the doubles
// nearest them. A result column read straight from a column that stores whole units has the
// kind ScaledKind(scale): its integers are divided by 10^scale as they are read.
enum class SqlType { Unknown, Null, Int, Float, Text, Date, Decimal, Scaled };
SqlType TypeOfDeclared(const std::string& decl);
inline SqlType ScaledKind(int scale) {
    return static_cast<SqlType>(static_cast<int>(SqlType::Scaled) + scale);
}
inline int ScaleOfKind(SqlType kind) {
    return static_cast<int>(kind) - static_cast<int>(SqlType::Scaled);
}

struct Translation {
    std::vector<std::string> sql;          // one or more SQLite statements, run in order
    std::vector<std::string> binds;        // per '?N' marker: "@name" of a variable or "?k" of a parameter
    std::vector<std::string> columnNames;  // result columns (queries)
    std::vector<std::string> columnTypes;  // declared types of result columns; "" when unknown
    std::vector<std::string> columnVars;   // per result column: the variable it shows, or
    std::vector<std::string> assignVars;   // SELECT @a = …, @b = …
    bool query = false;                    // returns rows to the caller
    // What a value bound straight into a column must fit, by bind: the narrowest integer type
    // ("" none) and the shortest text length (-1 none) of the columns it is stored in. The engine
    // checks the value as it binds it (Msg 8115, Msg 8152).
    struct StoreCheck {
        std::string intType;
        int textLength = -1;
    };
    std::vector<StoreCheck> storeChecks;
    // A literal read from the run's values ("?L<n>", "?D<n>" binds) was one whose text the
    // translation depends on: the statement cannot serve other values of it.
    bool literalDependent = false;
    // The result's columns, once the engine has built them for a run whose column types do
    // not depend on the batch's variables (null until then). A list once made is never changed,
    // only replaced, so a stream reading it keeps its own.
    mutable std::shared_ptr<const std::vector<vosk::sql::Column>> resultColumns;
    // The kind each of those columns reads as, made with them.
    mutable std::shared_ptr<const std::vector<SqlType>> resultKinds;
    // The columns of the last run whose column types followed the batch's variables, their
    // kinds, and the declared type each variable shown had ("\x01" for one not declared), by
    // column: a run whose variables have those types has those columns.
    mutable std::shared_ptr<const std::vector<vosk::sql::Column>> varColumns;
    mutable std::shared_ptr<const std::vector<SqlType>> varKinds;
    mutable std::vector<std::pair<std::size_t, std::string>> varTypes;
    // Where the value of each of `binds` comes from, read from its text on the first run: a
    // parameter ('p', its number), a literal of the run ('L', its ordinal), or anything else
    // ('-', read through its text on each run).
    // With it, what its StoreCheck lets through unchecked, read once: whole numbers from
    // `lowest` to `highest`, texts of up to `longest` bytes, doubles unless `checksDoubles`.
    // The engine checks any other value as the StoreCheck says.
    struct BindSource {
        char kind = '-';
        bool checksDoubles = false;
        std::size_t number = 0;
        std::int64_t lowest = INT64_MIN, highest = INT64_MAX;
        std::size_t longest = SIZE_MAX;
    };
    mutable std::vector<BindSource> bindSources;
    // The hash of each text of `sql`, made on the first run: the engine finds the prepared
    // statements of a text by it.
    mutable std::vector<std::size_t> sqlHashes;
    // The engine's list of prepared statements for each text of `sql`, remembered on the first
    // run; valid while `preparedGeneration` is the engine cache's (it moves when the cache starts
    // afresh).
    mutable std::vector<void*> preparedLists;
    mutable std::uint64_t preparedGeneration = 0;
    // A scalar (TranslateScalar) whose value follows from its bound values alone: it reads no
    // table, and calls no user function and nothing that reads the clock, the connection or
    // chance. The engine keeps its last value with the values it was bound to, and answers a run
    // with the same values from them.
    bool valueOfBindsOnly = false;
    mutable bool kept = false;
    mutable std::vector<Value> keptBinds;
    mutable Value keptValue;
};

// Translates one statement of kind Select, Insert, Update, Delete, CreateTable, CreateView,
// CreateIndex, Drop (tables, views, indexes), AlterTable, Truncate, DeclareTable. `table`
// replaces the statement's target name when not empty (table variables).
Translation Translate(const Stmt& stmt, Catalog& catalog);
// Translates "SELECT <expr>" for the interpreter's conditions and assignments.
Translation TranslateScalar(const Expr& expr, Catalog& catalog, bool condition);
// A value (SQL text) as stored in column `col`: an exact type rounded to its scale, in whole
// units where the column stores them; other types as they are.
std::string StoredValueSql(const std::string& value, const ColumnInfo& col);
// How a result column of declared type `decl` (as SQLite or the translator gives it) is read:
// ScaledKind(scale) for a column that stores whole units, else TypeOfDeclared.
SqlType KindOfColumn(const std::string& decl);
// SQL Server's type of `op` (+ - * / %) on two exact values (`aInt`, `bInt`: the value is a
// whole number, taken as a decimal of no places).
ExactType ArithmeticResult(const std::string& op, const ExactType& a, bool aInt, const ExactType& b, bool bInt);
// The table name SQLite uses for a T-SQL table name (temp tables and table variables keep
// their '#'/'@').
std::string QuoteName(const std::string& name);

}  // namespace vosk::sql::detail
