// The SQLite back end: a database file opened with SQLite, its statements prepared, bound and
// stepped for the interpreter, SQLite's errors mapped to SQL Server's numbers, the catalog read
// from sqlite_master and the layer's own table of stored procedures.
#include <sqlite3.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "platform/sql/backend.h"
#include "platform/sql/decimal.h"
#include "platform/sql/functions.h"

namespace vosk::sql {
namespace detail {
namespace {

std::atomic<std::uint64_t> g_commits{0};
thread_local std::uint64_t t_commits = 0;
// SQLite's default: the log is copied back into the database once it holds this many pages.
constexpr int kAutoCheckpointFrames = 1000;

sqlite3_stmt* Raw(BackendStatement* st) {
    return reinterpret_cast<sqlite3_stmt*>(st);
}

Error MapError(int rc, const std::string& msg) {
    int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return Error(1222, "HYT00", "Lock request time out period exceeded.");
    auto after = [&](const char* prefix) { return msg.substr(std::strlen(prefix)); };
    if (msg.rfind("no such table: ", 0) == 0)
        return Error(208, "42S02", "Invalid object name '" + after("no such table: ") + "'.");
    if (msg.rfind("no such column: ", 0) == 0)
        return Error(207, "42S22", "Invalid column name '" + after("no such column: ") + "'.");
    if (msg.rfind("ambiguous column name: ", 0) == 0)
        return Error(209, "42000", "Ambiguous column name '" + after("ambiguous column name: ") + "'.");
    if (msg.rfind("UNIQUE constraint failed: ", 0) == 0)
        return Error(2627, "23000",
                     "Violation of PRIMARY KEY or UNIQUE constraint. Cannot insert duplicate key (" +
                         after("UNIQUE constraint failed: ") + ").");
    if (msg.rfind("NOT NULL constraint failed: ", 0) == 0) {
        std::string col = after("NOT NULL constraint failed: ");
        std::string table;
        if (auto dot = col.find('.'); dot != std::string::npos) {
            table = col.substr(0, dot);
            col = col.substr(dot + 1);
        }
        return Error(515, "23000",
                     "Cannot insert the value NULL into column '" + col + "', table '" + table +
                         "'; column does not allow nulls.");
    }
    if (msg.find("already exists") != std::string::npos) {
        // table "X" already exists / index X already exists
        std::string name = msg.substr(0, msg.find(" already exists"));
        name = name.substr(name.find(' ') + 1);
        if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
        return Error(2714, "42S01", "There is already an object named '" + name + "' in the database.");
    }
    if (msg.rfind("Conversion failed", 0) == 0) return Error(241, "22018", msg);
    if (msg.rfind("Divide by zero", 0) == 0) return Error(8134, "22012", msg);
    // An error the layer's own functions raise carries its number in front: "#8115 text".
    if (msg.size() > 2 && msg[0] == '#' && std::isdigit(static_cast<unsigned char>(msg[1]))) {
        size_t sp = msg.find(' ');
        int number = std::atoi(msg.c_str() + 1);
        return Error(number, "42000", sp == std::string::npos ? msg : msg.substr(sp + 1));
    }
    if (primary == SQLITE_READONLY)
        return Error(3906, "25000", "Failed to update database because the database is read-only.");
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        return Error(824, "HY000",
                     "The database file is damaged or is not a database (" + msg +
                         "); vosk-sql --check reports what is wrong.");
    if (primary == SQLITE_FULL) return Error(1105, "HY000", "Could not allocate space: the disk is full.");
    if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)
        return Error(823, "HY000", "The operating system returned an error on the database file: " + msg + ".");
    if (primary == SQLITE_NOMEM || msg == "string or blob too big" || primary == SQLITE_TOOBIG)
        return Error(701, "HY000", "There is insufficient memory to run this query.");
    if (primary == SQLITE_INTERRUPT) return Error(3617, "HY008", "The query was cancelled.");
    if (msg == "parser stack overflow" || msg.rfind("Expression tree is too large", 0) == 0 ||
        msg.rfind("too many terms in compound SELECT", 0) == 0 || msg.rfind("too many FROM clause terms", 0) == 0)
        return Error(191, "42000",
                     "Some part of your SQL statement is nested too deeply. Rewrite the query or break it "
                     "up into smaller queries.");
    if (msg == "incomplete input" || msg.find(": syntax error") != std::string::npos ||
        msg.rfind("unrecognized token", 0) == 0) {
        std::string near = msg.rfind("near \"", 0) == 0 ? msg.substr(6, msg.find('"', 6) - 6) : "end of statement";
        return Error(102, "42000", "Incorrect syntax near '" + near + "'.");
    }
    if (msg.rfind("no such function: ", 0) == 0)
        return Error(195, "42000", "'" + after("no such function: ") + "' is not a recognized built-in function name.");
    if (msg.rfind("wrong number of arguments to function ", 0) == 0) {
        std::string fn = after("wrong number of arguments to function ");
        if (fn.size() > 2 && fn.compare(fn.size() - 2, 2, "()") == 0) fn.resize(fn.size() - 2);
        return Error(174, "42000", "The " + fn + " function requires a different number of arguments.");
    }
    if (msg.rfind("no such index: ", 0) == 0)
        return Error(3701, "42S02",
                     "Cannot drop the index '" + after("no such index: ") +
                         "', because it does not exist or you do not have permission.");
    if (msg.find(" values for ") != std::string::npos && msg.find(" columns") != std::string::npos) {
        // "N values for M columns": an INSERT whose SELECT gives a different number of columns
        long values = std::atol(msg.c_str());
        long columns = std::atol(msg.c_str() + msg.find(" values for ") + 12);
        if (values < columns)
            return Error(120, "21S01",
                         "The select list for the INSERT statement contains fewer items than the insert "
                         "list. The number of SELECT values must match the number of INSERT columns.");
        return Error(121, "21S01",
                     "The select list for the INSERT statement contains more items than the insert list. "
                     "The number of SELECT values must match the number of INSERT columns.");
    }
    if (msg.find(" columns but ") != std::string::npos && msg.find(" values were supplied") != std::string::npos)
        return Error(213, "21S01", "Column name or number of supplied values does not match table definition.");
    if (msg.find("do not have the same number of result columns") != std::string::npos)
        return Error(205, "21S01",
                     "All queries combined using a UNION, INTERSECT or EXCEPT operator must have an equal "
                     "number of expressions in their target lists.");
    if (msg.rfind("all VALUES must have the same number of terms", 0) == 0)
        return Error(10709, "42000",
                     "The number of columns for each row in a table value constructor must be the same.");
    if (msg.rfind("sub-select returns ", 0) == 0 || msg.rfind("row value misused", 0) == 0)
        return Error(116, "42000",
                     "Only one expression can be specified in the select list when the subquery is not "
                     "introduced with EXISTS.");
    if (msg.rfind("misuse of aggregate", 0) == 0 || msg.rfind("misuse of window function", 0) == 0)
        return Error(147, "42000",
                     "An aggregate may not appear in the WHERE clause unless it is in a subquery contained "
                     "in a HAVING clause or a select list, and the column being aggregated is an outer "
                     "reference.");
    if (msg.find("is not in an aggregate") != std::string::npos || msg.rfind("a GROUP BY clause is required", 0) == 0)
        return Error(8121, "42000",
                     "Column is invalid in the HAVING clause because it is not contained in either an "
                     "aggregate function or the GROUP BY clause.");
    if (msg.rfind("ORDER BY term out of range", 0) == 0 || msg.rfind("GROUP BY term out of range", 0) == 0 ||
        msg.find("ORDER BY term does not match any column in the result set") != std::string::npos)
        return Error(108, "42000",
                     "The ORDER BY position number is out of range of the number of items in the select list.");
    if (msg.rfind("duplicate column name: ", 0) == 0)
        return Error(2705, "42S21",
                     "Column names in each table must be unique. Column name '" + after("duplicate column name: ") +
                         "' is specified more than once.");
    if (msg.rfind("cannot modify ", 0) == 0 && msg.find(" because it is a view") != std::string::npos) {
        std::string view = msg.substr(14, msg.find(" because it is a view") - 14);
        return Error(4403, "42000",
                     "The view '" + view +
                         "' cannot be changed: only a view of one table showing that table's own columns "
                         "takes INSERT, UPDATE and DELETE in this database.");
    }
    if (msg.rfind("use DROP VIEW to delete view ", 0) == 0)
        return Error(3705, "42000",
                     "Cannot use DROP TABLE with '" + after("use DROP VIEW to delete view ") +
                         "' because it is a view. Use DROP VIEW.");
    if (msg.rfind("use DROP TABLE to delete table ", 0) == 0)
        return Error(3705, "42000",
                     "Cannot use DROP VIEW with '" + after("use DROP TABLE to delete table ") +
                         "' because it is a table. Use DROP TABLE.");
    if (msg == "integer overflow")
        return Error(8115, "22003", "Arithmetic overflow error converting expression to data type bigint.");
    if (msg.rfind("too many SQL variables", 0) == 0)
        return Error(8003, "42000",
                     "The incoming request has too many parameters. The server supports a maximum of 32766 "
                     "parameters.");
    if (msg.rfind("too many columns", 0) == 0)
        return Error(1702, "42000", "CREATE TABLE failed because the table has too many columns.");
    // Anything else the engine refuses is named as its own, with SQL Server's number for a
    // statement that could not be prepared.
    return Error(8180, "42000", "Statement(s) could not be prepared: " + msg + ".");
}

class SqliteBackend final : public Backend {
public:
    // OpenMode::Create: a missing file becomes a new, empty database (only the schema builder
    // asks for that); otherwise a missing file is an error naming it. A file this process may
    // not write, or one asked for with OpenMode::ReadOnly, is opened for reading only.
    SqliteBackend(const std::string& path, OpenMode mode) {
        // Every use of the handle holds the interpreter's own lock, so SQLite's lock around each
        // of its calls is left out: a row read costs a few calls per column.
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (mode == OpenMode::Create ? SQLITE_OPEN_CREATE : 0);
        if (mode != OpenMode::Create) {
            if (::access(path.c_str(), F_OK) != 0)
                throw Error(4060, "08001",
                            "Cannot open database \"" + path + "\" requested by the login: the file does not exist.");
            if (mode == OpenMode::ReadOnly || ::access(path.c_str(), W_OK) != 0) {
                flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
                readOnly_ = true;
            }
        }
        // SQLite counts its memory under a global lock on every allocation unless told not to;
        // nothing here reads those counts. Only possible before SQLite's first use in the process.
        static const bool noMemoryCounts = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
        (void)noMemoryCounts;
        int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw Error(4060, "08001", "Cannot open database \"" + path + "\" requested by the login: " + msg);
        }
        try {
            Setup();
        } catch (...) {
            // the destructor does not run for a half-built object: the handle is closed here
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw;
        }
    }

