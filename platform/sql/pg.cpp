// The PostgreSQL driver over libpq (pg.h). Built only where libpq is found; elsewhere opening a
// session fails with a clear error.
#include "platform/sql/pg.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/sql/ast.h"

#ifdef VOSK_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace vosk::sql::detail {

namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::vector<std::pair<std::string, std::string>> Pairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ';')) {
        auto eq = part.find('=');
        if (eq == std::string::npos) continue;
        std::string value = Trim(part.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
            value = value.substr(1, value.size() - 2);
        out.emplace_back(Lower(Trim(part.substr(0, eq))), value);
    }
    return out;
}

}  // namespace

std::string PgTarget::Describe() const {
    std::string d = "Driver=PostgreSQL;Server=" + server;
    if (!port.empty()) d += ";Port=" + port;
    d += ";Database=" + database;
    if (!user.empty()) d += ";Uid=" + user;
    return d;
}

// Asked for every look at a connection's caches (hundreds of times a paycheck): read in place,
// without copies, as Pairs reads the text.
bool IsPgConnectionText(const std::string& text) {
    if (text.find('=') == std::string::npos) return false;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    std::size_t part = 0;
    while (part <= text.size()) {
        std::size_t end = text.find(';', part);
        if (end == std::string::npos) end = text.size();
        const std::size_t eq = text.find('=', part);
        if (eq != std::string::npos && eq < end) {
            std::size_t kb = part, ke = eq;
            while (kb < ke && blank(text[kb])) ++kb;
            while (ke > kb && blank(text[ke - 1])) --ke;
            static constexpr char kDriver[] = "driver";
            bool driver = ke - kb == sizeof kDriver - 1;
            for (std::size_t i = 0; driver && i < ke - kb; ++i) driver = lower(text[kb + i]) == kDriver[i];
            if (driver) {
                static constexpr char kPostgres[] = "postgres";
                const std::size_t n = sizeof kPostgres - 1;
                for (std::size_t at = eq + 1; at + n <= end; ++at) {
                    std::size_t i = 0;
                    while (i < n && lower(text[at + i]) == kPostgres[i]) ++i;
                    if (i == n) return true;
                }
                return false;
            }
        }
        part = end + 1;
    }
    return false;
}

PgTarget ParsePgTarget(const std::string& text) {
    PgTarget t;
    for (const auto& [k, v] : Pairs(text)) {
        if (k == "server" || k == "host" || k == "address" || k == "addr")
            t.server = v;
        else if (k == "port")
            t.port = v;
        else if (k == "database" || k == "initial catalog")
            t.database = v;
        else if (k == "uid" || k == "user id" || k == "user")
            t.user = v;
        else if (k == "pwd" || k == "password")
            t.password = v;
        else if ((k == "readonly" && (Lower(v) == "yes" || Lower(v) == "true" || v == "1")) ||
                 (k == "applicationintent" && Lower(v) == "readonly"))
            t.readOnly = true;
        else if (k == "notices" && (Lower(v) == "no" || Lower(v) == "false" || v == "0"))
            t.notices = false;
    }
    // "host,port" as SQL Server's clients write it
    if (auto comma = t.server.find(','); comma != std::string::npos && t.port.empty()) {
        t.port = Trim(t.server.substr(comma + 1));
        t.server = Trim(t.server.substr(0, comma));
    }
    if (t.database.empty())
        throw Error(0, "IM002", "The connection text names no database: " + t.Describe());
    return t;
}

std::string PgDefinitionsDir() {
    if (const char* s = std::getenv("VOSK_DB_POSTGRES"); s && *s) return s;
#ifdef VOSK_DB_POSTGRES_DIR
    return VOSK_DB_POSTGRES_DIR;
#else
    return "db/postgres";
#endif
}

void InstallPgDefinitions(PgSession& session) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(PgDefinitionsDir(), ec))
        if (e.path().extension() == ".sql") files.push_back(e.path());
    if (ec)
        throw Error(4060, "08001", "Cannot read the PostgreSQL definitions folder " + PgDefinitionsDir() + ": " +
                                       ec.message());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f);
        std::stringstream text;
        text << in.rdbuf();
        try {
            session.RunScript(text.str());
        } catch (const Error& e) {
            throw Error(e.number, e.state, f.filename().string() + ": " + e.what());
        }
    }
}

namespace {
std::atomic<std::uint64_t> g_processRoundTrips{0};
}  // namespace

std::uint64_t PgRoundTripsOfProcess() {
    return g_processRoundTrips.load(std::memory_order_relaxed);
}

namespace {
// With VOSK_PG_WAITS_BY_TEXT naming a file, the replies waited for by the text of what was waited
// for (a measurement: which statements a process waits on), added to the file by
// WritePgWaitsByText. Nothing is counted otherwise.
struct WaitsByText {
    std::mutex lock;
    std::map<std::string, std::uint64_t> count;
};
WaitsByText* TheWaitsByText() {
    static const bool on = [] {
        const char* path = std::getenv("VOSK_PG_WAITS_BY_TEXT");
        return path && *path;
    }();
    if (!on) return nullptr;
    static WaitsByText waits;
    return &waits;
}
void CountWaitOn(const std::string& text) {
    WaitsByText* w = TheWaitsByText();
    if (!w) return;
    std::string line = text.substr(0, 160);
    for (char& c : line)
        if (c == '\n' || c == '\t') c = ' ';
    std::lock_guard<std::mutex> guard(w->lock);
    ++w->count[line];
}
}  // namespace

void WritePgWaitsByText() {
    WaitsByText* w = TheWaitsByText();
    if (!w) return;
    std::lock_guard<std::mutex> guard(w->lock);
    if (w->count.empty()) return;
    if (std::FILE* f = std::fopen(std::getenv("VOSK_PG_WAITS_BY_TEXT"), "a")) {
        for (const auto& [text, n] : w->count)
            std::fprintf(f, "%llu\t%s\n", static_cast<unsigned long long>(n), text.c_str());
        std::fclose(f);
    }
    w->count.clear();
}

void PgSession::Waits() {
    ++roundTrips_;
    g_processRoundTrips.fetch_add(1, std::memory_order_relaxed);
}

#ifdef VOSK_HAVE_LIBPQ

bool PgDriverBuilt() {
    return true;
}

struct PgSession::Conn {
    PGconn* pg = nullptr;
    // the server's messages outside a reply (notices, and the word of an ended session) heard
    std::uint64_t messages = 0;
    // of those, the counting trigger's word that a statement changed a counted table
    std::uint64_t countedWrites = 0;
    // the server said it ends the session (a FATAL message between statements, as when an
    // administrator terminates it): it is gone even while its socket has not closed yet
    bool ended = false;
    // a session taken back from the thread's handed-back ones that the server said it ended: its
    // next statement opens it anew, as one whose socket closed already (a session in use sees its
    // loss as the error of its next statement instead)
    bool reopen = false;
    // lost: the connection broke, or it is to be opened anew
    bool Lost() const { return reopen || PQstatus(pg) == CONNECTION_BAD; }
    ~Conn() {
        if (pg) PQfinish(pg);
    }
};

