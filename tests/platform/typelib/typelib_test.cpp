// Type libraries: what ITypeLib/ITypeInfo tell of the generated tables, name lookup, loading a
// library by its file, and registering it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "tests/platform/typelib/modulelib.h"
#include "tests/platform/typelib/widget.h"

namespace {

// Copies the characters into a string of its own, so the result stays valid after the caller frees
// the BSTR. The caller still owns `b`.
std::u16string Text(BSTR b) {
    return std::u16string(vosk::BstrView(b));
}

// Every test of this fixture gets the library loaded from the running test executable itself, so
// the generated tables it checks are those linked into this program. `lib` starts as null because
// gtest runs TearDown even when the assertion in SetUp has failed.
struct TypeLibTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(LoadTypeLib(u"/proc/self/exe", &lib), S_OK); }
    void TearDown() override {
        if (lib) lib->Release();
    }
    // Hands the caller a reference that the test must release. The check is EXPECT, not ASSERT,
    // because gtest's fatal assertions return without a value and so compile only in void
    // functions.
    ITypeInfo* Info(const GUID& g) {
        ITypeInfo* ti = nullptr;
        EXPECT_EQ(lib->GetTypeInfoOfGuid(g, &ti), S_OK);
        return ti;
    }
    ITypeLib* lib = nullptr;
};

// Checks the library's own attributes first, then walks its entries by index and compares kind and
// name with a fixed table.
TEST_F(TypeLibTest, LibraryAttributesAndEntries) {
    TLIBATTR* a = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&a), S_OK);
    EXPECT_EQ(a->guid, LIBID_DISPTESTLib);
    EXPECT_EQ(a->wMajorVerNum, 1);
    EXPECT_EQ(a->wMinorVerNum, 2);
    EXPECT_EQ(a->lcid, 0u);
    lib->ReleaseTLibAttr(a);
    BSTR name = nullptr, doc = nullptr;
    // Index -1 asks for the documentation of the library itself; 0 and up address its entries.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), u"DISPTESTLib");
    EXPECT_EQ(Text(doc), u"Dispatch Test 1.2 Type Library");
    SysFreeString(name);
    SysFreeString(doc);

    struct Expected {
        const char16_t* name;
        TYPEKIND kind;
    };
    // In the order the library block names them, each interface after its base.
    const Expected entries[] = {{u"IWidget", TKIND_DISPATCH},
                                {u"ISpecialWidget", TKIND_DISPATCH},
                                {u"IWidgets", TKIND_DISPATCH},
                                {u"Widget", TKIND_COCLASS}};
    ASSERT_EQ(lib->GetTypeInfoCount(), 4u);
    for (UINT i = 0; i < 4; ++i) {
        TYPEKIND k;
        ASSERT_EQ(lib->GetTypeInfoType(i, &k), S_OK);
        EXPECT_EQ(k, entries[i].kind);
        ASSERT_EQ(lib->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(name), entries[i].name);
        // `name` is reused on each pass, so the string must be freed before the next
        // GetDocumentation overwrites the pointer.
        SysFreeString(name);
    }
    ITypeInfo* ti = nullptr;
    // With four entries the valid indexes are 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(lib->GetTypeInfo(4, &ti), TYPE_E_ELEMENTNOTFOUND);
    // IDispatch underlies the described interfaces but is not an entry of this library, so looking
    // it up by GUID finds nothing.
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IDispatch, &ti), TYPE_E_ELEMENTNOTFOUND);
}

