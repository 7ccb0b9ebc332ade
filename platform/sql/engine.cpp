// The connection: runs T-SQL batches on a back end (backend.h). Control flow (DECLARE, SET, IF,
// WHILE, cursors, transactions, procedure calls) runs here, statement by statement, with the
// batch's variables in a frame; every query statement goes through the translator and runs on
// the back end with the variables bound as parameters.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "platform/sql/ast.h"
#include "platform/sql/backend.h"
#include "platform/sql/unread.h"
#include "platform/sql/pg_schema.h"
#include "platform/sql/dates.h"
#include "platform/sql/decimal.h"
#include "platform/sql/open.h"
#include "platform/sql/sql.h"
#include "platform/sql/tablechanges.h"
#include "platform/sql/translate.h"

namespace vosk::sql {

// ------------------------------------------------------------------------------------ Value
Value Value::FromOleDate(double date) {
    return Date(OleToCanonicalDate(date));
}

Value Value::Exact(__int128 units, int scale) {
    Value r;
    r.kind_ = Kind::Double;
    r.scale_ = static_cast<std::int8_t>(scale);
    r.d_ = detail::WideUnitsToDouble(units, scale);
    if (units >= INT64_MIN && units <= INT64_MAX) {
        r.i_ = static_cast<std::int64_t>(units);
    } else {
        r.wide_ = true;
        r.s_.assign(reinterpret_cast<const char*>(&units), sizeof units);
    }
    return r;
}
__int128 Value::Units() const {
    if (!wide_) return i_;
    __int128 units = 0;
    std::memcpy(&units, s_.data(), sizeof units);
    return units;
}

std::int64_t Value::AsInteger() const {
    switch (kind_) {
        case Kind::Integer:
            return i_;
        case Kind::Double:
            // out of range saturates (a plain cast would be undefined)
            if (std::isnan(d_)) return 0;
            if (d_ >= 9223372036854775807.0) return INT64_MAX;
            if (d_ <= -9223372036854775808.0) return INT64_MIN;
            return static_cast<std::int64_t>(d_);
        case Kind::Text:
            return std::strtoll(s_.c_str(), nullptr, 10);
        default:
            return 0;
    }
}
double Value::AsDouble() const {
    switch (kind_) {
        case Kind::Integer:
            return static_cast<double>(i_);
        case Kind::Double:
            return d_;
        case Kind::Text:
            return std::atof(s_.c_str());
        case Kind::Date:
            return CanonicalDateToOle(s_);
        default:
            return 0;
    }
}
std::string Value::AsText() const {
    switch (kind_) {
        case Kind::Null:
            return "";
        case Kind::Integer:
            return std::to_string(i_);
        case Kind::Double: {
            if (scale_ >= 0) {
                // exact to its last digit, without its scale's trailing zeros, as a double prints
                std::string text = detail::UnitsText(Units(), scale_);
                if (text.find('.') != std::string::npos) {
                    text.erase(text.find_last_not_of('0') + 1);
                    if (text.back() == '.') text.pop_back();
                }
                return text;
            }
            char buf[64];
            for (int p = 15; p <= 17; ++p) {
                std::snprintf(buf, sizeof buf, "%.*g", p, d_);
                if (std::strtod(buf, nullptr) == d_) break;
            }
            return buf;
        }
        default:
            return s_;
    }
}
double Value::AsOleDate() const {
    if (kind_ == Kind::Date) return CanonicalDateToOle(s_);
    if (kind_ == Kind::Text) {
        auto c = ParseDateText(s_);
        return c ? CanonicalDateToOle(*c) : 0;
    }
    return 0;
}

// ------------------------------------------------------------------------------------ registry of C++
// objects
namespace {

std::string BareName(std::string name) {
    auto dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(0, dot + 1);
    if (name.find_first_of("[]") != std::string::npos)
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '[' || c == ']'; }), name.end());
    return detail::Lower(std::move(name));
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, Procedure> procedures;
    std::map<std::string, ScalarFunction> functions;
};
Registry& Reg() {
    static Registry r;
    return r;
}

}  // namespace

void RegisterProcedure(const std::string& name, Procedure proc) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    Reg().procedures[BareName(name)] = std::move(proc);
}
void RegisterFunction(const std::string& name, ScalarFunction fn) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    Reg().functions[BareName(name)] = std::move(fn);
}

namespace detail {
namespace {

std::atomic<std::uint64_t> g_connectionSerials{0};
std::atomic<std::uint64_t> g_preparedGenerations{0};
std::uint64_t NewPreparedGeneration() {
    return g_preparedGenerations.fetch_add(1, std::memory_order_relaxed) + 1;
}

using vosk::sql::Value;

struct Var {
    std::string type;
    Value value;
};

struct Cursor {
    const Stmt* decl = nullptr;
    std::vector<std::vector<Value>> rows;
    std::int64_t pos = -1;
    bool open = false;
};

struct Frame {
    std::map<std::string, Var> vars;
    std::map<std::string, Cursor> cursors;
    std::vector<std::string> tableVars;
    // The callers' table variables of the same names as this frame's own, set aside under
    // another name while this frame runs: {name, the name it is kept under}.
    std::vector<std::pair<std::string, std::string>> shadowed;
    const std::vector<Value>* params = nullptr;
    // The literals of a batch run through its shape ("?L<n>" binds), in the order written.
    const std::vector<Value>* literals = nullptr;
};

enum class Flow { Normal, Break, Continue, Return };

struct Ctx {
    BatchResult* result;
    Frame* frame;
    std::optional<Value> returned;
};

// Splits a script at lines that read GO.
std::vector<std::string> SplitGo(const std::string& text) {
    if (text.find('\n') == std::string::npos) {
        // one line: the batch itself, unless the line is GO
        std::string trimmed = text;
        trimmed.erase(0, trimmed.find_first_not_of(" \t\r"));
        trimmed.erase(trimmed.find_last_not_of(" \t\r;") + 1);
        if (trimmed.size() == 2 && Lower(trimmed) == "go") return {std::string()};
        return {text};
    }
    std::vector<std::string> out;
    std::string current;
    size_t i = 0;
    while (i <= text.size()) {
        size_t nl = text.find('\n', i);
        std::string line = text.substr(i, nl == std::string::npos ? std::string::npos : nl - i);
        std::string trimmed = line;
        trimmed.erase(0, trimmed.find_first_not_of(" \t\r"));
        trimmed.erase(trimmed.find_last_not_of(" \t\r;") + 1);
        if (Lower(trimmed) == "go") {
            out.push_back(current);
            current.clear();
        } else {
            current += line;
            if (nl != std::string::npos) current += '\n';
        }
        if (nl == std::string::npos) break;
        i = nl + 1;
    }
    if (current.find_first_not_of(" \t\r\n") != std::string::npos || out.empty()) out.push_back(current);
    return out;
}

Value ConvertTo(const Value& v, const std::string& type);
std::string CutToLength(const std::string& s, int length);
int TextLengthOf(const std::string& type);

// Whether a text is one batch as it stands: a single line that does not read GO (SplitGo would
// give it back whole), so it needs no splitting.
bool OneBatch(const std::string& text) {
    if (text.find('\n') != std::string::npos) return false;
    std::size_t b = text.find_first_not_of(" \t\r");
    if (b == std::string::npos) return true;
    std::size_t e = text.find_last_not_of(" \t\r;");
    if (e == std::string::npos || e < b || e - b != 1) return true;
    return !((text[b] == 'g' || text[b] == 'G') && (text[e] == 'o' || text[e] == 'O'));
}

// Procedures, functions and dynamic EXEC calling one another may nest this deep, as on SQL Server.
constexpr int kMaxCallNesting = 32;

// Prepared statements are found by their text. A query's text lists every column a star
// stands for, so hashing it on each run would cost more than the finding saves: a translation
// hashes its texts once and looks them up by that hash.
struct SqlKey {
    const std::string* text;
    std::size_t hash;
};
struct SqlHash {
    using is_transparent = void;
    std::size_t operator()(const std::string& s) const { return std::hash<std::string>{}(s); }
    std::size_t operator()(const SqlKey& k) const { return k.hash; }
};
struct SqlEqual {
    using is_transparent = void;
    bool operator()(const std::string& a, const std::string& b) const { return a == b; }
    bool operator()(const SqlKey& a, const std::string& b) const { return *a.text == b; }
    bool operator()(const std::string& a, const SqlKey& b) const { return a == *b.text; }
};
SqlKey KeyOf(const std::string& sql) {
    return {&sql, std::hash<std::string>{}(sql)};
}
SqlKey KeyOf(const Translation& t, std::size_t n) {
    if (t.sqlHashes.size() != t.sql.size()) {
        t.sqlHashes.clear();
        for (const std::string& text : t.sql) t.sqlHashes.push_back(std::hash<std::string>{}(text));
    }
    return {&t.sql[n], t.sqlHashes[n]};
}

class Interpreter;

// The process's connections to servers, so that those no thread uses now read the notices their
// servers send them (ReadIdleNotices): a session whose client does not read leaves its server
// process waiting to write (ClientWrite), and the server's queue of notices cannot be trimmed
// past it.
struct ServerConnections {
    std::mutex lock;
    std::vector<Interpreter*> all;
};
ServerConnections& TheServerConnections() {
    static auto* connections = new ServerConnections;  // never destroyed: connections close during exit
    return *connections;
}

class Interpreter final : public Connection, public Catalog, public BackendHost {
    struct Resolved;

public:
    Interpreter(std::unique_ptr<Backend> backend, const std::string& path)
        : db_(std::move(backend)), path_(path), readOnly_(db_->ReadOnly()) {
        db_->Attach(this);
        if (OnServer()) {
            ServerConnections& c = TheServerConnections();
            std::lock_guard<std::mutex> guard(c.lock);
            c.all.push_back(this);
        }
    }

    ~Interpreter() override {
        if (OnServer()) {
            ServerConnections& c = TheServerConnections();
            std::lock_guard<std::mutex> guard(c.lock);
            c.all.erase(std::remove(c.all.begin(), c.all.end(), this), c.all.end());
        }
        // Open streams keep their rows: they are read into memory before the back end goes.
        closing_ = true;
        DrainStreams();
        for (LiveStream* s : live_) s->Detach();
        live_.clear();
        for (auto& [text, list] : prepared_)
            for (auto* st : list) db_->Finalize(st);
        ForgetChangeReads();
        if (tranCount_ > 0) RollbackQuietly();
    }

    // -------------------------------------------------------------------- Connection
    // A connection serves one caller at a time; callers on other threads wait their turn
    // (the layer's own callbacks re-enter on the same thread).
    BatchResult Execute(const std::string& batch, const std::vector<Value>& params) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (OnServer()) ReadIdleNoticesNowAndThen();
        BatchResult result;
        if (OneBatch(batch))
            RunBatch(batch, params, result);
        else
            for (const std::string& piece : SplitGo(batch)) RunBatch(piece, params, result);
        SettleDeferred(result);
        return result;
    }
    std::unique_ptr<RowStream> Query(const std::string& batch, const std::vector<Value>& params) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (OnServer()) ReadIdleNoticesNowAndThen();
        // (a batch that does not stream runs whole with what StreamQuery found of its text)
        if (OneBatch(batch)) {
            Resolved resolved;
            if (auto live = StreamQuery(batch, params, &resolved)) return live;
            BatchResult result;
            RunBatch(batch, params, result, &resolved);
            SettleDeferred(result);
            return std::make_unique<HeldStream>(std::move(result));
        }
        std::vector<std::string> pieces = SplitGo(batch);
        Resolved resolved;
        if (pieces.size() == 1)
            if (auto live = StreamQuery(pieces[0], params, &resolved)) return live;
        BatchResult result;
        for (const std::string& piece : pieces)
            RunBatch(piece, params, result, pieces.size() == 1 ? &resolved : nullptr);
        SettleDeferred(result);
        return std::make_unique<HeldStream>(std::move(result));
    }
    std::unique_ptr<RowStream> QueryAhead(const std::string& batch, const std::vector<Value>& params) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // (taken by the StreamQuery the Query below makes first)
        sendAhead_ = true;
        struct Clear {
            bool& flag;
            ~Clear() { flag = false; }
        } clear{sendAhead_};
        return Query(batch, params);
    }
    void BeginTransaction() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        BeginTran();
    }
    void Commit() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        CommitTran();
    }
    void Rollback() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        RollbackTran();
    }
    int TransactionCount() const override { return tranCount_; }
    void SetQueryTimeout(int seconds) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        db_->SetLockTimeout(seconds);
    }
    const std::string& FilePath() const override { return path_; }
    std::uint64_t Serial() const override { return serial_; }
    std::uint64_t ChangesMade() const override {
        return db_->TotalChanges() + schemaChanges_;
    }
    // On a server whose every table notifies as a commit writes it (NotesEveryWrite), the other
    // sessions' notices tell it without a round trip; otherwise the server's snapshot is read.
    std::int64_t OthersDataVersion() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (OnServer() && NotesEveryWrite()) {
            const std::int64_t notices = db_->OthersWriteNotices();
            if (notices >= 0) return notices;
        }
        return DataVersion();
    }
    std::int64_t TableChangesSignal() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const std::int64_t notices = db_->TableChangeNotices();
        return notices >= 0 ? notices : DataVersion();
    }
    bool TablesChangedByOthers(std::int64_t since, std::int64_t upTo, std::vector<std::string>* tables,
                               const TableChanges* read) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        std::vector<std::string> notices;
        if (!db_->TablesChangedByOthers(since, upTo, &notices)) return false;
        for (std::string& notice : notices) {
            std::uint64_t transaction = 0;
            const bool told = SplitChangeNotice(&notice, &transaction);
            if (told && read && read->seen.known && read->seen.Ended(transaction)) continue;
            tables->push_back(std::move(notice));
        }
        return true;
    }
    std::int64_t CommitsMade() const { return db_->CommitsMade(); }
    NoticeMark OthersNoticeMark() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        NoticeMark mark;
        if (!OnServer() || !NotesEveryWrite() || !db_->OthersNoticeCounts(&mark.counted, &mark.uncounted))
            return NoticeMark{};
        return mark;
    }
    // Every notice heard since the mark, up to now, names an owner `harmless` accepts (see
    // tablechanges.h). The notices are those the server sent as other sessions' commits ended, so
    // one of a commit after some moment (a block's read sent) is heard only after it: a mark taken
    // before that moment leaves none of them out.
    bool OnlyOwnedNoticesSince(const NoticeMark& since, NoticeMark* now, const std::string& table, bool counted,
                               const std::function<bool(const std::string&)>& harmless) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (since.counted < 0 || since.uncounted < 0) return false;
        const NoticeMark upTo = OthersNoticeMark();
        if (upTo.counted < since.counted || upTo.uncounted < since.uncounted) return false;
        std::vector<std::string> texts;
        if (!db_->OthersNoticeTexts(true, since.counted, upTo.counted, &texts)) return false;
        for (std::string& text : texts) {
            std::string owner;
            const bool named = SplitNoticeOwner(&text, &owner);
            std::uint64_t transaction = 0;
            SplitChangeNotice(&text, &transaction);
            if (!counted || (!table.empty() && text != table)) continue;
            if (!named || !harmless(owner)) return false;
        }
        if (!counted) {
            texts.clear();
            if (!db_->OthersNoticeTexts(false, since.uncounted, upTo.uncounted, &texts)) return false;
            for (std::string& text : texts) {
                // (a notice of triggers made before it named the table and the owner is empty)
                std::string owner;
                const bool named = SplitNoticeOwner(&text, &owner);
                if (!table.empty() && !text.empty() && text != table) continue;
                if (!named || !harmless(owner)) return false;
            }
        }
        *now = upTo;
        return true;
    }
    // Reads what the server sent meanwhile (its notices), without a round trip.
    void ReadNotices() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        db_->TableChangeNotices();
    }
    // As ReadNotices, unless another thread uses the connection now or the server owes it replies.
    void ReadNoticesIfIdle() {
        if (!mutex_.try_lock()) return;
        db_->ReadNoticesAtRest();
        mutex_.unlock();
    }
    // Every 50 milliseconds of a thread's statements: the process's idle server sessions read
    // their notices (a thread working through one session leaves its others unread).
    static void ReadIdleNoticesNowAndThen() {
        thread_local std::chrono::steady_clock::time_point last{};
        const auto now = std::chrono::steady_clock::now();
        if (now - last < std::chrono::milliseconds(50)) return;
        last = now;
        vosk::sql::ReadIdleNotices();
    }
    bool ReadTableChanges(TableChanges* changes, bool whole) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (watching_ == 0) watching_ = -1;  // another connection may have begun counting since
        if (!CountsChanges()) return false;
        DrainStreams();
        // The row named '' of each slot counts every counted table's changes (and moves as a
        // table is counted or left uncounted); this session's own slot is a file's only one.
        const std::string own = OnServer() ? "CASE WHEN slot = pg_backend_pid() % 64 THEN 1 ELSE 0 END" : "1";
        if (!whole) {
            if (!changesTotal_)
                changesTotal_ = db_->Prepare("SELECT CAST(COALESCE(SUM(changes), 0) AS bigint), CAST(COALESCE(SUM(changes * " +
                                             own + "), 0) AS bigint) FROM " + kChangesTable + " WHERE tablename = ''");
            changes->total = changes->own = 0;
            ReadKept(changesTotal_, [&](BackendStatement* st) {
                Value total, mine;
                db_->ReadColumn(st, 0, SqlType::Int, total);
                db_->ReadColumn(st, 1, SqlType::Int, mine);
                changes->total = total.AsInteger();
                changes->own = mine.AsInteger();
            });
            return true;
        }
        changes->byTable.clear();
        changes->total = changes->own = 0;
        // A server sums a table's slots itself: one row a table, not one for each slot that a
        // session ever wrote it through (the lowest slot tells an uncounted table; the own column
        // is then the own slot's count, not a mark).
        const bool grouped = OnServer();
        // On a server the statement's snapshot comes with the counts (one evaluation, the same
        // snapshot the counts were read under): it tells which other sessions' commits the counts
        // hold, so that their notices, when they arrive later, are not taken for changes again.
        if (!changesAll_)
            changesAll_ = db_->Prepare(
                grouped ? "SELECT tablename, CAST(MIN(slot) AS bigint), CAST(SUM(changes) AS bigint), CAST(SUM(changes * " +
                              own + ") AS bigint), (SELECT pg_current_snapshot()::text) FROM " + kChangesTable +
                              " GROUP BY tablename"
                        : "SELECT tablename, slot, changes, " + own + " FROM " + kChangesTable);
        changes->seen = TableChanges::Seen{};
        ReadKept(changesAll_, [&](BackendStatement* st) {
            Value name, slot, n, mine;
            db_->ReadColumn(st, 0, SqlType::Text, name);
            db_->ReadColumn(st, 1, SqlType::Int, slot);
            db_->ReadColumn(st, 2, SqlType::Int, n);
            db_->ReadColumn(st, 3, SqlType::Int, mine);
            if (grouped && !changes->seen.known) {
                Value snapshot;
                db_->ReadColumn(st, 4, SqlType::Text, snapshot);
                if (!snapshot.IsNull()) changes->seen = ParseSnapshot(snapshot.AsText());
            }
            const std::string table = name.AsText();
            if (table.empty()) {
                changes->total += n.AsInteger();
                if (grouped)
                    changes->own += mine.AsInteger();
                else if (mine.AsInteger() != 0)
                    changes->own += n.AsInteger();
                return;
            }
            std::int64_t& kept = changes->byTable[table];
            if (slot.AsInteger() < 0) kept = -1;
            else if (kept >= 0) kept += n.AsInteger();
        });
        return true;
    }
    // Steps a statement kept prepared on this connection through its rows, and resets it.
    template <class F>
    void ReadKept(BackendStatement* st, F row) {
        try {
            while (db_->Step(st)) row(st);
        } catch (...) {
            db_->Reset(st, false);
            throw;
        }
        db_->Reset(st, false);
    }
    bool Idle() const override {
        auto* self = const_cast<Interpreter*>(this);
        std::lock_guard<std::recursive_mutex> lock(self->mutex_);
        if (tranCount_ > 0 || !live_.empty()) return false;
        return !db_->HasTemporaryObjects();
    }
    std::vector<std::string> CheckIntegrity() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return db_->CheckIntegrity();
    }

    // -------------------------------------------------------------------- statements as one batch
    // Each statement runs as Execute runs a batch (its text kept parsed and prepared from one run
    // to the next), all in one transaction: BEGIN TRAN … COMMIT TRAN around them. Inside a
    // transaction the caller holds, a savepoint marks where the batch began, so that a failure
    // takes back the batch's own rows and leaves the caller's earlier work in place; a caller
    // whose writes go unread on a server (UnreadWrites) ends its transaction on any failure, and
    // needs no mark.
    BatchResult ExecuteStatements(const std::vector<Statement>& statements) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        BatchResult result;
        if (statements.empty()) return result;
        const int startTran = tranCount_;
        BeginTran();
        bool marked = false;
        static const std::string kMark = "vosk_statements";
        try {
            if (startTran > 0 && !(unread_ > 0 && OnServer())) {
                DrainStreams();
                db_->Savepoint(kMark);
                marked = true;
            }
            for (const Statement& s : statements) {
                if (OneBatch(s.text))
                    RunBatch(s.text, s.params, result);
                else
                    for (const std::string& piece : SplitGo(s.text)) RunBatch(piece, s.params, result);
            }
            // The writes' replies: inside the caller's transaction before the mark is let go (a
            // failure takes back the batch's own work); a transaction of the batch's own takes
            // them with its COMMIT.
            if (marked) {
                SettleDeferred(result);
                marked = false;
                DrainStreams();
                db_->Release(kMark);
            }
            CommitTran();
            SettleDeferred(result);
        } catch (...) {
            // A failure that ended the whole transaction (an engine may roll back by itself on a
            // few errors) leaves no savepoint to return to.
            if (marked && db_->InTransaction()) {
                DrainStreams();
                try {
                    db_->RollbackTo(kMark);
                    db_->Release(kMark);
                } catch (const Error&) {
                    // (the failure being unwound is the one the caller hears of)
                }
            }
            UnwindTransactions(startTran);
            throw;
        }
        return result;
    }

    // An UnreadWrites guard taken (+1) or let go (-1).
    void HoldUnread(int delta) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        unread_ += delta;
    }
    // A RequireChangedRows guard taken (its error) or let go (null): only under UnreadWrites does
    // an update's count go unread.
    void RequireChangedRows(const Error* error) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        db_->RequireChangedRows(unread_ > 0 ? error : nullptr);
    }

    // -------------------------------------------------------------------- Catalog
    const std::vector<ColumnInfo>& TableColumns(const std::string& rawName) override {
        static const std::vector<ColumnInfo> kNone;
        std::string name = Lower(rawName);
        auto it = tables_.find(name);
        if (it != tables_.end()) return it->second;
        std::vector<ColumnInfo> cols = db_->ReadTableColumns(rawName);
        if (cols.empty()) return kNone;
        return tables_[name] = std::move(cols);
    }

    Dialect SqlDialect() const override { return db_->SqlDialect(); }
    bool IsScalarFunction(const std::string& name) override {
        {
            std::lock_guard<std::mutex> lock(Reg().mutex);
            if (Reg().functions.count(BareName(name))) return true;
        }
        auto obj = StoredObject(name);
        return obj && obj->kind == Stmt::CreateFunction && !obj->tableFunction;
    }
    std::string ObjectType(const std::string& name) override { return ObjectKind(name); }
    const Stmt* TableFunction(const std::string& name) override {
        auto obj = StoredObject(name);
        return obj && obj->kind == Stmt::CreateFunction && obj->tableFunction ? obj : nullptr;
    }

    BatchResult RunNested(const std::string& text) {
        BatchResult r;
        for (const std::string& piece : SplitGo(text)) RunBatch(piece, {}, r);
        SettleDeferred(r);
        return r;
    }

    // Writes a server back end sent without waiting for their replies (Backend::MayDefer) are
    // answered before a call returns: a failure among them is the call's, thrown here as Execute
    // would have thrown it, and the rows they changed are known. Inside a call they wait until a
    // statement reads, a TRY block begins, a C++ procedure is called, or the commit.
    static constexpr std::int64_t kDeferredCount = INT64_MIN;  // rows of a write not yet answered
    void SettleDeferred(BatchResult& result) {
        if (unread_ > 0 && tranCount_ > 0 && db_->InTransaction()) {
            // the caller reads nothing of them (UnreadWrites): the next call that waits reads
            // their replies
            if (result.rowsAffected == kDeferredCount) result.rowsAffected = -1;
            db_->LeaveUnanswered();
            return;
        }
        db_->Flush();
        if (result.rowsAffected == kDeferredCount) result.rowsAffected = db_->DeferredChanges();
        if (rowCount_ == kDeferredCount) rowCount_ = db_->DeferredChanges();
    }
    // A failure met while writes sent before it are unanswered: the first of them to fail failed
    // first, and is the batch's error (the later statement never ran on the server).
    Error FirstFailure(const Error& e) {
        try {
            db_->Flush();
        } catch (const Error& earlier) {
            return earlier;
        }
        return e;
    }