namespace {

// Savepoint names: the layer's own per statement, a caller's under a prefix of their own so
// the two never meet.
constexpr const char* kStatementSavepoint = "vosk_statement";
constexpr const char* kBegin = "BEGIN ISOLATION LEVEL READ COMMITTED";

// The session's lock time-out (0: without end) as its SET statement; a session opens with 30 s.
std::string LockTimeoutSql(int seconds) {
    return "SET lock_timeout = " + std::to_string(seconds < 0 ? 0 : seconds * 1000);
}

std::string QuoteIdent(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string SavepointName(const std::string& name) {
    return QuoteIdent("t_" + Lower(name));
}

const char* TypeName(Oid oid) {
    switch (oid) {
        case 16: return "bool";
        case 20: return "int8";
        case 21: return "int2";
        case 23: return "int4";
        case 25: return "text";
        case 700: return "float4";
        case 701: return "float8";
        case 790: return "money";
        case 1042: return "bpchar";
        case 1043: return "varchar";
        case 1082: return "date";
        case 1083: return "time";
        case 1114: return "timestamp";
        case 1184: return "timestamptz";
        case 1700: return "numeric";
        case 2950: return "uuid";
        default: return "";
    }
}

// "2024-01-31", "2024-01-31 10:00:00", "2024-01-31 10:00:00.1234" (`n` characters) as the
// canonical "yyyy-mm-dd hh:mm:ss.fff" (milliseconds cut, as SQL Server's datetime text shows
// them), written into `out`; its length.
std::size_t CanonicalDate(const char* text, std::size_t n, char (&out)[32]) {
    std::size_t at = std::min<std::size_t>(10, n);
    std::memcpy(out, text, at);
    if (n < 19) {
        std::memcpy(out + at, " 00:00:00.000", 13);
        return at + 13;
    }
    std::memcpy(out + at, text + 10, 9);
    at += 9;
    out[at++] = '.';
    std::size_t digits = 0;
    if (n > 20 && text[19] == '.')
        for (std::size_t i = 20; i < n && digits < 3 && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
            out[at + digits++] = text[i];
    while (digits < 3) out[at + digits++] = '0';
    return at + 3;
}

// A value the server sent as text (`n` characters) into `out`, by its type.
void ReadValueInto(Oid oid, const char* text, std::size_t n, Value& out) {
    switch (oid) {
        case 16: out.SetInteger(text[0] == 't' ? 1 : 0); return;
        case 20:
        case 21:
        case 23: {
            std::int64_t v = 0;
            const auto done = std::from_chars(text, text + n, v);
            out.SetInteger(done.ec == std::errc() ? v : std::strtoll(text, nullptr, 10));
            return;
        }
        case 700:
        case 701:
        case 1700: {
            // (strtod for what from_chars leaves: "Infinity" whole)
            double v = 0;
            const auto done = std::from_chars(text, text + n, v);
            out.SetDouble(done.ec == std::errc() && done.ptr == text + n ? v : std::strtod(text, nullptr));
            return;
        }
        case 1082:
        case 1114:
        case 1184: {
            char date[32];
            out.SetText(Value::Kind::Date, std::string_view(date, CanonicalDate(text, n, date)));
            return;
        }
        case 2950: {
            char u[64];
            if (n < sizeof u) {
                for (std::size_t i = 0; i < n; ++i) u[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
                out.SetText(Value::Kind::Text, std::string_view(u, n));
                return;
            }
            std::string upper(text, n);
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.SetText(Value::Kind::Text, upper);
            return;
        }
        default: out.SetText(Value::Kind::Text, std::string_view(text, n)); return;
    }
}

// The type name a result column shows: the server's, with a table's numeric column's precision
// and scale and a text column's width, as its declared type has them.
std::string ResultTypeName(PGresult* res, int c) {
    const Oid oid = PQftype(res, c);
    std::string type = TypeName(oid);
    const int mod = PQfmod(res, c);
    if (oid == 1700 && mod >= 4)
        type += "(" + std::to_string(((mod - 4) >> 16) & 0xffff) + "," + std::to_string((mod - 4) & 0xffff) + ")";
    else if ((oid == 1043 || oid == 1042) && mod >= 4)
        type += "(" + std::to_string(mod - 4) + ")";
    return type;
}

// The rows an INSERT, UPDATE or DELETE changed; -1 for any other statement.
std::int64_t RowsOf(PGresult* res) {
    const char* tuples = PQcmdTuples(res);
    if (!tuples || !*tuples) return -1;
    const char* tag = PQcmdStatus(res);
    if (std::strncmp(tag, "INSERT", 6) != 0 && std::strncmp(tag, "UPDATE", 6) != 0 && std::strncmp(tag, "DELETE", 6) != 0)
        return -1;
    return std::strtoll(tuples, nullptr, 10);
}

std::string Field(PGresult* res, int code) {
    const char* f = PQresultErrorField(res, code);
    return f ? f : "";
}

// The names between the parentheses of "Key (a, b)=(1, 2) already exists."
std::string KeyColumns(const std::string& detail) {
    auto open = detail.find('(');
    auto close = detail.find(")=");
    if (open == std::string::npos || close == std::string::npos || close < open) return "";
    return detail.substr(open + 1, close - open - 1);
}

// The first text in double quotes of a server message.
std::string Quoted(const std::string& msg) {
    auto a = msg.find('"');
    if (a == std::string::npos) return "";
    auto b = msg.find('"', a + 1);
    return b == std::string::npos ? "" : msg.substr(a + 1, b - a - 1);
}

Error MapError(PGresult* res, int serverPid) {
    std::string state = Field(res, PG_DIAG_SQLSTATE);
    std::string msg = Field(res, PG_DIAG_MESSAGE_PRIMARY);
    std::string table = Field(res, PG_DIAG_TABLE_NAME);
    std::string column = Field(res, PG_DIAG_COLUMN_NAME);
    if (state == "23505") {
        std::string cols = KeyColumns(Field(res, PG_DIAG_MESSAGE_DETAIL));
        std::string named;
        std::stringstream ss(cols);
        for (std::string c; std::getline(ss, c, ',');) {
            if (!named.empty()) named += ", ";
            named += (table.empty() ? "" : table + ".") + Trim(c);
        }
        return Error(2627, "23000",
                     "Violation of PRIMARY KEY or UNIQUE constraint. Cannot insert duplicate key (" + named + ").");
    }
    if (state == "23502")
        return Error(515, "23000",
                     "Cannot insert the value NULL into column '" + column + "', table '" + table +
                         "'; column does not allow nulls.");
    if (state == "40P01" || state == "40001")
        return Error(1205, "40001",
                     "Transaction (Process ID " + std::to_string(serverPid) +
                         ") was deadlocked on lock resources with another process and has been chosen as the "
                         "deadlock victim. Rerun the transaction.");
    if (state == "55P03") return Error(1222, "HYT00", "Lock request time out period exceeded.");
    if (state == "42P01") return Error(208, "42S02", "Invalid object name '" + Quoted(msg) + "'.");
    if (state == "42703") {
        std::string name = Quoted(msg);
        if (auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
        return Error(207, "42S22", "Invalid column name '" + name + "'.");
    }
    if (state == "42702") return Error(209, "42000", "Ambiguous column name '" + Quoted(msg) + "'.");
    if (state == "22012") return Error(8134, "22012", "Divide by zero error encountered.");
    if (state == "22001") return Error(8152, "22001", "String or binary data would be truncated.");
    if (state == "22003") {
        // an integer type's arithmetic past its range names the type as T-SQL does
        for (const auto& [pg, tsql] : {std::pair<const char*, const char*>{"integer", "int"}, {"bigint", "bigint"},
                                       {"smallint", "smallint"}})
            if (msg == std::string(pg) + " out of range")
                return Error(8115, "22003",
                             std::string("Arithmetic overflow error converting expression to data type ") + tsql + ".");
        return Error(8115, "22003", "Arithmetic overflow error: " + msg + ".");
    }
    if (state == "22P02") {
        // a text read as a whole number that is none
        for (const char* pg : {"integer", "bigint", "smallint"}) {
            const std::string head = std::string("invalid input syntax for type ") + pg + ": ";
            if (msg.rfind(head, 0) == 0)
                return Error(245, "22018",
                             "Conversion failed when converting the varchar value '" + Quoted(msg) +
                                 "' to data type int.");
        }
    }
    if (state == "42601" && msg.find("UNION query must have the same number of columns") != std::string::npos)
        return Error(205, "42000",
                     "All queries combined using a UNION, INTERSECT or EXCEPT operator must have an equal number of "
                     "expressions in their target lists.");
    if (state == "42701" && msg.rfind("column \"", 0) == 0)
        return Error(2705, "42S21",
                     "Column names in each table must be unique. Column name '" + Quoted(msg) +
                         "' is specified more than once.");
    if (state == "55000" && (msg.rfind("cannot update view", 0) == 0 || msg.rfind("cannot insert into view", 0) == 0 ||
                             msg.rfind("cannot delete from view", 0) == 0))
        return Error(4403, "42000",
                     "The view '" + Quoted(msg) +
                         "' cannot be changed: only a view of one table showing that table's own columns "
                         "takes INSERT, UPDATE and DELETE in this database.");
    if (state == "42601") {
        std::string near = Quoted(msg);
        return Error(102, "42000", near.empty() ? "Incorrect syntax: " + msg + "." : "Incorrect syntax near '" + near + "'.");
    }
    if (state == "42P07" || state == "42710")
        return Error(2714, "42S01", "There is already an object named '" + Quoted(msg) + "' in the database.");
    // the server-side definitions raise SQL Server's errors as "#number text"
    if (msg.size() > 2 && msg[0] == '#' && std::isdigit(static_cast<unsigned char>(msg[1]))) {
        std::size_t end = 1;
        while (end < msg.size() && std::isdigit(static_cast<unsigned char>(msg[end]))) ++end;
        return Error(std::atoi(msg.c_str() + 1), "42000", Trim(msg.substr(end)));
    }
    return Error(8180, "42000", "Statement(s) could not be prepared: " + msg + " (PostgreSQL " + state + ").");
}

// A failure that means the session is gone: the connection broke or the server is going down.
bool SessionEnded(PGconn* pg, PGresult* res) {
    if (PQstatus(pg) == CONNECTION_BAD) return true;
    std::string state = res ? Field(res, PG_DIAG_SQLSTATE) : "";
    return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

struct ResultGuard {
    PGresult* res;
    ~ResultGuard() {
        if (res) PQclear(res);
    }
};

// Parameters with the type each value has (the server infers a text's from its place): a text
// or date as the value holds it (valid while the values are); a number in the server's binary
// form, eight bytes in network order written into `numbers` (made as long as all of them need
// at once, so that it never moves): nothing to write as text here nor to read back there, and
// a double arrives exactly as it is.
struct Params {
    std::string numbers;
    std::vector<const char*> values;
    std::vector<Oid> types;
    std::vector<int> lengths, formats;  // a number's: 8 bytes, binary
    // (none when every value is a text: libpq then sends no format a value)
    const int* Lengths() const { return numbers.empty() ? nullptr : lengths.data(); }
    const int* Formats() const { return numbers.empty() ? nullptr : formats.data(); }
    explicit Params(const std::vector<Value>& params) {
        const std::size_t n = params.size();
        values.resize(n, nullptr);
        types.resize(n, 0);
        lengths.resize(n, 0);
        formats.resize(n, 0);
        std::size_t count = 0;
        for (const Value& v : params)
            if (v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Double) ++count;
        numbers.resize(count * 8);
        char* next = numbers.data();
        auto binary = [&](std::size_t i, std::uint64_t bits, Oid type) {
            for (int b = 7; b >= 0; --b, bits >>= 8) next[b] = static_cast<char>(bits & 0xff);
            values[i] = next;
            lengths[i] = 8;
            formats[i] = 1;
            types[i] = type;
            next += 8;
        };
        for (std::size_t i = 0; i < n; ++i) {
            const Value& v = params[i];
            switch (v.kind()) {
                case Value::Kind::Null:
                    break;
                case Value::Kind::Integer:
                    binary(i, static_cast<std::uint64_t>(v.AsInteger()), 20);
                    break;
                case Value::Kind::Double: {
                    const double d = v.AsDouble();
                    std::uint64_t bits;
                    std::memcpy(&bits, &d, sizeof bits);
                    binary(i, bits, 701);
                    break;
                }
                case Value::Kind::Text:
                    values[i] = v.TextRef().c_str();
                    break;
                case Value::Kind::Date:
                    values[i] = v.TextRef().c_str();
                    types[i] = 1114;
                    break;
            }
        }
    }
};

}  // namespace

PgSession::PgSession(const PgTarget& target) : target_(target), conn_(std::make_unique<Conn>()) {
    std::vector<const char*> keys, values;
    // the values point into strings that live until the connection is made
    auto add = [&](const char* k, const std::string& v) {
        if (v.empty()) return;
        keys.push_back(k);
        values.push_back(v.c_str());
    };
    add("host", target_.server);
    add("port", target_.port);
    add("dbname", target_.database);
    add("user", target_.user);
    add("password", target_.password);
    // ISO dates read back the same way everywhere; a lock waited on for at most 30 s, as the
    // layer's default query time-out. Parallel workers priced at what starting them costs here
    // (about 15 ms a Gather, against the planner's default of about 1 ms): a payroll block's read
    // of a few milliseconds went parallel and took 30-60 ms; a statement planned at tens of
    // milliseconds still may.
    const std::string options = std::string("-c DateStyle=ISO,MDY -c lock_timeout=30000 -c TimeZone=UTC "
                                            "-c parallel_setup_cost=20000") +
                                (target_.readOnly ? " -c default_transaction_read_only=on" : "");
    const std::string encoding = "UTF8", application = "vosk", connectTimeout = "10";
    add("options", options);
    add("client_encoding", encoding);
    add("application_name", application);
    add("connect_timeout", connectTimeout);
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_->pg = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn_->pg || PQstatus(conn_->pg) != CONNECTION_OK) {
        std::string why = conn_->pg ? PQerrorMessage(conn_->pg) : "out of memory";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        throw Error(4060, "08001",
                    "Cannot open database \"" + target_.database + "\" of the data source " + target_.Describe() +
                        ": " + why);
    }
    // the server's notices ("… does not exist, skipping") are not the caller's output; its word
    // that it ends the session arrives the same way, before the socket closes (the process ends
    // some time after), and marks the session lost at once
    PQsetNoticeReceiver(
        conn_->pg,
        [](void* arg, const PGresult* res) {
            Conn& c = *static_cast<Conn*>(arg);
            ++c.messages;
            const char* severity = PQresultErrorField(res, PG_DIAG_SEVERITY_NONLOCALIZED);
            if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
                c.ended = true;
            const char* text = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
            if (text && std::strcmp(text, "vosk_counted_write") == 0) ++c.countedWrites;
        },
        conn_.get());
    inForce_["lock_timeout"] = LockTimeoutSql(30);
}

PgSession::~PgSession() = default;

int PgSession::ServerProcessId() const {
    return PQbackendPID(conn_->pg);
}

void PgSession::Lost(const std::string& why) {
    // The server rolls back a transaction whose connection ends; the caller's transaction stays
    // open here, failing, until the caller rolls it back. What was sent is gone with it.
    if (depth_ > 0) lostTransaction_ = true;
    sent_.clear();
    items_.clear();
    deferredCount_ = 0;
    if (PQpipelineStatus(conn_->pg) != PQ_PIPELINE_OFF) PQexitPipelineMode(conn_->pg);
    std::string w = why;
    while (!w.empty() && (w.back() == '\n' || w.back() == ' ')) w.pop_back();
    throw Error(10054, "08S01", "Communication link failure on the data source " + target_.Describe() + ": " + w);
}

void PgSession::LostEarlier() {
    throw Error(10054, "08S01",
                "Communication link failure on the data source " + target_.Describe() +
                    ": the connection was lost inside this transaction, which the server rolled back; roll it "
                    "back to go on.");
}

void PgSession::Ready() {
    if (lostTransaction_) LostEarlier();
    if (doomed_) throw *doomed_;
    PGconn* pg = conn_->pg;
    if (!conn_->Lost()) return;
    if (depth_ > 0) Lost(PQerrorMessage(pg));
    // a session lost before, outside a transaction: open it once more, with its settings
    PQreset(pg);
    conn_->ended = conn_->reopen = false;
    if (PQpipelineStatus(pg) != PQ_PIPELINE_OFF) PQexitPipelineMode(pg);
    // the statements the old session kept prepared went with it
    ForgetPrepared();
    if (PQstatus(pg) != CONNECTION_OK) Lost(PQerrorMessage(pg));
    Reopened();
    for (const auto& setting : settings_) {
        Waits();
        PGresult* res = PQexec(pg, setting.second.c_str());
        if (!res || PQresultStatus(res) != PGRES_COMMAND_OK) Fail(res);
        PQclear(res);
    }
}

void PgSession::Setting(const std::string& name, const std::string& sql) {
    // A setting already in force is not sent again (a connection taken over from the thread's
    // idle ones is given its time-out again). One made inside a transaction is not taken for in
    // force: a rollback undoes it.
    auto inForce = inForce_.find(name);
    if (inForce == inForce_.end() || inForce->second != sql || depth_ > 0) Simple(sql);
    if (depth_ == 0)
        inForce_[name] = sql;
    else
        inForce_.erase(name);
    for (auto& setting : settings_)
        if (setting.first == name) {
            setting.second = sql;
            return;
        }
    settings_.emplace_back(name, sql);
}

void PgSession::Listen(const std::string& channel) {
    Setting("listen " + channel, "LISTEN " + QuoteIdent(channel));
    // the texts are kept from here on; those counted before are not known
    NoticeLog& log = noticeLogs_[channel];
    if (log.texts.empty()) log.last = reopenings_ + HeardOnAdding(channel).fromOthers;
}

namespace {
// The texts of other sessions' notices kept a channel: a reader that looks less often reads
// the counts whole instead.
constexpr std::size_t kNoticeTextsKept = 4096;
}  // namespace

void PgSession::Reopened() {
    ++notices_;
    ++reopenings_;
    for (auto& [channel, log] : noticeLogs_) {
        ++log.last;
        log.texts.emplace_back();
        if (log.texts.size() > kNoticeTextsKept) log.texts.pop_front();
    }
}

bool PgSession::BlockOpen() const {
    switch (PQtransactionStatus(conn_->pg)) {
        case PQTRANS_INTRANS:
        case PQTRANS_INERROR: return true;
        // messages sent and not yet answered (a pipeline): what the server said before them holds
        // until a COMMIT or ROLLBACK among them is answered, which ends the pipeline
        case PQTRANS_ACTIVE: return blockOpenAtPipeline_;
        default: return false;
    }
}

std::uint64_t PgSession::Notices() {
    PGconn* pg = conn_->pg;
    // a session found lost counts as a notice: the next statement opens it anew
    if (conn_->Lost()) {
        Reopened();
        return notices_;
    }
    // The server sends a session its notices only between transactions: inside a transaction
    // block (as the server last told) everything it sent before is read already, with the reply
    // that told it. Outside one the socket is read again within kNoticesLook only when the last
    // read brought something (a notice, or the server's word before it ends the session): each
    // read is a system call, the callers look hundreds of times a paycheck, and nearly every
    // read finds nothing. A notice is on its way for a while anyway (the server passes it on
    // when the session's process next runs); a round trip still reads every notice sent before
    // its reply.
    bool look = false;
    if (!BlockOpen()) {
        const auto now = std::chrono::steady_clock::now();
        if (heardAtLastLook_ || now - lastLook_ >= kNoticesLook) {
            look = true;
            lastLook_ = now;
            if (!PQconsumeInput(pg)) {
                heardAtLastLook_ = true;
                Reopened();
                return notices_;
            }
        }
    }
    const std::uint64_t noticesBefore = notices_, messagesBefore = conn_->messages;
    const int self = PQbackendPID(pg);
    while (PGnotify* n = PQnotifies(pg)) {
        ++notices_;
        const std::string channel = n->relname ? n->relname : "";
        Heard& on = HeardOnAdding(channel);
        ++on.all;
        if (n->be_pid != self) {
            ++on.fromOthers;
            auto log = noticeLogs_.find(channel);
            if (log != noticeLogs_.end()) {
                ++log->second.last;
                log->second.texts.emplace_back(std::string(n->extra ? n->extra : ""));
                if (log->second.texts.size() > kNoticeTextsKept) log->second.texts.pop_front();
            }
        }
        PQfreemem(n);
    }
    if (look) heardAtLastLook_ = notices_ != noticesBefore || conn_->messages != messagesBefore;
    return notices_;
}

const PgSession::Heard* PgSession::HeardOn(const std::string& channel) const {
    for (const Heard& on : heard_)
        if (on.channel == channel) return &on;
    return nullptr;
}

PgSession::Heard& PgSession::HeardOnAdding(const std::string& channel) {
    for (Heard& on : heard_)
        if (on.channel == channel) return on;
    heard_.push_back({channel});
    return heard_.back();
}

std::uint64_t PgSession::CountedWrites() const {
    return conn_->countedWrites;
}

void PgSession::ReadNoticesAtRest() {
    // (a session found lost is opened anew by its own user's next statement)
    if (sent_.empty() && items_.empty() && !conn_->Lost()) Notices();
}

void PgSession::ReadAsTakenBack() {
    // Each read takes what the socket holds (the server's notices, or its last word before it ends
    // the session); the end of the connection shows only to a read after those: two reads, and
    // more while they bring something, a few at most (a long queue of notices left is read by the
    // session's own next looks). Each is one system call that does not wait.
    constexpr int kReads = 4;
    for (int read = 0; read < kReads; ++read) {
        if (!sent_.empty() || !items_.empty() || conn_->Lost()) return;
        lastLook_ = {};  // (Notices reads the socket now)
        Notices();
        // the server's word that it ends the session comes before its socket closes, which may
        // be a while later on a busy machine
        if (conn_->ended) {
            conn_->reopen = true;
            Reopened();  // (counted as a closed socket's is)
            return;
        }
        if (read > 0 && !heardAtLastLook_) return;
    }
}

bool PgSession::NoticeTextsFromOthers(const std::string& channel, std::uint64_t since, std::uint64_t upTo,
                                      std::vector<std::string>* texts) const {
    auto found = noticeLogs_.find(channel);
    if (found == noticeLogs_.end()) return false;
    const NoticeLog& log = found->second;
    const std::uint64_t first = log.last - log.texts.size();  // the number before the oldest kept
    if (since > upTo || upTo > log.last || since < first) return false;
    for (std::uint64_t n = since + 1; n <= upTo; ++n) {
        const std::optional<std::string>& text = log.texts[static_cast<std::size_t>(n - first - 1)];
        if (!text) return false;
        texts->push_back(*text);
    }
    return true;
}

std::uint64_t PgSession::NoticesFromOthers(const std::string& channel) {
    Notices();
    const Heard* on = HeardOn(channel);
    return reopenings_ + (on ? on->fromOthers : 0);
}

std::uint64_t PgSession::Notices(const std::string& channel) {
    Notices();
    const Heard* on = HeardOn(channel);
    return reopenings_ + (on ? on->all : 0);
}

void PgSession::Fail(PGresult* res) {
    ResultGuard guard{res};
    if (SessionEnded(conn_->pg, res)) Lost(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_->pg));
    Error e = MapError(res, ServerProcessId());
    if (e.number == 1205 && depth_ > 0) {
        // the deadlock victim's whole transaction ends, as on SQL Server
        Waits();
        beginPending_ = false;
        PGresult* r = PQexec(conn_->pg, "ROLLBACK");
        if (r) PQclear(r);
        depth_ = 0;
        savepoints_.clear();
        owed_.clear();
    }
    throw e;
}

void PgSession::Simple(const std::string& sql) {
    Ready();
    // the writes sent before it are answered first (a failure among them is thrown here)
    Flush();
    // a transaction's BEGIN not yet sent goes first, then the savepoints owed, in the same round
    // trip
    std::string text = beginPending_ ? std::string(kBegin) + "; " : std::string();
    for (const std::string& owed : owed_) text += owed + "; ";
    owed_.clear();
    text += sql;
    Waits();
    if (TheWaitsByText()) CountWaitOn("simple: " + sql);
    PGresult* res = PQexec(conn_->pg, text.c_str());
    beginPending_ = false;
    ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Fail(res);
    PQclear(res);
}

PgResult PgSession::Read(PGresult* res) {
    ResultGuard guard{res};
    PgResult out;
    if (PQresultStatus(res) == PGRES_TUPLES_OK) {
        int cols = PQnfields(res);
        int rows = PQntuples(res);
        out.columns.reserve(cols);
        std::vector<Oid> types(cols);
        for (int c = 0; c < cols; ++c) {
            types[c] = PQftype(res, c);
            out.columns.push_back({PQfname(res, c), ResultTypeName(res, c)});
        }
        out.rows.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            std::vector<Value> row(static_cast<std::size_t>(cols));
            for (int c = 0; c < cols; ++c)
                if (!PQgetisnull(res, r, c))
                    ReadValueInto(types[c], PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c)),
                                  row[static_cast<std::size_t>(c)]);
            out.rows.push_back(std::move(row));
        }
    }
    out.rowsAffected = RowsOf(res);
    return out;
}

