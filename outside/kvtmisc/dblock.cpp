#include "outside/kvtmisc/dblock.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "outside/kvtmisc/database.h"
#include "platform/com/codepage.h"
#include "platform/mfc/exceptions.h"
#include "platform/sql/sql.h"
#include "platform/sql/tablechanges.h"

namespace {

using vosk::sql::Value;

[[noreturn]] void Throw(const vosk::sql::Error& e) {
    vosk::kvtmisc::ThrowDbException(e);
}

// The holds and the names they are taken by (the schema makes DBLockNames too; a database made
// before it gets the table here, as any database gets DBLocks).
const char kCreateTable[] =
    "IF OBJECT_ID('DBLocks') IS NULL CREATE TABLE DBLocks (lockName varchar(128) NOT NULL, holderId "
    "varchar(64) NOT "
    "NULL, mode char(1) NOT NULL, detached int NOT NULL DEFAULT 0, holderHost varchar(128) NULL, holderPid "
    "int NULL, "
    "holderStart bigint NULL, holderBoot varchar(64) NULL, acquired datetime NOT NULL DEFAULT (getdate()), "
    "PRIMARY "
    "KEY (lockName, holderId)) "
    "IF OBJECT_ID('DBLockNames') IS NULL CREATE TABLE DBLockNames "
    "(lockName varchar(128) NOT NULL PRIMARY KEY)";

std::string HostName() {
    char buf[256] = {};
    gethostname(buf, sizeof buf - 1);
    return buf;
}

std::string BootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// The start time of a process in clock ticks since boot (field 22 of /proc/PID/stat); -1 when
// the process does not exist.
long long StartTime(long long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // fields after the name start at 3 (state); the start time is field 22
    for (int i = 3; i <= 22; ++i) {
        if (!(rest >> field)) return -1;
    }
    return std::atoll(field.c_str());
}

// Whether the holder of a process-bound hold on this host is still the same living process.
bool HolderAlive(long long pid, long long start, const std::string& boot) {
    if (boot != BootId()) return false;
    if (pid <= 0) return false;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    long long now = StartTime(pid);
    return now < 0 ? false : now == start;
}

std::string NewHolderId() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                  static_cast<unsigned long long>(rng()));
    return buf;
}

// The text a lock's connection is opened and handed back under: its session keeps no table's
// rows, so it listens to no notices, and it is kept apart from the steps' own connections.
std::string LockTarget(const CString& dsn) {
    return vosk::sql::WithoutNotices(vosk::AnsiToUtf8(dsn.GetString()));
}

