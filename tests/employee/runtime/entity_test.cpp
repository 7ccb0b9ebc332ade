// The entity adaptor seen through a probe class whose framework operations the tests steer:
// creation of same-class objects, error reporting, the edge of every COM member, late-bound
// defaults and the module state of record members.
#include <string>
#include <vector>

#include "tests/employee/runtime/entity_fixture.h"

namespace employee_test {
namespace {

// What the probe's framework operations received last.
struct ProbeSeen {
    std::string clsid, filter, order, extra, reserved;
    LONG top = -1, reservedNumber = -1, loadFlag = -1, mode = -1;
    bool useThisIsNull = false;
};

// A class of the template whose framework operations the tests steer. It takes the place of EEdu
// (its class id and interface) without being in the object map.
class CProbe : public KVT_ENTITY_BASE(CProbe, EEdu) {
public:
    KVT_ENTITY_CLASS(CProbe, IKVTEEdu, IDR_EEdu)

    CProbe() {
        if (throwInConstructor) AfxThrowMemoryException();
        TableName = "EEdu";
    }
    HRESULT FinalConstruct() {
        return failFinalConstruct ? E_OUTOFMEMORY : _EntityImplClass::FinalConstruct();
    }

    // What the framework operations received last.
    static inline ProbeSeen seen;
    static std::string Text(BSTR b) { return b ? vosk::BstrToAnsi(b) : "<null>"; }

    HRESULT ImplCanDelete(BSTR, LONG*) override { return E_FAIL; }

    HRESULT ImplEnumerateChildren(BSTR clsid, BSTR filter, BSTR order, BSTR extra, LONG top, BSTR reserved,
                                  LONG nReserved, VARIANT* pvar) override {
        seen = {Text(clsid), Text(filter), Text(order), Text(extra), Text(reserved), top, nReserved};
        VariantInit(pvar);
        return S_OK;
    }
    HRESULT ImplFillFilteredCollection(BSTR clsid, BSTR filter, IKVTCollection* use,
                                       IKVTCollection** pp) override {
        seen = {};
        seen.clsid = Text(clsid);
        seen.filter = Text(filter);
        seen.useThisIsNull = use == nullptr;
        *pp = nullptr;
        return S_OK;
    }
    HRESULT ImplLoad(BSTR, LONG flag) override {
        seen.loadFlag = flag;
        stateDuringCall = AfxGetModuleState();
        return failLoad ? E_FAIL : S_OK;
    }
    HRESULT ImplApplyDefaults() override {
        stateDuringCall = AfxGetModuleState();
        return S_OK;
    }
    HRESULT ImplGetEntity(BSTR, BSTR, LONG mode, IDispatch** pp) override {
        seen.mode = mode;
        *pp = nullptr;
        return S_OK;
    }

    // Refresh fails through the framework's Error with these texts.
    static inline const char* errorText = nullptr;
    static inline const char* errorExtended = nullptr;
    HRESULT ImplRefresh() override { return Error(E_FAIL, errorText, errorExtended); }

    // DeleteAttachment throws what the test asks for.
    enum class Throw { ComError, MfcException, BadAlloc, Other };
    static inline Throw throwWhat = Throw::Other;
    HRESULT ImplDeleteAttachment() override {
        switch (throwWhat) {
            case Throw::ComError:
                _com_issue_error(E_ACCESSDENIED);
            case Throw::MfcException:
                AfxThrowMemoryException();
            case Throw::BadAlloc:
                throw std::bad_alloc();
            case Throw::Other:
                throw 42;
        }
        return S_OK;
    }