PgRows::PgRows(PGresult* res) : res_(res) {
    if (PQresultStatus(res) == PGRES_TUPLES_OK) {
        rows_ = PQntuples(res);
        types_.resize(static_cast<std::size_t>(PQnfields(res)));
        for (std::size_t c = 0; c < types_.size(); ++c) types_[c] = PQftype(res, static_cast<int>(c));
    }
    rowsAffected_ = RowsOf(res);
}

PgRows::PgRows(PgRows&& o) noexcept
    : res_(std::exchange(o.res_, nullptr)),
      rows_(std::exchange(o.rows_, 0)),
      types_(std::move(o.types_)),
      columns_(std::move(o.columns_)),
      rowsAffected_(std::exchange(o.rowsAffected_, -1)) {}

PgRows& PgRows::operator=(PgRows&& o) noexcept {
    if (this != &o) {
        if (res_) PQclear(res_);
        res_ = std::exchange(o.res_, nullptr);
        rows_ = std::exchange(o.rows_, 0);
        types_ = std::move(o.types_);
        columns_ = std::move(o.columns_);
        rowsAffected_ = std::exchange(o.rowsAffected_, -1);
    }
    return *this;
}

PgRows::~PgRows() {
    if (res_) PQclear(res_);
}

const Column& PgRows::ColumnAt(int c) const {
    if (columns_.empty() && !types_.empty()) {
        columns_.reserve(types_.size());
        for (int i = 0; i < ColumnCount(); ++i) columns_.push_back({PQfname(res_, i), ResultTypeName(res_, i)});
    }
    return columns_.at(static_cast<std::size_t>(c));
}