private:
    // -------------------------------------------------------------------- row streams
    // The result of a batch run whole, read from memory.
    class HeldStream : public RowStream {
    public:
        explicit HeldStream(BatchResult result) : result_(std::move(result)) {}
        const std::vector<Column>& Columns() const override {
            static const std::vector<Column> none;
            return set_ < result_.resultSets.size() ? result_.resultSets[set_].columns : none;
        }
        bool Next() override {
            if (set_ >= result_.resultSets.size()) return false;
            const auto& rows = result_.resultSets[set_].rows;
            if (next_ >= rows.size()) return false;
            row_ = &rows[next_++];
            return true;
        }
        const std::vector<Value>& Row() const override {
            static const std::vector<Value> none;
            return row_ ? *row_ : none;
        }
        bool NextResultSet() override {
            if (set_ + 1 >= result_.resultSets.size()) return false;
            ++set_;
            next_ = 0;
            row_ = nullptr;
            return true;
        }
        bool Rewind() override {
            next_ = 0;
            row_ = nullptr;
            return true;
        }
        std::optional<std::int32_t> ReturnValue() const override { return result_.returnValue; }
        void Close() override {
            result_.resultSets.clear();
            row_ = nullptr;
        }

    private:
        BatchResult result_;
        std::size_t set_ = 0;
        std::size_t next_ = 0;
        const std::vector<Value>* row_ = nullptr;
    };

    // One query stepped on its prepared statement as the reader asks for rows. The statement
    // is the stream's own while it runs (the cache hands it out again once the stream is done).
    class LiveStream : public RowStream {
    public:
        LiveStream(Interpreter* conn, std::shared_ptr<Translation> t,
                   std::shared_ptr<const std::vector<Column>> columns, BackendStatement* st, std::vector<Value> bound,
                   std::shared_ptr<const std::vector<SqlType>> kinds)
            : conn_(conn),
              t_(std::move(t)),
              columns_(std::move(columns)),
              st_(st),
              bound_(std::move(bound)),
              kinds_(std::move(kinds)) {}
        ~LiveStream() override { Close(); }
        const std::vector<Column>& Columns() const override { return *columns_; }
        const std::vector<Value>& Row() const override { return row_; }
        std::vector<Value> TakeRow() override {
            std::vector<Value> taken;
            taken.swap(row_);
            return taken;
        }
        std::shared_ptr<const std::vector<Column>> KeptColumns() const override { return columns_; }
        bool NextResultSet() override { return false; }
        std::optional<std::int32_t> ReturnValue() const override { return std::nullopt; }

        bool Next() override {
            if (st_) {
                std::lock_guard<std::recursive_mutex> lock(conn_->mutex_);
                if (st_) return Step();  // (another thread may have drained it meanwhile)
            }
            if (next_ < held_.size()) {
                row_ = std::move(held_[next_++]);
                return true;
            }
            held_.clear();
            next_ = 0;
            if (failure_) {
                Error e = *failure_;
                failure_.reset();
                throw e;
            }
            return false;
        }

        bool Rewind() override {
            if (!conn_) return false;
            std::lock_guard<std::recursive_mutex> lock(conn_->mutex_);
            held_.clear();
            next_ = 0;
            failure_.reset();
            count_ = 0;
            if (st_) {
                conn_->db_->Reset(st_, false);
                return true;
            }
            BackendStatement* st = conn_->Acquire(*t_, t_->sql.size() - 1);
            for (std::size_t b = 0; b < bound_.size(); ++b) conn_->Bind(st, static_cast<int>(b) + 1, bound_[b]);
            st_ = st;
            return true;
        }

        void Close() override {
            if (conn_) {
                std::lock_guard<std::recursive_mutex> lock(conn_->mutex_);
                Finish();
                auto& live = conn_->live_;
                live.erase(std::remove(live.begin(), live.end(), this), live.end());
                conn_ = nullptr;
            }
            held_.clear();
            failure_.reset();
        }

        // Reads the remaining rows into memory and gives the statement back: the connection is
        // about to change the database or close. A failure is kept for the Next that reaches it.
        void Drain() {
            if (!st_ || stepping_) return;
            // a query the back end sent ahead reads the rows of the moment it was sent anyway
            if (conn_->db_->SentAhead(st_) && !conn_->closing_) return;
            // (@@ROWCOUNT stays the last statement's: the reader has not reached the end)
            std::int64_t rowCount = conn_->rowCount_;
            std::vector<Value> current(kinds_->size());
            current.swap(row_);
            try {
                while (Step()) held_.push_back(row_);
            } catch (const Error& e) {
                failure_ = e;
            }
            row_ = std::move(current);
            conn_->rowCount_ = rowCount;
        }
        void Detach() { conn_ = nullptr; }
        // The statement was sent ahead with the columns it had before: the first step checks them.
        void CheckColumns() { checkColumns_ = true; }

    private:
        bool Step() {
            Backend& db = *conn_->db_;
            bool row = false;
            stepping_ = true;
            try {
                row = db.Step(st_);
            } catch (...) {
                stepping_ = false;
                Finish();
                throw;
            }
            stepping_ = false;
            if (checkColumns_) {
                // sent ahead with the columns its statement had before: a table changed under it
                // meanwhile gives others, which the kept ones would misread
                checkColumns_ = false;
                if (db.ColumnCount(st_) != static_cast<int>(kinds_->size())) {
                    Finish();
                    throw Error(8180, "42000",
                                "The columns of a query sent before its rows were read changed meanwhile; run it again.");
                }
            }
            if (row) {
                const std::vector<SqlType>& kinds = *kinds_;
                row_.resize(kinds.size());  // (no row read yet, or the last one taken)
                for (std::size_t c = 0; c < kinds.size(); ++c) db.ReadColumn(st_, static_cast<int>(c), kinds[c], row_[c]);
                ++count_;
                return true;
            }
            Finish();
            return false;
        }
        void Finish() {
            if (!st_) return;
            conn_->Release(*t_, t_->sql.size() - 1, st_);
            st_ = nullptr;
            conn_->rowCount_ = count_;
        }

        Interpreter* conn_;
        std::shared_ptr<Translation> t_;  // its SQL text
        std::shared_ptr<const std::vector<Column>> columns_;
        BackendStatement* st_;             // null once done, drained or closed
        std::vector<Value> bound_;         // the values bound, for a run again
        std::shared_ptr<const std::vector<SqlType>> kinds_;  // kept with the translation, as the columns
        std::vector<Value> row_;
        std::vector<std::vector<Value>> held_;  // rows read ahead by Drain
        std::size_t next_ = 0;
        std::optional<Error> failure_;
        std::int64_t count_ = 0;
        bool stepping_ = false;
        bool checkColumns_ = false;
    };

    // A batch of one plain query, streamed: its statement prepared and bound, its columns
    // known. Null when the batch is anything else (the caller runs it whole).
    // What was found of the text is left in `resolved` for RunBatch.
    std::unique_ptr<RowStream> StreamQuery(const std::string& text, const std::vector<Value>& params,
                                           Resolved* resolved) {
        const bool ahead = std::exchange(sendAhead_, false);
        if (text.find_first_not_of(" \t\r\n;") == std::string::npos) return nullptr;
        Resolved& r = *resolved;
        Resolve(text, &r.stmts, &r.literals, &r.shapeKey, &r.tokens);
        r.done = true;
        const std::string& shapeKey = r.shapeKey;
        if (r.stmts->size() != 1 || (*r.stmts)[0]->kind != Stmt::Select) return nullptr;
        const Stmt& s = *(*r.stmts)[0];
        Frame frame;
        frame.params = &params;
        if (!shapeKey.empty()) frame.literals = &r.literals;
        BatchResult unused;
        Ctx ctx{&unused, &frame, std::nullopt};
        if (!shapeKey.empty() && !ShapeServes(s, ctx)) return nullptr;  // RunBatch settles the shape
        auto t = TranslationOf(s);
        if (!t->query || !t->assignVars.empty() || t->sql.size() != 1) return nullptr;
        BackendStatement* st = Acquire(*t, 0);
        std::vector<Value> bound;
        std::shared_ptr<const std::vector<SqlType>> kinds;
        std::shared_ptr<const std::vector<vosk::sql::Column>> columns;
        bool sentAhead = false;
        try {
            // The values are gathered first and bound from their places in `bound`, which the
            // stream keeps (moving the list keeps its elements where they are).
            std::size_t markers = static_cast<std::size_t>(db_->ParameterCount(st));
            bound.reserve(std::min(markers, t->binds.size()));
            const std::vector<Translation::BindSource>& sources = SourcesOf(*t);
            Value scratch;
            for (std::size_t b = 0; b < sources.size() && b < markers; ++b)
                bound.push_back(BindOf(*t, sources[b], b, ctx, scratch));
            for (std::size_t b = 0; b < bound.size(); ++b) Bind(st, static_cast<int>(b) + 1, bound[b]);
            // A query sent ahead takes the columns its statement had when it last ran (asking the
            // back end would wait for its reply); the step that reads it checks them.
            if (ahead && t->resultColumns && t->resultKinds && db_->SendAhead(st)) {
                sentAhead = true;
            } else if (!KnowColumns(*t, st, ctx)) {
                // columns that follow the batch's variables cannot be kept with the statement
                Release(*t, 0, st);
                return nullptr;
            }
            columns = t->resultColumns;
            kinds = t->resultKinds;
        } catch (...) {
            Release(*t, 0, st);
            throw;
        }
        auto stream = std::make_unique<LiveStream>(this, t, std::move(columns), st, std::move(bound), std::move(kinds));
        if (sentAhead) stream->CheckColumns();
        live_.push_back(stream.get());
        return stream;
    }

    // Before the database changes or the handle closes: every open stream reads its rest.
    void DrainStreams() {
        if (live_.empty()) return;
        std::vector<LiveStream*> live = live_;
        for (LiveStream* s : live) s->Drain();
    }

    std::unique_ptr<Backend> db_;
    bool sendAhead_ = false;  // the next StreamQuery's query is sent ahead (QueryAhead)
    bool closing_ = false;    // the connection is closing: streams sent ahead are read too
    const std::uint64_t serial_ = g_connectionSerials.fetch_add(1, std::memory_order_relaxed) + 1;
    std::uint64_t schemaChanges_ = 0;
    std::vector<LiveStream*> live_;  // streams stepping a statement of this connection
    std::int64_t seenDataVersion_ = -1;
    // The date literals ("?D<n>" binds) of the shaped statement about to run, in the stored form
    // by literal number (ShapeServes), taken by its binds while the frame and its literals are
    // those they were made for.
    std::vector<Value> literalDates_;
    const Frame* datesFrame_ = nullptr;
    const std::vector<Value>* datesOf_ = nullptr;
    // Date texts converted lately and their stored form (CanonicalDate), by a hash of the text.
    struct KeptDate {
        std::string text, canonical;
        bool valid = false;
    };
    std::array<KeptDate, 128> keptDates_;
    // The room of the last text's skeleton (ByShape), and of the last batch's shape key and
    // literals (RunBatch), handed from one text to the next.
    // (a long script's room is not kept)
    static constexpr std::size_t kRoomKept = 4096;
    std::string skeletonRoom_, shapeKeyRoom_;
    std::vector<Value> literalRoom_;
    // Whether the database counts the changes of its tables (kChangesTable): -1 not looked yet.
    int watching_ = -1;
    // On a server, whether its uncounted tables notify their writes too (NotesEveryWrite): -1
    // not looked yet.
    int notingWrites_ = -1;
    // The counts' reads, kept prepared (ReadTableChanges).
    BackendStatement* changesTotal_ = nullptr;
    BackendStatement* changesAll_ = nullptr;
    // The data version read inside the current write transaction (DataVersion); cleared as a
    // transaction begins or ends.
    std::int64_t heldVersion_ = -1;
    bool versionHeld_ = false;
    std::string path_;
    bool readOnly_ = false;
    std::string tranName_;                 // BEGIN TRAN name of the outermost transaction
    std::vector<std::string> savepoints_;  // SAVE TRAN names, oldest first
    int callDepth_ = 0;  // procedures, functions and dynamic EXECs running inside one another
    // Rows changed through views by their INSTEAD OF triggers in the current statement.
    std::int64_t viewChanges_ = 0;
    std::recursive_mutex mutex_;
    int tranCount_ = 0;
    std::int64_t rowCount_ = 0;
    int tryDepth_ = 0;  // TRY blocks running inside one another
    int unread_ = 0;    // UnreadWrites guards held on the connection
    int fetchStatus_ = -1;
    // The error a CATCH block is handling (ERROR_MESSAGE() and its twins read it).
    std::optional<Error> caught_;
    int caughtLine_ = 0;
    // parsedSeen_ below points into these entries: they are only ever cleared all together (with
    // parsedSeen_), never erased one at a time.
    std::unordered_map<std::string, std::shared_ptr<std::vector<StmtP>>> parsed_;
    // The entries of parsed_ found last, by a few bytes of their text: a text run again finds its
    // entry with one comparison of the text instead of hashing it whole (the texts of a save name
    // every column). Entries stay where they are until parsed_ is cleared, which clears these.
    using ParsedEntry = std::pair<const std::string, std::shared_ptr<std::vector<StmtP>>>;
    std::array<ParsedEntry*, 64> parsedSeen_{};
    // Batches of one data statement by their shape (the text's tokens with each literal's value
    // left out): the statement parsed once with its literals read from each run's values.
    // A statement of a batch's top level: its tokens, its text, whether it is a data statement.
    struct Piece {
        std::size_t tokenFrom = 0, tokenTo = 0;
        std::size_t spanFrom = 0, spanTo = 0;
        bool data = false;
    };
    struct Shape {
        std::shared_ptr<std::vector<StmtP>> stmts;  // null: texts of this shape are parsed as they are
        std::vector<std::size_t> fixed;             // literals that stay part of the statement
        std::vector<Value> fixedValues;             // and the values they were parsed with
        // Batches of several data and transaction statements: where each statement lies in the
        // tokens (the same for every text of the shape, whose tokens differ in literal values only).
        std::vector<Piece> plan;
    };
    std::unordered_map<std::string, Shape> shapes_;
    using ShapeEntry = std::pair<const std::string, Shape>;
    // What Resolve found of a batch text: its statements (null when its shape's plan runs it),
    // the literal values and shape it is served by, its tokens when made, its plan.
    struct Resolved {
        bool done = false;
        std::shared_ptr<std::vector<StmtP>> stmts;
        std::vector<Value> literals;
        std::string shapeKey;
        std::vector<Token> tokens;
        std::vector<Piece> plan;
    };
    // The shape key and literal values of texts served by their shape (ShapeOf, remembered).
    struct TextShape {
        std::string key;
        std::vector<Value> literals;
    };
    std::unordered_map<std::string, TextShape> shapeOfText_;
    // The shapes_ entry of texts by their skeleton (SkeletonOf): a text known by its skeleton
    // reaches its shape without hashing the shape's key as well. The entries stay where they are
    // while shapes_ stands (a rehash does not move them, and none is erased alone); this map is
    // cleared whenever shapes_ is.
    std::unordered_map<std::string, ShapeEntry*> skeletons_;
    // The last text served through a skeleton seen before: the text, where each of its literals
    // stood ([from, to) of the text) and of what kind ('s', 'i', 'f'), and the skeleton's shape,
    // while skeletonsGeneration_ is the one it was found in (it moves whenever skeletons_ or
    // shapes_ start afresh). A run of texts of one skeleton reads each from it (SameSkeleton).
    struct LastSkeletal {
        std::string text;
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        std::string kinds;
        ShapeEntry* entry = nullptr;
        std::uint64_t generation = 0;
    } lastSkeletal_;
    std::uint64_t skeletonsGeneration_ = 1;
    // Hashes of texts and shapes seen once (Repeats). The parse of a batch of several statements,
    // the shape remembered by a text and a shape that serves no text of its own are kept only once
    // they come again: a long script run once keeps none of them.
    std::unordered_set<std::size_t> seenTexts_, seenShapedTexts_, seenShapes_;
    std::size_t unkeptParses_ = 0;  // texts parsed and not kept since translations_ last started afresh
    // Translations of statements and expressions, by the node's serial (NodeId): twice the
    // serial for a statement or a value, plus one for an expression read as a condition.
    std::unordered_map<std::uint64_t, std::shared_ptr<Translation>> translations_;
    std::unordered_map<std::string, std::vector<BackendStatement*>, SqlHash, SqlEqual> prepared_;
    // Moves (to a number no cache of the process had) each time prepared_ starts afresh.
    std::uint64_t preparedGeneration_ = NewPreparedGeneration();
    std::map<std::string, std::vector<ColumnInfo>> tables_;
    // The table variables of the frames that run (their names in small letters, once a frame),
    // and the count that names the callers' ones set aside.
    std::multiset<std::string> liveTableVars_;
    std::uint64_t shadowSerial_ = 0;
    // What the table variables went through, in order: for the frames that run, and for those
    // that ended inside the open transaction (their frame then null). A rollback takes back the
    // table made, set aside, dropped or given back with the rest of its work, so after one the
    // steps are taken again where they no longer hold (RestoreTableVars): each variable is then
    // declared to its own frame again, and no caller's is left set aside or lost.
    struct TableVarStep {
        enum Kind { Declared, SetAside, Dropped, GivenBack } kind;
        std::string name;
        std::string kept;               // SetAside, GivenBack: the name the caller's is kept under
        std::shared_ptr<const Translation> made;  // Declared: its DECLARE's statements, to make it again
        const Frame* frame = nullptr;
    };
    std::vector<TableVarStep> tableVarSteps_;
    // Stored procedures and functions, parsed: name → the batch holding the CREATE statement,
    // with the stored text it was parsed from and the look (objectsLook_) that last found that
    // text still stored.
    struct ParsedObject {
        std::shared_ptr<std::vector<StmtP>> stmts;
        std::string source;
        std::uint64_t look = 0;
    };
    std::map<std::string, ParsedObject> objects_;
    std::map<std::string, bool> missingObjects_;
    // Moves each time another connection's commit may have changed a stored object (the data
    // version moved on a back end that does not tell object changes apart).
    std::uint64_t objectsLook_ = 0;

    // Rolls back the whole transaction after another failure, which is the one reported.
    void RollbackQuietly() noexcept {
        try {
            db_->Rollback();
        } catch (...) {
        }
    }

    // -------------------------------------------------------------------- prepared statements
    // The statements kept for a text, ready to run (an entry made when there is none).
    std::vector<BackendStatement*>& ListOf(const SqlKey& key) {
        auto it = prepared_.find(key);
        if (it != prepared_.end()) return it->second;
        if (prepared_.size() >= 2000) {
            // many one-off texts (an insert per row): start the cache afresh
            for (auto& [text, list] : prepared_)
                for (auto* cached : list) db_->Finalize(cached);
            prepared_.clear();
            preparedGeneration_ = NewPreparedGeneration();
        }
        return prepared_[*key.text];
    }
    // The same for text `n` of a translation, found by the entry the translation remembers
    // while the cache has not started afresh: a query's text names every column, so finding it
    // by its text costs a comparison of the whole text on each run.
    std::vector<BackendStatement*>& ListOf(const Translation& t, std::size_t n) {
        if (t.preparedGeneration != preparedGeneration_ || t.preparedLists.size() != t.sql.size()) {
            t.preparedLists.assign(t.sql.size(), nullptr);
            t.preparedGeneration = preparedGeneration_;
        }
        if (void* known = t.preparedLists[n]) return *static_cast<std::vector<BackendStatement*>*>(known);
        const std::uint64_t generation = preparedGeneration_;
        auto& list = ListOf(KeyOf(t, n));
        // (an entry of a cache that started afresh just now is not remembered: the others are gone)
        if (generation == preparedGeneration_) t.preparedLists[n] = &list;
        return list;
    }
    BackendStatement* Prepare(const std::string& sql) { return db_->Prepare(sql); }
    BackendStatement* Acquire(const SqlKey& key) {
        auto found = prepared_.find(key);
        if (found != prepared_.end() && !found->second.empty()) {
            auto& list = found->second;
            BackendStatement* st = list.back();
            list.pop_back();
            return st;
        }
        return Prepare(*key.text);
    }
    BackendStatement* Acquire(const Translation& t, std::size_t n) {
        auto& list = ListOf(t, n);
        if (!list.empty()) {
            BackendStatement* st = list.back();
            list.pop_back();
            return st;
        }
        return Prepare(t.sql[n]);
    }
    void Release(const SqlKey& key, BackendStatement* st) {
        db_->Reset(st, true);
        ListOf(key).push_back(st);
    }
    void Release(const Translation& t, std::size_t n, BackendStatement* st) {
        db_->Reset(st, true);
        ListOf(t, n).push_back(st);
    }

    // -------------------------------------------------------------------- change counting
    // The database counts, for each of its tables, the statements that changed its rows, by any
    // writer (this layer, another program on the file, a server's other clients): triggers of
    // the database itself move a counter row in the writing transaction. A cache of a table's
    // rows reads the counters (ReadTableChanges) when something was committed, and reads its
    // rows again only when a counter of its tables moved. Tables a payroll writes for every
    // check, job or step are left uncounted (a row with slot -1): their caches take any commit
    // for a change, and the workers do not all move one counter row.
    //
    // kChangesTable: (tablename upper case, slot, changes); the rows named '' count every counted
    // table's changes together, so a reader asks one row whether anything moved. SQLite has one
    // writer at a time and uses slot 0; a server's session moves the slot of its process id
    // modulo 64, so that two sessions writing one table seldom wait for each other's counter row
    // until commit.
    static constexpr const char* kChangesTable = "vosk_table_changes";
    static constexpr const char* kChangesChannel = "vosk_table_changes";
    // On a server the tables left uncounted notify this channel as a commit writes their rows
    // (no count moves), so that every commit of another session that wrote rows is heard without
    // a round trip (OthersDataVersion). The counters' row ('', kNotingSlot) marks a database
    // whose uncounted tables do so; one made before reads the server's snapshot instead.
    static constexpr const char* kWritesChannel = "vosk_table_writes";
    static constexpr int kNotingSlot = -2;

    // A whole decimal number, the whole text.
    static bool ParseNumber(std::string_view text, std::uint64_t* n) {
        if (text.empty()) return false;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *n);
        return error == std::errc() && end == text.data() + text.size();
    }
    // A counting notice's text: the table's name, then a blank and the number of the transaction
    // that committed the change (a database whose triggers were made before they told it sends the
    // name alone). Leaves the name in `notice`; false when no number is told.
    static bool SplitChangeNotice(std::string* notice, std::uint64_t* transaction) {
        std::string owner;
        SplitNoticeOwner(notice, &owner);
        const std::size_t blank = notice->rfind(' ');
        if (blank == std::string::npos || !ParseNumber(std::string_view(*notice).substr(blank + 1), transaction))
            return false;
        notice->resize(blank);
        return true;
    }
    // The owner a counting notice names after its transaction's number (the record separator,
    // then the owner the writing statement was sent under: ThreadWritesOwner), cut from the text
    // into `owner`; false when it names none (a write for anyone, or triggers made before they
    // told it).
    static bool SplitNoticeOwner(std::string* notice, std::string* owner) {
        const std::size_t mark = notice->find(kOwnerMark);
        if (mark == std::string::npos) return false;
        owner->assign(*notice, mark + 1, std::string::npos);
        notice->resize(mark);
        return !owner->empty();
    }
    static constexpr char kOwnerMark = '\x1e';
    // A server's snapshot as text ("xmin:xmax:xip,…"); not known when the text is none such.
    static TableChanges::Seen ParseSnapshot(std::string_view text) {
        TableChanges::Seen seen;
        const std::size_t first = text.find(':');
        const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
        if (second == std::string_view::npos || !ParseNumber(text.substr(0, first), &seen.committedBelow) ||
            !ParseNumber(text.substr(first + 1, second - first - 1), &seen.runningBelow) ||
            seen.committedBelow > seen.runningBelow)
            return TableChanges::Seen{};
        std::string_view list = text.substr(second + 1);
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            std::uint64_t id = 0;
            if (!ParseNumber(list.substr(0, comma), &id)) return TableChanges::Seen{};
            seen.running.push_back(id);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
        std::sort(seen.running.begin(), seen.running.end());
        seen.known = true;
        return seen;
    }

    bool NotesEveryWrite() {
        if (notingWrites_ < 0) {
            notingWrites_ = 0;
            try {
                DrainStreams();
                notingWrites_ = CountsChanges() && !Native("SELECT 1 FROM " + std::string(kChangesTable) +
                                                               " WHERE tablename = '' AND slot = " +
                                                               std::to_string(kNotingSlot),
                                                           {}, {SqlType::Int})
                                                        .empty();
            } catch (const Error&) {
                notingWrites_ = -1;
                return false;
            }
        }
        return notingWrites_ == 1;
    }

    void ForgetChangeReads() {
        for (BackendStatement** st : {&changesTotal_, &changesAll_})
            if (*st) {
                db_->Finalize(*st);
                *st = nullptr;
            }
    }
    bool CountsChanges() {
        if (watching_ < 0) watching_ = db_->ObjectKind(kChangesTable) == "table" ? 1 : 0;
        return watching_ == 1;
    }
    static std::string UpperName(std::string name) {
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    }
    static std::string QuotedName(const std::string& name) {
        std::string q = "\"";
        for (char c : name) {
            if (c == '"') q += '"';
            q += c;
        }
        return q + "\"";
    }
    static std::string QuotedText(const std::string& text) {
        std::string q = "'";
        for (char c : text) {
            if (c == '\'') q += '\'';
            q += c;
        }
        return q + "'";
    }
    bool OnServer() const { return db_->SqlDialect() == Dialect::Postgres; }
    // The table's name as the back end keeps it (a server folds names to lower case).
    std::string NativeName(const std::string& name) const { return OnServer() ? Lower(name) : name; }

    // Runs one statement of the back end's own SQL; rows read as `kinds` says.
    std::vector<std::vector<Value>> Native(const std::string& sql, const std::vector<Value>& params = {},
                                           const std::vector<SqlType>& kinds = {}) {
        std::vector<std::vector<Value>> rows;
        BackendStatement* st = db_->Prepare(sql);
        try {
            for (std::size_t i = 0; i < params.size(); ++i) db_->Bind(st, static_cast<int>(i + 1), params[i], true);
            while (db_->Step(st)) {
                std::vector<Value> row(kinds.size());
                for (std::size_t c = 0; c < kinds.size(); ++c) db_->ReadColumn(st, static_cast<int>(c), kinds[c], row[c]);
                rows.push_back(std::move(row));
            }
        } catch (...) {
            db_->Finalize(st);
            throw;
        }
        db_->Finalize(st);
        return rows;
    }
    std::string Marker(int i) const { return OnServer() ? "$" + std::to_string(i) : "?" + std::to_string(i); }

    bool Unwatched(const std::string& upper) {
        return !Native("SELECT 1 FROM " + std::string(kChangesTable) + " WHERE tablename = " + Marker(1) +
                           " AND slot < 0",
                       {Value::Text(upper)}, {SqlType::Int})
                    .empty();
    }

    // Makes the counters' table (and on a server the triggers' function) where missing.
    void BeginCounting() {
        if (OnServer()) {
            Native("CREATE TABLE IF NOT EXISTS " + std::string(kChangesTable) +
                   " (tablename text NOT NULL, slot integer NOT NULL, changes bigint NOT NULL DEFAULT 0, "
                   "PRIMARY KEY (tablename, slot))");
            // A statement that changed no row moves nothing; a TRUNCATE always counts. The notice
            // names the table, so a listener takes the change for that table's alone, and its
            // transaction (SplitChangeNotice), so a listener whose read of the counts already saw
            // that commit does not count it again; then, after a record separator, the owner whose
            // rows alone the statement wrote (`vosk.owner`, told by the writing session inside its
            // transaction: ThreadWritesOwner), so that a listener's blocks of other owners' rows
            // stay served; a statement told none names none, and is anyone's write. A
            // transaction's statements on one table under one owner send equal texts, which the
            // server delivers once. A session
            // that listens to no notices may ask to be told at once that its statement moved a
            // count (vosk.tell_counted; the driver's PgSession::CountedWrites): a message with the
            // statement's reply, so that its commits that moved none are known without a round trip.
            Native(std::string("CREATE OR REPLACE FUNCTION vosk_count_table_change() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
                               "BEGIN\n"
                               "  IF TG_OP <> 'TRUNCATE' THEN\n"
                               "    IF NOT EXISTS (SELECT 1 FROM changed) THEN RETURN NULL; END IF;\n"
                               "  END IF;\n"
                               "  INSERT INTO ") +
                   kChangesTable +
                   " AS t (tablename, slot, changes) VALUES (TG_ARGV[0], pg_backend_pid() % 64, 1), ('', pg_backend_pid() % 64, 1)\n"
                   "    ON CONFLICT (tablename, slot) DO UPDATE SET changes = t.changes + 1;\n"
                   "  PERFORM pg_notify('" +
                   kChangesChannel +
                   "', TG_ARGV[0] || ' ' || pg_current_xact_id()::text || coalesce(chr(30) || "
                   "nullif(current_setting('vosk.owner', true), ''), ''));\n"
                   "  IF current_setting('vosk.tell_counted', true) = 'on' THEN RAISE NOTICE 'vosk_counted_write'; END IF;\n"
                   "  RETURN NULL;\n"
                   "END $f$");
            // An uncounted table's: the notice alone, for a statement that changed a row. A write
            // for anyone names its table (then a record separator), so that a listener's cache of
            // one uncounted table is not staled by the writes of another (the job queue's and
            // logs' commits); a write for an owner names the owner after the separator and no
            // table (a paycheck's commit writes a dozen such tables, all of its employee's rows:
            // one notice, not one a table, for every listening session to read), so a cache of
            // any uncounted table asks whether the owner's rows are of its own. The server
            // delivers a transaction's equal notices once, so the transaction's statements that
            // would send the notice it made last skip both the look at their rows and the notice:
            // a setting local to the transaction holds that notice, and a savepoint rolled back
            // undoes both together. A statement of another notice (another table for anyone,
            // another owner) notifies again, so no write is heard as another owner's or table's.
            // (The look for the notice made last is one comparison, as the statements after the
            // first take only that path.)
            Native(std::string("CREATE OR REPLACE FUNCTION vosk_note_table_write() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
                               "BEGIN\n"
                               "  IF current_setting('vosk.noted_write', true) = coalesce(chr(30) || nullif(current_setting('vosk.owner', true), "
                               "''), TG_ARGV[0] || chr(30)) THEN RETURN NULL; "
                               "END IF;\n"
                               "  IF TG_OP <> 'TRUNCATE' THEN\n"
                               "    IF NOT EXISTS (SELECT 1 FROM changed) THEN RETURN NULL; END IF;\n"
                               "  END IF;\n"
                               "  DECLARE\n"
                               "    told text := coalesce(chr(30) || nullif(current_setting('vosk.owner', true), ''), TG_ARGV[0] || chr(30));\n"
                               "  BEGIN\n"
                               "    PERFORM set_config('vosk.noted_write', told, true);\n"
                               "    PERFORM pg_notify('") +
                   kWritesChannel +
                   "', told);\n"
                   "  END;\n"
                   "  RETURN NULL;\n"
                   "END $f$");
        } else {
            Native("CREATE TABLE IF NOT EXISTS " + std::string(kChangesTable) +
                   " (tablename TEXT NOT NULL, slot INTEGER NOT NULL, changes INTEGER NOT NULL DEFAULT 0, "
                   "PRIMARY KEY (tablename, slot))");
        }
        Native("INSERT INTO " + std::string(kChangesTable) + " (tablename, slot, changes) VALUES ('', 0, 0) ON CONFLICT DO NOTHING");
        watching_ = 1;
    }
    // The counted tables changed: every reader reads the counts whole again.
    void CountedTablesChanged() {
        Native("UPDATE " + std::string(kChangesTable) + " SET changes = changes + 1 WHERE tablename = '' AND slot = 0");
    }
    // A server's statement triggers on the table, each calling `function` with the table's name.
    void ServerTriggers(const std::string& name, const char* function) {
        const std::string upper = UpperName(name), table = QuotedName(NativeName(name));
        const struct {
            const char* event;
            const char* rows;
        } events[] = {{"INSERT", " REFERENCING NEW TABLE AS changed"},
                      {"UPDATE", " REFERENCING NEW TABLE AS changed"},
                      {"DELETE", " REFERENCING OLD TABLE AS changed"},
                      {"TRUNCATE", ""}};
        for (const auto& e : events)
            Native(std::string("CREATE OR REPLACE TRIGGER vosk_changes_") + Lower(e.event) + " AFTER " + e.event + " ON " +
                   table + e.rows + " FOR EACH STATEMENT EXECUTE FUNCTION " + function + "(" + QuotedText(upper) + ")");
    }
    void WatchTable(const std::string& name) {
        const std::string upper = UpperName(name), table = QuotedName(NativeName(name));
        if (OnServer()) {
            ServerTriggers(name, "vosk_count_table_change");
        } else {
            // Two updates by key, not one with an IN list: SQLite builds a temporary index of the
            // list's names for each row the trigger runs on (about 27,000 instructions a row).
            for (const char* event : {"INSERT", "UPDATE", "DELETE"})
                Native("CREATE TRIGGER IF NOT EXISTS " + QuotedName("vosk_changes_" + upper + "_" + Lower(event)) +
                       " AFTER " + event + " ON " + table + " BEGIN UPDATE " + kChangesTable +
                       " SET changes = changes + 1 WHERE tablename = " + QuotedText(upper) + " AND slot = 0; UPDATE " +
                       kChangesTable + " SET changes = changes + 1 WHERE tablename = '' AND slot = 0; END");
        }
        Native("INSERT INTO " + std::string(kChangesTable) + " (tablename, slot, changes) VALUES (" + Marker(1) +
                   ", 0, 0) ON CONFLICT DO NOTHING",
               {Value::Text(upper)});
        CountedTablesChanged();
    }
    void UnwatchTable(const std::string& name) {
        const std::string upper = UpperName(name), table = QuotedName(NativeName(name));
        if (db_->ObjectKind(name) == "table") {
            if (OnServer()) {
                // its writes still notify, uncounted
                ServerTriggers(name, "vosk_note_table_write");
            } else {
                for (const char* event : {"insert", "update", "delete"})
                    Native("DROP TRIGGER IF EXISTS " + QuotedName("vosk_changes_" + upper + "_" + event));
            }
        }
        Native("DELETE FROM " + std::string(kChangesTable) + " WHERE tablename = " + Marker(1), {Value::Text(upper)});
        Native("INSERT INTO " + std::string(kChangesTable) + " (tablename, slot, changes) VALUES (" + Marker(1) +
                   ", -1, 0)",
               {Value::Text(upper)});
        CountedTablesChanged();
    }
    // EXEC dbo.WatchTableChanges 'T1, T2, …': counts the changes of every table of the database
    // from now on but the tables named (and of every table made later but those), which are
    // left uncounted. Runs again on any database: the tables named replace those left before.
    void WatchTableChanges(const std::string& unwatchedList) {
        if (readOnly_) throw Error(3906, "25006", "Failed to update database because the database is read-only.");
        DrainStreams();
        const bool own = tranCount_ == 0;
        if (own) BeginTran();
        try {
            BeginCounting();
            std::set<std::string> unwatched;
            for (const std::string& name : NameList(unwatchedList)) unwatched.insert(UpperName(BareName(name)));
            // tables no longer named are counted again
            Native("DELETE FROM " + std::string(kChangesTable) + " WHERE slot < 0");
            CountedTablesChanged();
            const std::string tables =
                OnServer() ? "SELECT c.relname FROM pg_class c WHERE c.relkind IN ('r', 'p') "
                             "AND c.relnamespace = current_schema()::regnamespace"
                           : "SELECT name FROM main.sqlite_master WHERE type = 'table'";
            for (auto& row : Native(tables, {}, {SqlType::Text})) {
                const std::string table = row[0].AsText();
                const std::string lower = Lower(table);
                if (lower.rfind("vosk_", 0) == 0 || lower.rfind("sqlite_", 0) == 0) continue;
                if (unwatched.count(UpperName(table))) continue;
                WatchTable(table);
            }
            for (const std::string& table : unwatched) UnwatchTable(table);
            if (OnServer())
                Native("INSERT INTO " + std::string(kChangesTable) + " (tablename, slot, changes) VALUES ('', " +
                       std::to_string(kNotingSlot) + ", 0) ON CONFLICT DO NOTHING");
        } catch (...) {
            if (own) UnwindTransactions(0);
            throw;
        }
        if (own) CommitTran();
        SchemaChanged();
    }

    // EXEC dbo.UpdateStaleStatistics 'T1, T2, …': on a server, analyzes each table named that
    // holds more than twice the rows its statistics were made from (and more rows beyond them
    // than autovacuum_analyze_threshold). A step that reads tables a payroll has just filled calls
    // it before its statements plan: the server's automatic analysis comes only at its next round
    // (a minute), and until then the planner takes a table analyzed while nearly empty for the
    // few rows it held and knows nothing of its columns, choosing loops over thousands of rows it
    // thinks are one. A table that has not outgrown its statistics is left alone, however often
    // its rows were changed: the planner scales its row count by the table's size, and the
    // server's own analysis keeps its columns' figures. A table left so costs one catalog read.
    // A database file plans without statistics, by the statements' shapes: nothing is done there.
    void UpdateStaleStatistics(const std::string& list) {
        // a read-only session may not analyze; statistics only guide plans, so it goes without
        if (!OnServer() || readOnly_) return;
        std::vector<std::string> names;
        for (const std::string& name : NameList(list)) names.push_back(Lower(BareName(name)));
        if (names.empty()) return;
        DrainStreams();
        // The server counts a session's changes into the shared counts at most once a second,
        // when the session rests between transactions: the counts of this session's own latest
        // commits (the rows a step before this one wrote) are asked for now, and reach the shared
        // counts as this statement ends, before they are read.
        if (!db_->InTransaction()) Native("SELECT pg_stat_force_next_flush()");
        std::string sql =
            "SELECT c.relname FROM pg_class c WHERE c.relkind IN ('r', 'p') "
            "AND c.relnamespace = current_schema()::regnamespace AND c.relname IN (";
        std::vector<Value> params;
        for (const std::string& name : names) {
            sql += (params.empty() ? "" : ", ") + Marker(static_cast<int>(params.size()) + 1);
            params.push_back(Value::Text(name));
        }
        sql += ") AND pg_stat_get_live_tuples(c.oid) > "
               "current_setting('autovacuum_analyze_threshold')::float8 + 2 * GREATEST(c.reltuples, 0)";
        for (auto& row : Native(sql, params, {SqlType::Text})) Native("ANALYZE " + QuotedName(row[0].AsText()));
    }

    // The names of a list such as 'T1, T2; T3' (commas, semicolons or blanks between them).
    static std::vector<std::string> NameList(const std::string& list) {
        std::vector<std::string> names;
        std::string name;
        for (std::size_t i = 0; i <= list.size(); ++i) {
            const char c = i < list.size() ? list[i] : ',';
            if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
                if (!name.empty()) names.push_back(name);
                name.clear();
            } else {
                name += c;
            }
        }
        return names;
    }

    // `name`: the object the change made, altered or dropped, when the statement names one;
    // `alone`: the change leaves the columns of every other table and view as they were (it made
    // the object, which had none kept, or it is an index's or a stored procedure's). Only that
    // name's columns are then forgotten, and so they are for a temporary table (#…), which is
    // this connection's own and stands for no other table; the rest stay known. Any other change
    // forgets every table's columns: a view shows those of its tables. (A connection that loaded
    // a schema, or made and dropped its work tables as it went, asked the database again for
    // every table it used after each change.)
    void SchemaChanged(const std::string& name = std::string(), bool alone = false) {
        ForgetChangeReads();
        notingWrites_ = -1;
        ++schemaChanges_;
        const std::string bare = BareName(name);
        if (!bare.empty() && (alone || bare[0] == '#')) {
            for (auto it = tables_.begin(); it != tables_.end();)
                it = BareName(it->first) == bare ? tables_.erase(it) : std::next(it);
        } else {
            tables_.clear();
        }
        translations_.clear();
        objects_.clear();
        missingObjects_.clear();
    }

    // Whether `text` was seen before by this set; it is noted now when it was not. The set holds
    // hashes only and starts afresh when full: a text may then count as new once more.
    static bool Repeats(std::unordered_set<std::size_t>& seen, const std::string& text) {
        if (seen.size() >= 4000) seen.clear();
        return !seen.insert(std::hash<std::string>{}(text)).second;
    }

    // -------------------------------------------------------------------- batches
    // The parsed statements of a batch text: known by the text, else by its shape (with this
    // text's literal values), else parsed now.
    // `tokens` receives the text's tokens when they were made here (empty when the text was
    // known already).
    // A batch whose shape has a plan (see Shape) is not parsed when `plan` is asked: it is
    // returned there, with the tokens, and `stmts` stays null.
    void Resolve(const std::string& text, std::shared_ptr<std::vector<StmtP>>* stmts, std::vector<Value>* literals,
                 std::string* shapeKey, std::vector<Token>* tokens, std::vector<Piece>* plan = nullptr) {
        if (const auto* known = FindParsed(text)) {
            *stmts = *known;
            return;
        }
        std::vector<StmtP> parsed;
        if (ByShape(text, stmts, literals, shapeKey, &parsed, tokens, plan)) return;
        if (plan && !plan->empty() && parsed.empty() && !tokens->empty()) return;
        if (plan) plan->clear();
        *stmts = Parse(text, &parsed, tokens);
    }

    // `resolved`, when done, is what Resolve gave for the text just before (StreamQuery's): the
    // same as it would give now, nothing having run in between.
    void RunBatch(const std::string& text, const std::vector<Value>& params, BatchResult& result,
                  Resolved* resolved = nullptr) {
        if (text.find_first_not_of(" \t\r\n;") == std::string::npos) return;
        // The batch's own shape key and literals take the room of the last batch's, and hand it
        // back when done (a run of one-row statements allocates neither anew).
        Resolved own;
        own.shapeKey = std::move(shapeKeyRoom_);
        own.shapeKey.clear();
        own.literals = std::move(literalRoom_);
        own.literals.clear();
        struct HandBack {
            Interpreter& in;
            Resolved& own;
            ~HandBack() {
                own.literals.clear();
                if (own.literals.capacity() <= kRoomKept / sizeof(Value)) in.literalRoom_ = std::move(own.literals);
                if (own.shapeKey.capacity() <= kRoomKept) in.shapeKeyRoom_ = std::move(own.shapeKey);
            }
        } handBack{*this, own};
        Resolved& r = resolved && resolved->done ? *resolved : own;
        if (!r.done) Resolve(text, &r.stmts, &r.literals, &r.shapeKey, &r.tokens, &r.plan);
        std::shared_ptr<std::vector<StmtP>>& stmts = r.stmts;
        const std::vector<Value>& literals = r.literals;
        const std::string& shapeKey = r.shapeKey;
        const std::vector<Token>& tokens = r.tokens;
        const std::vector<Piece>& plan = r.plan;
        Frame frame;
        frame.params = &params;
        if (!shapeKey.empty()) frame.literals = &literals;
        Ctx ctx{&result, &frame, std::nullopt};
        int startTran = tranCount_;
        try {
            if (!shapeKey.empty() && !ShapeServes(*(*stmts)[0], ctx)) {
                // the statement's translation reads one of its literals: this shape is parsed
                // text by text from now on
                shapes_[shapeKey].stmts.reset();
                frame.literals = nullptr;
                stmts = Parse(text);
            }
            if (!stmts) {
                RunPlanned(text, tokens, plan, ctx);
            } else if (shapeKey.empty() && stmts->size() > 1) {
                RunEachByItsShape(text, tokens, *stmts, ctx);
            } else {
                for (const auto& s : *stmts) {
                    if (Run(*s, ctx) == Flow::Return) break;
                }
            }
            if (ctx.returned && !result.returnValue)
                result.returnValue = static_cast<std::int32_t>(ctx.returned->AsInteger());
            // (a table variable is dropped by a statement that waits: the writes are answered first)
            if (!frame.tableVars.empty()) SettleDeferred(result);
        } catch (const Error& e) {
            // A failed statement ends the batch. A transaction that the batch began is rolled
            // back whole, so a BEGIN TRAN … COMMIT TRAN batch is all or nothing; one the caller
            // began stays open without the failed statement.
            const Error first = FirstFailure(e);
            UnwindTransactions(startTran);
            DropFrame(frame);
            if (first.number == e.number && std::string(first.what()) == e.what()) throw;
            throw first;
        } catch (...) {
            UnwindTransactions(startTran);
            DropFrame(frame);
            throw;
        }
        DropFrame(frame);
    }

    // A batch of several statements, each data statement of its top level served by the shape of
    // its own text. Batches that write rows one statement each, with the values as literals (a
    // collection's new rows saved in one go), differ from each other in their number of rows and
    // values but repeat their statements' shapes: those are translated and prepared once. The
    // statements run in order in the batch's frame, as they would from the batch's own parse.
    // `tokens` are the batch's (empty when its statements were kept by the text: each statement's
    // text is then tokenized on its own).
    void RunEachByItsShape(const std::string& text, const std::vector<Token>& tokens, const std::vector<StmtP>& stmts,
                           Ctx& ctx) {
        for (const auto& s : stmts) {
            Piece piece{s->tokenFrom, s->tokenTo, s->spanFrom, s->spanTo, IsDataStatement(s->kind)};
            if (RunPiece(text, tokens, piece, s.get(), ctx) == Flow::Return) break;
        }
    }

    // A batch whose shape is known to be statements of those kinds (Pieces) runs them without the
    // batch's own parse: each data statement by its shape, each other one by its text.
    void RunPlanned(const std::string& text, const std::vector<Token>& tokens, const std::vector<Piece>& plan,
                    Ctx& ctx) {
        for (Piece piece : plan) {
            piece.spanFrom = tokens[piece.tokenFrom].pos;
            piece.spanTo = tokens[piece.tokenTo].kind == Token::End ? text.size() : tokens[piece.tokenTo].pos;
            if (RunPiece(text, tokens, piece, nullptr, ctx) == Flow::Return) break;
        }
    }

    // A call of a procedure by its name (EXEC proc …, {call proc (…)}), which a shape may serve.
    static bool IsShapedCall(const Stmt& s) { return s.kind == Stmt::Exec && !s.name.empty() && !s.expr; }

    static bool IsDataStatement(Stmt::Kind k) {
        return k == Stmt::Insert || k == Stmt::Update || k == Stmt::Delete || k == Stmt::Select;
    }

    // One top-level statement of a batch: by its shape when it is a data statement of one, else
    // the batch's own parse of it (`parsed`), else its text parsed on its own.
    // The batch's markers (?) are numbered through the whole batch, and a statement parsed from
    // its own text numbers its own from 1: such a statement is bound to the batch's values from
    // its own first marker's on (else a later statement's markers took the first ones' values).
    Flow RunPiece(const std::string& text, const std::vector<Token>& tokens, const Piece& p, const Stmt* parsed,
                  Ctx& ctx) {
        Frame& frame = *ctx.frame;
        struct BatchParams {
            Frame& frame;
            const std::vector<Value>* params;
            ~BatchParams() { frame.params = params; }
        } batch{frame, frame.params};
        const std::size_t before =
            batch.params && !batch.params->empty() ? MarkersBefore(text, tokens, p) : 0;
        std::vector<Value> ownParams;
        if (before > 0 && before < batch.params->size())
            ownParams.assign(batch.params->begin() + static_cast<std::ptrdiff_t>(before), batch.params->end());
        const auto itsOwnText = [&] {
            if (before > 0) frame.params = &ownParams;
        };
        const std::string piece = text.substr(p.spanFrom, p.spanTo - p.spanFrom);
        std::shared_ptr<std::vector<StmtP>> one;
        std::vector<Value> literals;
        std::string key;
        std::vector<StmtP> unused;
        bool served = false;
        if (p.data && p.spanTo > p.spanFrom) {
            if (p.tokenTo > p.tokenFrom && p.tokenTo < tokens.size()) {
                // the piece's shape from the batch's tokens, as its own text's would be
                std::vector<std::size_t> positions;
                if (ShapeOfTokens(tokens, p.tokenFrom, p.tokenTo, 1, p.spanFrom, &key, &literals, &positions))
                    served = Serve(piece, shapes_.find(key), false, &key, &literals, positions, &one, &unused, nullptr);
            } else {
                served = ByShape(piece, &one, &literals, &key, &unused, nullptr);
            }
        }
        if (served) {
            itsOwnText();
            frame.literals = &literals;
            try {
                if (ShapeServes(*(*one)[0], ctx)) {
                    Flow flow = Run(*(*one)[0], ctx);
                    frame.literals = nullptr;
                    return flow;
                }
                // its translation reads one of its literals, as in RunBatch
                shapes_[key].stmts.reset();
            } catch (...) {
                frame.literals = nullptr;
                throw;
            }
            frame.literals = nullptr;
        }
        frame.params = batch.params;
        if (parsed) return Run(*parsed, ctx);
        itsOwnText();
        auto own = Parse(piece);
        for (const auto& s : *own) {
            Flow flow = Run(*s, ctx);
            if (flow != Flow::Normal) return flow;
        }
        return Flow::Normal;
    }

    // The markers (?) of a batch before one of its statements.
    static std::size_t MarkersBefore(const std::string& text, const std::vector<Token>& tokens, const Piece& p) {
        std::size_t n = 0;
        if (!tokens.empty() && p.tokenFrom <= tokens.size()) {
            for (std::size_t i = 0; i < p.tokenFrom; ++i) n += tokens[i].kind == Token::Param ? 1 : 0;
            return n;
        }
        try {
            for (const Token& t : Tokenize(text.substr(0, p.spanFrom))) n += t.kind == Token::Param ? 1 : 0;
        } catch (...) {
            // (a text the tokenizer refuses fails as the piece's own parse)
        }
        return n;
    }

    // The shape of a batch: its tokens, each literal a string or a plain number standing for
    // its kind only, and the line it starts on (errors name it). Their values go to `literals`,
    // their offsets to `positions`. False when the text does not tokenize (the parser reports
    // that) or has no literal.
    // `tokens[from, to)` are a text's tokens, `line` the line its first one stands on, `base` the
    // offset of the text in the tokens' own.
    static bool ShapeOfTokens(const std::vector<Token>& tokens, std::size_t from, std::size_t to, int line,
                              std::size_t base, std::string* key, std::vector<Value>* literals,
                              std::vector<std::size_t>* positions) {
        if (from < to) *key += std::to_string(line);
        for (std::size_t i = from; i < to; ++i) {
            const Token& t = tokens[i];
            if (t.kind == Token::End) break;
            char kind = static_cast<char>('a' + static_cast<int>(t.kind));
            if (t.kind == Token::String) {
                *key += "\x1f" "s";
                literals->push_back(Value::Text(t.text));
                positions->push_back(t.pos - base);
                continue;
            }
            if (t.kind == Token::Number) {
                // Plain integers within 64 bits and decimals of up to 15 digits read back exactly
                // as bound values; other numbers (hexadecimal, exponents, long ones) stay in the
                // shape as written.
                const std::string& n = t.text;
                const char literal = NumberLiteral(n);
                if (literal == 'i') {
                    *key += "\x1f" "i";
                    literals->push_back(Value::Integer(std::strtoll(n.c_str(), nullptr, 10)));
                    positions->push_back(t.pos - base);
                    continue;
                }
                if (literal == 'f') {
                    *key += "\x1f" "f";
                    literals->push_back(Value::Double(std::strtod(n.c_str(), nullptr)));
                    positions->push_back(t.pos - base);
                    continue;
                }
            }
            *key += '\x1f';
            *key += kind;
            *key += t.text;
        }
        return !literals->empty();
    }

    // The text of a quoted literal whose opening quote stands just before `from`, its doubled
    // quotes made single, into *text; the position after its closing quote, or npos when the
    // literal does not end or runs across lines (those the skeleton reading leaves to the tokenizer).
    static std::size_t ReadQuoted(const std::string& s, std::size_t from, std::string* text) {
        for (std::size_t j = from;;) {
            const std::size_t quote = s.find('\'', j);
            if (quote == std::string::npos) return std::string::npos;
            text->append(s, j, quote - j);
            if (quote + 1 < s.size() && s[quote + 1] == '\'') {
                *text += '\'';
                j = quote + 2;
                continue;
            }
            if (text->find('\n') != std::string::npos) return std::string::npos;
            return quote + 1;
        }
    }

    // The literal a run of number characters stands for in a shape (ShapeOfTokens' rule): 'i' a
    // plain integer within 64 bits, 'f' a plain decimal of up to 15 digits read back exactly,
    // 0 a number that stays part of the shape as written.
    static char NumberLiteral(std::string_view n) {
        std::size_t digits = 0, dots = 0;
        for (char c : n) {
            if (c >= '0' && c <= '9')
                ++digits;
            else if (c == '.')
                ++dots;
            else
                return 0;
        }
        if (dots == 0 && digits > 0 && digits <= 18) return 'i';
        if (dots == 1 && digits > 0 && digits <= 15) return 'f';
        return 0;
    }

    // The skeleton of a batch text: the text as written with each literal its shape leaves out
    // (see ShapeOfTokens) replaced by a mark of its kind, and those literals' values in order,
    // read in one pass over the characters without making tokens. Texts with one skeleton
    // tokenize alike but for their literals' values, so a skeleton seen before names the
    // text's shape. False for what this reading leaves to the tokenizer: comments, quoted
    // names, N'' texts, hexadecimal and exponent numbers, a text literal across lines, control
    // and non-ASCII characters.
    // The double a decimal literal (digits with one point) reads as, the value strtod gives: at
    // most 15 digits are a whole number below 2^53 and a power of ten up to 10^22 is exact, so
    // their quotient is the correctly rounded value; longer numbers go through strtod.
    static double DecimalNumber(std::string_view number) {
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        std::uint64_t digits = 0;
        int count = 0, places = 0;
        bool point = false;
        for (char c : number) {
            if (c == '.') {
                point = true;
                continue;
            }
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            ++count;
            if (point) ++places;
        }
        if (count > 15 || places > 22) return std::strtod(std::string(number).c_str(), nullptr);
        return static_cast<double>(digits) / kPowers[places];
    }

    // `spans`, when given, receives where each literal stood in the text and `kinds` its kind.
    static bool SkeletonOf(const std::string& s, std::string* skeleton, std::vector<Value>* literals,
                           std::vector<std::pair<std::size_t, std::size_t>>* spans = nullptr,
                           std::string* kinds = nullptr) {
        // What a character asks of the reading. Plain: nothing (a letter, a blank, punctuation,
        // '@'); a digit continues a name or a variable when it follows one of their characters,
        // and starts a number otherwise.
        enum : unsigned char { Plain, Digit, Dot, Quote, Minus, Slash, Refused };
        static const auto kClass = [] {
            std::array<unsigned char, 256> c{};
            for (int b = 0; b < 256; ++b) {
                if (b >= 0x80 || (b < 0x20 && !(b >= '\t' && b <= '\r')) || b == '[' || b == '"')
                    c[b] = Refused;
                else if (b >= '0' && b <= '9')
                    c[b] = Digit;
            }
            c['.'] = Dot;
            c['\''] = Quote;
            c['-'] = Minus;
            c['/'] = Slash;
            return c;
        }();
        // The characters of a name or a variable: letters, digits, _ # $ @.
        static const auto kInName = [] {
            std::array<bool, 256> in{};
            for (int b = 0; b < 256; ++b)
                in[b] = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' ||
                        b == '#' || b == '$' || b == '@';
            return in;
        }();
        auto cls = [](char ch) { return kClass[static_cast<unsigned char>(ch)]; };
        auto inName = [](char ch) { return kInName[static_cast<unsigned char>(ch)]; };
        const std::size_t n = s.size();
        skeleton->reserve(n);
        std::size_t i = 0, copied = 0;  // s[copied, i) is still to be copied as written
        auto mark = [&](std::size_t from, std::size_t to, const char* what, char kind) {
            skeleton->append(s, copied, from - copied);
            skeleton->append(what, 2);
            copied = to;
            if (spans) spans->emplace_back(from, to);
            if (kinds) kinds->push_back(kind);
        };
        while (i < n) {
            while (i < n && cls(s[i]) == Plain) ++i;
            if (i == n) break;
            const char c = s[i];
            switch (cls(c)) {
                case Plain:
                    break;
                case Minus:
                    if (i + 1 < n && s[i + 1] == '-') return false;
                    ++i;
                    break;
                case Slash:
                    if (i + 1 < n && s[i + 1] == '*') return false;
                    ++i;
                    break;
                case Refused:
                    return false;
                case Quote: {
                    // N'…' (an N that starts a token, not one ending a name) is left to the tokenizer
                    if (i > 0 && (s[i - 1] == 'N' || s[i - 1] == 'n') && !(i > 1 && inName(s[i - 2]))) return false;
                    std::string text;
                    const std::size_t j = ReadQuoted(s, i + 1, &text);
                    if (j == std::string::npos) return false;
                    mark(i, j, "\x01s", 's');
                    literals->push_back(Value::Text(std::move(text)));
                    i = j;
                    break;
                }
                case Dot:
                    if (!(i + 1 < n && cls(s[i + 1]) == Digit)) {
                        ++i;
                        break;
                    }
                    [[fallthrough]];
                case Digit: {
                    if (c != '.' && i > 0 && inName(s[i - 1])) {
                        // a digit inside a name or a variable: the name goes on
                        while (i < n && inName(s[i])) ++i;
                        break;
                    }
                    if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) return false;
                    std::size_t j = i;
                    // Unsigned, so that the digits of a number too long for 64 bits wrap instead of
                    // overflowing; such a number is not taken as an integer literal below.
                    std::uint64_t whole = 0;
                    for (; j < n && cls(s[j]) == Digit; ++j) whole = whole * 10 + static_cast<unsigned>(s[j] - '0');
                    if (j < n && s[j] == '.') {
                        ++j;
                        while (j < n && cls(s[j]) == Digit) ++j;
                    }
                    if (j < n && (s[j] == 'e' || s[j] == 'E')) return false;
                    const std::string_view number(s.data() + i, j - i);
                    const char literal = NumberLiteral(number);
                    if (literal == 'i') {
                        // (at most 18 digits: no overflow)
                        mark(i, j, "\x01i", 'i');
                        literals->push_back(Value::Integer(static_cast<std::int64_t>(whole)));
                    } else if (literal == 'f') {
                        mark(i, j, "\x01f", 'f');
                        literals->push_back(Value::Double(DecimalNumber(number)));
                    }
                    i = j;
                    break;
                }
            }
        }
        skeleton->append(s, copied, n - copied);
        return true;
    }

    // Gives the literals of a data statement the run's values: those in VALUES rows, SET values
    // and the WHERE condition, through operators, IN lists and BETWEEN only (a function or a
    // LIKE pattern may read its literal's text). A literal whose text is not its token's (a
    // folded sign) keeps its text.
    static void SlotLiterals(Expr* e, const std::unordered_map<std::size_t, std::size_t>& ordinals) {
        if (!e) return;
        switch (e->kind) {
            case Expr::String:
            case Expr::Integer:
            case Expr::Number: {
                auto it = ordinals.find(e->litPos);
                if (it != ordinals.end()) e->slot = static_cast<int>(it->second);
                return;
            }
            case Expr::In:
                if (e->sub) return;
                [[fallthrough]];
            case Expr::Binary:
            case Expr::Unary:
            case Expr::Between:
            case Expr::IsNull:
                for (auto& a : e->args) SlotLiterals(a.get(), ordinals);
                return;
            default:
                return;
        }
    }

    // Whether `s` has the skeleton of the last text served through a known skeleton, its literal
    // values read into `literals` when it has: the same characters between the literals (each run
    // compared whole, not read a character at a time), and at each literal's place a literal of
    // the same kind, read as SkeletonOf reads it. A run between two literals of fewer than two
    // characters is not compared (what a literal's first characters mean depends on the two
    // before it), nor is a text whose skeleton would differ in any way: those are read whole.
    bool SameSkeleton(const std::string& s, std::vector<Value>* literals) const {
        const LastSkeletal& last = lastSkeletal_;
        if (!last.entry || last.generation != skeletonsGeneration_) return false;
        const std::size_t n = s.size();
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        std::size_t from = 0, at = 0;  // the end of the last literal in the last text, and in `s`
        for (std::size_t k = 0; k < last.spans.size(); ++k) {
            const std::size_t gap = last.spans[k].first - from;
            if (gap < 2 || at + gap >= n || std::memcmp(s.data() + at, last.text.data() + from, gap) != 0)
                return false;
            at += gap;
            std::size_t j = at;
            if (last.kinds[k] == 's') {
                if (s[at] != '\'') return false;
                std::string text;
                j = ReadQuoted(s, at + 1, &text);
                if (j == std::string::npos) return false;
                literals->push_back(Value::Text(std::move(text)));
            } else {
                const char c = s[at];
                if (!(digit(c) || (c == '.' && at + 1 < n && digit(s[at + 1])))) return false;
                if (c == '0' && at + 1 < n && (s[at + 1] == 'x' || s[at + 1] == 'X')) return false;
                std::uint64_t whole = 0;
                for (; j < n && digit(s[j]); ++j) whole = whole * 10 + static_cast<unsigned>(s[j] - '0');
                if (j < n && s[j] == '.') {
                    ++j;
                    while (j < n && digit(s[j])) ++j;
                }
                if (j < n && (s[j] == 'e' || s[j] == 'E')) return false;
                const std::string_view number(s.data() + at, j - at);
                const char literal = NumberLiteral(number);
                if (literal != last.kinds[k]) return false;
                if (literal == 'i')
                    literals->push_back(Value::Integer(static_cast<std::int64_t>(whole)));
                else
                    literals->push_back(Value::Double(DecimalNumber(number)));
            }
            at = j;
            from = last.spans[k].second;
        }
        const std::size_t tail = last.text.size() - from;
        return n - at == tail && std::memcmp(s.data() + at, last.text.data() + from, tail) == 0;
    }

    // A batch served by its shape: the statement, and this text's literal values. False when the
    // text is to be parsed as it is.
    // A text parsed here and not served by its shape is handed back in `parsed`, so that the
    // caller does not parse it again; the text's tokens, when made here, in `tokensOut`.
    bool ByShape(const std::string& text, std::shared_ptr<std::vector<StmtP>>* stmts,
                 std::vector<Value>* literals, std::string* shapeKey, std::vector<StmtP>* parsed,
                 std::vector<Token>* tokensOut, std::vector<Piece>* plan = nullptr) {
        std::string key;
        // A text of a skeleton seen before (the same text but for its literals' values) is of
        // that skeleton's shape: it is not tokenized. (The skeleton's room is the last text's,
        // handed back when done.)
        std::string skeleton = std::move(skeletonRoom_);
        skeleton.clear();
        struct HandBack {
            std::string& skeleton;
            std::string& room;
            ~HandBack() {
                if (skeleton.capacity() <= kRoomKept) room = std::move(skeleton);
            }
        } handBack{skeleton, skeletonRoom_};
        // (the literals are read into the room the caller's list has)
        std::vector<Value> quick = std::move(*literals);
        literals->clear();
        quick.clear();
        quick.reserve(8);
        // A text of the last text's skeleton (a run of one statement's texts) is of its shape.
        if (SameSkeleton(text, &quick) && lastSkeletal_.entry->second.stmts) {
            const ShapeEntry& entry = *lastSkeletal_.entry;
            *literals = std::move(quick);
            if (ServeKnown(text, entry.second, false, entry.first, literals, stmts)) {
                *shapeKey = entry.first;
                return true;
            }
            quick = std::move(*literals);
            literals->clear();
        }
        quick.clear();
        LastSkeletal& last = lastSkeletal_;
        last.entry = nullptr;
        last.spans.clear();
        last.kinds.clear();
        const bool skeletal = SkeletonOf(text, &skeleton, &quick, &last.spans, &last.kinds) && !quick.empty();
        if (skeletal) {
            auto known = skeletons_.find(skeleton);
            if (known != skeletons_.end() && known->second->second.stmts) {
                const ShapeEntry& entry = *known->second;
                *literals = std::move(quick);
                if (ServeKnown(text, entry.second, false, entry.first, literals, stmts)) {
                    *shapeKey = entry.first;
                    last.text.assign(text);
                    last.entry = known->second;
                    last.generation = skeletonsGeneration_;
                    return true;
                }
                // (a literal the shape keeps differs: the text goes the tokenizer's way)
                quick = std::move(*literals);
                literals->clear();
            }
        }
        // A text run again (a class's load by key names its parent as a literal) is not
        // tokenized again: its shape and literal values are remembered by the text.
        auto seen = shapeOfText_.find(text);
        if (seen != shapeOfText_.end()) {
            auto it = shapes_.find(seen->second.key);
            if (it != shapes_.end()) {
                key = seen->second.key;
                *literals = seen->second.literals;
                if (!Serve(text, it, false, &key, literals, {}, stmts, parsed, nullptr)) return false;
                *shapeKey = std::move(key);
                return true;
            }
        }
        std::vector<Token> local;
        std::vector<Token>& tokens = tokensOut ? *tokensOut : local;
        try {
            tokens = Tokenize(text);
        } catch (...) {
            tokens.clear();
            return false;
        }
        std::vector<std::size_t> positions;
        key.reserve(text.size());
        if (!ShapeOfTokens(tokens, 0, tokens.size(), tokens.empty() ? 1 : tokens[0].line, 0, &key, literals,
                           &positions))
            return false;
        // The skeleton is learnt once its reading of the literals agrees with the tokenizer's, and
        // only for a shape that serves its texts (what else would it name?). A text known by its
        // skeleton needs no remembering by the text.
        const bool learn = skeletal && quick.size() == literals->size() &&
                           std::equal(quick.begin(), quick.end(), literals->begin(), SameValue);
        if (!Serve(text, shapes_.find(key), !learn, &key, literals, positions, stmts, parsed, &tokens, plan)) {
            // (a batch's literals, which can be many, are not held while it runs)
            std::vector<Value>().swap(*literals);
            return false;
        }
        if (learn) {
            auto it = shapes_.find(key);
            if (it != shapes_.end()) {
                if (skeletons_.size() >= 2000) {
                    skeletons_.clear();
                    ++skeletonsGeneration_;
                }
                skeletons_.emplace(skeleton, &*it);
            }
        }
        *shapeKey = std::move(key);
        return true;
    }

    // The statement of the shape `key` (found at `it`, or learnt now from the text when it is the
    // first of its shape) for a text with these literal values at these offsets; false when the
    // text is to be parsed as it is. A text served is remembered by the text when `remember`.
    // `tokens`, when given, are the text's own.
    // A batch not served whose shape has a plan gets it in `plan` (when asked).
    bool Serve(const std::string& text, std::unordered_map<std::string, Shape>::iterator it, bool remember,
               std::string* key, std::vector<Value>* literals, const std::vector<std::size_t>& positions,
               std::shared_ptr<std::vector<StmtP>>* stmts, std::vector<StmtP>* parsed,
               const std::vector<Token>* tokens, std::vector<Piece>* plan = nullptr) {
        if (it != shapes_.end()) {
            const Shape& shape = it->second;
            if (!shape.stmts) {
                if (plan) *plan = shape.plan;
                return false;
            }
            return ServeKnown(text, shape, remember, *key, literals, stmts);
        }
        // First of its shape: only one data statement whose literal texts are its tokens'.
        Shape shape;
        bool planned = false;  // a long batch of plain statements, whose trees were let go
        try {
            if (tokens && plan)
                planned = ParsePlain(text, *tokens, parsed, &shape.plan);
            else
                *parsed = tokens ? ParseBatch(text, *tokens) : ParseBatch(text);
        } catch (...) {
            parsed->clear();
            return false;  // the parser reports it on the ordinary path
        }
        if (planned) {
            // Run by its plan, as a batch of this shape seen before is.
            *plan = shape.plan;
            if (Repeats(seenShapes_, *key)) KeepShape(*key, std::move(shape));
            return false;
        }
        if (parsed->size() == 1) {
            Stmt& st = *(*parsed)[0];
            std::unordered_map<std::size_t, std::size_t> ordinals;
            for (std::size_t i = 0; i < positions.size(); ++i) ordinals[positions[i]] = i;
            bool data = (st.kind == Stmt::Insert && !st.execSource && !st.query) ||
                        ((st.kind == Stmt::Select || st.kind == Stmt::Update || st.kind == Stmt::Delete) &&
                         st.query);
            // A procedure call: its arguments written as literals are read from each text's values.
            const bool call = IsShapedCall(st);
            if (data || call) {
                for (auto& row : st.values)
                    for (auto& v : row) SlotLiterals(v.get(), ordinals);
                for (auto& v : st.setValues) SlotLiterals(v.get(), ordinals);
                if (st.query) SlotLiterals(st.query->where.get(), ordinals);
                if (call)
                    for (auto& a : st.args)
                        if (a && (a->kind == Expr::String || a->kind == Expr::Integer || a->kind == Expr::Number))
                            SlotLiterals(a.get(), ordinals);
                // The slots must read what the parser read from the text.
                std::vector<bool> slotted(literals->size(), false);
                bool sound = true;
                std::function<void(Expr*)> check = [&](Expr* e) {
                    if (!e || !sound) return;
                    if (e->slot >= 0) {
                        const Value& v = (*literals)[e->slot];
                        std::string written = v.kind() == Value::Kind::Text ? v.AsText() : "";
                        if (v.kind() != Value::Kind::Text) written = text.substr(e->litPos, e->text.size());
                        if (e->text != written) e->slot = -1;  // a folded sign: stays as parsed
                        else slotted[e->slot] = true;
                    }
                    for (auto& a : e->args) check(a.get());
                };
                for (auto& row : st.values)
                    for (auto& v : row) check(v.get());
                for (auto& v : st.setValues) check(v.get());
                if (st.query) check(st.query->where.get());
                if (call)
                    for (auto& a : st.args) check(a.get());
                if (std::find(slotted.begin(), slotted.end(), true) != slotted.end()) {
                    for (std::size_t i = 0; i < slotted.size(); ++i)
                        if (!slotted[i]) {
                            shape.fixed.push_back(i);
                            shape.fixedValues.push_back((*literals)[i]);
                        }
                    shape.stmts = std::make_shared<std::vector<StmtP>>(std::move(*parsed));
                    parsed->clear();
                }
            }
        }
        if (parsed->size() > 1 && tokens) {
            bool plain = true;
            for (const auto& st : *parsed) {
                plain = plain && IsPlain(*st);
                if (!plain) break;
                shape.plan.push_back(Piece{st->tokenFrom, st->tokenTo, 0, 0, IsDataStatement(st->kind)});
            }
            if (!plain) shape.plan.clear();
        }
        // A shape that serves no text of its own is kept once it comes again (until then the
        // text is parsed as it is, which it is anyway).
        if (!shape.stmts) {
            if (Repeats(seenShapes_, *key)) KeepShape(*key, std::move(shape));
            return false;
        }
        *stmts = KeepShape(*key, std::move(shape)).stmts;
        return true;
    }

    // A text of a known shape that serves texts (its statements are kept): served unless one of
    // the literals the shape keeps differs. Remembered by the text when `remember`.
    bool ServeKnown(const std::string& text, const Shape& shape, bool remember, const std::string& key,
                    std::vector<Value>* literals, std::shared_ptr<std::vector<StmtP>>* stmts) {
        for (std::size_t i = 0; i < shape.fixed.size(); ++i)
            if (!((*literals)[shape.fixed[i]] == shape.fixedValues[i])) return false;
        if (remember && Repeats(seenShapedTexts_, text)) {
            if (shapeOfText_.size() >= 2000) shapeOfText_.clear();
            shapeOfText_.emplace(text, TextShape{key, *literals});
        }
        *stmts = shape.stmts;
        return true;
    }

    Shape& KeepShape(const std::string& key, Shape&& shape) {
        if (shapes_.size() >= 2000) {
            // many shapes seen once: start afresh, with the translations made for them (and the
            // skeletons, which point into them)
            shapes_.clear();
            skeletons_.clear();
            ++skeletonsGeneration_;
            translations_.clear();
        }
        return shapes_[key] = std::move(shape);
    }

    // A statement a plan may run on its own: a data or transaction statement.
    static bool IsPlain(const Stmt& st) {
        return st.tokenTo > st.tokenFrom && (IsDataStatement(st.kind) || st.kind == Stmt::BeginTran ||
                                             st.kind == Stmt::CommitTran || st.kind == Stmt::RollbackTran);
    }

    // Batches of more plain statements than this are parsed without keeping their trees.
    static constexpr std::size_t kPlanWithoutTrees = 100;

    // Parses a batch into `parsed`, or, when it is a long one of plain statements (a script of
    // inserts and queries), only checks its syntax and writes its plan, holding one statement's
    // tree at a time: true then, `parsed` empty. Such a batch then runs by its plan, each
    // statement by its shape or parsed on its own, as a batch of a shape seen before does.
    bool ParsePlain(const std::string& text, const std::vector<Token>& tokens, std::vector<StmtP>* parsed,
                    std::vector<Piece>* plan) {
        bool plain = true, dropped = false;
        ParseBatchEach(text, tokens, [&](StmtP st) {
            if (plain && !IsPlain(*st)) {
                plain = false;
                plan->clear();
            }
            if (plain) {
                plan->push_back(Piece{st->tokenFrom, st->tokenTo, 0, 0, IsDataStatement(st->kind)});
                if (plan->size() > kPlanWithoutTrees) {
                    dropped = true;
                    parsed->clear();
                    return;
                }
            }
            if (!dropped) parsed->push_back(std::move(st));
        });
        if (dropped && plain) return true;
        plan->clear();
        // (a statement that is not plain after the trees were let go: the batch is parsed whole)
        if (dropped) *parsed = ParseBatch(text, tokens);
        return false;
    }

    // Whether a statement served by its shape can run with this run's literals: its translation
    // must not depend on their texts. Dates written as texts are checked here, before anything
    // runs, as the translation of a written text checks them.
    bool ShapeServes(const Stmt& s, Ctx& ctx) {
        if (IsShapedCall(s)) return true;  // (its arguments are read by Eval, not translated)
        auto t = TranslationOf(s);
        if (t->literalDependent) return false;
        // The date literals are converted (or refused) before anything runs, and kept for the
        // run's own binds (the values keep their room from one statement to the next).
        datesFrame_ = nullptr;
        datesOf_ = nullptr;
        std::size_t held = 0;
        for (const std::string& b : t->binds)
            if (b.size() > 2 && b[0] == '?' && b[1] == 'D') {
                const std::size_t k = BindNumber(b.c_str() + 2);
                const std::vector<Value>* literals = ctx.frame->literals;
                if (!literals || k >= literals->size())
                    throw Error(8180, "42000", "Statement(s) could not be prepared: a literal value is missing.");
                if (literalDates_.size() <= k) literalDates_.resize(k + 1);
                const std::string& canonical = CanonicalDate((*literals)[k].AsText());
                literalDates_[k].SetText(Value::Kind::Text, canonical);
                held = std::max(held, k + 1);
            }
        if (held > 0) {
            datesFrame_ = ctx.frame;
            datesOf_ = ctx.frame->literals;
        }
        return true;
    }
    // The stored form of a date literal's text, or error 241. The texts converted last are kept
    // (a run of rows names the same few dates): the date's reading depends on its text alone.
    const std::string& CanonicalDate(const std::string& text) {
        KeptDate& kept = keptDates_[std::hash<std::string>{}(text) % keptDates_.size()];
        if (kept.valid && kept.text == text) return kept.canonical;
        auto d = ParseDate(text);
        if (!d) throw Error(241, "22007", "Conversion failed when converting date and/or time from character string.");
        kept.text = text;
        kept.canonical = FormatCanonical(*d);
        kept.valid = true;
        return kept.canonical;
    }

    // The slot of parsedSeen_ for a text: its length and three of its bytes.
    static std::size_t ParsedSlot(const std::string& text) {
        const std::size_t n = text.size();
        if (n == 0) return 0;
        const std::size_t mix = n * 0x9E3779B9u + static_cast<unsigned char>(text[n / 2]) * 0x85EBCA6Bu +
                                static_cast<unsigned char>(text[n - 1 - n / 4]) * 0xC2B2AE35u +
                                static_cast<unsigned char>(text[n - 1]) * 0x27D4EB2Fu;
        return (mix ^ (mix >> 16)) % std::tuple_size_v<decltype(parsedSeen_)>;
    }
    // The statements parsed_ keeps for `text`, or null.
    const std::shared_ptr<std::vector<StmtP>>* FindParsed(const std::string& text) {
        ParsedEntry*& seen = parsedSeen_[ParsedSlot(text)];
        if (seen && seen->first == text) return &seen->second;
        auto it = parsed_.find(text);
        if (it == parsed_.end()) return nullptr;
        seen = &*it;
        return &it->second;
    }

    // The text's statements: kept by the text, else `already` parsed (when not empty), else parsed
    // now (from its `tokens` when they were made).
    std::shared_ptr<std::vector<StmtP>> Parse(const std::string& text, std::vector<StmtP>* already = nullptr,
                                             const std::vector<Token>* tokens = nullptr) {
        if (const auto* known = FindParsed(text)) return *known;
        auto stmts = std::make_shared<std::vector<StmtP>>(
            already && !already->empty()  ? std::move(*already)
            : tokens && !tokens->empty() ? ParseBatch(text, *tokens)
                                         : ParseBatch(text));
        if (stmts->size() > 1 && !Repeats(seenTexts_, text)) {
            // A batch of several statements is kept once it comes again: a script run once keeps
            // nothing of itself. (A text of one statement is kept at once: a query's kept column
            // list is the same object from its first run on.) The translations made for texts
            // not kept are let go every 2000 of them, as the kept ones' are when their map is full.
            if (++unkeptParses_ >= 2000) {
                unkeptParses_ = 0;
                translations_.clear();
            }
            return stmts;
        }
        if (parsed_.size() > 2000) {
            parsedSeen_.fill(nullptr);
            parsed_.clear();
            translations_.clear();
        }
        parsed_[text] = stmts;
        return stmts;
    }

    void DropFrame(Frame& f) {
        if (!f.tableVars.empty()) DrainStreams();
        for (const auto& t : f.tableVars) {
            try {
                db_->DropTemporaryTable(t);
            } catch (const Error&) {
                // (a table variable that cannot be dropped goes with the connection)
            }
            tables_.erase(Lower(t));
            if (auto live = liveTableVars_.find(Lower(t)); live != liveTableVars_.end()) liveTableVars_.erase(live);
        }
        // The callers' table variables come back under their own names, the latest set aside first.
        for (auto it = f.shadowed.rbegin(); it != f.shadowed.rend(); ++it) {
            try {
                db_->RenameTemporaryTable(it->second, it->first);
            } catch (const Error&) {
                // (the caller then meets "Invalid object name" for it, as for any lost table)
            }
            tables_.erase(Lower(it->first));
            tables_.erase(Lower(it->second));
        }
        if (!f.shadowed.empty()) translations_.clear();
        // The frame's steps: gone, or, inside a transaction a rollback may yet take its drops and
        // returns back from, kept as what the frame's end did.
        const bool open = tranCount_ > 0;
        for (auto it = tableVarSteps_.begin(); it != tableVarSteps_.end();) {
            if (it->frame != &f && (open || it->frame)) {
                ++it;
                continue;
            }
            if (open && it->kind == TableVarStep::SetAside) {
                it->frame = nullptr;
                ++it;
                continue;
            }
            it = tableVarSteps_.erase(it);
        }
        if (open) {
            for (const auto& t : f.tableVars) tableVarSteps_.push_back({TableVarStep::Dropped, t, "", {}, nullptr});
            for (auto it = f.shadowed.rbegin(); it != f.shadowed.rend(); ++it)
                tableVarSteps_.push_back({TableVarStep::GivenBack, it->first, it->second, {}, nullptr});
        }
        f.tableVars.clear();
        f.shadowed.clear();
    }

    // After a rollback: each step of the table variables taken again where the database no longer
    // shows it (a table declared and missing is made again, empty; a caller's set aside and back
    // under its own name is set aside again; one dropped or given back at a frame's end that the
    // rollback brought back is dropped or given back again). The steps taken before the rollback's
    // point still hold, those after it are taken again in their order, so each name ends as its
    // frames left it. Once no transaction is open the ended frames' steps are let go. Without a
    // `ctx` (a batch ending on a failure, whose frames are dropped next) nothing is made again.
    void RestoreTableVars(Ctx* ctx) {
        if (tableVarSteps_.empty()) return;
        DrainStreams();
        bool changed = false;
        auto exists = [&](const std::string& name) { return db_->ObjectKind(name) == "table"; };
        for (const TableVarStep& step : tableVarSteps_) {
            switch (step.kind) {
                case TableVarStep::Declared:
                    if (!ctx || exists(step.name)) break;
                    tables_.erase(Lower(step.name));
                    RunTranslation(*step.made, *ctx, false);
                    changed = true;
                    break;
                case TableVarStep::SetAside:
                    if (exists(step.kept) || !exists(step.name)) break;
                    db_->RenameTemporaryTable(step.name, step.kept);
                    changed = true;
                    break;
                case TableVarStep::Dropped:
                    if (!exists(step.name)) break;
                    db_->DropTemporaryTable(step.name);
                    changed = true;
                    break;
                case TableVarStep::GivenBack:
                    if (!exists(step.kept)) break;
                    db_->DropTemporaryTable(step.name);
                    db_->RenameTemporaryTable(step.kept, step.name);
                    changed = true;
                    break;
            }
            tables_.erase(Lower(step.name));
            if (!step.kept.empty()) tables_.erase(Lower(step.kept));
        }
        if (changed) translations_.clear();
        if (tranCount_ == 0)
            tableVarSteps_.erase(std::remove_if(tableVarSteps_.begin(), tableVarSteps_.end(),
                                                [](const TableVarStep& t) { return !t.frame; }),
                                 tableVarSteps_.end());
    }

    std::shared_ptr<Translation> TranslationOf(const Stmt& s) {
        const std::uint64_t key = s.id.value * 2;
        auto it = translations_.find(key);
        if (it != translations_.end()) return it->second;
        auto t = std::make_shared<Translation>(Translate(s, *this));
        translations_[key] = t;
        return t;
    }
    std::shared_ptr<Translation> ScalarOf(const Expr& e, bool condition) {
        const std::uint64_t key = e.id.value * 2 + (condition ? 1 : 0);
        auto it = translations_.find(key);
        if (it != translations_.end()) return it->second;
        auto t = std::make_shared<Translation>(TranslateScalar(e, *this, condition));
        translations_[key] = t;
        return t;
    }

    Value BindValue(const std::string& key, Ctx& ctx) {
        Value scratch;
        return BindRef(key, ctx, scratch);
    }
    // The value a bind key stands for: the variable, parameter or literal itself where there is
    // one (no copy), else one made in `scratch`.
    const Value& BindRef(const std::string& key, Ctx& ctx, Value& scratch) {
        if (key[0] == '?' && (key[1] == 'L' || key[1] == 'D')) {
            std::size_t k = BindNumber(key.c_str() + 2);
            if (!ctx.frame->literals || k >= ctx.frame->literals->size())
                throw Error(8180, "42000", "Statement(s) could not be prepared: a literal value is missing.");
            const Value& v = (*ctx.frame->literals)[k];
            if (key[1] == 'L') return v;
            // (as the check before the run converted it, while that run's literals stand)
            if (datesFrame_ == ctx.frame && datesOf_ == ctx.frame->literals && k < literalDates_.size())
                return literalDates_[k];
            scratch = Value::Text(CanonicalDate(v.AsText()));
            return scratch;
        }
        if (key[0] == '?') {
            size_t k = BindNumber(key.c_str() + 1);
            if (!ctx.frame->params || k > ctx.frame->params->size())
                throw Error(7, "07002",
                            "The statement has " + std::to_string(k) +
                                " parameter markers but fewer values were bound.");
            return (*ctx.frame->params)[k - 1];
        }
        if (key[0] == '@' && key[1] != '@') {
            auto it = ctx.frame->vars.find(key);
            if (it == ctx.frame->vars.end())
                throw Error(137, "42000", "Must declare the scalar variable \"" + key + "\".");
            return it->second.value;
        }
        if (key[0] == '=') {
            // "=@v": a variable made a text: an exact decimal as its text at its scale (the
            // database would write its nearest double), any other value as it is
            auto it = ctx.frame->vars.find(key.substr(1));
            if (it == ctx.frame->vars.end())
                throw Error(137, "42000", "Must declare the scalar variable \"" + key.substr(1) + "\".");
            if (!it->second.value.IsExact()) return it->second.value;
            scratch = Value::Text(UnitsText(it->second.value.Units(), it->second.value.Scale()));
            return scratch;
        }
        if (key[0] == ':') {
            // ":@v": the declared type of variable @v when it is a number's that a conversion
            // follows (money's styles and rounding, a decimal's places, a float's overflow), else
            // "" (a date variable, say, converts as it always has)
            auto it = ctx.frame->vars.find(key.substr(1));
            std::string type;
            if (it != ctx.frame->vars.end()) {
                const SqlType kind = TypeOfDeclared(it->second.type);
                if (kind == SqlType::Decimal || kind == SqlType::Float) type = it->second.type;
            }
            scratch = Value::Text(std::move(type));
            return scratch;
        }
        scratch = GlobalValue(key, ctx);
        return scratch;
    }
    // The whole numbers an integer column type holds. The type is told by its name's length, the
    // translation naming it int, bigint, smallint or tinyint (IntBase): a value bound costs no
    // compare of type names.
    struct IntRange {
        std::int64_t lowest, highest;
    };
    static IntRange IntRangeOf(const std::string& intType) {
        switch (intType.size()) {
            case 6: return {INT64_MIN, INT64_MAX};  // bigint
            case 8: return {-32768, 32767};         // smallint
            case 7: return {0, 255};                // tinyint
            default: return {INT32_MIN, INT32_MAX};
        }
    }
    // Where each bind of a translation takes its value from and what its store check lets
    // through, read from the binds' texts and checks on the first run.
    static const std::vector<Translation::BindSource>& SourcesOf(const Translation& t) {
        if (t.bindSources.size() != t.binds.size()) {
            std::vector<Translation::BindSource> sources(t.binds.size());
            for (std::size_t k = 0; k < t.binds.size(); ++k) {
                const std::string& key = t.binds[k];
                Translation::BindSource& source = sources[k];
                if (key.size() > 1 && key[0] == '?' && key[1] >= '0' && key[1] <= '9')
                    source.kind = 'p', source.number = BindNumber(key.c_str() + 1);
                else if (key.size() > 2 && key[0] == '?' && key[1] == 'L')
                    source.kind = 'L', source.number = BindNumber(key.c_str() + 2);
                if (k >= t.storeChecks.size()) continue;
                const Translation::StoreCheck& check = t.storeChecks[k];
                if (!check.intType.empty()) {
                    source.checksDoubles = true;
                    const IntRange range = IntRangeOf(check.intType);
                    source.lowest = range.lowest, source.highest = range.highest;
                }
                if (check.textLength >= 0) source.longest = static_cast<std::size_t>(check.textLength);
            }
            t.bindSources = std::move(sources);
        }
        return t.bindSources;
    }
    // Whether `v` passes bind `source`'s store check as it is, with nothing to check further.
    static bool PlainlyFits(const Translation::BindSource& source, const Value& v) {
        switch (v.kind()) {
            case Value::Kind::Integer: {
                if (source.lowest == INT64_MIN && source.highest == INT64_MAX) return true;
                const std::int64_t i = v.AsInteger();
                return i >= source.lowest && i <= source.highest;
            }
            case Value::Kind::Double:
                return !source.checksDoubles;
            case Value::Kind::Text:
                return v.TextRef().size() <= source.longest;
            default:
                return true;
        }
    }
    // The value of bind `b` of a translation, as BindRef reads it from the bind's text; a
    // parameter or a literal is found by what the translation keeps of the text.
    const Value& BindOf(const Translation& t, const Translation::BindSource& source, std::size_t b, Ctx& ctx,
                        Value& scratch) {
        if (source.kind == 'p') {
            const std::vector<Value>* params = ctx.frame->params;
            if (params && source.number >= 1 && source.number <= params->size()) return (*params)[source.number - 1];
        } else if (source.kind == 'L') {
            const std::vector<Value>* literals = ctx.frame->literals;
            if (literals && source.number < literals->size()) return (*literals)[source.number];
        }
        return BindRef(t.binds[b], ctx, scratch);  // (what fails there fails as it always did)
    }

    // The number a bind key carries after its marker ("?12", "?L3"): the translator writes it in
    // plain decimal digits. Read here rather than by strtoul, which every bound value of every run
    // would otherwise pay for.
    static std::size_t BindNumber(const char* p) {
        std::size_t k = 0;
        for (; *p >= '0' && *p <= '9'; ++p) k = k * 10 + static_cast<std::size_t>(*p - '0');
        return k;
    }
    Value GlobalValue(const std::string& key, Ctx& ctx) {
        if (key.rfind("@@", 0) == 0) {
            if (key == "@@rowcount") {
                if (rowCount_ == kDeferredCount) rowCount_ = db_->DeferredChanges();
                return Value::Integer(rowCount_);
            }
            if (key == "@@error") return Value::Integer(0);
            if (key == "@@fetch_status") return Value::Integer(fetchStatus_);
            if (key == "@@trancount") return Value::Integer(tranCount_);
            if (key == "@@identity") return Value::Integer(db_->LastIdentity());
            if (key == "@@version") return Value::Text(db_->Version());
            if (key == "@@spid") return Value::Integer(1);
            if (key.rfind("@@error_", 0) == 0 || key == "@@xact_state") {
                if (key == "@@xact_state") return Value::Integer(tranCount_ > 0 ? 1 : 0);
                if (!caught_) return Value::Null();
                if (key == "@@error_message") return Value::Text(caught_->what());
                if (key == "@@error_number") return Value::Integer(caught_->number);
                if (key == "@@error_severity") return Value::Integer(16);
                if (key == "@@error_state") return Value::Integer(1);
                if (key == "@@error_line") return Value::Integer(caughtLine_);
                return Value::Null();
            }
            throw Error(40000, "42000",
                        "The statement uses '" + key + "', which this database does not support.");
        }
        auto it = ctx.frame->vars.find(key);
        if (it == ctx.frame->vars.end())
            throw Error(137, "42000", "Must declare the scalar variable \"" + key + "\".");
        return it->second.value;
    }

    // A value bound straight into a column: an integer past the column type's range fails with
    // Msg 8115 (Msg 220 naming a whole number past a smallint's or a tinyint's), a text longer than the column (past its trailing blanks) with Msg 8152. True when
    // the value is a text with blanks past the length, which are to be cut.
    static bool CheckStored(const Translation::StoreCheck& check, const Value& v) {
        if (!check.intType.empty() && (v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Double)) {
            const std::size_t named = check.intType.size();
            const IntRange range = IntRangeOf(check.intType);
            const bool big = range.highest == INT64_MAX;  // a bigint holds every integer value
            const double lo = static_cast<double>(range.lowest), hi = static_cast<double>(range.highest);
            const bool out = v.kind() == Value::Kind::Integer
                                 ? (!big && (static_cast<double>(v.AsInteger()) < lo || static_cast<double>(v.AsInteger()) > hi))
                                 : !(std::trunc(v.AsDouble()) >= lo && std::trunc(v.AsDouble()) < hi + 1.0);
            if (out) {
                // a whole number made a small integer names its value (Msg 220)
                if (v.kind() == Value::Kind::Integer && named >= 7)
                    throw Error(220, "22003",
                                "Arithmetic overflow error for data type " + check.intType +
                                    ", value = " + std::to_string(v.AsInteger()) + ".");
                throw Error(8115, "22003",
                            "Arithmetic overflow error converting expression to data type " + check.intType + ".");
            }
        }
        if (check.textLength >= 0 && v.kind() == Value::Kind::Text &&
            v.TextRef().size() > static_cast<std::size_t>(check.textLength)) {
            const std::string& s = v.TextRef();
            const std::string cut = CutToLength(s, check.textLength);
            if (s.find_first_not_of(' ', cut.size()) != std::string::npos)
                throw Error(8152, "22001", "String or binary data would be truncated.");
            return cut.size() < s.size();
        }
        return false;
    }

    // Binds `v` to marker `i`. A text is bound without a copy: every caller keeps the value,
    // unchanged, until the statement is reset and its bindings cleared (Release), or has it
    // copied with `copy` (a value made for this one bind).
    void Bind(BackendStatement* st, int i, const Value& v, bool copy = false) { db_->Bind(st, i, v, copy); }

    // Builds the result columns of a query's prepared statement once, kept with its translation.
    // False when they depend on the batch's variables (a variable shown as it is keeps its
    // declared type): then `out` holds this run's columns and nothing is kept.
    // When they do, `t` keeps this run's columns with the variables' types (varColumns), and a
    // later run whose variables have the same types takes them from there.
    bool KnowColumns(const Translation& t, BackendStatement* st, Ctx& ctx, std::vector<vosk::sql::Column>* out = nullptr) {
        int cols = db_->ColumnCount(st);
        // (another process may have changed a table a star stands for: rebuild then)
        if (t.resultColumns && t.resultColumns->size() == static_cast<size_t>(cols)) return true;
        static const std::string kUndeclared = "\x01";
        if (t.varColumns && t.varColumns->size() == static_cast<size_t>(cols)) {
            bool same = true;
            for (const auto& [c, type] : t.varTypes) {
                auto var = ctx.frame->vars.find(t.columnVars[c]);
                same = var != ctx.frame->vars.end() ? var->second.type == type : type == kUndeclared;
                if (!same) break;
            }
            if (same) {
                if (out) *out = *t.varColumns;
                return false;
            }
        }
        std::vector<vosk::sql::Column> columns;
        std::vector<std::pair<std::size_t, std::string>> varTypes;
        bool fixed = true;  // the same for every run of the statement
        for (int c = 0; c < cols; ++c) {
            vosk::sql::Column col;
            col.name = static_cast<size_t>(c) < t.columnNames.size() ? t.columnNames[c] : db_->ColumnName(st, c);
            const std::string decl = db_->ColumnDeclaredType(st, c);
            std::string known = static_cast<size_t>(c) < t.columnTypes.size() ? t.columnTypes[c] : "";
            col.type = !decl.empty() ? Lower(decl) : known;
            if (col.type.empty() && static_cast<size_t>(c) < t.columnVars.size() && !t.columnVars[c].empty()) {
                auto var = ctx.frame->vars.find(t.columnVars[c]);
                if (var != ctx.frame->vars.end()) col.type = var->second.type;
                varTypes.emplace_back(static_cast<std::size_t>(c),
                                      var != ctx.frame->vars.end() ? var->second.type : kUndeclared);
                fixed = false;
            }
            auto idp = col.type.find(" identity");
            if (idp != std::string::npos) col.type = col.type.substr(0, idp);
            if (col.type == "integer") col.type = "int";
            columns.push_back(std::move(col));
        }
        // (a column read as whole units shows its type without the storage word)
        std::vector<SqlType> kinds;
        kinds.reserve(columns.size());
        for (auto& col : columns) {
            kinds.push_back(KindOfColumn(col.type));
            if (kinds.back() >= SqlType::Scaled) col.type = WithoutScaledMark(col.type);
        }
        if (fixed) {
            t.resultKinds = std::make_shared<const std::vector<SqlType>>(std::move(kinds));
            t.resultColumns = std::make_shared<const std::vector<vosk::sql::Column>>(std::move(columns));
            return true;
        }
        t.varKinds = std::make_shared<const std::vector<SqlType>>(std::move(kinds));
        t.varTypes = std::move(varTypes);
        if (out) *out = columns;
        t.varColumns = std::make_shared<const std::vector<vosk::sql::Column>>(std::move(columns));
        return false;
    }

    // Runs a translation's statements; the rows of the last one come back when it is a query.
    // With `scalar`, only the first value of the last one's first row is read, into `scalar`
    // (left as it is when there is no row), and no rows come back.
    // `bound` receives the number of values bound to the last statement.
    ResultSet RunTranslation(const Translation& t, Ctx& ctx, bool wantRows, std::int64_t* changes = nullptr,
                             Value* scalar = nullptr, std::size_t* bound = nullptr) {
        ResultSet rs;
        for (size_t n = 0; n < t.sql.size(); ++n) {
            BackendStatement* st = Acquire(t, n);
            try {
                const std::size_t markers = static_cast<std::size_t>(db_->ParameterCount(st));
                // (a value made in `scratch` is copied: the next one made there replaces it)
                Value scratch;
                const std::vector<Translation::BindSource>& sources = SourcesOf(t);
                const std::size_t binds = std::min(sources.size(), markers);
                for (size_t b = 0; b < binds; ++b) {
                    const Translation::BindSource& source = sources[b];
                    const Value* v = &BindOf(t, source, b, ctx, scratch);
                    if (!PlainlyFits(source, *v) && CheckStored(t.storeChecks[b], *v)) {
                        // blanks past the column's length are cut, as they are stored
                        scratch = Value::Text(CutToLength(v->TextRef(), t.storeChecks[b].textLength));
                        v = &scratch;
                    }
                    Bind(st, static_cast<int>(b) + 1, *v, v == &scratch);
                }
                bool last = n + 1 == t.sql.size();
                if (bound && last) *bound = std::min(t.binds.size(), markers);
                int cols = db_->ColumnCount(st);
                const std::vector<SqlType>* kinds = nullptr;
                if (last && wantRows) {
                    // built once per statement (or per types of the variables it shows): later
                    // runs copy the list
                    if (KnowColumns(t, st, ctx, &rs.columns)) {
                        if (!scalar) rs.columns = *t.resultColumns;
                        kinds = t.resultKinds.get();
                    } else {
                        kinds = t.varKinds.get();
                    }
                }
                // A change waits until every open stream holds its remaining rows.
                if (!live_.empty() && !db_->ReadsOnly(st)) DrainStreams();
                Backend& db = *db_;
                bool first = true;
                while (db.Step(st)) {
                    if (last && wantRows && scalar) {
                        if (first && cols > 0) db.ReadColumn(st, 0, (*kinds)[0], *scalar);
                        first = false;
                    } else if (last && wantRows) {
                        std::vector<Value> row(static_cast<std::size_t>(cols));
                        for (int c = 0; c < cols; ++c)
                            db.ReadColumn(st, c, (*kinds)[static_cast<std::size_t>(c)], row[static_cast<std::size_t>(c)]);
                        if (!t.columnVars.empty()) ShowExactVariables(t, ctx, row);
                        rs.rows.push_back(std::move(row));
                    }
                }
                if (changes && last) *changes = db.Deferred(st) ? kDeferredCount : db.Changes();
            } catch (...) {
                Release(t, n, st);
                throw;
            }
            Release(t, n, st);
        }
        return rs;
    }

    // A column that shows a decimal variable as it is shows the variable's exact value: the
    // database was handed its nearest double.
    static void ShowExactVariables(const Translation& t, Ctx& ctx, std::vector<Value>& row) {
        for (std::size_t c = 0; c < t.columnVars.size() && c < row.size(); ++c) {
            if (t.columnVars[c].empty() || row[c].kind() != Value::Kind::Double) continue;
            auto var = ctx.frame->vars.find(t.columnVars[c]);
            if (var != ctx.frame->vars.end() && var->second.value.IsExact()) row[c] = var->second.value;
        }
    }

    Value Eval(const Expr& e, Ctx& ctx) {
        switch (e.kind) {
            case Expr::Null:
                return Value::Null();
            case Expr::Integer:
                if (e.slot >= 0) return SlotValue(e, ctx);
                return Value::Integer(std::strtoll(e.text.c_str(), nullptr, 10));
            case Expr::Number:
                if (e.slot >= 0) return SlotValue(e, ctx);
                // a number written with a point is a decimal of its digits, exactly
                // (a zero written with a sign stays the double it reads as, -0)
                if (e.text.find_first_of("eE") == std::string::npos)
                    if (auto d = ParseDecimal(e.text); d && (d->units != 0 || e.text[0] != '-'))
                        return Value::Exact(d->units, d->scale);
                return Value::Double(std::strtod(e.text.c_str(), nullptr));
            case Expr::String:
                if (e.slot >= 0) return SlotValue(e, ctx);
                return Value::Text(e.text);
            case Expr::Var:
                return BindValue(e.text, ctx);
            case Expr::Param: {
                // a caller's exact decimal is taken as it is (the database would give its double)
                const Value& v = BindValue("?" + std::to_string(e.param), ctx);
                if (v.IsExact()) return v;
                break;
            }
            default:
                break;
        }
        if (PlainArithmetic(e, 0)) {
            ExactOperand r;
            // (whole numbers alone keep the integer rules: the database works them out)
            if (ExactOf(e, ctx, &r) && !r.integer) return Value::Exact(r.d.units, r.d.scale);
        }
        auto t = ScalarOf(e, false);
        Value v;
        RunScalar(*t, ctx, v);
        return v;
    }

    // Arithmetic over decimal variables and decimal literals is worked out here, exactly to 38
    // digits in SQL Server's precision and scale: the database is handed a decimal variable's
    // nearest double. Anything else (money, a float, a NULL, a column, a function) goes to the
    // database as before.
    struct ExactOperand {
        Decimal d;
        ExactType type;
        bool integer = false;
    };
    static bool IsComparison(const std::string& op) {
        return op == "=" || op == "<>" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
    }
    // Whether `e` is made of variables, number literals, signs, + - * / and CASTs to a decimal
    // only (a look at its shape, before any value is read).
    static bool PlainArithmetic(const Expr& e, int depth) {
        if (depth > 64) return false;
        switch (e.kind) {
            case Expr::Var:
                return true;
            case Expr::Integer:
            case Expr::Number:
                return e.slot < 0 && e.text.find_first_of("eExX") == std::string::npos;
            case Expr::Unary:
                return (e.text == "-" || e.text == "+") && PlainArithmetic(*e.args[0], depth + 1);
            case Expr::Binary:
                return (e.text == "+" || e.text == "-" || e.text == "*" || e.text == "/") &&
                       PlainArithmetic(*e.args[0], depth + 1) && PlainArithmetic(*e.args[1], depth + 1);
            case Expr::Cast:
                return e.args.size() == 1 && TypeOfDeclared(e.type) == SqlType::Decimal &&
                       ExactTypeOf(e.type) && ExactTypeOf(e.type)->kind == ExactType::Decimal &&
                       PlainArithmetic(*e.args[0], depth + 1);
            default:
                return false;
        }
    }
    static int DigitsOf(__int128 units) {
        int n = 1;
        for (auto m = units < 0 ? 0 - static_cast<unsigned __int128>(units) : static_cast<unsigned __int128>(units);
             m >= 10; m /= 10)
            ++n;
        return n;
    }
    // The exact value of a plain arithmetic `e`; false when an operand is no exact decimal or
    // whole number, or a result it cannot hold (the database works it out then, and names an
    // overflow as it always has). A division by zero fails with 8134, as in the database.
    bool ExactOf(const Expr& e, Ctx& ctx, ExactOperand* out) {
        switch (e.kind) {
            case Expr::Var: {
                auto it = ctx.frame->vars.find(e.text);
                if (it == ctx.frame->vars.end()) return false;
                const Value& v = it->second.value;
                if (v.IsExact()) {
                    auto type = ExactTypeOf(it->second.type);
                    if (!type) return false;
                    *out = {Decimal{v.Units(), v.Scale()}, *type, false};
                    return true;
                }
                if (v.kind() != Value::Kind::Integer) return false;
                const std::string base = Lower(it->second.type);
                ExactType t;
                t.scale = 0;
                t.precision = base == "bigint" ? 19 : base == "int" || base == "integer" ? 10 : base == "smallint" ? 5
                                                                                         : base == "tinyint" ? 3 : 0;
                if (t.precision == 0) return false;
                *out = {Decimal{v.AsInteger(), 0}, t, true};
                return true;
            }
            case Expr::Integer:
            case Expr::Number: {
                auto d = ParseDecimal(e.text);
                if (!d) return false;
                ExactType t;
                t.scale = d->scale;
                t.precision = std::min(38, std::max(DigitsOf(d->units), d->scale));
                const bool whole = e.kind == Expr::Integer;
                // (a whole number written in the batch takes as many digits as it is written
                // with, as SQL Server types a constant; past 64 bits it is no whole number)
                if (whole && (d->units < INT64_MIN || d->units > INT64_MAX)) return false;
                *out = {*d, t, whole};
                return true;
            }
            case Expr::Unary: {
                if (!ExactOf(*e.args[0], ctx, out)) return false;
                if (e.text == "-") out->d.units = -out->d.units;
                return true;
            }
            case Expr::Cast: {
                ExactOperand a;
                if (!ExactOf(*e.args[0], ctx, &a)) return false;
                const ExactType to = *ExactTypeOf(e.type);
                __int128 units = 0;
                if (ToWideUnits(a.d, to, &units) != Fit::Ok) return false;
                *out = {Decimal{units, to.scale}, to, false};
                return true;
            }
            case Expr::Binary: {
                ExactOperand a, b;
                if (!ExactOf(*e.args[0], ctx, &a) || !ExactOf(*e.args[1], ctx, &b)) return false;
                // whole numbers among themselves keep the integer rules (their own overflow)
                if (a.integer && b.integer) return false;
                const ExactType r = ArithmeticResult(e.text, a.type, a.integer, b.type, b.integer);
                __int128 units = 0;
                // (a step past 128 bits, or a result past its type's digits, is left to the
                // database, which answers it as it always has)
                if (e.text == "/") {
                    if (b.d.units == 0) throw Error(8134, "22012", "Divide by zero error encountered.");
                    if (!ExactQuotient(a.d, b.d, r.scale, &units)) return false;
                } else if (!ExactArithmetic(e.text[0], a.d, b.d, r.scale, &units)) {
                    return false;
                }
                if (DigitsOf(units) > r.precision) return false;
                *out = {Decimal{units, r.scale}, r, false};
                return true;
            }
            default:
                return false;
        }
    }
    // A comparison of two plain arithmetic values, exactly: -1 when it is not one or an operand
    // is no exact value, else 1 or 0.
    int ExactComparison(const Expr& e, Ctx& ctx) {
        if (e.kind != Expr::Binary || !IsComparison(e.text) || !PlainArithmetic(*e.args[0], 0) ||
            !PlainArithmetic(*e.args[1], 0))
            return -1;
        ExactOperand a, b;
        if (!ExactOf(*e.args[0], ctx, &a) || !ExactOf(*e.args[1], ctx, &b) || (a.integer && b.integer)) return -1;
        const int c = CompareExact(a.d, b.d);
        const std::string& op = e.text;
        const bool r = op == "=" ? c == 0 : op == "<>" || op == "!=" ? c != 0 : op == "<" ? c < 0 : op == ">" ? c > 0
                       : op == "<=" ? c <= 0 : c >= 0;
        return r ? 1 : 0;
    }
    // A literal of a statement served by its shape: this run's value of it (as "?L<n>" binds it).
    static Value SlotValue(const Expr& e, Ctx& ctx) {
        const std::vector<Value>* literals = ctx.frame->literals;
        if (!literals || static_cast<std::size_t>(e.slot) >= literals->size())
            throw Error(8180, "42000", "Statement(s) could not be prepared: a literal value is missing.");
        return (*literals)[static_cast<std::size_t>(e.slot)];
    }
    bool Condition(const Expr& e, Ctx& ctx) {
        if (e.kind == Expr::Binary && IsComparison(e.text))
            if (int exact = ExactComparison(e, ctx); exact >= 0) return exact == 1;
        auto t = ScalarOf(e, true);
        Value v;
        RunScalar(*t, ctx, v);
        return v.AsInteger() != 0;
    }

    // Runs a scalar's translation into `v`. One whose value follows from its bound values alone
    // (a procedure's IF on its arguments, a SET of a date worked out from a year) answers a run
    // bound to the values of its last run with that run's value, without a statement.
    void RunScalar(const Translation& t, Ctx& ctx, Value& v) {
        if (!t.valueOfBindsOnly) {
            RunTranslation(t, ctx, true, nullptr, &v);
            return;
        }
        Value scratch;
        if (t.kept) {
            bool same = true;
            for (std::size_t b = 0; same && b < t.keptBinds.size(); ++b)
                same = SameValue(BindRef(t.binds[b], ctx, scratch), t.keptBinds[b]);
            if (same) {
                v = t.keptValue;
                return;
            }
        }
        t.kept = false;
        std::size_t bound = 0;
        RunTranslation(t, ctx, true, nullptr, &v, &bound);
        t.keptBinds.clear();
        for (std::size_t b = 0; b < bound; ++b) t.keptBinds.push_back(BindRef(t.binds[b], ctx, scratch));
        t.keptValue = v;
        t.kept = true;
    }
    // The same value to a statement: the same kind and the same contents (a double to the bit).
    static bool SameValue(const Value& a, const Value& b) {
        if (a.kind() != b.kind()) return false;
        switch (a.kind()) {
            case Value::Kind::Null:
                return true;
            case Value::Kind::Integer:
                return a.AsInteger() == b.AsInteger();
            case Value::Kind::Double: {
                double x = a.AsDouble(), y = b.AsDouble();
                return std::memcmp(&x, &y, sizeof x) == 0;
            }
            default:
                return a.TextRef() == b.TextRef();
        }
    }

    void Assign(Ctx& ctx, const std::string& name, const Value& v) {
        auto it = ctx.frame->vars.find(name);
        if (it == ctx.frame->vars.end())
            throw Error(137, "42000", "Must declare the scalar variable \"" + name + "\".");
        it->second.value = ConvertTo(v, it->second.type);
    }

    // -------------------------------------------------------------------- transactions
    // After a failure: a transaction begun since `startTran` was 0 is rolled back whole;
    // levels nested inside the caller's open transaction are closed, leaving the caller's
    // transaction open with the work done so far for the caller to commit or roll back.
    void UnwindTransactions(int startTran) {
        if (tranCount_ <= startTran) return;
        if (startTran == 0) {
            DrainStreams();
            RollbackQuietly();
            savepoints_.clear();
            versionHeld_ = false;
        }
        tranCount_ = startTran;
        if (startTran == 0) try {
                RestoreTableVars(nullptr);
            } catch (const Error&) {
                // (a connection that cannot answer takes its temporary tables with it)
            }
    }
    void BeginTran(const std::string& name = {}) {
        if (tranCount_ == 0) {
            versionHeld_ = false;
            DrainStreams();
            db_->Begin();
            tranName_ = name;
            savepoints_.clear();
        }
        ++tranCount_;
    }
    void CommitTran() {
        if (tranCount_ == 0)
            throw Error(3902, "25000",
                        "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
        if (tranCount_ == 1) {
            versionHeld_ = false;
            DrainStreams();
            db_->Commit();
            savepoints_.clear();
        }
        if (--tranCount_ == 0)
            tableVarSteps_.erase(std::remove_if(tableVarSteps_.begin(), tableVarSteps_.end(),
                                                [](const TableVarStep& t) { return !t.frame; }),
                                 tableVarSteps_.end());
    }
    // ROLLBACK TRAN: the whole transaction, or with a savepoint's name the work since SAVE TRAN
    // of that name (the transaction stays open at its level).
    void RollbackTran(const std::string& name = {}) {
        if (tranCount_ == 0)
            throw Error(3903, "25000",
                        "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
        if (!name.empty() && name != tranName_) {
            auto it = std::find(savepoints_.rbegin(), savepoints_.rend(), name);
            if (it == savepoints_.rend())
                throw Error(
                    6401, "25000",
                    "Cannot roll back " + name + ". No transaction or savepoint of that name was found.");
            DrainStreams();
            db_->RollbackTo(name);
            savepoints_.erase(it.base(), savepoints_.end());  // later savepoints are gone
            return;
        }
        versionHeld_ = false;
        DrainStreams();
        db_->Rollback();
        tranCount_ = 0;
        savepoints_.clear();
    }
    void SaveTran(const std::string& name) {
        if (tranCount_ == 0)
            throw Error(628, "25000", "Cannot issue SAVE TRANSACTION when there is no active transaction.");
        DrainStreams();
        db_->Savepoint(name);
        savepoints_.push_back(name);
    }

    // -------------------------------------------------------------------- statements
    Flow Run(const Stmt& s, Ctx& ctx) {
        switch (s.kind) {
            case Stmt::Select: {
                auto t = TranslationOf(s);
                if (!t->assignVars.empty()) {
                    ResultSet rs = RunTranslation(*t, ctx, true);
                    for (const auto& row : rs.rows)
                        for (size_t i = 0; i < t->assignVars.size(); ++i)
                            Assign(ctx, t->assignVars[i], row[i]);
                    rowCount_ = static_cast<std::int64_t>(rs.rows.size());
                    return Flow::Normal;
                }
                if (!t->query) {
                    std::int64_t changes = 0;
                    RunTranslation(*t, ctx, false, &changes);
                    SchemaChanged(s.query ? s.query->intoTable : std::string(), true);
                    rowCount_ = changes;
                    return Flow::Normal;
                }
                ResultSet rs = RunTranslation(*t, ctx, true);
                rowCount_ = static_cast<std::int64_t>(rs.rows.size());
                ctx.result->resultSets.push_back(std::move(rs));
                return Flow::Normal;
            }
            case Stmt::Insert:
                if (s.execSource) return InsertExec(s, ctx);
                [[fallthrough]];
            case Stmt::Update:
            case Stmt::Delete: {
                auto t = TranslationOf(s);
                std::int64_t changes = 0;
                viewChanges_ = 0;
                {
                    // A write's reply may wait (its rows changed are read when asked for), but
                    // not inside TRY: its failure is the CATCH block's. A caller whose writes go
                    // unread ends its transaction on any failure: its writes need no statement
                    // savepoint of their own.
                    struct Deferring {
                        Backend& db;
                        Deferring(Backend& b, bool on, bool whole) : db(b) { db.MayDefer(on, whole); }
                        ~Deferring() { db.MayDefer(false, false); }
                    } deferring(*db_, tryDepth_ == 0, unread_ > 0);
                    RunTranslation(*t, ctx, false, &changes);
                }
                if (changes != kDeferredCount) changes += viewChanges_;
                rowCount_ = changes;
                ctx.result->rowsAffected = changes;
                return Flow::Normal;
            }
            case Stmt::CreateTable:
            case Stmt::CreateView:
            case Stmt::CreateIndex:
            case Stmt::AlterTable:
            case Stmt::Truncate: {
                auto t = TranslationOf(s);
                RunTranslation(*t, ctx, false);
                SchemaChanged(s.table, s.kind == Stmt::CreateTable || s.kind == Stmt::CreateView ||
                                           s.kind == Stmt::CreateIndex);
                // A table made in a database that counts its tables' changes is counted from
                // its start, unless it is named as one whose changes are not counted.
                if (s.kind == Stmt::CreateTable && !readOnly_ && CountsChanges()) {
                    const std::string name = BareName(s.table);
                    if (!name.empty() && name[0] != '#') {
                        if (!Unwatched(UpperName(name))) WatchTable(name);
                        else if (OnServer()) ServerTriggers(name, "vosk_note_table_write");
                    }
                }
                return Flow::Normal;
            }
            case Stmt::Drop:
                return Drop(s, ctx);
            case Stmt::DeclareTable: {
                DrainStreams();
                const std::string key = Lower(s.table);
                const auto& own = ctx.frame->tableVars;
                const bool mine = std::any_of(own.begin(), own.end(),
                                              [&](const std::string& t) { return Lower(t) == key; });
                if (!mine && liveTableVars_.count(key)) {
                    // A caller's table variable of the same name is set aside while this frame has
                    // its own, and given back when the frame ends.
                    const std::string kept = s.table + "~" + std::to_string(++shadowSerial_);
                    db_->RenameTemporaryTable(s.table, kept);
                    tables_.erase(key);
                    ctx.frame->shadowed.emplace_back(s.table, kept);
                    tableVarSteps_.push_back({TableVarStep::SetAside, s.table, kept, {}, ctx.frame});
                }
                db_->DropTemporaryTable(s.table);
                tables_.erase(Lower(s.table));
                auto t = std::make_shared<Translation>(Translate(s, *this));
                RunTranslation(*t, ctx, false);
                tables_.erase(Lower(s.table));
                translations_.clear();
                if (!mine) {
                    ctx.frame->tableVars.push_back(s.table);
                    liveTableVars_.insert(key);
                    tableVarSteps_.push_back({TableVarStep::Declared, s.table, "", t, ctx.frame});
                }
                return Flow::Normal;
            }
            case Stmt::CreateProc:
            case Stmt::CreateFunction:
                return StoreObject(s);
            case Stmt::Declare:
                for (const auto& v : s.vars) {
                    Var var{v.type, Value::Null()};
                    if (v.init) var.value = ConvertTo(Eval(*v.init, ctx), v.type);
                    ctx.frame->vars[v.name] = var;
                }
                return Flow::Normal;
            case Stmt::Set:
                Assign(ctx, s.name, Eval(*s.expr, ctx));
                rowCount_ = 1;
                return Flow::Normal;
            case Stmt::SetOption:
                if (s.name == "rowcount" && s.expr && Eval(*s.expr, ctx).AsInteger() != 0)
                    throw Error(40000, "42000",
                                "The statement uses 'SET ROWCOUNT', which this database does not support.");
                return Flow::Normal;
            case Stmt::If:
                if (Condition(*s.expr, ctx)) return Run(*s.thenStmt, ctx);
                if (s.elseStmt) return Run(*s.elseStmt, ctx);
                return Flow::Normal;
            case Stmt::While:
                while (Condition(*s.expr, ctx)) {
                    Flow f = Run(*s.thenStmt, ctx);
                    if (f == Flow::Break) break;
                    if (f == Flow::Return) return f;
                }
                return Flow::Normal;
            case Stmt::Block:
                for (const auto& b : s.body) {
                    Flow f = Run(*b, ctx);
                    if (f != Flow::Normal) return f;
                }
                return Flow::Normal;
            case Stmt::TryCatch: {
                int startTran = tranCount_;
                // a write sent before the block and failing is not the CATCH block's to catch
                db_->Flush();
                try {
                    struct InTry {
                        int& depth;
                        explicit InTry(int& d) : depth(d) { ++depth; }
                        ~InTry() { --depth; }
                    } inTry(tryDepth_);
                    return Run(*s.thenStmt, ctx);
                } catch (const Error& e) {
                    // The failed statement is undone; a transaction begun inside the TRY block
                    // is rolled back, as SQL Server dooms it.
                    UnwindTransactions(startTran);
                    std::optional<Error> outer = caught_;
                    int outerLine = caughtLine_;
                    caught_ = e;
                    caughtLine_ = s.line;
                    Flow f = Flow::Normal;
                    try {
                        f = Run(*s.elseStmt, ctx);
                    } catch (...) {
                        caught_ = outer;
                        caughtLine_ = outerLine;
                        throw;
                    }
                    caught_ = outer;
                    caughtLine_ = outerLine;
                    return f;
                }
            }
            case Stmt::Throw: {
                if (s.args.empty()) {
                    if (!caught_)
                        throw Error(
                            10704, "42000",
                            "To rethrow an error, a THROW statement must be used inside a CATCH block.");
                    throw Error(*caught_);
                }
                int number = static_cast<int>(Eval(*s.args[0], ctx).AsInteger());
                throw Error(number, "42000", Eval(*s.args[1], ctx).AsText());
            }
            case Stmt::Break:
                return Flow::Break;
            case Stmt::Continue:
                return Flow::Continue;
            case Stmt::Return:
                ctx.returned = s.expr ? Eval(*s.expr, ctx) : Value::Integer(0);
                return Flow::Return;
            case Stmt::BeginTran:
                BeginTran(s.name);
                return Flow::Normal;
            case Stmt::CommitTran:
                CommitTran();
                return Flow::Normal;
            case Stmt::RollbackTran:
                RollbackTran(s.name);
                RestoreTableVars(&ctx);
                return Flow::Normal;
            case Stmt::SaveTran:
                SaveTran(s.name);
                return Flow::Normal;
            case Stmt::Print:
                ctx.result->messages.push_back(Eval(*s.expr, ctx).AsText());
                return Flow::Normal;
            case Stmt::Raiserror:
                return Raiserror(s, ctx);
            case Stmt::DeclareCursor: {
                Cursor c;
                c.decl = &s;
                ctx.frame->cursors[s.name] = std::move(c);
                return Flow::Normal;
            }
            case Stmt::Open: {
                Cursor& c = FindCursor(ctx, s.name);
                if (c.open) throw Error(16905, "24000", "The cursor is already open.");
                auto t = TranslationOf(*c.decl);
                c.rows = RunTranslation(*t, ctx, true).rows;
                c.pos = -1;
                c.open = true;
                rowCount_ = static_cast<std::int64_t>(c.rows.size());
                return Flow::Normal;
            }
            case Stmt::Fetch:
                return Fetch(s, ctx);
            case Stmt::Close: {
                Cursor& c = FindCursor(ctx, s.name);
                if (!c.open) throw Error(16917, "24000", "Cursor is not open.");
                c.open = false;
                c.rows.clear();
                return Flow::Normal;
            }
            case Stmt::Deallocate:
                FindCursor(ctx, s.name);
                ctx.frame->cursors.erase(s.name);
                return Flow::Normal;
            case Stmt::Exec:
                return ExecStmt(s, ctx);
            case Stmt::Nothing:
                return Flow::Normal;
        }
        return Flow::Normal;
    }

    Cursor& FindCursor(Ctx& ctx, const std::string& name) {
        auto it = ctx.frame->cursors.find(name);
        if (it == ctx.frame->cursors.end())
            throw Error(16916, "34000", "A cursor with the name '" + name + "' does not exist.");
        return it->second;
    }

    Flow Fetch(const Stmt& s, Ctx& ctx) {
        Cursor& c = FindCursor(ctx, s.name);
        if (!c.open) throw Error(16917, "24000", "Cursor is not open.");
        std::int64_t n = static_cast<std::int64_t>(c.rows.size());
        if (s.fetchDirection == "next")
            c.pos = std::min(c.pos + 1, n);
        else if (s.fetchDirection == "prior")
            c.pos = std::max<std::int64_t>(c.pos - 1, -1);
        else if (s.fetchDirection == "first")
            c.pos = n ? 0 : -1;
        else if (s.fetchDirection == "last")
            c.pos = n - 1;
        if (c.pos < 0 || c.pos >= n) {
            fetchStatus_ = -1;
            rowCount_ = 0;
            return Flow::Normal;
        }
        const auto& row = c.rows[c.pos];
        if (!s.intoVars.empty()) {
            if (s.intoVars.size() != row.size())
                throw Error(
                    16924, "07002",
                    "Cursorfetch: The number of variables declared in the INTO list must match that of "
                    "selected columns.");
            for (size_t i = 0; i < row.size(); ++i) Assign(ctx, s.intoVars[i], row[i]);
        } else {
            ResultSet rs;
            for (size_t i = 0; i < row.size(); ++i) rs.columns.push_back({"", ""});
            rs.rows.push_back(row);
            ctx.result->resultSets.push_back(std::move(rs));
        }
        fetchStatus_ = 0;
        rowCount_ = 1;
        return Flow::Normal;
    }

    Flow Raiserror(const Stmt& s, Ctx& ctx) {
        std::string fmt = Eval(*s.args[0], ctx).AsText();
        std::int64_t severity = s.args.size() > 1 ? Eval(*s.args[1], ctx).AsInteger() : 16;
        std::string msg;
        size_t argi = 3;
        for (size_t i = 0; i < fmt.size(); ++i) {
            if (fmt[i] == '%' && i + 1 < fmt.size()) {
                size_t j = i + 1;
                while (j < fmt.size() && std::strchr("-+ #0123456789.l", fmt[j])) ++j;
                if (j < fmt.size() && std::strchr("sdiuxXo", fmt[j])) {
                    msg += argi < s.args.size() ? Eval(*s.args[argi++], ctx).AsText() : "(null)";
                    i = j;
                    continue;
                }
                if (fmt[j] == '%') {
                    msg += '%';
                    i = j;
                    continue;
                }
            }
            msg += fmt[i];
        }
        if (severity > 10) throw Error(50000, "42000", msg);
        ctx.result->messages.push_back(msg);
        return Flow::Normal;
    }

    Flow Drop(const Stmt& s, Ctx& ctx) {
        if (s.objectKind == "procedure" || s.objectKind == "function") {
            DrainStreams();
            if (!db_->DeleteSource(BareName(s.table)) && !s.ifExists)
                throw Error(3701, "42S02",
                            "Cannot drop the " + s.objectKind + " '" + s.table +
                                "', because it does not exist or you do not have permission.");
            SchemaChanged(s.table, true);
            return Flow::Normal;
        }
        // The catalog says what exists: a view over a dropped table or view still exists (and
        // has no columns to show).
        std::string name = s.objectKind == "index" ? s.table + "_" + s.name : s.table;
        std::string kind = ObjectKind(name);
        if (kind.empty()) {
            if (s.ifExists) return Flow::Normal;
            throw Error(3701, "42S02",
                        "Cannot drop the " + s.objectKind + " '" +
                            (s.objectKind == "index" ? s.name : s.table) +
                            "', because it does not exist or you do not have permission.");
        }
        if (kind != s.objectKind) {
            if (s.objectKind == "index" || kind == "index")
                throw Error(3701, "42S02",
                            "Cannot drop the " + s.objectKind + " '" + s.table +
                                "', because it does not exist or you do not have permission.");
            throw Error(3705, "42000",
                        "Cannot use DROP " + Upper(s.objectKind) + " with '" + s.table + "' because '" +
                            s.table + "' is a " + kind + ". Use DROP " + Upper(kind) + ".");
        }
        auto t = TranslationOf(s);
        RunTranslation(*t, ctx, false);
        SchemaChanged(s.table);
        return Flow::Normal;
    }

    static std::string Upper(std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    // "table", "view" or "index" for an object of the database (temp tables included), "" when
    // there is none of that name.
    std::string ObjectKind(const std::string& name) { return db_->ObjectKind(name); }

    Flow StoreObject(const Stmt& s) {
        std::string name = BareName(s.name);
        if (StoredObject(name) || !TableColumns(name).empty())
            throw Error(2714, "42S01", "There is already an object named '" + s.name + "' in the database.");
        // the statement parses again when it is called; keep its text from CREATE on
        DrainStreams();
        db_->StoreSource(name, s.kind == Stmt::CreateProc, s.source);
        SchemaChanged(name, true);
        return Flow::Normal;
    }

    // Another connection (of this process or another) may have created, dropped or altered a
    // procedure since this one parsed it. A back end that hears of changes to the stored texts
    // themselves (a server's notices) says so without a round trip: the parsed objects are then
    // read again on their next use, and other commits leave them alone. Elsewhere the data
    // version, which moves with every commit of another connection, says only that an object
    // may have changed: each parsed object's stored text is then read again at its next use and
    // parsed again only when it differs. Several writers commit all the time, and parsing and
    // translating the payroll's procedures again after each of their commits cost more than the
    // statements they run.
    void ForgetObjectsChangedElsewhere() {
        const bool tracked = db_->TracksObjectChanges();
        const std::int64_t version = tracked ? db_->ObjectsVersion() : DataVersion();
        if (version == -1) return;
        if (version == seenDataVersion_) return;
        seenDataVersion_ = version;
        if (tracked) objects_.clear();
        ++objectsLook_;
        missingObjects_.clear();
    }

    // The back end's data version (-1 when it cannot be read). Where a write transaction shuts
    // out every other writer (SQLite's write lock), the version read first in the transaction
    // stands until the transaction ends: it is read once.
    std::int64_t DataVersion() {
        const bool writing = tranCount_ > 0 && !readOnly_ && db_->WritersExcluded() && db_->InTransaction();
        if (writing && versionHeld_) return heldVersion_;
        const std::int64_t version = db_->DataVersion();
        if (writing && version != -1) {
            heldVersion_ = version;
            versionHeld_ = true;
        }
        return version;
    }

    // The parsed CREATE PROCEDURE/FUNCTION statement stored under `name`, or null.
    const Stmt* StoredObject(const std::string& rawName) {
        auto batch = StoredBatch(rawName);
        return batch ? (*batch)[0].get() : nullptr;
    }
    // The batch holding the object's CREATE statement; callers keep it while they run the
    // object, since a schema change inside it empties the cache.
    // Another connection's changes are looked for at the outermost call only: a call nested in a
    // running procedure takes the objects as they stood when its batch looked (this connection's
    // own changes empty the cache at once).
    std::shared_ptr<std::vector<StmtP>> StoredBatch(const std::string& rawName) {
        if (callDepth_ <= 1) ForgetObjectsChangedElsewhere();
        std::string name = BareName(rawName);
        auto it = objects_.find(name);
        std::string source;
        if (it != objects_.end()) {
            if (it->second.look == objectsLook_) return it->second.stmts;
            // another connection committed since the object was last found stored as parsed
            source = db_->StoredSource(name);
            if (source == it->second.source) {
                it->second.look = objectsLook_;
                return it->second.stmts;
            }
            objects_.erase(it);
        } else {
            // (a notice of another connection's new object may still be on its way: a miss is kept
            // only where every commit elsewhere is seen at once)
            if (missingObjects_.count(name) && !db_->TracksObjectChanges()) return nullptr;
            source = db_->StoredSource(name);
        }
        if (source.empty()) {
            missingObjects_[name] = true;
            return nullptr;
        }
        auto stmts = std::make_shared<std::vector<StmtP>>(ParseBatch(source));
        if (stmts->empty()) return nullptr;
        objects_[name] = ParsedObject{stmts, std::move(source), objectsLook_};
        return stmts;
    }

    // -------------------------------------------------------------------- procedures
    // One level of procedure, function or dynamic-batch nesting for the life of the object.
    class CallLevel {
    public:
        explicit CallLevel(int& depth) : depth_(depth) {
            if (depth_ >= kMaxCallNesting)
                throw Error(
                    217, "42000",
                    "Maximum stored procedure, function, trigger, or view nesting level exceeded (limit " +
                        std::to_string(kMaxCallNesting) + ").");
            ++depth_;
        }
        ~CallLevel() { --depth_; }
        CallLevel(const CallLevel&) = delete;
        CallLevel& operator=(const CallLevel&) = delete;

    private:
        int& depth_;
    };

    Flow ExecStmt(const Stmt& s, Ctx& ctx) {
        if (s.name.empty()) {
            CallLevel level(callDepth_);
            // EXEC ('dynamic text') runs in a scope of its own
            std::string text = Eval(*s.expr, ctx).AsText();
            BatchResult r = RunNested(text);
            for (auto& rs : r.resultSets) ctx.result->resultSets.push_back(std::move(rs));
            for (auto& m : r.messages) ctx.result->messages.push_back(std::move(m));
            if (r.rowsAffected >= 0) ctx.result->rowsAffected = r.rowsAffected;
            return Flow::Normal;
        }
        std::vector<Value> args;
        args.reserve(s.args.size());
        for (const auto& a : s.args) args.push_back(a ? Eval(*a, ctx) : Value::Null());
        std::vector<Value> outputs;
        std::int32_t rv = CallProcedure(s, args, ctx.result, outputs);
        for (size_t i = 0; i < s.args.size() && i < outputs.size(); ++i) {
            if (i < s.argOutput.size() && s.argOutput[i] && s.args[i] && s.args[i]->kind == Expr::Var)
                Assign(ctx, s.args[i]->text, outputs[i]);
        }
        if (!s.intoVars.empty()) Assign(ctx, s.intoVars[0], Value::Integer(rv));
        if (s.returnsValue) ctx.result->returnValue = rv;
        return Flow::Normal;
    }

    // Runs procedure `s.name` with `args`; result sets go to `result`. `outputs` receives the
    // final values of the arguments (for OUTPUT parameters). Returns the RETURN value.
    std::int32_t CallProcedure(const Stmt& s, const std::vector<Value>& args, BatchResult* result,
                               std::vector<Value>& outputs) {
        CallLevel level(callDepth_);
        auto batch = StoredBatch(s.name);
        const Stmt* proc = batch ? (*batch)[0].get() : nullptr;
        if (proc && proc->kind == Stmt::CreateProc) {
            Frame frame;
            std::vector<bool> given(proc->params.size(), false);
            std::vector<Value> values(proc->params.size());
            std::vector<int> argParam(args.size(), -1);
            size_t positional = 0;
            static const std::string kPositional;
            for (size_t i = 0; i < args.size(); ++i) {
                const std::string& named = i < s.argNames.size() ? s.argNames[i] : kPositional;
                size_t p = proc->params.size();
                if (named.empty()) {
                    p = positional++;
                } else {
                    for (size_t k = 0; k < proc->params.size(); ++k)
                        if (proc->params[k].name == named) p = k;
                    if (p == proc->params.size())
                        throw Error(8145, "42000",
                                    "@" + named + " is not a parameter for procedure " + s.name + ".");
                }
                if (p >= proc->params.size())
                    throw Error(8144, "42000",
                                "Procedure or function " + s.name + " has too many arguments specified.");
                if (s.args[i]) {
                    values[p] = args[i];
                    given[p] = true;
                }
                argParam[i] = static_cast<int>(p);
            }
            Ctx pctx{result, &frame, std::nullopt};
            for (size_t k = 0; k < proc->params.size(); ++k) {
                const auto& prm = proc->params[k];
                if (!given[k]) {
                    if (!prm.defaultValue) {
                        if (!prm.output)
                            throw Error(201, "42000",
                                        "Procedure or function '" + s.name + "' expects parameter '@" +
                                            prm.name + "', which was not supplied.");
                    } else {
                        values[k] = Eval(*prm.defaultValue, pctx);
                    }
                }
                frame.vars["@" + prm.name] = Var{prm.type, ConvertTo(values[k], prm.type)};
            }
            try {
                for (const auto& b : proc->body)
                    if (Run(*b, pctx) == Flow::Return) break;
            } catch (...) {
                DropFrame(frame);
                throw;
            }
            DropFrame(frame);
            // The final values of the arguments the caller marked OUTPUT, the only ones it reads.
            outputs.assign(args.size(), Value::Null());
            for (size_t i = 0; i < args.size(); ++i)
                if (argParam[i] >= 0 && i < s.argOutput.size() && s.argOutput[i])
                    outputs[i] = frame.vars["@" + proc->params[argParam[i]].name].value;
            return pctx.returned ? static_cast<std::int32_t>(pctx.returned->AsInteger()) : 0;
        }
        if (Lower(BareName(s.name)) == "watchtablechanges") {
            WatchTableChanges(args.empty() || args[0].IsNull() ? std::string() : args[0].AsText());
            outputs = args;
            return 0;
        }
        if (Lower(BareName(s.name)) == "updatestalestatistics") {
            // the analysis reads the rows as they stand: the writes before it are answered first
            SettleDeferred(*result);
            UpdateStaleStatistics(args.empty() || args[0].IsNull() ? std::string() : args[0].AsText());
            outputs = args;
            return 0;
        }
        Procedure fn;
        {
            std::lock_guard<std::mutex> lock(Reg().mutex);
            auto it = Reg().procedures.find(BareName(s.name));
            if (it != Reg().procedures.end()) fn = it->second;
        }
        if (!fn) throw Error(2812, "42000", "Could not find stored procedure '" + s.name + "'.");
        // C++ acts beyond the batch's statements: the writes before it are answered first
        SettleDeferred(*result);
        ProcedureCall call;
        call.name = BareName(s.name);
        call.args = args;
        call.argNames = s.argNames;
        call.connection = this;
        fn(call);
        for (auto& rs : call.resultSets) result->resultSets.push_back(std::move(rs));
        outputs = args;
        for (auto& [i, v] : call.outputs)
            if (i < outputs.size()) outputs[i] = v;
        return call.returnValue;
    }

    Flow InsertExec(const Stmt& s, Ctx& ctx) {
        BatchResult inner;
        std::vector<Value> args;
        for (const auto& a : s.execSource->args) args.push_back(a ? Eval(*a, ctx) : Value::Null());
        std::vector<Value> outputs;
        CallProcedure(*s.execSource, args, &inner, outputs);
        const std::vector<ColumnInfo>& cols = TableColumns(s.table);
        if (cols.empty()) throw Error(208, "42S02", "Invalid object name '" + s.table + "'.");
        std::vector<std::string> target = s.columns;
        if (target.empty())
            for (const auto& c : cols)
                if (!c.identity) target.push_back(c.name);
        // names as the back end knows them (PostgreSQL's folded to lower case)
        const bool pg = db_->SqlDialect() == Dialect::Postgres;
        auto name = [&](const std::string& n) { return pg ? PgName(n) : QuoteName(n); };
        std::string sql = "INSERT INTO " + name(s.table) + " (";
        for (size_t i = 0; i < target.size(); ++i) sql += (i ? ", " : "") + name(target[i]);
        sql += ") VALUES (";
        // a procedure's text goes into its column as a bound value does: too long fails (Msg
        // 8152), blanks past the length are cut
        std::vector<Translation::StoreCheck> checks(target.size());
        for (size_t i = 0; i < target.size(); ++i) {
            // each value as stored in its column (an exact type in whole units of its scale)
            const ColumnInfo* col = nullptr;
            for (const auto& c : cols)
                if (Lower(c.name) == Lower(target[i])) col = &c;
            const std::string marker =
                db_->SqlDialect() == Dialect::Postgres ? "$" + std::to_string(i + 1) : std::string("?");
            sql += (i ? ", " : "") + (col ? StoredValueSql(marker, *col) : marker);
            if (col) checks[i].textLength = TextLengthOf(col->type);
        }
        sql += ")";
        // every row is checked before the first is stored: a row that does not fit stores none
        for (const auto& rs : inner.resultSets)
            for (const auto& row : rs.rows) {
                if (row.size() != target.size())
                    throw Error(213, "21S01",
                                "Column name or number of supplied values does not match table definition.");
                for (size_t i = 0; i < row.size(); ++i) CheckStored(checks[i], row[i]);
            }
        // the rows go in as one statement: a row the back end refuses takes back those stored
        // before it (inside the caller's transaction, back to a savepoint; else in one of its own)
        static const std::string kMark = "vosk_insert_exec";
        const int startTran = tranCount_;
        if (startTran > 0) {
            DrainStreams();
            db_->Savepoint(kMark);
        } else {
            BeginTran();
        }
        std::int64_t n = 0;
        try {
            for (const auto& rs : inner.resultSets) {
                for (const auto& row : rs.rows) {
                    DrainStreams();
                    BackendStatement* st = Acquire(KeyOf(sql));
                    try {
                        for (size_t i = 0; i < row.size(); ++i) {
                            if (CheckStored(checks[i], row[i]))
                                Bind(st, static_cast<int>(i) + 1,
                                     Value::Text(CutToLength(row[i].TextRef(), checks[i].textLength)), true);
                            else
                                Bind(st, static_cast<int>(i) + 1, row[i]);
                        }
                        db_->Step(st);
                    } catch (...) {
                        Release(KeyOf(sql), st);
                        throw;
                    }
                    Release(KeyOf(sql), st);
                    ++n;
                }
            }
            DrainStreams();
            if (startTran > 0)
                db_->Release(kMark);
            else
                CommitTran();
        } catch (...) {
            if (startTran == 0) {
                UnwindTransactions(0);
            } else if (db_->InTransaction()) {
                DrainStreams();
                try {
                    db_->RollbackTo(kMark);
                    db_->Release(kMark);
                } catch (const Error&) {
                    // (the failure being unwound is the one the caller hears of)
                }
            }
            throw;
        }
        rowCount_ = n;
        ctx.result->rowsAffected = n;
        return Flow::Normal;
    }

    // -------------------------------------------------------------------- SQL functions
    Value CallFunction(const std::string& name, const std::vector<Value>& args) override {
        CallLevel level(callDepth_);
        auto batch = StoredBatch(name);
        const Stmt* fn = batch ? (*batch)[0].get() : nullptr;
        if (fn && fn->kind == Stmt::CreateFunction && !fn->tableFunction) {
            if (args.size() != fn->params.size())
                throw Error(
                    313, "42000",
                    "An insufficient number of arguments were supplied for the procedure or function " +
                        name + ".");
            Frame frame;
            for (size_t k = 0; k < fn->params.size(); ++k)
                frame.vars["@" + fn->params[k].name] =
                    Var{fn->params[k].type, ConvertTo(args[k], fn->params[k].type)};
            BatchResult r;
            Ctx fctx{&r, &frame, std::nullopt};
            for (const auto& b : fn->body)
                if (Run(*b, fctx) == Flow::Return) break;
            DropFrame(frame);
            return fctx.returned ? ConvertTo(*fctx.returned, fn->returnType) : Value::Null();
        }
        ScalarFunction f;
        {
            std::lock_guard<std::mutex> lock(Reg().mutex);
            auto it = Reg().functions.find(BareName(name));
            if (it != Reg().functions.end()) f = it->second;
        }
        if (!f) throw Error(195, "42000", "'" + name + "' is not a recognized built-in function name.");
        return f(args);
    }

    // Counts the rows a view's trigger changed: an engine counts none for a statement on a view.
    void CountViewChanges(std::int64_t rows) override { viewChanges_ += rows; }
};

// The length a text type holds (varchar(3): 3); -1 for max, text and types written without one.
int TextLengthOf(const std::string& type) {
    if (type.find("char") == std::string::npos && type.find("CHAR") == std::string::npos) return -1;
    auto open = type.find('(');
    if (open == std::string::npos) return -1;
    if (!std::isdigit(static_cast<unsigned char>(type[open + 1]))) return -1;
    const long n = std::atol(type.c_str() + open + 1);
    return n > 0 && n < 2147483647 ? static_cast<int>(n) : -1;
}
// The first `length` characters of UTF-8 text `s`.
std::string CutToLength(const std::string& s, int length) {
    std::size_t i = 0;
    for (int n = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == length) break;
    return s.substr(0, i);
}

// A value converted to a variable's declared type, as SET @v = … does.
Value ConvertTo(const Value& v, const std::string& type) {
    if (v.IsNull() || type.empty()) return v;
    SqlType t = TypeOfDeclared(type);
    switch (t) {
        case SqlType::Int: {
            std::string base = Lower(type);
            if (auto paren = base.find('('); paren != std::string::npos) base.resize(paren);
            // the type's range; a value outside it fails as SQL Server's arithmetic overflow
            double lo = -2147483648.0, hi = 2147483647.0;
            if (base == "bigint") lo = -9223372036854775808.0, hi = 9223372036854775807.0;
            if (base == "smallint") lo = -32768, hi = 32767;
            if (base == "tinyint") lo = 0, hi = 255;
            auto overflow = [&]() {
                return Error(8115, "22003",
                             "Arithmetic overflow error converting expression to data type " + base + ".");
            };
            std::int64_t n = 0;
            if (v.kind() == Value::Kind::Integer) {
                n = v.AsInteger();
            } else if (v.kind() == Value::Kind::Double) {
                double d = std::trunc(v.AsDouble());
                if (base != "bit" && (std::isnan(d) || d < lo || d >= hi + 1)) throw overflow();
                n = v.AsInteger();
            } else {
                std::string s = v.AsText();
                char* end = nullptr;
                errno = 0;
                n = std::strtoll(s.c_str(), &end, 10);
                bool range = errno == ERANGE;
                while (end && *end == ' ') ++end;
                if (!end || *end != '\0' || s.empty())
                    throw Error(245, "22018",
                                "Conversion failed when converting the varchar value '" + s +
                                    "' to data type " + type + ".");
                if (range && base != "bit") throw overflow();
            }
            if (base == "bit") return Value::Integer(n != 0);
            if (static_cast<double>(n) < lo || static_cast<double>(n) > hi) {
                // a whole number made a small integer names its value
                if (v.kind() != Value::Kind::Double && (base == "smallint" || base == "tinyint"))
                    throw Error(220, "22003",
                                "Arithmetic overflow error for data type " + base + ", value = " + std::to_string(n) + ".");
                throw overflow();
            }
            return Value::Integer(n);
        }
        case SqlType::Decimal: {
            // rounded to the type's scale, half away from zero; too large a value fails
            const ExactType exact = *ExactTypeOf(type);
            auto overflow = [&]() {
                return Error(8115, "22003",
                             std::string("Arithmetic overflow error converting ") +
                                 (v.kind() == Value::Kind::Integer ? "int" : v.kind() == Value::Kind::Text ? "varchar" : "numeric") +
                                 " to data type " + exact.Name() + ".");
            };
            // A decimal holds a whole number, a text or an exact value exactly, to its 38
            // digits; money and a value computed as a double hold the nearest double.
            const bool holdsExact = exact.kind == ExactType::Decimal;
            auto made = [&](__int128 units) {
                return holdsExact ? Value::Exact(units, exact.scale) : Value::Double(WideUnitsToDouble(units, exact.scale));
            };
            if (v.IsExact()) {
                __int128 units = 0;
                if (ToWideUnits(Decimal{v.Units(), v.Scale()}, exact, &units) != Fit::Ok) throw overflow();
                return made(units);
            }
            if (v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Double) {
                double out = 0;
                // (a decimal of more than 18 digits holds more units than 64 bits do)
                if (v.kind() == Value::Kind::Integer) {
                    __int128 units = 0;
                    if (ToWideUnits(Decimal{v.AsInteger(), 0}, exact, &units) != Fit::Ok) throw overflow();
                    return made(units);
                }
                if (RoundToType(v.AsDouble(), exact, &out) != Fit::Ok) throw overflow();
                return Value::Double(out);
            }
            auto d = ParseDecimal(v.AsText());
            if (!d) throw Error(8114, "22018", std::string("Error converting data type varchar to ") + exact.Name() + ".");
            __int128 units = 0;
            if (ToWideUnits(*d, exact, &units) != Fit::Ok) throw overflow();
            return made(units);
        }
        case SqlType::Float: {
            if (v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Double)
                return Value::Double(v.AsDouble());
            std::string s = v.AsText();
            char* end = nullptr;
            double d = std::strtod(s.c_str(), &end);
            if (!end || *end != '\0' || s.empty())
                throw Error(8114, "22018", "Error converting data type varchar to " + type + ".");
            return Value::Double(d);
        }
        case SqlType::Date: {
            if (v.kind() == Value::Kind::Date) return v;
            if (v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Double) {
                double days = v.AsDouble();
                return Value::Date(OleToCanonicalDate(days + 2));  // day 0 is 1900-01-01
            }
            auto c = ParseDateText(v.AsText());
            if (!c)
                throw Error(241, "22007",
                            "Conversion failed when converting date and/or time from character string.");
            return Value::Date(*c);
        }
        case SqlType::Text: {
            // a text longer than the type's length is cut to it, as SQL Server cuts it
            const int length = TextLengthOf(type);
            if (v.kind() == Value::Kind::Text) {
                if (length < 0 || v.TextRef().size() <= static_cast<std::size_t>(length)) return v;
                return Value::Text(CutToLength(v.TextRef(), length));
            }
            std::string text;
            if (v.kind() == Value::Kind::Date) {
                auto dt = ParseDate(v.AsText());
                text = dt ? *FormatStyle(*dt, 0) : v.AsText();
            } else {
                text = v.AsText();
            }
            if (length >= 0 && text.size() > static_cast<std::size_t>(length)) text = CutToLength(text, length);
            return Value::Text(std::move(text));
        }
        default:
            return v;
    }
}

// The layer's connection behind `connection`, or null for another kind. Asked hundreds of times a
// paycheck (the table watches' looks): the class is final, so its type is compared, not searched.
Interpreter* LayerOf(Connection* connection) {
    return connection && typeid(*connection) == typeid(Interpreter) ? static_cast<Interpreter*>(connection) : nullptr;
}

}  // namespace

std::string BareObjectName(const std::string& name) {
    return BareName(name);
}

std::unique_ptr<Connection> OpenInterpreter(std::unique_ptr<Backend> backend, const std::string& path) {
    return std::make_unique<Interpreter>(std::move(backend), path);
}

}  // namespace detail