// A dual interface's type info lists the members of its base before its own. Index 0 is therefore
// IWidget's first member, and index 12 the single one ISpecialWidget adds.
TEST_F(TypeLibTest, DerivedInterfaceCountsInheritedMembers) {
    ITypeInfo* ti = Info(IID_ISpecialWidget);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->cFuncs, 13);  // 12 of IWidget, 1 of its own
    // Masking leaves only the bit under test, so other type flags may be set without failing the
    // check.
    EXPECT_EQ(ta->wTypeFlags & TYPEFLAG_FDUAL, TYPEFLAG_FDUAL);
    EXPECT_EQ(ta->cImplTypes, 1);
    ti->ReleaseTypeAttr(ta);
    FUNCDESC* first = nullptr;
    FUNCDESC* last = nullptr;
    ASSERT_EQ(ti->GetFuncDesc(0, &first), S_OK);
    ASSERT_EQ(ti->GetFuncDesc(12, &last), S_OK);
    EXPECT_EQ(first->memid, 1001);
    // IUnknown has 3 slots and IDispatch 4, so the first member sits in slot 7. With 8-byte
    // pointers that is offset 56.
    EXPECT_EQ(first->oVft, 7 * static_cast<SHORT>(sizeof(void*)));  // after IUnknown's and IDispatch's
    EXPECT_EQ(last->memid, 100);
    // Slot 19 is the 7 inherited COM slots plus IWidget's 12 members, so the added member follows
    // directly after them.
    EXPECT_EQ(last->oVft, 19 * static_cast<SHORT>(sizeof(void*)));
    ti->ReleaseFuncDesc(first);
    ti->ReleaseFuncDesc(last);
    FUNCDESC* none = nullptr;
    // Thirteen functions occupy indexes 0 to 12, which makes 13 the first invalid one.
    EXPECT_EQ(ti->GetFuncDesc(13, &none), TYPE_E_ELEMENTNOTFOUND);

    // The base is reached in two steps: the index gives an HREFTYPE, and the same type info turns
    // that handle into an ITypeInfo. The handle has meaning only to the type info that issued it.
    HREFTYPE base = 0;
    ASSERT_EQ(ti->GetRefTypeOfImplType(0, &base), S_OK);
    ITypeInfo* bi = nullptr;
    ASSERT_EQ(ti->GetRefTypeInfo(base, &bi), S_OK);
    BSTR name = nullptr;
    // MEMBERID_NIL asks for the name of the type, not of one of its members.
    bi->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    EXPECT_EQ(Text(name), u"IWidget");
    SysFreeString(name);
    bi->Release();
    ti->Release();
}