    ~SqliteBackend() override {
        for (auto* kept : {&kept_, &savepoints_, &releases_})
            for (auto& [text, st] : *kept) sqlite3_finalize(st);
        sqlite3_finalize(tempCheck_);
        sqlite3_finalize(dataVersion_);
        sqlite3_finalize(tableInfo_);
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }

    void Attach(BackendHost* host) override { host_ = host; }

    // ---- prepared statements
    BackendStatement* Prepare(const std::string& sql) override {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                                    nullptr);
        if (rc != SQLITE_OK) throw MapError(rc, sqlite3_errmsg(db_));
        return reinterpret_cast<BackendStatement*>(st);
    }
    void Finalize(BackendStatement* st) noexcept override { sqlite3_finalize(Raw(st)); }
    void Reset(BackendStatement* st, bool clearBindings) noexcept override {
        sqlite3_reset(Raw(st));
        if (clearBindings) sqlite3_clear_bindings(Raw(st));
    }
    int ParameterCount(BackendStatement* st) override { return sqlite3_bind_parameter_count(Raw(st)); }
    void Bind(BackendStatement* bst, int i, const Value& v, bool copy) override {
        sqlite3_stmt* st = Raw(bst);
        switch (v.kind()) {
            case Value::Kind::Null:
                sqlite3_bind_null(st, i);
                break;
            case Value::Kind::Integer:
                sqlite3_bind_int64(st, i, v.AsInteger());
                break;
            case Value::Kind::Double:
                sqlite3_bind_double(st, i, v.AsDouble());
                break;
            default: {
                // a text or a date: its text as held
                const std::string& s = v.TextRef();
                sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
            }
        }
    }
    bool Step(BackendStatement* st) override {
        const int rc = sqlite3_step(Raw(st));
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw MapError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
    }
    int ColumnCount(BackendStatement* st) override { return sqlite3_column_count(Raw(st)); }
    std::string ColumnName(BackendStatement* st, int c) override {
        const char* name = sqlite3_column_name(Raw(st), c);
        return name ? name : "";
    }
    std::string ColumnDeclaredType(BackendStatement* st, int c) override {
        const char* decl = sqlite3_column_decltype(Raw(st), c);
        return decl ? decl : "";
    }
    // The column is looked up once (each sqlite3_column_* call looks it up again) and read
    // from its value; the interpreter's lock keeps that value to this thread.
    void ReadColumn(BackendStatement* st, int c, SqlType kind, Value& out) override {
        sqlite3_value* v = sqlite3_column_value(Raw(st), c);
        switch (sqlite3_value_type(v)) {
            case SQLITE_NULL:
                out.SetNull();
                return;
            case SQLITE_INTEGER:
                // a column that stores whole units of its scale reads as its value; other decimal
                // and float values that are whole read as numbers with a fraction all the same
                if (kind >= SqlType::Scaled)
                    out.SetDouble(UnitsToDouble(sqlite3_value_int64(v), ScaleOfKind(kind)));
                else if (kind == SqlType::Float || kind == SqlType::Decimal)
                    out.SetDouble(static_cast<double>(sqlite3_value_int64(v)));
                else
                    out.SetInteger(sqlite3_value_int64(v));
                return;
            case SQLITE_FLOAT:
                out.SetDouble(sqlite3_value_double(v));
                return;
            default: {
                // units past 64 bits (a decimal of more than 18 digits) are a blob
                if (kind >= SqlType::Scaled && sqlite3_value_type(v) == SQLITE_BLOB &&
                    sqlite3_value_bytes(v) == kWideBytes) {
                    out.SetDouble(WideUnitsToDouble(WideFromBytes(static_cast<const unsigned char*>(sqlite3_value_blob(v))),
                                                    ScaleOfKind(kind)));
                    return;
                }
                const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
                std::string_view s(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
                if (kind == SqlType::Date) {
                    // stored dates are already in the canonical form; others are read as dates
                    bool canonical = s.size() == 23 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' &&
                                     s[16] == ':' && s[19] == '.';
                    if (canonical) {
                        out.SetText(Value::Kind::Date, s);
                        return;
                    }
                    auto d = ParseDateText(std::string(s));
                    if (d) {
                        out.SetText(Value::Kind::Date, *d);
                        return;
                    }
                }
                out.SetText(Value::Kind::Text, s);
            }
        }
    }
    bool ReadsOnly(BackendStatement* st) override { return sqlite3_stmt_readonly(Raw(st)) != 0; }

    // ---- transactions
    void Begin() override {
        // the write lock is taken at once: two writers never both read and then deadlock
        static const std::string kBegin = "BEGIN IMMEDIATE";
        RunKept(kBegin);
    }
    void Commit() override {
        static const std::string kCommit = "COMMIT";
        RunKept(kCommit);
    }
    void Rollback() override { Exec("ROLLBACK"); }
    void Savepoint(const std::string& name) override { RunKeptNamed(savepoints_, "SAVEPOINT ", name); }
    void RollbackTo(const std::string& name) override { Exec("ROLLBACK TO " + QuoteName(name)); }
    void Release(const std::string& name) override { RunKeptNamed(releases_, "RELEASE ", name); }

    // ---- the connection
    void DropTemporaryTable(const std::string& name) override { Exec("DROP TABLE IF EXISTS temp." + QuoteName(name)); }
    void RenameTemporaryTable(const std::string& from, const std::string& to) override {
        Exec("ALTER TABLE temp." + QuoteName(from) + " RENAME TO " + QuoteName(to));
    }
    bool InTransaction() override { return !sqlite3_get_autocommit(db_); }
    // BEGIN IMMEDIATE takes the database's one write lock
    bool WritersExcluded() const override { return true; }
    std::int64_t Changes() override { return sqlite3_changes64(db_); }
    std::uint64_t TotalChanges() const override { return static_cast<std::uint64_t>(sqlite3_total_changes64(db_)); }
    std::int64_t LastIdentity() override { return sqlite3_last_insert_rowid(db_); }
    std::int64_t DataVersion() override {
        if (!dataVersion_ && sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &dataVersion_, nullptr) != SQLITE_OK)
            return -1;
        std::int64_t version = -1;
        if (sqlite3_step(dataVersion_) == SQLITE_ROW) version = sqlite3_column_int64(dataVersion_, 0);
        sqlite3_reset(dataVersion_);
        return version;
    }
    void SetLockTimeout(int seconds) override {
        lockTimeoutMs_ = seconds <= 0 ? -1 : static_cast<std::int64_t>(seconds) * 1000;
        sqlite3_busy_handler(db_, &SqliteBackend::WaitForLock, this);
    }
    bool ReadOnly() const override { return readOnly_; }
    std::string Version() const override { return "Vosk SQL on SQLite " + std::string(sqlite3_libversion()); }

