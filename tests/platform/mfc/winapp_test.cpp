#include "platform/mfc/winapp.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/mfc/exceptions.h"

namespace {

// Loads the test library with its log in a fresh file and the given mode.
class TestAppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("mfc_app_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        log_ = (dir_ / "events.log").string();
        std::filesystem::remove(log_);
        ::setenv("MFC_TEST_APP_LOG", log_.c_str(), 1);
        ::unsetenv("MFC_TEST_APP_MODE");
    }
    void TearDown() override {
        ::unsetenv("MFC_TEST_APP_LOG");
        ::unsetenv("MFC_TEST_APP_MODE");
        std::filesystem::remove_all(dir_);
    }
    std::string Events() const {
        std::ifstream in(log_);
        std::stringstream s;
        std::string line;
        while (std::getline(in, line)) s << line << ' ';
        return s.str();
    }
    static void* Load() {
        void* h = ::dlopen(MFC_TEST_APP_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!h) throw std::runtime_error(::dlerror());
        return h;
    }

    std::filesystem::path dir_;
    std::string log_;
};

TEST_F(TestAppFixture, InitInstanceRunsOnLoadAndExitInstanceOnUnload) {
    void* h = Load();
    EXPECT_EQ(Events(), "construct init init:globals-built init:own-state init:app init:handle ");

    // A second load of a loaded library runs nothing again.
    void* again = Load();
    ::dlclose(again);
    EXPECT_EQ(Events(), "construct init init:globals-built init:own-state init:app init:handle ");

    auto state = reinterpret_cast<AFX_MODULE_STATE* (*)()>(::dlsym(h, "TestAppModuleState"));
    auto entry = reinterpret_cast<CWinApp* (*)()>(::dlsym(h, "TestAppEntryPoint"));
    ASSERT_TRUE(state && entry);
    // The library has a state of its own, and its entry point sees its own application while the
    // caller's state is back once the call returns.
    EXPECT_NE(state(), AfxGetStaticModuleState());
    EXPECT_FALSE(state()->m_initFailed);
    AFX_MODULE_STATE* before = AfxGetModuleState();
    CWinApp* app = entry();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(std::string(app->m_pszAppName), "TestApp");
    EXPECT_EQ(AfxGetModuleState(), before);
    EXPECT_EQ(AfxGetApp(), nullptr);

    ::dlclose(h);
    // ExitInstance runs with the library's state current, before the application object goes.
    EXPECT_EQ(
        Events(),
        "construct init init:globals-built init:own-state init:app init:handle exit exit:own-state destroy ");
}

TEST_F(TestAppFixture, FailedInitInstanceCleansUpOnceAndMarksTheModule) {
    for (const char* mode : {"fail", "throw"}) {
        SCOPED_TRACE(mode);
        std::filesystem::remove(log_);
        ::setenv("MFC_TEST_APP_MODE", mode, 1);
        void* h = Load();
        auto state = reinterpret_cast<AFX_MODULE_STATE* (*)()>(::dlsym(h, "TestAppModuleState"));
        ASSERT_NE(state, nullptr);
        EXPECT_TRUE(state()->m_initFailed);
        EXPECT_EQ(
            Events(),
            "construct init init:globals-built init:own-state init:app init:handle exit exit:own-state ");
        ::dlclose(h);
        EXPECT_EQ(Events(),
                  "construct init init:globals-built init:own-state init:app init:handle exit exit:own-state "
                  "destroy ");
    }
}

TEST(ModuleState, SwitchIsRestoredOnEveryExitAndIsPerThread) {
    AFX_MODULE_STATE a, b;
    AFX_MODULE_STATE* outer = AfxGetModuleState();
    {
        AFX_MANAGE_STATE(&a);
        EXPECT_EQ(AfxGetModuleState(), &a);
        {
            AFX_MANAGE_STATE(&b);
            EXPECT_EQ(AfxGetModuleState(), &b);
        }
        EXPECT_EQ(AfxGetModuleState(), &a);
        try {
            AFX_MANAGE_STATE(&b);
            throw new CMemoryException();
        } catch (CException* e) {
            e->Delete();
        }
        EXPECT_EQ(AfxGetModuleState(), &a);

        // Another thread has its own current state, untouched by this one's switch.
        AFX_MODULE_STATE* seen = nullptr;
        std::thread([&] { seen = AfxGetModuleState(); }).join();
        EXPECT_EQ(seen, outer);
    }
    EXPECT_EQ(AfxGetModuleState(), outer);
}

TEST(ModuleState, CanUnloadOnlyWhenNoObjectKeepsTheModule) {
    AFX_MODULE_STATE mine;
    AFX_MANAGE_STATE(&mine);
    EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
    AfxOleLockApp();
    AfxOleLockApp();
    EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE);
    AfxOleUnlockApp();
    EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE);
    AfxOleUnlockApp();
    EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
    // An unbalanced unlock does not go below zero and hide the next lock.
    AfxOleUnlockApp();
    AfxOleLockApp();
    EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE);
}

}  // namespace
