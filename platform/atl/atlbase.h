// The module of an in-process server: its object map, lock count, termination list and the
// critical sections that guard first-time initialisation; threading models and critical sections.
// Every library that serves COM classes defines exactly one module object, at namespace scope:
//
//     CComModule _Module;
// The module finds its library (for %MODULE% and the type library) from its own address, so it
// must be a global of that library. Its constructor is a constant initialiser: the module is ready
// before any dynamic initialisation of the library runs.
// The templates of atlcom.h refer to it by that name. It is declared with hidden visibility, and a
// server library is built with hidden visibility throughout (vosk_add_com_server), so that each
// server's inline ATL code, class objects and type-info holders are its own and reach its own
// module even when several servers are loaded in one process.
#ifndef VOSK_MODULE_VISIBILITY  // "default" in a library of classes that test programs share
#define VOSK_MODULE_VISIBILITY "hidden"
#endif
#pragma once

#include <pthread.h>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/com/objbase.h"
#include "platform/com/types.h"

// ---------------------------------------------------------------------------------------------
// Critical sections and threading models
// ---------------------------------------------------------------------------------------------

// A re-entrant lock. Init and Term exist so that callers can treat initialisation as fallible.
class CComCriticalSection {
public:
    // Constant-initialised, so a module object is usable before dynamic initialisation reaches it.
    constexpr CComCriticalSection() = default;
    CComCriticalSection(const CComCriticalSection&) = delete;
    CComCriticalSection& operator=(const CComCriticalSection&) = delete;

    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
    HRESULT Lock() {
        pthread_mutex_lock(&m_mutex);
        return S_OK;
    }
    HRESULT Unlock() {
        pthread_mutex_unlock(&m_mutex);
        return S_OK;
    }

private:
    pthread_mutex_t m_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

using CComAutoCriticalSection = CComCriticalSection;

// A critical section that does nothing: objects of the single-threaded model need none.
class CComFakeCriticalSection {
public:
    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
    HRESULT Lock() { return S_OK; }
    HRESULT Unlock() { return S_OK; }
};

// Holds a critical section for the lifetime of a scope.
template <class TLock>
class CComCritSecLock {
public:
    explicit CComCritSecLock(TLock& cs) : m_cs(cs) { m_cs.Lock(); }
    ~CComCritSecLock() { m_cs.Unlock(); }
    CComCritSecLock(const CComCritSecLock&) = delete;
    CComCritSecLock& operator=(const CComCritSecLock&) = delete;

private:
    TLock& m_cs;
};

// Reference counts of objects called from any thread change by interlocked steps.
class CComMultiThreadModelNoCS {
public:
    static LONG Increment(LONG* p) { return std::atomic_ref<LONG>(*p).fetch_add(1) + 1; }
    static LONG Decrement(LONG* p) { return std::atomic_ref<LONG>(*p).fetch_sub(1) - 1; }
    using AutoCriticalSection = CComFakeCriticalSection;
    using CriticalSection = CComFakeCriticalSection;
    using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

class CComMultiThreadModel {
public:
    static LONG Increment(LONG* p) { return std::atomic_ref<LONG>(*p).fetch_add(1) + 1; }
    static LONG Decrement(LONG* p) { return std::atomic_ref<LONG>(*p).fetch_sub(1) - 1; }
    using AutoCriticalSection = CComAutoCriticalSection;
    using CriticalSection = CComCriticalSection;
    using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

class CComSingleThreadModel {
public:
    static LONG Increment(LONG* p) { return ++*p; }
    static LONG Decrement(LONG* p) { return --*p; }
    using AutoCriticalSection = CComFakeCriticalSection;
    using CriticalSection = CComFakeCriticalSection;
    using ThreadModelNoCS = CComSingleThreadModel;
};

using CComObjectThreadModel = CComMultiThreadModel;
using CComGlobalsThreadModel = CComMultiThreadModel;

// ---------------------------------------------------------------------------------------------
// Object map
// ---------------------------------------------------------------------------------------------

// Creates an object (or a class object): outer unknown or creator, interface, out pointer.
using _ATL_CREATORFUNC = HRESULT(void* pv, REFIID riid, void** ppv);
using _ATL_TERMFUNC = void(std::uintptr_t dw);

struct _ATL_CATMAP_ENTRY {
    int iType;
    const GUID* pcatid;
};

// One row per class the server creates. The map ends with a row whose pclsid is null.
struct _ATL_OBJMAP_ENTRY {
    const CLSID* pclsid;
    HRESULT (*pfnUpdateRegistry)(BOOL bRegister);  // replays the class's registration script
    _ATL_CREATORFUNC* pfnGetClassObject;           // makes the class object, given pfnCreateInstance
    _ATL_CREATORFUNC* pfnCreateInstance;           // makes an object, plain or aggregated
    IUnknown* pCF;                                 // the cached class object
    DWORD dwRegister;
    const OLECHAR* (*pfnGetObjectDescription)();
    const _ATL_CATMAP_ENTRY* (*pfnGetCategoryMap)();
    void (*pfnObjectMain)(bool bStarting);
};

#define BEGIN_OBJECT_MAP(x) static _ATL_OBJMAP_ENTRY x[] = {
#define OBJECT_ENTRY(clsid, class)                      \
    {&(clsid),                                          \
     class ::UpdateRegistry,                            \
     class ::_ClassFactoryCreatorClass::CreateInstance, \
     class ::_CreatorClass::CreateInstance,             \
     nullptr,                                           \
     0,                                                 \
     class ::GetObjectDescription,                      \
     class ::GetCategoryMap,                            \
     class ::ObjectMain},
#define END_OBJECT_MAP()                                                          \
    { nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr } \
    }                                                                             \
    ;

// A replacement the registrar makes in a script: %szKey% becomes szData.
struct _ATL_REGMAP_ENTRY {
    const OLECHAR* szKey;
    const OLECHAR* szData;
};

// ---------------------------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------------------------

class CComModule {
public:
    // A constant initialiser: the module is ready before any code of its library runs, so an
    // application object in another source file may initialise it from its own constructor.
    constexpr CComModule() = default;
    ~CComModule();
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;

