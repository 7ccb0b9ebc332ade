#include "tests/employee/paysetup2/paysetup2_test.h"

namespace paysetup2_test {

void PaySetupTest::SetUp() {
    home_ = std::make_unique<vosk::fixtures::TestHome>();
    vosk::fixtures::RegisterComponents();
    vosk::fixtures::AddSmallCompany();
    ASSERT_EQ(DllRegisterServer(), S_OK);
    for (_ATL_OBJMAP_ENTRY* row = vosk::employee::ObjectMapRows(); row->pclsid; ++row) {
        IUnknown* cf = nullptr;
        ASSERT_EQ(DllGetClassObject(*row->pclsid, IID_IUnknown, reinterpret_cast<void**>(&cf)), S_OK);
        DWORD cookie = 0;
        CoRegisterClassObject(*row->pclsid, cf, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        cf->Release();
        cookies_.push_back(cookie);
    }
}

void PaySetupTest::TearDown() {
    for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
    cookies_.clear();
    home_.reset();
}

Ref<IKVTEntity> PaySetupTest::Employee(const char* id) {
    IKVTEntity* e = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_Employee, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&e)),
        S_OK);
    EXPECT_EQ(e->put_Field(B("co"), B(vosk::fixtures::kSmallCo)), S_OK);
    EXPECT_EQ(e->Load(B(id), 0), S_OK);
    return Ref<IKVTEntity>(e);
}

}  // namespace paysetup2_test
