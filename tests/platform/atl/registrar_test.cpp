// The registrar: scripts replayed into a fresh registry, in register and unregister mode.
#include "platform/atl/registrar.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/atl/atlbase.h"
#include "platform/atl/resource.h"
#include "platform/com/codepage.h"
#include "platform/com/errorinfo.h"
#include "tests/platform/atl/fixtures.h"

namespace {

using atl_test::KeyExists;
using atl_test::ReadString;

// Checks how registry scripts are applied and undone, from direct calls on the registrar up to a
// whole module with its object table. The fixture passes script text to one CRegObject, and the
// tests then read the registry back. The text is either a literal or resource 201, the widget
// script, whose module placeholder needs a replacement added before a direct call. The later tests
// go through a CComModule, which finds the script by resource id and supplies its own path.
// Failures are judged by return code, by message and by what is left in the registry.
const char16_t* const kClsidKey = u"CLSID\\{6A0F4A10-8E2B-4C1E-9D51-0A1B2C3D4E10}";

class RegistrarTest : public testing::Test {
protected:
    HRESULT Register(const char* script) { return ro.StringRegister(std::string_view(script)); }
    HRESULT Unregister(const char* script) { return ro.StringUnregister(std::string_view(script)); }
    std::string Script() {
        std::string_view data;
        // EXPECT is used because a function that returns a value cannot contain ASSERT. If the
        // lookup fails, the test is marked failed but goes on with an empty script.
        EXPECT_TRUE(vosk::atl::FindResource(&_Module, "REGISTRY", 201, &data));
        return std::string(data);
    }
    // Creates missing parent keys as well, so one call can build a nested path. A failing ASSERT
    // leaves only this helper; the calling test continues.
    void PutKey(const std::u16string& key) {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }

    // Declared before ro, so it is constructed first and destroyed last. Each test gets a new
    // fixture object and with it a new home and a registrar without replacements.
    atl_test::TempHome home;
    CRegObject ro;
};

TEST_F(RegistrarTest, RegistersAClassScript) {
    // The name is upper case here and mixed case in the tests below, yet both fill the same
    // placeholder of the same script: replacement names match without regard to case.
    ro.AddReplacement(u"MODULE", u"/opt/it''s here/libwidget.so");
    ASSERT_EQ(Register(Script().c_str()), S_OK) << ro.LastError();
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, u"AtlTest.Widget.1"), u"Widget Class");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, u"AtlTest.Widget.1\\CLSID"),
              u"{6A0F4A10-8E2B-4C1E-9D51-0A1B2C3D4E10}");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, u"AtlTest.Widget\\CurVer"), u"AtlTest.Widget.1");
    std::u16string cls = kClsidKey;
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, cls), u"Widget Class");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, cls + u"\\ProgID"), u"AtlTest.Widget.1");
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, cls + u"\\Programmable"));
    // The doubled quote of the script text is one quote in the value.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, cls + u"\\InprocServer32"), u"/opt/it's here/libwidget.so");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, cls + u"\\InprocServer32", u"ThreadingModel"), u"Both");
}

TEST_F(RegistrarTest, ForceRemoveDropsWhatWasThereBefore) {
    std::u16string cls = kClsidKey;
    // The stale key has a child, so dropping it takes the removal of a whole subtree and not just
    // of one empty key.
    PutKey(cls + u"\\Stale\\Deeper");
    ro.AddReplacement(u"Module", u"/lib/a.so");
    ASSERT_EQ(Register(Script().c_str()), S_OK) << ro.LastError();
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, cls + u"\\Stale"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, cls + u"\\ProgID"));
}

TEST_F(RegistrarTest, UnregisterRemovesTheClassAndKeepsSharedAndForeignKeys) {
    ro.AddReplacement(u"Module", u"/lib/a.so");
    ASSERT_EQ(Register(Script().c_str()), S_OK);
    PutKey(u"CLSID\\{00000000-1111-2222-3333-444444444444}");  // another class
    PutKey(u"AtlTest.Widget\\AddedByOthers");                  // below a key the script names
    // Runs the same script text again, with the replacement added above still held by ro. The mode
    // alone decides whether the named keys are written or removed.
    ASSERT_EQ(Unregister(Script().c_str()), S_OK) << ro.LastError();
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"AtlTest.Widget.1"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-1111-2222-3333-444444444444}"));
    // The key stays for the subkey others put there; what the script wrote below it is gone.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"AtlTest.Widget\\AddedByOthers"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"AtlTest.Widget\\CurVer"));
    // Unregistering what is not registered succeeds and changes nothing.
    EXPECT_EQ(Unregister(Script().c_str()), S_OK) << ro.LastError();
}

