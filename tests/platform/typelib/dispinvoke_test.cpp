// Late-bound calls through ITypeInfo::Invoke on a hand-written object: argument binding,
// conversion, defaults, properties, results and failures.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/typelib/widget.h"

namespace {

// Arguments as a caller writes them (first argument first); DISPPARAMS holds them reversed.
class Args {
public:
    explicit Args(std::vector<VARIANT> positional = {}, std::vector<std::pair<DISPID, VARIANT>> named = {}) {
        // rgvarg: named arguments first (in the order of their DISPIDs), then positional, last first.
        for (auto& [id, v] : named) {
            vars_.push_back(v);
            ids_.push_back(id);
        }
        const std::vector<VARIANT>& pos = positional;
        for (auto it = pos.rbegin(); it != pos.rend(); ++it) vars_.push_back(*it);
        dp_.rgvarg = vars_.empty() ? nullptr : vars_.data();
        dp_.rgdispidNamedArgs = ids_.empty() ? nullptr : ids_.data();
        dp_.cArgs = static_cast<UINT>(vars_.size());
        dp_.cNamedArgs = static_cast<UINT>(ids_.size());
    }
    ~Args() {
        for (auto& v : vars_) VariantClear(&v);
    }
    DISPPARAMS* get() { return &dp_; }

private:
    std::vector<VARIANT> vars_;
    std::vector<DISPID> ids_;
    DISPPARAMS dp_{};
};

VARIANT Str(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}
VARIANT I4(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}
VARIANT R8(double d) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = d;
    return v;
}
VARIANT Disp(IDispatch* p) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = p;
    if (p) p->AddRef();
    return v;
}
VARIANT Ref(VARTYPE vt, void* p) {
    VARIANT v;
    VariantInit(&v);
    v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
    v.byref = p;
    return v;
}

class DispInvokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ITypeLib* lib = nullptr;
        ASSERT_EQ(LoadTypeLib(u"/proc/self/exe", &lib), S_OK);
        ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IWidget, &widgetInfo), S_OK);
        ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IWidgets, &widgetsInfo), S_OK);
        ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ISpecialWidget, &specialInfo), S_OK);
        lib->Release();
        VariantInit(&result);
    }
    void TearDown() override {
        VariantClear(&result);
        if (widgetInfo) widgetInfo->Release();
        if (widgetsInfo) widgetsInfo->Release();
        if (specialInfo) specialInfo->Release();
    }

    HRESULT Call(DISPID id, WORD flags, Args& args, ITypeInfo* ti = nullptr) {
        VariantClear(&result);
        argErr = 0xFFFF;
        ITypeInfo* info = ti ? ti : widgetInfo;
        void* instance = info == widgetsInfo ? static_cast<void*>(static_cast<IWidgets*>(&w))
                                             : static_cast<void*>(static_cast<ISpecialWidget*>(&w));
        return info->Invoke(instance, id, flags, args.get(), &result, &excep, &argErr);
    }

    Widget w;
    ITypeInfo* widgetInfo = nullptr;
    ITypeInfo* widgetsInfo = nullptr;
    ITypeInfo* specialInfo = nullptr;
    VARIANT result;
    EXCEPINFO excep{};
    UINT argErr = 0;
};

TEST_F(DispInvokeTest, OmittedOptionalArgumentsTakeTheLibraryDefaults) {
    Args args({Str(u"{clsid}")});
    ASSERT_EQ(Call(1001, DISPATCH_METHOD, args), S_OK);
    EXPECT_EQ(w.clsid, u"{clsid}");
    EXPECT_EQ(w.filter, u"0");  // the one-character text "0"
    EXPECT_EQ(w.top, 0);
    EXPECT_EQ(w.use, nullptr);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(Widget::Text(result.bstrVal), u"children");

    Args load({Str(u"E1")});
    ASSERT_EQ(Call(1003, DISPATCH_METHOD, load), S_OK);
    EXPECT_EQ(w.loadFlag, 0);
}

TEST_F(DispInvokeTest, MissingArgumentMarkerTakesTheDefaultToo) {
    VARIANT missing;
    VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    Args args({Str(u"c"), missing, I4(9)});
    ASSERT_EQ(Call(1001, DISPATCH_METHOD, args), S_OK);
    EXPECT_EQ(w.filter, u"0");
    EXPECT_EQ(w.top, 9);
}

