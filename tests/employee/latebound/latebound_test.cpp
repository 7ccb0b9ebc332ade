// Late-bound calls by member name (LateCall, LatePut, LateHas, LateTry) keep the member number a
// type of object gave for a name: the cached number must reach only objects of that same type.
// The objects below answer each call with the member number they were invoked with, so a number
// asked of one type and used on another shows as a wrong result.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>

#include "employee/paysetup/PaySetupLinks.h"
#include "platform/com/bstr.h"
#include "platform/com/oaidl.h"
#include "tests/platform/com/named_type.h"

namespace {

namespace links = vosk::paysetup;

using BareTypeInfo = vosk::test::NamedType;  // the late-bound calls never read it

// An object that numbers its members from a table, gives `type` as its type information (none
// when null), counts the names it was asked and answers Invoke with the member number invoked
// (a property write stores the value under that number).
class NumberedObject : public IDispatch {
public:
    NumberedObject(ITypeInfo* type, std::map<std::u16string, DISPID> members)
        : type_(type), members_(std::move(members)) {}
    virtual ~NumberedObject() = default;

    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (iid != IID_IUnknown && iid != IID_IDispatch) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }  // lives on the test's stack
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = type_ ? 1 : 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
        *pp = type_;
        if (!type_) return E_NOTIMPL;
        type_->AddRef();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        ++asked;
        auto it = members_.find(std::u16string(reinterpret_cast<const char16_t*>(names[0])));
        *ids = it == members_.end() ? DISPID_UNKNOWN : it->second;
        return it == members_.end() ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        if (flags & DISPATCH_PROPERTYPUT) {
            put[id] = params->rgvarg[0].lVal;
            return S_OK;
        }
        result->vt = VT_I4;
        result->lVal = id;
        return S_OK;
    }

    int asked = 0;
    std::map<DISPID, LONG> put;

private:
    std::atomic<ULONG> refs_{1};
    ITypeInfo* type_;
    std::map<std::u16string, DISPID> members_;
};

// A class of its own that answers names its own way over the same type information.
class OtherNumberedObject : public NumberedObject {
public:
    using NumberedObject::NumberedObject;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        HRESULT hr = NumberedObject::GetIDsOfNames(riid, names, count, lcid, ids);
        if (SUCCEEDED(hr)) *ids += 1000;
        return hr;
    }
};

LONG Number(IDispatch* object, const char* name) {
    return links::AsLong(links::LateCall(object, name));
}

TEST(LateBoundNames, ANumberIsUsedOnlyForTheTypeThatGaveIt) {
    BareTypeInfo typeA, typeB;
    // Two types with a member of the same name at different numbers; a second object of the
    // first type; a class of its own over the first type's information.
    NumberedObject a1(&typeA, {{u"Amount", 5}, {u"Rate", 6}});
    NumberedObject a2(&typeA, {{u"Amount", 5}, {u"Rate", 6}});
    NumberedObject b(&typeB, {{u"Amount", 9}});
    OtherNumberedObject other(&typeA, {{u"Amount", 5}});
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Number(&a1, "Amount"), 5);
        EXPECT_EQ(Number(&b, "Amount"), 9);
        EXPECT_EQ(Number(&a2, "Amount"), 5);
        EXPECT_EQ(Number(&other, "Amount"), 1005);
        EXPECT_EQ(Number(&a1, "Rate"), 6);
        EXPECT_FALSE(links::LateHas(&b, "Rate"));
        EXPECT_TRUE(links::LateHas(&a2, "Rate"));
    }
    links::LatePut(&b, "Amount", _variant_t(42L));
    EXPECT_EQ(b.put[9], 42);
    // Each type was asked each name once; the answers were kept, an unknown name included.
    EXPECT_EQ(a1.asked + a2.asked, 2);
    EXPECT_EQ(b.asked, 2);
    EXPECT_EQ(other.asked, 1);
}

TEST(LateBoundNames, ANameIsMatchedByItsTextNotWhereItIsKept) {
    // Names built at run time: one buffer holds one name, then another of the same length, then
    // a prefix of it; and names longer than a thread keeps for its recent answers.
    const std::string longA(60, 'A');
    const std::string longB = std::string(59, 'A') + "B";
    BareTypeInfo type;
    NumberedObject object(&type, {{u"Alpha", 1}, {u"Gamma", 2}, {u"Alp", 3},
                                  {std::u16string(longA.begin(), longA.end()), 4},
                                  {std::u16string(longB.begin(), longB.end()), 5}});
    char buffer[64];
    for (int round = 0; round < 2; ++round) {
        std::strcpy(buffer, "Alpha");
        EXPECT_EQ(Number(&object, buffer), 1);
        std::strcpy(buffer, "Gamma");
        EXPECT_EQ(Number(&object, buffer), 2);
        std::strcpy(buffer, "Alp");
        EXPECT_EQ(Number(&object, buffer), 3);
        std::strcpy(buffer, longA.c_str());
        EXPECT_EQ(Number(&object, buffer), 4);
        std::strcpy(buffer, longB.c_str());
        EXPECT_EQ(Number(&object, buffer), 5);
    }
    // Each name was asked of the type once.
    EXPECT_EQ(object.asked, 5);
}

TEST(LateBoundNames, ObjectsWithoutTypeInformationAreAskedEveryTime) {
    // Such objects may number their members per object (a script's class instances do).
    NumberedObject first(nullptr, {{u"Amount", 3}});
    NumberedObject second(nullptr, {{u"Amount", 4}});
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Number(&first, "Amount"), 3);
        EXPECT_EQ(Number(&second, "Amount"), 4);
    }
    EXPECT_EQ(first.asked, 2);
    EXPECT_EQ(second.asked, 2);
    _variant_t out;
    EXPECT_FALSE(links::LateTry(&first, "Missing", {}, &out));
}

}  // namespace