TEST_F(RegistrarTest, ValueTypesNamedValuesAndDelete) {
    // The subkey makes the Delete statement below prove itself on a key that is not empty.
    PutKey(u"AtlTest.Old\\Sub");
    ASSERT_EQ(Register("HKEY_CLASSES_ROOT {\n"
                       "  AtlTest.Values {\n"
                       "    val Count = d '0x10'\n"
                       "    val Bytes = b '00FF7a'\n"
                       "    val List = m 'one\\0two'\n"
                       "    val Percent = s '100%%'\n"
                       "  }\n"
                       "  Delete AtlTest.Old\n"
                       "}\n"),
              S_OK)
        << ro.LastError();
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"AtlTest.Values", 0, KEY_READ, &h), ERROR_SUCCESS);
    // cb goes in as the buffer size and comes back as the size of the data, so it has to be set
    // again before each of the later queries.
    DWORD type = 0, dw = 0, cb = sizeof dw;
    ASSERT_EQ(RegQueryValueExW(h, u"Count", nullptr, &type, reinterpret_cast<BYTE*>(&dw), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(dw, 16u);
    BYTE bytes[8] = {};
    cb = sizeof bytes;
    ASSERT_EQ(RegQueryValueExW(h, u"Bytes", nullptr, &type, bytes, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    // The six hex digits '00FF7a' give three bytes, 00 FF 7A: the leading zero pair counts, and
    // both letter cases are accepted.
    ASSERT_EQ(cb, 3u);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x7A);
    char16_t multi[16] = {};
    cb = sizeof multi;
    ASSERT_EQ(RegQueryValueExW(h, u"List", nullptr, &type, reinterpret_cast<BYTE*>(multi), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_MULTI_SZ);
    // The script holds a backslash and a zero as two characters, which become one separator. The
    // result is 3 + 1 + 3 + 1 units plus a closing null, so 9 units or 18 bytes. The explicit 9 is
    // needed because a plain literal would end at its first null.
    EXPECT_EQ(std::u16string(multi, cb / 2), std::u16string(u"one\0two\0\0", 9));
    RegCloseKey(h);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, u"AtlTest.Values", u"Percent"), u"100%");
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"AtlTest.Old"));

    // Unregistering removes the named values and then the emptied key.
    ASSERT_EQ(Unregister("HKCR { AtlTest.Values { val Count = d '1' } }"), S_OK);
    // The answer is about the key, not just the value. The script says '1' where 16 was stored, so
    // removal goes by name and not by data. Bytes, List and Percent are not named either, so
    // leftover values do not hold a key the way a foreign subkey does.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, u"AtlTest.Values", u"Count"), u"<missing key>");
}

// One failing script and a fragment its message must contain. Matching a fragment leaves the rest
// of the wording free to change.
struct BadScript {
    const char* script;
    const char* messagePart;
};

class RegistrarErrorTest : public RegistrarTest, public testing::WithParamInterface<BadScript> {};

TEST_P(RegistrarErrorTest, FailsWithAMessageAndWritesNothing) {
    HRESULT hr = Register(GetParam().script);
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_NE(ro.LastError().find(GetParam().messagePart), std::string::npos) << ro.LastError();
    // The second script has a complete, valid block before its error, and even that block must
    // leave no key behind.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"AtlTest.Written"));
    // The message also reaches the thread's error info.
    IErrorInfo* info = nullptr;
    // GetErrorInfo hands the object over to the caller and clears it from the thread, so it is
    // released below, as is the description string.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR desc = nullptr;
    info->GetDescription(&desc);
    EXPECT_NE(vosk::Utf16ToUtf8(vosk::BstrView(desc)).find(GetParam().messagePart), std::string::npos);
    SysFreeString(desc);
    info->Release();
}

// Each script breaks one rule: a block left open, an unknown type letter, a string without its end
// quote, a placeholder with no replacement, an unknown root, a number that is not one, val without
// a name, and a value without quotes. All but the second name AtlTest.Written in or around the
// broken part.
INSTANTIATE_TEST_SUITE_P(
    Scripts, RegistrarErrorTest,
    testing::Values(BadScript{"HKCR { AtlTest.Written = s 'x' ", "'}'"},
                    BadScript{"HKCR { AtlTest.Written = s 'x' } HKCR { Other = x 'y' }", "value type"},
                    BadScript{"HKCR { AtlTest.Written = s 'never closed }", "unterminated"},
                    BadScript{"HKCR { AtlTest.Written = s '%NOSUCH%' }", "%NOSUCH%"},
                    BadScript{"HKXX { AtlTest.Written = s 'x' }", "not a registry root"},
                    BadScript{"HKCR { AtlTest.Written { val Count = d 'ten' } }", "32-bit number"},
                    BadScript{"HKCR { AtlTest.Written { val = s 'x' } }", "value name"},
                    BadScript{"HKCR { AtlTest.Written = s unquoted }", "quoted value"}));