    // ---- the catalog
    std::vector<ColumnInfo> ReadTableColumns(const std::string& rawName) override {
        std::vector<ColumnInfo> cols;
        std::vector<size_t> integerKeys;
        // The one statement that reads a table's columns is kept prepared: a connection's first
        // queries ask for dozens of tables, one after another (SQLite prepares it again itself
        // when the schema changes).
        if (!tableInfo_)
            sqlite3_prepare_v3(db_, "SELECT name, type, pk FROM pragma_table_info(?1)", -1, SQLITE_PREPARE_PERSISTENT,
                               &tableInfo_, nullptr);
        sqlite3_stmt* st = tableInfo_;
        if (st) {
            sqlite3_bind_text(st, 1, rawName.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) {
                ColumnInfo c;
                c.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                std::string type =
                    sqlite3_column_text(st, 1) ? reinterpret_cast<const char*>(sqlite3_column_text(st, 1)) : "";
                c.identity = (type == "INTEGER" && sqlite3_column_int(st, 2) > 0);
                if (c.identity) integerKeys.push_back(cols.size());
                c.type = Lower(type);
                auto idp = c.type.find(" identity");
                if (idp != std::string::npos) {
                    c.identity = true;
                    c.type = c.type.substr(0, idp);
                }
                if (c.type == "integer" && c.identity) c.type = "int";
                cols.push_back(std::move(c));
            }
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
        // SQLite reports any single integer key as INTEGER; only the layer's IDENTITY keys are
        // AUTOINCREMENT, and a plain INTEGER key (a table made before int was written for it)
        // takes its values as given
        if (!integerKeys.empty() && !DeclaredWith(rawName, "AUTOINCREMENT"))
            for (size_t k : integerKeys) cols[k].identity = false;
        return cols;
    }
    std::string ObjectKind(const std::string& name) override {
        return LookUpText(
            "SELECT type FROM sqlite_temp_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table','view','index') "
            "UNION ALL SELECT type FROM main.sqlite_master WHERE name = ?1 COLLATE NOCASE "
            "AND type IN ('table','view','index')",
            name);
    }
    bool HasTemporaryObjects() override {
        // a temporary table a caller made (the catalog view aside) would stay for the next one
        if (!tempCheck_ && sqlite3_prepare_v2(db_, "SELECT count(*) FROM temp.sqlite_master WHERE name <> 'sysobjects'",
                                              -1, &tempCheck_, nullptr) != SQLITE_OK)
            return true;
        bool none = sqlite3_step(tempCheck_) == SQLITE_ROW && sqlite3_column_int(tempCheck_, 0) == 0;
        sqlite3_reset(tempCheck_);
        return !none;
    }
    std::string StoredSource(const std::string& name) override {
        return LookUpText("SELECT source FROM vosk_procedures WHERE name = ?1", name);
    }
    void StoreSource(const std::string& name, bool procedure, const std::string& source) override {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO vosk_procedures (name, kind, source) VALUES (?1, ?2, ?3)", -1, &st,
                           nullptr);
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, procedure ? "procedure" : "function", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, source.c_str(), -1, SQLITE_TRANSIENT);
        int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) throw MapError(rc, sqlite3_errmsg(db_));
    }
    bool DeleteSource(const std::string& name) override {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "DELETE FROM vosk_procedures WHERE name = ?1", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) throw MapError(rc, sqlite3_errmsg(db_));
        return sqlite3_changes(db_) != 0;
    }
    std::vector<std::string> CheckIntegrity() override {
        std::vector<std::string> problems;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &st, nullptr);
        if (rc != SQLITE_OK) throw MapError(rc, sqlite3_errmsg(db_));
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            std::string line = t ? reinterpret_cast<const char*>(t) : "";
            if (line != "ok") problems.push_back(line);
        }
        if (rc != SQLITE_DONE) {
            std::string msg = sqlite3_errmsg(db_);
            sqlite3_finalize(st);
            throw MapError(rc, msg);
        }
        sqlite3_finalize(st);
        return problems;
    }

