// The employee server's world for test programs that link the server's objects (and so are the
// server themselves): a private runtime home with the outside components registered and the
// small company "TST", this program registered as the employee server, and the program's own
// class objects registered with the process so that creation by class or ProgID reaches them.
//
//   static inline vosk::test::EmployeeServerWorld world_;
//   static void SetUpTestSuite() { world_.Start(); }
//   static void TearDownTestSuite() { world_.Stop(); }
//   void SetUp() override { ASSERT_TRUE(world_.ready()); vosk::test::LoadCompany(&company_); }
//
// The steps report failures as test failures; a world whose building failed stays not ready().
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "tests/employee/common/class_objects.h"
#include "tests/fixtures/fixtures.h"

namespace vosk::test {

// The whole world, built by Start() (or Open() then Serve(), for set-up of the database between
// the two) and taken down by Stop() or at the end of the object.
class EmployeeServerWorld {
public:
    using Replacement = ServerClassObjects::Replacement;

    EmployeeServerWorld() = default;
    ~EmployeeServerWorld() { Stop(); }
    EmployeeServerWorld(const EmployeeServerWorld&) = delete;
    EmployeeServerWorld& operator=(const EmployeeServerWorld&) = delete;

    void Start(const Replacement& replace = {}) {
        Open();
        if (testing::Test::HasFatalFailure()) return;
        Serve(replace);
    }
    // A new home with the components registered and the small company added.
    void Open() {
        ready_ = false;
        home_ = std::make_unique<vosk::fixtures::TestHome>();
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::AddSmallCompany();
    }
    // This program registered as the employee server, with its class objects; the world is
    // ready when both succeeded.
    void Serve(const Replacement& replace = {}) {
        ASSERT_EQ(DllRegisterServer(), S_OK);
        classes_.Register(replace);
        if (testing::Test::HasFatalFailure()) return;
        ready_ = true;
    }
    void Stop() {
        ready_ = false;
        classes_.Revoke();
        home_.reset();
    }

    bool ready() const { return ready_; }
    // The runtime home; only while the world is open.
    vosk::fixtures::TestHome& home() const { return *home_; }

private:
    std::unique_ptr<vosk::fixtures::TestHome> home_;
    ServerClassObjects classes_;
    bool ready_ = false;
};

// The company object of code `co`, created through its ProgID and loaded, into *company (one
// reference for the caller). Fails the test when a step fails; *company may then be set but
// unloaded.
inline void LoadCompany(IKVTEntity** company, const char* co = vosk::fixtures::kSmallCo) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"VoskCompany.Company", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(company)),
              S_OK);
    BSTR code = vosk::AllocBstrFromAnsi(co);
    HRESULT hr = (*company)->Load(code, 0);
    SysFreeString(code);
    ASSERT_EQ(hr, S_OK);
}

}  // namespace vosk::test
