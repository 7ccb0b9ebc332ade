// Error helpers, ISupportErrorInfoImpl, interface-map entries beyond the plain one, and the client
// smart types.
#include <gtest/gtest.h>

#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/com/errorinfo.h"
#include "tests/platform/atl/fixtures.h"

namespace {

// Builds a small COM object out of the library's parts and checks that they work together.
// CReporter answers some interfaces from its own map, others through the map of its base class and
// one through an aggregated inner object. The tests create it, query it through the smart pointers
// and follow reference counts, the module's lock count and the error info of the thread. That
// error info is shared state: a failing call sets it and TakeErrorDescription takes it away again.
// The last test covers string and variant ownership without any object.
struct IFirst : IDispatch {
    virtual HRESULT First() = 0;

protected:
    // Protected and not virtual, so a holder of an interface pointer cannot delete through it and
    // has to call Release.
    ~IFirst() = default;
};
}  // namespace
// A template such as vosk_iid_traits can be specialized only from a namespace that encloses it, so
// the anonymous namespace is closed here and opened again afterwards.
VOSK_DECLARE_INTERFACE_IID(IFirst, "7b1f5b20-9f3c-4d2f-8e62-1b2c3d4e5f01");
namespace {
// Derives from IDispatch just as IFirst does, which gives CReporter two separate IDispatch bases.
struct ISecond : IDispatch {
    virtual HRESULT Second() = 0;

protected:
    ~ISecond() = default;
};
}  // namespace
VOSK_DECLARE_INTERFACE_IID(ISecond, "7b1f5b20-9f3c-4d2f-8e62-1b2c3d4e5f02");
namespace {
struct IInner : IUnknown {
    virtual HRESULT Inner() = 0;

protected:
    ~IInner() = default;
};
}  // namespace
VOSK_DECLARE_INTERFACE_IID(IInner, "7b1f5b20-9f3c-4d2f-8e62-1b2c3d4e5f03");
namespace {

// Has to agree with the CLSID key spelled out in the error info test, where the ProgID is looked
// up by this id.
constexpr CLSID CLSID_Reporter = MakeGuid("7b1f5b20-9f3c-4d2f-8e62-1b2c3d4e5f10");
constexpr CLSID CLSID_InnerThing = MakeGuid("7b1f5b20-9f3c-4d2f-8e62-1b2c3d4e5f11");

class CInnerThing : public CComObjectRootEx<CComMultiThreadModel>,
                    public CComCoClass<CInnerThing, &CLSID_InnerThing>,
                    public IInner {
public:
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CInnerThing)
    COM_INTERFACE_ENTRY(IInner)
    END_COM_MAP()
    HRESULT Inner() override { return S_FALSE; }
};

// Leaves the IDispatch methods open, so it serves only as a base. It also brings in the object
// root, which CReporter therefore does not list again.
class CBase : public CComObjectRootEx<CComMultiThreadModel>, public ISecond {
public:
    BEGIN_COM_MAP(CBase)
    COM_INTERFACE_ENTRY(ISecond)
    END_COM_MAP()
    HRESULT Second() override { return S_OK; }
};

