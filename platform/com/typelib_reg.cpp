// Registering type libraries in the registry, and finding a registered one again:
//
//   HKEY_CLASSES_ROOT\TypeLib\{libid}\<major>.<minor>          (default) = the library's help string
//                                                   \FLAGS     (default) = the library flags, decimal
//                                                   \HELPDIR   (default) = the help folder
//                                                   \<lcid>\win32 (default) = the library's file
//   HKEY_CLASSES_ROOT\Interface\{iid}                (default) = the interface name
//                                    \ProxyStubClsid32 (default) = the automation marshaler's CLSID
//                                    \TypeLib (default) = {libid}, Version = "<major>.<minor>"
//
// The version numbers are hexadecimal in the key name, as the system writes them.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"

namespace {

// The CLSID of the marshaler that serves dual and oleautomation interfaces.
constexpr const char16_t* kAutomationProxy = u"{00020424-0000-0000-C000-000000000046}";

std::u16string Ascii16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::u16string VersionKey(WORD major, WORD minor) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x.%x", major, minor);
    return Ascii16(buf);
}

std::u16string TypeLibKey(REFGUID libid) {
    return u"TypeLib\\" + vosk::GuidToString16(libid);
}

bool SetString(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != static_cast<LONG>(ERROR_SUCCESS))
        return false;
    LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return rc == static_cast<LONG>(ERROR_SUCCESS);
}

bool GetString(HKEY root, const std::u16string& path, std::u16string* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != static_cast<LONG>(ERROR_SUCCESS))
        return false;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExW(key, u"", nullptr, &type, nullptr, &size);
    if (rc == static_cast<LONG>(ERROR_SUCCESS) && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::vector<char16_t> buf(size / sizeof(char16_t) + 1, u'\0');
        rc = RegQueryValueExW(key, u"", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size);
        if (rc == static_cast<LONG>(ERROR_SUCCESS)) *out = std::u16string(buf.data());
    } else if (rc == static_cast<LONG>(ERROR_SUCCESS)) {
        rc = static_cast<LONG>(ERROR_INVALID_DATA);
    }
    RegCloseKey(key);
    return rc == static_cast<LONG>(ERROR_SUCCESS);
}

// The names of the subkeys of root\path.
std::vector<std::u16string> SubKeys(HKEY root, const std::u16string& path) {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != static_cast<LONG>(ERROR_SUCCESS))
        return names;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD cch = 256;
        if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) !=
            static_cast<LONG>(ERROR_SUCCESS))
            break;
        names.emplace_back(name, cch);
    }
    RegCloseKey(key);
    return names;
}

bool ParseVersion(const std::u16string& s, unsigned* major, unsigned* minor) {
    std::string a(s.begin(), s.end());
    char dot = 0;
    char rest = 0;
    return std::sscanf(a.c_str(), "%x%c%x%c", major, &dot, minor, &rest) == 3 && dot == '.';
}

// The path registered for the library: the exact version, else the highest minor version of the
// same major version above the asked one. Locale keys: the asked one, then neutral (0).
HRESULT FindRegistered(REFGUID libid, WORD major, WORD minor, LCID lcid, std::u16string* path) {
    std::u16string base = TypeLibKey(libid);
    int best = -1;
    for (const auto& v : SubKeys(HKEY_CLASSES_ROOT, base)) {
        unsigned ma = 0, mi = 0;
        if (!ParseVersion(v, &ma, &mi) || ma != major || mi < minor) continue;
        if (static_cast<int>(mi) > best) best = static_cast<int>(mi);
    }
    if (best < 0) return TYPE_E_LIBNOTREGISTERED;
    std::u16string ver = base + u"\\" + VersionKey(major, static_cast<WORD>(best));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", lcid);
    for (const auto& loc : {Ascii16(buf), std::u16string(u"0")}) {
        if (GetString(HKEY_CLASSES_ROOT, ver + u"\\" + loc + u"\\win32", path) && !path->empty()) return S_OK;
    }
    return TYPE_E_LIBNOTREGISTERED;
}

}  // namespace

