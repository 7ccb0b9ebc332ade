#include "platform/mfc/winapp.h"

#include <cstdio>

#include "platform/mfc/exceptions.h"

namespace {

// The state current on a thread before any switch: the process's default module state.
AFX_MODULE_STATE g_processState;
thread_local AFX_MODULE_STATE* t_current = nullptr;

// Runs one of the application's entry points; false when it failed or threw.
template <class F>
bool Guarded(const char* what, F&& f) {
    try {
        return f();
    } catch (CException* e) {
        char text[512];
        e->GetErrorMessage(text, sizeof text);
        std::fprintf(stderr, "%s failed: %s\n", what, text);
        e->Delete();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s failed: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s failed with an unknown exception\n", what);
    }
    return false;
}

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() {
    return t_current ? t_current : &g_processState;
}

AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state) {
    AFX_MODULE_STATE* prev = AfxGetModuleState();
    t_current = state;
    return prev;
}

CWinApp* AfxGetApp() {
    return AfxGetModuleState()->m_pCurrentWinApp;
}

void* AfxGetInstanceHandle() {
    return AfxGetModuleState()->m_hCurrentInstanceHandle;
}

void* AfxGetResourceHandle() {
    return AfxGetInstanceHandle();
}

void AfxOleLockApp() {
    ++AfxGetModuleState()->m_nObjectCount;
}

void AfxOleUnlockApp() {
    // Never below zero: an unbalanced unlock must not make a later lock look like no lock.
    auto& count = AfxGetModuleState()->m_nObjectCount;
    LONG n = count.load();
    while (n > 0 && !count.compare_exchange_weak(n, n - 1)) {
    }
}

HRESULT AfxDllCanUnloadNow() {
    return AfxGetModuleState()->m_nObjectCount.load() == 0 ? S_OK : S_FALSE;
}

namespace vosk::mfc::detail {

void RunInitInstance(AFX_MODULE_STATE* state, CWinApp* app) {
    if (!state || state->m_initDone) return;
    state->m_initDone = true;
    state->m_pCurrentWinApp = app;
    state->m_hCurrentInstanceHandle = state;
    if (!app) return;
    app->m_hInstance = state;
    AFX_MAINTAIN_STATE2 switchTo(state);
    bool ok = Guarded("InitInstance", [&] { return app->InitInstance() != FALSE; });
    if (!ok) {
        state->m_initFailed = true;
        // The application's clean-up runs now; the unload has nothing left to do.
        Guarded("ExitInstance", [&] {
            app->ExitInstance();
            return true;
        });
        state->m_exitDone = true;
    }
}

void RunExitInstance(AFX_MODULE_STATE* state) {
    if (!state || !state->m_initDone || state->m_exitDone) return;
    state->m_exitDone = true;
    CWinApp* app = state->m_pCurrentWinApp;
    if (!app) return;
    AFX_MAINTAIN_STATE2 switchTo(state);
    Guarded("ExitInstance", [&] {
        app->ExitInstance();
        return true;
    });
    // The application object is destroyed next; nothing may reach it through the state after this.
    state->m_pCurrentWinApp = nullptr;
}

}  // namespace vosk::mfc::detail