void PgRows::Read(int r, int c, Value& out) const {
    if (r < 0 || r >= rows_ || c < 0 || c >= ColumnCount()) throw std::out_of_range("PgRows::Read");
    if (PQgetisnull(res_, r, c)) {
        out.SetNull();
        return;
    }
    ReadValueInto(types_[static_cast<std::size_t>(c)], PQgetvalue(res_, r, c), static_cast<std::size_t>(PQgetlength(res_, r, c)),
                  out);
}

namespace {

// Statements worth keeping prepared on the server: one plannable statement (the layer's texts
// are single statements); definitions and settings go unnamed.
bool Preparable(const std::string& sql) {
    std::size_t b = sql.find_first_not_of(" \t\r\n(");
    if (b == std::string::npos) return false;
    std::size_t e = b;
    while (e < sql.size() && std::isalpha(static_cast<unsigned char>(sql[e]))) ++e;
    const std::string word = Lower(sql.substr(b, e - b));
    return word == "select" || word == "insert" || word == "update" || word == "delete" || word == "with" ||
           word == "values";
}

// DEALLOCATE and DISCARD: statements after which the server may have let go of the session's
// prepared statements.
bool ForgetsPrepared(const std::string& sql) {
    std::size_t b = sql.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return false;
    const std::string word = Lower(sql.substr(b, 10));
    return word.rfind("deallocate", 0) == 0 || word.rfind("discard", 0) == 0;
}

// Lets go of the entry `look` finds, if any.
template <class Map, class Look>
void EraseFound(Map& map, const Look& look) {
    auto it = map.find(look);
    if (it != map.end()) map.erase(it);
}

}  // namespace

PgText PgText::Of(std::string sql) {
    PgText t;
    t.hash = std::hash<std::string>{}(sql);
    t.preparable = Preparable(sql);
    t.forgetsPrepared = ForgetsPrepared(sql);
    t.sql = std::make_shared<const std::string>(std::move(sql));
    return t;
}

