// The processors server module: the application object, the ATL module with its object map of
// 100 classes, and the four library exports through which every outside call enters.
#include "procpayroll/run/VoskProcPayroll.h"

#include "platform/mfc/winapp.h"
#include "procpayroll/run/AssignChkNbrs.h"
#include "procpayroll/run/CalcAccruals.h"
#include "procpayroll/run/CalcGL.h"
#include "procpayroll/run/DeleteProcess.h"
#include "procpayroll/run/GenLaborDist.h"
#include "procpayroll/run/GenWorkersComp.h"
#include "procpayroll/run/PaycheckCalc.h"
#include "procpayroll/run/PayrollFinish.h"
#include "procpayroll/run/PendingSteps.h"

CComModule _Module;

namespace {

BEGIN_OBJECT_MAP(ObjectMap)
#include "procpayroll/run/ObjectMap.inc"
END_OBJECT_MAP()

}  // namespace

// Hands the module its object map and type library when the library is loaded, and terminates
// the module (class factories released, termination list run) when it is unloaded.
class CVoskProcPayrollApp : public CWinApp {
public:
    CVoskProcPayrollApp() : CWinApp(nullptr) {}

    BOOL InitInstance() override {
        _Module.Init(ObjectMap, m_hInstance, &LIBID_VOSKPROCPAYROLLLib);
        return CWinApp::InitInstance();
    }
    int ExitInstance() override {
        _Module.Term();
        return CWinApp::ExitInstance();
    }
};

namespace {
CVoskProcPayrollApp theApp;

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
}  // namespace
VOSK_IMPLEMENT_APP(theApp);

// The library may go only when neither MFC's objects nor the module's locks keep it.
VOSK_DLL_EXPORT HRESULT DllCanUnloadNow() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (AfxDllCanUnloadNow() != S_OK) return S_FALSE;
    return _Module.GetLockCount() == 0 ? S_OK : S_FALSE;
}

VOSK_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    return Guarded([&] { return _Module.DllGetClassObject(rclsid, riid, ppv); });
}

VOSK_DLL_EXPORT HRESULT DllRegisterServer() {
    return Guarded([] { return _Module.DllRegisterServer(TRUE); });
}

VOSK_DLL_EXPORT HRESULT DllUnregisterServer() {
    return Guarded([] { return _Module.DllUnregisterServer(TRUE); });
}