    // Attaches the object map (null, or all bits set, for none) and records the type library.
    // Calls every row's class hook with true. hInstance is not used: the module finds its library
    // from its own address.
    HRESULT Init(_ATL_OBJMAP_ENTRY* p, void* hInstance, const GUID* plibid = nullptr);
    // Releases the cached class objects, calls the class hooks with false, runs the termination
    // list (newest entry first) and marks the module terminated. A second call does nothing.
    void Term();

    LONG Lock() { return CComGlobalsThreadModel::Increment(&m_nLockCnt); }
    LONG Unlock() { return CComGlobalsThreadModel::Decrement(&m_nLockCnt); }
    LONG GetLockCount() const { return std::atomic_ref<LONG>(const_cast<LONG&>(m_nLockCnt)).load(); }

    // Adds a function to run at termination. E_OUTOFMEMORY when the entry cannot be made.
    HRESULT AddTermFunc(_ATL_TERMFUNC* pFunc, std::uintptr_t dw);

    // The class object of the row for rclsid, made on first request and cached in the row.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

    // Replays every row's script (or only pCLSID's) and, when asked, (un)registers the type library.
    HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);
    HRESULT UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID = nullptr);
    HRESULT RegisterTypeLib();
    HRESULT UnRegisterTypeLib();

    // Replays the REGISTRY resource nResID of this library, with the replacements Module,
    // Module_Raw and APPID and any given in pMapEntries (ended by a null szKey).
    HRESULT UpdateRegistryFromResource(UINT nResID, BOOL bRegister, _ATL_REGMAP_ENTRY* pMapEntries = nullptr);

    // S_OK when nothing holds the module (lock count 0), otherwise S_FALSE.
    HRESULT DllCanUnloadNow() { return GetLockCount() == 0 ? S_OK : S_FALSE; }
    HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
        return GetClassObject(rclsid, riid, ppv);
    }
    HRESULT DllRegisterServer(BOOL bRegTypeLib = TRUE) { return RegisterServer(bRegTypeLib); }
    HRESULT DllUnregisterServer(BOOL bUnRegTypeLib = TRUE) { return UnregisterServer(bUnRegTypeLib); }

    // Full path of the library (or program) that holds this module object; empty when unknown.
    std::string GetModulePath() const;
    // An address inside the library whose code, scripts and type library go with this module:
    // resources are looked up by it.
    const void* GetModuleAnchor() const;

    const GUID& GetLibID() const { return m_libid; }
    _ATL_OBJMAP_ENTRY* GetObjectMap() const { return m_pObjMap; }
    bool IsInitialized() const { return m_bInitialized; }

    // Guards the loading of shared data and type information, and the termination list.
    CComCriticalSection m_csStaticDataInitAndTypeInfo;
    // Serialises the first creation of each row's class object.
    CComCriticalSection m_csObjMap;
    GUID m_libid{};
    _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;

private:
    struct TermFuncEntry {
        _ATL_TERMFUNC* pFunc;
        std::uintptr_t dw;
        TermFuncEntry* pNext;
    };

    bool HasMap() const;
    // The row of the object map that serves rclsid (the first with a class object maker), found
    // through the map's index, or by a walk when the map has none; null when no row serves it.
    _ATL_OBJMAP_ENTRY* RowOfClass(REFCLSID rclsid);
    // Calls the registration function of every row (or only pCLSID's), in row order, up to the
    // first failure.
    HRESULT RegisterRows(BOOL bRegister, const CLSID* pCLSID);

    LONG m_nLockCnt = 0;
    TermFuncEntry* m_pTermFuncs = nullptr;
    // The object map's rows by CLSID, made at the first request for a class object (module.cpp):
    // a server is asked for a class object at every creation, and its map has a row per class.
    std::atomic<const void*> m_pClassIndex{nullptr};
    // Cleared by termination, so that a second termination does nothing.
    bool m_bInitialized = true;
};

// The module of the library being built; each server library defines it once.
extern CComModule _Module __attribute__((visibility(VOSK_MODULE_VISIBILITY)));

namespace vosk::atl {
// The full path of the shared library (or program) mapped at the given address; empty when none.
std::string ModulePathOf(const void* address);
// Sets the thread's error info from the texts and returns hRes, or DISP_E_EXCEPTION for hRes 0. The
// source is the ProgID registered for clsid (empty when there is none).
HRESULT ReportError(const CLSID& clsid, const OLECHAR* desc, DWORD dwHelpID, const OLECHAR* helpFile,
                    const IID& iid, HRESULT hRes);
}  // namespace vosk::atl

inline HRESULT AtlReportError(const CLSID& clsid, const OLECHAR* desc, const IID& iid = GUID_NULL,
                              HRESULT hRes = 0) {
    return vosk::atl::ReportError(clsid, desc, 0, nullptr, iid, hRes);
}

#include "platform/atl/atlcomcli.h"