private:
    void Exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "";
            sqlite3_free(err);
            throw MapError(sqlite3_extended_errcode(db_), msg);
        }
    }

    // Runs a statement of no rows that the connection runs again and again (a transaction's
    // begin and end, a savepoint), kept prepared.
    void RunKept(const std::string& sql) {
        auto it = kept_.find(sql);
        if (it == kept_.end()) it = KeepPrepared(kept_, sql, sql);
        StepKept(it->second);
    }
    // The same for a savepoint's statement (`verb` and the quoted name), kept by the name alone:
    // a batch's savepoint is made and let go for each of its runs, and the name is all that varies.
    void RunKeptNamed(std::unordered_map<std::string, sqlite3_stmt*>& kept, const char* verb, const std::string& name) {
        auto it = kept.find(name);
        if (it == kept.end()) it = KeepPrepared(kept, name, verb + QuoteName(name));
        StepKept(it->second);
    }
    std::unordered_map<std::string, sqlite3_stmt*>::iterator KeepPrepared(
        std::unordered_map<std::string, sqlite3_stmt*>& kept, const std::string& key, const std::string& sql) {
        if (kept.size() >= 64) {
            // many savepoints' names: start afresh
            for (auto& [text, st] : kept) sqlite3_finalize(st);
            kept.clear();
        }
        return kept.emplace(key, Raw(Prepare(sql))).first;
    }
    void StepKept(sqlite3_stmt* st) {
        if (sqlite3_step(st) != SQLITE_DONE) {
            const Error e = MapError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
            sqlite3_reset(st);
            throw e;
        }
        sqlite3_reset(st);
    }

    void Setup() {
        sqlite3_extended_result_codes(db_, 1);
        // Names are always written in double quotes; an unknown one must fail, not turn into a text.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        SetLockTimeout(30);
        // Temporary tables, sorts and the journals of savepoints (a batch of rows inside a caller's
        // transaction keeps one) are held in memory: they live no longer than a statement or a
        // transaction, and in a file each would cost a temporary file's creation and writes.
        Exec("PRAGMA temp_store=MEMORY");
        // A file that is no database fails here, with its own message, not at the first query.
        Exec("SELECT count(*) FROM sqlite_master");
        if (!readOnly_) {
            Exec("PRAGMA journal_mode=WAL");
            Exec("PRAGMA synchronous=NORMAL");
            Exec(
                "CREATE TABLE IF NOT EXISTS vosk_procedures (name TEXT PRIMARY KEY COLLATE NOCASE, kind TEXT "
                "NOT NULL, source TEXT NOT NULL)");
        }
        RegisterBuiltins(db_);
        if (!readOnly_) ReindexForTheCollation();
        if (!readOnly_) sqlite3_wal_hook(db_, &SqliteBackend::WalCommitted, this);
        // The catalog view older schema scripts test before they create or drop an object.
        Exec(
            "CREATE TEMP VIEW IF NOT EXISTS sysobjects AS SELECT name, CASE type WHEN 'table' THEN 'U' ELSE 'V' "
            "END AS xtype, CASE type WHEN 'table' THEN 'U' ELSE 'V' END AS type, rowid AS id FROM "
            "main.sqlite_master "
            "WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite_%' AND name <> 'vosk_procedures' "
            "UNION ALL "
            "SELECT name, CASE kind WHEN 'procedure' THEN 'P' ELSE 'FN' END, CASE kind WHEN 'procedure' THEN 'P' "
            "ELSE 'FN' END, 100000 + rowid FROM main.vosk_procedures");
        sqlite3_create_function_v2(db_, "vosk_udf", -1, SQLITE_UTF8, this, &SqliteBackend::UdfThunk, nullptr,
                                   nullptr, nullptr);
        sqlite3_create_function_v2(db_, "vosk_view_change", 1, SQLITE_UTF8, this, &SqliteBackend::ViewChangeThunk,
                                   nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db_, "vosk_object_id", 1, SQLITE_UTF8, this, &SqliteBackend::ObjectIdThunk,
                                   nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db_, "vosk_object_id", 2, SQLITE_UTF8, this, &SqliteBackend::ObjectIdThunk,
                                   nullptr, nullptr, nullptr);
    }

    // The order of VOSK_CI a file's indexes are built in, kept as the file's user_version: a file
    // whose indexes were built in an earlier order (before letters with marks sorted with their
    // plain letters) has them built again once, in one transaction, so no index is out of the
    // collation's order. A fresh file takes the mark at once.
    static constexpr int kCollationOrder = 1;
    int UserVersion() {
        sqlite3_stmt* st = nullptr;
        int version = 0;
        if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            version = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return version;
    }
    void ReindexForTheCollation() {
        if (UserVersion() >= kCollationOrder) return;
        Exec("BEGIN IMMEDIATE");
        try {
            if (UserVersion() < kCollationOrder) {  // another connection may have done it meanwhile
                Exec("REINDEX VOSK_CI");
                Exec("PRAGMA user_version = " + std::to_string(kCollationOrder));
            }
            Exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Called by SQLite after each commit to the write-ahead log, the write lock released: counts
    // the commit, then checkpoints once the log holds 1,000 pages, as SQLite's own hook would
    // (this hook takes its place), but again only after another 1,000: while other connections
    // read, the log cannot start afresh and stays past the mark, and a checkpoint after every
    // commit (each a sync of the database file) made writers side by side pay for one each.
    static int WalCommitted(void* self, sqlite3* db, const char* schema, int frames) {
        NoteCommit();
        auto* backend = static_cast<SqliteBackend*>(self);
        // a log smaller than at the last commit has started afresh
        if (frames < backend->walFrames_) backend->walCheckpointedAt_ = 0;
        backend->walFrames_ = frames;
        if (frames >= kAutoCheckpointFrames && frames - backend->walCheckpointedAt_ >= kAutoCheckpointFrames) {
            backend->walCheckpointedAt_ = frames;
            sqlite3_wal_checkpoint(db, schema);
        }
        return SQLITE_OK;
    }

    // Called by SQLite while another connection holds the lock a statement needs (the write lock,
    // mostly): waits a little and asks for another try, until the connection's time-out has passed
    // since the first call of this wait (`count` 0). A writer holds the lock for the writes of one
    // transaction, some milliseconds; each try costs a few microseconds, so the waits stay short
    // (SQLite's own handler sleeps up to 100 ms between tries, and the lock then stands free while
    // its waiters sleep).
    static int WaitForLock(void* self, int count) {
        auto* backend = static_cast<SqliteBackend*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (count == 0) backend->waitingSince_ = now;
        if (backend->lockTimeoutMs_ >= 0 &&
            now - backend->waitingSince_ >= std::chrono::milliseconds(backend->lockTimeoutMs_))
            return 0;
        std::this_thread::sleep_for(std::chrono::microseconds(count < 20 ? 250 : 1000));
        return 1;
    }

    // Whether the CREATE statement of table `name` holds `word`.
    bool DeclaredWith(const std::string& name, const char* word) {
        const std::string sql = LookUpText(
            "SELECT sql FROM sqlite_temp_master WHERE name = ?1 COLLATE NOCASE AND type = 'table' "
            "UNION ALL SELECT sql FROM main.sqlite_master WHERE name = ?1 COLLATE NOCASE AND type = 'table'",
            name);
        return strcasestr(sql.c_str(), word) != nullptr;
    }

    // The first column of the first row of `sql` run with `key` bound to ?1; "" when there is none.
    std::string LookUpText(const char* sql, const std::string& key) {
        sqlite3_stmt* st = nullptr;
        std::string found;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                found = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
        return found;
    }

    // A T-SQL or registered function a query calls (the translator writes vosk_udf('name', …)).
    static void UdfThunk(sqlite3_context* c, int argc, sqlite3_value** a) {
        auto* self = static_cast<SqliteBackend*>(sqlite3_user_data(c));
        std::string name = reinterpret_cast<const char*>(sqlite3_value_text(a[0]));
        std::vector<Value> args;
        for (int i = 1; i < argc; ++i) {
            switch (sqlite3_value_type(a[i])) {
                case SQLITE_NULL:
                    args.push_back(Value::Null());
                    break;
                case SQLITE_INTEGER:
                    args.push_back(Value::Integer(sqlite3_value_int64(a[i])));
                    break;
                case SQLITE_FLOAT:
                    args.push_back(Value::Double(sqlite3_value_double(a[i])));
                    break;
                default:
                    args.push_back(Value::Text(reinterpret_cast<const char*>(sqlite3_value_text(a[i]))));
            }
        }
        try {
            Value v = self->host_->CallFunction(name, args);
            switch (v.kind()) {
                case Value::Kind::Null:
                    sqlite3_result_null(c);
                    break;
                case Value::Kind::Integer:
                    sqlite3_result_int64(c, v.AsInteger());
                    break;
                case Value::Kind::Double:
                    sqlite3_result_double(c, v.AsDouble());
                    break;
                default: {
                    std::string s = v.AsText();
                    sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
                }
            }
        } catch (const Error& e) {
            std::string text = "#" + std::to_string(e.number) + " " + e.what();
            sqlite3_result_error(c, text.c_str(), -1);
        } catch (const std::bad_alloc&) {
            sqlite3_result_error_nomem(c);
        } catch (const std::exception& e) {
            sqlite3_result_error(c, e.what(), -1);
        }
    }

    // Counts the rows a view's trigger changed: SQLite counts none for a statement on a view.
    static void ViewChangeThunk(sqlite3_context* c, int, sqlite3_value** a) {
        static_cast<SqliteBackend*>(sqlite3_user_data(c))->host_->CountViewChanges(sqlite3_value_int64(a[0]));
        sqlite3_result_null(c);
    }

    static void ObjectIdThunk(sqlite3_context* c, int, sqlite3_value** a) {
        auto* self = static_cast<SqliteBackend*>(sqlite3_user_data(c));
        if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(c);
        std::string name = BareObjectName(reinterpret_cast<const char*>(sqlite3_value_text(a[0])));
        std::string lookup = name;
        if (name.rfind("tempdb..", 0) == 0) lookup = name.substr(8);
        sqlite3_stmt* st = nullptr;
        std::int64_t id = 0;
        const char* sql =
            "SELECT rowid FROM sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table','view') "
            "UNION ALL SELECT rowid FROM sqlite_temp_master WHERE name = ?1 COLLATE NOCASE AND type = 'table' "
            "UNION ALL SELECT 100000 + rowid FROM vosk_procedures WHERE name = ?1";
        if (sqlite3_prepare_v2(self->db_, sql, -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, lookup.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) id = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
        if (id == 0) return sqlite3_result_null(c);
        sqlite3_result_int64(c, id);
    }

    sqlite3* db_ = nullptr;
    int walFrames_ = 0;          // the log's pages at this connection's last commit
    std::int64_t lockTimeoutMs_ = 30000;  // how long a statement waits for a lock; -1: without end
    std::chrono::steady_clock::time_point waitingSince_;  // the start of the current wait for a lock
    int walCheckpointedAt_ = 0;  // the log's pages at its last checkpoint since the log started afresh
    BackendHost* host_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> kept_;  // RunKept's statements by their text
    // RunKeptNamed's SAVEPOINT and RELEASE statements by the savepoint's name
    std::unordered_map<std::string, sqlite3_stmt*> savepoints_, releases_;
    bool readOnly_ = false;
    sqlite3_stmt* tempCheck_ = nullptr;    // counts the temporary objects (HasTemporaryObjects)
    sqlite3_stmt* dataVersion_ = nullptr;  // PRAGMA data_version (DataVersion)
    sqlite3_stmt* tableInfo_ = nullptr;    // a table's columns (ReadTableColumns)
};

}  // namespace

void NoteCommit() {
    g_commits.fetch_add(1, std::memory_order_acq_rel);
    ++t_commits;
}

std::unique_ptr<Backend> OpenSqliteBackend(const std::string& path, OpenMode mode) {
    return std::make_unique<SqliteBackend>(path, mode);
}

// Used by the DSN code to open a database file.
std::unique_ptr<Connection> OpenSqlite(const std::string& path, OpenMode mode) {
    return OpenInterpreter(OpenSqliteBackend(path, mode), path);
}

}  // namespace detail

std::uint64_t CommitCount() {
    return detail::g_commits.load(std::memory_order_acquire);
}

std::uint64_t ThreadCommitCount() {
    return detail::t_commits;
}

}  // namespace vosk::sql