    // The thread's MFC module state while the last Load or ApplyDefaults ran.
    static inline AFX_MODULE_STATE* stateDuringCall = nullptr;
    static inline bool failLoad = false;
    static inline bool failFinalConstruct = false;
    static inline bool throwInConstructor = false;
};

class Variant {
public:
    Variant() { VariantInit(&v); }
    explicit Variant(const char* text) : Variant() {
        v.vt = VT_BSTR;
        v.bstrVal = vosk::AllocBstrFromAnsi(text);
    }
    ~Variant() { VariantClear(&v); }
    VARIANT v;
};

// Calls a member by name with the arguments in order (first argument first).
HRESULT CallByName(IDispatch* disp, const char16_t* name, std::vector<VARIANT> args, VARIANT* result) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO excep{};
    UINT argErr = 0;
    hr = disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, &excep, &argErr);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    return hr;
}

TEST_F(EntityTest, SameClassInstanceIsOfTheCallersClassAndAFailureLeavesNoLock) {
    CEEdu* edu = NewObject<CEEdu>();
    LONG locks = _Module.GetLockCount();
    CKVTEntityBase* made = edu->CreateSameClassInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CEEdu*>(made), nullptr);
    EXPECT_EQ(dynamic_cast<CComObject<CEEdu>*>(made)->m_dwRef, 0);
    EXPECT_EQ(_Module.GetLockCount(), locks + 1);
    made->GetOuterEntity();  // first reference taken and dropped
    EXPECT_EQ(_Module.GetLockCount(), locks);
    edu->Release();

    CProbe* probe = NewObject<CProbe>();
    locks = _Module.GetLockCount();
    CProbe::failFinalConstruct = true;
    EXPECT_EQ(probe->CreateSameClassInstance(), nullptr);
    CProbe::failFinalConstruct = false;
    CProbe::throwInConstructor = true;
    EXPECT_EQ(probe->CreateSameClassInstance(), nullptr);
    CProbe::throwInConstructor = false;
    EXPECT_EQ(_Module.GetLockCount(), locks);
    probe->Release();
}

TEST_F(EntityTest, FrameworkErrorsReachTheCallerAsErrorInformation) {
    struct Case {
        const char* text;
        const char* extended;
        const char* description;
    };
    const Case cases[] = {
        {"A", "B", "A\nB"},
        {"A", "", "A"},
        {"", "B", "\nB"},
        {nullptr, nullptr, ""},
    };
    CProbe* probe = NewObject<CProbe>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        CProbe::errorText = c.text;
        CProbe::errorExtended = c.extended;
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(static_cast<IKVTEEdu*>(probe)->Refresh(), E_FAIL);
        ThreadError error = TakeErrorInfo();
        EXPECT_EQ(error.description, c.description);
        EXPECT_EQ(error.source, "VoskEmployee.EEdu.1");
        EXPECT_EQ(error.guid, GUID_NULL);
        BSTR text = nullptr;
        probe->get_LastError(&text);
        EXPECT_EQ(Take(text), c.text ? c.text : "");
    }
    // The texts stay after a later call that succeeds.
    probe->ApplyDefaults();
    BSTR text = nullptr;
    probe->get_LastErrorExtended(&text);
    EXPECT_EQ(Take(text), "");
    CProbe::errorText = "A";
    CProbe::errorExtended = "B";
    static_cast<IKVTEEdu*>(probe)->Refresh();
    LONG n = 0;
    probe->get_FieldCount(&n);
    probe->get_LastError(&text);
    EXPECT_EQ(Take(text), "A");

    // Error information is offered whatever interface the caller holds.
    EXPECT_EQ(probe->InterfaceSupportsErrorInfo(IID_IKVTEntity), S_OK);
    EXPECT_EQ(probe->InterfaceSupportsErrorInfo(IID_IKVTEEdu), S_OK);
    EXPECT_EQ(probe->InterfaceSupportsErrorInfo(IID_IKVTCollection), S_OK);
    probe->Release();
}

