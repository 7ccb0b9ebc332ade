// The module glue of an in-process server built on both the MFC and ATL layers: an application
// object that attaches the ATL module's object map and type library when the library is loaded and
// terminates the module (class objects released, termination list run) when it is unloaded, and the
// four exports through which every outside call enters.
//
//     CComModule _Module;
//     namespace {
//     BEGIN_OBJECT_MAP(ObjectMap)
//     ...
//     END_OBJECT_MAP()
//     }
//     VOSK_MFC_SERVER_MODULE(CMyApp, _Module, ObjectMap, &LIBID_MYLib)
//
// Used once per server, at global scope, in the source file that defines the object map. The
// library may be unloaded only when neither MFC's objects nor the module's locks keep it; the other
// exports refuse a null out pointer before anything is written through it and answer an HRESULT
// whatever happens below them (Guarded). A server of the ATL layer alone uses VOSK_SERVER_MODULE
// (servermodule.h).
#pragma once

#include <new>

#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/winapp.h"

namespace vosk::mfc {

// Runs a call that answers an HRESULT and turns anything it throws into one: an MFC exception
// E_FAIL, exhausted memory E_OUTOFMEMORY, anything else E_UNEXPECTED.
template <class F>
HRESULT Guarded(F&& f) noexcept {
    try {
        return f();
    } catch (CException* e) {
        e->Delete();
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace vosk::mfc

#define VOSK_MFC_SERVER_MODULE(AppClass, module, objectMap, plibid)                       \
    class AppClass : public CWinApp {                                                     \
    public:                                                                               \
        AppClass() : CWinApp(nullptr) {}                                                  \
        BOOL InitInstance() override {                                                    \
            (module).Init(objectMap, m_hInstance, plibid);                                \
            return CWinApp::InitInstance();                                               \
        }                                                                                 \
        int ExitInstance() override {                                                     \
            (module).Term();                                                              \
            return CWinApp::ExitInstance();                                               \
        }                                                                                 \
    };                                                                                    \
    namespace {                                                                           \
    AppClass theApp;                                                                      \
    }                                                                                     \
    VOSK_IMPLEMENT_APP(theApp);                                                           \
    VOSK_DLL_EXPORT HRESULT DllCanUnloadNow() {                                           \
        AFX_MANAGE_STATE(AfxGetStaticModuleState());                                      \
        if (AfxDllCanUnloadNow() != S_OK) return S_FALSE;                                 \
        return (module).GetLockCount() == 0 ? S_OK : S_FALSE;                             \
    }                                                                                     \
    VOSK_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) { \
        if (!ppv) return E_POINTER;                                                       \
        return ::vosk::mfc::Guarded([&] { return (module).DllGetClassObject(rclsid, riid, ppv); }); \
    }                                                                                     \
    VOSK_DLL_EXPORT HRESULT DllRegisterServer() {                                         \
        return ::vosk::mfc::Guarded([] { return (module).DllRegisterServer(TRUE); });     \
    }                                                                                     \
    VOSK_DLL_EXPORT HRESULT DllUnregisterServer() {                                       \
        return ::vosk::mfc::Guarded([] { return (module).DllUnregisterServer(TRUE); });   \
    }                                                                                     \
    static_assert(true, "")