HRESULT QueryPathOfRegTypeLib(REFGUID guid, WORD wMaj, WORD wMin, LCID lcid, BSTR* lpbstrPathName) {
    if (!lpbstrPathName) return E_INVALIDARG;
    *lpbstrPathName = nullptr;
    std::u16string path;
    HRESULT hr = FindRegistered(guid, wMaj, wMin, lcid, &path);
    if (FAILED(hr)) return hr;
    *lpbstrPathName = vosk::AllocBstr(path);
    return *lpbstrPathName ? S_OK : E_OUTOFMEMORY;
}

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib) {
    if (!pptlib) return E_POINTER;
    *pptlib = nullptr;
    std::u16string path;
    HRESULT hr = FindRegistered(rguid, wVerMajor, wVerMinor, lcid, &path);
    if (FAILED(hr)) return hr;
    return LoadTypeLib(path.c_str(), pptlib);
}

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
    if (!ptlib || !szFullPath) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = ptlib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    BSTR doc = nullptr;
    ptlib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr);
    std::u16string ver = TypeLibKey(attr->guid) + u"\\" + VersionKey(attr->wMajorVerNum, attr->wMinorVerNum);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", attr->lcid);
    bool ok = SetString(HKEY_CLASSES_ROOT, ver, u"", std::u16string(vosk::BstrView(doc)));
    std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(attr->wLibFlags));
    ok = ok && SetString(HKEY_CLASSES_ROOT, ver + u"\\FLAGS", u"", Ascii16(buf));
    ok = ok &&
         SetString(HKEY_CLASSES_ROOT, ver + u"\\HELPDIR", u"", szHelpDir ? std::u16string(szHelpDir) : u"");
    std::snprintf(buf, sizeof buf, "%x", attr->lcid);
    ok = ok && SetString(HKEY_CLASSES_ROOT, ver + u"\\" + Ascii16(buf) + u"\\win32", u"", szFullPath);
    SysFreeString(doc);

    // Interfaces that automation marshals: the dual and oleautomation ones.
    std::u16string libid = vosk::GuidToString16(attr->guid);
    std::u16string version = VersionKey(attr->wMajorVerNum, attr->wMinorVerNum);
    for (UINT i = 0, n = ptlib->GetTypeInfoCount(); ok && i < n; ++i) {
        ITypeInfo* ti = nullptr;
        if (FAILED(ptlib->GetTypeInfo(i, &ti))) continue;
        TYPEATTR* ta = nullptr;
        if (SUCCEEDED(ti->GetTypeAttr(&ta))) {
            bool itf = ta->typekind == TKIND_INTERFACE || ta->typekind == TKIND_DISPATCH;
            if (itf && (ta->wTypeFlags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL))) {
                BSTR name = nullptr;
                ti->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
                std::u16string key = u"Interface\\" + vosk::GuidToString16(ta->guid);
                ok = SetString(HKEY_CLASSES_ROOT, key, u"", std::u16string(vosk::BstrView(name))) &&
                     SetString(HKEY_CLASSES_ROOT, key + u"\\ProxyStubClsid32", u"", kAutomationProxy) &&
                     SetString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u"", libid) &&
                     SetString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u"Version", version);
                SysFreeString(name);
            }
            ti->ReleaseTypeAttr(ta);
        }
        ti->Release();
    }
    ptlib->ReleaseTLibAttr(attr);
    return ok ? S_OK : TYPE_E_INVALIDSTATE;
}

HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
    std::u16string base = TypeLibKey(libID);
    std::u16string ver = base + u"\\" + VersionKey(wVerMajor, wVerMinor);
    std::u16string path;
    HKEY probe = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, ver.c_str(), 0, KEY_READ, &probe) !=
        static_cast<LONG>(ERROR_SUCCESS))
        return TYPE_E_LIBNOTREGISTERED;
    RegCloseKey(probe);
    // The interfaces this library registered: those whose TypeLib names it with this version.
    std::u16string libid = vosk::GuidToString16(libID);
    std::u16string version = VersionKey(wVerMajor, wVerMinor);
    for (const auto& iid : SubKeys(HKEY_CLASSES_ROOT, u"Interface")) {
        std::u16string key = u"Interface\\" + iid + u"\\TypeLib";
        std::u16string owner;
        if (!GetString(HKEY_CLASSES_ROOT, key, &owner)) continue;
        GUID a{}, b{};
        if (!vosk::ParseGuid(owner, &a) || !vosk::ParseGuid(libid, &b) || !(a == b)) continue;
        HKEY k = nullptr;
        std::u16string v;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) ==
            static_cast<LONG>(ERROR_SUCCESS)) {
            char16_t buf[64] = {};
            DWORD type = 0, size = sizeof buf - sizeof(char16_t);
            if (RegQueryValueExW(k, u"Version", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) ==
                static_cast<LONG>(ERROR_SUCCESS))
                v = buf;
            RegCloseKey(k);
        }
        if (!v.empty() && v != version) continue;
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Interface\\" + iid).c_str());
    }
    (void)lcid;
    (void)syskind;
    RegDeleteTreeW(HKEY_CLASSES_ROOT, ver.c_str());
    // The library's key goes when its last version does.
    if (SubKeys(HKEY_CLASSES_ROOT, base).empty()) RegDeleteTreeW(HKEY_CLASSES_ROOT, base.c_str());
    return S_OK;
}
