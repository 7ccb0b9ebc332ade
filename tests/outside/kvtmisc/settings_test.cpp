#include "outside/kvtmisc/settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "outside/kvtmisc/classid.h"
#include "platform/registry/registry.h"

namespace {

void WriteText(HKEY root, const char* path, const char* name, const char* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>(std::strlen(value) + 1)),
              0);
    RegCloseKey(key);
}

void WriteNumber(HKEY root, const char* path, const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              0);
    RegCloseKey(key);
}

TEST(Settings, MachineSettingsReadAsText) {
    WriteText(HKEY_LOCAL_MACHINE, kKVTSettingsKey, "DisableQuickLoad", "1");
    WriteNumber(HKEY_LOCAL_MACHINE, kKVTSettingsKey, "RetryCount", 12);
    EXPECT_STREQ(GetRegKeyValue("DisableQuickLoad"), "1");
    EXPECT_STREQ(GetRegKeyValue("disablequickload"), "1");  // registry names ignore case
    EXPECT_STREQ(GetRegKeyValue("RetryCount"), "12");
    EXPECT_STREQ(GetRegKeyValue("KvtMiscTestNoSuchSetting"), "");
    EXPECT_STREQ(GetRegKeyValue(nullptr), "");
}

TEST(Settings, ProgIdsResolveThroughTheRegistry) {
    WriteText(HKEY_CLASSES_ROOT, "KvtMiscTest.Thing.1\\CLSID", "", "{0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9}");
    WriteText(HKEY_CLASSES_ROOT, "KvtMiscTest.Thing\\CurVer", "", "KvtMiscTest.Thing.1");
    WriteText(HKEY_CLASSES_ROOT, "KvtMiscTest.Broken\\CLSID", "", "not a guid");
    WriteText(HKEY_CLASSES_ROOT, "KvtMiscTest.Loop\\CurVer", "", "KvtMiscTest.Loop");

    constexpr GUID expected = MakeGuid("0a1b2c3d-4e5f-4061-8273-8495a6b7c8d9");
    EXPECT_EQ(KVTCLSIDFromString("KvtMiscTest.Thing.1"), expected);
    EXPECT_EQ(KVTCLSIDFromString("KvtMiscTest.Thing"), expected);  // through CurVer
    CLSID clsid{};
    EXPECT_EQ(KVTCLSIDFromString("KvtMiscTest.Broken", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(KVTCLSIDFromString("KvtMiscTest.Loop", &clsid), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(KVTCLSIDFromString("KvtMiscTest.Missing", &clsid), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(clsid, GUID_NULL);
}

}  // namespace
