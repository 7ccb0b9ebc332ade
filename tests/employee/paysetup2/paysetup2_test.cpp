#include "tests/employee/paysetup2/paysetup2_test.h"

namespace paysetup2_test {

void PaySetupTest::SetUp() {
    world_.Start();
}

void PaySetupTest::TearDown() {
    world_.Stop();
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
