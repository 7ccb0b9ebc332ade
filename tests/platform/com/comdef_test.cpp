// The compiler support classes: _bstr_t sharing and conversions, _variant_t conversions that
// throw, _com_ptr_t's QueryInterface rules and _com_error with the thread's error info.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>

#include "platform/com/comdef.h"
#include "platform/com/objbase.h"
#include "tests/platform/com/fake_object.h"

namespace {

using vosk::test::FakeObject;

HRESULT ThrownBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const _com_error& e) {
        return e.Error();
    }
    return S_OK;
}

TEST(BstrT, SharesOneTextAndConvertsTo1252) {
    _bstr_t a("caf\xE9");
    EXPECT_EQ(a.view(), u"caf\u00E9");
    EXPECT_EQ(a.length(), 4u);
    _bstr_t b = a;
    EXPECT_EQ(static_cast<const char16_t*>(a), static_cast<const char16_t*>(b));  // shared, not copied
    EXPECT_STREQ(static_cast<const char*>(b), "caf\xE9");

    BSTR own = a.copy();
    EXPECT_NE(own, static_cast<BSTR>(a));
    SysFreeString(own);

    // Detaching one copy leaves the other whole.
    BSTR detached = b.Detach();
    EXPECT_EQ(vosk::BstrView(detached), u"caf\u00E9");
    EXPECT_EQ(a.view(), u"caf\u00E9");
    SysFreeString(detached);

    _bstr_t joined = a + " au lait";
    joined += u"!";
    EXPECT_EQ(joined.view(), u"caf\u00E9 au lait!");
    EXPECT_EQ(a.view(), u"caf\u00E9");
}

TEST(BstrT, EmptyAndNullCompareEqual) {
    _bstr_t none;
    _bstr_t empty("");
    EXPECT_TRUE(!none);
    EXPECT_FALSE(!empty);
    EXPECT_EQ(static_cast<const char16_t*>(none), nullptr);
    EXPECT_TRUE(none == empty);
    EXPECT_TRUE(_bstr_t("a") < _bstr_t("b"));
    EXPECT_TRUE(none == "" && empty == u"" && "a" != _bstr_t("b") && _bstr_t("caf\xE9") == u"caf\u00E9");
    EXPECT_EQ(none.length(), 0u);
    EXPECT_EQ((none + "x").view(), u"x");
}

TEST(BstrT, OutParameterAndTakingOver) {
    _bstr_t s("old");
    BSTR* slot = s.GetAddress();
    EXPECT_EQ(*slot, nullptr);
    *slot = SysAllocString(u"new");
    EXPECT_EQ(s.view(), u"new");
    _bstr_t taken(SysAllocString(u"taken"), false);  // freed by the _bstr_t
    EXPECT_EQ(taken.view(), u"taken");
    _bstr_t fromNumber(_variant_t(12.5));
    EXPECT_EQ(fromNumber.view(), u"12.5");
}

// A text made by _bstr_t shares one block with its count; every BSTR it hands out must still be
// one that SysFreeString and SysReAllocString take, whatever the text's length.
TEST(BstrT, HandsOutWholeBSTRsFromTextsItMade) {
    for (const char* text : {"", "a", "ab", "abc", "abcd", "abcde", "caf\xE9 au lait", "a text of twenty-one"}) {
        SCOPED_TRACE(text);
        const std::size_t n = std::strlen(text);
        _bstr_t made(text);
        BSTR shared = made.copy(false);
        EXPECT_EQ(SysStringByteLen(shared), 2 * n);
        EXPECT_EQ(shared[n], u'\0');
        EXPECT_STREQ(static_cast<const char*>(made), text);

        // The sole copy's text goes to the caller whole.
        _bstr_t sole = _bstr_t(text) + u"";
        BSTR detached = sole.Detach();
        EXPECT_EQ(vosk::BstrToAnsi(detached), text);
        EXPECT_TRUE(!sole);
        EXPECT_TRUE(SysReAllocString(&detached, u"replaced"));
        EXPECT_EQ(vosk::BstrView(detached), u"replaced");
        SysFreeString(detached);

        // A callee may free or replace the text through GetBSTR; the _bstr_t keeps the new one.
        _bstr_t lent(text);
        (void)static_cast<const char*>(lent);
        EXPECT_TRUE(SysReAllocString(&lent.GetBSTR(), u"longer than any of the texts above"));
        EXPECT_EQ(lent.view(), u"longer than any of the texts above");
        EXPECT_STREQ(static_cast<const char*>(lent), "longer than any of the texts above");
        _bstr_t other = lent;
        EXPECT_EQ(other.view(), lent.view());
    }

    // A copy keeps an odd byte count and embedded zeros.
    BSTR odd = SysAllocStringByteLen("a\0bcd", 5);
    _bstr_t copied(odd, true);
    SysFreeString(odd);
    EXPECT_EQ(SysStringByteLen(copied.copy(false)), 5u);
    EXPECT_EQ(std::memcmp(copied.copy(false), "a\0bcd", 5), 0);
    BSTR back = copied.copy();
    EXPECT_EQ(SysStringByteLen(back), 5u);
    SysFreeString(back);
    EXPECT_EQ(_bstr_t(static_cast<const char16_t*>(u"wide")).view(), u"wide");
}

