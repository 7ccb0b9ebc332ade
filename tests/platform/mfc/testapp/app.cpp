// A library with an application object. It writes what happens to it, one event a line, into the
// file named by MFC_TEST_APP_LOG; MFC_TEST_APP_MODE=fail makes InitInstance answer FALSE and
// MFC_TEST_APP_MODE=throw makes it throw a CMemoryException.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/mfc/afx.h"

namespace {

void Log(const char* event) {
    const char* path = std::getenv("MFC_TEST_APP_LOG");
    if (!path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", event);
        std::fclose(f);
    }
}

bool Mode(const char* m) {
    const char* v = std::getenv("MFC_TEST_APP_MODE");
    return v && std::strcmp(v, m) == 0;
}

// A global of this file built by code, before the application object.
CString g_builtBefore("ready");

class CTestApp : public CWinApp {
public:
    CTestApp() : CWinApp("TestApp") { Log("construct"); }
    ~CTestApp() override { Log("destroy"); }

    BOOL InitInstance() override {
        Log("init");
        if (g_builtBefore == "ready") Log("init:globals-built");
        if (AfxGetModuleState() == AfxGetStaticModuleState()) Log("init:own-state");
        if (AfxGetApp() == this) Log("init:app");
        // The handle names this library's file.
        Dl_info info{};
        if (m_hInstance && m_hInstance == AfxGetInstanceHandle() && dladdr(m_hInstance, &info) &&
            std::strstr(info.dli_fname, "mfc_test_app"))
            Log("init:handle");
        if (Mode("throw")) AfxThrowMemoryException();
        return Mode("fail") ? FALSE : TRUE;
    }
    int ExitInstance() override {
        Log("exit");
        if (AfxGetModuleState() == AfxGetStaticModuleState()) Log("exit:own-state");
        return 0;
    }
};

CTestApp theApp;
VOSK_IMPLEMENT_APP(theApp);

}  // namespace

extern "C" AFX_MODULE_STATE* TestAppModuleState() {
    return AfxGetStaticModuleState();
}

// What a COM entry point of the library does: switch to the library's state for the call.
extern "C" CWinApp* TestAppEntryPoint() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxGetApp();
}
