// Class creation: finding a class's server in the registry, loading it once, asking it for the
// class object; class objects registered by the process; task memory; apartment counts.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/com/codepage.h"
#include "platform/com/objbase.h"
#include "platform/registry/registry.h"

namespace {

thread_local std::string tlsActivationError;

HRESULT Fail(HRESULT hr, std::string why) {
    if (const char* debug = std::getenv("VOSK_DEBUG"); debug && *debug)
        std::fprintf(stderr, "com: %s (0x%08X)\n", why.c_str(), static_cast<unsigned>(hr));
    tlsActivationError = std::move(why);
    return hr;
}

HRESULT Succeed(HRESULT hr) {
    tlsActivationError.clear();
    return hr;
}

// Replaces %NAME% by the environment variable's value; names that are not set stay as written.
std::u16string ExpandEnvironment(const std::u16string& text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t open = text.find(u'%', i);
        std::size_t close = open == std::u16string::npos ? open : text.find(u'%', open + 1);
        if (close == std::u16string::npos) break;
        out += text.substr(i, open - i);
        std::string name = vosk::Utf16ToUtf8(text.substr(open + 1, close - open - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value)
            out += vosk::Utf8ToUtf16(value);
        else
            out += text.substr(open, close - open + 1);
        i = close + 1;
    }
    out += text.substr(i);
    return out;
}

// A string value (null name: the default value) of HKEY_CLASSES_ROOT\path. False when the key or
// the value is missing or not a string.
bool ReadClassesString(const std::u16string& path, const char16_t* name, std::u16string* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    std::vector<BYTE> buf(512);
    DWORD type = 0, cb = 0;
    LONG rc;
    do {
        cb = static_cast<DWORD>(buf.size());
        rc = RegQueryValueExW(key, name, nullptr, &type, buf.data(), &cb);
        if (rc == ERROR_MORE_DATA) buf.resize(cb);
    } while (rc == ERROR_MORE_DATA);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    std::u16string text(cb / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), buf.data(), text.size() * 2);
    if (std::size_t zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
    *out = type == REG_EXPAND_SZ ? ExpandEnvironment(text) : text;
    return true;
}

bool KeyExists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

HRESULT CopyToTaskMemory(const std::u16string& text, LPOLESTR* out) {
    auto* p = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!p) return E_OUTOFMEMORY;
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    *out = p;
    return S_OK;
}

// ------------------------------------------------------------------------------------------
// Loaded servers
// ------------------------------------------------------------------------------------------

struct Library {
    void* handle = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
    // Since when the server has said it may be unloaded, with no class object asked of it since.
    std::optional<std::chrono::steady_clock::time_point> idleSince;
};

// A class's 16 bytes as two words, mixed: the key of the classes created lately.
struct GuidHash {
    std::size_t operator()(const GUID& g) const {
        std::uint64_t lo = 0, hi = 0;
        std::memcpy(&lo, &g, sizeof lo);
        std::memcpy(&hi, reinterpret_cast<const unsigned char*>(&g) + sizeof lo, sizeof hi);
        return static_cast<std::size_t>((lo ^ (hi >> 7)) * 0x9E3779B97F4A7C15ull ^ hi);
    }
};

// The servers loaded, by their real path: each is loaded once however many of its classes are
// created. The mutex is held while a server's exports run, so that no library is unloaded under a
// caller; it is recursive because a server may create other objects while it is asked.
struct Libraries {
    std::recursive_mutex mu;
    std::map<std::string, Library> byPath;
    // The loaded server of each class created from one, while the registry's change stamp stays
    // at serversStamp: a record made again and again (a collection makes one for every row it
    // adds) goes straight to its server's DllGetClassObject, with no registry read, no text of
    // its path and no lookup of the library by it. Emptied when a server is unloaded.
    std::unordered_map<GUID, Library*, GuidHash> serverOfClass;
    std::uint64_t serversStamp = 0;
};

Libraries& LoadedLibraries() {
    static auto* libraries = new Libraries;  // never destroyed: servers may be asked during exit
    return *libraries;
}