// The accessors of a property are separate functions that share one DISPID, so these 12 rows hold
// only 9 different names. Position in the table matters as well, because the vtable offset is
// derived from it.
TEST_F(TypeLibTest, MembersKeepDeclaredOrderKindsAndDispids) {
    ITypeInfo* ti = Info(IID_IWidget);
    struct Row {
        DISPID id;
        INVOKEKIND kind;
        const char16_t* name;
    };
    const Row rows[] = {
        {1001, INVOKE_FUNC, u"EnumerateChildren"}, {1003, INVOKE_FUNC, u"Load"},
        {1063, INVOKE_FUNC, u"LoadByDate"},        {1015, INVOKE_PROPERTYGET, u"LastError"},
        {1015, INVOKE_PROPERTYPUT, u"LastError"},  {1028, INVOKE_PROPERTYGET, u"Field"},
        {1028, INVOKE_PROPERTYPUT, u"Field"},      {1021, INVOKE_PROPERTYGET, u"Parent"},
        {1021, INVOKE_PROPERTYPUTREF, u"Parent"},  {1004, INVOKE_FUNC, u"SaveChanges"},
        {1014, INVOKE_FUNC, u"GetSecurityInfo"},   {1020, INVOKE_FUNC, u"Sum"},
    };
    for (UINT i = 0; i < std::size(rows); ++i) {
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(ti->GetFuncDesc(i, &fd), S_OK);
        EXPECT_EQ(fd->memid, rows[i].id) << i;
        EXPECT_EQ(fd->invkind, rows[i].kind) << i;
        EXPECT_EQ(fd->funckind, FUNC_DISPATCH);
        // Row i lies in slot 7 + i. The LastError getter, row 3, is in slot 10, which is offset 80
        // with 8-byte pointers.
        EXPECT_EQ(fd->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
        BSTR name = nullptr, doc = nullptr;
        // The lookup goes by DISPID, not by index, so both accessors of a property must give the
        // same name.
        ASSERT_EQ(ti->GetDocumentation(fd->memid, &name, &doc, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(name), rows[i].name);
        SysFreeString(name);
        SysFreeString(doc);
        ti->ReleaseFuncDesc(fd);
    }
    ti->Release();
}

// Takes EnumerateChildren apart parameter by parameter, then checks the names of an indexed
// property and the special members of the collection.
TEST_F(TypeLibTest, ParametersCarryFlagsTypesAndDefaults) {
    ITypeInfo* ti = Info(IID_IWidget);
    FUNCDESC* fd = nullptr;
    ASSERT_EQ(ti->GetFuncDesc(0, &fd), S_OK);  // EnumerateChildren
    ASSERT_EQ(fd->cParams, 4);                 // the [retval] is the result in the dispatch view
    EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_VARIANT);
    const ELEMDESC* p = fd->lprgelemdescParam;
    EXPECT_EQ(p[0].tdesc.vt, VT_BSTR);
    EXPECT_EQ(p[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
    EXPECT_EQ(p[1].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
    // `pparamdescex` holds a default only when PARAMFLAG_FHASDEFAULT is set, which is why the
    // flags are checked before it is read.
    const VARIANT& text = p[1].paramdesc.pparamdescex->varDefaultValue;
    ASSERT_EQ(text.vt, VT_BSTR);
    EXPECT_EQ(Text(text.bstrVal), u"0");
    // The default takes the type of its parameter: the BSTR parameter has the string "0", while
    // this LONG one has the number 0 as VT_I4.
    const VARIANT& num = p[2].paramdesc.pparamdescex->varDefaultValue;
    EXPECT_EQ(num.vt, VT_I4);
    EXPECT_EQ(num.lVal, 0);
    // An interface parameter: a pointer to the user-defined type IWidget, defaulting to null.
    ASSERT_EQ(p[3].tdesc.vt, VT_PTR);
    ASSERT_EQ(p[3].tdesc.lptdesc->vt, VT_USERDEFINED);
    ITypeInfo* ref = nullptr;
    ASSERT_EQ(ti->GetRefTypeInfo(p[3].tdesc.lptdesc->hreftype, &ref), S_OK);
    // A reference from IWidget to itself resolves to the very same object, not to a second
    // description. It still counts as a new reference, so `ref` is released apart from `ti`.
    EXPECT_EQ(ref, ti);
    ref->Release();
    EXPECT_EQ(p[3].paramdesc.pparamdescex->varDefaultValue.vt, VT_DISPATCH);
    // The [retval] is left out of `cParams`, yet its description still follows the four counted
    // ones, at index 4.
    EXPECT_EQ(p[4].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    ti->ReleaseFuncDesc(fd);

    // The value of a put has no name; the get's names leave out the [retval].
    BSTR names[4] = {};
    // Four slots are offered but only two are filled, the member's name and its one named
    // parameter. Only the first `count` entries are strings to free.
    UINT count = 0;
    ASSERT_EQ(ti->GetNames(1028, names, 4, &count), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(Text(names[0]), u"Field");
    EXPECT_EQ(Text(names[1]), u"bstrField");
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
    ti->Release();

    // A collection's default member, its enumerator and an optional VARIANT without default.
    ITypeInfo* coll = Info(IID_IWidgets);
    ASSERT_EQ(coll->GetFuncDesc(0, &fd), S_OK);
    EXPECT_EQ(fd->memid, DISPID_VALUE);
    // The exact comparison shows that PARAMFLAG_FHASDEFAULT is absent: the argument may be
    // omitted, but no value is recorded for it.
    EXPECT_EQ(fd->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT);
    EXPECT_EQ(fd->cParamsOpt, 1);
    ASSERT_EQ(coll->GetFuncDesc(2, &fd), S_OK);
    EXPECT_EQ(fd->memid, DISPID_NEWENUM);
    EXPECT_EQ(fd->wFuncFlags, FUNCFLAG_FRESTRICTED);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(coll->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->wTypeFlags & TYPEFLAG_FNONEXTENSIBLE, TYPEFLAG_FNONEXTENSIBLE);
    coll->ReleaseTypeAttr(ta);
    coll->Release();
}

// A coclass has no functions to check here; its implemented types are the interfaces it offers.
// Index 0 is the default interface and index 1 is IWidgets.
TEST_F(TypeLibTest, CoclassListsItsInterfaces) {
    ITypeInfo* ti = Info(CLSID_Widget);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_COCLASS);
    EXPECT_EQ(ta->cImplTypes, 2);
    EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FCANCREATE);
    ti->ReleaseTypeAttr(ta);
    INT flags = 0;
    ASSERT_EQ(ti->GetImplTypeFlags(0, &flags), S_OK);
    // Comparing the whole value also rules out the source and restricted flags.
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    HREFTYPE h = 0;
    ASSERT_EQ(ti->GetRefTypeOfImplType(1, &h), S_OK);
    ITypeInfo* itf = nullptr;
    ASSERT_EQ(ti->GetRefTypeInfo(h, &itf), S_OK);
    ASSERT_EQ(itf->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->guid, IID_IWidgets);
    itf->ReleaseTypeAttr(ta);
    itf->Release();
    ti->Release();
}

// The first name of a request is a member and the rest are parameters of that member. The answer
// holds the member's DISPID followed by the zero-based position of each parameter, whatever order
// they were asked in.
TEST_F(TypeLibTest, NamesAreFoundWithoutRegardToCase) {
    ITypeInfo* ti = Info(IID_ISpecialWidget);
    // `ids` lists what the output array must hold even when `hr` is a failure. For Load, nosuch,
    // nLoadFlag the call fails, yet 1003 and 1 are still filled in around DISPID_UNKNOWN.
    struct Case {
        std::vector<const char16_t*> names;
        HRESULT hr;
        std::vector<DISPID> ids;
    };
    const Case cases[] = {
        {{u"LastError"}, S_OK, {1015}},
        {{u"lASTeRROR"}, S_OK, {1015}},
        {{u"extra"}, S_OK, {100}},
        {{u"Field", u"BSTRFIELD"}, S_OK, {1028, 0}},
        {{u"Load", u"nLoadFlag", u"bstrEntityID"}, S_OK, {1003, 1, 0}},
        {{u"NoSuchMember"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{u"Load", u"nosuch", u"nLoadFlag"}, DISP_E_UNKNOWNNAME, {1003, DISPID_UNKNOWN, 1}},
    };
    for (const auto& c : cases) {
        std::vector<LPOLESTR> names;
        for (auto* n : c.names) names.push_back(const_cast<LPOLESTR>(n));
        // The filler 12345 is none of the expected ids, so an output slot that the call leaves
        // untouched makes the comparison fail.
        std::vector<DISPID> ids(names.size(), 12345);
        // The failure message shows the first four characters of the member's name. A new case
        // needs a first name at least that long; Load just reaches it.
        EXPECT_EQ(ti->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()), c.hr)
            << std::string(c.names[0], c.names[0] + 4);
        EXPECT_EQ(ids, c.ids);
    }
    ti->Release();
}

// Loads a library from a separate module file instead of the test executable, then tries files
// that cannot serve.
TEST(TypeLibLoad, LibraryOfASharedLibraryFile) {
    std::u16string path;
    // Widens the path one char at a time, which is right for ASCII paths only.
    for (const char* p = TYPELIB_TEST_MODULE; *p; ++p) path += static_cast<char16_t>(*p);
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), u"MODULETESTLib");
    SysFreeString(name);
    ITypeLib* again = nullptr;
    ASSERT_EQ(LoadTypeLib(path.c_str(), &again), S_OK);
    // Loading the same file while it is still held returns the same object. Each successful load
    // adds a reference, hence the two releases.
    EXPECT_EQ(again, lib);
    again->Release();
    lib->Release();

    EXPECT_EQ(LoadTypeLib(u"/nonexistent/lib.so", &lib), TYPE_E_CANTLOADLIBRARY);
    // `lib` still held the released pointer before the failed call, so this shows that failure
    // resets the output to null.
    EXPECT_EQ(lib, nullptr);
    EXPECT_EQ(LoadTypeLib(u"/etc/hostname", &lib), TYPE_E_CANTLOADLIBRARY);  // not a module
}

// Neither names nor functions of this type info are asked for before the threads start, so their
// calls are the ones that may race to build the description.
TEST(TypeLibLoad, FirstUseFromManyThreadsBuildsOneDescription) {
    std::u16string path;
    for (const char* p = TYPELIB_TEST_MODULE; *p; ++p) path += static_cast<char16_t>(*p);
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);
    ITypeInfo* ti = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IModuleThing, &ti), S_OK);
    // Both vectors get their full size up front and each thread writes only its own element, so
    // the threads need no lock and no element moves.
    std::vector<FUNCDESC*> seen(8, nullptr);
    std::vector<DISPID> ids(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        // `t` is captured by value because the loop changes it while earlier threads may still be
        // running.
        threads.emplace_back([&, t] {
            LPOLESTR name[] = {const_cast<LPOLESTR>(u"PING")};
            ti->GetIDsOfNames(name, 1, &ids[t]);
            ti->GetFuncDesc(0, &seen[t]);
        });
    }
    // The results are read only after every thread has been joined, which also makes their writes
    // visible here.
    for (auto& th : threads) th.join();
    for (size_t t = 0; t < seen.size(); ++t) {
        EXPECT_EQ(ids[t], 1);
        EXPECT_EQ(seen[t], seen[0]);  // one description, shared
    }
    ti->Release();
    lib->Release();
}

