// The IDL compiler: what the generated headers declare, the tables it writes, the client view's
// wrappers, and its error messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>

#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/errorinfo.h"
#include "platform/com/typelib.h"
#include "tests/tools/midl/midltest.h"
#include "tests/tools/midl/midltest_client.h"

namespace vosk_midl_MIDLTESTLib {
// Tests an IDL compiler from three sides. Compile-time assertions pin the types, constants and
// GUIDs in the generated header, and a stack-allocated server object written against that header
// is driven through the client wrappers, its fields recording what reached it. The generated type
// library tables are loaded by a fixture and read back through ITypeLib and ITypeInfo. Bad input
// is written to a temporary file and compiled by running the program, with its exit status and
// stderr checked.
const vosk::tlb::Library* Tables();
}

namespace {

// ---- What the interface header declares.
static_assert(std::is_same_v<ThingCount, std::int32_t>, "the IDL's long is 32-bit");
// Enumerations cross the interface as 32-bit values, which is also why their defaults appear as
// VT_I4 in the tables.
static_assert(sizeof(CalcMode) == 4);
static_assert(ModeNone == 0 && ModeFast == 1 && ModeSlow == 4 && ModeBoth == 5 && ModeLast == -1);
static_assert(MIDLTEST_QUOTED == 42, "cpp_quote text reaches the header");
static_assert(std::is_base_of_v<IThing, IDerived> && std::is_base_of_v<IDispatch, IThing>);
static_assert(std::is_base_of_v<IUnknown, IShared> && !std::is_base_of_v<IDispatch, IShared>);
static_assert(std::is_abstract_v<IDerived>);
// uuidof must give the same IID for the plain interface and for the client view of the same name,
// since both stand for one COM interface.
static_assert(uuidof<IThing>() == IID_IThing && uuidof<MIDLTESTLib::IThing>() == IID_IThing);
static_assert(IID_IThing == MakeGuid("6f1a9c20-2b7e-4d1a-9c3e-1a2b3c4d5e03"), "uuid case does not matter");
static_assert(LIBID_MIDLTESTLib == MakeGuid("6f1a9c20-2b7e-4d1a-9c3e-1a2b3c4d5e06"));
static_assert(CLSID_Thing == MakeGuid("6f1a9c20-2b7e-4d1a-9c3e-1a2b3c4d5e07"));
static_assert(GUID_CalcMode == MakeGuid("6f1a9c20-2b7e-4d1a-9c3e-1a2b3c4d5e02"));
// Comparing whole member-pointer types catches a lost or extra level of indirection: a
// SAFEARRAY(VARIANT) parameter becomes SAFEARRAY*, and the out form gains one more star.
static_assert(std::is_same_v<decltype(&IThing::GetArray), HRESULT (IThing::*)(SAFEARRAY*, SAFEARRAY**)>);
static_assert(std::is_same_v<decltype(&IThing::get_Item), HRESULT (IThing::*)(VARIANT, VARIANT, IThing**)>);
static_assert(std::is_same_v<decltype(&IThing::Hex), HRESULT (IThing::*)(LONG, VARIANT*, IDispatch**)>);

// Copies the characters, so the result stays valid after the BSTR is freed. It does not take
// ownership of the argument.
std::u16string Text(BSTR b) {
    return std::u16string(vosk::BstrView(b));
}

// A server-side object written against the interface header.
class Thing : public IDerived, public ISupportErrorInfo {
public:
    std::u16string name = u"initial", filter;
    // Starts at -1 so that a default of 0 arriving through Enumerate can be told from a call that
    // never set it.
    LONG top = -1;
    // Zero-initialised to VT_EMPTY, because VariantCopy clears its destination first and
    // VariantClear runs in the destructor even if nothing was stored.
    VARIANT key2{};
    CalcMode mode = ModeNone;
    // The result get_Name and NoId report. A test sets it to a failure code before calling them to
    // exercise the error path; with S_OK, get_Name takes its normal path.
    HRESULT fail = S_OK;
    ULONG refs = 1;

    ~Thing() { VariantClear(&key2); }

    // The four IIDs of the dispatch chain all answer with the IDerived subobject, so a query for
    // IUnknown through either base gives one identity pointer. The cast also picks a side, as
    // IUnknown is reachable through both bases. On an unknown IID the comma expression nulls the
    // output before returning E_NOINTERFACE.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IThing || riid == IID_IDerived)
            *ppv = static_cast<IDerived*>(this);
        else if (riid == IID_ISupportErrorInfo)
            *ppv = static_cast<ISupportErrorInfo*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Only counts and never deletes, because the tests keep the object on the stack. Smart
    // pointers are declared after it, so they are destroyed, and release it, first.
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // Claims error info for any interface; under the COM convention a client asks this before it
    // trusts the thread's error object.
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