namespace {

// A prepared statement the server can no longer run as prepared: a table it reads changed its
// columns under a statement whose result they shape, or the server forgot the statement.
bool StalePrepared(PGresult* res) {
    const std::string state = Field(res, PG_DIAG_SQLSTATE);
    return state == "26000" ||
           (state == "0A000" && Field(res, PG_DIAG_MESSAGE_PRIMARY).find("cached plan must not change result type") !=
                                    std::string::npos);
}

// The most statements a session keeps prepared; past it they are let go all at once.
constexpr std::size_t kMostPrepared = 1500;
// The runs of kept statements after which the session's plans are first made again (about fifty
// paychecks' statements).
constexpr std::uint64_t kFirstReplan = 1000;

}  // namespace

void PgSession::ForgetPrepared() {
    prepared_.clear();
    replanDue_ = false;
    savepointPrepared_ = false;
    beginKept_.ready = commitKept_.ready = false;
}

std::string PgSession::PreparedName(const Item& item, bool* parse) {
    *parse = false;
    if (!item.text.preparable) return "";
    auto it = prepared_.find(LookOf(item));
    if (it != prepared_.end()) {
        if (replanAt_ == 0) replanAt_ = kFirstReplan;
        if (++keptRuns_ >= replanAt_) {
            // the kept plans are made again once no transaction is open (Send)
            replanAt_ *= 2;
            replanDue_ = true;
        }
        return it->second.name;
    }
    // A text run once goes unnamed (many are run only once); the second time it is prepared.
    if (seen_.size() >= 20000) seen_.clear();
    if (seen_.insert(item.key).second) return "";
    if (prepared_.size() >= kMostPrepared) {
        // Full: outside a transaction the session's prepared statements are let go (the server's
        // memory stays bounded); inside one the text goes unnamed until then.
        // (Run lets them go before it sends anything)
        if (depth_ > 0 || PQpipelineStatus(conn_->pg) != PQ_PIPELINE_OFF) return "";
        Simple("DEALLOCATE ALL");
        ForgetPrepared();
    }
    *parse = true;
    // Kept from now, not from the reply: a send of the same text later in this pipeline runs
    // this name rather than preparing it again. A preparing that fails or that the server skips
    // is let go with the pipeline's failure.
    std::string name = "vosk_p" + std::to_string(++preparedSerial_);
    prepared_[PreparedKey{item.types, item.text.sql, item.key}].name = name;
    return name;
}

namespace {

// The type a value is sent as (0: the server infers it from the value's place).
Oid OidOf(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Integer: return 20;
        case Value::Kind::Double: return 701;
        case Value::Kind::Date: return 1114;
        default: return 0;
    }
}

// Prepared statements are told apart by their parameters' types too: a text prepared with a
// number for $1 reads $1 as a number from then on. A letter a value's type, and the hash of the
// text and the types.
void KeyOf(const PgText& text, const std::vector<Value>& params, std::string* types, std::size_t* key) {
    types->resize(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        switch (OidOf(params[i])) {
            case 20: (*types)[i] = 'i'; break;
            case 701: (*types)[i] = 'd'; break;
            case 1114: (*types)[i] = 't'; break;
            default: (*types)[i] = '-'; break;
        }
    }
    *key = text.hash ^ (std::hash<std::string_view>{}(*types) + 0x9e3779b97f4a7c15ull + (text.hash << 6) + (text.hash >> 2));
}

bool Succeeded(PGresult* r) {
    const ExecStatusType st = PQresultStatus(r);
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

// The most writes sent and not yet answered: past it the next one waits for their replies (the
// server's answers stay far below what the socket holds, so neither side waits on the other).
constexpr std::size_t kMostDeferred = 500;

}  // namespace