bool ReadTableChanges(Connection& connection, TableChanges* changes, bool whole) {
    auto* layer = detail::LayerOf(&connection);
    return layer && layer->ReadTableChanges(changes, whole);
}

std::int64_t TableChangesSignal(Connection& connection) {
    auto* layer = detail::LayerOf(&connection);
    return layer ? layer->TableChangesSignal() : -1;
}

bool TablesChangedByOthers(Connection& connection, std::int64_t since, std::int64_t upTo,
                           std::vector<std::string>* tables, const TableChanges* read) {
    auto* layer = detail::LayerOf(&connection);
    return layer && layer->TablesChangedByOthers(since, upTo, tables, read);
}

namespace {
std::string& TheThreadWritesOwner() {
    thread_local std::string owner;
    return owner;
}
}  // namespace

std::string SetThreadWritesOwner(std::string owner) {
    std::swap(TheThreadWritesOwner(), owner);
    return owner;
}

const std::string& ThreadWritesOwner() { return TheThreadWritesOwner(); }

NoticeMark OthersNoticeMark(Connection& connection) {
    auto* layer = detail::LayerOf(&connection);
    return layer ? layer->OthersNoticeMark() : NoticeMark{};
}

bool OnlyOwnedNoticesSince(Connection& connection, const NoticeMark& since, NoticeMark* now, const std::string& table,
                           bool counted, const std::function<bool(const std::string& owner)>& harmless) {
    auto* layer = detail::LayerOf(&connection);
    return layer && layer->OnlyOwnedNoticesSince(since, now, table, counted, harmless);
}

