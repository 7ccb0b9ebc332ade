// OwnMembers reads an object's members through the object's own interface when it has it, else by
// each member's name: the same answers, and a member's failure raised with its own code either way.
#include <gtest/gtest.h>

#include <string>

#include "employee/paysetup/PaySetupLinks.h"
#include "platform/com/oaidl.h"

namespace {

namespace links = vosk::paysetup;

// A record interface of the test's own, shaped as the generated ones are.
struct ITestRecord : IUnknown {
    virtual HRESULT get_name(BSTR* pVal) = 0;
    virtual HRESULT get_rate(double* pVal) = 0;
    virtual HRESULT get_active(LONG* pVal) = 0;
    virtual HRESULT get_broken(LONG* pVal) = 0;  // fails with E_ACCESSDENIED
};
constexpr IID IID_ITestRecord = MakeGuid("0d2c9a51-7e4b-4f0a-9b3e-5a1f6c2d8e01");

// The record with its interface (`own`), or an object that answers the same members by name only,
// as a script's object does; it counts the calls by name.
class TestRecord : public IDispatch, public ITestRecord {
public:
    explicit TestRecord(bool own) : own_(own) {}
    virtual ~TestRecord() = default;

    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        *ppv = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch)
            *ppv = static_cast<IDispatch*>(this);
        else if (iid == IID_ITestRecord && own_)
            *ppv = static_cast<ITestRecord*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }  // lives on the test's stack

    HRESULT get_name(BSTR* pVal) override {
        *pVal = SysAllocString(u"Ada");
        return S_OK;
    }
    HRESULT get_rate(double* pVal) override {
        *pVal = 2.5;
        return S_OK;
    }
    HRESULT get_active(LONG* pVal) override {
        *pVal = 1;
        return S_OK;
    }
    HRESULT get_broken(LONG*) override { return E_ACCESSDENIED; }

    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        static const char16_t* const kNames[] = {u"name", u"rate", u"active", u"broken"};
        const std::u16string name(reinterpret_cast<const char16_t*>(names[0]));
        for (DISPID i = 0; i < 4; ++i) {
            if (name == kNames[i]) {
                *ids = i + 1;
                return S_OK;
            }
        }
        *ids = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO* info, UINT*) override {
        ++invokes;
        switch (id) {
            case 1:
                result->vt = VT_BSTR;
                return get_name(&result->bstrVal);
            case 2:
                result->vt = VT_R8;
                return get_rate(&result->dblVal);
            case 3:
                result->vt = VT_I4;
                return get_active(&result->lVal);
            case 4:
                info->scode = E_ACCESSDENIED;
                return DISP_E_EXCEPTION;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    int invokes = 0;

private:
    bool own_;
    ULONG refs_ = 1;
};

HRESULT FailureOf(const links::OwnMembers<ITestRecord>& m) {
    try {
        m.Long(&ITestRecord::get_broken, "broken");
    } catch (const _com_error& e) {
        return e.Error();
    }
    return S_OK;
}

TEST(OwnMembers, TheOwnInterfaceAndTheMemberByNameGiveTheSameAnswers) {
    TestRecord withInterface(true), byNameOnly(false);
    for (TestRecord* record : {&withInterface, &byNameOnly}) {
        const bool own = record == &withInterface;
        const links::OwnMembers<ITestRecord> m(static_cast<IDispatch*>(record), IID_ITestRecord);
        EXPECT_EQ(m.Own() != nullptr, own);
        EXPECT_EQ(std::string(m.Text(&ITestRecord::get_name, "name").GetString()), "Ada") << own;
        EXPECT_EQ(m.Double(&ITestRecord::get_rate, "rate"), 2.5) << own;
        EXPECT_EQ(m.Long(&ITestRecord::get_active, "active"), 1) << own;
        EXPECT_EQ(FailureOf(m), E_ACCESSDENIED) << own;
    }
    // The interface answered every read of the record that has it; the other was asked by name.
    EXPECT_EQ(withInterface.invokes, 0);
    EXPECT_EQ(byNameOnly.invokes, 4);
    try {
        links::OwnMembers<ITestRecord>(nullptr, IID_ITestRecord);
        ADD_FAILURE() << "a null object is read";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
}

}  // namespace
