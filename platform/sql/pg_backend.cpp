// The PostgreSQL back end: the interpreter's face (backend.h) over a PgSession. A statement is
// its PostgreSQL text with $1, $2, … markers; it runs when it is first stepped (or its columns
// are asked for) with the values bound by then, and its rows are read from the result. The
// catalog comes from PostgreSQL's own (pg_class, pg_attribute) with the types shown as T-SQL's,
// and stored procedures' texts live in the table vosk_procedures, as on a database file.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/sql/backend.h"
#include "platform/sql/pg.h"
#include "platform/sql/pg_backend.h"
#include "platform/sql/pg_schema.h"
#include "platform/sql/tablechanges.h"

namespace vosk::sql::detail {
namespace {

// Of the process's commits (NoteCommit), those a server session knows moved no change count, and
// the thread's.
std::atomic<std::uint64_t> g_commitsMovingNoCount{0};
thread_local std::uint64_t t_commitsMovingNoCount = 0;

void NoteCommitMovingNoCount() {
    g_commitsMovingNoCount.fetch_add(1, std::memory_order_acq_rel);
    ++t_commitsMovingNoCount;
}

// Set while ReadTakenBack has the layer read a session it takes back: the layer's read reaches
// the back end as TableChangeNotices, on this thread, under the connection's lock.
thread_local bool takingBack = false;

struct PgStatement {
    std::string sql;
    PgText text;  // the same, as the session keeps it (its hash worked out once)
    int markers = 0;  // the highest $N in the text
    std::vector<bool> named;  // by marker from 1: whether the text holds it
    bool readsOnly = false;
    // May change the change counts other than through the counting trigger's statements (a
    // statement of another kind than a plain read or write, or one naming the counts' table).
    bool movesCountsItself = false;
    // An INSERT, UPDATE or DELETE that returns no rows: all a caller can read of it is the rows
    // it changed (and its failure).
    bool write = false;
    bool update = false;
    std::vector<Value> params;
    PgText requiredText;  // an UPDATE's text with the server's check that it changed a row
    bool ran = false;
    bool deferred = false;  // sent without waiting for its reply
    std::uint64_t ahead = 0;  // a read sent before its rows are read: the session's ticket
    PgRows result;          // read in place as the caller asks for its values
    std::size_t next = 0;   // the row the next Step makes current
};

PgStatement* Of(BackendStatement* st) {
    return reinterpret_cast<PgStatement*>(st);
}

// Calls `at(i)` for each position of a text outside quoted texts and names, until it answers true;
// whether one did.
template <class At>
bool AnyUnquoted(const std::string& sql, At at) {
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (at(i)) {
            return true;
        }
    }
    return false;
}

// The highest $N marker of a text, quoted texts and names skipped; `named` receives, by marker
// from 1, whether the text holds it.
int HighestMarker(const std::string& sql, std::vector<bool>* named = nullptr) {
    int highest = 0;
    AnyUnquoted(sql, [&](std::size_t i) {
        if (sql[i] == '$' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
            const int n = std::atoi(sql.c_str() + i + 1);
            highest = std::max(highest, n);
            if (named) {
                if (named->size() <= static_cast<std::size_t>(n)) named->resize(static_cast<std::size_t>(n) + 1);
                (*named)[static_cast<std::size_t>(n)] = true;
            }
        }
        return false;
    });
    return highest;
}

bool StartsWithWord(const std::string& sql, const char* word) {
    std::size_t b = sql.find_first_not_of(" \t\r\n(");
    if (b == std::string::npos) return false;
    const std::size_t n = std::char_traits<char>::length(word);
    return Lower(sql.substr(b, n)) == word && (sql.size() == b + n || !std::isalnum(static_cast<unsigned char>(sql[b + n])));
}

// Whether a text holds the word RETURNING (in any letter case) outside quotes: a write whose rows
// come back.
bool Returns(const std::string& sql) {
    return AnyUnquoted(sql, [&](std::size_t i) {
        const char c = sql[i];
        return (c == 'r' || c == 'R') && (i == 0 || !std::isalnum(static_cast<unsigned char>(sql[i - 1]))) &&
               Lower(sql.substr(i, 9)) == "returning" &&
               (i + 9 == sql.size() || !std::isalnum(static_cast<unsigned char>(sql[i + 9])));
    });
}

// Whether a statement may make a temporary table: "CREATE TEMP" or "CREATE TEMPORARY", in any
// letter case, anywhere in its text.
bool MakesTemporaryTable(const std::string& sql) {
    for (std::size_t at = 0; (at = sql.find_first_of("cC", at)) != std::string::npos; ++at) {
        if (sql.size() - at < 11 || Lower(sql.substr(at, 7)) != "create ") continue;
        const std::size_t word = sql.find_first_not_of(" \t\r\n", at + 7);
        if (word != std::string::npos && Lower(sql.substr(word, 4)) == "temp") return true;
    }
    return false;
}

// A result column's type (the driver's name of PostgreSQL's) as the T-SQL type it reads as.
std::string TsqlTypeOfResult(const std::string& pgType) {
    if (pgType == "int4") return "int";
    if (pgType == "int8") return "bigint";
    if (pgType == "int2") return "smallint";
    if (pgType == "bool") return "bit";
    if (pgType == "float8") return "float";
    if (pgType == "float4") return "real";
    // a computed numeric has no scale of its own: no declared type, as an expression on a file
    // has none, so the statement's own typing (or the value) decides, and no cents are cut
    if (pgType == "numeric") return "";
    if (pgType == "money") return "money";
    if (pgType == "text" || pgType == "varchar") return "varchar";
    if (pgType == "bpchar") return "char";
    if (pgType == "date") return "date";
    if (pgType == "timestamp" || pgType == "timestamptz") return "datetime";
    if (pgType == "uuid") return "uniqueidentifier";
    return "";
}

// A table column's type as format_type() writes it, back as the T-SQL type the schema writer
// made it from (money is numeric(19,4) on the server, smallmoney numeric(10,4)).
std::string TsqlTypeOfColumn(const std::string& formatted) {
    const std::string f = Lower(formatted);
    auto args = [&] {
        const std::size_t open = f.find('(');
        return open == std::string::npos ? std::string() : f.substr(open);
    };
    if (f == "integer") return "int";
    if (f == "bigint") return "bigint";
    if (f == "smallint") return "smallint";
    if (f == "tinyint") return "tinyint";
    if (f == "boolean") return "bit";
    if (f == "double precision") return "float";
    if (f == "real") return "real";
    if (f == "numeric(19,4)") return "money";
    if (f == "numeric(10,4)") return "smallmoney";
    if (f.rfind("numeric", 0) == 0) return "decimal" + args();
    if (f.rfind("character varying", 0) == 0) {
        const std::string a = args();
        return a.empty() ? "varchar(max)" : "varchar" + a;
    }
    if (f.rfind("character", 0) == 0) return "char" + args();
    if (f == "text") return "varchar(max)";
    if (f == "date") return "date";
    if (f.rfind("timestamp", 0) == 0) return "datetime";
    if (f == "uuid" || f == "uniqueidentifier") return "uniqueidentifier";
    return f;
}

class PgBackend final : public Backend {
public:
    explicit PgBackend(const PgTarget& target) : session_(target), listens_(target.notices) {
        session_.OnDeferredDone([this](std::int64_t rows) {
            // (counted in the connection's changes as it was sent)
            lastDeferred_ = rows;
            if (rows >= 0) changes_ = rows;
        });
        // The stored procedures' and functions' texts, as the layer keeps them on a file (a
        // read-only session reads those there are).
        if (!target.readOnly)
            session_.Run(
                "CREATE TABLE IF NOT EXISTS vosk_procedures (name text PRIMARY KEY, kind text NOT NULL, "
                "source text NOT NULL)");
        // Every connection that stores or drops a text notifies the others, so a parsed object
        // is read again only after a change to the texts, not after any commit. The database's
        // triggers notify the table channels as a commit changes a counted table, or writes rows
        // of one left uncounted. A session opened with Notices=No listens to none: the server
        // wakes every listening session at each other session's notifying commit, whatever
        // channels it listens to; its parsed objects and caches go by the server's snapshot.
        if (listens_) {
            session_.Listen(kProceduresChannel);
            session_.Listen(kTableChangesChannel);
            session_.Listen(kTableWritesChannel);
        } else if (!target.readOnly) {
            // Such a session (the job queue's, the job logs', the named locks') mostly writes
            // tables left uncounted: where the database's counting trigger tells a session that
            // asks of each statement that moved a count, its commits that moved none are not taken
            // by this process's caches for a sign to read the counts (CountMovingCommits). The
            // setting is made again whenever the session is opened anew.
            try {
                const PgResult r = session_.Run(
                    "SELECT count(*) FROM pg_proc WHERE proname = 'vosk_count_table_change' AND "
                    "pg_function_is_visible(oid) AND position('vosk_counted_write' in prosrc) > 0");
                if (!r.rows.empty() && r.rows[0][0].AsInteger() > 0) {
                    session_.Setting("vosk.tell_counted", "SET vosk.tell_counted = on");
                    tellsCounted_ = true;
                }
            } catch (const Error&) {
                tellsCounted_ = false;  // every commit counts, as where the database counts nothing
            }
        }
        // GETDATE() is the time of day where this process runs, as on a database file: the
        // session takes the process's offset from UTC.
        {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            const long offset = local.tm_gmtoff / 60;
            char zone[64];
            std::snprintf(zone, sizeof zone, "SET TIME ZONE INTERVAL '%c%02ld:%02ld' HOUR TO MINUTE",
                          offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
            session_.Setting("TimeZone", zone);
        }
        const PgResult v = session_.Run("SHOW server_version");
        version_ = "Vosk SQL on PostgreSQL " + (v.rows.empty() ? std::string() : v.rows[0][0].AsText());
    }

    void Attach(BackendHost* host) override { host_ = host; }

    // ---- statements
    BackendStatement* Prepare(const std::string& sql) override {
        auto st = std::make_unique<PgStatement>();
        st->sql = sql;
        st->text = PgText::Of(sql);
        st->markers = HighestMarker(sql, &st->named);
        st->readsOnly = StartsWithWord(sql, "select") || StartsWithWord(sql, "with") || StartsWithWord(sql, "show");
        st->update = StartsWithWord(sql, "update");
        st->write = (StartsWithWord(sql, "insert") || st->update || StartsWithWord(sql, "delete")) && !Returns(sql);
        st->movesCountsItself = !(st->readsOnly || st->write) || Lower(sql).find("vosk_table_changes") != std::string::npos;
        if (!maybeTemporary_ && MakesTemporaryTable(sql)) maybeTemporary_ = true;
        return reinterpret_cast<BackendStatement*>(st.release());
    }
    void Finalize(BackendStatement* st) noexcept override {
        if (Of(st)->ahead) session_.DropAhead(Of(st)->ahead);
        delete Of(st);
    }
    void Reset(BackendStatement* bst, bool clearBindings) noexcept override {
        PgStatement* st = Of(bst);
        if (st->ahead) session_.DropAhead(std::exchange(st->ahead, 0));
        st->ran = false;
        st->deferred = false;
        st->result = PgRows();
        st->next = 0;
        if (clearBindings) st->params.clear();
    }
    int ParameterCount(BackendStatement* st) override { return Of(st)->markers; }
    void Bind(BackendStatement* bst, int i, const Value& v, bool) override {
        PgStatement* st = Of(bst);
        if (i < 1) return;
        if (st->params.size() < static_cast<std::size_t>(i)) st->params.resize(static_cast<std::size_t>(i));
        st->params[static_cast<std::size_t>(i) - 1] = v;
    }
    bool Step(BackendStatement* bst) override {
        PgStatement* st = Of(bst);
        Run(*st);
        if (st->next >= static_cast<std::size_t>(st->result.RowCount())) return false;
        ++st->next;
        return true;
    }
    int ColumnCount(BackendStatement* bst) override {
        PgStatement* st = Of(bst);
        Run(*st);
        return st->result.ColumnCount();
    }
    std::string ColumnName(BackendStatement* bst, int c) override {
        PgStatement* st = Of(bst);
        Run(*st);
        return st->result.ColumnAt(c).name;
    }
    std::string ColumnDeclaredType(BackendStatement* bst, int c) override {
        PgStatement* st = Of(bst);
        Run(*st);
        const std::string& type = st->result.ColumnAt(c).type;
        // "numeric(p,s)", "varchar(n)", "bpchar(n)": a table's column, read as the type it was declared
        if (type.rfind("varchar(", 0) == 0) return type;
        if (type.rfind("bpchar(", 0) == 0) return "char" + type.substr(6);
        return type.rfind("numeric(", 0) == 0 ? TsqlTypeOfColumn(type) : TsqlTypeOfResult(type);
    }
    void ReadColumn(BackendStatement* bst, int c, SqlType kind, Value& out) override {
        PgStatement* st = Of(bst);
        // read in place, into the caller's value (whose text keeps its storage)
        st->result.Read(static_cast<int>(st->next) - 1, c, out);
        if (out.kind() == Value::Kind::Integer && (kind == SqlType::Float || kind == SqlType::Decimal)) {
            out.SetDouble(static_cast<double>(out.AsInteger()));
        } else if (out.kind() == Value::Kind::Text && kind == SqlType::Date) {
            if (auto d = ParseDateText(out.TextRef())) out.SetText(Value::Kind::Date, *d);
        }
    }
    bool ReadsOnly(BackendStatement* st) override { return Of(st)->readsOnly; }

    // ---- reads sent before their rows are read
    bool SendAhead(BackendStatement* bst) override {
        PgStatement* st = Of(bst);
        if (st->ran || st->ahead || !st->readsOnly || !session_.CanSendAhead()) return false;
        ThrowIfUnchanged();
        TellOwner();
        if (st->movesCountsItself) movedCountsItself_ = true;
        try {
            st->ahead = session_.Ahead(st->text, ParamsToSend(*st));
        } catch (const Error& e) {
            Rethrow(e);
        }
        return true;
    }
    bool SentAhead(BackendStatement* st) override { return Of(st)->ahead != 0; }

    // ---- writes sent without waiting for their replies
    void MayDefer(bool on, bool whole) override {
        mayDefer_ = on;
        wholeOrNothing_ = whole;
    }
    bool Deferred(BackendStatement* st) override { return Of(st)->deferred; }
    void Flush() override {
        ThrowIfUnchanged();
        try {
            session_.Flush();
        } catch (const Error& e) {
            Rethrow(e);
        }
    }
    void LeaveUnanswered() override { session_.Returned(); }
    std::int64_t DeferredChanges() override {
        Flush();
        return lastDeferred_;
    }
    void RequireChangedRows(const Error* error) override {
        if (error)
            requiring_ = *error;
        else
            requiring_.reset();
    }

    // ---- transactions
    void Begin() override {
        if (session_.Depth() == 0) {
            changesAtBegin_ = totalChanges_;
            OwnerReset();
        }
        session_.Begin();
    }
    // A commit that wrote rows is counted for the process's caches at once: another
    // connection's notice of it may still be on its way.
    void Commit() override {
        const bool outermost = session_.Depth() == 1;
        ThrowIfUnchanged();
        try {
            session_.Commit();
        } catch (const Error& e) {
            Rethrow(e);
        }
        if (outermost) required_.clear();
        if (outermost) OwnerReset();
        if (outermost && totalChanges_ != changesAtBegin_) Committed();
    }
    std::int64_t CommitsMade() const override { return static_cast<std::int64_t>(commits_); }
    void Rollback() override {
        unchanged_.reset();
        required_.clear();
        // A deadlock victim's transaction was ended by the server as it was chosen (as on SQL
        // Server): the caller's rollback of it finds nothing left to undo. Refusing it would
        // leave the caller's count of open transactions up, and every later unit of work of the
        // connection would join a transaction that is not there.
        OwnerReset();
        if (session_.Depth() == 0) return;
        session_.Rollback();
    }
    void Savepoint(const std::string& name) override { session_.Save(name); }
    void RollbackTo(const std::string& name) override {
        ThrowIfUnchanged();
        // (a setting made after the savepoint is undone with it: the owner is sent again)
        ownerKnown_ = false;
        try {
            session_.RollbackTo(name);
        } catch (const Error& e) {
            Rethrow(e);
        }
    }
    void Release(const std::string& name) override { session_.Release(name); }

    // ---- the connection
    void DropTemporaryTable(const std::string& name) override {
        session_.Run("DROP TABLE IF EXISTS pg_temp." + PgName(name));
    }
    void RenameTemporaryTable(const std::string& from, const std::string& to) override {
        session_.Run("ALTER TABLE pg_temp." + PgName(from) + " RENAME TO " + PgName(to));
    }
    bool InTransaction() override { return session_.Depth() > 0; }
    // Row locks: many writers commit while this connection's transaction is open.
    bool WritersExcluded() const override { return false; }
    std::int64_t Changes() override { return changes_; }
    std::uint64_t TotalChanges() const override { return totalChanges_; }
    std::int64_t LastIdentity() override {
        // the value the session's last insert took from an identity column's sequence; none
        // before the first
        // (a write sent before it that failed is the caller's to hear of, not "none")
        Flush();
        try {
            const PgResult r = session_.Run("SELECT lastval()");
            return r.rows.empty() ? 0 : r.rows[0][0].AsInteger();
        } catch (const Error& e) {
            if (e.number == 10054) throw;
            return 0;
        }
    }
    // The server's snapshot changes whenever a transaction that wrote ends (its id leaves the
    // running ones), so its text, hashed, moves with every other connection's commit (and with
    // some that are not: a cache then reads again what it need not).
    std::int64_t DataVersion() override {
        const PgResult r = session_.Run("SELECT pg_current_snapshot()::text");
        if (r.rows.empty()) return -1;
        return static_cast<std::int64_t>(std::hash<std::string>{}(r.rows[0][0].AsText()) >> 1);
    }
    void SetLockTimeout(int seconds) override { session_.SetLockTimeout(seconds); }
    bool ReadOnly() const override { return false; }
    std::string Version() const override { return version_; }
    Dialect SqlDialect() const override { return Dialect::Postgres; }

    // ---- the catalog
    std::vector<ColumnInfo> ReadTableColumns(const std::string& name) override {
        const PgResult r = session_.Run(
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attidentity <> '', "
            "col_description(a.attrelid, a.attnum) FROM pg_attribute a "
            "JOIN pg_class c ON c.oid = a.attrelid WHERE c.relname = $1 AND pg_table_is_visible(c.oid) "
            "AND c.relkind IN ('r', 'v', 'p') AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
            {Value::Text(Lower(name))});
        std::vector<ColumnInfo> cols;
        for (const auto& row : r.rows) {
            ColumnInfo c;
            c.name = row[0].AsText();
            // the name as the table declares it, kept as the column's comment where it has
            // capitals (the server's own name is folded to lower case)
            if (!row[3].IsNull() && Lower(row[3].AsText()) == c.name) c.name = row[3].AsText();
            c.type = TsqlTypeOfColumn(row[1].AsText());
            c.identity = row[2].AsInteger() != 0;
            cols.push_back(std::move(c));
        }
        return cols;
    }
    std::string ObjectKind(const std::string& name) override {
        const PgResult r = session_.Run(
            "SELECT CASE c.relkind WHEN 'v' THEN 'view' WHEN 'i' THEN 'index' ELSE 'table' END FROM pg_class c "
            "WHERE c.relname = $1 AND pg_table_is_visible(c.oid) AND c.relkind IN ('r', 'v', 'i', 'p') LIMIT 1",
            {Value::Text(Lower(name))});
        return r.rows.empty() ? std::string() : r.rows[0][0].AsText();
    }
    // Asked of the server only once the session may have made one (the layer's statements make
    // them with CREATE TEMP[ORARY] TABLE), so handing back an idle connection costs no round trip.
    bool HasTemporaryObjects() override {
        if (!maybeTemporary_) return false;
        const PgResult r = session_.Run("SELECT count(*) FROM pg_class WHERE relnamespace = pg_my_temp_schema()");
        maybeTemporary_ = !r.rows.empty() && r.rows[0][0].AsInteger() > 0;
        return maybeTemporary_;
    }
    bool TracksObjectChanges() const override { return listens_; }
    // The notices heard, and the changes this process's own connections made: those are seen
    // at once, before their notice arrives.
    std::int64_t ObjectsVersion() override {
        return static_cast<std::int64_t>(session_.Notices(kProceduresChannel) +
                                         ObjectChangesOfProcess().load(std::memory_order_acquire));
    }
    // Other sessions' only: this session's own commits are the layer's own to count.
    // (-1 and false for a session that listens to none: its caches ask the server's snapshot)
    std::int64_t TableChangeNotices() override {
        if (takingBack) session_.ReadAsTakenBack();
        if (!listens_) return -1;
        return static_cast<std::int64_t>(session_.NoticesFromOthers(kTableChangesChannel));
    }
    bool TablesChangedByOthers(std::int64_t since, std::int64_t upTo, std::vector<std::string>* tables) override {
        return listens_ && since >= 0 && upTo >= since &&
               session_.NoticeTextsFromOthers(kTableChangesChannel, static_cast<std::uint64_t>(since),
                                              static_cast<std::uint64_t>(upTo), tables);
    }
    void ReadNoticesAtRest() override { session_.ReadNoticesAtRest(); }
    std::int64_t OthersWriteNotices() override {
        if (!listens_) return -1;
        return static_cast<std::int64_t>(session_.NoticesFromOthers(kTableChangesChannel) +
                                         session_.NoticesFromOthers(kTableWritesChannel));
    }
    bool OthersNoticeCounts(std::int64_t* counted, std::int64_t* uncounted) override {
        if (!listens_) return false;
        *counted = static_cast<std::int64_t>(session_.NoticesFromOthers(kTableChangesChannel));
        *uncounted = static_cast<std::int64_t>(session_.NoticesFromOthers(kTableWritesChannel));
        return true;
    }
    bool OthersNoticeTexts(bool counted, std::int64_t since, std::int64_t upTo, std::vector<std::string>* texts) override {
        return listens_ && since >= 0 && upTo >= since &&
               session_.NoticeTextsFromOthers(counted ? kTableChangesChannel : kTableWritesChannel,
                                              static_cast<std::uint64_t>(since), static_cast<std::uint64_t>(upTo), texts);
    }
    std::string StoredSource(const std::string& name) override {
        const PgResult r = session_.Run("SELECT source FROM vosk_procedures WHERE name = $1", {Value::Text(name)});
        return r.rows.empty() ? std::string() : r.rows[0][0].AsText();
    }
    void StoreSource(const std::string& name, bool procedure, const std::string& source) override {
        TellOwner();
        Count(session_.Run("INSERT INTO vosk_procedures (name, kind, source) VALUES ($1, $2, $3)",
                           {Value::Text(name), Value::Text(procedure ? "procedure" : "function"), Value::Text(source)}));
        NotifyObjectsChanged();
    }
    bool DeleteSource(const std::string& name) override {
        TellOwner();
        const bool deleted = Count(session_.Run("DELETE FROM vosk_procedures WHERE name = $1", {Value::Text(name)})) > 0;
        if (deleted) NotifyObjectsChanged();
        return deleted;
    }
    // The server keeps its own files sound (checksums, its log); there is nothing of the
    // layer's to check beside it.
    std::vector<std::string> CheckIntegrity() override { return {}; }

private:
    // (texts made once: the table channels are asked for hundreds of times a paycheck)
    inline static const std::string kProceduresChannel = "vosk_procedures";
    inline static const std::string kTableChangesChannel = "vosk_table_changes";
    inline static const std::string kTableWritesChannel = "vosk_table_writes";
    // The owner whose rows the thread writes (vosk::sql::ThreadWritesOwner), told to the server
    // inside a transaction ahead of the statement about to go whenever it is not the one told
    // last: the counting triggers name it in their notices. A transaction begins with none told
    // (the setting is the transaction's own), and after a rollback to a savepoint the setting is
    // not known (it may have been undone) and goes again. Sent without waiting where the
    // transaction's writes are, in the same round trip as the statement after it.
    void TellOwner() {
        if (session_.Depth() == 0) return;
        const std::string& owner = vosk::sql::ThreadWritesOwner();
        if (ownerKnown_ && owner == ownerSent_) return;
        std::vector<Value> params{Value::Text(owner)};
        try {
            if (session_.CanDefer())
                session_.Defer(ownerText_, std::move(params), wholeOrNothing_);
            else
                session_.Run(ownerText_, std::move(params));
        } catch (const Error& e) {
            Rethrow(e);
        }
        ownerSent_ = owner;
        ownerKnown_ = true;
    }
    void OwnerReset() {
        ownerSent_.clear();
        ownerKnown_ = true;
    }

    // Heard by every listening connection when the change commits (at once outside a transaction).
    void NotifyObjectsChanged() {
        ObjectChangesOfProcess().fetch_add(1, std::memory_order_acq_rel);
        session_.Run("NOTIFY " + kProceduresChannel);
    }
    static std::atomic<std::uint64_t>& ObjectChangesOfProcess() {
        static std::atomic<std::uint64_t> changes{0};
        return changes;
    }

    // The statement's values as they go to the server: one a marker.
    static std::vector<Value> ParamsToSend(const PgStatement& st) {
        std::vector<Value> params = st.params;
        params.resize(static_cast<std::size_t>(st.markers));
        // A value the text does not use (the translator may number one it then wrote another
        // way) still needs a type on the server: it goes as a number.
        for (std::size_t i = 0; i < params.size(); ++i)
            if (i + 1 >= st.named.size() || !st.named[i + 1]) params[i] = Value::Integer(0);
        return params;
    }

    void Run(PgStatement& st) {
        if (st.ran) return;
        if (st.ahead) {
            // sent before: its rows, or its failure, as the session read them
            const std::uint64_t ticket = std::exchange(st.ahead, 0);
            st.ran = true;
            st.next = 0;
            try {
                st.result = session_.TakeAhead(ticket);
            } catch (const Error& e) {
                Rethrow(e);
            }
            return;
        }
        ThrowIfUnchanged();
        TellOwner();
        if (st.movesCountsItself) movedCountsItself_ = true;
        std::vector<Value> params = ParamsToSend(st);
        // A write the interpreter does not read the reply of before its next statement goes out
        // without waiting for it, inside a transaction only (outside one, each statement commits
        // by itself, and a statement after a failed one would run).
        if (mayDefer_ && st.write && session_.CanDefer()) {
            try {
                if (requiring_ && st.update) {
                    // The server checks the rows changed itself: an update that changed none
                    // fails there, and the server skips what was sent after it, the COMMIT too.
                    // The failure is a text of the layer's own cast to a number (plain SQL has no
                    // other way to raise one); the text names the update by its serial, and
                    // Rethrow turns it into the caller's error.
                    if (!st.requiredText.sql)
                        st.requiredText = PgText::Of("WITH vosk_changed AS (" + st.sql +
                                                     " RETURNING 1) SELECT CAST(CASE WHEN count(*) = 0 THEN CAST($" +
                                                     std::to_string(st.markers + 1) + " AS text) END AS int) FROM vosk_changed");
                    const std::uint64_t id = ++requiredSerial_;
                    required_.emplace(id, *requiring_);
                    params.push_back(Value::Text(kRequiredMark + std::to_string(id) + kRequiredEnd));
                    session_.Defer(st.requiredText, std::move(params), wholeOrNothing_);
                } else {
                    session_.Defer(st.text, std::move(params), wholeOrNothing_);
                }
            } catch (const Error& e) {
                Rethrow(e);
            }
            // A write sent counts as a change of the connection at once, whatever rows its reply
            // will show: the count moves within the call that made it, as the caller's own write,
            // not later with whatever call reads the reply.
            ++totalChanges_;
            st.ran = true;
            st.deferred = true;
            st.next = 0;
            return;
        }
        try {
            st.result = session_.RunRows(st.text, std::move(params));
        } catch (const Error& e) {
            Rethrow(e);
        }
        st.ran = true;
        st.next = 0;
        CountRows(st.result.RowsAffected());
    }
    // An update that had to change a row changed none: the transaction fails with its error
    // until the caller rolls it back.
    void ThrowIfUnchanged() {
        if (unchanged_) throw *unchanged_;
    }
    // A failure met by a call to the session: one raised by the server's check of an update that
    // had to change a row is that update's own error (the session rethrows the text it heard as
    // the transaction's failure: each time it is read as that error).
    [[noreturn]] void Rethrow(const Error& e) {
        const std::string text = e.what();
        const std::size_t at = e.number == 245 ? text.find(kRequiredMark) : std::string::npos;
        if (at != std::string::npos) {
            const std::uint64_t id = std::strtoull(text.c_str() + at + std::char_traits<char>::length(kRequiredMark), nullptr, 10);
            auto it = required_.find(id);
            if (it != required_.end()) {
                unchanged_ = it->second;
                throw *unchanged_;
            }
        }
        throw e;
    }
    std::int64_t Count(const PgResult& r) {
        CountRows(r.rowsAffected);
        return r.rowsAffected;
    }
    void CountRows(std::int64_t rows) {
        if (rows >= 0) {
            changes_ = rows;
            totalChanges_ += static_cast<std::uint64_t>(rows);
            // a statement outside a transaction commits as it ends
            if (rows > 0 && session_.Depth() == 0) Committed();
        }
    }
    // A commit is known to have moved no change count when the session is told of every
    // statement that moves one (tellsCounted_) and heard of none since its last commit, and ran
    // nothing that moves them another way; any other commit may have moved one. (A transaction
    // rolled back meanwhile leaves what it heard to the next commit, which then counts.)
    void Committed() {
        const std::uint64_t heard = session_.CountedWrites();
        const bool quiet = tellsCounted_ && heard == countedAtCommit_ && !movedCountsItself_;
        countedAtCommit_ = heard;
        movedCountsItself_ = false;
        NoteCommit();
        if (quiet)
            NoteCommitMovingNoCount();
        else
            ++commits_;
    }

    PgSession session_;
    const bool listens_;  // hears other sessions' notices (Notices=No: listens to none)
    BackendHost* host_ = nullptr;
    bool maybeTemporary_ = false;  // a statement prepared may have made a temporary table
    std::string version_;
    std::int64_t changes_ = 0;
    std::int64_t lastDeferred_ = 0;  // rows the last write sent without waiting changed
    bool mayDefer_ = false;
    std::string ownerSent_;   // the owner told in the transaction open now
    bool ownerKnown_ = true;  // whether the server's setting is ownerSent_
    PgText ownerText_ = PgText::Of("SELECT set_config('vosk.owner', $1, true)");
    bool wholeOrNothing_ = false;  // the writes' caller ends its transaction on any failure
    // Updates that must change a row (RequireChangedRows): the error of the one the calls send
    // now, those sent in the transaction by their serial (named in the server's check), and the
    // error of one that changed none.
    std::optional<Error> requiring_;
    std::map<std::uint64_t, Error> required_;
    std::uint64_t requiredSerial_ = 0;
    std::optional<Error> unchanged_;
    static constexpr const char* kRequiredMark = "vosk_required_row:";
    static constexpr const char* kRequiredEnd = ":";
    std::uint64_t totalChanges_ = 0;
    std::uint64_t commits_ = 0;  // of the process's that may have moved a count, those made here
    bool tellsCounted_ = false;          // asked to be told of each statement that moves a count
    std::uint64_t countedAtCommit_ = 0;  // CountedWrites() at the last commit
    bool movedCountsItself_ = false;     // since the last commit (movesCountsItself)
    std::uint64_t changesAtBegin_ = 0;  // totalChanges_ when the outermost transaction began
};

}  // namespace

std::unique_ptr<Backend> OpenPgBackend(const PgTarget& target) {
    return std::make_unique<PgBackend>(target);
}

void ReadTakenBack(Connection& connection) {
    struct Flag {
        Flag() { takingBack = true; }
        ~Flag() { takingBack = false; }
    } flag;
    vosk::sql::ReadNotices(connection);
}

}  // namespace vosk::sql::detail

namespace vosk::sql {

// (Read after the commits: a commit counted between the two reads shows for a moment as one that
// moved a count, which only makes a cache look once more.)
std::uint64_t CountMovingCommits() {
    const std::uint64_t all = CommitCount();
    return all - detail::g_commitsMovingNoCount.load(std::memory_order_acquire);
}

std::uint64_t ThreadCountMovingCommits() {
    const std::uint64_t all = ThreadCommitCount();
    // none in the process yet (a file's always): the thread's own count is not looked up
    if (detail::g_commitsMovingNoCount.load(std::memory_order_relaxed) == 0) return all;
    return all - detail::t_commitsMovingNoCount;
}

}  // namespace vosk::sql
