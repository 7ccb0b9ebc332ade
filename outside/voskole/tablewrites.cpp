#include "outside/voskole/tablewrites.h"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "outside/kvtmisc/classid.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/internal.h"
#include "platform/com/codepage.h"
#include "platform/com/objbase.h"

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

std::atomic<std::uint64_t> g_fills{0};

// What the database file of a data source looked like when last looked at, and how often it was
// found changed by someone else.
struct FileWatch {
    std::string stamp;
    std::uint64_t outside = 0;
};

struct FileWatches {
    std::mutex lock;
    std::map<std::string, FileWatch> byDsn;
};

FileWatches& TheFileWatches() {
    static auto* watches = new FileWatches;  // never destroyed: saves may run during exit
    return *watches;
}

std::string StatText(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "-";
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}

// The database file's stamp: its write-ahead log and the file itself. Throws CDBException*.
std::string DatabaseStamp(const CString& dsn) {
    std::string path = Database(dsn).GetConnection()->FilePath();
    if (path.empty() || path == ":memory:") return {};
    return StatText(path + "-wal") + "|" + StatText(path);
}

// Looks at the file; a change since the last look counts as made outside when `own` is false.
std::uint64_t Look(const CString& dsn, bool own) {
    std::string now;
    try {
        now = DatabaseStamp(dsn);
    } catch (CException* e) {
        e->Delete();
    }
    FileWatches& w = TheFileWatches();
    std::lock_guard<std::mutex> guard(w.lock);
    FileWatch& f = w.byDsn[std::string(dsn.GetString())];
    if (now.empty()) return ++f.outside;  // cannot tell: every look is a change
    if (!own && now != f.stamp) ++f.outside;
    f.stamp = now;
    return f.outside;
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
    return TheCounters().Of(table).load(std::memory_order_acquire);
}

void NoteTableWrite(const char* table) {
    TheCounters().Of(table).fetch_add(1, std::memory_order_acq_rel);
}

CString EntityTableName(IKVTEntity* entity) {
    // Every entity class of the framework derives from CKVTEntityBase beside its interfaces.
    auto* base = entity ? dynamic_cast<CKVTEntityBase*>(entity) : nullptr;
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

}  // namespace vosk::voskole
