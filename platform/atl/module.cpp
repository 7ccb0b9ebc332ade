#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/atl/registrar.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/errorinfo.h"
#include "platform/com/guid.h"
#include "platform/com/objbase.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"

namespace {

// The map pointer with all bits set marks a module without an object map.
_ATL_OBJMAP_ENTRY* const kNoObjectMap = reinterpret_cast<_ATL_OBJMAP_ENTRY*>(~std::uintptr_t{0});

IUnknown* LoadCachedFactory(_ATL_OBJMAP_ENTRY* row) {
    return std::atomic_ref<IUnknown*>(row->pCF).load();
}

// The rows of an object map that make class objects, by CLSID: an open-addressed table of twice
// as many slots as rows at least, each slot the first row of its class in map order (a later row
// of the same class is never asked, as in a walk of the map).
struct ClassIndex {
    const _ATL_OBJMAP_ENTRY* map = nullptr;  // the map it was made for
    std::size_t mask = 0;
    std::vector<_ATL_OBJMAP_ENTRY*> slots;

    static std::size_t HashOf(const GUID& g) {
        std::uint64_t a = 0, b = 0;
        static_assert(sizeof(GUID) == 2 * sizeof(std::uint64_t));
        std::memcpy(&a, &g, sizeof a);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + sizeof a, sizeof b);
        std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }

    explicit ClassIndex(_ATL_OBJMAP_ENTRY* rows) : map(rows) {
        std::size_t n = 0;
        for (_ATL_OBJMAP_ENTRY* row = rows; row->pclsid; ++row) ++n;
        std::size_t size = 8;
        while (size < 2 * n) size *= 2;
        mask = size - 1;
        slots.assign(size, nullptr);
        for (_ATL_OBJMAP_ENTRY* row = rows; row->pclsid; ++row) {
            if (!row->pfnGetClassObject) continue;
            for (std::size_t i = HashOf(*row->pclsid) & mask;; i = (i + 1) & mask) {
                if (!slots[i]) {
                    slots[i] = row;
                    break;
                }
                if (*slots[i]->pclsid == *row->pclsid) break;  // an earlier row serves the class
            }
        }
    }

    _ATL_OBJMAP_ENTRY* Find(const GUID& clsid) const {
        for (std::size_t i = HashOf(clsid) & mask;; i = (i + 1) & mask) {
            _ATL_OBJMAP_ENTRY* row = slots[i];
            if (!row || *row->pclsid == clsid) return row;
        }
    }
};

std::u16string DoubleQuotes(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        out.push_back(c);
        if (c == u'\'') out.push_back(u'\'');
    }
    return out;
}

}  // namespace

CComModule::~CComModule() {
    Term();
    delete static_cast<const ClassIndex*>(m_pClassIndex.exchange(nullptr));
}

bool CComModule::HasMap() const {
    return m_pObjMap && m_pObjMap != kNoObjectMap;
}

HRESULT CComModule::Init(_ATL_OBJMAP_ENTRY* p, void* hInstance, const GUID* plibid) {
    if (plibid) m_libid = *plibid;
    if (p != kNoObjectMap) {
        m_pObjMap = p;
        if (p)
            for (_ATL_OBJMAP_ENTRY* row = p; row->pclsid; ++row)
                if (row->pfnObjectMain) row->pfnObjectMain(true);
    }
    return S_OK;
}

void CComModule::Term() {
    if (!m_bInitialized) return;
    if (HasMap()) {
        for (_ATL_OBJMAP_ENTRY* row = m_pObjMap; row->pclsid; ++row) {
            IUnknown* cf = std::atomic_ref<IUnknown*>(row->pCF).exchange(nullptr);
            if (cf) cf->Release();
            if (row->pfnObjectMain) row->pfnObjectMain(false);
        }
    }
    // Newest entry first. The list is ours alone by now: no lock is taken.
    TermFuncEntry* entry = m_pTermFuncs;
    m_pTermFuncs = nullptr;
    while (entry) {
        entry->pFunc(entry->dw);
        TermFuncEntry* next = entry->pNext;
        delete entry;
        entry = next;
    }
    m_bInitialized = false;
}

