#include "platform/registry/registry.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry/home.h"
#include "platform/registry/text.h"
#include "platform/registry/tree.h"

using vosk::registry::Key;
using vosk::registry::Tree;
using vosk::registry::Value;

namespace {

void NoteRegistryWrite();

constexpr std::size_t kMaxKeyNameLength = 255;

// Identifies one version of the registry file. The file is only ever replaced, never rewritten in
// place, and the store keeps the version it has read open, so the inode of a version cannot be
// reused while the store still compares against it.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    static FileStamp Of(const struct stat& st) {
        return {st.st_dev, st.st_ino, st.st_size,
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    bool operator==(const FileStamp&) const = default;
};

struct Handle {
    int root = 0;
    std::vector<std::string> path;  // names below the root, UTF-8
    REGSAM sam = 0;
};

std::string DirectoryOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The registry of this process: the tree as last read from (or written to) the file, the lock of
// the file, and the open key handles. One recursive mutex guards it all.
class Store {
public:
    static Store& Get() {
        // Never destroyed: registry calls may come from other libraries' destructors at exit.
        static Store* store = [] {
            auto* s = new Store;
            // No other thread may be inside the store while the process forks. The child's copy of
            // the mutex still names the parent's thread as its owner, so the child starts a new one.
            pthread_atfork([] { Get().mu.lock(); }, [] { Get().mu.unlock(); },
                           [] { new (&Get().mu) std::recursive_mutex(); });
            return s;
        }();
        return *store;
    }

    std::recursive_mutex mu;
    Tree tree;
    std::unordered_map<std::uintptr_t, Handle> handles;
    std::uintptr_t nextHandle = 0x1000;

    // Brings the tree up to the file's last committed version.
    LONG Refresh() {
        if (batchDepth > 0) return batchResult;
        std::string p = vosk::RegistryFilePath();
        if (p != path) {
            Forget();
            path = p;
        }
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return Report(ERROR_CANTREAD, "cannot read", errno);
            if (!known || fileExists) {
                Forget();
                known = true;
            }
            return ERROR_SUCCESS;
        }
        if (known && fileExists && FileStamp::Of(st) == stamp) return bad ? ERROR_BADDB : ERROR_SUCCESS;
        return Load();
    }

    // Takes the file lock and refreshes: what a write reads and changes is the latest version.
    LONG BeginWrite() {
        LONG rc = LockFile();
        if (rc != ERROR_SUCCESS) return rc;
        rc = Refresh();
        if (rc != ERROR_SUCCESS) UnlockFile();
        return rc;
    }

    // Writes the tree when the operation changed it (at the end of the batch inside a batch) and
    // releases the file lock.
    LONG EndWrite(bool changed) {
        LONG rc = ERROR_SUCCESS;
        if (changed) {
            if (batchDepth > 0)
                batchDirty = true;
            else
                rc = Save();
        }
        UnlockFile();
        return rc;
    }

    LONG BeginBatch() {
        LONG rc = ERROR_SUCCESS;
        if (batchDepth == 0) {
            rc = BeginWrite();
            batchResult = rc;
            batchDirty = false;
        }
        ++batchDepth;
        return rc;
    }

    LONG EndBatch() {
        if (--batchDepth > 0) return ERROR_SUCCESS;
        LONG rc = batchResult;
        if (rc == ERROR_SUCCESS) {
            if (batchDirty) rc = Save();
            UnlockFile();
        }
        batchDirty = false;
        batchResult = ERROR_SUCCESS;
        return rc;
    }

private:
    Store() = default;

    // Drops what is known of the file; the next Refresh reads it again.
    void Forget() {
        tree.Clear();
        if (pinnedFd >= 0) close(pinnedFd);
        pinnedFd = -1;
        known = fileExists = bad = false;
        stamp = {};
    }

    LONG Report(LONG rc, const char* what, int err) {
        std::fprintf(stderr, "registry: %s %s: %s\n", what, path.c_str(), std::strerror(err));
        return rc;
    }

