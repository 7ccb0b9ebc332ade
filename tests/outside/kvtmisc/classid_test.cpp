#include "outside/kvtmisc/classid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "platform/com/guid.h"

namespace {

constexpr GUID kEmployee = MakeGuid("0a1b2c3d-4e5f-4061-8273-8495a6b7c8d9");

class ClassIdHooks : public ::testing::Test {
protected:
    void TearDown() override {
        vosk::kvtmisc::SetProgIdResolver(nullptr);
        vosk::kvtmisc::SetGuidSource(nullptr);
    }
};

TEST_F(ClassIdHooks, ReadsBracedGuidsAndLooksUpProgIds) {
    vosk::kvtmisc::SetProgIdResolver([](const char* progId, CLSID* clsid) {
        if (std::string(progId) != "VoskEmployee.Employee") return REGDB_E_CLASSNOTREG;
        *clsid = kEmployee;
        return S_OK;
    });
    struct Case {
        const char* text;
        HRESULT hr;
        GUID clsid;
    };
    const Case cases[] = {
        {"{0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9}", S_OK, kEmployee},
        {"{0a1b2c3d-4e5f-4061-8273-8495a6b7c8d9}", S_OK, kEmployee},
        {"VoskEmployee.Employee", S_OK, kEmployee},
        {"VoskEmployee.Nothing", REGDB_E_CLASSNOTREG, GUID_NULL},
        {"{0a1b2c3d-4e5f-4061-8273-8495a6b7c8d9", CO_E_CLASSSTRING, GUID_NULL},  // no closing brace
        {"{not a guid}", CO_E_CLASSSTRING, GUID_NULL},
        {"", E_INVALIDARG, GUID_NULL},
    };
    for (const auto& c : cases) {
        CLSID clsid = MakeGuid("ffffffff-ffff-ffff-ffff-ffffffffffff");
        EXPECT_EQ(KVTCLSIDFromString(c.text, &clsid), c.hr) << c.text;
        EXPECT_EQ(clsid, c.clsid) << c.text;
        EXPECT_EQ(KVTCLSIDFromString(c.text), c.clsid) << c.text;
    }
    EXPECT_EQ(KVTCLSIDFromString(u"VoskEmployee.Employee"), kEmployee);
    EXPECT_EQ(KVTCLSIDFromString(static_cast<const char*>(nullptr)), GUID_NULL);
}

TEST_F(ClassIdHooks, UnknownProgIdWithoutRegistryEntryIsNotRegistered) {
    CLSID clsid{};
    EXPECT_EQ(KVTCLSIDFromString("KvtMiscTest.NoSuchClass", &clsid), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(clsid, GUID_NULL);
}

TEST_F(ClassIdHooks, NewGuidsAreTimeOrderedAndUniqueUnlessFixed) {
    using namespace std::chrono;
    const auto msNow = [] {
        return static_cast<std::uint64_t>(
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    };
    const std::uint64_t before = msNow();
    std::set<std::string> seen;
    std::string previousStamp;
    for (int i = 0; i < 200; ++i) {
        const GUID g = vosk::kvtmisc::NewGuid();
        EXPECT_EQ(g.Data3 >> 12, 7);         // version 7
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);  // variant 1
        const std::uint64_t stamp = (static_cast<std::uint64_t>(g.Data1) << 16) | g.Data2;
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, msNow());
        // The text form sorts by time: its first 12 hex digits are the stamp.
        const std::string text = vosk::GuidToString(g);
        const std::string stampText = text.substr(1, 8) + text.substr(10, 4);
        EXPECT_GE(stampText, previousStamp);
        previousStamp = stampText;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);

    vosk::kvtmisc::SetGuidSource([] { return kEmployee; });
    EXPECT_STREQ(CreateGuid(), "0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9");
}

}  // namespace