    // Publishes the text as the thread's error object and returns the configured code.
    // SetErrorInfo keeps its own reference, so both local references are released here. The
    // const_cast is needed only because SetDescription takes a non-const string.
    HRESULT Failing(const char16_t* text) {
        ICreateErrorInfo* cei = nullptr;
        CreateErrorInfo(&cei);
        cei->SetDescription(const_cast<LPOLESTR>(text));
        IErrorInfo* ei = nullptr;
        cei->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&ei));
        SetErrorInfo(0, ei);
        ei->Release();
        cei->Release();
        return fail;
    }

    // Records the filter and count so a test can see which defaults the wrapper supplied, and
    // returns the first argument with a \"!\" added to prove the result came from here.
    HRESULT Enumerate(BSTR clsid, BSTR f, LONG n, VARIANT* pvar) override {
        filter = Text(f);
        top = n;
        pvar->vt = VT_BSTR;
        pvar->bstrVal = vosk::AllocBstr(Text(clsid) + u"!");
        return S_OK;
    }
    HRESULT get_Name(BSTR* pVal) override {
        if (FAILED(fail)) return Failing(u"no name");
        *pVal = vosk::AllocBstr(name);
        return S_OK;
    }
    HRESULT put_Name(BSTR v) override {
        name = Text(v);
        return S_OK;
    }
    HRESULT get_Item(VARIANT, VARIANT k2, IThing** pp) override {
        // A deep copy is needed because k2 belongs to the caller and is gone after the call, while
        // the test inspects key2 later.
        VariantCopy(&key2, &k2);
        *pp = this;
        // The returned interface pointer carries a reference that the caller must release.
        AddRef();
        return S_OK;
    }
    HRESULT get__NewEnum(IUnknown** ppunk) override { return *ppunk = nullptr, E_NOTIMPL; }
    // The flag adds 100, so each argument shows in the sum: 1, 2 and VARIANT_TRUE give 103. Any
    // non-zero flag counts, including VARIANT_TRUE, which is -1.
    HRESULT Add(double a, DATE d, VARIANT_BOOL b, double* sum) override {
        *sum = a + d + (b ? 100 : 0);
        return S_OK;
    }
    HRESULT putref_Parent(IThing*) override { return S_OK; }
    HRESULT get_Parent(IThing** pVal) override { return *pVal = nullptr, S_OK; }
    HRESULT GetArray(SAFEARRAY* in, SAFEARRAY** out) override { return *out = in, S_OK; }
    // Returns a fixed value unlike the default argument, so the input seen in mode and the result
    // handed back cannot be confused.
    HRESULT Calc(CalcMode m, CalcMode* r) override {
        mode = m;
        *r = ModeSlow;
        return S_OK;
    }
    HRESULT Outs(BSTR, LONG* n, BSTR* t) override {
        *n = 1;
        *t = nullptr;
        // S_FALSE is a success code other than S_OK, which shows whether a wrapper hands the
        // HRESULT through unchanged.
        return S_FALSE;
    }
    HRESULT Keywords(LONG n, BSTR r, LONG* out) override {
        *out = n + static_cast<LONG>(vosk::BstrView(r).size());
        return S_OK;
    }
    HRESULT Listen(IShared*, IThing*) override { return S_OK; }
    HRESULT Hex(ThingCount, VARIANT*, IDispatch**) override { return S_OK; }
    HRESULT get_Extra(BSTR, LONG* pVal) override { return *pVal = 5, S_OK; }
    HRESULT NoId() override { return Failing(u"NoId failed"); }
    HRESULT NoIdEither(LONG) override { return S_OK; }
};