void PgSession::SendOwed() {
    PGconn* pg = conn_->pg;
    auto plain = [&](const std::string& text) {
        if (!PQsendQueryParams(pg, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) Lost(PQerrorMessage(pg));
        sent_.push_back({Sent::Plain, -1, text});
    };
    if (beginPending_) {
        SendKept(beginKept_, kBegin, Sent::Plain);
        beginPending_ = false;
    }
    for (const std::string& owed : owed_) plain(owed);
    owed_.clear();
}

void PgSession::SendKept(Kept& kept, const char* text, Sent::Kind kind) {
    PGconn* pg = conn_->pg;
    if (!kept.ready && std::none_of(sent_.begin(), sent_.end(),
                                    [&](const Sent& e) { return e.kind == Sent::PrepareKept && e.text == text; })) {
        kept.name = "vosk_k" + std::to_string(++preparedSerial_);
        if (!PQsendPrepare(pg, kept.name.c_str(), text, 0, nullptr)) Lost(PQerrorMessage(pg));
        sent_.push_back({Sent::PrepareKept, -1, text});
    }
    if (!PQsendQueryPrepared(pg, kept.name.c_str(), 0, nullptr, nullptr, nullptr, 0)) Lost(PQerrorMessage(pg));
    sent_.push_back({kind, -1, text});
}

void PgSession::SendItem(Item item) {
    PGconn* pg = conn_->pg;
    const int index = static_cast<int>(items_.size());
    const bool inTransaction = depth_ > 0;
    item.parse = false;
    item.name = item.mayPrepare ? PreparedName(item, &item.parse) : std::string();
    const std::string& sql = *item.text.sql;
    Params p(item.params);
    const int n = static_cast<int>(item.params.size());
    auto check = [&](int ok, Sent::Kind kind) {
        if (!ok) Lost(PQerrorMessage(pg));
        sent_.push_back({kind, index, {}});
    };
    // the statement's savepoint and its release are kept prepared too (parsed once a session;
    // named anew at each try, so a try that failed half way leaves no name taken)
    if (inTransaction && !savepointPrepared_ &&
        std::none_of(sent_.begin(), sent_.end(), [](const Sent& e) { return e.kind == Sent::PrepareSave; })) {
        ++preparedSerial_;
        saveName_ = "vosk_s" + std::to_string(preparedSerial_);
        releaseName_ = "vosk_r" + std::to_string(preparedSerial_);
        const std::string save = std::string("SAVEPOINT ") + kStatementSavepoint;
        const std::string release = std::string("RELEASE SAVEPOINT ") + kStatementSavepoint;
        check(PQsendPrepare(pg, saveName_.c_str(), save.c_str(), 0, nullptr), Sent::PrepareSave);
        check(PQsendPrepare(pg, releaseName_.c_str(), release.c_str(), 0, nullptr), Sent::PrepareRelease);
    }
    const bool ownSavepoint = inTransaction && !item.whole;
    if (ownSavepoint) check(PQsendQueryPrepared(pg, saveName_.c_str(), 0, nullptr, nullptr, nullptr, 0), Sent::Save);
    if (item.parse)
        check(PQsendPrepare(pg, item.name.c_str(), sql.c_str(), n, p.types.data()), Sent::Parse);
    check(item.name.empty()
              ? PQsendQueryParams(pg, sql.c_str(), n, p.types.data(), p.values.data(), p.Lengths(), p.Formats(), 0)
              : PQsendQueryPrepared(pg, item.name.c_str(), n, p.values.data(), p.Lengths(), p.Formats(), 0),
          Sent::Statement);
    // A read sent ahead outside a transaction closes its own implicit transaction: what is sent
    // after it runs whether it failed or not.
    if (item.alone) {
        if (!PQpipelineSync(pg)) Lost(PQerrorMessage(pg));
        sent_.back().ownSync = true;
    }
    // (a statement that lets go of the session's prepared statements took the prepared release
    // with them: its release goes as text)
    if (ownSavepoint && item.text.forgetsPrepared)
        check(PQsendQueryParams(pg, (std::string("RELEASE SAVEPOINT ") + kStatementSavepoint).c_str(), 0, nullptr,
                                nullptr, nullptr, nullptr, 0),
              Sent::Release);
    else if (ownSavepoint)
        check(PQsendQueryPrepared(pg, releaseName_.c_str(), 0, nullptr, nullptr, nullptr, 0), Sent::Release);
    if (item.deferred) ++deferredCount_;
    items_.push_back(std::move(item));
}

namespace {

// The replies of a pipeline's statements, one a statement sent (null until read, or once taken),
// cleared however the reading of them ends.
struct PipelineReplies {
    explicit PipelineReplies(std::size_t count) : results(count, nullptr) {}
    ~PipelineReplies() {
        for (PGresult* r : results)
            if (r) PQclear(r);
    }
    PipelineReplies(const PipelineReplies&) = delete;
    PipelineReplies& operator=(const PipelineReplies&) = delete;
    std::vector<PGresult*> results;
};

}  // namespace

bool PgSession::ReadToSync(PGconn* pg, const std::vector<Sent>& sent, std::vector<PGresult*>* results) {
    for (std::size_t i = 0; i < sent.size(); ++i) {
        PGresult* r = PQgetResult(pg);
        if (!r) return true;
        if (results)
            (*results)[i] = r;
        else
            PQclear(r);
        // each query's results end with a null
        while (PGresult* extra = PQgetResult(pg)) PQclear(extra);
        if (sent[i].kind == Sent::LetGo || sent[i].ownSync) {
            // a statement let go of (whatever it did) is followed by its own sync
            PGresult* sync = PQgetResult(pg);
            const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
            if (sync) PQclear(sync);
            if (!synced) return true;
        }
    }
    PGresult* sync = PQgetResult(pg);
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    if (sync) PQclear(sync);
    return !synced;
}

void PgSession::Pipeline() {
    PGconn* pg = conn_->pg;
    if (PQpipelineStatus(pg) != PQ_PIPELINE_OFF) return;
    const PGTransactionStatusType status = PQtransactionStatus(pg);
    blockOpenAtPipeline_ = status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
    if (!PQenterPipelineMode(pg)) Lost(PQerrorMessage(pg));
}

PGresult* PgSession::Settle(bool* retry) {
    PGconn* pg = conn_->pg;
    *retry = false;
    if (!PQpipelineSync(pg)) Lost(PQerrorMessage(pg));
    Waits();
    if (TheWaitsByText()) {
        // what the wait is for: the statement waited on, else the COMMIT, else the last sent
        std::string label;
        for (const Sent& e : sent_)
            if (e.kind == Sent::Statement && !items_[e.item].deferred && !items_[e.item].ahead)
                label = "run: " + *items_[e.item].text.sql;
        if (label.empty())
            for (const Sent& e : sent_)
                if (e.kind == Sent::Commit) label = "commit";
        if (label.empty() && !sent_.empty())
            label = "other: " + (sent_.back().item >= 0 ? *items_[sent_.back().item].text.sql : sent_.back().text);
        CountWaitOn(label);
    }
    std::vector<Sent> sent;
    sent.swap(sent_);
    std::vector<Item> items;
    items.swap(items_);
    deferredCount_ = 0;
    const std::size_t count = sent.size();
    PipelineReplies replies(count);
    std::vector<PGresult*>& results = replies.results;
    const bool broken = ReadToSync(pg, sent, &results);
    if (broken || PQstatus(pg) == CONNECTION_BAD) Lost(PQerrorMessage(pg));
    PQexitPipelineMode(pg);
    auto take = [&](std::size_t at) {
        PGresult* kept = results[at];
        results[at] = nullptr;
        return kept;
    };
    // The reads sent ahead as units of their own first: the server ran each apart from the rest.
    SettleAlone(sent, items, results);
    auto alone = [&](std::size_t i) { return sent[i].item >= 0 && items[sent[i].item].alone; };
    std::size_t bad = count;
    for (std::size_t i = 0; i < count && bad == count; ++i)
        if (sent[i].kind != Sent::LetGo && !alone(i) && !Succeeded(results[i])) bad = i;
    // what went through before the first failure (the server skipped everything after it)
    PGresult* own = nullptr;
    for (std::size_t i = 0; i < bad; ++i) {
        const Sent& e = sent[i];
        if (alone(i)) continue;
        if (e.kind == Sent::PrepareRelease) {
            savepointPrepared_ = true;
        } else if (e.kind == Sent::PrepareKept) {
            (e.text == kBegin ? beginKept_ : commitKept_).ready = true;
        } else if (e.kind == Sent::Statement) {
            if (items[e.item].ahead)
                KeepAhead(items[e.item].ahead, {PgRows(take(i)), std::nullopt});
            else if (!items[e.item].deferred)
                own = take(i);
            else if (deferredDone_)
                deferredDone_(RowsOf(results[i]));
        }
    }
    if (bad == count) return own;
    if (own) PQclear(own);
    // statements to be prepared with what the server skipped are not there
    for (std::size_t i = bad; i < count; ++i)
        if (sent[i].kind == Sent::Parse && !alone(i)) EraseFound(prepared_, LookOf(items[sent[i].item]));
    const Sent failed = sent[bad];
    PGresult* res = take(bad);
    const bool commitSkipped =
        std::any_of(sent.begin() + static_cast<std::ptrdiff_t>(bad) + 1, sent.end(), [](const Sent& e) { return e.kind == Sent::Commit; });
    // a write whose call returned, taken as done, among what failed or was skipped
    const bool returnedSkipped = std::any_of(sent.begin() + static_cast<std::ptrdiff_t>(bad), sent.end(),
                                             [&](const Sent& e) { return e.item >= 0 && items[e.item].returned; });
    if (SessionEnded(pg, res)) {
        FailAhead(items, MapError(res, ServerProcessId()));
        Fail(res);
    }
    if (failed.kind != Sent::Parse && failed.kind != Sent::Statement) {
        FailAhead(items, MapError(res, ServerProcessId()));
        // BEGIN, a caller's savepoint, the statement's own savepoint or its release, the COMMIT
        if ((commitSkipped || returnedSkipped) && depth_ > 0 && MapError(res, ServerProcessId()).number != 1205) {
            ResultGuard guard{res};
            Doom(res);
        }
        Fail(res);
    }
    const Item& item = items[failed.item];
    const bool stale = failed.kind == Sent::Statement && !item.name.empty() && StalePrepared(res);
    if (item.ahead && !stale && depth_ > 0 && !item.whole) {
        const Error error = MapError(res, ServerProcessId());
        if (error.number != 1205) {
            // A read sent ahead failed as the same read run then would have: its work is undone
            // alone (its savepoint) and its error waits for TakeAhead, the transaction going on.
            // What was sent after it the server skipped, and its callers took as sent: it goes
            // again (the statement waited for with it), as after a stale prepared statement.
            PQclear(res);
            KeepAhead(item.ahead, {PgRows(), error});
            Waits();
            PGresult* r = PQexec(pg, (std::string("ROLLBACK TO SAVEPOINT ") + kStatementSavepoint +
                                      "; RELEASE SAVEPOINT " + kStatementSavepoint)
                                         .c_str());
            const bool undone = r && PQresultStatus(r) == PGRES_COMMAND_OK;
            if (r) PQclear(r);
            if (!undone) {
                if (PQstatus(pg) == CONNECTION_BAD) Lost(PQerrorMessage(pg));
                // (nothing of the transaction can go on: it fails whole)
                doomed_ = error;
                Waits();
                if (PGresult* rb = PQexec(pg, "ROLLBACK")) PQclear(rb);
                savepoints_.clear();
                owed_.clear();
                FailAhead(items, error);
                throw *doomed_;
            }
            for (std::size_t i = bad; i < count; ++i)
                if (sent[i].kind == Sent::Parse) EraseFound(prepared_, LookOf(items[sent[i].item]));
            std::size_t after = bad;
            while (after < count && sent[after].item == failed.item) ++after;
            if (after == count) return nullptr;
            Pipeline();
            int last = -1;
            for (std::size_t i = after; i < count; ++i) {
                const Sent& e = sent[i];
                if (e.kind == Sent::Plain || e.kind == Sent::Commit) {
                    if (!PQsendQueryParams(pg, e.text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0))
                        Lost(PQerrorMessage(pg));
                    sent_.push_back(e);
                } else if (e.item >= 0 && e.item != last) {
                    last = e.item;
                    SendItem(items[e.item]);
                }
            }
            *retry = true;
            return nullptr;
        }
    }
    if (!stale) FailAhead(items, MapError(res, ServerProcessId()));
    if ((((commitSkipped || returnedSkipped) && !stale) || item.whole) && depth_ > 0 &&
        MapError(res, ServerProcessId()).number != 1205) {
        // the COMMIT sent after the failed write did not run, or the write's caller (and what
        // it did next) took it as done, or the write had no savepoint of its own: the
        // transaction fails whole
        ResultGuard guard{res};
        Doom(res);
    }
    if (depth_ > 0) {
        // the statement's work undone; the transaction goes on (a deadlock ends it in Fail)
        Waits();
        PGresult* r = PQexec(pg, (std::string("ROLLBACK TO SAVEPOINT ") + kStatementSavepoint + "; RELEASE SAVEPOINT " +
                                  kStatementSavepoint)
                                     .c_str());
        if (r) PQclear(r);
    }
    if (!stale) Fail(res);
    // A statement prepared before that the server can no longer run so: it, and everything sent
    // after it (which never ran), go again, it from its text (prepared again when next run).
    if (Field(res, PG_DIAG_SQLSTATE) == "26000") ForgetPrepared();
    PQclear(res);
    EraseFound(prepared_, LookOf(item));
    Pipeline();
    std::size_t from = bad;
    while (from > 0 && sent[from - 1].item == failed.item) --from;
    int last = -1;
    for (std::size_t i = from; i < count; ++i) {
        const Sent& e = sent[i];
        if (e.kind == Sent::Plain || e.kind == Sent::Commit) {
            if (!PQsendQueryParams(pg, e.text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) Lost(PQerrorMessage(pg));
            sent_.push_back(e);
        } else if (e.item >= 0 && e.item != last) {
            last = e.item;
            Item again = items[e.item];
            if (e.item == failed.item) again.mayPrepare = false;
            SendItem(std::move(again));
        }
    }
    *retry = true;
    return nullptr;
}

void PgSession::Doom(PGresult* res) {
    doomed_ = MapError(res, ServerProcessId());
    Waits();
    PGresult* r = PQexec(conn_->pg, "ROLLBACK");
    if (r) PQclear(r);
    savepoints_.clear();
    owed_.clear();
    throw *doomed_;
}

void PgSession::Discard() {
    PGconn* pg = conn_->pg;
    const bool synced = PQpipelineSync(pg);
    Waits();
    std::vector<Sent> sent;
    sent.swap(sent_);
    std::vector<Item> items;
    items.swap(items_);
    deferredCount_ = 0;
    PipelineReplies replies(sent.size());
    std::vector<PGresult*>& results = replies.results;
    const bool broken = !synced || ReadToSync(pg, sent, &results);
    if (broken || PQstatus(pg) == CONNECTION_BAD) Lost(PQerrorMessage(pg));
    PQexitPipelineMode(pg);
    // The reads sent ahead keep what they read (the rows as they stood before the rollback), or
    // the first failure of what was sent, which the server skipped them after.
    std::optional<Error> first;
    SettleAlone(sent, items, results);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const Sent& e = sent[i];
        if (e.kind == Sent::LetGo || (e.item >= 0 && items[e.item].alone)) continue;
        const bool ok = results[i] && Succeeded(results[i]);
        // a preparing that failed or was skipped leaves no name for the text's next run
        if (!ok && e.kind == Sent::Parse) EraseFound(prepared_, LookOf(items[e.item]));
        if (!ok && !first)
            first = results[i] ? MapError(results[i], ServerProcessId())
                               : Error(10054, "08S01", "The server sent no reply to a statement sent before the rollback.");
        if (e.kind != Sent::Statement || !items[e.item].ahead) continue;
        if (ok) {
            KeepAhead(items[e.item].ahead, {PgRows(results[i]), std::nullopt});
            results[i] = nullptr;
        } else {
            KeepAhead(items[e.item].ahead, {PgRows(), *first});
        }
    }
}

void PgSession::SettleAlone(const std::vector<Sent>& sent, const std::vector<Item>& items,
                            std::vector<PGresult*>& results) {
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const Sent& e = sent[i];
        if (e.item < 0 || !items[e.item].alone || e.kind != Sent::Statement) continue;
        const Item& item = items[e.item];
        // its preparing, when sent with it, failed first (the statement was then skipped)
        std::size_t failed = sent.size();
        for (std::size_t j = 0; j <= i; ++j)
            if (sent[j].item == e.item && results[j] && !Succeeded(results[j])) {
                failed = j;
                break;
            }
        if (failed == sent.size() && results[i]) {
            KeepAhead(item.ahead, {PgRows(results[i]), std::nullopt});
            results[i] = nullptr;
            continue;
        }
        PGresult* res = failed < sent.size() ? results[failed] : nullptr;
        if (!res || SessionEnded(conn_->pg, res)) {
            const Error lost(10054, "08S01",
                             "Communication link failure on the data source " + target_.Describe() +
                                 ": the reply of a query sent ahead was lost.");
            FailAhead(items, lost);
            if (res) {
                results[failed] = nullptr;
                Fail(res);
            }
            throw lost;
        }
        // A statement the server no longer has as prepared (or whose preparing failed) is
        // prepared again from its text at its next run.
        if (Field(res, PG_DIAG_SQLSTATE) == "26000") ForgetPrepared();
        if (!item.name.empty()) EraseFound(prepared_, LookOf(item));
        KeepAhead(item.ahead, {PgRows(), MapError(res, ServerProcessId())});
    }
}

