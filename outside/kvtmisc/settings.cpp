#include "outside/kvtmisc/settings.h"

#include <cstring>
#include <string>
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

}  // namespace

CString GetRegKeyValue(const char* name) {
#if VOSK_KVTMISC_HAVE_REGISTRY
    std::string text;
    if (name && ReadValueText(HKEY_LOCAL_MACHINE, kKVTSettingsKey, name, &text)) return CString(text);
#endif
    return CString();
}

namespace vosk::kvtmisc {

HRESULT ClsidOfProgIdInRegistry(const char* progId, CLSID* clsid) {
    if (!progId || !*progId || !clsid) return E_INVALIDARG;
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

}  // namespace vosk::kvtmisc
