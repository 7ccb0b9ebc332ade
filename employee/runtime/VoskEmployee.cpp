// The server module: the application object, the ATL module with its object map, and the four
// library exports through which every outside call enters.
#include "employee/runtime/VoskEmployee.h"

#include "employee/runtime/Classes.h"
#include "platform/mfc/winapp.h"

CComModule _Module;

namespace {

BEGIN_OBJECT_MAP(ObjectMap)
#include "employee/runtime/ObjectMap.inc"
END_OBJECT_MAP()

}  // namespace

// Hands the module its object map and type library when the library is loaded, and terminates
// the module (class objects released, termination list run) when it is unloaded.
class CVoskEmployeeApp : public CWinApp {
public:
    CVoskEmployeeApp() : CWinApp(nullptr) {}

    BOOL InitInstance() override {
        _Module.Init(ObjectMap, m_hInstance, &LIBID_VOSKEMPLOYEELib);
        return CWinApp::InitInstance();
    }
    int ExitInstance() override {
        _Module.Term();
        return CWinApp::ExitInstance();
    }
};

namespace {
CVoskEmployeeApp theApp;
}  // namespace
VOSK_IMPLEMENT_APP(theApp);

namespace vosk::employee {
_ATL_OBJMAP_ENTRY* ObjectMapRows() {
    return ObjectMap;
}

// The exports answer an HRESULT whatever happens below them.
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

}  // namespace vosk::employee

// The library may go only when neither MFC's objects nor the module's locks keep it.
VOSK_DLL_EXPORT HRESULT DllCanUnloadNow() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (AfxDllCanUnloadNow() != S_OK) return S_FALSE;
    return _Module.GetLockCount() == 0 ? S_OK : S_FALSE;
}

VOSK_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    // A null out pointer is refused before anything is written through it.
    if (!ppv) return E_POINTER;
    return vosk::employee::Guarded([&] { return _Module.DllGetClassObject(rclsid, riid, ppv); });
}

VOSK_DLL_EXPORT HRESULT DllRegisterServer() {
    return vosk::employee::Guarded([] { return _Module.DllRegisterServer(TRUE); });
}

VOSK_DLL_EXPORT HRESULT DllUnregisterServer() {
    return vosk::employee::Guarded([] { return _Module.DllUnregisterServer(TRUE); });
}