void PgSession::KeepAhead(std::uint64_t ticket, AheadOutcome outcome) {
    if (aheadWanted_.erase(ticket) == 0) return;  // let go of meanwhile
    aheadRead_[ticket] = std::move(outcome);
}

void PgSession::FailAhead(const std::vector<Item>& items, const Error& e) {
    for (const Item& item : items)
        if (item.ahead && aheadWanted_.count(item.ahead)) KeepAhead(item.ahead, {PgRows(), e});
}

std::uint64_t PgSession::Ahead(const PgText& text, std::vector<Value>&& params) {
    Item item = Unanswered(text, std::move(params));
    item.alone = depth_ == 0;
    item.ahead = ++aheadSerial_;
    aheadWanted_.insert(item.ahead);
    SendUnanswered(std::move(item));
    return aheadSerial_;
}

bool PgSession::SettleHeadUnits(std::uint64_t ticket) {
    // the units at the head: every entry an alone read's (its preparing, its run), up to the
    // sync after the wanted one's run
    std::size_t end = 0;
    for (std::size_t i = 0; i < sent_.size() && end == 0; ++i) {
        const Sent& e = sent_[i];
        if (e.item < 0 || !items_[e.item].alone) return false;
        if (e.ownSync && items_[e.item].ahead == ticket) end = i + 1;
    }
    if (end == 0) return false;
    PGconn* pg = conn_->pg;
    if (!PQconsumeInput(pg)) Lost(PQerrorMessage(pg));
    if (PQisBusy(pg)) Waits();  // not all there yet
    const std::size_t items = static_cast<std::size_t>(sent_[end - 1].item) + 1;
    std::vector<Sent> sent(sent_.begin(), sent_.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<Item> head(std::make_move_iterator(items_.begin()),
                           std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(items)));
    sent_.erase(sent_.begin(), sent_.begin() + static_cast<std::ptrdiff_t>(end));
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(items));
    for (Sent& e : sent_)
        if (e.item >= 0) e.item -= static_cast<int>(items);
    PipelineReplies replies(end);
    bool broken = false;
    for (std::size_t i = 0; i < end && !broken; ++i) {
        PGresult* r = PQgetResult(pg);
        if (!r) {
            broken = true;
            break;
        }
        replies.results[i] = r;
        while (PGresult* extra = PQgetResult(pg)) PQclear(extra);
        if (sent[i].ownSync) {
            PGresult* sync = PQgetResult(pg);
            broken = !sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC;
            if (sync) PQclear(sync);
        }
    }
    if (broken || PQstatus(pg) == CONNECTION_BAD) Lost(PQerrorMessage(pg));
    if (sent_.empty()) PQexitPipelineMode(pg);
    try {
        SettleAlone(sent, head, replies.results);
    } catch (...) {
        // (it throws only when the session ended: what was sent after these is gone with it)
        sent_.clear();
        items_.clear();
        deferredCount_ = 0;
        if (PQpipelineStatus(pg) != PQ_PIPELINE_OFF) PQexitPipelineMode(pg);
        throw;
    }
    return true;
}

PgRows PgSession::TakeAhead(std::uint64_t ticket) {
    auto found = aheadRead_.find(ticket);
    if (found == aheadRead_.end() && aheadWanted_.count(ticket) && SettleHeadUnits(ticket)) found = aheadRead_.find(ticket);
    if (found == aheadRead_.end() && aheadWanted_.count(ticket)) {
        // its reply is not read yet: read it now, with everything sent before it (a failure of a
        // write sent before it is thrown here, as the read run in its place would have met it)
        try {
            Flush();
        } catch (...) {
            aheadWanted_.erase(ticket);
            aheadRead_.erase(ticket);
            throw;
        }
        found = aheadRead_.find(ticket);
    }
    if (found == aheadRead_.end()) {
        aheadWanted_.erase(ticket);
        if (lostTransaction_) LostEarlier();
        if (doomed_) throw *doomed_;
        throw Error(10054, "08S01",
                    "Communication link failure on the data source " + target_.Describe() +
                        ": the reply of a query sent ahead was lost.");
    }
    AheadOutcome outcome = std::move(found->second);
    aheadRead_.erase(found);
    if (outcome.error) throw *outcome.error;
    return std::move(outcome.rows);
}

void PgSession::DropAhead(std::uint64_t ticket) {
    aheadWanted_.erase(ticket);
    aheadRead_.erase(ticket);
}

bool PgSession::CanDefer() const {
    return depth_ > 0 && savepointPrepared_ && !lostTransaction_ && !doomed_ && PQstatus(conn_->pg) == CONNECTION_OK;
}

bool PgSession::CanSendAhead() const {
    return depth_ == 0 ? !conn_->Lost() : CanDefer();
}

void PgSession::Defer(const std::string& sql, const std::vector<Value>& params, bool whole) {
    Defer(PgText::Of(sql), std::vector<Value>(params), whole);
}

void PgSession::Defer(const PgText& text, std::vector<Value>&& params, bool whole) {
    Item item = Unanswered(text, std::move(params));
    item.deferred = true;
    item.whole = whole;
    SendUnanswered(std::move(item));
}

PgSession::Item PgSession::Unanswered(const PgText& text, std::vector<Value>&& params) {
    Ready();
    if (deferredCount_ >= kMostDeferred) Flush();
    Item item;
    item.text = text;
    KeyOf(text, params, &item.types, &item.key);
    item.params = std::move(params);
    return item;
}

