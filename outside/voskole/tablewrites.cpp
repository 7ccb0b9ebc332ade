#include "outside/voskole/tablewrites.h"
#include "outside/voskole/tablewatch.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "outside/kvtmisc/classid.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/numbers.h"
#include "platform/com/codepage.h"
#include "platform/com/objbase.h"
#include "platform/registry/registry.h"
#include "platform/sql/pg.h"
#include "platform/sql/sql.h"
#include "platform/sql/tablechanges.h"

namespace vosk::voskole {

namespace {

std::string Upper(const char* table) {
    std::string key(table ? table : "");
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// A table's writes by this process, and its latest updates of stored records: which record and
// what it changed, by the count the update took. A write not logged here (an insert, a delete,
// a statement) leaves its count without an entry, so a cache asking about it reads again. An
// update made inside a transaction is settled when the unit of work that holds it commits, and
// stays unsettled (a cache reads again) when it rolls back or ends any other way.
struct TableCounter {
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> rowSet{0};  // of those, the writes that are no update in place
    std::mutex lock;  // over `updates`
    struct Update {
        std::uint64_t count = 0;  // 0: none
        const void* record = nullptr;
        std::string columns;  // upper case, each followed by a comma
        bool settled = false;    // committed
        bool discarded = false;  // rolled back: never settled
    };
    static constexpr std::size_t kUpdates = 64;
    Update updates[kUpdates];
};

// The updates of this thread made inside a transaction and not settled yet, in order, each by the
// thread's own number of its updates.
struct PendingUpdate {
    TableCounter* table;
    std::uint64_t count;
    std::uint64_t serial;
};
struct ThreadUpdates {
    static constexpr std::size_t kMaxPending = 256;  // older ones stay unsettled
    std::uint64_t serial = 0;
    std::vector<PendingUpdate> pending;
};
ThreadUpdates& TheThreadUpdates() {
    thread_local ThreadUpdates updates;
    return updates;
}

struct Counters {
    std::mutex lock;
    // Counters are never removed, so a reader may keep the address it found.
    std::map<std::string, std::unique_ptr<TableCounter>> byTable;

    TableCounter& Of(const char* table) {
        std::lock_guard<std::mutex> guard(lock);
        auto& slot = byTable[Upper(table)];
        if (!slot) slot = std::make_unique<TableCounter>();
        return *slot;
    }
};

Counters& TheCounters() {
    static Counters counters;
    return counters;
}

// The counters a thread found before. Counters are never removed and a table's text always names
// the same counter, so what a thread found stays right whatever happens to the text's storage.
// Two tables of plain data (no construction or clean-up per thread):
// - by the address of the text (callers pass the same name or field again and again), taken only
//   when the text there still matches what was kept, so a buffer that now holds another name is
//   not mistaken for it: a repeat costs one comparison of the text;
// - else by the text's hash, filled from the shared map (under its lock) on a miss, and emptied
//   when three quarters full (which only costs those lookups again).
// A name too long for `text` is looked up in the shared map each time.
struct KnownCounter {
    TableCounter* counter;
    std::uint64_t hash;
    const char* at;  // the address the text was passed at (the table by address only)
    bool fixed;      // that text is a literal (IsFixedText): its address alone names it
    char text[48];   // always ends within its size
};
struct ThreadCounters {
    static constexpr std::size_t kByAddress = 128;  // powers of two
    static constexpr std::size_t kByText = 256;
    KnownCounter byAddress[kByAddress];
    KnownCounter byText[kByText];
    std::size_t kept;  // in byText
};

// Who finds counters how: a cache that asks for one table's counts again and again holds a
// handle found once (TableWrites: the employee's EInfo load, its to-date tables, the paycheck's
// labor, workers' compensation, entry and batch tables, a company-coded record's code table) and
// never comes here after; the counts asked by a table name each time (TableWriteCount,
// RowSetWriteCount: the kept set-up lookups, a tax's code and detail tables, the employee's
// collections, the system's settings) and every write noted (NoteTableWrite, NoteRecordUpdate,
// OnlyUpdatesSince) find it here, through the thread's tables below.
TableCounter& CounterOf(const char* table) {
    thread_local ThreadCounters known;  // zero: no entry matches
    const char* t = table ? table : "";
    const auto at = reinterpret_cast<std::uintptr_t>(t);
    KnownCounter& byAddress = known.byAddress[(at >> 3 ^ at >> 10) & (ThreadCounters::kByAddress - 1)];
    if (byAddress.counter && byAddress.at == t && (byAddress.fixed || std::strcmp(byAddress.text, t) == 0))
        return *byAddress.counter;

    // FNV-1a over the text, with its length found on the way.
    std::uint64_t hash = 14695981039346656037ull;
    const char* end = t;
    for (; *end; ++end) hash = (hash ^ static_cast<unsigned char>(*end)) * 1099511628211ull;
    const std::size_t length = static_cast<std::size_t>(end - t);
    if (length >= sizeof byAddress.text) return TheCounters().Of(t);
    auto remember = [&](KnownCounter& k, TableCounter* counter) {
        k.counter = counter;
        k.hash = hash;
        k.at = t;
        k.fixed = false;
        std::memcpy(k.text, t, length + 1);
    };
    auto slotOf = [&] { return static_cast<std::size_t>(hash ^ (hash >> 29)) & (ThreadCounters::kByText - 1); };
    std::size_t slot = slotOf();
    for (;; slot = (slot + 1) & (ThreadCounters::kByText - 1)) {
        KnownCounter& k = known.byText[slot];
        if (!k.counter) break;
        if (k.hash == hash && std::memcmp(k.text, t, length + 1) == 0) {
            remember(byAddress, k.counter);
            byAddress.fixed = IsFixedText(t);
            return *k.counter;
        }
    }
    TableCounter& counter = TheCounters().Of(t);
    if (known.kept >= ThreadCounters::kByText * 3 / 4) {
        for (KnownCounter& k : known.byText) k.counter = nullptr;
        known.kept = 0;
        slot = slotOf();
    }
    remember(known.byText[slot], &counter);
    ++known.kept;
    remember(byAddress, &counter);
    byAddress.fixed = IsFixedText(t);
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

// Whether something may have been committed to a data source's database since a thread last
// looked through its connection there: the connection's serial (a connection not looked through
// before tells nothing of what happened until now), the rows and schema it changed, this thread's
// commits on any connection, the process's other threads' commits, and a probe of other
// connections' commits (a file's data version, a server's notices), asked at most every
// kOtherProcessesLook unless asked now.
struct CommitSignal {
    std::uint64_t serial = 0;         // the connection looked through; 0 before the first look
    std::uint64_t changes = 0;        // rows and schema changed through that connection
    std::uint64_t threadCommits = 0;  // commits of this thread, on any connection
    std::uint64_t otherCommits = 0;   // commits of the process's other threads
    std::int64_t probe = -1;          // the probe's last answer
    std::chrono::steady_clock::time_point asked{};
};

using Probe = std::int64_t (*)(vosk::sql::Connection&);

// Looks at the signal; true when something may have been committed since the last look (always
// at the first look through a connection, `*fresh` then). `ownWrites`: what this thread changed
// meanwhile is the framework's own write and moves nothing. `changesNow`: the connection's
// ChangesMade as the caller read it just now, when it did. `countsOnly`: the process's commits
// known to have moved no change count are none of the reader's (a reader of the counts).
bool Moved(vosk::sql::Connection& conn, CommitSignal& s, Probe probe, bool askNow, bool ownWrites, bool* fresh,
           bool* probeOnly = nullptr, const std::uint64_t* changesNow = nullptr, bool countsOnly = false) {
    const std::uint64_t allCommits = countsOnly ? vosk::sql::CountMovingCommits() : vosk::sql::CommitCount();
    const std::uint64_t threadCommits =
        countsOnly ? vosk::sql::ThreadCountMovingCommits() : vosk::sql::ThreadCommitCount();
    const std::uint64_t otherCommits = allCommits - threadCommits;
    const std::uint64_t changes = changesNow ? *changesNow : conn.ChangesMade();
    const auto now = std::chrono::steady_clock::now();
    bool moved = true;
    *fresh = conn.Serial() != s.serial;
    if (*fresh) {
        s.serial = conn.Serial();
        s.probe = probe(conn);
        s.asked = now;
    } else {
        moved = otherCommits != s.otherCommits ||
                (!ownWrites && (threadCommits != s.threadCommits || changes != s.changes));
        if (probeOnly) *probeOnly = !moved;
        if (askNow || now - s.asked >= kOtherProcessesLook) {
            const std::int64_t answer = probe(conn);
            if (answer < 0 || answer != s.probe) moved = true;
            s.probe = answer;
            s.asked = now;
        }
    }
    s.changes = changes;
    s.threadCommits = threadCommits;
    s.otherCommits = otherCommits;
    return moved;
}

// What this thread last saw of a data source's database, through the thread's connection to it.
struct Watch {
    std::atomic<std::uint64_t>* outside = nullptr;
    bool canTell = true;  // false for a database without a file
    CommitSignal signal;  // probed by the data version: commits of other connections
    // Of the looks that counted a change, those that other sessions' notices alone do not explain
    // (the first look, this process's commits, the connection's own changes, a probe that cannot
    // tell): a cache that asks which owners the notices named (TableWatch::OnlyOwnersSince) takes
    // any move of it for a change.
    std::uint64_t unexplained = 0;
};

std::map<std::string, Watch, std::less<>>& ThreadWatches() {
    thread_local std::map<std::string, Watch, std::less<>> watches;
    return watches;
}

// Looks at the database; a change since the last look counts as made outside, except, when
// `own` is true, the changes this thread made meanwhile (the framework's own write).
std::uint64_t Look(const CString& dsn, bool own) {
    std::string_view name(dsn.GetString());
    // The watch of the data source this thread looked at last, as a thread mostly works on one.
    // Watches are never removed from the thread's map, so the address stays right.
    struct Last {
        std::string dsn;
        Watch* watch = nullptr;
    };
    thread_local Last last;
    Watch* found = last.watch;
    if (!found || last.dsn != name) {
        auto& watches = ThreadWatches();
        auto it = watches.find(name);
        if (it == watches.end()) it = watches.emplace(std::string(name), Watch{}).first;
        found = &it->second;
        last.dsn.assign(name);
        last.watch = found;
    }
    Watch& w = *found;
    if (!w.outside) w.outside = &TheOutsideCounts().Of(name);
    vosk::sql::Connection* conn = nullptr;
    try {
        conn = Database(dsn).GetConnection();
    } catch (CException* e) {
        e->Delete();
    }
    if (!conn) {  // cannot tell: every look is a change
        ++w.unexplained;
        return ++*w.outside;
    }
    bool fresh = false, probeOnly = false;
    const bool changed = Moved(
        *conn, w.signal, [](vosk::sql::Connection& c) { return c.OthersDataVersion(); }, false, own, &fresh,
        &probeOnly);
    if (fresh) {
        const std::string& path = conn->FilePath();
        w.canTell = !path.empty() && path != ":memory:";
    }
    if (changed || !w.canTell) {
        if (fresh || !probeOnly || !w.canTell || w.signal.probe < 0) ++w.unexplained;
        return ++*w.outside;
    }
    return w.outside->load(std::memory_order_acquire);
}

// The database's change counts of its tables as a thread last read them, through its
// connection to one data source.
struct CountsSeen {
    CommitSignal signal;  // probed by the notices or data version of counted tables' commits
    bool counts = false;  // the database counts its tables' changes
    vosk::sql::TableChanges read;
    std::uint64_t generation = 0;  // moves whenever `read` moved
    // By a table name's first letter (its kind: the company's C…, the system's S…, the employees'
    // E…): the counts of `read` of that kind's counted tables, with the changes `heard` of them,
    // summed once for generation `kindsOf` (a watch with `kin` answers from them).
    std::int64_t byKind[256] = {};
    std::uint64_t kindsOf = ~0ull;
    int ownDepth = 0;  // the framework's own writes running now on the thread
    // On a server: own writes ended since `read`, their counts not read yet. What the counts
    // moved meanwhile is the writes' own while the connection changed nothing since
    // (signal.changes) and the total moved as much as this session's own counts did.
    bool ownUnread = false;
    // On a server whose notices name the tables a commit changed: the changes other sessions'
    // notices named since the connection's first look, by table (upper case). A watch adds them
    // to the counts read; both only grow, so its sum moves with either. Once a notice named its
    // tables (`named`), every other session's change is heard so, and the counts are read again
    // only for this session's own changes: those of this session's slot (`read.own`), while every
    // commit of this process since they were read was made through this connection
    // (`processCommits`, `connectionCommits`: CommitCount and the connection's share then).
    std::map<std::string, std::int64_t> heard;
    bool named = false;
    std::uint64_t processCommits = 0;
    std::int64_t connectionCommits = -1;
    // Whether the connection of serial `kindOf` (no other connection has it) is a server's.
    std::uint64_t kindOf = 0;
    bool server = false;
};

// What a thread last answered for one watch on one data source, and the count it answers,
// shared by the process's threads (a thread that sees a change moves it for all).
struct WatchSeen {
    std::atomic<std::uint64_t>* shared = nullptr;
    std::uint64_t serial = 0;
    std::uint64_t generation = ~0ull;
    std::int64_t value = 0;         // the tables' counts summed (with the kin, every such count)
    bool counted = false;           // every table of the watch is counted
    std::uint64_t anyChange = 0;    // the data source's count, while a table is not counted
};

struct SourceSeen {
    CountsSeen counts;
    std::vector<WatchSeen> watches;  // by watch (TableWatch ids are small and dense, from 1)
};

std::atomic<std::uint64_t>* SharedWatchCount(const std::string& key) {
    static auto* counts = new std::map<std::string, std::atomic<std::uint64_t>*>;  // never freed
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    auto& slot = (*counts)[key];
    if (!slot) slot = new std::atomic<std::uint64_t>(0);
    return slot;
}

// A server's notices cost no round trip, so they are looked at every time; a file's data
// version costs a statement, so it is asked at most every kOtherProcessesLook.
bool OnServer(const std::string& path) {
    return vosk::sql::detail::IsPgConnectionText(path);
}

// On a file, where every count is the connection's own: whether no other connection has committed
// since the data version read `before` (as own writes began). Asked after the counts were read,
// so that a commit before that read moves the version too.
bool OthersQuietSince(vosk::sql::Connection* conn, CommitSignal& s, std::int64_t before) {
    const std::int64_t version = vosk::sql::TableChangesSignal(*conn);
    s.probe = version;
    s.asked = std::chrono::steady_clock::now();
    return version >= 0 && version == before;
}

// The commits of this process as the counts are read: a read that follows takes them in.
void NoteCommitsAtRead(vosk::sql::Connection* conn, CountsSeen& c) {
    c.processCommits = vosk::sql::CountMovingCommits();
    c.connectionCommits = vosk::sql::CommitsMade(*conn);
}

// Reads the counts whole.
void ReadWhole(vosk::sql::Connection* conn, CountsSeen& c) {
    NoteCommitsAtRead(conn, c);
    try {
        c.counts = vosk::sql::ReadTableChanges(*conn, &c.read, true);
    } catch (const vosk::sql::Error&) {
        c.counts = false;
    }
}

// Takes in the tables other sessions' notices named since `heard` (the probe's earlier answer),
// but for the commits the counts read (`c.read`) already hold: a notice arrives after a read that
// saw its commit as often as before it, and would otherwise move the watches of its tables once
// more for the same change. False when they cannot be told, or name a table the counts read do
// not count.
bool HearNamedTables(vosk::sql::Connection* conn, CountsSeen& c, std::int64_t heard) {
    if (heard < 0 || c.signal.probe < 0) return false;
    std::vector<std::string> tables;
    if (!vosk::sql::TablesChangedByOthers(*conn, heard, c.signal.probe, &tables, &c.read)) return false;
    for (const std::string& table : tables) {
        auto found = c.read.byTable.find(table);
        if (table.empty() || found == c.read.byTable.end() || found->second < 0) return false;
    }
    for (const std::string& table : tables) ++c.heard[table];
    return true;
}

// Reads the counts again when something may have been committed since the last read (`force`:
// a file's data version asked now, whenever it was asked last).
void Refresh(vosk::sql::Connection* conn, CountsSeen& c, bool force = false) {
    const std::uint64_t changes = conn->ChangesMade();
    const std::uint64_t serial = conn->Serial();
    // A repeat look on a file through the same connection, with no row or schema changed through
    // it, no commit of this process on any connection or thread since the last look and the data
    // version not due to be asked yet: nothing could have moved, and Moved would find so (its
    // signal stays as it is). A server's idle notices are read at every look, so it goes on.
    if (!force && serial != 0 && serial == c.kindOf && !c.server && serial == c.signal.serial &&
        changes == c.signal.changes) {
        const std::uint64_t threadCommits = vosk::sql::ThreadCountMovingCommits();
        if (threadCommits == c.signal.threadCommits &&
            vosk::sql::CountMovingCommits() - threadCommits == c.signal.otherCommits &&
            std::chrono::steady_clock::now() - c.signal.asked < kOtherProcessesLook)
            return;
    }
    // nothing written through the connection since the own writes ended
    const bool onlyOwnUnread = c.ownUnread && serial == c.signal.serial && changes == c.signal.changes;
    if (serial == 0 || serial != c.kindOf) {
        c.server = OnServer(conn->FilePath());
        c.kindOf = serial;
    }
    const bool server = c.server;
    if (server) {
        // the thread's idle sessions read the notices they were sent meanwhile, now and then
        thread_local std::chrono::steady_clock::time_point idleRead{};
        const auto now = std::chrono::steady_clock::now();
        if (now - idleRead >= kOtherProcessesLook) {
            idleRead = now;
            vosk::sql::ReadIdleNotices();
        }
    }
    const std::int64_t heard = c.signal.probe;  // other sessions' notices of counted changes
    bool fresh = false, probeOnly = false;
    const bool look =
        Moved(*conn, c.signal, &vosk::sql::TableChangesSignal, force || server, false, &fresh, &probeOnly,
              server ? nullptr : &changes, true);  // (a server's idle notices were read since)
    if (fresh) {
        c.ownUnread = false;
        c.counts = false;
        c.named = false;
        c.heard.clear();
        ReadWhole(conn, c);
        ++c.generation;
        return;
    }
    if (!look) return;
    if (server && c.counts && (c.signal.probe < 0 || c.signal.probe != heard)) {
        if (HearNamedTables(conn, c, heard)) {
            // Other sessions' notices named the tables they changed: those tables' watches move,
            // and no count is read for them.
            c.named = true;
            ++c.generation;
            if (probeOnly) return;
        } else {
            // Another session's notice: a count moved, so the counts are read whole at once
            // (the total alone would only say so).
            c.ownUnread = false;
            c.named = false;
            ReadWhole(conn, c);
            ++c.generation;
            return;
        }
    }
    try {
        // Where notices name the tables, other sessions' changes are heard from them: the counts
        // need reading only for this session's own, while this process committed nothing that
        // may have moved a count since the last read but through this connection (its other
        // connections' commits are seen at once, before their notices arrive).
        const std::uint64_t processCommits = vosk::sql::CountMovingCommits();
        const std::int64_t connectionCommits = vosk::sql::CommitsMade(*conn);
        const bool othersHeard = server && c.named && connectionCommits >= 0 && c.connectionCommits >= 0 &&
                                 processCommits - c.processCommits ==
                                     static_cast<std::uint64_t>(connectionCommits - c.connectionCommits);
        vosk::sql::TableChanges summary;
        const bool counts = vosk::sql::ReadTableChanges(*conn, &summary, false);
        const bool ownUnread = c.ownUnread;
        c.ownUnread = false;
        const bool othersQuiet = othersHeard || summary.total - c.read.total == summary.own - c.read.own;
        if (counts == c.counts && counts && ownUnread && onlyOwnUnread && othersQuiet &&
            (server || OthersQuietSince(conn, c.signal, heard))) {
            // only the own writes moved the counts: they move no watch (on a file `heard` is the
            // data version read as the unread own writes began, which the looks since found unmoved)
            c.read.total = summary.total;
            c.read.own = summary.own;
            c.processCommits = processCommits;
            c.connectionCommits = connectionCommits;
            return;
        }
        if (counts == c.counts &&
            (!counts || (!ownUnread && (othersHeard ? summary.own == c.read.own : summary.total == c.read.total)))) {
            if (othersHeard) {
                c.read.total = summary.total;
                c.processCommits = processCommits;
                c.connectionCommits = connectionCommits;
            }
            return;
        }
        c.processCommits = processCommits;
        c.connectionCommits = connectionCommits;
        c.counts = counts && vosk::sql::ReadTableChanges(*conn, &c.read, true);
    } catch (const vosk::sql::Error&) {
        c.counts = false;
    }
    ++c.generation;
}

// What this thread saw of a data source's counts; null, unless `make`, when it looked at none.
SourceSeen* SourceOf(std::string_view name, bool make) {
    // Sources are never removed from the thread's map, so the address stays right. One object,
    // so that a look (some 200 a paycheck) finds the thread's part once.
    struct Sources {
        std::map<std::string, SourceSeen, std::less<>> byName;
        std::string lastName;
        SourceSeen* last = nullptr;
    };
    thread_local Sources sources;
    if (sources.last && sources.lastName == name) return sources.last;
    auto it = sources.byName.find(name);
    if (it == sources.byName.end()) {
        if (!make) return nullptr;
        it = sources.byName.emplace(std::string(name), SourceSeen{}).first;
    }
    sources.lastName.assign(name);
    sources.last = &it->second;
    return sources.last;
}

vosk::sql::Connection* ConnectionOf(const CString& dsn) {
    try {
        return Database(dsn).GetConnection();
    } catch (CException* e) {
        e->Delete();
    }
    return nullptr;
}

// Around the framework's own writes of this thread: what was committed before is read first, as
// a change made outside; what the writes move on this connection is then the framework's own and
// asks for no reading of the counts (a cache of the written table sees the framework's count of
// it move). A count moved meanwhile by another writer is still read, when the counts are next
// read (Refresh): on a file another connection's commit has moved the data version since the
// writes began; on a server the total moved more than this session's own counts. The counts of
// the tables written are read whole again at the next change seen from elsewhere. A thread that
// watched nothing on the data source has nothing to do.
void OwnWindow(const CString& dsn, bool begin) {
    SourceSeen* source = SourceOf(std::string_view(dsn.GetString()), false);
    if (!source) return;
    CountsSeen& c = source->counts;
    if (begin ? c.ownDepth++ != 0 : --c.ownDepth != 0) return;
    vosk::sql::Connection* conn = ConnectionOf(dsn);
    if (!conn || conn->Serial() != c.signal.serial) return;  // its first look counts as a change anyway
    if (begin) {
        Refresh(conn, c, true);
        return;
    }
    if (!c.counts) return;
    // A read the writes saved: the counts are read when something is next seen to have been
    // committed (this process's commits, another session's notice, a file's data version) and
    // the own writes' share told apart then. On a server the total moving more than this
    // session's own counts tells another session's commit; on a file every count is this
    // connection's, and another connection's commit since the writes began is told by the data
    // version (asked at that next look) having moved from the one read as they began.
    c.ownUnread = true;
    // what the writes changed through the connection is seen now
    c.signal.changes = conn->ChangesMade();
    c.signal.threadCommits = vosk::sql::ThreadCountMovingCommits();
}

std::uint64_t LookThrough(const CString& dsn, std::size_t id, const TableWatch& watch) {
    vosk::sql::Connection* conn = ConnectionOf(dsn);
    if (!conn) return Look(dsn, false);
    // The source this thread looked through last, known again by its connection while that is the
    // one open (a number no other connection has): a thread has one connection per data source,
    // so no name need be compared.
    struct LastSource {
        vosk::sql::Connection* conn = nullptr;
        std::uint64_t serial = 0;
        SourceSeen* source = nullptr;
    };
    thread_local LastSource last;
    const std::uint64_t serial = conn->Serial();
    SourceSeen* source = last.source;
    if (serial == 0 || last.conn != conn || last.serial != serial) {
        source = SourceOf(dsn.view(), true);
        last = {conn, serial, source};
    }
    CountsSeen& c = source->counts;
    Refresh(conn, c);
    if (id >= source->watches.size()) source->watches.resize(id + 1);
    WatchSeen& w = source->watches[id];
    if (!w.shared) w.shared = SharedWatchCount(std::string(dsn.view()) + '\n' + std::to_string(id));
    bool changed = w.serial != c.signal.serial;
    w.serial = c.signal.serial;
    if (w.generation != c.generation) {
        w.generation = c.generation;
        bool counted = c.counts;
        std::int64_t value = 0;
        // a table's count as read, with the changes other sessions' notices named since
        auto countOf = [&c](const std::string& table, std::int64_t read) {
            if (c.heard.empty()) return read;
            auto heard = c.heard.find(table);
            return heard == c.heard.end() ? read : read + heard->second;
        };
        for (const std::string& table : watch.Tables()) {
            if (!counted) break;
            auto found = c.read.byTable.find(table);
            if (found == c.read.byTable.end() || found->second < 0) counted = false;
            else value += countOf(table, found->second);
        }
        if (counted && watch.Kin()) {
            // every counted table of the same kind as one of the watch's (its first letter)
            if (c.kindsOf != c.generation) {
                // One walk of both maps (ordered alike) for every kin watch of this generation.
                std::fill(std::begin(c.byKind), std::end(c.byKind), 0);
                auto heard = c.heard.begin();
                for (const auto& [table, count] : c.read.byTable) {
                    while (heard != c.heard.end() && heard->first < table) ++heard;
                    if (count < 0 || table.empty()) continue;
                    std::int64_t& kind = c.byKind[static_cast<unsigned char>(table[0])];
                    kind += count;
                    if (heard != c.heard.end() && heard->first == table) kind += heard->second;
                }
                c.kindsOf = c.generation;
            }
            value = 0;
            const std::vector<std::string>& mine = watch.Tables();
            for (std::size_t i = 0; i < mine.size(); ++i) {
                if (mine[i].empty()) continue;
                bool again = false;  // a kind an earlier table of the watch named
                for (std::size_t k = 0; k < i && !again; ++k) again = !mine[k].empty() && mine[k][0] == mine[i][0];
                if (!again) value += c.byKind[static_cast<unsigned char>(mine[i][0])];
            }
        }
        if (counted != w.counted || value != w.value) changed = true;
        w.counted = counted;
        w.value = value;
    }
    if (!w.counted) {
        const std::uint64_t any = Look(dsn, false);
        if (any != w.anyChange) changed = true;
        w.anyChange = any;
    }
    if (changed) return ++*w.shared;
    return w.shared->load(std::memory_order_acquire);
}

}  // namespace

std::uint64_t OutsideChangeCount(const CString& dsn) {
    return Look(dsn, false);
}

namespace {

// The watch of a list of tables (upper case, the kin mark first, each table followed by a comma),
// as the thread found it before, else from the process's watches, made when new. Written into a
// buffer on the stack and found by its view: only a watch this thread has not asked for before
// builds text.
const TableWatch* WatchByKey(std::initializer_list<const char*> tables, bool kin,
                             const std::function<TableWatch*(std::vector<std::string>, std::size_t)>& make) {
    char buffer[256];
    std::size_t used = 0;
    std::string longKey;  // a key longer than the buffer (not met in practice)
    auto put = [&](char c) {
        if (used < sizeof buffer) {
            buffer[used++] = c;
            return;
        }
        if (longKey.empty()) longKey.assign(buffer, used);
        longKey += c;
    };
    put(kin ? '+' : '-');
    for (const char* table : tables) {
        for (const char* p = table ? table : ""; *p; ++p)
            put(*p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p);
        put(',');
    }
    const std::string_view key = longKey.empty() ? std::string_view(buffer, used) : std::string_view(longKey);
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    thread_local std::unordered_map<std::string, const TableWatch*, KeyHash, std::equal_to<>> known;
    auto mine = known.find(key);
    if (mine != known.end()) return mine->second;
    std::vector<std::string> names;
    for (const char* table : tables) names.push_back(Upper(table));
    static std::mutex lock;
    static auto* watches = new std::map<std::string, std::unique_ptr<TableWatch>, std::less<>>;  // never freed
    std::lock_guard<std::mutex> guard(lock);
    auto found = watches->find(key);
    if (found == watches->end())
        found = watches->emplace(std::string(key), std::unique_ptr<TableWatch>(make(std::move(names), watches->size() + 1)))
                    .first;
    known.emplace(std::string(key), found->second.get());
    return found->second.get();
}

// A watch a thread found before, by the addresses of its tables' names: kept only for names
// written as literals (IsFixedText), whose text at an address never changes, so the same
// addresses name the same watch without the text being read. Plain data, zero when empty.
struct WatchOfTexts {
    static constexpr std::size_t kMost = 4;
    const char* tables[kMost];
    std::size_t count;  // 0: an empty entry
    bool kin;
    const TableWatch* watch;
};

}  // namespace

const TableWatch& TableWatch::For(std::initializer_list<const char*> tables, bool kin) {
    // A thread asks again and again for the same few watches, most of them named by literals (some
    // 100 times a paycheck).
    constexpr std::size_t kByTexts = 64;  // a power of two
    thread_local WatchOfTexts byTexts[kByTexts];
    WatchOfTexts* entry = nullptr;
    if (tables.size() != 0 && tables.size() <= WatchOfTexts::kMost) {
        std::uint64_t h = kin ? 1 : 0;
        for (const char* table : tables) h = (h ^ reinterpret_cast<std::uintptr_t>(table)) * 0x9E3779B97F4A7C15ull;
        entry = &byTexts[(h >> 32) & (kByTexts - 1)];
        if (entry->count == tables.size() && entry->kin == kin) {
            std::size_t same = 0;
            for (const char* table : tables) same += table == entry->tables[same] ? 1 : 0;
            if (same == tables.size()) return *entry->watch;
        }
    }
    const TableWatch* watch = WatchByKey(tables, kin, [kin](std::vector<std::string> names, std::size_t id) {
        return new TableWatch(std::move(names), kin, id);
    });
    if (entry) {
        bool fixed = true;
        for (const char* table : tables) fixed = fixed && table && IsFixedText(table);
        if (fixed) {
            std::copy(tables.begin(), tables.end(), entry->tables);
            entry->count = tables.size();
            entry->kin = kin;
            entry->watch = watch;
        }
    }
    return *watch;
}

std::uint64_t TableWatch::OutsideChanges(const CString& dsn) const {
    return LookThrough(dsn, id_, *this);
}

namespace {

// The thread's look at a data source (Look), when it has looked.
const Watch* LookOf(const CString& dsn) {
    auto& watches = ThreadWatches();
    auto it = watches.find(std::string_view(dsn.GetString()));
    return it == watches.end() ? nullptr : &it->second;
}

}  // namespace

// Why a move can be told apart. The watch's value (LookThrough) moves with the counts read of its
// table (a counted one) or with the data source's looks (an uncounted one), with the connection,
// and with the notices other sessions' commits sent. The mark holds the first three as the thread
// saw them as OutsideChanges answered, and how many notices the session had heard; it is taken
// before the rows are read (the block's statement sent), and the rows are those of a snapshot the
// server takes once the statement reaches it, later still.
// - A commit the rows do not hold ended after that snapshot, so after the mark; the server sends
//   its notices only once it has ended, so they are heard after the mark, and are among those
//   asked about. A commit heard before the mark ended before the rows were read: they hold it.
//   Hence the notices' transaction numbers are not needed here: every notice since the mark is
//   asked about, those of commits the rows do hold too (more asked, never fewer).
// - The counts read anew (a whole read, which may take in commits whose notices are still on
//   their way, and this session's own), the connection opened anew, a look moved by anything but
//   other sessions' notices (this process's other commits, the connection's own changes): the
//   move is not told apart, the block goes stale.
// - Notices heard between OutsideChanges' answer and the mark were of commits before the read,
//   and those heard after the last answer asked about were asked about: a later move they make
//   is explained.
// Of the notices, those of the watch's table alone (an owner's notice of an uncounted table names
// no table: it is asked about by every uncounted table's watch): only a commit that wrote the
// table can have changed its rows.
TableWatch::ChangeMark TableWatch::Mark(const CString& dsn) const {
    ChangeMark m;
    if (tables_.size() != 1 || kin_) return m;
    vosk::sql::Connection* conn = ConnectionOf(dsn);
    SourceSeen* source = conn ? SourceOf(dsn.view(), false) : nullptr;
    if (!source || id_ >= source->watches.size()) return m;
    const WatchSeen& w = source->watches[id_];
    m.serial = conn->Serial();
    if (m.serial == 0 || w.serial != m.serial || source->counts.signal.serial != m.serial) return m;
    m.counted = w.counted;
    if (m.counted) {
        auto found = source->counts.read.byTable.find(tables_[0]);
        if (found == source->counts.read.byTable.end()) return m;
        m.read = found->second;
    } else {
        const Watch* look = LookOf(dsn);
        if (!look || look->signal.serial != m.serial) return m;
        m.unexplained = look->unexplained;
    }
    m.notices = vosk::sql::OthersNoticeMark(*conn);
    m.valid = m.notices.counted >= 0 && m.notices.uncounted >= 0;
    return m;
}

bool TableWatch::OnlyOwnersSince(const CString& dsn, ChangeMark* mark,
                                 const std::function<bool(const std::string& owner)>& harmless) const {
    if (!mark->valid) return false;
    vosk::sql::Connection* conn = ConnectionOf(dsn);
    if (!conn || conn->Serial() != mark->serial) return false;
    SourceSeen* source = SourceOf(dsn.view(), false);
    if (!source || id_ >= source->watches.size()) return false;
    const WatchSeen& w = source->watches[id_];
    const CountsSeen& c = source->counts;
    if (w.serial != mark->serial || c.signal.serial != mark->serial || w.counted != mark->counted) return false;
    if (mark->counted) {
        if (!c.counts) return false;
        auto found = c.read.byTable.find(tables_[0]);
        if (found == c.read.byTable.end() || found->second != mark->read) return false;
    } else {
        const Watch* look = LookOf(dsn);
        if (!look || look->signal.serial != mark->serial || look->unexplained != mark->unexplained) return false;
    }
    vosk::sql::NoticeMark now;
    if (!vosk::sql::OnlyOwnedNoticesSince(*conn, mark->notices, &now, tables_[0], mark->counted, harmless))
        return false;
    mark->notices = now;
    return true;
}

void BeforeOwnWrite(const CString& dsn) {
    Look(dsn, false);
    OwnWindow(dsn, true);
}

void AfterOwnWrite(const CString& dsn) {
    Look(dsn, true);
    OwnWindow(dsn, false);
}

namespace {

// The calling thread's writes made inside a WritesFor, latest last: which table's count each
// took, and for whom. Older ones give way (a cache asking about them reads again).
struct OwnedWrite {
    const TableCounter* table;
    std::uint64_t count;
    std::uint32_t owner;  // in `owners`
};
struct ThreadOwnedWrites {
    static constexpr std::size_t kWrites = 4096;
    std::vector<std::string> owners;  // the owners named so far; [0] is none
    std::vector<std::size_t> open;    // the WritesFor open, innermost last, by place in `owners`
    std::vector<OwnedWrite> writes;   // a ring of kWrites
    std::size_t next = 0;
    ThreadOwnedWrites() : owners(1) {}
};
ThreadOwnedWrites& TheOwnedWrites() {
    thread_local ThreadOwnedWrites owned;
    return owned;
}

void NoteOwned(const TableCounter& table, std::uint64_t count) {
    ThreadOwnedWrites& owned = TheOwnedWrites();
    if (owned.open.empty() || owned.open.back() == 0) return;
    const OwnedWrite write{&table, count, static_cast<std::uint32_t>(owned.open.back())};
    if (owned.writes.size() < ThreadOwnedWrites::kWrites)
        owned.writes.push_back(write);
    else
        owned.writes[owned.next] = write;
    owned.next = (owned.next + 1) % ThreadOwnedWrites::kWrites;
}

}  // namespace

WritesFor::WritesFor(std::string owner) {
    // (told to the database too: a server's notices of the writes name the owner)
    previous_ = vosk::sql::SetThreadWritesOwner(owner);
    ThreadOwnedWrites& owned = TheOwnedWrites();
    outer_ = owned.open.size();
    std::size_t at = 0;
    if (!owner.empty()) {
        at = static_cast<std::size_t>(std::find(owned.owners.begin(), owned.owners.end(), owner) - owned.owners.begin());
        if (at == owned.owners.size()) {
            // (names no write kept any more can go: a ring's worth of writes since they were named)
            if (owned.owners.size() > 2 * ThreadOwnedWrites::kWrites && owned.open.empty()) {
                owned.owners.resize(1);
                owned.writes.clear();
                owned.next = 0;
            }
            at = owned.owners.size();
            owned.owners.push_back(std::move(owner));
        }
    }
    owned.open.push_back(at);
}

WritesFor::~WritesFor() {
    vosk::sql::SetThreadWritesOwner(std::move(previous_));
    ThreadOwnedWrites& owned = TheOwnedWrites();
    owned.open.resize(outer_);
}

bool OnlyWritesForSince(const char* table, std::uint64_t since, std::uint64_t now,
                        const std::function<bool(const std::string& owner)>& harmless) {
    if (now == since) return true;
    if (now < since || now - since > ThreadOwnedWrites::kWrites) return false;
    const TableCounter* counter = &CounterOf(table);
    const ThreadOwnedWrites& owned = TheOwnedWrites();
    // every count in (since, now] taken by a write noted here for a harmless owner
    std::vector<bool> covered(static_cast<std::size_t>(now - since), false);
    std::size_t left = covered.size();
    for (const OwnedWrite& w : owned.writes) {
        if (w.table != counter || w.count <= since || w.count > now || covered[w.count - since - 1]) continue;
        if (!harmless(owned.owners[w.owner])) return false;
        covered[w.count - since - 1] = true;
        if (--left == 0) return true;
    }
    return false;
}

std::uint64_t TableWriteCount(const char* table) {
    return CounterOf(table).count.load(std::memory_order_acquire);
}

void NoteTableWrite(const char* table) {
    TableCounter& counter = CounterOf(table);
    counter.rowSet.fetch_add(1, std::memory_order_acq_rel);
    NoteOwned(counter, counter.count.fetch_add(1, std::memory_order_acq_rel) + 1);
}

std::uint64_t RowSetWriteCount(const char* table) {
    return CounterOf(table).rowSet.load(std::memory_order_acquire);
}

TableWrites::TableWrites(const char* table) {
    const TableCounter& counter = CounterOf(table);
    count_ = &counter.count;
    rowSet_ = &counter.rowSet;
}

void NoteRecordUpdate(const char* table, const void* record, std::string columns, bool inTransaction) {
    TableCounter& counter = CounterOf(table);
    std::uint64_t count = 0;
    {
        std::lock_guard<std::mutex> guard(counter.lock);
        count = counter.count.fetch_add(1, std::memory_order_acq_rel) + 1;
        TableCounter::Update& u = counter.updates[count % TableCounter::kUpdates];
        u.count = count;
        u.record = record;
        u.columns = std::move(columns);
        u.settled = !inTransaction;
        u.discarded = false;
    }
    NoteOwned(counter, count);
    ThreadUpdates& mine = TheThreadUpdates();
    ++mine.serial;
    if (!inTransaction) return;
    if (mine.pending.size() >= ThreadUpdates::kMaxPending) mine.pending.erase(mine.pending.begin());
    mine.pending.push_back({&counter, count, mine.serial});
}

std::uint64_t RecordUpdatesMark() {
    return TheThreadUpdates().serial;
}

void SettleRecordUpdates(std::uint64_t mark, bool committed) {
    ThreadUpdates& mine = TheThreadUpdates();
    auto first = mine.pending.begin();
    while (first != mine.pending.end() && first->serial <= mark) ++first;
    for (auto it = first; it != mine.pending.end(); ++it) {
        std::lock_guard<std::mutex> guard(it->table->lock);
        TableCounter::Update& u = it->table->updates[it->count % TableCounter::kUpdates];
        if (u.count != it->count) continue;  // long overwritten: no cache asks about it any more
        if (!committed) u.discarded = true;
        else if (!u.discarded) u.settled = true;
    }
    mine.pending.erase(first, mine.pending.end());
}

bool OnlyUpdatesSince(const char* table, std::uint64_t since, std::uint64_t now,
                      const std::function<bool(const void* record, const std::string& columns)>& unharmed) {
    if (now < since || now - since > TableCounter::kUpdates) return false;
    TableCounter& counter = CounterOf(table);
    std::lock_guard<std::mutex> guard(counter.lock);
    for (std::uint64_t c = since + 1; c <= now; ++c) {
        const TableCounter::Update& u = counter.updates[c % TableCounter::kUpdates];
        if (u.count != c || !u.settled || u.discarded || !unharmed(u.record, u.columns)) return false;
    }
    return true;
}

CString EntityTableName(IKVTEntity* entity) {
    // Every entity class of the framework derives from CKVTEntityBase beside its interfaces.
    CKVTEntityBase* base = EntityPart(entity);
    return base ? base->TableName : CString();
}

CString TableOfClass(const char* progId) {
    static std::mutex lock;
    static std::map<std::string, CString> tables;
    std::lock_guard<std::mutex> guard(lock);
    auto found = tables.find(progId);
    if (found != tables.end()) return found->second;
    CString table;
    CLSID clsid = GUID_NULL;
    IKVTEntity* prototype = nullptr;
    if (SUCCEEDED(ClassIdOf(progId, &clsid)) &&
        SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&prototype))) &&
        prototype) {
        table = EntityTableName(prototype);
        prototype->Release();
    }
    tables.emplace(progId, table);
    return table;
}

