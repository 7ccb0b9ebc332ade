// The database layer: a connection that accepts T-SQL batches and runs them with SQL Server's
// meaning. The public face uses only std::string (UTF-8) and plain C++ types; the engine behind
// it (SQLite today) stays inside this folder, so a server database can be put behind the same
// Connection later.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vosk::sql {

// One value of a result row or a parameter.
class Value {
public:
    enum class Kind { Null, Integer, Double, Text, Date };

    Value() = default;
    static Value Null() { return Value(); }
    static Value Integer(std::int64_t v) {
        Value r;
        r.kind_ = Kind::Integer;
        r.i_ = v;
        return r;
    }
    static Value Double(double v) {
        Value r;
        r.kind_ = Kind::Double;
        r.d_ = v;
        return r;
    }
    static Value Text(std::string v) {
        Value r;
        r.kind_ = Kind::Text;
        r.s_ = std::move(v);
        return r;
    }
    // A date in the canonical text form "yyyy-mm-dd hh:mm:ss.fff".
    static Value Date(std::string canonical) {
        Value r;
        r.kind_ = Kind::Date;
        r.s_ = std::move(canonical);
        return r;
    }
    // A date from an OLE Automation date (days since 1899-12-30).
    static Value FromOleDate(double date);
    // An exact decimal: `units` at `scale` places (0 to 38), to 38 digits. To readers it is a
    // Double (AsDouble the nearest double); AsText writes it exactly, and IsExact, Units and
    // Scale give it whole. A decimal variable or parameter holds its value so.
    static Value Exact(__int128 units, int scale);

    Kind kind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsExact() const { return scale_ >= 0; }
    __int128 Units() const;
    int Scale() const { return scale_; }
    std::int64_t AsInteger() const;
    double AsDouble() const;
    // Text as the command-line tool and the recordset show it: NULL is empty, dates
    // "yyyy-mm-dd hh:mm:ss.fff", doubles in their shortest exact form.
    std::string AsText() const;
    // The text of a Text or Date value as held, without a copy (empty for other kinds).
    const std::string& TextRef() const { return s_; }
    // The OLE Automation date of a date value (or of a text that reads as a date); 0 otherwise.
    double AsOleDate() const;

    // Set in place, keeping the text's storage: a reader that fills one row again and again
    // allocates nothing for a text no longer than the one it replaces.
    void SetNull() { Set(Kind::Null, 0, 0); }
    void SetInteger(std::int64_t v) { Set(Kind::Integer, v, 0); }
    void SetDouble(double v) { Set(Kind::Double, 0, v); }
    // `kind` is Text or Date (canonical form).
    void SetText(Kind kind, std::string_view text) {
        Set(kind, 0, 0);
        s_.assign(text);
    }

    bool operator==(const Value& o) const {
        return kind_ == o.kind_ && scale_ == o.scale_ && i_ == o.i_ && d_ == o.d_ && s_ == o.s_;
    }

private:
    void Set(Kind kind, std::int64_t i, double d) {
        kind_ = kind;
        scale_ = -1;
        wide_ = false;
        i_ = i;
        d_ = d;
        s_.clear();
    }
    Kind kind_ = Kind::Null;
    // An exact decimal's scale (-1: none); its units are i_, or (past 64 bits) the 16 bytes of s_.
    std::int8_t scale_ = -1;
    bool wide_ = false;
    std::int64_t i_ = 0;
    double d_ = 0;
    std::string s_;
};

struct Column {
    std::string name;
    std::string type;  // declared type in lower case ("int", "varchar(20)", "datetime"), or ""
};

struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

struct BatchResult {
    std::vector<ResultSet> resultSets;
    std::int64_t rowsAffected = -1;           // of the last data-changing statement; -1 when none ran
    std::vector<std::string> messages;        // PRINT output
    std::optional<std::int32_t> returnValue;  // of a {? = call …} or a top-level RETURN
};

// A failed statement. `number` follows SQL Server's message numbers where one fits (208 unknown
// object, 207 unknown column, 2627 duplicate key, 2812 unknown procedure, 102 syntax, 50000
// RAISERROR); `state` is an ODBC SQLSTATE.
class Error : public std::runtime_error {
public:
    Error(int number, std::string state, const std::string& message)
        : std::runtime_error(message), number(number), state(std::move(state)) {}
    int number;
    std::string state;
};