// Each call lands in a different vtable slot with a distinctive result, so a wrapper or slot out
// of order shows up as a wrong value. The double cast selects one of the object's two IUnknown
// bases; a direct conversion would be ambiguous.
TEST(MidlClientView, WrappersReachTheServerVtableInOrder) {
    Thing thing;
    MIDLTESTLib::IDerivedPtr p(static_cast<IUnknown*>(static_cast<IDerived*>(&thing)));
    ASSERT_TRUE(p);
    EXPECT_EQ(Text(p->GetName()), u"initial");
    p->PutName(u"renamed");
    EXPECT_EQ(thing.name, u"renamed");
    EXPECT_EQ(p->Add(1, 2, VARIANT_TRUE), 103);
    EXPECT_EQ(p->GetExtra(u"k"), 5);
    EXPECT_EQ(p->Calc(), ModeSlow);
    EXPECT_EQ(thing.mode, ModeFast);  // the default named by an enumerator
    LONG n = 0;
    BSTR t = nullptr;
    EXPECT_EQ(p->Outs(u"x", &n, &t), S_FALSE);  // success codes pass through
    EXPECT_EQ(n, 1);
    // The string has two characters, so 3 + 2 gives 5.
    EXPECT_EQ(p->Keywords(3, u"ab"), 5);  // parameters named new, result and hr

    // The raw methods return the HRESULT; a view and its interface are the same pointer.
    BSTR raw = nullptr;
    // The raw call hands over a BSTR that the caller must free.
    EXPECT_EQ(p->get_Name(&raw), S_OK);
    EXPECT_EQ(Text(raw), u"renamed");
    SysFreeString(raw);
    MIDLTESTLib::IThing* view = MIDLTESTLib::View(static_cast<IThing*>(&thing));
    EXPECT_EQ(static_cast<void*>(view->Raw()), static_cast<void*>(static_cast<IThing*>(&thing)));
    EXPECT_EQ(Text(view->GetName()), u"renamed");
}

// Omitted arguments must reach the server with the values the IDL gives them, here a filter of
// \"0\" and a count of 0. An omitted VARIANT without a default arrives as VT_ERROR holding
// DISP_E_PARAMNOTFOUND, the COM marker for a missing argument.
TEST(MidlClientView, OptionalParametersTakeTheirDefaults) {
    Thing thing;
    MIDLTESTLib::IThingPtr p(static_cast<IUnknown*>(static_cast<IDerived*>(&thing)));
    _variant_t v = p->Enumerate(u"cls");
    EXPECT_EQ(thing.filter, u"0");
    EXPECT_EQ(thing.top, 0);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(Text(v.bstrVal), u"cls!");

    MIDLTESTLib::IThingPtr item = p->GetItem(_variant_t(u"key"));
    // get_Item returns the object itself, so the pointer must come back unchanged.
    EXPECT_EQ(item.GetInterfacePtr(), static_cast<MIDLTESTLib::IThing*>(p.GetInterfacePtr()));
    EXPECT_EQ(thing.key2.vt, VT_ERROR);
    EXPECT_EQ(thing.key2.scode, DISP_E_PARAMNOTFOUND);
}

// Both a property getter and a plain method must turn a failing HRESULT into an exception carrying
// the code and the server's description. FAIL returns from the test when nothing is thrown.
TEST(MidlClientView, FailureRaisesComErrorWithTheErrorInfo) {
    Thing thing;
    thing.fail = E_ACCESSDENIED;
    MIDLTESTLib::IDerivedPtr p(static_cast<IUnknown*>(static_cast<IDerived*>(&thing)));
    try {
        p->GetName();
        FAIL() << "no exception";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_ACCESSDENIED);
        EXPECT_EQ(Text(e.Description()), u"no name");
    }
    try {
        p->NoId();
        FAIL() << "no exception";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_ACCESSDENIED);
        EXPECT_EQ(Text(e.Description()), u"NoId failed");
    }
}

// ---- The tables.
struct MidlTables : ::testing::Test {
    void SetUp() override {
        lib = vosk::tlb::TypeLibFromTables(vosk_midl_MIDLTESTLib::Tables());
        ASSERT_NE(lib, nullptr);
    }
    void TearDown() override { lib->Release(); }
    // The caller owns the returned reference and must release it.
    ITypeInfo* Info(const GUID& g) {
        ITypeInfo* ti = nullptr;
        EXPECT_EQ(lib->GetTypeInfoOfGuid(g, &ti), S_OK);
        return ti;
    }
    ITypeLib* lib = nullptr;
};

TEST_F(MidlTables, EntriesInLibraryOrder) {
    struct Row {
        const char16_t* name;
        TYPEKIND kind;
    };
    // Referenced interfaces precede their coclass (bases first); enumerations are an unnamed
    // enumeration plus a named alias; the dispinterface is skipped.
    const Row rows[] = {{u"IThing", TKIND_DISPATCH},   {u"IDerived", TKIND_DISPATCH},
                        {u"IShared", TKIND_INTERFACE}, {u"Thing", TKIND_COCLASS},
                        {u"Hidden", TKIND_COCLASS},    {u"__MIDL_midltest_0", TKIND_ENUM},
                        {u"CalcMode", TKIND_ALIAS},    {u"ThingCount", TKIND_ALIAS}};
    // The count must match before the loop, which indexes the library and the rows in step.
    ASSERT_EQ(lib->GetTypeInfoCount(), std::size(rows));
    for (UINT i = 0; i < std::size(rows); ++i) {
        BSTR name = nullptr;
        TYPEKIND kind;
        ASSERT_EQ(lib->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr), S_OK);
        ASSERT_EQ(lib->GetTypeInfoType(i, &kind), S_OK);
        EXPECT_EQ(Text(name), rows[i].name);
        EXPECT_EQ(kind, rows[i].kind) << i;
        // GetDocumentation allocates the name for the caller, so each pass frees it.
        SysFreeString(name);
    }
    TLIBATTR* a = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&a), S_OK);
    EXPECT_EQ(a->wMajorVerNum, 1);
    EXPECT_EQ(a->wMinorVerNum, 2);
    lib->ReleaseTLibAttr(a);
}