HRESULT ClassIdOf(const OLECHAR* progId, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    if (progId && *progId && *progId != u'{' && SUCCEEDED(CLSIDFromProgID(progId, clsid))) return S_OK;
    return KVTCLSIDFromString(progId, clsid);
}

namespace {

// The classes of the ProgIDs a thread found registered lately, while the registry stays as it was:
// a collection makes a record of the same class for every row it adds, each time by its ProgID.
struct KnownClass {
    std::string progId;
    CLSID clsid;
};
struct KnownClasses {
    static constexpr std::size_t kSize = 8;
    std::uint64_t stamp = 0;
    bool valid = false;
    KnownClass kept[kSize];
    std::size_t count = 0, next = 0;

    // The kept entries, emptied when the registry may have changed since they were found.
    void Check() {
        const std::uint64_t now = vosk::RegistryChangeStamp();
        if (valid && now == stamp) return;
        count = next = 0;
        stamp = now;
        valid = true;
    }
    // Newest first, the asked text measured once (a collection asks for one class again and again).
    const CLSID* Find(const char* progId) const {
        const std::string_view wanted(progId);
        for (std::size_t n = 0, i = next; n < count; ++n) {
            i = (i + kSize - 1) % kSize;
            if (std::string_view(kept[i].progId) == wanted) return &kept[i].clsid;
        }
        return nullptr;
    }
    void Keep(const char* progId, const CLSID& clsid) {
        KnownClass& k = kept[next];
        k.progId.assign(progId);
        k.clsid = clsid;
        next = (next + 1) % kSize;
        if (count < kSize) ++count;
    }
};

}  // namespace