// The rows of a batch, read one at a time. A batch of one query is read from the engine as it
// steps: only the current row is held, and nothing runs ahead of the reader. Any other batch
// (several statements, control flow, procedure calls) runs whole first, with the batch's rules
// for errors and transactions, and its result sets are read from memory.
//
// A stream may stay open while the same connection runs other batches. Before anything there
// changes the database (a data change, a schema change, a transaction's begin, commit or
// rollback) or the connection closes, each open stream reads its remaining rows into memory,
// so it goes on with the rows as they stood when it was opened. A failure while stepping
// (another process's lock past the time-out, a value that fails to convert) is thrown by the
// Next that meets it, and the stream ends there; rows read before it stay read.
class RowStream {
public:
    virtual ~RowStream() = default;
    // Columns of the current result set; empty when the batch gave none.
    virtual const std::vector<Column>& Columns() const = 0;
    // Steps to the next row of the current result set: false at its end. Throws Error.
    virtual bool Next() = 0;
    // The current row, valid after Next answered true and until the next call of the stream.
    virtual const std::vector<Value>& Row() const = 0;
    // The current row handed over to the caller (a stream stepping its statement gives up its
    // own; one read from memory gives a copy). Row() is undefined after it until the next Next.
    virtual std::vector<Value> TakeRow() { return Row(); }
    // The column list kept with the prepared statement: the same object on every run of the
    // statement while its columns stay as they are, a new one once they change (a table altered
    // under it). A caller may key what it derives from the columns on it. Null when this
    // result's columns are its own.
    virtual std::shared_ptr<const std::vector<Column>> KeptColumns() const { return nullptr; }
    // Moves to the batch's next result set (before its first row); false when there is none.
    virtual bool NextResultSet() = 0;
    // Stands before the first row of the current result set again. A streamed query runs
    // again (its rows as they are now); a result held in memory starts over. False when the
    // query cannot run again (its connection is closed). Throws Error.
    virtual bool Rewind() = 0;
    // The RETURN value of a "{? = call …}" batch.
    virtual std::optional<std::int32_t> ReturnValue() const = 0;
    // Ends the reading early; the stream answers no more rows.
    virtual void Close() = 0;
};

class Connection;

// What a procedure written in C++ receives: its arguments in order (named arguments by
// their name, lower case, without '@'), the connection to run SQL on, and room for its
// result sets and return value.
struct ProcedureCall {
    std::string name;
    std::vector<Value> args;
    std::vector<std::string> argNames;  // "" for positional arguments
    Connection* connection = nullptr;
    std::vector<ResultSet> resultSets;
    std::int32_t returnValue = 0;
    // Output parameters the procedure sets, by position in `args`.
    std::vector<std::pair<std::size_t, Value>> outputs;
};
using Procedure = std::function<void(ProcedureCall&)>;
using ScalarFunction = std::function<Value(const std::vector<Value>&)>;

// Registers a procedure or scalar function for every connection of this process. Names are
// case-insensitive and may carry a "dbo." prefix. A stored T-SQL procedure of the same name
// in a database wins over a registered one.
void RegisterProcedure(const std::string& name, Procedure proc);
void RegisterFunction(const std::string& name, ScalarFunction fn);

class Connection {
public:
    virtual ~Connection() = default;
    // Runs a T-SQL batch. `params` bind the '?' markers of the text in order. Throws Error.
    virtual BatchResult Execute(const std::string& batch, const std::vector<Value>& params = {}) = 0;
    // Runs a batch for its rows, read one at a time (RowStream). Errors found before the first
    // row (syntax, unknown names, a failing statement of a batch run whole) are thrown here.
    virtual std::unique_ptr<RowStream> Query(const std::string& batch, const std::vector<Value>& params = {}) = 0;
    virtual void BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual int TransactionCount() const = 0;
    // Seconds a statement may wait for another process's lock; 0 waits without end.
    virtual void SetQueryTimeout(int seconds) = 0;
    // The database file's path, or the server's connection as a text; held by the connection
    // for its whole life (asked on every look at the tables' change counts: no copy).
    virtual const std::string& FilePath() const = 0;
    // Checks the whole database file (pages, indexes and the order of keys under the layer's
    // collation). Returns the problems found, none for a sound database.
    virtual std::vector<std::string> CheckIntegrity() = 0;
    // True when nothing of a caller's work is left on the connection (no transaction, no
    // stream still reading, no temporary table or cursor), so another caller may take it over.
    virtual bool Idle() const { return TransactionCount() == 0; }
    // A number no other connection of this process has or had.
    virtual std::uint64_t Serial() const { return 0; }
    // Rows this connection inserted, updated or deleted and schema changes it made, so far,
    // counted as each statement runs (committed or not). Costs no call into the database.
    virtual std::uint64_t ChangesMade() const { return 0; }
    // Moves when another connection, of this process or another, commits to the database file
    // (SQLite's data version); -1 where it cannot be read. Costs a statement.
    virtual std::int64_t OthersDataVersion() { return -1; }