// Two dual interfaces (two IDispatch branches), an aggregated inner object, error info.
class CReporter : public CBase,
                  public CComCoClass<CReporter, &CLSID_Reporter>,
                  public IFirst,
                  public ISupportErrorInfoImpl<&vosk_iid_traits<IFirst>::iid> {
public:
    // A plain entry for IDispatch would be ambiguous between the two bases, so the map names the
    // IFirst branch. The aggregate entry passes a query for IInner on to m_pInner, and the chain
    // entry continues the search in the map of CBase.
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CReporter)
    COM_INTERFACE_ENTRY(IFirst)
    COM_INTERFACE_ENTRY2(IDispatch, IFirst)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IInner>(), m_pInner)
    COM_INTERFACE_ENTRY_CHAIN(CBase)
    END_COM_MAP()

    HRESULT FinalConstruct() {
        // The controlling unknown makes the inner object part of this one. Aggregation requires
        // the first request to be for IUnknown: it yields the inner object's own unknown, whose
        // reference keeps it alive. A failure here becomes the result of creating the reporter.
        return CInnerThing::_CreatorClass::CreateInstance(GetControllingUnknown(), IID_IUnknown,
                                                          reinterpret_cast<void**>(&m_pInner));
    }
    void FinalRelease() {
        // m_pInner starts as null and stays so if the inner object was never created, hence the
        // check.
        if (m_pInner) m_pInner->Release();
    }

    HRESULT First() override { return Error(u"the first thing failed", uuidof<IFirst>(), E_ACCESSDENIED); }

    // One override in the most derived class serves both IDispatch bases.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    IUnknown* m_pInner = nullptr;
};

std::u16string TakeErrorDescription(std::u16string* source = nullptr, GUID* guid = nullptr) {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK) return u"<none>";
    BSTR desc = nullptr, src = nullptr;
    info->GetDescription(&desc);
    info->GetSource(&src);
    if (guid) info->GetGUID(guid);
    std::u16string out(vosk::BstrView(desc));
    if (source) *source = vosk::BstrView(src);
    SysFreeString(desc);
    SysFreeString(src);
    info->Release();
    return out;
}

TEST(InterfaceMap, Entry2AggregateAndChainAnswerTheirInterfaces) {
    // Counts are compared with this starting value, not with zero, so other live objects do not
    // matter.
    LONG locks = _Module.GetLockCount();
    {
        CComPtr<IFirst> first;
        ASSERT_EQ(CReporter::CreateInstance(&first), S_OK);
        // IDispatch through the IFirst branch.
        CComPtr<IDispatch> disp;
        ASSERT_EQ(first.QueryInterface(&disp), S_OK);
        // The two IDispatch bases lie at different addresses, so equal pointers show which branch
        // answered.
        EXPECT_EQ(static_cast<IDispatch*>(first.p), disp.p);
        // The aggregated inner object answers IInner; its identity is the reporter's.
        CComPtr<IInner> inner;
        ASSERT_EQ(first.QueryInterface(&inner), S_OK);
        EXPECT_EQ(inner->Inner(), S_FALSE);
        EXPECT_TRUE(inner.IsEqualObject(first));
        // The base class's map answers through the chain.
        CComPtr<ISecond> second;
        ASSERT_EQ(first.QueryInterface(&second), S_OK);
        EXPECT_EQ(second->Second(), S_OK);
        EXPECT_TRUE(second.IsEqualObject(first));
        // Two objects of this module live: the reporter and its inner object.
        EXPECT_EQ(_Module.GetLockCount(), locks + 2);
    }
    // The inner scope has released its pointers by now. A return to the start value shows that the
    // inner object went away along with the reporter.
    EXPECT_EQ(_Module.GetLockCount(), locks);
}

TEST(ErrorInfo, ErrorHelperSetsTheThreadsErrorInfoWithTheRegisteredProgId) {
    atl_test::TempHome home;
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{7B1F5B20-9F3C-4D2F-8E62-1B2C3D4E5F10}\\ProgID", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const char16_t progid[] = u"AtlTest.Reporter.1";
    // The null name selects the key's default value. progid is an array, so sizeof includes the
    // terminator: 19 units, 38 bytes.
    RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(progid), sizeof progid);
    RegCloseKey(h);

    CComPtr<IFirst> first;
    ASSERT_EQ(CReporter::CreateInstance(&first), S_OK);
    EXPECT_EQ(first->First(), E_ACCESSDENIED);
    std::u16string source;
    GUID guid{};
    EXPECT_EQ(TakeErrorDescription(&source, &guid), u"the first thing failed");
    EXPECT_EQ(source, u"AtlTest.Reporter.1");
    EXPECT_EQ(guid, uuidof<IFirst>());

    // Without a result code the helper answers DISP_E_EXCEPTION; 8-bit texts are Windows-1252.
    EXPECT_EQ(CReporter::Error("caf\xE9"), DISP_E_EXCEPTION);
    EXPECT_EQ(TakeErrorDescription(), u"caf\u00e9");

    CComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(first.QueryInterface(&support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(uuidof<IFirst>()), S_OK);
    // The object does implement ISecond, but only IFirst was given to ISupportErrorInfoImpl.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(uuidof<ISecond>()), S_FALSE);
}