    LONG Load() {
        Forget();
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) {  // replaced and removed meanwhile: no registry at all
                known = true;
                return ERROR_SUCCESS;
            }
            return Report(ERROR_CANTREAD, "cannot open", errno);
        }
        struct stat st {};
        std::string text;
        if (fstat(fd, &st) != 0) {
            int err = errno;
            close(fd);
            return Report(ERROR_CANTREAD, "cannot read", err);
        }
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            ssize_t n = pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                int err = n < 0 ? errno : EIO;
                close(fd);
                return Report(ERROR_CANTREAD, "cannot read", err);
            }
            got += static_cast<std::size_t>(n);
        }
        pinnedFd = fd;
        stamp = FileStamp::Of(st);
        known = fileExists = true;
        int line = 0;
        std::string error;
        if (!vosk::registry::Parse(text, &tree, &line, &error)) {
            tree.Clear();
            bad = true;
            std::fprintf(stderr,
                         "registry: %s, line %d: %s. The registry file is damaged; it is left as it is "
                         "and nothing is written to it until it is repaired or removed.\n",
                         path.c_str(), line, error.c_str());
            return ERROR_BADDB;
        }
        return ERROR_SUCCESS;
    }

    LONG Save() {
        std::string text = vosk::registry::Serialize(tree);
        std::string tmp = path + ".tmp." + std::to_string(getpid());
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        int err = 0;
        struct stat st {};
        if (fd < 0) {
            err = errno;
        } else {
            std::size_t done = 0;
            while (done < text.size()) {
                ssize_t n = write(fd, text.data() + done, text.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    err = n < 0 ? errno : EIO;
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            // The data must be on disk before the new name is, or a crash could leave an empty file.
            if (!err && fdatasync(fd) != 0) err = errno;
            if (!err && fstat(fd, &st) != 0) err = errno;
            if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
        }
        if (err) {
            if (fd >= 0) close(fd);
            unlink(tmp.c_str());
            // The tree holds a change the file does not: read the file again next time.
            Forget();
            return Report(ERROR_CANTWRITE, "cannot write", err);
        }
        if (pinnedFd >= 0) close(pinnedFd);
        pinnedFd = fd;
        stamp = FileStamp::Of(st);
        known = fileExists = true;
        bad = false;
        NoteRegistryWrite();
        return ERROR_SUCCESS;
    }

    LONG LockFile() {
        pid_t pid = getpid();
        if (lockPid != pid) {
            // A child after fork shares the parent's open lock file, and flock does not tell the two
            // apart: the child needs a lock file of its own.
            if (lockFd >= 0) close(lockFd);
            lockFd = -1;
            lockDepth = 0;
            lockPid = pid;
        }
        if (lockDepth > 0) {
            ++lockDepth;
            return ERROR_SUCCESS;
        }
        std::string lp = DirectoryOf(vosk::RegistryFilePath()) + "/registry.lock";
        if (lockFd >= 0 && lp != lockPath) {
            close(lockFd);
            lockFd = -1;
        }
        if (lockFd < 0) {
            lockFd = open(lp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (lockFd < 0) {
                int err = errno;
                std::fprintf(stderr, "registry: cannot open the lock file %s: %s\n", lp.c_str(),
                             std::strerror(err));
                return ERROR_CANTWRITE;
            }
            lockPath = lp;
        }
        while (flock(lockFd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            int err = errno;
            std::fprintf(stderr, "registry: cannot lock %s: %s\n", lp.c_str(), std::strerror(err));
            return ERROR_CANTWRITE;
        }
        lockDepth = 1;
        return ERROR_SUCCESS;
    }

    void UnlockFile() {
        if (lockDepth > 0 && --lockDepth == 0) flock(lockFd, LOCK_UN);
    }

    std::string path;
    bool known = false;       // the tree reflects the file as stamped (or its absence)
    bool fileExists = false;  // there is a file (stamp and pinnedFd describe it)
    bool bad = false;         // the file does not parse; the tree is empty
    FileStamp stamp;
    int pinnedFd = -1;

    std::string lockPath;
    int lockFd = -1;
    pid_t lockPid = 0;
    int lockDepth = 0;

    int batchDepth = 0;
    bool batchDirty = false;
    LONG batchResult = ERROR_SUCCESS;
};

// ------------------------------------------------------------------------------------------
// Handles and paths
// ------------------------------------------------------------------------------------------

int PredefinedRoot(HKEY h) {
    auto v = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(h));
    if (v >= static_cast<std::int32_t>(0x80000000u) && v <= static_cast<std::int32_t>(0x80000003u))
        return static_cast<int>(v - static_cast<std::int32_t>(0x80000000u));
    return -1;
}

REGSAM EffectiveAccess(REGSAM sam) {
    return (sam & MAXIMUM_ALLOWED) ? KEY_ALL_ACCESS : sam;
}

LONG ResolveHandle(Store& s, HKEY h, Handle* out) {
    int root = PredefinedRoot(h);
    if (root >= 0) {
        *out = Handle{root, {}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == s.handles.end()) return ERROR_INVALID_HANDLE;
    *out = it->second;
    return ERROR_SUCCESS;
}

HKEY NewHandle(Store& s, Handle h) {
    std::uintptr_t id = s.nextHandle;
    s.nextHandle += 4;
    s.handles.emplace(id, std::move(h));
    return reinterpret_cast<HKEY>(id);
}

// Splits a subkey path into names. A trailing backslash is allowed; a leading one or an empty
// name between two is not. Names with control characters are refused: the file keeps one key per
// line.
LONG SplitPath(std::string_view subKey, std::vector<std::string>* names) {
    names->clear();
    if (subKey.empty()) return ERROR_SUCCESS;
    if (subKey.back() == '\\') subKey.remove_suffix(1);
    if (subKey.empty() || subKey.front() == '\\') return ERROR_BAD_PATHNAME;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = subKey.find('\\', start);
        std::string_view name = subKey.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (name.empty()) return ERROR_BAD_PATHNAME;
        if (vosk::registry::Utf16Length(name) > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
        for (char c : name)
            if (static_cast<unsigned char>(c) < 0x20) return ERROR_INVALID_PARAMETER;
        names->emplace_back(name);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return ERROR_SUCCESS;
}

Key* Walk(Tree& tree, int root, const std::vector<std::string>& path, std::size_t count) {
    Key* k = &tree.roots[root];
    for (std::size_t i = 0; i < count && k; ++i) k = k->FindSubkey(path[i]);
    return k;
}

Key* FindKey(Tree& tree, const Handle& h) {
    return Walk(tree, h.root, h.path, h.path.size());
}

// The handle's key, when it was opened with every right of `need`. The store's lock is held.
LONG ResolveForAccess(Store& s, HKEY hKey, REGSAM need, Handle* h) {
    LONG rc = ResolveHandle(s, hKey, h);
    if (rc != ERROR_SUCCESS) return rc;
    return (h->sam & need) == need ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Runs f(key, handle) on the current tree for a read.
template <class F>
LONG ReadKey(HKEY hKey, REGSAM need, F&& f) {
    Store& s = Store::Get();
    std::lock_guard lock(s.mu);
    Handle h;
    LONG rc = ResolveForAccess(s, hKey, need, &h);
    if (rc != ERROR_SUCCESS) return rc;
    rc = s.Refresh();
    if (rc != ERROR_SUCCESS) return rc;
    Key* key = FindKey(s.tree, h);
    if (!key) return ERROR_KEY_DELETED;
    return f(*key, h);
}

// Runs f(key, handle, changed) on the latest tree under the file lock, then saves it if changed.
template <class F>
LONG WriteKey(HKEY hKey, REGSAM need, F&& f) {
    Store& s = Store::Get();
    std::lock_guard lock(s.mu);
    Handle h;
    LONG rc = ResolveForAccess(s, hKey, need, &h);
    if (rc != ERROR_SUCCESS) return rc;
    rc = s.BeginWrite();
    if (rc != ERROR_SUCCESS) return rc;
    bool changed = false;
    Key* key = FindKey(s.tree, h);
    rc = key ? f(*key, h, changed) : ERROR_KEY_DELETED;
    LONG saved = s.EndWrite(changed);
    return rc != ERROR_SUCCESS ? rc : saved;
}

// ------------------------------------------------------------------------------------------
// The operations, on UTF-8 names
// ------------------------------------------------------------------------------------------

LONG CreateKey(HKEY hKey, std::string_view subKey, REGSAM sam, PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    std::vector<std::string> names;
    LONG rc = SplitPath(subKey, &names);
    if (rc != ERROR_SUCCESS) return rc;
    Store& s = Store::Get();
    std::lock_guard lock(s.mu);
    Handle opened;
    rc = WriteKey(hKey, 0, [&](Key& parent, const Handle& h, bool& changed) {
        Key* k = &parent;
        std::size_t existing = 0;
        while (existing < names.size() && k->FindSubkey(names[existing]))
            k = k->FindSubkey(names[existing++]);
        if (existing < names.size() && !(h.sam & KEY_CREATE_SUB_KEY))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        for (std::size_t i = existing; i < names.size(); ++i) k = k->AddSubkey(names[i]);
        changed = existing < names.size();
        if (disposition) *disposition = changed ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        opened.root = h.root;
        opened.path = h.path;
        // Keep the spelling stored in the tree for names that already existed.
        Key* walk = &parent;
        for (const std::string& n : names) {
            walk = walk->FindSubkey(n);
            opened.path.push_back(walk->name);
        }
        opened.sam = EffectiveAccess(sam);
        return static_cast<LONG>(ERROR_SUCCESS);
    });
    if (rc == ERROR_SUCCESS) *result = NewHandle(s, std::move(opened));
    return rc;
}

LONG OpenKey(HKEY hKey, std::string_view subKey, REGSAM sam, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::string> names;
    LONG rc = SplitPath(subKey, &names);
    if (rc != ERROR_SUCCESS) return rc == ERROR_BAD_PATHNAME ? ERROR_FILE_NOT_FOUND : rc;
    Store& s = Store::Get();
    std::lock_guard lock(s.mu);
    Handle opened;
    rc = ReadKey(hKey, 0, [&](Key& parent, const Handle& h) {
        Key* k = &parent;
        opened.root = h.root;
        opened.path = h.path;
        for (const std::string& n : names) {
            k = k->FindSubkey(n);
            if (!k) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
            opened.path.push_back(k->name);
        }
        opened.sam = EffectiveAccess(sam);
        return static_cast<LONG>(ERROR_SUCCESS);
    });
    if (rc == ERROR_SUCCESS) *result = NewHandle(s, std::move(opened));
    return rc;
}

LONG SetValue(HKEY hKey, std::string name, DWORD type, std::vector<BYTE> data) {
    return WriteKey(hKey, KEY_SET_VALUE, [&](Key& key, const Handle&, bool& changed) {
        Value* v = key.FindValue(name);
        if (!v) {
            key.values.push_back(Value{std::move(name), type, {}});
            v = &key.values.back();
        }
        changed = true;
        v->type = type;
        v->data = std::move(data);
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG GetValue(HKEY hKey, const std::string& name, Value* out) {
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](Key& key, const Handle&) {
        Value* v = key.FindValue(name);
        if (!v) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        *out = *v;
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG GetValueAt(HKEY hKey, DWORD index, Value* out) {
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](Key& key, const Handle&) {
        if (index >= key.values.size()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
        *out = key.values[index];
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG GetSubkeyNameAt(HKEY hKey, DWORD index, std::string* out) {
    return ReadKey(hKey, KEY_ENUMERATE_SUB_KEYS, [&](Key& key, const Handle&) {
        if (index >= key.subkeys.size()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
        auto it = key.subkeys.begin();
        std::advance(it, index);
        *out = it->second->name;
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG DeleteKey(HKEY hKey, std::string_view subKey, bool tree, bool keepSelf) {
    std::vector<std::string> names;
    LONG rc = SplitPath(subKey, &names);
    if (rc != ERROR_SUCCESS) return rc == ERROR_BAD_PATHNAME ? ERROR_FILE_NOT_FOUND : rc;
    return WriteKey(hKey, 0, [&](Key& base, const Handle& h, bool& changed) {
        if (keepSelf) {
            changed = !base.values.empty() || !base.subkeys.empty();
            base.values.clear();
            base.subkeys.clear();
            return static_cast<LONG>(ERROR_SUCCESS);
        }
        std::vector<std::string> full = h.path;
        full.insert(full.end(), names.begin(), names.end());
        if (full.empty()) return static_cast<LONG>(ERROR_ACCESS_DENIED);  // a root
        Key* parent = Walk(Store::Get().tree, h.root, full, full.size() - 1);
        Key* target = parent ? parent->FindSubkey(full.back()) : nullptr;
        if (!target) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        if (!tree && !target->subkeys.empty()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
        parent->subkeys.erase(vosk::registry::FoldCase(full.back()));
        changed = true;
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG DeleteValue(HKEY hKey, const std::string& name) {
    return WriteKey(hKey, KEY_SET_VALUE, [&](Key& key, const Handle&, bool& changed) {
        Value* v = key.FindValue(name);
        if (!v) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        key.values.erase(key.values.begin() + (v - key.values.data()));
        changed = true;
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

// ------------------------------------------------------------------------------------------
// The A and W faces
// ------------------------------------------------------------------------------------------

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::string FromA(LPCSTR s) {
    return s ? vosk::registry::AnsiToUtf8(s) : std::string();
}
std::string FromW(LPCWSTR s) {
    return s ? vosk::registry::Utf16ToUtf8(std::u16string_view(s)) : std::string();
}

std::u16string UnitsOf(const std::vector<BYTE>& data) {
    std::u16string units(data.size() / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * 2);
    return units;
}

// The bytes a value shows through the A calls: texts in Windows-1252.
std::vector<BYTE> AnsiData(const Value& v) {
    if (!IsStringType(v.type)) return v.data;
    std::string text = vosk::registry::Utf16ToAnsi(UnitsOf(v.data));
    return std::vector<BYTE>(text.begin(), text.end());
}

std::vector<BYTE> DataFromA(DWORD type, const BYTE* data, DWORD cb) {
    if (!data || cb == 0) return {};
    if (!IsStringType(type)) return std::vector<BYTE>(data, data + cb);
    std::u16string units =
        vosk::registry::AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(data), cb));
    std::vector<BYTE> bytes(units.size() * 2);
    std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

// The size protocol of the value-reading calls.
LONG Deliver(const std::vector<BYTE>& bytes, DWORD type, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    if (lpType) *lpType = type;
    if (!lpcbData) return ERROR_SUCCESS;
    auto need = static_cast<DWORD>(bytes.size());
    if (lpData) {
        if (*lpcbData < need) {
            *lpcbData = need;
            return ERROR_MORE_DATA;
        }
        if (need) std::memcpy(lpData, bytes.data(), need);
    }
    *lpcbData = need;
    return ERROR_SUCCESS;
}

template <class Ch>
LONG DeliverName(const std::basic_string<Ch>& name, Ch* buffer, LPDWORD cch) {
    if (!buffer || !cch) return ERROR_INVALID_PARAMETER;
    if (*cch < name.size() + 1) return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = Ch(0);
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

void ZeroTime(PFILETIME ft) {
    if (ft) *ft = FILETIME{0, 0};
}

template <class Ch>
LONG EmptyClass(Ch* cls, LPDWORD cch) {
    if (cls && cch && *cch > 0) cls[0] = Ch(0);
    if (cch) *cch = 0;
    return ERROR_SUCCESS;
}

template <bool Wide>
LONG QueryInfo(HKEY hKey, LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
               LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
               LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    auto length = [](const std::string& utf8) -> DWORD {
        return static_cast<DWORD>(Wide ? vosk::registry::Utf16Length(utf8)
                                       : vosk::registry::Utf8ToAnsi(utf8).size());
    };
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](Key& key, const Handle&) {
        DWORD maxSub = 0, maxName = 0, maxData = 0;
        for (const auto& [folded, sub] : key.subkeys) maxSub = std::max(maxSub, length(sub->name));
        for (const Value& v : key.values) {
            maxName = std::max(maxName, length(v.name));
            maxData = std::max(maxData, static_cast<DWORD>(Wide ? v.data.size() : AnsiData(v).size()));
        }
        if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(key.subkeys.size());
        if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSub;
        if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
        if (lpcValues) *lpcValues = static_cast<DWORD>(key.values.size());
        if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
        if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
        if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
        ZeroTime(lpftLastWriteTime);
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}


// ------------------------------------------------------------------------------ change stamp

// What RegistryChangeStamp watches: the home it last saw, the home's shared write count (mapped
// from registry.gen) and the registry file's status when last looked at.
struct ChangeWatch {
    std::mutex mu;
    std::string home;
    std::uint64_t* shared = nullptr;  // the mapped count; null when it could not be mapped
    std::uint64_t local = 0;          // moves on a change of home, an own write, a replaced file
    std::chrono::nanoseconds lastLook{};  // on the coarse monotonic clock (Now)
    FileStamp seen{};
    bool seenExists = false;
    std::uint64_t homeVersion = 0;  // RuntimeHomeVersion when home was last taken
    bool homeKnown = false;
    // The environment when the home was last taken: while it stands the home cannot have moved,
    // and the home's own watch (and its lock) is not asked.
    vosk::EnvironmentSnapshot environment;

    static ChangeWatch& Get() {
        static auto* watch = new ChangeWatch;  // never destroyed, like the store
        return *watch;
    }

    // The monotonic clock to a few milliseconds, which is all a look once a second needs: the
    // kernel's coarse clock is read without asking the time source.
    static std::chrono::nanoseconds Now() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }

    // Maps <home>/registry.gen (made when missing). Call with mu held.
    void MapHome(const std::string& h) {
        if (shared) munmap(shared, sizeof(std::uint64_t));
        shared = nullptr;
        home = h;
        ++local;
        lastLook = {};
        vosk::MakeDirectories(h);
        int fd = open((h + "/registry.gen").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return;
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(std::uint64_t)))
            (void)!ftruncate(fd, sizeof(std::uint64_t));
        void* m = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (m != MAP_FAILED) shared = static_cast<std::uint64_t*>(m);
    }

    std::uint64_t Take() {
        std::lock_guard<std::mutex> lock(mu);
        // The home's path is taken again only when it may have moved.
        if (!environment.Same()) {
            environment.Take();
            const std::uint64_t version = vosk::RuntimeHomeVersion();
            if (!homeKnown || version != homeVersion) {
                std::string h = vosk::RuntimeHomePath();
                homeVersion = version;
                homeKnown = true;
                if (h != home) MapHome(h);
            }
        }
        const auto now = Now();
        if (!shared && now - lastLook > std::chrono::seconds(1)) MapHome(home);
        if (now - lastLook >= std::chrono::seconds(1)) {
            // A file put in place by other means than a registry write is seen within a second.
            lastLook = now;
            struct stat st {};
            bool exists = stat((home + "/registry.txt").c_str(), &st) == 0;
            FileStamp f = exists ? FileStamp::Of(st) : FileStamp{};
            if (exists != seenExists || !(f == seen)) ++local;
            seenExists = exists;
            seen = f;
        }
        // Without the shared count every take is a change: nothing may be kept.
        if (!shared) return ++local << 32;
        return (local << 40) ^ __atomic_load_n(shared, __ATOMIC_ACQUIRE);
    }

    // Counts a write of this process, where every process of the home sees it.
    void Wrote() {
        std::lock_guard<std::mutex> lock(mu);
        std::string h = vosk::RuntimeHomePath();
        if (h != home || !shared) MapHome(h);
        ++local;
        if (shared) __atomic_add_fetch(shared, 1, __ATOMIC_ACQ_REL);
    }
};

void NoteRegistryWrite() {
    ChangeWatch::Get().Wrote();
}

}  // namespace

namespace vosk {

std::uint64_t RegistryChangeStamp() {
    return ChangeWatch::Get().Take();
}

std::string RegistryFilePath() {
    return RuntimeHome() + "/registry.txt";
}

RegistryWriteBatch::RegistryWriteBatch() {
    Store& s = Store::Get();
    s.mu.lock();
    s.BeginBatch();
}

RegistryWriteBatch::~RegistryWriteBatch() {
    Commit();
}

LONG RegistryWriteBatch::Commit() {
    if (!open_) return ERROR_SUCCESS;
    open_ = false;
    Store& s = Store::Get();
    LONG rc = s.EndBatch();
    s.mu.unlock();
    return rc;
}

}  // namespace vosk

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                     const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    return CreateKey(hKey, FromA(lpSubKey), samDesired, phkResult, lpdwDisposition);
}
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                     const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    return CreateKey(hKey, FromW(lpSubKey), samDesired, phkResult, lpdwDisposition);
}
LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return CreateKey(hKey, FromA(lpSubKey), KEY_ALL_ACCESS, phkResult, nullptr);
}
LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    return CreateKey(hKey, FromW(lpSubKey), KEY_ALL_ACCESS, phkResult, nullptr);
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return OpenKey(hKey, FromA(lpSubKey), samDesired, phkResult);
}
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return OpenKey(hKey, FromW(lpSubKey), samDesired, phkResult);
}
LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return OpenKey(hKey, FromA(lpSubKey), MAXIMUM_ALLOWED, phkResult);
}
LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    return OpenKey(hKey, FromW(lpSubKey), MAXIMUM_ALLOWED, phkResult);
}

LONG RegCloseKey(HKEY hKey) {
    if (PredefinedRoot(hKey) >= 0) return ERROR_SUCCESS;
    Store& s = Store::Get();
    std::lock_guard lock(s.mu);
    return s.handles.erase(reinterpret_cast<std::uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegFlushKey(HKEY hKey) {
    Store& s = Store::Get();
    std::lock_guard lock(s.mu);
    Handle h;
    return ResolveHandle(s, hKey, &h);
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    return SetValue(hKey, FromA(lpValueName), dwType, DataFromA(dwType, lpData, cbData));
}
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    return SetValue(hKey, FromW(lpValueName), dwType,
                    lpData ? std::vector<BYTE>(lpData, lpData + cbData) : std::vector<BYTE>());
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    Value v;
    LONG rc = GetValue(hKey, FromA(lpValueName), &v);
    return rc != ERROR_SUCCESS ? rc : Deliver(AnsiData(v), v.type, lpType, lpData, lpcbData);
}
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    Value v;
    LONG rc = GetValue(hKey, FromW(lpValueName), &v);
    return rc != ERROR_SUCCESS ? rc : Deliver(v.data, v.type, lpType, lpData, lpcbData);
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    std::string name;
    LONG rc = GetSubkeyNameAt(hKey, dwIndex, &name);
    if (rc != ERROR_SUCCESS) return rc;
    rc = DeliverName(vosk::registry::Utf8ToAnsi(name), lpName, lpcchName);
    if (rc != ERROR_SUCCESS) return rc;
    EmptyClass(lpClass, lpcchClass);
    ZeroTime(lpftLastWriteTime);
    return ERROR_SUCCESS;
}
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    std::string name;
    LONG rc = GetSubkeyNameAt(hKey, dwIndex, &name);
    if (rc != ERROR_SUCCESS) return rc;
    rc = DeliverName(vosk::registry::Utf8ToUtf16(name), lpName, lpcchName);
    if (rc != ERROR_SUCCESS) return rc;
    EmptyClass(lpClass, lpcchClass);
    ZeroTime(lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    Value v;
    LONG rc = GetValueAt(hKey, dwIndex, &v);
    if (rc != ERROR_SUCCESS) return rc;
    rc = DeliverName(vosk::registry::Utf8ToAnsi(v.name), lpValueName, lpcchValueName);
    if (rc != ERROR_SUCCESS) return rc;
    return Deliver(AnsiData(v), v.type, lpType, lpData, lpcbData);
}
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    Value v;
    LONG rc = GetValueAt(hKey, dwIndex, &v);
    if (rc != ERROR_SUCCESS) return rc;
    rc = DeliverName(vosk::registry::Utf8ToUtf16(v.name), lpValueName, lpcchValueName);
    if (rc != ERROR_SUCCESS) return rc;
    return Deliver(v.data, v.type, lpType, lpData, lpcbData);
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    return DeleteKey(hKey, FromA(lpSubKey), false, false);
}
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    return DeleteKey(hKey, FromW(lpSubKey), false, false);
}
LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
    return DeleteKey(hKey, FromA(lpSubKey), true, !lpSubKey || !*lpSubKey);
}
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    return DeleteKey(hKey, FromW(lpSubKey), true, !lpSubKey || !*lpSubKey);
}
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    return DeleteValue(hKey, FromA(lpValueName));
}
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return DeleteValue(hKey, FromW(lpValueName));
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime) {
    LONG rc =
        QueryInfo<false>(hKey, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen,
                         lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime);
    if (rc == ERROR_SUCCESS) EmptyClass(lpClass, lpcchClass);
    return rc;
}
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime) {
    LONG rc =
        QueryInfo<true>(hKey, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen,
                        lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime);
    if (rc == ERROR_SUCCESS) EmptyClass(lpClass, lpcchClass);
    return rc;
}
