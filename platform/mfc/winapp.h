// The application object of a shared library and the module-state switch.
// Each shared library (module) that uses this layer has its own AFX_MODULE_STATE, reached from
// inside the module with AfxGetStaticModuleState(): the state is a hidden-visibility inline
// variable, so every module gets a copy of its own however many modules a process loads.
// Each thread also has a current module state, AfxGetModuleState(): the state of the module whose
// code is running on behalf of a call. A COM entry point of a module switches to its own state
// for the length of the call with AFX_MANAGE_STATE(AfxGetStaticModuleState()); the caller's state
// comes back when the scope ends, however it ends. Without a switch the current state is the
// process's default state.
// A library declares its application object like this, in one source file:
//
//     class CMyApp : public CWinApp {
//     public:
//         BOOL InitInstance() override;   // runs when the library is loaded
//         int ExitInstance() override;    // runs when the library is unloaded
//     };
//     CMyApp theApp;
//     VOSK_IMPLEMENT_APP(theApp);
//
// VOSK_IMPLEMENT_APP must follow the definition of the application object in the same source
// file. It defines a static object right after it, so by the rules of C++ InitInstance runs once
// the application object is fully constructed, as part of loading the library (dlopen, or
// program start for a library linked in), and ExitInstance runs when the library is unloaded
// (dlclose of the last reference, or program exit) before the application object is destroyed.
// Both run with the library's own module state current.
//
// C++ does not order the construction of globals in different source files, so InitInstance must
// not rely on globals of other source files of the library that need code to construct them
// (constant-initialised globals, and function-local statics, are always safe).
//
// InitInstance answering FALSE (or throwing) marks the module as failed to initialise
// (AFX_MODULE_STATE::m_initFailed, for the library's DllGetClassObject to refuse service) and
// runs ExitInstance at once, so the application's clean-up still happens; nothing runs at unload
// then. An exception from InitInstance or ExitInstance never escapes into the loader: a
// CException* is deleted, anything else is swallowed, and both count as failure.
#ifndef VOSK_MODULE_VISIBILITY  // "default" in a library of classes that test programs share
#define VOSK_MODULE_VISIBILITY "hidden"
#endif
#pragma once

#include <atomic>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

class CWinApp;

#define VOSK_MFC_HIDDEN __attribute__((visibility(VOSK_MODULE_VISIBILITY)))

struct AFX_MODULE_STATE {
    CWinApp* m_pCurrentWinApp = nullptr;
    // The module's handle: an address inside the module (dladdr names its file), set when the
    // application starts.
    void* m_hCurrentInstanceHandle = nullptr;
    // Objects of this module that keep it loaded (AfxOleLockApp / AfxOleUnlockApp).
    std::atomic<LONG> m_nObjectCount{0};
    bool m_initDone = false;
    bool m_initFailed = false;
    bool m_exitDone = false;
};

namespace vosk::mfc::detail {
// One per module: hidden visibility keeps each shared library's copy its own.
VOSK_MFC_HIDDEN inline AFX_MODULE_STATE g_thisModuleState;

// Runs the application's InitInstance / ExitInstance with the module's state current (see above).
void RunInitInstance(AFX_MODULE_STATE* state, CWinApp* app);
void RunExitInstance(AFX_MODULE_STATE* state);

struct AppRunner {
    AFX_MODULE_STATE* state;
    AppRunner(AFX_MODULE_STATE* s, CWinApp* app) : state(s) { RunInitInstance(s, app); }
    ~AppRunner() { RunExitInstance(state); }
    AppRunner(const AppRunner&) = delete;
    AppRunner& operator=(const AppRunner&) = delete;
};
}  // namespace vosk::mfc::detail

// The calling module's own state.
VOSK_MFC_HIDDEN inline AFX_MODULE_STATE* AfxGetStaticModuleState() {
    return &vosk::mfc::detail::g_thisModuleState;
}

// This thread's current module state (the process default when no switch is in force).
AFX_MODULE_STATE* AfxGetModuleState();
// Makes state current on this thread and answers the one it replaces.
AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state);

// Switches this thread's current module state for the lifetime of the object.
class AFX_MAINTAIN_STATE2 {
public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) : m_prev(AfxSetModuleState(state)) {}
    ~AFX_MAINTAIN_STATE2() { AfxSetModuleState(m_prev); }
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

private:
    AFX_MODULE_STATE* m_prev;
};
using AFX_MAINTAIN_STATE = AFX_MAINTAIN_STATE2;

#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _ctlState(p)

class CWinApp {
public:
    explicit CWinApp(const char* appName = nullptr) : m_pszAppName(appName) {}
    virtual ~CWinApp() = default;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs once when the module is loaded; FALSE means the module cannot be used.
    virtual BOOL InitInstance() { return TRUE; }
    // Runs once when the module is unloaded; the answer is the module's exit code.
    virtual int ExitInstance() { return 0; }

    CString m_pszAppName;
    // The module's handle (see AFX_MODULE_STATE), set before InitInstance runs.
    void* m_hInstance = nullptr;
};

// The application object of the current module state (null when that module has none).
CWinApp* AfxGetApp();
// The handle of the current module state's module (null before its application started).
void* AfxGetInstanceHandle();
void* AfxGetResourceHandle();

// Objects that keep the current module loaded while they live.
void AfxOleLockApp();
void AfxOleUnlockApp();
// S_OK when no object of the current module keeps it loaded, S_FALSE otherwise.
HRESULT AfxDllCanUnloadNow();

#define VOSK_IMPLEMENT_APP(app)                                                           \
    namespace {                                                                           \
    ::vosk::mfc::detail::AppRunner vosk_app_runner_(::AfxGetStaticModuleState(), &(app)); \
    }                                                                                     \
    static_assert(true, "")