bool TableChanges::Seen::Ended(std::uint64_t id) const {
    if (!known) return false;
    if (id < committedBelow) return true;
    return id < runningBelow && !std::binary_search(running.begin(), running.end(), id);
}

std::int64_t CommitsMade(Connection& connection) {
    auto* layer = detail::LayerOf(&connection);
    return layer ? layer->CommitsMade() : -1;
}

void ReadNotices(Connection& connection) {
    if (auto* layer = detail::LayerOf(&connection)) layer->ReadNotices();
}

void ReadIdleNotices() {
    detail::ServerConnections& c = detail::TheServerConnections();
    std::lock_guard<std::mutex> guard(c.lock);
    for (detail::Interpreter* connection : c.all) connection->ReadNoticesIfIdle();
}

std::vector<std::string> SplitBatches(const std::string& script) {
    return detail::SplitGo(script);
}

std::unique_ptr<RowStream> QueryAhead(Connection& conn, const std::string& batch, const std::vector<Value>& params) {
    if (auto* layer = detail::LayerOf(&conn)) return layer->QueryAhead(batch, params);
    return conn.Query(batch, params);
}

UnreadWrites::UnreadWrites(Connection* conn) : conn_(conn) {
    if (auto* layer = detail::LayerOf(conn_)) layer->HoldUnread(1);
}

UnreadWrites::~UnreadWrites() {
    if (auto* layer = detail::LayerOf(conn_)) layer->HoldUnread(-1);
}

RequireChangedRows::RequireChangedRows(Connection* conn, const Error& error) : conn_(conn), error_(error) {
    if (auto* layer = detail::LayerOf(conn_)) layer->RequireChangedRows(&error_);
}

RequireChangedRows::~RequireChangedRows() {
    if (auto* layer = detail::LayerOf(conn_)) layer->RequireChangedRows(nullptr);
}

}  // namespace vosk::sql