HRESULT ClassIdOf(const char* progId, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    if (progId && *progId && *progId != '{') {
        thread_local KnownClasses known;
        known.Check();
        if (const CLSID* found = known.Find(progId)) {
            *clsid = *found;
            return S_OK;
        }
        const std::uint64_t stamp = known.stamp;
        std::u16string wide = vosk::AnsiToUtf16(progId);
        if (SUCCEEDED(CLSIDFromProgID(wide.c_str(), clsid))) {
            // Kept only when the registry did not move while it was read.
            known.Check();
            if (known.stamp == stamp) known.Keep(progId, *clsid);
            return S_OK;
        }
    }
    return KVTCLSIDFromString(progId, clsid);
}

void NoteCollectionFill() {
    g_fills.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t CollectionFillCount() {
    return g_fills.load(std::memory_order_relaxed);
}

namespace {

// A number of a batch's row as the batch writes it: at 15 significant digits, a whole number as
// an integer, as in the row's save statement written out (get_SaveChangesSQLString), which is how
// batches of new rows have always stored their figures. False for a number that is not finite,
// which no statement can write.
bool AsWrittenNumber(vosk::sql::Value* v) {
    const double d = v->AsDouble();
    if (!std::isfinite(d)) return false;
    const double written = AsWrittenReal(d);
    // A whole number's text below 1e15 has no point or exponent: it is read as an integer.
    // Set in place: a number holds no text, so nothing else of the value changes.
    if (std::fabs(written) < 1e15 && std::trunc(written) == written)
        v->SetInteger(static_cast<std::int64_t>(written));
    else
        v->SetDouble(written);
    return true;
}

// A single-row insert of the framework, "INSERT INTO t (a, b, …) VALUES (?, ?, …)" with one
// marker a column, read into its table and columns; false for any other statement.
struct SingleRowInsert {
    std::string_view table;
    std::vector<std::string_view> columns;
};

bool ReadSingleRowInsert(const vosk::sql::Connection::Statement& st, SingleRowInsert* out) {
    const std::string& text = st.text;
    if (text.compare(0, 12, "INSERT INTO ") != 0 || text.size() < 16 || text.compare(text.size() - 2, 2, "?)") != 0)
        return false;
    const std::size_t open = text.find(" (", 12);
    const std::size_t values = text.rfind(") VALUES (");
    if (open == std::string::npos || values == std::string::npos || values <= open + 2) return false;
    // The markers: "?", then ", ?" for every further column, then ")".
    const std::size_t markers = text.size() - (values + 10);
    if (st.params.empty() || markers != 3 * st.params.size() - 1) return false;
    for (std::size_t k = 0; k < st.params.size(); ++k) {
        const std::size_t at = values + 10 + 3 * k;
        if (text[at] != '?' || (k + 1 < st.params.size() && text.compare(at + 1, 2, ", ") != 0)) return false;
    }
    out->table = std::string_view(text).substr(12, open - 12);
    out->columns.clear();
    std::string_view names = std::string_view(text).substr(open + 2, values - open - 2);
    for (;;) {
        const std::size_t comma = names.find(", ");
        out->columns.push_back(names.substr(0, comma));
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 2);
    }
    return out->columns.size() == st.params.size();
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Consecutive single-row inserts into one table (new records of one class, or rows given as
// values) as one multi-row insert each, for a database server, where every statement costs the
// server its executor's set-up and its messages. Rows of one text are joined as they are; rows
// giving different columns take the union of the columns, in the order first given, and a row
// leaves a column it did not give to the column's default (DEFAULT), as its own insert would. A
// statement holds at most 1,000 rows and 2,000 values, as SQL Server takes them. The batch runs
// in one transaction whole or not at all, so one statement failing for a row takes the same
// rows back as one statement a row would; no identity is read after these (an insert numbered
// by the database stays on its own with its SCOPE_IDENTITY()).
std::vector<vosk::sql::Connection::Statement> AsMultiRowInserts(
    const std::vector<vosk::sql::Connection::Statement>& statements) {
    constexpr std::size_t kMaxRows = 1000, kMaxValues = 2000;
    std::vector<vosk::sql::Connection::Statement> out;
    out.reserve(statements.size());
    std::vector<SingleRowInsert> read(statements.size());
    std::size_t i = 0;
    while (i < statements.size()) {
        const auto& first = statements[i];
        const auto identityAfter = [&](std::size_t k) {
            return k + 1 < statements.size() && statements[k + 1].text == "SELECT SCOPE_IDENTITY()";
        };
        if (identityAfter(i) || !ReadSingleRowInsert(first, &read[i])) {
            out.push_back(first);
            ++i;
            continue;
        }
        // The run: the rows after the first into the same table, within the limits.
        std::vector<std::string_view> columns(read[i].columns.begin(), read[i].columns.end());
        std::size_t end = i + 1, values = first.params.size();
        bool oneText = true;
        while (end < statements.size() && end - i < kMaxRows && !identityAfter(end) &&
               values + statements[end].params.size() <= kMaxValues && ReadSingleRowInsert(statements[end], &read[end]) &&
               SameName(read[end].table, read[i].table)) {
            if (statements[end].text != first.text) {
                oneText = false;
                for (std::string_view c : read[end].columns) {
                    bool known = false;
                    for (std::string_view u : columns) known = known || SameName(u, c);
                    if (!known) columns.push_back(c);
                }
            }
            values += statements[end].params.size();
            ++end;
        }
        vosk::sql::Connection::Statement merged;
        if (oneText) {
            const std::string_view group = std::string_view(first.text).substr(first.text.rfind(" VALUES (") + 8);
            merged = first;
            merged.params.reserve(values);
            for (std::size_t k = i + 1; k < end; ++k) {
                merged.text.append(", ").append(group);
                merged.params.insert(merged.params.end(), statements[k].params.begin(), statements[k].params.end());
            }
        } else {
            merged.text.reserve(first.text.size() * (end - i) * 2);
            merged.text.append("INSERT INTO ").append(read[i].table).append(" (");
            for (std::size_t c = 0; c < columns.size(); ++c) merged.text.append(c ? ", " : "").append(columns[c]);
            merged.text.append(") VALUES ");
            merged.params.reserve(values);
            for (std::size_t k = i; k < end; ++k) {
                merged.text.append(k > i ? ", (" : "(");
                for (std::size_t c = 0; c < columns.size(); ++c) {
                    std::size_t at = 0;
                    while (at < read[k].columns.size() && !SameName(read[k].columns[at], columns[c])) ++at;
                    if (c) merged.text.append(", ");
                    if (at == read[k].columns.size()) {
                        merged.text.append("DEFAULT");
                    } else {
                        merged.text.push_back('?');
                        merged.params.push_back(statements[k].params[at]);
                    }
                }
                merged.text.push_back(')');
            }
        }
        out.push_back(std::move(merged));
        i = end;
    }
    return out;
}

}  // namespace

namespace {
// The rows a batch makes room for at its first: a batch mostly holds a paycheck's lines, a dozen
// or so, which then go in without the lists growing one row at a time.
constexpr std::size_t kFirstRoom = 16;
}  // namespace

HRESULT RowBatch::Add(IKVTEntity* row) {
    CKVTEntityBase* base = EntityPart(row);
    if (!base) return E_NOINTERFACE;
    vosk::sql::Connection::Statement statement;
    bool insertIdentity = false;
    HRESULT hr = base->ImplGetSaveStatement(&statement.text, &statement.params, &insertIdentity);
    if (hr != S_OK) return hr;
    for (vosk::sql::Value& v : statement.params)
        if (v.kind() == vosk::sql::Value::Kind::Double && !AsWrittenNumber(&v)) notANumber_ = true;
    if (statements_.empty()) {
        parts_.reserve(kFirstRoom);
        statements_.reserve(kFirstRoom);
    }
    parts_.push_back(Row{base, base->TableName.GetString(), insertIdentity});
    statements_.push_back(std::move(statement));
    // The number the database gave the row, read right after its insert as the record's own
    // save reads it.
    if (insertIdentity) statements_.push_back({"SELECT SCOPE_IDENTITY()", {}});
    return S_OK;
}

namespace {

// The insert text of a row given as values: the given columns (`given[i]` for `columns[i]`) and
// one marker each, or DEFAULT VALUES when none is given. The texts made are kept for the thread,
// by table, column names and choice, so that the batches of one writer make each only once (a
// handful of tables and choices make them all).
const std::string& ValuesInsertText(const char* table, const char* const* columns, const std::vector<bool>& given) {
    struct Kept {
        std::string table;
        std::vector<std::string> columns;
        std::vector<bool> given;
        std::string text;
    };
    constexpr std::size_t kMaxKept = 16;
    thread_local std::vector<Kept> kept;
    for (const Kept& k : kept) {
        if (k.given != given || k.table != table) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < given.size(); ++i) same = k.columns[i] == columns[i];
        if (same) return k.text;
    }
    std::string names, markers;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (!given[i]) continue;
        if (!names.empty()) {
            names += ", ";
            markers += ", ";
        }
        names += columns[i];
        markers += "?";
    }
    Kept made;
    made.table = table;
    made.columns.assign(columns, columns + given.size());
    made.given = given;
    made.text = names.empty() ? "INSERT INTO " + made.table + " DEFAULT VALUES"
                              : "INSERT INTO " + made.table + " (" + names + ") VALUES (" + markers + ")";
    if (kept.size() == kMaxKept) kept.erase(kept.begin());
    kept.push_back(std::move(made));
    return kept.back().text;
}

}  // namespace

