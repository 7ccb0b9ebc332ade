// Class creation: class factories, the registry of COM classes, in-process servers as shared
// libraries, task memory, apartments (counted only) and the free-threaded marshaler.
//
// An in-process server is a shared library exporting DllGetClassObject (and usually
// DllCanUnloadNow, DllRegisterServer, DllUnregisterServer) with C linkage. CoGetClassObject finds
// the library of a class under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loads it once per
// process and asks it for the class object; CoFreeUnusedLibraries(Ex) unloads the libraries that
// say they may go. Classes a program registers itself with CoRegisterClassObject are found first.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/types.h"

struct IStream;
struct COSERVERINFO;

struct IClassFactory : IUnknown {
    // Creates an object; with pUnkOuter set, the object is aggregated into it and riid must be
    // IID_IUnknown (the object's own, non-delegating IUnknown).
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    // Keeps the server loaded (fLock true) or lets it go again.
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};
VOSK_DECLARE_INTERFACE_IID(IClassFactory, "00000001-0000-0000-c000-000000000046");

struct IMarshal : IUnknown {
    virtual HRESULT GetUnmarshalClass(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                      DWORD mshlflags, CLSID* pCid) = 0;
    virtual HRESULT GetMarshalSizeMax(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                      DWORD mshlflags, DWORD* pSize) = 0;
    virtual HRESULT MarshalInterface(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext,
                                     void* pvDestContext, DWORD mshlflags) = 0;
    virtual HRESULT UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) = 0;
    virtual HRESULT ReleaseMarshalData(IStream* pStm) = 0;
    virtual HRESULT DisconnectObject(DWORD dwReserved) = 0;

protected:
    ~IMarshal() = default;
};
VOSK_DECLARE_INTERFACE_IID(IMarshal, "00000003-0000-0000-c000-000000000046");

inline constexpr const IID& IID_IClassFactory = vosk_iid_traits<IClassFactory>::iid;
inline constexpr const IID& IID_IMarshal = vosk_iid_traits<IMarshal>::iid;
inline constexpr CLSID CLSID_NULL{};

// Class contexts.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_INPROC_SERVER16 = 0x8;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Apartment models for CoInitializeEx.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// CoRegisterClassObject flags.
constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;
constexpr DWORD REGCLS_MULTI_SEPARATE = 2;
constexpr DWORD REGCLS_SUSPENDED = 4;

// The exports of an in-process server, as the loader looks them up.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNDLLREGISTERSERVER = HRESULT (*)();
using LPFNDLLUNREGISTERSERVER = HRESULT (*)();
// Marks the four exports in a server's source: C linkage, visible outside the library.
#define VOSK_DLL_EXPORT extern "C" __attribute__((visibility("default")))

// ---------------------------------------------------------------------------------------------
// Task memory: what a callee allocates and its caller frees (ProgIDFromCLSID's text and the like).
// ---------------------------------------------------------------------------------------------
void* CoTaskMemAlloc(std::size_t cb);
void* CoTaskMemRealloc(void* pv, std::size_t cb);
void CoTaskMemFree(void* pv);

// ---------------------------------------------------------------------------------------------
// Identifiers as texts (StringFromGUID2, CLSIDFromString and IIDFromString are in guid.h)
// ---------------------------------------------------------------------------------------------
// The braced form in task memory, which the caller frees with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// HKEY_CLASSES_ROOT\<ProgID>\CLSID; a ProgID with a CurVer key follows it to the current version.
// CO_E_CLASSSTRING when the ProgID is not registered.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);
// The class's ProgID (HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID) in task memory;
// REGDB_E_CLASSNOTREG when the class has none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

// ---------------------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------------------
// S_OK on a thread's first call, S_FALSE on later ones (each needs its CoUninitialize),
// RPC_E_CHANGED_MODE when the thread already chose the other model. Nothing requires them.
HRESULT CoInitialize(void* pvReserved);
HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);
void CoUninitialize();

// The class object of rclsid asked for riid. REGDB_E_CLASSNOTREG when the class has no in-process
// server reachable in dwClsContext, CO_E_DLLNOTFOUND when its library does not load,
// CO_E_ERRORINDLL when the library lacks DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                         void** ppv);
// Creates one object through the class object's IClassFactory::CreateInstance, passing
// pUnkOuter on for aggregation.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);

// Makes pUnk the class object of rclsid in this process until CoRevokeClassObject(*lpdwRegister).
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                              DWORD* lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);

// Asks every loaded server's DllCanUnloadNow and unloads those that answer S_OK, once they have
// answered so for dwUnloadDelay milliseconds with no class object asked of them meanwhile: a
// thread may still be on its way out of the server's code when the last object goes. The first
// call that finds a server unused marks it, a later call past the delay unloads it. A delay of
// 0xFFFFFFFF means the default of 10 minutes, which CoFreeUnusedLibraries uses; 0 unloads at
// once, for a caller that knows no other thread is inside a server.
void CoFreeUnusedLibraries();
void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);

// Puts an object into its running state. Every object here is in-process and always running:
// S_OK for any object.
HRESULT OleRun(IUnknown* pUnknown);

// An object answering IMarshal, aggregated into punkOuter: *ppunkMarshal is its inner IUnknown,
// which the outer object keeps and asks for IMarshal when it is asked. Objects here never leave
// their process, so the marshaling methods answer E_NOTIMPL.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal);

namespace vosk {

// Answers riid from the free-threaded marshaler that an object keeps in *slot, aggregated into
// punkOuter and made when first asked for: most objects are never asked, and a marshaler a
// request does not need costs two allocations. Safe when several threads ask at once: one
// marshaler is kept, so every request gets the same IMarshal; a thread whose own came second
// frees it. The object releases *slot, when set, as it is destroyed.
HRESULT QueryFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** slot, REFIID riid, void** ppv);

// The reason of the calling thread's last class-creation failure, with the loader's message for a
// library that did not load; empty after a success. Set to stderr too when VOSK_DEBUG is set.
std::string LastActivationError();

// The class's ProgID as ProgIDFromCLSID finds it (kept while the registry stands), into *progId;
// false, with *progId empty, when the class has none. It leaves the thread's activation error as
// it was: reports that name the class as their source ask for every error they report.
bool RegisteredProgIdOf(REFCLSID clsid, std::u16string* progId);

}  // namespace vosk