TEST_F(RegistrarTest, ModuleReplaysItsResourceWithItsOwnPath) {
    std::string path = _Module.GetModulePath();
    ASSERT_FALSE(path.empty());
    // No replacement is added here: the module fills in its own path, which is UTF-8 and is
    // therefore converted before the comparison with the registry's UTF-16 text.
    ASSERT_EQ(_Module.UpdateRegistryFromResource(201, TRUE), S_OK);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, std::u16string(kClsidKey) + u"\\InprocServer32"),
              vosk::Utf8ToUtf16(path));
    ASSERT_EQ(_Module.UpdateRegistryFromResource(201, FALSE), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
    // A script that does not parse, and one that does not exist.
    EXPECT_EQ(_Module.UpdateRegistryFromResource(202, TRUE), DISP_E_EXCEPTION);
    // Script 202 above is found and fails in the registrar with a fixed code. For a missing
    // resource only failure is required, not a particular code.
    EXPECT_TRUE(FAILED(_Module.UpdateRegistryFromResource(999, TRUE)));
}

// Registration of a whole module: every row's script in order, then the type library of the
// program (the tables of fixtures/AtlTest.idl).
class ServerRegistrationTest : public RegistrarTest {
protected:
    // Static, so that it converts to the plain function pointer that an object map row holds.
    static HRESULT Widget(BOOL reg) { return _Module.UpdateRegistryFromResource(201, reg); }
    static HRESULT Broken(BOOL reg) { return _Module.UpdateRegistryFromResource(202, reg); }
    // The same id as in kClsidKey. Rows keep its address, which stays valid because the constant
    // is static.
    static constexpr CLSID kWidget = MakeGuid("6a0f4a10-8e2b-4c1e-9d51-0a1b2c3d4e10");
    static constexpr CLSID kOther = MakeGuid("6a0f4a10-8e2b-4c1e-9d51-0a1b2c3d4e12");
    // Fills just the id and the registration function, which is enough for registering; the row
    // offers nothing to create objects with. A row with both arguments null ends the table.
    static _ATL_OBJMAP_ENTRY Row(const CLSID* clsid, HRESULT (*update)(BOOL)) {
        return {clsid, update, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr};
    }
    const char16_t* typeLibKey = u"TypeLib\\{8C2D6E30-4A1F-4B7C-A0D3-2C3D4E5F6A10}";
};

TEST_F(ServerRegistrationTest, RegistersEveryRowAndTheTypeLibraryAndRemovesThemAgain) {
    // A module finds its library from its own address, so it lives in static storage.
    static _ATL_OBJMAP_ENTRY map[] = {Row(&kWidget, Widget), Row(nullptr, nullptr)};
    static CComModule module;
    // Init hands over the table, so it comes before registration, and Term closes the module at
    // the end.
    module.Init(map, nullptr);
    ASSERT_EQ(module.RegisterServer(TRUE), S_OK);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, typeLibKey));
    ASSERT_EQ(module.UnregisterServer(TRUE), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, typeLibKey));
    // This test adds no other class below CLSID, so the key is not kept merely for the sake of a
    // foreign subkey.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
    module.Term();
}

TEST_F(ServerRegistrationTest, FirstFailingRowEndsTheWalkBeforeTheTypeLibrary) {
    static _ATL_OBJMAP_ENTRY map[] = {Row(&kWidget, Widget), Row(&kOther, Broken), Row(nullptr, nullptr)};
    static CComModule module;
    module.Init(map, nullptr);
    EXPECT_EQ(module.RegisterServer(TRUE), DISP_E_EXCEPTION);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));  // the row before stays registered
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, typeLibKey));
    // Only the row asked for.
    ASSERT_EQ(module.UnregisterServer(FALSE, &kWidget), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
    module.Term();
}

TEST(Resources, FoundByTypeAndIdInTheirOwnLibraryOnly) {
    std::string_view data;
    // The type is in lower case here and still matches, while id 201 under another type does not:
    // a resource is found by type and id together.
    ASSERT_TRUE(vosk::atl::FindResource(&_Module, "registry", 201, &data));
    EXPECT_NE(data.find("AtlTest.Widget.1"), std::string_view::npos);
    EXPECT_EQ(data.back(), '\n');  // the size excludes the added terminator
    EXPECT_FALSE(vosk::atl::FindResource(&_Module, "TYPELIB", 201, &data));
    EXPECT_FALSE(vosk::atl::FindResource(&_Module, "REGISTRY", 203, &data));
    // An address in another library (the C library) finds none of this program's resources.
    EXPECT_FALSE(
        vosk::atl::FindResource(reinterpret_cast<const void*>(&std::getenv), "REGISTRY", 201, &data));
}

}  // namespace