HRESULT CComModule::AddTermFunc(_ATL_TERMFUNC* pFunc, std::uintptr_t dw) {
    auto* entry = new (std::nothrow) TermFuncEntry{pFunc, dw, nullptr};
    if (!entry) return E_OUTOFMEMORY;
    CComCritSecLock<CComCriticalSection> lock(m_csStaticDataInitAndTypeInfo);
    entry->pNext = m_pTermFuncs;
    m_pTermFuncs = entry;
    return S_OK;
}

HRESULT CComModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!HasMap()) return CLASS_E_CLASSNOTAVAILABLE;
    if (_ATL_OBJMAP_ENTRY* row = RowOfClass(rclsid)) {
        HRESULT hr = S_OK;
        if (!LoadCachedFactory(row)) {
            CComCritSecLock<CComCriticalSection> lock(m_csObjMap);
            if (!LoadCachedFactory(row)) {
                IUnknown* cf = nullptr;
                hr = row->pfnGetClassObject(reinterpret_cast<void*>(row->pfnCreateInstance), IID_IUnknown,
                                            reinterpret_cast<void**>(&cf));
                if (SUCCEEDED(hr)) std::atomic_ref<IUnknown*>(row->pCF).store(cf);
            }
        }
        if (IUnknown* cf = LoadCachedFactory(row)) return cf->QueryInterface(riid, ppv);
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

_ATL_OBJMAP_ENTRY* CComModule::RowOfClass(REFCLSID rclsid) {
    const auto* index = static_cast<const ClassIndex*>(m_pClassIndex.load(std::memory_order_acquire));
    if (!index) {
        CComCritSecLock<CComCriticalSection> lock(m_csObjMap);
        index = static_cast<const ClassIndex*>(m_pClassIndex.load(std::memory_order_acquire));
        if (!index) {
            index = new (std::nothrow) ClassIndex(m_pObjMap);
            if (index) m_pClassIndex.store(index, std::memory_order_release);
        }
    }
    // A map attached after the index was made (or no index at all) is walked.
    if (index && index->map == m_pObjMap) return index->Find(rclsid);
    for (_ATL_OBJMAP_ENTRY* row = m_pObjMap; row->pclsid; ++row)
        if (row->pfnGetClassObject && *row->pclsid == rclsid) return row;
    return nullptr;
}

HRESULT CComModule::RegisterServer(BOOL bRegTypeLib, const CLSID* pCLSID) {
    // One rewrite of the registry file for all rows (rows before a failure stay written).
    vosk::RegistryWriteBatch batch;
    HRESULT hr = RegisterRows(TRUE, pCLSID);
    if (SUCCEEDED(hr) && bRegTypeLib) hr = RegisterTypeLib();
    LONG err = batch.Commit();
    if (SUCCEEDED(hr) && err != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(static_cast<std::uint32_t>(err));
    return hr;
}

HRESULT CComModule::UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID) {
    vosk::RegistryWriteBatch batch;
    HRESULT hr = RegisterRows(FALSE, pCLSID);
    if (SUCCEEDED(hr) && bUnRegTypeLib) hr = UnRegisterTypeLib();
    LONG err = batch.Commit();
    if (SUCCEEDED(hr) && err != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(static_cast<std::uint32_t>(err));
    return hr;
}

HRESULT CComModule::RegisterRows(BOOL bRegister, const CLSID* pCLSID) {
    if (HasMap()) {
        for (_ATL_OBJMAP_ENTRY* row = m_pObjMap; row->pclsid; ++row) {
            if (pCLSID && *pCLSID != *row->pclsid) continue;
            if (!row->pfnUpdateRegistry) continue;
            HRESULT hr = row->pfnUpdateRegistry(bRegister);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

HRESULT CComModule::RegisterTypeLib() {
    std::string path = GetModulePath();
    if (path.empty()) return E_FAIL;
    std::u16string path16 = vosk::Utf8ToUtf16(path);
    ITypeLib* tl = nullptr;
    HRESULT hr = ::LoadTypeLib(path16.c_str(), &tl);
    if (FAILED(hr)) return hr;
    hr = ::RegisterTypeLib(tl, path16.c_str(), nullptr);
    tl->Release();
    return hr;
}

HRESULT CComModule::UnRegisterTypeLib() {
    std::string path = GetModulePath();
    if (path.empty()) return E_FAIL;
    std::u16string path16 = vosk::Utf8ToUtf16(path);
    ITypeLib* tl = nullptr;
    HRESULT hr = ::LoadTypeLib(path16.c_str(), &tl);
    if (FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    hr = tl->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
        hr = ::UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                 attr->syskind);
        tl->ReleaseTLibAttr(attr);
    }
    tl->Release();
    return hr;
}

HRESULT CComModule::UpdateRegistryFromResource(UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries) {
    std::string path = GetModulePath();
    if (path.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // The path goes into quoted script texts, where a quote is written twice.
    std::u16string module = DoubleQuotes(vosk::Utf8ToUtf16(path));
    CRegObject ro;
    ro.AddReplacement(u"Module", module.c_str());
    ro.AddReplacement(u"Module_Raw", module.c_str());
    ro.AddReplacement(u"APPID", u"");
    if (pMapEntries)
        for (_ATL_REGMAP_ENTRY* e = pMapEntries; e->szKey; ++e) ro.AddReplacement(e->szKey, e->szData);
    return bRegister ? ro.ResourceRegister(GetModuleAnchor(), nResID)
                     : ro.ResourceUnregister(GetModuleAnchor(), nResID);
}

// The object map when there is one, not the module object. The map has internal linkage in the
// server's source, so it always lies in the library whose code, scripts and type library go with
// it. The module object is a global that a program may refer to, and where its visibility is
// default (a library of classes that test programs share) the program's reference moves it into
// the program by a copy relocation: its address then names the program, which carries neither the
// scripts nor the type library.
const void* CComModule::GetModuleAnchor() const {
    if (HasMap()) return m_pObjMap;
    return this;
}

std::string CComModule::GetModulePath() const {
    return vosk::atl::ModulePathOf(GetModuleAnchor());
}

namespace vosk::atl {

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return {};
    std::string path = info.dli_fname ? info.dli_fname : "";
    // The program itself is listed first and often without a usable name.
    if (path.empty() || (map && map->l_prev == nullptr)) {
        std::vector<char> buf(PATH_MAX + 1);
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
        if (n <= 0) return path;
        return std::string(buf.data(), static_cast<std::size_t>(n));
    }
    if (path[0] != '/') {
        std::vector<char> cwd(PATH_MAX + 1);
        if (getcwd(cwd.data(), cwd.size())) path = std::string(cwd.data()) + "/" + path;
    }
    return path;
}

HRESULT ReportError(const CLSID& clsid, const OLECHAR* desc, DWORD dwHelpID, const OLECHAR* helpFile,
                    const IID& iid, HRESULT hRes) {
    if (hRes == 0) hRes = DISP_E_EXCEPTION;
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) return hRes;
    create->SetGUID(iid);
    // The source is the ProgID the class is registered under, when it is. The error object copies
    // the texts it is given.
    thread_local std::u16string progId;
    if (vosk::RegisteredProgIdOf(clsid, &progId)) create->SetSource(progId.data());
    static OLECHAR none[] = u"";
    create->SetDescription(desc ? const_cast<LPOLESTR>(desc) : none);
    if (helpFile) create->SetHelpFile(const_cast<LPOLESTR>(helpFile));
    create->SetHelpContext(dwHelpID);
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
    return hRes;
}

HRESULT LoadRegisteredTypeInfo(const GUID& libid, WORD wMajor, WORD wMinor, LCID lcid, const IID& iid,
                               ITypeInfo** ppinfo) {
    *ppinfo = nullptr;
    ITypeLib* tl = nullptr;
    HRESULT hr = LoadRegTypeLib(libid, wMajor, wMinor, lcid, &tl);
    if (FAILED(hr)) return hr;
    hr = tl->GetTypeInfoOfGuid(iid, ppinfo);
    tl->Release();
    return hr;
}

}  // namespace vosk::atl
