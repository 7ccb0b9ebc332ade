#include "outside/voskole/tablewrites.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "outside/kvtmisc/classid.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/internal.h"
#include "platform/com/codepage.h"
#include "platform/com/objbase.h"
#include "platform/sql/sql.h"

namespace vosk::voskole {

namespace {

std::string Upper(const char* table) {
    std::string key(table ? table : "");
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

struct Counters {
    std::mutex lock;
    // Counters are never removed, so a reader may keep the address it found.
    std::map<std::string, std::unique_ptr<std::atomic<std::uint64_t>>> byTable;

    std::atomic<std::uint64_t>& Of(const char* table) {
        std::lock_guard<std::mutex> guard(lock);
        auto& slot = byTable[Upper(table)];
        if (!slot) slot = std::make_unique<std::atomic<std::uint64_t>>(0);
        return *slot;
    }
};

Counters& TheCounters() {
    static Counters counters;
    return counters;
}

// The counter of a table as the calling thread last named it. Counters are never removed and a
// table's text always names the same counter, so what a thread found stays right: a repeat costs
// a comparison of the text, without the lock and the shared map.
std::atomic<std::uint64_t>& CounterOf(const char* table) {
    struct Known {
        std::string table;
        std::atomic<std::uint64_t>* counter = nullptr;
    };
    constexpr std::size_t kKnown = 16;
    thread_local Known known[kKnown];
    thread_local std::size_t next = 0;
    const char* t = table ? table : "";
    for (const Known& k : known)
        if (k.counter && k.table == t) return *k.counter;
    std::atomic<std::uint64_t>& counter = TheCounters().Of(t);
    Known& k = known[next];
    next = (next + 1) % kKnown;
    k.table = t;
    k.counter = &counter;
    return counter;
}

std::atomic<std::uint64_t> g_fills{0};

// Changes to each data source's database not made by the framework, as seen by any thread.
// Counters are never removed, so a thread may keep the address it found.
struct OutsideCounts {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<std::atomic<std::uint64_t>>, std::less<>> byDsn;

    std::atomic<std::uint64_t>& Of(std::string_view dsn) {
        std::lock_guard<std::mutex> guard(lock);
        auto it = byDsn.find(dsn);
        if (it == byDsn.end())
            it = byDsn.emplace(std::string(dsn), std::make_unique<std::atomic<std::uint64_t>>(0)).first;
        return *it->second;
    }
};

OutsideCounts& TheOutsideCounts() {
    static auto* counts = new OutsideCounts;  // never destroyed: saves may run during exit
    return *counts;
}

// How often the database is asked whether another process committed to it. Writes of this
// process are seen at once without asking; another process's within this time.
constexpr std::chrono::milliseconds kOtherProcessesLook{50};

// What this thread last saw of a data source's database, through the thread's connection to it.
struct Watch {
    std::atomic<std::uint64_t>* outside = nullptr;
    std::uint64_t serial = 0;  // the connection looked through; 0 before the first look
    bool canTell = true;       // false for a database without a file
    std::uint64_t changes = 0;        // rows and schema changed through that connection
    std::uint64_t threadCommits = 0;  // commits of this thread, on any connection
    std::uint64_t otherCommits = 0;   // commits of the process's other threads
    std::int64_t dataVersion = -1;    // commits of other connections, as the database counts them
    std::chrono::steady_clock::time_point asked{};
};

std::map<std::string, Watch, std::less<>>& ThreadWatches() {
    thread_local std::map<std::string, Watch, std::less<>> watches;
    return watches;
}

// Looks at the database; a change since the last look counts as made outside, except, when
// `own` is true, the changes this thread made meanwhile (the framework's own write).
std::uint64_t Look(const CString& dsn, bool own) {
    std::string_view name(dsn.GetString());
    auto& watches = ThreadWatches();
    auto it = watches.find(name);
    if (it == watches.end()) it = watches.emplace(std::string(name), Watch{}).first;
    Watch& w = it->second;
    if (!w.outside) w.outside = &TheOutsideCounts().Of(name);
    vosk::sql::Connection* conn = nullptr;
    try {
        conn = Database(dsn).GetConnection();
    } catch (CException* e) {
        e->Delete();
    }
    if (!conn) return ++*w.outside;  // cannot tell: every look is a change
    const std::uint64_t allCommits = vosk::sql::CommitCount();
    const std::uint64_t threadCommits = vosk::sql::ThreadCommitCount();
    const std::uint64_t otherCommits = allCommits - threadCommits;
    const std::uint64_t changes = conn->ChangesMade();
    const auto now = std::chrono::steady_clock::now();
    bool changed = false;
    if (conn->Serial() != w.serial) {
        // A connection not looked through before: what happened until now is not known.
        std::string path = conn->FilePath();
        w.serial = conn->Serial();
        w.canTell = !path.empty() && path != ":memory:";
        w.dataVersion = conn->OthersDataVersion();
        w.asked = now;
        changed = true;
    } else {
        if (otherCommits != w.otherCommits) changed = true;
        if (!own && (threadCommits != w.threadCommits || changes != w.changes)) changed = true;
        if (now - w.asked >= kOtherProcessesLook) {
            std::int64_t version = conn->OthersDataVersion();
            if (version < 0 || version != w.dataVersion) changed = true;
            w.dataVersion = version;
            w.asked = now;
        }
    }
    w.changes = changes;
    w.threadCommits = threadCommits;
    w.otherCommits = otherCommits;
    if (changed || !w.canTell) return ++*w.outside;
    return w.outside->load(std::memory_order_acquire);
}

}  // namespace

std::uint64_t OutsideChangeCount(const CString& dsn) {
    return Look(dsn, false);
}

void BeforeOwnWrite(const CString& dsn) {
    Look(dsn, false);
}

void AfterOwnWrite(const CString& dsn) {
    Look(dsn, true);
}

std::uint64_t TableWriteCount(const char* table) {
    return CounterOf(table).load(std::memory_order_acquire);
}

void NoteTableWrite(const char* table) {
    CounterOf(table).fetch_add(1, std::memory_order_acq_rel);
}

CString EntityTableName(IKVTEntity* entity) {
    // Every entity class of the framework derives from CKVTEntityBase beside its interfaces.
    CKVTEntityBase* base = EntityPart(entity);
    return base ? base->TableName : CString();
}

HRESULT ClassIdOf(const OLECHAR* progId, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    if (progId && *progId && *progId != u'{' && SUCCEEDED(CLSIDFromProgID(progId, clsid))) return S_OK;
    return KVTCLSIDFromString(progId, clsid);
}

HRESULT ClassIdOf(const char* progId, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    if (progId && *progId && *progId != '{') {
        std::u16string wide = vosk::AnsiToUtf16(progId);
        if (SUCCEEDED(CLSIDFromProgID(wide.c_str(), clsid))) return S_OK;
    }
    return KVTCLSIDFromString(progId, clsid);
}

void NoteCollectionFill() {
    g_fills.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t CollectionFillCount() {
    return g_fills.load(std::memory_order_relaxed);
}

void ExecuteOwnBatch(const CString& dsn, const char* table, const char* sql) {
    struct OwnWrite {
        const CString& dsn;
        explicit OwnWrite(const CString& d) : dsn(d) { BeforeOwnWrite(dsn); }
        ~OwnWrite() { AfterOwnWrite(dsn); }
    } own(dsn);
    NoteTableWrite(table);
    Database(dsn).ExecuteSQL(sql);
}

}  // namespace vosk::voskole