TEST_F(DispInvokeTest, NamedArgumentsBindByParameterDispid) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"enumeratechildren"), const_cast<LPOLESTR>(u"NTOP")};
    DISPID ids[2];
    ASSERT_EQ(widgetInfo->GetIDsOfNames(names, 2, ids), S_OK);
    EXPECT_EQ(ids[0], 1001);
    EXPECT_EQ(ids[1], 2);
    Args named({Str(u"c")}, {{ids[1], I4(25)}});
    ASSERT_EQ(Call(1001, DISPATCH_METHOD, named), S_OK);
    EXPECT_EQ(w.top, 25);
    EXPECT_EQ(w.filter, u"0");

    Args bad({Str(u"c")}, {{17, I4(1)}});
    EXPECT_EQ(Call(1001, DISPATCH_METHOD, bad), DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(argErr, 0u);
}

TEST_F(DispInvokeTest, ArgumentsAreConvertedToTheParameterTypes) {
    Args args({I4(42), Str(u"5")});  // a number for a text, a text for a long
    ASSERT_EQ(Call(1003, DISPATCH_METHOD, args), S_OK);
    EXPECT_EQ(w.id, u"42");
    EXPECT_EQ(w.loadFlag, 5);

    VARIANT t;
    VariantInit(&t);
    t.vt = VT_I4;
    t.lVal = 1;
    Args sum({Str(u"2.5"), t});
    ASSERT_EQ(Call(1020, DISPATCH_METHOD, sum), S_OK);
    EXPECT_DOUBLE_EQ(w.a, 2.5);
    EXPECT_EQ(w.negate, VARIANT_TRUE);
    ASSERT_EQ(result.vt, VT_R8);
    EXPECT_DOUBLE_EQ(result.dblVal, -2.5);
}

TEST_F(DispInvokeTest, ByReferenceArgumentsAreReadThrough) {
    LONG n = 7;
    Args args({Str(u"E"), Ref(VT_I4, &n)});
    ASSERT_EQ(Call(1003, DISPATCH_METHOD, args), S_OK);
    EXPECT_EQ(w.loadFlag, 7);
}

TEST_F(DispInvokeTest, ArgumentThatCannotBeConvertedIsReportedWithItsPosition) {
    struct Case {
        DISPID id;
        std::vector<VARIANT> args;
        UINT argErr;
    };
    Widget other;
    // argErr is the argument's index in rgvarg, where the last argument comes first.
    std::vector<Case> cases;
    cases.push_back({1003, {Str(u"E"), Str(u"five")}, 0});
    cases.push_back({1063, {Disp(other.widget()), I4(1), R8(2)}, 2});
    cases.push_back({1063, {Str(u"E"), Str(u"x"), R8(2)}, 1});
    for (auto& c : cases) {
        DISPPARAMS dp{};
        std::vector<VARIANT> rev(c.args.rbegin(), c.args.rend());
        dp.rgvarg = rev.data();
        dp.cArgs = static_cast<UINT>(rev.size());
        UINT err = 99;
        VARIANT r;
        VariantInit(&r);
        EXPECT_EQ(widgetInfo->Invoke(w.widget(), c.id, DISPATCH_METHOD, &dp, &r, &excep, &err),
                  DISP_E_TYPEMISMATCH);
        EXPECT_EQ(err, c.argErr);
        for (auto& v : rev) VariantClear(&v);
    }
    EXPECT_EQ(w.calls, 0);
}