TEST(VariantT, ConversionsThrowOnFailure) {
    EXPECT_EQ(static_cast<LONG>(_variant_t(u"12")), 12);
    EXPECT_EQ(static_cast<double>(_variant_t("1,234.5")), 1234.5);
    EXPECT_TRUE(static_cast<bool>(_variant_t(u"True")));
    EXPECT_EQ(_bstr_t(_variant_t(true)).view(), u"-1");
    EXPECT_EQ(static_cast<LONGLONG>(_variant_t(u"9000000000")), 9000000000LL);

    struct {
        const char* name;
        std::function<void()> f;
        HRESULT hr;
    } failures[] = {
        {"text to LONG", [] { (void)static_cast<LONG>(_variant_t(u"abc")); }, DISP_E_TYPEMISMATCH},
        {"too big for SHORT", [] { (void)static_cast<SHORT>(_variant_t(40000)); }, DISP_E_OVERFLOW},
        {"null to double",
         [] {
             _variant_t v;
             v.vt = VT_NULL;
             (void)static_cast<double>(v);
         },
         DISP_E_TYPEMISMATCH},
        {"ChangeType",
         [] {
             _variant_t v(u"x");
             v.ChangeType(VT_DATE);
         },
         DISP_E_TYPEMISMATCH},
        {"bad vartype in constructor", [] { _variant_t v(LONG(1), VT_R8); }, E_INVALIDARG},
    };
    for (auto& f : failures) EXPECT_EQ(ThrownBy(f.f), f.hr) << f.name;
}

TEST(VariantT, CopiesAndAssignmentsOwnTheirValues) {
    _variant_t a(u"text");
    _variant_t b(a);
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_TRUE(a == b);
    b = 5;
    EXPECT_EQ(b.vt, VT_I4);
    a = a;  // self-assignment keeps the value
    EXPECT_TRUE(a == _variant_t(u"text"));
    VARIANT raw = a.Detach();
    EXPECT_EQ(a.vt, VT_EMPTY);
    _variant_t c(raw, false);  // takes over
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(_bstr_t(c).view(), u"text");
    c.ChangeType(VT_BSTR);
    _variant_t d(1);
    EXPECT_EQ(ThrownBy([&] { d.ChangeType(VT_I4, &c); }), DISP_E_TYPEMISMATCH);  // "text" is no number
    EXPECT_EQ(d.lVal, 1);
}

TEST(ComPtr, QueryInterfaceRules) {
    FakeObject obj;
    {
        IDispatchPtr disp(static_cast<IDispatch*>(&obj));
        EXPECT_EQ(obj.refs, 2u);
        IUnknownPtr unk(disp);  // another interface: QueryInterface
        EXPECT_TRUE(unk);
        EXPECT_EQ(obj.refs, 3u);
        EXPECT_TRUE(unk == disp);

        ISupportErrorInfoPtr support(disp);
        EXPECT_TRUE(support);
        obj.hasErrorSupport = false;
        ISupportErrorInfoPtr none(disp);  // E_NOINTERFACE: a null pointer, no exception
        EXPECT_FALSE(none);
        EXPECT_EQ(ThrownBy([&] { none->InterfaceSupportsErrorInfo(IID_IDispatch); }), E_POINTER);
        EXPECT_EQ(ThrownBy([&] { none.Release(); }), E_POINTER);

        obj.unknownIidResult = E_FAIL;  // any other failure raises
        EXPECT_EQ(ThrownBy([&] { ISupportErrorInfoPtr p(disp); }), E_FAIL);
        obj.unknownIidResult = E_NOINTERFACE;

        IDispatchPtr fromVariant(_variant_t(static_cast<IDispatch*>(&obj)));
        EXPECT_TRUE(fromVariant == disp);

        IDispatchPtr out;
        IDispatch** slot = &out;
        *slot = static_cast<IDispatch*>(&obj);
        obj.AddRef();  // as an out parameter would
        IDispatch* raw = out.Detach();
        EXPECT_EQ(raw, static_cast<IDispatch*>(&obj));
        raw->Release();
    }
    EXPECT_EQ(obj.refs, 1u);
}

