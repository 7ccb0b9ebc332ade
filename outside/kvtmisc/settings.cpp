#include "outside/kvtmisc/settings.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/guid.h"

#if VOSK_KVTMISC_HAVE_REGISTRY
#include "platform/registry/registry.h"
#endif

namespace {

#if VOSK_KVTMISC_HAVE_REGISTRY
// The value `name` of the key `path` below `root` as text; false when the key or value is missing.
bool ReadValueText(HKEY root, const std::string& path, const char* name, std::string* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != static_cast<LONG>(ERROR_SUCCESS))
        return false;
    DWORD type = REG_NONE;
    DWORD size = 0;
    bool ok = false;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == static_cast<LONG>(ERROR_SUCCESS)) {
        std::vector<BYTE> data(size + 2, 0);
        DWORD got = size;
        if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &got) ==
            static_cast<LONG>(ERROR_SUCCESS)) {
            ok = true;
            if (type == REG_DWORD && got >= 4) {
                std::uint32_t v = 0;
                std::memcpy(&v, data.data(), 4);
                *out = std::to_string(v);
            } else if (type == REG_QWORD && got >= 8) {
                std::uint64_t v = 0;
                std::memcpy(&v, data.data(), 8);
                *out = std::to_string(v);
            } else {
                *out = std::string(reinterpret_cast<const char*>(data.data()));
            }
        }
    }
    RegCloseKey(key);
    return ok;
}
#endif

#if VOSK_KVTMISC_HAVE_REGISTRY
// Settings as last read, kept while the registry's change stamp stands: a record is created many
// times per paycheck and each asks for the data source, which would otherwise be a registry read
// (a file-status call and a key walk) every time. A registry write of any process moves the stamp
// at once, a change of runtime home too, and a file edited by hand within a second.
struct KeptSettings {
    std::mutex lock;
    std::uint64_t stamp = 0;
    bool known = false;
    // Found by the caller's text as it stands (std::less<>): a lookup makes no string of it.
    std::map<std::string, std::string, std::less<>> values;  // "" where the setting does not exist
    std::map<std::string, std::pair<HRESULT, CLSID>, std::less<>> classes;  // ProgID -> answer of the registry

    // Forgets what was kept when the registry's stamp moved. Call with the lock held.
    void Follow(std::uint64_t now) {
        if (known && stamp == now) return;
        values.clear();
        classes.clear();
        stamp = now;
        known = true;
    }
};

KeptSettings& TheKeptSettings() {
    static auto* kept = new KeptSettings;  // never destroyed: settings may be read during exit
    return *kept;
}
#endif

}  // namespace

CString GetRegKeyValue(const char* name) {
#if VOSK_KVTMISC_HAVE_REGISTRY
    if (!name) return CString();
    KeptSettings& kept = TheKeptSettings();
    std::uint64_t stamp = vosk::RegistryChangeStamp();
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        kept.Follow(stamp);
        auto it = kept.values.find(std::string_view(name));
        if (it != kept.values.end()) return CString(it->second);
    }
    std::string text;
    if (!ReadValueText(HKEY_LOCAL_MACHINE, kKVTSettingsKey, name, &text)) text.clear();
    std::lock_guard<std::mutex> guard(kept.lock);
    // Kept only when nothing changed while reading; a value read across a change is answered once.
    if (vosk::RegistryChangeStamp() == stamp && kept.stamp == stamp) kept.values.emplace(name, text);
    return CString(text);
#else
    return CString();
#endif
}

namespace vosk::kvtmisc {

namespace {

HRESULT ReadClsidOfProgId(const char* progId, CLSID* clsid) {
#if VOSK_KVTMISC_HAVE_REGISTRY
    std::string name = progId;
    // A ProgID without a CLSID of its own may name its current version; follow a few such links.
    for (int hop = 0; hop < 4; ++hop) {
        std::string text;
        if (ReadValueText(HKEY_CLASSES_ROOT, name + "\\CLSID", "", &text)) {
            return ParseGuid(text, clsid) ? S_OK : CO_E_CLASSSTRING;
        }
        if (!ReadValueText(HKEY_CLASSES_ROOT, name + "\\CurVer", "", &text) || text.empty() || text == name)
            break;
        name = text;
    }
#endif
    return REGDB_E_CLASSNOTREG;
}

}  // namespace

HRESULT ClsidOfProgIdInRegistry(const char* progId, CLSID* clsid) {
    if (!progId || !*progId || !clsid) return E_INVALIDARG;
#if VOSK_KVTMISC_HAVE_REGISTRY
    // Kept while the registry stands, as the settings are: records ask it for every load.
    KeptSettings& kept = TheKeptSettings();
    std::uint64_t stamp = vosk::RegistryChangeStamp();
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        kept.Follow(stamp);
        auto it = kept.classes.find(std::string_view(progId));
        if (it != kept.classes.end()) {
            if (SUCCEEDED(it->second.first)) *clsid = it->second.second;
            return it->second.first;
        }
    }
    CLSID found{};
    HRESULT hr = ReadClsidOfProgId(progId, &found);
    if (SUCCEEDED(hr)) *clsid = found;
    std::lock_guard<std::mutex> guard(kept.lock);
    if (vosk::RegistryChangeStamp() == stamp && kept.stamp == stamp)
        kept.classes.emplace(progId, std::make_pair(hr, found));
    return hr;
#else
    return ReadClsidOfProgId(progId, clsid);
#endif
}

}  // namespace vosk::kvtmisc

CString GetDefaultCorvantaPrinter() { return GetRegKeyValue("DefaultPrinter"); }