TEST_F(DispInvokeTest, WrongArgumentCountNeverReachesTheObject) {
    Args none, tooMany({Str(u"a"), I4(1), I4(2)}), noDate({Str(u"a"), I4(1)});
    EXPECT_EQ(Call(1003, DISPATCH_METHOD, none), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(1003, DISPATCH_METHOD, tooMany), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(1063, DISPATCH_METHOD, noDate), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(w.calls, 0);
}

TEST_F(DispInvokeTest, UnknownMembersAndWrongKindsAreNotFound) {
    Args none;
    EXPECT_EQ(Call(4242, DISPATCH_METHOD, none), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(1004, DISPATCH_PROPERTYGET, none), DISP_E_MEMBERNOTFOUND);  // a method
    DISPID put = DISPID_PROPERTYPUT;
    Args value({}, {{put, I4(3)}});
    EXPECT_EQ(Call(1, DISPATCH_PROPERTYPUT, value, widgetsInfo), DISP_E_MEMBERNOTFOUND);  // get only
    EXPECT_EQ(w.calls, 0);
}

TEST_F(DispInvokeTest, PropertiesGetPutAndPutByReference) {
    Args put({}, {{DISPID_PROPERTYPUT, Str(u"oops")}});
    ASSERT_EQ(Call(1015, DISPATCH_PROPERTYPUT, put), S_OK);
    EXPECT_EQ(w.value, u"oops");
    Args get;
    ASSERT_EQ(Call(1015, DISPATCH_PROPERTYGET, get), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(Widget::Text(result.bstrVal), u"oops");

    // An indexed property: the index first, the value named DISPID_PROPERTYPUT.
    Args putField({Str(u"lastname")}, {{DISPID_PROPERTYPUT, Str(u"Smith")}});
    ASSERT_EQ(Call(1028, DISPATCH_PROPERTYPUT, putField), S_OK);
    EXPECT_EQ(w.field, u"lastname");
    EXPECT_EQ(w.value, u"Smith");
    Args getField({Str(u"city")});
    ASSERT_EQ(Call(1028, DISPATCH_PROPERTYGET | DISPATCH_METHOD, getField), S_OK);
    EXPECT_EQ(Widget::Text(result.bstrVal), u"value of city");

    Widget parent;
    {
        Args putref({}, {{DISPID_PROPERTYPUT, Disp(parent.widget())}});
        ASSERT_EQ(Call(1021, DISPATCH_PROPERTYPUTREF, putref), S_OK);
        EXPECT_EQ(w.parent, parent.widget());
        Args getParent;
        ASSERT_EQ(Call(1021, DISPATCH_PROPERTYGET, getParent), S_OK);
        ASSERT_EQ(result.vt, VT_DISPATCH);
        EXPECT_EQ(static_cast<void*>(result.pdispVal), static_cast<void*>(parent.widget()));
        VariantClear(&result);
    }
    w.putref_Parent(nullptr);
    EXPECT_EQ(parent.refs, 1u);  // every reference taken on the way was given back
}

// A put's value may come by position as well as named DISPID_PROPERTYPUT: either way it is the
// last argument a caller writes and goes to the last parameter, after any index.
TEST_F(DispInvokeTest, PutValueByPositionOrByNameGoesToTheLastParameter) {
    struct Case {
        std::vector<VARIANT> positional;
        bool named;  // the value named DISPID_PROPERTYPUT, not the last positional argument
        DISPID id;
        const char16_t* field;
        const char16_t* value;
    };
    std::vector<Case> cases;
    cases.push_back({{Str(u"plain")}, false, 1015, u"", u"plain"});
    cases.push_back({{Str(u"lastname"), Str(u"Jones")}, false, 1028, u"lastname", u"Jones"});
    cases.push_back({{Str(u"city")}, true, 1028, u"city", u"Dover"});
    for (auto& c : cases) {
        w.field.clear();
        std::vector<std::pair<DISPID, VARIANT>> named;
        if (c.named) named.push_back({DISPID_PROPERTYPUT, Str(c.value)});
        Args put(c.positional, named);
        ASSERT_EQ(Call(c.id, DISPATCH_PROPERTYPUT, put), S_OK);
        EXPECT_EQ(w.field, c.field);
        EXPECT_EQ(w.value, c.value);
    }
}

TEST_F(DispInvokeTest, DefaultMemberTakesAMissingOptionalVariant) {
    Args one({Str(u"K1")});
    ASSERT_EQ(Call(DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD, one, widgetsInfo), S_OK);
    EXPECT_EQ(w.key.vt, VT_BSTR);
    EXPECT_EQ(w.key2.vt, VT_ERROR);
    EXPECT_EQ(w.key2.scode, DISP_E_PARAMNOTFOUND);
    ASSERT_EQ(result.vt, VT_DISPATCH);  // IWidget is dual: automation sees IDispatch
    VariantClear(&result);

    Args none;
    ASSERT_EQ(Call(DISPID_NEWENUM, DISPATCH_PROPERTYGET | DISPATCH_METHOD, none, widgetsInfo), S_OK);
    EXPECT_EQ(result.vt, VT_UNKNOWN);
}

TEST_F(DispInvokeTest, OutParametersAreWrittenThroughTheirReferences) {
    LONG n = 0;
    BSTR text = nullptr;
    Args typed({Str(u"emp"), Ref(VT_I4, &n), Ref(VT_BSTR, &text)});
    ASSERT_EQ(Call(1014, DISPATCH_METHOD, typed), S_OK);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Widget::Text(text), u"read-only");
    SysFreeString(text);

    // Script engines pass by-reference VARIANTs: the results are converted into them.
    VARIANT vn, vt;
    VariantInit(&vn);
    VariantInit(&vt);
    vt.vt = VT_BSTR;
    vt.bstrVal = SysAllocString(u"old");
    Args script({Str(u"emp"), Ref(VT_VARIANT, &vn), Ref(VT_VARIANT, &vt)});
    ASSERT_EQ(Call(1014, DISPATCH_METHOD, script), S_OK);
    EXPECT_EQ(vn.vt, VT_I4);
    EXPECT_EQ(vn.lVal, 3);
    ASSERT_EQ(vt.vt, VT_BSTR);
    EXPECT_EQ(Widget::Text(vt.bstrVal), u"read-only");
    VariantClear(&vt);

    Args byValue({Str(u"emp"), I4(0), Str(u"")});  // an out parameter needs a reference
    EXPECT_EQ(Call(1014, DISPATCH_METHOD, byValue), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
}

TEST_F(DispInvokeTest, FailureWithErrorInfoBecomesAnException) {
    w.saveResult = E_FAIL;
    Args none;
    ASSERT_EQ(Call(1004, DISPATCH_METHOD, none), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_FAIL);
    EXPECT_EQ(Widget::Text(excep.bstrDescription), u"Record is locked");
    EXPECT_EQ(Widget::Text(excep.bstrSource), u"Widget.SaveChanges");
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);

    // An object that does not report errors for the interface leaves the texts empty.
    w.reportsErrors = false;
    excep = EXCEPINFO{};
    ASSERT_EQ(Call(1004, DISPATCH_METHOD, none), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_FAIL);
    EXPECT_EQ(excep.bstrDescription, nullptr);
    IErrorInfo* stale = nullptr;
    GetErrorInfo(0, &stale);
    if (stale) stale->Release();

    // Without an EXCEPINFO the member's own HRESULT comes back.
    w.saveResult = E_ACCESSDENIED;
    EXPECT_EQ(widgetInfo->Invoke(w.widget(), 1004, DISPATCH_METHOD, none.get(), nullptr, nullptr, nullptr),
              E_ACCESSDENIED);
    GetErrorInfo(0, &stale);
    if (stale) stale->Release();
}

TEST_F(DispInvokeTest, DerivedInterfaceReachesInheritedMembers) {
    Args load({Str(u"E7"), I4(2)});
    ASSERT_EQ(Call(1003, DISPATCH_METHOD, load, specialInfo), S_OK);
    EXPECT_EQ(w.id, u"E7");
    Args none;
    ASSERT_EQ(Call(100, DISPATCH_PROPERTYGET, none, specialInfo), S_OK);
    EXPECT_EQ(result.lVal, 77);
}

TEST_F(DispInvokeTest, InterfaceArgumentIsAskedForItsInterface) {
    Widget other;
    Args args({Str(u"c"), Str(u"f"), I4(1), Disp(other.widget())});
    ASSERT_EQ(Call(1001, DISPATCH_METHOD, args), S_OK);
    EXPECT_EQ(static_cast<void*>(w.use), static_cast<void*>(other.widget()));

    // An object that lacks the interface does not fit the parameter.
    struct Plain : IDispatch {
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (riid == IID_IUnknown || riid == IID_IDispatch) return *ppv = this, S_OK;
            return *ppv = nullptr, E_NOINTERFACE;
        }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
            return E_NOTIMPL;
        }
    } plain;
    Args wrong({Str(u"c"), Str(u"f"), I4(1), Disp(&plain)});
    EXPECT_EQ(Call(1001, DISPATCH_METHOD, wrong), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
}