// Loads the library at path (once) and keeps it in the table. Call with the table locked.
HRESULT LoadServer(Libraries& libs, const std::string& path, Library** out, std::string* resolvedKey = nullptr) {
    char resolved[PATH_MAX];
    std::string key = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    if (resolvedKey) *resolvedKey = key;
    auto it = libs.byPath.find(key);
    if (it != libs.byPath.end()) {
        *out = &it->second;
        return S_OK;
    }
    dlerror();
    void* handle = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return Fail(CO_E_DLLNOTFOUND,
                    "cannot load the server " + path + ": " + (why ? why : "unknown error"));
    }
    auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(handle, "DllGetClassObject"));
    if (!get) {
        dlclose(handle);
        return Fail(CO_E_ERRORINDLL, "the server " + path + " does not export DllGetClassObject");
    }
    Library lib;
    lib.handle = handle;
    lib.getClassObject = get;
    lib.canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(handle, "DllCanUnloadNow"));
    *out = &libs.byPath.emplace(key, lib).first->second;
    return S_OK;
}

// ------------------------------------------------------------------------------------------
// What was read from the registry
// ------------------------------------------------------------------------------------------

// The server path of each class and the class of each ProgID, as last read from the registry,
// kept while the registry's change stamp stays where it was: creating a class whose server is
// loaded then costs no registry read, no file status and no path resolution.
// Classes are found by their GUID's words, ProgIDs by the caller's text as it stands: a creation
// that finds its class here makes no text of either.
// ProgIDs share long beginnings ("VoskCompany.C..."): found by hash, not by ordered comparison.
struct ProgIdHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
};
struct ProgIdEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const { return a == b; }
};
struct ClassCache {
    std::mutex mu;
    std::uint64_t stamp = 0;
    bool valid = false;
    std::unordered_map<GUID, std::string, GuidHash> serverOf;  // CLSID -> the server's resolved path
    std::unordered_map<std::u16string, CLSID, ProgIdHash, ProgIdEqual> classOf;  // ProgID as given -> CLSID
    // CLSID -> its ProgID; empty for a class the registry names none for (asked again and again
    // when a class without one reports errors)
    std::unordered_map<GUID, std::u16string, GuidHash> progIdOf;

    static ClassCache& Get() {
        static auto* cache = new ClassCache;  // never destroyed, like the library table
        return *cache;
    }
    // Empties the cache when the registry may have changed. Call with mu held.
    void Check() {
        std::uint64_t now = vosk::RegistryChangeStamp();
        if (valid && now == stamp) return;
        serverOf.clear();
        classOf.clear();
        progIdOf.clear();
        stamp = now;
        valid = true;
    }
};

// Notes that lib served rclsid for a class cache that stood at stamp when the server was found,
// for the next creation of the class while the registry stays there. Call with the library table
// locked.
void NoteServerOfClass(Libraries& libs, REFCLSID rclsid, Library* lib, std::uint64_t stamp) {
    if (libs.serversStamp != stamp) {
        libs.serverOfClass.clear();
        libs.serversStamp = stamp;
    }
    libs.serverOfClass[rclsid] = lib;
}

// ------------------------------------------------------------------------------------------
// Class objects registered by the process
// ------------------------------------------------------------------------------------------

struct RegisteredClass {
    CLSID clsid;
    IUnknown* object;
    DWORD context;
    DWORD flags;
    DWORD cookie;
    bool used;
};

struct RegisteredClasses {
    std::mutex mu;
    std::vector<RegisteredClass> entries;
    DWORD nextCookie = 1;
    // entries.size(), readable without the lock: most processes register no class object, and
    // every creation asks first.
    std::atomic<std::size_t> count{0};
};

RegisteredClasses& Registered() {
    static auto* registered = new RegisteredClasses;
    return *registered;
}