// Walks the functions in vtable order. Ids written in the IDL appear as given, with a property's
// accessors sharing one, such as 1015 for get_Name and put_Name. The last two entries, NoId and
// NoIdEither, have generated ids that rise by one with position.
TEST_F(MidlTables, DispidsAsWrittenOrByPosition) {
    ITypeInfo* ti = Info(IID_IDerived);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&ta), S_OK);
    // The count covers inherited IThing members as well as IDerived's own, but not the IUnknown
    // and IDispatch methods.
    ASSERT_EQ(ta->cFuncs, 17);
    EXPECT_EQ(ta->wTypeFlags, TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE |
                                  TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    ti->ReleaseTypeAttr(ta);
    const DISPID expected[] = {1001, 1015, 1015, 0,    -4,    1020, 1021,       1021,      1022,
                               1023, 1024, 1026, 1025, 0x410, 1,    0x60030001, 0x60030002};
    for (UINT i = 0; i < 17; ++i) {
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(ti->GetFuncDesc(i, &fd), S_OK);
        EXPECT_EQ(fd->memid, expected[i]) << i;
        // Seven slots come first, three from IUnknown and four from IDispatch. Entry 16 is
        // therefore slot 23, byte offset 184 with 8-byte pointers.
        EXPECT_EQ(fd->oVft, static_cast<SHORT>((7 + i) * sizeof(void*))) << i;
    }
    ti->Release();

    // A vtable-only interface lists its own members after IUnknown's three.
    ITypeInfo* shared = Info(MakeGuid("6f1a9c20-2b7e-4d1a-9c3e-1a2b3c4d5e01"));
    ASSERT_EQ(shared->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_INTERFACE);
    EXPECT_EQ(ta->cFuncs, 1);
    shared->ReleaseTypeAttr(ta);
    FUNCDESC* fd = nullptr;
    ASSERT_EQ(shared->GetFuncDesc(0, &fd), S_OK);
    EXPECT_EQ(fd->oVft, static_cast<SHORT>(3 * sizeof(void*)));
    // An IDispatch* parameter is encoded directly as VT_DISPATCH, with no VT_PTR around it.
    EXPECT_EQ(fd->lprgelemdescParam[0].tdesc.vt, VT_DISPATCH);
    EXPECT_EQ(fd->lprgelemdescParam[1].tdesc.vt, VT_I4);
    shared->Release();
}