TEST(ErrorInfo, SourceIsEmptyForAnUnregisteredClass) {
    atl_test::TempHome home;
    EXPECT_EQ(CReporter::Error(u"x", GUID_NULL, E_FAIL), E_FAIL);
    // Starts with a text so that the empty result below must have been written by the call.
    std::u16string source = u"unset";
    EXPECT_EQ(TakeErrorDescription(&source), u"x");
    EXPECT_EQ(source, u"");
}

TEST(SmartTypes, PointersCountReferences) {
    CComPtr<IFirst> first;
    ASSERT_EQ(CReporter::CreateInstance(&first), S_OK);
    IFirst* raw = first;
    raw->AddRef();
    // The raw pointer took no reference of its own: AddRef goes from 1 to 2 and Release returns 1.
    EXPECT_EQ(raw->Release(), 1u);  // only the smart pointer holds it
    {
        CComPtr<IFirst> copy = first;
        // The copy holds the second reference, so this one is the third.
        EXPECT_EQ(raw->AddRef(), 3u);
        raw->Release();
        CComQIPtr<ISecond> second(first.p);
        ASSERT_TRUE(second);
        CComQIPtr<IInner> inner(second.p);
        EXPECT_TRUE(inner);
        // A null source has nothing to query and leaves the pointer empty.
        CComQIPtr<IInner> none(static_cast<IUnknown*>(nullptr));
        EXPECT_FALSE(none);
    }
    // Everything from the scope has been released: the count was 1 again and is now 2.
    EXPECT_EQ(raw->AddRef(), 2u);
    raw->Release();
    IFirst* out = nullptr;
    // CopyTo adds a reference for the receiver, which is why out is released separately.
    EXPECT_EQ(first.CopyTo(&out), S_OK);
    EXPECT_EQ(out, raw);
    out->Release();
}

TEST(SmartTypes, BstrAndVariantOwnTheirValues) {
    CComBSTR a(u"abc");
    CComBSTR b = a;
    // Each string has its own buffer, so appending to b below leaves a as it was.
    EXPECT_NE(a.m_str, b.m_str);
    EXPECT_EQ(b.Length(), 3u);
    b += u"def";
    EXPECT_TRUE(b == u"abcdef");
    EXPECT_TRUE(a == u"abc");
    CComBSTR ansi("\xE9t\xE9");
    EXPECT_TRUE(ansi == u"\u00e9t\u00e9");
    // Detach passes ownership to the caller and leaves b null, so b's destructor will not free the
    // string a second time.
    BSTR detached = b.Detach();
    EXPECT_EQ(b.m_str, nullptr);
    SysFreeString(detached);

    CComVariant v(u"5");
    ASSERT_EQ(v.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 5);
    CComVariant text(std::u16string_view(u"not a number"));
    EXPECT_EQ(text.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);
    // A failed conversion leaves the variant with its old type and text, which is what is detached
    // next.
    EXPECT_EQ(text.vt, VT_BSTR);
    VARIANT out;
    // Gives out a valid empty state before Detach moves the string into it; VariantClear then
    // frees it.
    VariantInit(&out);
    ASSERT_EQ(text.Detach(&out), S_OK);
    EXPECT_EQ(text.vt, VT_EMPTY);
    EXPECT_EQ(vosk::BstrView(out.bstrVal), u"not a number");
    VariantClear(&out);
}

}  // namespace