// S_FALSE when the process has no class object of its own for the class.
HRESULT GetRegisteredClassObject(REFCLSID clsid, DWORD context, REFIID riid, void** ppv) {
    RegisteredClasses& r = Registered();
    if (r.count.load(std::memory_order_acquire) == 0) return S_FALSE;
    IUnknown* object = nullptr;
    {
        std::lock_guard lock(r.mu);
        for (RegisteredClass& e : r.entries) {
            if (e.clsid != clsid || !(e.context & context) || (e.flags & REGCLS_SUSPENDED)) continue;
            // A single-use class object serves one client, then hides from the rest.
            if (e.flags == REGCLS_SINGLEUSE && e.used) continue;
            e.used = true;
            object = e.object;
            object->AddRef();
            break;
        }
    }
    if (!object) return S_FALSE;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

struct Apartment {
    int count = 0;
    DWORD model = 0;
};
thread_local Apartment tlsApartment;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Task memory
// ---------------------------------------------------------------------------------------------

void* CoTaskMemAlloc(std::size_t cb) {
    return std::malloc(cb ? cb : 1);
}
void* CoTaskMemRealloc(void* pv, std::size_t cb) {
    return std::realloc(pv, cb ? cb : 1);
}
void CoTaskMemFree(void* pv) {
    std::free(pv);
}

// ---------------------------------------------------------------------------------------------
// Identifiers
// ---------------------------------------------------------------------------------------------

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (!lplpsz) return E_INVALIDARG;
    *lplpsz = nullptr;
    return CopyToTaskMemory(vosk::GuidToString16(rclsid), lplpsz);
}

HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) {
    return StringFromCLSID(rclsid, lplpsz);
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid) {
    if (!lpszProgID || !lpclsid) return E_INVALIDARG;
    std::uint64_t readAt = 0;
    {
        ClassCache& cache = ClassCache::Get();
        std::lock_guard cacheLock(cache.mu);
        cache.Check();
        readAt = cache.stamp;
        auto it = cache.classOf.find(std::u16string_view(lpszProgID));
        if (it != cache.classOf.end()) {
            *lpclsid = it->second;
            return Succeed(S_OK);
        }
    }
    std::u16string progId(lpszProgID);
    std::string shown = vosk::Utf16ToUtf8(progId);
    if (progId.empty() || progId.find(u'\\') != std::u16string::npos)
        return Fail(CO_E_CLASSSTRING, "\"" + shown + "\" is not a ProgID");
    // A version-independent ProgID names its current version under CurVer; follow the chain (a
    // few steps at most, so a loop in the registry cannot hang us) and take the CLSID of the most
    // current ProgID that has one.
    std::vector<std::u16string> chain{progId};
    std::u16string next;
    while (chain.size() < 8 && ReadClassesString(chain.back() + u"\\CurVer", nullptr, &next) &&
           !next.empty() && next.find(u'\\') == std::u16string::npos)
        chain.push_back(next);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        std::u16string text;
        if (!ReadClassesString(*it + u"\\CLSID", nullptr, &text)) continue;
        GUID clsid;
        if (!vosk::ParseGuid(text, &clsid))
            return Fail(CO_E_CLASSSTRING, "the CLSID of " + vosk::Utf16ToUtf8(*it) + " is not a GUID");
        *lpclsid = clsid;
        ClassCache& cache = ClassCache::Get();
        std::lock_guard cacheLock(cache.mu);
        cache.Check();
        if (cache.stamp == readAt) cache.classOf[progId] = clsid;
        return Succeed(S_OK);
    }
    return Fail(CO_E_CLASSSTRING, "the ProgID " + shown + " is not registered");
}

bool vosk::RegisteredProgIdOf(REFCLSID clsid, std::u16string* progId) {
    progId->clear();
    // Asked for every error a component reports; kept like the classes of ProgIDs, and so is the
    // answer that a class has none.
    std::uint64_t readAt = 0;
    {
        ClassCache& cache = ClassCache::Get();
        std::lock_guard cacheLock(cache.mu);
        cache.Check();
        readAt = cache.stamp;
        auto it = cache.progIdOf.find(clsid);
        if (it != cache.progIdOf.end()) {
            progId->assign(it->second);
            return !progId->empty();
        }
    }
    if (!ReadClassesString(u"CLSID\\" + vosk::GuidToString16(clsid) + u"\\ProgID", nullptr, progId))
        progId->clear();
    ClassCache& cache = ClassCache::Get();
    std::lock_guard cacheLock(cache.mu);
    cache.Check();
    if (cache.stamp == readAt) cache.progIdOf[clsid] = *progId;
    return !progId->empty();
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (!lplpszProgID) return E_INVALIDARG;
    *lplpszProgID = nullptr;
    std::u16string progId;
    if (!vosk::RegisteredProgIdOf(clsid, &progId))
        return Fail(REGDB_E_CLASSNOTREG, "the class " + vosk::GuidToString(clsid) + " has no ProgID");
    return CopyToTaskMemory(progId, lplpszProgID);
}