// Reads one string value under HKEY_CLASSES_ROOT. The two marker texts let a failed comparison
// tell a key that cannot be opened from a value that cannot be read.
std::u16string RegText(const std::u16string& key, const char16_t* value = u"") {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != 0) return u"<missing>";
    char16_t buf[512] = {};
    // Two bytes of the zeroed buffer are withheld from the query, 1022 of 1024, so the text is
    // terminated even if the stored value has no terminator.
    DWORD type = 0, size = sizeof buf - 2;
    LONG rc = RegQueryValueExW(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    return rc == 0 ? std::u16string(buf) : u"<no value>";
}

// Follows one registration through its whole life: absent, registered, found by version, removed.
// The steps depend on each other and change the registry, so their order matters.
TEST_F(TypeLibTest, RegisterLoadByLibidAndUnregister) {
    const GUID libid = LIBID_DISPTESTLib;
    // Removes what an interrupted earlier run may have left. The result is ignored because
    // normally there is nothing to remove.
    UnRegisterTypeLib(libid, 1, 2, 0, SYS_WIN32);
    ITypeLib* found = nullptr;
    EXPECT_EQ(LoadRegTypeLib(libid, 1, 0, 0, &found), TYPE_E_LIBNOTREGISTERED);

    ASSERT_EQ(RegisterTypeLib(lib, u"/proc/self/exe", u"/help"), S_OK);
    std::u16string key = u"TypeLib\\" + vosk::GuidToString16(libid) + u"\\1.2";
    EXPECT_EQ(RegText(key), u"Dispatch Test 1.2 Type Library");
    EXPECT_EQ(RegText(key + u"\\0\\win32"), u"/proc/self/exe");
    EXPECT_EQ(RegText(key + u"\\FLAGS"), u"0");
    EXPECT_EQ(RegText(key + u"\\HELPDIR"), u"/help");
    // Registering the library also registers its interfaces, each pointing back to the library's
    // GUID and version.
    std::u16string itf = u"Interface\\" + vosk::GuidToString16(IID_IWidgets);
    EXPECT_EQ(RegText(itf), u"IWidgets");
    EXPECT_EQ(RegText(itf + u"\\TypeLib"), vosk::GuidToString16(libid));
    EXPECT_EQ(RegText(itf + u"\\TypeLib", u"Version"), u"1.2");
    EXPECT_EQ(RegText(itf + u"\\ProxyStubClsid32"), u"{00020424-0000-0000-C000-000000000046}");

    // Any registered minor version at or above the one asked for serves.
    for (WORD minor : {0, 1, 2}) {
        ASSERT_EQ(LoadRegTypeLib(libid, 1, minor, 0, &found), S_OK) << minor;
        // The registered path names the file the fixture has already loaded, so the lookup yields
        // that same object with another reference.
        EXPECT_EQ(found, lib);
        found->Release();
    }
    // Minor version 3 is above the registered 2, and major version 2 differs from 1. The major
    // version must match exactly, so a higher minor does not help there.
    EXPECT_EQ(LoadRegTypeLib(libid, 1, 3, 0, &found), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(LoadRegTypeLib(libid, 2, 0, 0, &found), TYPE_E_LIBNOTREGISTERED);
    BSTR path = nullptr;
    ASSERT_EQ(QueryPathOfRegTypeLib(libid, 1, 0, 0x409, &path), S_OK);  // falls back to neutral
    EXPECT_EQ(Text(path), u"/proc/self/exe");
    SysFreeString(path);

    ASSERT_EQ(UnRegisterTypeLib(libid, 1, 2, 0, SYS_WIN32), S_OK);
    EXPECT_EQ(LoadRegTypeLib(libid, 1, 0, 0, &found), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(RegText(itf), u"<missing>");
    // With its only version gone, the library's whole key disappears, not just the 1.2 subkey.
    EXPECT_EQ(RegText(u"TypeLib\\" + vosk::GuidToString16(libid)), u"<missing>");
    // Removing it a second time reports that nothing is registered instead of succeeding silently.
    EXPECT_EQ(UnRegisterTypeLib(libid, 1, 2, 0, SYS_WIN32), TYPE_E_LIBNOTREGISTERED);
}

}  // namespace