TEST(ComPtr, AssignmentsAndNullForms) {
    FakeObject obj;
    {
        IDispatchPtr a(static_cast<IDispatch*>(&obj));
        IDispatchPtr b;
        b = std::move(a);  // must not go through the overloaded operator&, which empties its operand
        EXPECT_FALSE(a);
        EXPECT_TRUE(b);
        b = b;
        EXPECT_TRUE(b);
        IUnknownPtr u;
        u = b;  // another interface: QueryInterface
        EXPECT_TRUE(u == b);
        IDispatchPtr n1(NULL), n2(0), n3(nullptr);
        IDispatchPtr n4 = NULL;
        EXPECT_TRUE(!n1 && !n2 && !n3 && !n4);
        EXPECT_TRUE(n1 == NULL && n2 == nullptr);
        b = NULL;
        EXPECT_FALSE(b);
    }
    EXPECT_EQ(obj.refs, 1u);
}

// A class object that hands out the one FakeObject.
class FakeFactory : public IClassFactory {
public:
    explicit FakeFactory(FakeObject& obj) : obj_(obj) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        return obj_.QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    FakeObject& obj_;
};

TEST(ComPtr, CreateInstanceByClassIdOrItsText) {
    constexpr CLSID kClass = MakeGuid("6a1f2e44-0c55-4d8e-9b1a-3f0e2d7c9b10");
    FakeObject obj;
    FakeFactory factory(obj);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    {
        IDispatchPtr byId;
        EXPECT_EQ(byId.CreateInstance(kClass), S_OK);
        EXPECT_EQ(byId.GetInterfacePtr(), static_cast<IDispatch*>(&obj));
        IDispatchPtr byText("{6A1F2E44-0C55-4D8E-9B1A-3F0E2D7C9B10}");
        EXPECT_TRUE(byText == byId);
        IUnknownPtr byWideText(u"{6a1f2e44-0c55-4d8e-9b1a-3f0e2d7c9b10}");
        EXPECT_TRUE(byWideText);

        // The class lacks the interface: no exception from the constructor, a null pointer.
        obj.hasErrorSupport = false;
        ISupportErrorInfoPtr missing(kClass);
        EXPECT_FALSE(missing);
        EXPECT_EQ(missing.CreateInstance(kClass), E_NOINTERFACE);
        EXPECT_EQ(missing.CreateInstance(kClass, static_cast<IDispatch*>(&obj)), CLASS_E_NOAGGREGATION);
    }
    EXPECT_EQ(obj.refs, 1u);
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(ThrownBy([&] { IDispatchPtr p(kClass); }), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(ThrownBy([] { IDispatchPtr p("Vosk.NoSuchClass"); }), CO_E_CLASSSTRING);
}

TEST(ComError, TakesErrorInfoOnlyWhenTheObjectReportsThatWay) {
    FakeObject obj;
    auto setError = [] {
        ICreateErrorInfo* create = nullptr;
        CreateErrorInfo(&create);
        create->SetDescription(const_cast<LPOLESTR>(u"Employee not found"));
        create->SetSource(const_cast<LPOLESTR>(u"Test.Employee"));
        IErrorInfo* info = nullptr;
        create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        SetErrorInfo(0, info);
        info->Release();
        create->Release();
    };

    setError();
    try {
        _com_issue_errorex(E_FAIL, static_cast<IDispatch*>(&obj), IID_IDispatch);
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_FAIL);
        EXPECT_EQ(e.Description().view(), u"Employee not found");
        EXPECT_EQ(e.Source().view(), u"Test.Employee");
        _com_error copy = e;
        EXPECT_EQ(copy.Description().view(), u"Employee not found");
    }
    IErrorInfo* left = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // taken by the exception

    setError();
    obj.supportsErrorInfo = false;
    try {
        _com_issue_errorex(E_FAIL, static_cast<IDispatch*>(&obj), IID_IDispatch);
    } catch (const _com_error& e) {
        EXPECT_TRUE(!e.Description());
        EXPECT_EQ(e.ErrorInfo(), nullptr);
    }
    ASSERT_EQ(GetErrorInfo(0, &left), S_OK);  // not the object's error: left where it was
    left->Release();
    EXPECT_EQ(obj.refs, 1u);
}

TEST(ComError, Messages) {
    struct {
        HRESULT hr;
        const char* text;
    } cases[] = {
        {DISP_E_TYPEMISMATCH, "Type mismatch."},
        {E_FAIL, "Unspecified error"},
        {VOSK_HR(0x80040203), "IDispatch error #3"},
        {VOSK_HR(0x80001234), "Unknown error 0x80001234"},
    };
    for (auto& c : cases) EXPECT_STREQ(_com_error(c.hr).ErrorMessage(), c.text);
    EXPECT_EQ(_com_error(VOSK_HR(0x80040203)).WCode(), 3);
    EXPECT_EQ(_com_error::WCodeToHRESULT(3), VOSK_HR(0x80040203));
}

}  // namespace