// Follows type descriptions from parameters to the entries they refer to. Function indexes are
// vtable order without the seven base slots, so inserting a method in IThing shifts the numbers
// used here.
TEST_F(MidlTables, TypesAndDefaultsOfParameters) {
    ITypeInfo* ti = Info(IID_IThing);
    FUNCDESC* fd = nullptr;
    ASSERT_EQ(ti->GetFuncDesc(9, &fd), S_OK);  // Calc([in, defaultvalue(ModeFast)] CalcMode mode, ...)
    const ELEMDESC& mode = fd->lprgelemdescParam[0];
    EXPECT_EQ(mode.tdesc.vt, VT_USERDEFINED);
    EXPECT_EQ(mode.paramdesc.pparamdescex->varDefaultValue.vt, VT_I4);
    // The enumerator's name has been resolved to its number, 1 for ModeFast.
    EXPECT_EQ(mode.paramdesc.pparamdescex->varDefaultValue.lVal, 1);
    ITypeInfo* alias = nullptr;
    // An hreftype has meaning only for the type info that holds it, so the first hop asks ti and
    // the second asks alias. The chain runs from the parameter to the named alias, then to the
    // unnamed enumeration.
    ASSERT_EQ(ti->GetRefTypeInfo(mode.tdesc.hreftype, &alias), S_OK);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(alias->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->typekind, TKIND_ALIAS);
    EXPECT_EQ(ta->guid, GUID_CalcMode);
    ASSERT_EQ(ta->tdescAlias.vt, VT_USERDEFINED);
    ITypeInfo* en = nullptr;
    ASSERT_EQ(alias->GetRefTypeInfo(ta->tdescAlias.hreftype, &en), S_OK);
    // Released only after tdescAlias has been read, since the attribute block owns it.
    alias->ReleaseTypeAttr(ta);
    alias->Release();
    ASSERT_EQ(en->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->cVars, 5);
    en->ReleaseTypeAttr(ta);
    VARDESC* vd = nullptr;
    // Index 4 is the fifth and last enumerator, ModeLast, whose negative value must survive as a
    // signed number.
    ASSERT_EQ(en->GetVarDesc(4, &vd), S_OK);
    EXPECT_EQ(vd->varkind, VAR_CONST);
    EXPECT_EQ(vd->lpvarValue->lVal, -1);
    en->Release();

    ASSERT_EQ(ti->GetFuncDesc(8, &fd), S_OK);  // GetArray(SAFEARRAY(VARIANT), SAFEARRAY(VARIANT)*)
    EXPECT_EQ(fd->lprgelemdescParam[0].tdesc.vt, VT_SAFEARRAY);
    EXPECT_EQ(fd->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_VARIANT);
    // The method returns HRESULT in C++, but the table gives the array from its final out
    // parameter as the function's result type.
    EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_SAFEARRAY);

    ASSERT_EQ(ti->GetFuncDesc(13, &fd), S_OK);  // Hex(ThingCount, [in, out] VARIANT*, [out] IDispatch**)
    EXPECT_EQ(fd->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
    EXPECT_EQ(fd->lprgelemdescParam[2].tdesc.vt, VT_PTR);
    // One extra level of indirection remains: IDispatch** is a VT_PTR to VT_DISPATCH.
    EXPECT_EQ(fd->lprgelemdescParam[2].tdesc.lptdesc->vt, VT_DISPATCH);
    ti->Release();

    ITypeInfo* hidden = Info(CLSID_Hidden);
    ASSERT_EQ(hidden->GetTypeAttr(&ta), S_OK);
    EXPECT_EQ(ta->wTypeFlags & TYPEFLAG_FCANCREATE, 0);  // noncreatable
    hidden->ReleaseTypeAttr(ta);
    hidden->Release();
}

// ---- Errors.
std::string RunCompiler(const std::string& idl, int* status) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("midl-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // compiler starts.
    std::ofstream(dir / "bad.idl") << idl;
    std::string cmd = std::string(VOSK_MIDL_PROGRAM) + " " + (dir / "bad.idl").string() + " --out " +
                      (dir / "out").string() + " 2>" + (dir / "err.txt").string();
    *status = std::system(cmd.c_str());
    // The error text is read into memory before the directory is deleted. If the compiler wrote
    // nothing, the result is an empty string.
    std::stringstream ss;
    ss << std::ifstream(dir / "err.txt").rdbuf();
    fs::remove_all(dir);
    return ss.str();
}

// Each input must give both a non-zero status and the expected text on stderr. The status is the
// raw value from std::system, so it is compared only with zero.
TEST(MidlErrors, BadInputIsReportedWithItsLine) {
    struct Case {
        const char* idl;
        // Matched as a substring, so surrounding output may change freely. The duplicate-interface
        // case also fixes the file name and line, 2 being where the second definition stands.
        const char* message;
    };
    const Case cases[] = {
        {"[uuid(6f1a9c20-2b7e-4d1a-9c3e-1a2b3c4d5e99)]\ninterface IA : IDispatch {\n HRESULT F([in] Widget* "
         "w);\n};\n",
         "unknown type 'Widget'"},
        {"interface IA : IUnknown { };\ninterface IA : IUnknown { };\n",
         "bad.idl:2: interface IA is defined twice"},
        {"import \"nowhere.idl\";\n", "cannot find imported file \"nowhere.idl\""},
        {"/* never closed\ninterface IA : IUnknown { };\n", "unterminated comment"},
        {"interface IA : IUnknown {\n HRESULT F([in] IUnknown p);\n};\n", "must be used through a pointer"},
        {"interface IB : IMissing { HRESULT F(); };\n[uuid(6f1a9c20-2b7e-4d1a-9c3e-1a2b3c4d5e98)] library L "
         "{ "
         "interface IB; };\n",
         "base interface IMissing of IB is not defined"},
        {"typedef enum { A = B + 1 } E;\n", "unknown name 'B'"},
    };
    for (const auto& c : cases) {
        int status = 0;
        std::string err = RunCompiler(c.idl, &status);
        EXPECT_NE(status, 0) << c.idl;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

}  // namespace
