// Late-bound calls on the framework's own objects, answered from the employee type library
// (linked into this program and registered in the test's runtime home).
#include "outside/voskole/collectionbase.h"
#include "platform/com/typelib.h"
#include "tests/outside/voskole/fixture.h"

namespace voskole_test {
namespace {

class DispatchTest : public VoskOleTest {
protected:
    void SetUp() override {
        VoskOleTest::SetUp();
        ITypeLib* lib = nullptr;
        ASSERT_EQ(LoadTypeLib(u"/proc/self/exe", &lib), S_OK);
        ASSERT_EQ(RegisterTypeLib(lib, const_cast<LPOLESTR>(u"/proc/self/exe"), nullptr), S_OK);
        lib->Release();
    }
    // A property read by name, with at most one argument.
    static HRESULT Get(IDispatch* d, const char16_t* name, VARIANT* arg, VARIANT* result) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        HRESULT hr = d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
        if (FAILED(hr)) return hr;
        DISPPARAMS params{};
        if (arg) {
            params.rgvarg = arg;
            params.cArgs = 1;
        }
        VariantInit(result);
        return d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &params, result, nullptr, nullptr);
    }
};

TEST_F(DispatchTest, CollectionAndEntityAnswerByName) {
    IKVTEntity* owner = LoadedOwner();
    IKVTCollection* c = nullptr;
    ASSERT_EQ(owner->get_XCollection(B("Test.Item"), B("0"), &c), S_OK);
    VARIANT count;
    ASSERT_EQ(Get(c, u"Count", nullptr, &count), S_OK);
    EXPECT_EQ(count.vt, VT_I4);
    EXPECT_EQ(count.lVal, 3);

    VARIANT key, item;
    key.vt = VT_BSTR;
    key.bstrVal = vosk::AllocBstrFromAnsi("C3");
    ASSERT_EQ(Get(c, u"ItemByKey", &key, &item), S_OK);
    VariantClear(&key);
    ASSERT_EQ(item.vt, VT_DISPATCH);
    VARIANT field, name;
    field.vt = VT_BSTR;
    field.bstrVal = vosk::AllocBstrFromAnsi("name");
    ASSERT_EQ(Get(item.pdispVal, u"Field", &field, &name), S_OK);
    ASSERT_EQ(name.vt, VT_BSTR);
    EXPECT_EQ(vosk::BstrToAnsi(name.bstrVal), "Gamma");
    VariantClear(&field);
    VariantClear(&name);
    VariantClear(&item);

    VARIANT missing;
    EXPECT_EQ(Get(c, u"NoSuchMember", nullptr, &missing), DISP_E_UNKNOWNNAME);
    c->Release();
    owner->Release();
}

}  // namespace
}  // namespace voskole_test
