// Data source names and connection texts, and building a fresh database from the schema.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/registry/datasource.h"
#include "platform/registry/home.h"
#include "platform/sql/ast.h"
#include "platform/sql/connections.h"
#include "platform/sql/open.h"
#include "platform/sql/pg.h"
#include "platform/sql/pg_backend.h"
#include "platform/sql/pg_schema.h"
#include "platform/sql/sql.h"
#include "platform/sql/tablechanges.h"

namespace vosk::sql {

namespace {

DsnResolver& Resolver() {
    static DsnResolver r;
    return r;
}
std::mutex& ResolverMutex() {
    static std::mutex m;
    return m;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// "Key=Value;Key=Value" with keys in lower case; values may be wrapped in {}.
std::vector<std::pair<std::string, std::string>> Pairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ';')) {
        auto eq = part.find('=');
        if (eq == std::string::npos) continue;
        std::string key = detail::Lower(Trim(part.substr(0, eq)));
        std::string value = Trim(part.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
            value = value.substr(1, value.size() - 2);
        out.emplace_back(key, value);
    }
    return out;
}

}  // namespace

void SetDsnResolver(DsnResolver resolver) {
    std::lock_guard<std::mutex> lock(ResolverMutex());
    Resolver() = std::move(resolver);
}

// The registry's rule, so the default database lies beside the registry file that names it.
std::string RuntimeHomeDir() {
    return vosk::RuntimeHome();
}

std::string DefaultDatabasePath() {
    return RuntimeHomeDir() + "/vosk.db";
}

std::string SchemaDir() {
    if (const char* s = std::getenv("VOSK_DB_SCHEMA"); s && *s) return s;
#ifdef VOSK_DB_SCHEMA_DIR
    return VOSK_DB_SCHEMA_DIR;
#else
    return "db/schema";
#endif
}

namespace {

// Builds the schema into a file of its own beside `path`; returns its name.
std::string BuildBeside(const std::string& path, const std::vector<std::string>& only) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    std::string temp = path + ".building-" + std::to_string(::getpid());
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(temp + suffix, ec);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(SchemaDir(), ec))
        if (e.path().extension() == ".sql" &&
            (only.empty() || std::find(only.begin(), only.end(), e.path().filename().string()) != only.end()))
            files.push_back(e.path());
    if (ec) throw Error(4060, "08001", "Cannot read the schema folder " + SchemaDir() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    try {
        auto conn = detail::OpenSqlite(temp, detail::OpenMode::Create);
        for (const auto& f : files) {
            std::ifstream in(f);
            std::stringstream text;
            text << in.rdbuf();
            try {
                conn->Execute(text.str());
            } catch (const Error& e) {
                throw Error(e.number, e.state, f.filename().string() + ": " + e.what());
            }
        }
    } catch (...) {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(temp + suffix, ec);
        throw;
    }
    // the last connection closed: the write-ahead log is folded into the file
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(temp + suffix, ec);
    return temp;
}

// Builds the default database unless it exists; when two processes race, the first file
// put in place wins and the other build is dropped.
void EnsureDatabase(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return;
    std::string temp = BuildBeside(path, {});
    if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        int err = errno;
        ::unlink(temp.c_str());
        throw Error(4060, "08001", "Cannot create the database " + path + ": " + std::strerror(err));
    }
    ::unlink(temp.c_str());
}

}  // namespace

namespace {

// The schema files to build a database from, in name order (`only`: those of these names).
std::vector<std::filesystem::path> SchemaFiles(const std::vector<std::string>& only) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(SchemaDir(), ec))
        if (e.path().extension() == ".sql" &&
            (only.empty() || std::find(only.begin(), only.end(), e.path().filename().string()) != only.end()))
            files.push_back(e.path());
    if (ec) throw Error(4060, "08001", "Cannot read the schema folder " + SchemaDir() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    return files;
}

// A database on a PostgreSQL server made afresh, as a file is: the database the connection
// text names is dropped when it exists and made again (through the server's maintenance
// database), the server-side definitions put in, then the schema run on it.
void CreatePgDatabase(const std::string& text, const std::vector<std::string>& only) {
    const detail::PgTarget target = detail::ParsePgTarget(text);
    const std::vector<std::filesystem::path> files = SchemaFiles(only);
    {
        detail::PgTarget admin = target;
        admin.database = "postgres";
        detail::PgSession session(admin);
        const std::string name = detail::PgName(target.database);
        session.Run("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        session.Run("CREATE DATABASE " + name);
    }
    {
        detail::PgSession session(target);
        detail::InstallPgDefinitions(session);
    }
    auto conn = detail::OpenInterpreter(detail::OpenPgBackend(target), target.Describe());
    for (const auto& f : files) {
        std::ifstream in(f);
        std::stringstream script;
        script << in.rdbuf();
        try {
            conn->Execute(script.str());
        } catch (const Error& e) {
            throw Error(e.number, e.state, f.filename().string() + ": " + e.what());
        }
    }
}

}  // namespace