    // ------------------------------------------------------------------ statements as one batch
    // One statement of ExecuteStatements: a batch text and the values of its '?' markers.
    struct Statement {
        std::string text;
        std::vector<Value> params;
    };
    // Runs the statements in order as one batch in a transaction of its own, each as Execute
    // would run it with its own values (a text seen before is neither parsed nor prepared again).
    // The statements do not begin or end transactions themselves. A failure ends the batch and
    // is thrown as Error: a transaction the batch began is rolled back whole; inside one the
    // caller holds, the batch's own work is undone and the caller's transaction stays open with
    // the work it had before. The result is the batch's (result sets in the statements' order).
    virtual BatchResult ExecuteStatements(const std::vector<Statement>& statements) = 0;
};

// Write transactions committed to any database file by the connections of this process so far:
// by every thread, and by the calling thread. Each is counted when its commit has taken place.
std::uint64_t CommitCount();
std::uint64_t ThreadCommitCount();

// Opens a connection. `target` is a data source name, "DSN=name[;…]", or a connection text
// "Driver=SQLite;Database=PATH[;ReadOnly=Yes]". Throws Error when the source is unknown or
// cannot be opened: a database file that does not exist is an error naming it, except for the
// default source "Vosk" when nothing else names it, whose file in the runtime home is built
// from the schema on first use.
std::unique_ptr<Connection> Connect(const std::string& target);
// As Connect, but the default source's file is never built: a missing one is an error too.
std::unique_ptr<Connection> ConnectExisting(const std::string& target);
// As Connect, but takes over a connection this thread handed back with ReleaseConnection for
// the same target, when it still opens the same database file: opening a connection reads the
// database's whole schema, a cost a caller that opens one for each small step would pay again
// and again. A connection taken over keeps what it cached of the schema and its statements.
std::unique_ptr<Connection> ConnectReusing(const std::string& target);
// Hands a connection back for ConnectReusing of `target` on this thread. One that is not Idle
// is closed instead; so are the oldest when more than a few are waiting.
void ReleaseConnection(const std::string& target, std::unique_ptr<Connection> conn);

// Data source names. A resolver maps a name to its database file; the layer asks the
// registered resolver first (the registry's ODBC data-source keys), then the runtime home's
// default source "Vosk" (file vosk.db in the runtime home, the folder every program of the
// installation shares: $VOSK_HOME, else $XDG_DATA_HOME/vosk, else ~/.local/share/vosk).
using DsnResolver = std::function<std::optional<std::string>(const std::string& name)>;
void SetDsnResolver(DsnResolver resolver);
std::string RuntimeHomeDir();
std::string DefaultDatabasePath();
constexpr const char* kDefaultDsn = "Vosk";

// Splits a script into its batches at lines reading GO (Connection::Execute does the same).
std::vector<std::string> SplitBatches(const std::string& script);

// Builds a fresh database at `path` from the schema files (SchemaDir()/*.sql, run in name
// order, each split into batches at lines reading GO); an existing file is replaced. `only`
// limits the build to the named files (an empty list: all of them).
void CreateDatabase(const std::string& path, const std::vector<std::string>& only = {});
// Makes an empty database at `path` (no schema), replacing an existing file.
void CreateEmptyDatabase(const std::string& path);
// The schema folder: $VOSK_DB_SCHEMA, else the source tree's db/schema.
std::string SchemaDir();

// Dates: canonical text "yyyy-mm-dd hh:mm:ss.fff" from SQL Server's accepted date texts
// ("01/31/2024", "1/31/24", "2024-01-31", "20240131", "Jan 31 2024 10:00AM", with or without
// a time). Two-digit years below 50 are 20yy. Returns nullopt for a text that is no date.
std::optional<std::string> ParseDateText(const std::string& text);
double CanonicalDateToOle(const std::string& canonical);
std::string OleToCanonicalDate(double date);

}  // namespace vosk::sql
