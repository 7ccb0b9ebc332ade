#include "tests/employee/hrrules/world.h"

#include "platform/mfc/oledatetime.h"

namespace hrrules_test {

EntityPtr Create(const CLSID& clsid) {
    IKVTEntity* p = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&p)), S_OK);
    return EntityPtr(p, false);
}

EntityPtr NewRecord(const CLSID& clsid, IKVTEntity* parent) {
    EntityPtr record = Create(clsid);
    if (!record) return record;
    if (parent) {
        EXPECT_EQ(record->put_Parent(parent), S_OK);
    }
    EXPECT_EQ(record->InitEmpty(), S_OK);
    return record;
}

EntityPtr User(const char* name) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"VoskSystem.User", &clsid), S_OK);
    IKVTEntity* user = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&user)), S_OK);
    EntityPtr held(user, false);
    EXPECT_TRUE(SUCCEEDED(held->Load(B(name), 0)));
    return held;
}

std::string LastError(IKVTEntity* e) {
    BSTR b = nullptr;
    e->get_LastError(&b);
    return Take(b);
}

std::string LastErrorExtended(IKVTEntity* e) {
    BSTR b = nullptr;
    e->get_LastErrorExtended(&b);
    return Take(b);
}

LONG CanSave(IKVTEntity* e) {
    LONG answer = -1;
    if (FAILED(e->get_CanSaveChanges(&answer))) return -1;
    return answer;
}

DATE Day(int year, int month, int day) { return COleDateTime(year, month, day, 0, 0, 0).m_dt; }

}  // namespace hrrules_test