void CreateDatabase(const std::string& path, const std::vector<std::string>& only) {
    if (detail::IsPgConnectionText(path)) return CreatePgDatabase(path, only);
    std::string temp = BuildBeside(path, only);
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ec);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        throw Error(4060, "08001", "Cannot create the database " + path + ": " + std::strerror(err));
    }
}

void CreateEmptyDatabase(const std::string& path) {
    CreateDatabase(path, {"(no schema file)"});
}

namespace {

struct Target {
    std::string path;  // a file's, or a PostgreSQL server's connection text
    detail::OpenMode mode = detail::OpenMode::Existing;
    bool server = false;
    bool notices = true;  // Notices=No beside a data source's name (pg.h)
};

Target Resolve(const std::string& target, bool buildDefault) {
    std::string path;
    std::string dsn;
    detail::OpenMode mode = detail::OpenMode::Existing;
    bool notices = true;
    if (detail::IsPgConnectionText(target)) return {target, mode, true};
    if (target.find('=') != std::string::npos) {
        std::string driver;
        for (const auto& [k, v] : Pairs(target)) {
            std::string value = detail::Lower(v);
            if (k == "dsn")
                dsn = v;
            else if (k == "driver")
                driver = value;
            else if (k == "database" || k == "dbq" || k == "data source")
                path = v;
            else if ((k == "readonly" && (value == "yes" || value == "true" || value == "1")) ||
                     (k == "applicationintent" && value == "readonly"))
                mode = detail::OpenMode::ReadOnly;
            else if (k == "notices" && (value == "no" || value == "false" || value == "0"))
                notices = false;
        }
        if (path.empty() && dsn.empty())
            throw Error(0, "IM002", "Data source name not found and no default driver specified: " + target);
        if (!path.empty() && !driver.empty() && driver.find("sqlite") == std::string::npos)
            throw Error(0, "IM002",
                        "Driver '" + driver + "' is not available; the SQLite and PostgreSQL drivers are.");
    } else {
        dsn = Trim(target);
    }
    if (path.empty()) {
        DsnResolver r;
        {
            std::lock_guard<std::mutex> lock(ResolverMutex());
            r = Resolver();
        }
        if (r) {
            if (auto found = r(dsn)) path = *found;
        }
        // the runtime home's own names: its default source may live on a server
        if (path.empty())
            if (auto found = vosk::DataSourceDatabase(dsn)) path = *found;
        if (path.empty() && (dsn.empty() || detail::Lower(dsn) == detail::Lower(kDefaultDsn))) {
            path = DefaultDatabasePath();
            if (buildDefault) EnsureDatabase(path);
        }
        if (path.empty())
            throw Error(0, "IM002", "Data source name not found and no default driver specified: " + dsn);
        // a data source may name a server
        if (detail::IsPgConnectionText(path)) return {path, mode, true, notices};
    }
    return {path, mode};
}

std::atomic<std::uint64_t> g_opened{0};
thread_local std::uint64_t t_opened = 0;

void CountOpen() {
    g_opened.fetch_add(1, std::memory_order_relaxed);
    ++t_opened;
}

std::unique_ptr<Connection> OpenTarget(const Target& t) {
    CountOpen();
    if (t.server) {
        detail::PgTarget pg = detail::ParsePgTarget(t.path);
        // a data source opened read-only by its caller's text stays so on a server too
        pg.readOnly = pg.readOnly || t.mode == detail::OpenMode::ReadOnly;
        pg.notices = pg.notices && t.notices;
        return detail::OpenInterpreter(detail::OpenPgBackend(pg), pg.Describe());
    }
    return detail::OpenSqlite(t.path, t.mode);
}

std::unique_ptr<Connection> Open(const std::string& target, bool buildDefault) {
    return OpenTarget(Resolve(target, buildDefault));
}

// Connections handed back on this thread, newest last. The file's identity is kept so a
// database removed and built again under the same name is opened afresh.
struct IdleConnection {
    std::string target;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::unique_ptr<Connection> conn;
};
constexpr std::size_t kMaxIdle = 4;

std::vector<IdleConnection>& IdleConnections() {
    thread_local std::vector<IdleConnection> idle;
    thread_local pid_t owner = ::getpid();
    if (owner != ::getpid()) {
        // A child forked from the thread that handed these back: their sessions and files are
        // the parent's, still in its use. They are left as they are, neither taken over nor
        // closed (closing a server's would end the parent's session).
        for (IdleConnection& entry : idle) static_cast<void>(entry.conn.release());
        idle.clear();
        owner = ::getpid();
    }
    return idle;
}

// Reads what the servers sent the thread's idle sessions meanwhile (their notices): a session
// whose client does not read leaves its server process waiting to write (ClientWrite), and the
// server's queue of notices cannot be trimmed past it until it has. No round trip; a file's
// connection has nothing to read.
void ReadIdle() {
    for (IdleConnection& entry : IdleConnections())
        if (entry.conn && detail::IsPgConnectionText(entry.path)) ReadNotices(*entry.conn);
}

// The targets of connections handed back inside a transaction (TakeAbandonedTransactions).
std::vector<std::string>& AbandonedTransactions() {
    thread_local std::vector<std::string> targets;
    return targets;
}

bool FileIdentity(const std::string& path, dev_t* device, ino_t* inode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

}  // namespace

std::unique_ptr<Connection> Connect(const std::string& target) {
    return Open(target, true);
}

std::unique_ptr<Connection> ConnectExisting(const std::string& target) {
    return Open(target, false);
}

std::string WithoutNotices(const std::string& target) {
    if (target.find('=') != std::string::npos) return target + ";Notices=No";
    return "DSN=" + Trim(target) + ";Notices=No";
}

}  // namespace vosk::sql