// ---------------------------------------------------------------------------------------------
// Apartments
// ---------------------------------------------------------------------------------------------

HRESULT CoInitialize(void* pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, DWORD dwCoInit) {
    DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    Apartment& a = tlsApartment;
    if (a.count > 0 && a.model != model) return RPC_E_CHANGED_MODE;
    a.model = model;
    return ++a.count == 1 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (tlsApartment.count > 0) --tlsApartment.count;
}

// ---------------------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------------------

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO*, REFIID riid, void** ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    HRESULT hr = GetRegisteredClassObject(rclsid, dwClsContext, riid, ppv);
    if (hr != S_FALSE) return SUCCEEDED(hr) ? Succeed(hr) : Fail(hr, "the registered class object refused");

    if (dwClsContext & CLSCTX_INPROC_SERVER) {
        // A class created lately from a server still loaded, with the registry unchanged since.
        const std::uint64_t stamp = vosk::RegistryChangeStamp();
        Libraries& libs = LoadedLibraries();
        std::lock_guard lock(libs.mu);
        if (libs.serversStamp == stamp) {
            auto it = libs.serverOfClass.find(rclsid);
            if (it != libs.serverOfClass.end()) {
                Library* lib = it->second;
                lib->idleSince.reset();
                hr = lib->getClassObject(rclsid, riid, ppv);
                if (SUCCEEDED(hr)) return Succeed(hr);
                *ppv = nullptr;
            }
        }
    }
    if (dwClsContext & CLSCTX_INPROC_SERVER) {
        // A class whose server was found before, with the registry unchanged since, and the
        // server still loaded: straight to its class object.
        std::string known;
        std::uint64_t knownAt = 0;
        {
            ClassCache& cache = ClassCache::Get();
            std::lock_guard cacheLock(cache.mu);
            cache.Check();
            auto it = cache.serverOf.find(rclsid);
            if (it != cache.serverOf.end()) known = it->second;
            knownAt = cache.stamp;
        }
        if (!known.empty()) {
            Libraries& libs = LoadedLibraries();
            std::lock_guard lock(libs.mu);
            auto lib = libs.byPath.find(known);
            if (lib != libs.byPath.end()) {
                lib->second.idleSince.reset();
                hr = lib->second.getClassObject(rclsid, riid, ppv);
                if (SUCCEEDED(hr)) {
                    NoteServerOfClass(libs, rclsid, &lib->second, knownAt);
                    return Succeed(hr);
                }
                *ppv = nullptr;
            }
        }
    }
    std::string shown = vosk::GuidToString(rclsid);
    std::u16string classKey = u"CLSID\\" + vosk::GuidToString16(rclsid);
    if (!(dwClsContext & CLSCTX_INPROC_SERVER))
        return Fail(REGDB_E_CLASSNOTREG, "the class " + shown +
                                             " is asked for outside the process; only "
                                             "in-process servers exist here");
    if (!KeyExists(classKey)) return Fail(REGDB_E_CLASSNOTREG, "the class " + shown + " is not registered");
    std::u16string path;
    if (!ReadClassesString(classKey + u"\\InprocServer32", nullptr, &path) || path.empty())
        return Fail(REGDB_E_CLASSNOTREG, "the class " + shown + " has no in-process server");

    Libraries& libs = LoadedLibraries();
    std::lock_guard lock(libs.mu);
    Library* lib = nullptr;
    std::string resolved;
    std::uint64_t readAt = 0;
    {
        ClassCache& cache = ClassCache::Get();
        std::lock_guard cacheLock(cache.mu);
        readAt = cache.stamp;
    }
    hr = LoadServer(libs, vosk::Utf16ToUtf8(path), &lib, &resolved);
    if (FAILED(hr)) return hr;
    lib->idleSince.reset();  // in use again: no longer a candidate for unloading
    hr = lib->getClassObject(rclsid, riid, ppv);
    if (FAILED(hr)) {
        *ppv = nullptr;
        return Fail(hr, "the server " + vosk::Utf16ToUtf8(path) + " has no class object " + shown);
    }
    {
        // Kept only when the registry did not move while it was read.
        ClassCache& cache = ClassCache::Get();
        std::lock_guard cacheLock(cache.mu);
        cache.Check();
        if (cache.stamp != readAt) return Succeed(hr);
        cache.serverOf[rclsid] = resolved;
    }
    NoteServerOfClass(libs, rclsid, lib, readAt);
    return Succeed(hr);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    if (FAILED(hr)) {
        *ppv = nullptr;
        return Fail(hr, "the class factory of " + vosk::GuidToString(rclsid) + " did not create the object");
    }
    return Succeed(hr);
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                              DWORD* lpdwRegister) {
    if (!pUnk || !lpdwRegister) return E_INVALIDARG;
    RegisteredClasses& r = Registered();
    std::lock_guard lock(r.mu);
    pUnk->AddRef();
    DWORD cookie = r.nextCookie++;
    r.entries.push_back(RegisteredClass{rclsid, pUnk, dwClsContext, flags, cookie, false});
    r.count.store(r.entries.size(), std::memory_order_release);
    *lpdwRegister = cookie;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
    RegisteredClasses& r = Registered();
    IUnknown* object = nullptr;
    {
        std::lock_guard lock(r.mu);
        for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
            if (it->cookie != dwRegister) continue;
            object = it->object;
            r.entries.erase(it);
            r.count.store(r.entries.size(), std::memory_order_release);
            break;
        }
    }
    if (!object) return E_INVALIDARG;
    object->Release();  // outside the lock: the object may create or revoke others as it goes
    return S_OK;
}