void RowBatch::AddValues(const char* table, const char* const* columns, std::vector<vosk::sql::Value> values) {
    ValuesText& kept = valuesText_;
    bool same = kept.columns == columns && kept.given.size() == values.size() && kept.table == table;
    for (std::size_t i = 0; same && i < values.size(); ++i) same = kept.given[i] == !values[i].IsNull();
    if (!same) {
        std::vector<bool> given(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) given[i] = !values[i].IsNull();
        kept.text = ValuesInsertText(table, columns, given);
        kept.table = table;
        kept.columns = columns;
        kept.given = std::move(given);
    }
    // The row's values become its statement's whole, the nulls (columns left out) taken out in
    // place: only a value after a null moves.
    vosk::sql::Connection::Statement statement;
    statement.text = kept.text;
    statement.params = std::move(values);
    std::erase_if(statement.params, [](const vosk::sql::Value& v) { return v.IsNull(); });
    for (vosk::sql::Value& v : statement.params)
        if (v.kind() == vosk::sql::Value::Kind::Double && !AsWrittenNumber(&v)) notANumber_ = true;
    if (statements_.empty()) {
        parts_.reserve(kFirstRoom);
        statements_.reserve(kFirstRoom);
    }
    parts_.push_back(Row{nullptr, table, false});
    statements_.push_back(std::move(statement));
}