TEST_F(EntityTest, NothingThrownBelowLeavesAMember) {
    struct Case {
        CProbe::Throw what;
        HRESULT expected;
    };
    const Case cases[] = {
        {CProbe::Throw::ComError, E_ACCESSDENIED},
        {CProbe::Throw::MfcException, E_FAIL},
        {CProbe::Throw::BadAlloc, E_OUTOFMEMORY},
        {CProbe::Throw::Other, E_UNEXPECTED},
    };
    CProbe* probe = NewObject<CProbe>();
    for (const Case& c : cases) {
        CProbe::throwWhat = c.what;
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(probe->DeleteAttachment(), c.expected);
        // The failure is the entity's like any other: texts and error information.
        BSTR text = nullptr;
        probe->get_LastError(&text);
        EXPECT_FALSE(Take(text).empty());
        EXPECT_EQ(TakeErrorInfo().source, "VoskEmployee.EEdu.1");
    }
    probe->Release();
}

TEST_F(EntityTest, LateBoundCallsReceiveTheLibrarysDefaults) {
    CProbe* probe = NewObject<CProbe>();
    IDispatch* disp = static_cast<IKVTEEdu*>(probe);

    Variant clsid("VoskEmployee.EDep");
    Variant result;
    ASSERT_EQ(CallByName(disp, u"EnumerateChildren", {clsid.v}, &result.v), S_OK);
    EXPECT_EQ(CProbe::seen.clsid, "VoskEmployee.EDep");
    EXPECT_EQ(CProbe::seen.filter, "0");
    EXPECT_EQ(CProbe::seen.order, "0");
    EXPECT_EQ(CProbe::seen.extra, "0");
    EXPECT_EQ(CProbe::seen.reserved, "0");
    EXPECT_EQ(CProbe::seen.top, 0);
    EXPECT_EQ(CProbe::seen.reservedNumber, 0);

    Variant none;
    ASSERT_EQ(CallByName(disp, u"FillFilteredCollection", {clsid.v}, &none.v), S_OK);
    EXPECT_EQ(CProbe::seen.filter, "0");
    EXPECT_TRUE(CProbe::seen.useThisIsNull);

    Variant key("E1");
    CProbe::seen.loadFlag = -1;
    ASSERT_EQ(CallByName(disp, u"load", {key.v}, nullptr), S_OK) << "names match without regard to case";
    EXPECT_EQ(CProbe::seen.loadFlag, 0);

    Variant entity;
    CProbe::seen.mode = -1;
    ASSERT_EQ(CallByName(disp, u"GetEntity", {clsid.v, key.v}, &entity.v), S_OK);
    EXPECT_EQ(CProbe::seen.mode, 0);

    // LoadByDate has no optional argument: the call fails before it reaches the class.
    CProbe::seen.loadFlag = -1;
    EXPECT_TRUE(FAILED(CallByName(disp, u"LoadByDate", {key.v}, nullptr)));
    EXPECT_EQ(CProbe::seen.loadFlag, -1);
    probe->Release();
}

// Members that act on records run in the server's own MFC state and give the caller's back on
// return, failed or not; the others run in the caller's state.
TEST_F(EntityTest, RecordMembersSwitchToTheServersModuleState) {
    CProbe* probe = NewObject<CProbe>();
    AFX_MODULE_STATE otherModule;
    AFX_MODULE_STATE* callers = AfxSetModuleState(&otherModule);
    for (bool fail : {false, true}) {
        CProbe::failLoad = fail;
        static_cast<IKVTEEdu*>(probe)->Load(B("E1"), 0);
        EXPECT_EQ(CProbe::stateDuringCall, AfxGetStaticModuleState());
        EXPECT_EQ(AfxGetModuleState(), &otherModule);
    }
    CProbe::failLoad = false;
    probe->ApplyDefaults();
    EXPECT_EQ(CProbe::stateDuringCall, &otherModule);
    AfxSetModuleState(callers);
    probe->Release();
}

TEST(EntityAdaptorFrame, CanDeleteAnswersMinusOneWhenTheBaseFailsWithoutAnswering) {
    CProbe* probe = NewObject<CProbe>();
    ASSERT_NE(probe, nullptr);
    LONG answer = 7;
    EXPECT_EQ(probe->canDelete(nullptr, &answer), E_FAIL);
    EXPECT_EQ(answer, -1);
    probe->Release();
}

}  // namespace
}  // namespace employee_test