// Arguments the member reads as they stand (text for a text, an object for an object, anything
// for a VARIANT) stay the caller's: the call neither frees, changes nor keeps references on them,
// and a member that keeps a value keeps its own copy.
TEST_F(DispInvokeTest, ArgumentsStayTheCallersThroughTheCall) {
    Widget other;
    ULONG otherRefs = other.refs;
    {
        Args args({Str(u"{clsid}"), Str(u"filter"), I4(4), Disp(other.widget())});
        ++otherRefs;  // the reference the argument holds
        DISPPARAMS* dp = args.get();
        BSTR clsid = dp->rgvarg[3].bstrVal;
        ASSERT_EQ(Call(1001, DISPATCH_METHOD, args), S_OK);
        EXPECT_EQ(w.clsid, u"{clsid}");
        EXPECT_EQ(w.filter, u"filter");
        EXPECT_EQ(w.top, 4);
        EXPECT_EQ(dp->rgvarg[3].vt, VT_BSTR);
        EXPECT_EQ(dp->rgvarg[3].bstrVal, clsid);
        EXPECT_EQ(Widget::Text(clsid), u"{clsid}");
        EXPECT_EQ(other.refs, otherRefs);

        Args item({Str(u"K1"), Disp(other.widget())});
        otherRefs += 1;
        ASSERT_EQ(Call(DISPID_VALUE, DISPATCH_PROPERTYGET, item, widgetsInfo), S_OK);
        ASSERT_EQ(w.key.vt, VT_BSTR);
        EXPECT_NE(w.key.bstrVal, item.get()->rgvarg[1].bstrVal);  // the member's own copy
        EXPECT_EQ(Widget::Text(w.key.bstrVal), u"K1");
        EXPECT_EQ(other.refs, otherRefs + 1);  // the member's copy of key2 holds one more
        VariantClear(&w.key2);
        EXPECT_EQ(other.refs, otherRefs);
        VariantClear(&result);  // the item the call answered
    }
    EXPECT_EQ(other.refs, 1u);  // every argument's reference given back with the argument
}

}  // namespace