// A connection for the locks of `dsn`: one this thread handed back when there is one (the job
// queue's and the job log's of the same thread go by the same text, so a worker's claims, logs and
// locks share one connection, and a new server session costs the server a process, its collator
// and its compiled triggers), else a new one. What a lock guarantees is its rows in DBLocks,
// committed before it is held, so any session of the database serves it; a connection busy with a
// transaction is never handed back, so a lock's rows never join another caller's transaction. A
// session kept from earlier that the server has ended meanwhile (a restart, an administrator) is
// opened again by its first statement here (platform/sql's ConnectReusing). `ensureTable` makes
// the tables of a database made before them.
std::unique_ptr<vosk::sql::Connection> Open(const CString& dsn, bool ensureTable = true) {
    try {
        auto conn = vosk::sql::ConnectReusing(LockTarget(dsn));
        conn->SetQueryTimeout(60);
        if (ensureTable) conn->Execute(kCreateTable);
        return conn;
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
}

// Hands a lock's connection back for the thread's next use (closed instead when it still holds
// work, e.g. a transaction a failure left open).
void Close(const CString& dsn, std::unique_ptr<vosk::sql::Connection> conn) {
    if (conn) vosk::sql::ReleaseConnection(LockTarget(dsn), std::move(conn));
}

// The connection of one operation on a lock: taken as it starts, handed back as it ends, so a
// lock held through a whole step keeps no connection of its own meanwhile.
class Borrowed {
public:
    explicit Borrowed(const CString& dsn, bool ensureTable = false) : dsn_(dsn), conn_(Open(dsn, ensureTable)) {}
    ~Borrowed() { Close(dsn_, std::move(conn_)); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    vosk::sql::Connection* operator->() const { return conn_.get(); }
    vosk::sql::Connection& operator*() const { return *conn_; }

private:
    const CString& dsn_;
    std::unique_ptr<vosk::sql::Connection> conn_;
};

// Frees the named lock through `conn`: the oldest detached holder's hold, else the oldest's.
BOOL ReleaseOn(vosk::sql::Connection& conn, const char* name) {
    try {
        auto r = conn.Execute(
            "DECLARE @h varchar(64) "
            "SELECT TOP 1 @h = holderId FROM DBLocks WHERE lockName = ? ORDER BY detached DESC, acquired "
            "IF @h IS NOT NULL DELETE FROM DBLocks WHERE lockName = ? AND holderId = @h",
            {Value::Text(vosk::AnsiToUtf8(name ? name : "")), Value::Text(vosk::AnsiToUtf8(name ? name : ""))});
        return r.rowsAffected > 0 ? TRUE : FALSE;
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
}

}  // namespace

CKVTDatabaseLockResource::CKVTDatabaseLockResource(const char* dsn, const char* name, BOOL releaseOnDestroy)
    : dsn_(dsn ? dsn : ""),
      name_(name ? name : ""),
      holderId_(NewHolderId()),
      releaseOnDestroy_(releaseOnDestroy) {
    // (the tables made here once, for a database made before them)
    const Borrowed conn(dsn_, true);
}

CKVTDatabaseLockResource::~CKVTDatabaseLockResource() {
    try {
        if (releaseOnDestroy_) {
            if (held_)
                Unlock();
            else
                ReleaseOn(*Borrowed(dsn_), name_.GetString());
        } else if (held_ && autoRelease_) {
            Unlock();
        }
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
}

BOOL CKVTDatabaseLockResource::TryAcquireLock() {
    return TryAcquire('X');
}

BOOL CKVTDatabaseLockResource::TryAcquire(char mode) {
    if (held_) return TRUE;
    std::string name = vosk::AnsiToUtf8(name_.GetString());
    const Borrowed conn(dsn_);
    try {
        conn->BeginTransaction();
        try {
            // The name is taken by a write of its own before the holds are read: its row in
            // DBLockNames, made when missing and then updated, stays locked to the end of this
            // transaction, so a second taker waits here until the first has committed its hold
            // and then reads it. (A database file's transaction holds the write lock from BEGIN
            // already; a server's locks rows only as they are written.) A name row another taker
            // made meanwhile is one that is there.
            try {
                conn->Execute(
                    "INSERT INTO DBLockNames (lockName) SELECT ? WHERE NOT EXISTS (SELECT 1 FROM DBLockNames "
                    "WHERE lockName = ?)",
                    {Value::Text(name), Value::Text(name)});
            } catch (const vosk::sql::Error& e) {
                if (e.number != 2627) throw;
            }
            conn->Execute("UPDATE DBLockNames SET lockName = lockName WHERE lockName = ?",
                           {Value::Text(name)});
            auto r = conn->Execute(
                "SELECT holderId, mode, detached, holderHost, holderPid, holderStart, holderBoot FROM "
                "DBLocks "
                "WHERE lockName = ?",
                {Value::Text(name)});
            std::string host = HostName();
            bool conflict = false;
            for (const auto& row : r.resultSets.at(0).rows) {
                bool detached = row[2].AsInteger() != 0;
                if (!detached && row[3].AsText() == host &&
                    !HolderAlive(row[4].AsInteger(), row[5].AsInteger(), row[6].AsText())) {
                    // the holder died without freeing its hold
                    conn->Execute("DELETE FROM DBLocks WHERE lockName = ? AND holderId = ?",
                                   {Value::Text(name), row[0]});
                    continue;
                }
                if (mode == 'X' || row[1].AsText() != "S") conflict = true;
            }
            if (conflict) {
                conn->Rollback();
                return FALSE;
            }
            long long pid = getpid();
            conn->Execute(
                "INSERT INTO DBLocks (lockName, holderId, mode, detached, holderHost, holderPid, "
                "holderStart, "
                "holderBoot) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {Value::Text(name), Value::Text(holderId_), Value::Text(std::string(1, mode)),
                 Value::Integer(autoRelease_ ? 0 : 1), Value::Text(host), Value::Integer(pid),
                 Value::Integer(StartTime(pid)), Value::Text(BootId())});
            conn->Commit();
        } catch (...) {
            if (conn->TransactionCount() > 0) conn->Rollback();
            throw;
        }
    } catch (const vosk::sql::Error& e) {
        if (e.number == 1222) return FALSE;  // the table is busy past the time-out: not acquired
        Throw(e);
    }
    held_ = true;
    return TRUE;
}

BOOL CKVTDatabaseLockResource::Lock(DWORD tries, DWORD waitSeconds) {
    for (DWORD t = 0; t < std::max<DWORD>(tries, 1); ++t) {
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            if (TryAcquireLock()) return TRUE;
            auto waited = std::chrono::steady_clock::now() - start;
            if (waitSeconds != kWaitForever && waited >= std::chrono::seconds(waitSeconds)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return FALSE;
}

void CKVTDatabaseLockResource::Unlock() {
    if (!held_) return;
    try {
        Borrowed(dsn_)->Execute("DELETE FROM DBLocks WHERE lockName = ? AND holderId = ?",
                       {Value::Text(vosk::AnsiToUtf8(name_.GetString())), Value::Text(holderId_)});
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
    held_ = false;
}

void CKVTDatabaseLockResource::SetAutoRelease(BOOL autoRelease) {
    autoRelease_ = autoRelease;
    if (!held_) return;
    try {
        Borrowed(dsn_)->Execute("UPDATE DBLocks SET detached = ? WHERE lockName = ? AND holderId = ?",
                       {Value::Integer(autoRelease ? 0 : 1), Value::Text(vosk::AnsiToUtf8(name_.GetString())),
                        Value::Text(holderId_)});
    } catch (const vosk::sql::Error& e) {
        Throw(e);
    }
}

BOOL CKVTDatabaseLockResource::ReleaseByName(const char* dsn, const char* name) {
    const CString source(dsn ? dsn : "");
    auto conn = Open(source);
    BOOL freed = ReleaseOn(*conn, name);
    Close(source, std::move(conn));
    return freed;
}