void RowBatch::Save(const CString& dsn) {
    if (parts_.empty()) return;
    if (notANumber_)
        throw new CDBException(SQL_ERROR, "A number that is not finite cannot be saved.", "State:22003,Native:0");
    struct OwnWrite {
        const CString& dsn;
        explicit OwnWrite(const CString& d) : dsn(d) { BeforeOwnWrite(dsn); }
        ~OwnWrite() { AfterOwnWrite(dsn); }
    } own(dsn);
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        bool counted = false;
        for (std::size_t k = 0; k < i && !counted; ++k)
            counted = strcasecmp(parts_[k].table.c_str(), parts_[i].table.c_str()) == 0;
        if (!counted) NoteTableWrite(parts_[i].table.c_str());
    }
    vosk::sql::Connection* conn = Database(dsn).GetConnection();
    if (!conn) throw new CDBException(SQL_ERROR, "The database is not open.", "State:HY000,Native:0");
    vosk::sql::BatchResult result;
    try {
        if (statements_.size() > 1 && vosk::sql::detail::IsPgConnectionText(conn->FilePath()))
            result = conn->ExecuteStatements(AsMultiRowInserts(statements_));
        else
            result = conn->ExecuteStatements(statements_);
    } catch (const vosk::sql::Error& e) {
        vosk::kvtmisc::ThrowDbException(e);
    }
    // The identities read come in the order of their rows.
    std::size_t identity = 0;
    for (const Row& part : parts_) {
        const vosk::sql::Value* id = nullptr;
        if (part.insertIdentity && identity < result.resultSets.size()) {
            const auto& rows = result.resultSets[identity++].rows;
            if (!rows.empty() && !rows[0].empty()) id = &rows[0][0];
        }
        if (part.base) part.base->ImplSavedInBatch(id);
    }
    parts_.clear();
    statements_.clear();
}

}  // namespace vosk::voskole