// A server that answers S_OK to DllCanUnloadNow has no objects left, but the thread that released
// the last one may still be running the server's code on its way out of Release. Unloading at
// once could pull that code from under it, so a server first becomes a candidate, and goes only
// when it still answers S_OK after the delay with no class object asked of it meanwhile (which
// is the only way new objects of it could have appeared). A delay of 0 unloads at once, for a
// caller that knows no other thread is inside a server.
void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD) {
    using namespace std::chrono;
    constexpr DWORD kInfinite = 0xFFFFFFFF;
    constexpr milliseconds kDefaultDelay = minutes(10);
    milliseconds delay = dwUnloadDelay == kInfinite ? kDefaultDelay : milliseconds(dwUnloadDelay);
    auto now = steady_clock::now();
    Libraries& libs = LoadedLibraries();
    std::lock_guard lock(libs.mu);
    for (auto it = libs.byPath.begin(); it != libs.byPath.end();) {
        Library& lib = it->second;
        // A server without DllCanUnloadNow cannot say it is unused: it stays.
        if (!lib.canUnloadNow || lib.canUnloadNow() != S_OK) {
            lib.idleSince.reset();
            ++it;
            continue;
        }
        if (delay.count() > 0 && (!lib.idleSince || now - *lib.idleSince < delay)) {
            if (!lib.idleSince) lib.idleSince = now;
            ++it;
            continue;
        }
        libs.serverOfClass.clear();
        dlclose(lib.handle);
        it = libs.byPath.erase(it);
    }
}

void CoFreeUnusedLibraries() {
    CoFreeUnusedLibrariesEx(0xFFFFFFFF, 0);
}

HRESULT OleRun(IUnknown* pUnknown) {
    return pUnknown ? S_OK : E_INVALIDARG;
}

namespace vosk {

std::string LastActivationError() {
    return tlsActivationError;
}

}  // namespace vosk