namespace vosk::sql {

std::unique_ptr<Connection> ConnectReusing(const std::string& target) {
    Target t = Resolve(target, true);
    auto& idle = IdleConnections();
    ReadIdle();
    if (t.server) {
        // A server's session is taken over while the data source names the same server,
        // database and user: opening one costs the server a process and the session its caches.
        // One the server has ended meanwhile is opened again at its next statement.
        const std::string names = detail::ParsePgTarget(t.path).Describe();
        for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
            if (it->target != target || it->path != names) continue;
            std::unique_ptr<Connection> conn = std::move(it->conn);
            idle.erase(std::next(it).base());
            // reading its socket now finds a session the server ended meanwhile, which the next
            // statement then opens again rather than failing on: listening to notices or not
            // (Notices=No), and however lately it was read (ReadIdle's read above may have taken
            // only the server's last message)
            detail::ReadTakenBack(*conn);
            return conn;
        }
        return OpenTarget(t);
    }
    for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
        if (it->target != target || it->path != t.path) continue;
        std::unique_ptr<Connection> conn = std::move(it->conn);
        dev_t device = it->device;
        ino_t inode = it->inode;
        idle.erase(std::next(it).base());
        dev_t nowDevice = 0;
        ino_t nowInode = 0;
        if (FileIdentity(t.path, &nowDevice, &nowInode) && nowDevice == device && nowInode == inode) return conn;
        break;  // the file was replaced: the stale connection closes here
    }
    CountOpen();
    return detail::OpenSqlite(t.path, t.mode);
}

void ReleaseConnection(const std::string& target, std::unique_ptr<Connection> conn) {
    if (conn && conn->TransactionCount() > 0) {
        // (each target once, so a program that never asks keeps no growing list)
        auto& abandoned = AbandonedTransactions();
        if (std::find(abandoned.begin(), abandoned.end(), target) == abandoned.end()) abandoned.push_back(target);
    }
    if (!conn || !conn->Idle()) return;
    IdleConnection entry;
    entry.target = target;
    entry.path = conn->FilePath();
    // (a server's connection is known by its server, database and user, as it describes them)
    if (!detail::IsPgConnectionText(entry.path) && !FileIdentity(entry.path, &entry.device, &entry.inode)) return;
    entry.conn = std::move(conn);
    auto& idle = IdleConnections();
    idle.push_back(std::move(entry));
    if (idle.size() > kMaxIdle) idle.erase(idle.begin());
    ReadIdle();
}

void CheckAlive(Connection& conn) {
    if (detail::IsPgConnectionText(conn.FilePath())) detail::ReadTakenBack(conn);
}

std::vector<std::string> TakeAbandonedTransactions() {
    std::vector<std::string> taken;
    taken.swap(AbandonedTransactions());
    return taken;
}

void CloseIdleConnections(const std::string& target) {
    auto& idle = IdleConnections();
    idle.erase(std::remove_if(idle.begin(), idle.end(), [&](const IdleConnection& e) { return e.target == target; }),
               idle.end());
}

std::uint64_t ConnectionsOpened() {
    return g_opened.load(std::memory_order_relaxed);
}

std::uint64_t ThreadConnectionsOpened() {
    return t_opened;
}

}  // namespace vosk::sql