void PgSession::SendUnanswered(Item item) {
    Pipeline();
    SendOwed();
    SendItem(std::move(item));
    // Out to the server now: it runs each message as it arrives (no sync needed), so it works on
    // the write while the caller builds the next statements, instead of after them; the reply
    // waits unread until what waits next. Whenever the socket takes no more, libpq reads what
    // the server sent meanwhile into its own buffer, so neither side waits on the other however
    // many replies are unread. One queue worker at 10,000 employees: about 156 → 170 paychecks a
    // second (each write wakes the server once more, which a busy machine feels).
    if (PQflush(conn_->pg) < 0) Lost(PQerrorMessage(conn_->pg));
}

void PgSession::Returned() {
    for (Item& item : items_) item.returned = true;
}

void PgSession::Flush() {
    if (sent_.empty()) return;
    for (bool retry = true; retry && !sent_.empty();)
        if (PGresult* r = Settle(&retry)) PQclear(r);
}

PgResult PgSession::Run(const std::string& sql, const std::vector<Value>& params) {
    return Run(PgText::Of(sql), std::vector<Value>(params));
}

PgResult PgSession::Run(const PgText& text, std::vector<Value>&& params) {
    return Read(Send(text, std::move(params)));
}

PgRows PgSession::RunRows(const PgText& text, std::vector<Value>&& params) {
    return PgRows(Send(text, std::move(params)));
}

PGresult* PgSession::Send(const PgText& text, std::vector<Value>&& params) {
    Ready();
    PGconn* pg = conn_->pg;
    if (depth_ == 0 && sent_.empty() && prepared_.size() >= kMostPrepared) {
        // Full: outside a transaction the session's prepared statements are let go (the
        // server's memory stays bounded)
        Simple("DEALLOCATE ALL");
        ForgetPrepared();
    }
    Item item;
    item.text = text;
    KeyOf(text, params, &item.types, &item.key);
    item.params = std::move(params);
    // Inside a transaction the savepoint, the statement and the savepoint's release go out as
    // one pipeline, one round trip, after the writes sent before it and not yet answered; a
    // failed statement is rolled back to the savepoint. The transaction's BEGIN goes with its
    // first statement; a statement prepared now goes with its first run. Outside a transaction
    // the statement (and its preparing) is one round trip.
    Pipeline();
    // The kept plans, when due to be made again, are let go first, while no transaction is open
    // on the server, on their own (a failure there touches nothing else). The statements stay
    // prepared; each plans again at its next run.
    if (replanDue_ && (depth_ == 0 || beginPending_) && sent_.empty()) {
        replanDue_ = false;
        if (!PQsendQueryParams(pg, "DISCARD PLANS", 0, nullptr, nullptr, nullptr, nullptr, 0) || !PQpipelineSync(pg))
            Lost(PQerrorMessage(pg));
        sent_.push_back({Sent::LetGo, -1, {}});
    }
    SendOwed();
    SendItem(std::move(item));
    for (;;) {
        bool retry = false;
        PGresult* res = Settle(&retry);
        if (retry) continue;
        // a statement that lets go of the session's prepared statements lets go of the layer's
        if (text.forgetsPrepared) ForgetPrepared();
        return res;
    }
}

void PgSession::RunScript(const std::string& script) {
    Simple(script);
}

// BEGIN waits for the transaction's first statement and goes with it: a transaction costs no
// round trip of its own beside its statements and its COMMIT.
void PgSession::Begin() {
    if (depth_ == 0) {
        Ready();
        beginPending_ = true;
    }
    ++depth_;
}

void PgSession::Commit() {
    if (depth_ == 0)
        throw Error(3902, "25000", "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    if (depth_ == 1) {
        if (lostTransaction_) LostEarlier();
        if (doomed_) throw *doomed_;
        // a transaction that ran nothing has nothing to commit (nor savepoints to send)
        if (beginPending_) {
            beginPending_ = false;
            owed_.clear();
        } else {
            // the COMMIT goes after the writes not yet answered, in the same round trip; one of
            // them failed: the COMMIT did not run and the transaction fails whole
            Ready();
            Pipeline();
            SendOwed();
            SendKept(commitKept_, "COMMIT", Sent::Commit);
            Flush();
        }
        savepoints_.clear();
    }
    --depth_;
}

void PgSession::Rollback() {
    if (depth_ == 0)
        throw Error(3903, "25000", "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    depth_ = 0;
    savepoints_.clear();
    owed_.clear();
    if (lostTransaction_ || beginPending_ || doomed_) {
        // the server undid it when the connection ended, or as its commit failed, or it never
        // began there
        lostTransaction_ = false;
        beginPending_ = false;
        doomed_.reset();
        sent_.clear();
        items_.clear();
        deferredCount_ = 0;
        return;
    }
    // the replies of writes not yet answered are read and let go: all of it is undone
    if (!sent_.empty()) Discard();
    Simple("ROLLBACK");
}

void PgSession::Save(const std::string& name) {
    if (depth_ == 0)
        throw Error(628, "25000", "Cannot issue SAVE TRANSACTION when there is no active transaction.");
    if (lostTransaction_) LostEarlier();
    // sent with what goes to the server next
    owed_.push_back("SAVEPOINT " + SavepointName(name));
    savepoints_.push_back(Lower(name));
}

void PgSession::RollbackTo(const std::string& name) {
    auto it = std::find(savepoints_.rbegin(), savepoints_.rend(), Lower(name));
    if (depth_ == 0 || it == savepoints_.rend())
        throw Error(6401, "25000",
                    "Cannot roll back " + name + ". No transaction or savepoint of that name was found.");
    Simple("ROLLBACK TO SAVEPOINT " + SavepointName(name));
    // savepoints made after it are gone; it stays
    savepoints_.erase(it.base(), savepoints_.end());
}

void PgSession::Release(const std::string& name) {
    auto it = std::find(savepoints_.rbegin(), savepoints_.rend(), Lower(name));
    if (depth_ == 0 || it == savepoints_.rend())
        throw Error(6401, "25000",
                    "Cannot roll back " + name + ". No transaction or savepoint of that name was found.");
    if (lostTransaction_) LostEarlier();
    // sent with what goes to the server next (its work stays either way)
    owed_.push_back("RELEASE SAVEPOINT " + SavepointName(name));
    savepoints_.erase(std::prev(it.base()), savepoints_.end());
}

void PgSession::SetLockTimeout(int seconds) {
    Setting("lock_timeout", LockTimeoutSql(seconds));
}

#else  // built without libpq

bool PgDriverBuilt() {
    return false;
}

struct PgSession::Conn {};

PgSession::PgSession(const PgTarget& target) : target_(target) {
    throw Error(0, "IM002",
                "Driver 'PostgreSQL' is not available: this build was made without libpq (install libpq-dev and "
                "build again).");
}
PgSession::~PgSession() = default;
PgResult PgSession::Run(const std::string&, const std::vector<Value>&) { return {}; }
void PgSession::Defer(const std::string&, const std::vector<Value>&, bool) {}
void PgSession::Defer(const PgText&, std::vector<Value>&&, bool) {}
PgText PgText::Of(std::string sql) {
    PgText t;
    t.sql = std::make_shared<const std::string>(std::move(sql));
    return t;
}
PgResult PgSession::Run(const PgText&, std::vector<Value>&&) { return {}; }
PgRows PgSession::RunRows(const PgText&, std::vector<Value>&&) { return {}; }
std::uint64_t PgSession::Ahead(const PgText&, std::vector<Value>&&) { return 0; }
PgRows PgSession::TakeAhead(std::uint64_t) { return {}; }
void PgSession::DropAhead(std::uint64_t) {}
PgRows::PgRows(::pg_result*) {}
PgRows::PgRows(PgRows&&) noexcept {}
PgRows& PgRows::operator=(PgRows&&) noexcept { return *this; }
PgRows::~PgRows() = default;
const Column& PgRows::ColumnAt(int c) const { return columns_.at(static_cast<std::size_t>(c)); }
void PgRows::Read(int, int, Value& out) const { out.SetNull(); }
bool PgSession::CanDefer() const { return false; }
bool PgSession::CanSendAhead() const { return false; }
void PgSession::Flush() {}
void PgSession::Returned() {}
void PgSession::RunScript(const std::string&) {}
void PgSession::Begin() {}
void PgSession::Commit() {}
void PgSession::Rollback() {}
void PgSession::Save(const std::string&) {}
void PgSession::RollbackTo(const std::string&) {}
void PgSession::Release(const std::string&) {}
void PgSession::SetLockTimeout(int) {}
void PgSession::Setting(const std::string&, const std::string&) {}
void PgSession::Listen(const std::string&) {}
std::uint64_t PgSession::Notices() { return 0; }
std::uint64_t PgSession::Notices(const std::string&) { return 0; }
std::uint64_t PgSession::NoticesFromOthers(const std::string&) { return 0; }
bool PgSession::NoticeTextsFromOthers(const std::string&, std::uint64_t, std::uint64_t, std::vector<std::string>*) const {
    return false;
}
void PgSession::Reopened() {}
void PgSession::ReadNoticesAtRest() {}
std::uint64_t PgSession::CountedWrites() const { return 0; }
void PgSession::ReadAsTakenBack() {}
int PgSession::ServerProcessId() const { return 0; }

#endif

}  // namespace vosk::sql::detail
