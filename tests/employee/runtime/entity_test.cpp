// The entity adaptor: class-wide metadata, creation of same-class objects, the outer entity,
// error reporting, the edge of every COM member, late-bound defaults, and the classes' overrides.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/employee/common/class_objects.h"
#include "tests/employee/runtime/fixture.h"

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

class EntityTest : public testing::Test {
protected:
    void SetUp() override {
        RegisterOnce();
        locksBefore_ = _Module.GetLockCount();
    }
    void TearDown() override {
        EXPECT_EQ(_Module.GetLockCount(), locksBefore_) << "an object outlived its test";
    }
    LONG locksBefore_ = 0;
};

TEST_F(EntityTest, ClassMetadataIsSharedWithinAClassAndByNoOther) {
    CEOsha* a = NewObject<CEOsha>();
    CEOsha* b = NewObject<CEOsha>();
    CEWarning* other = NewObject<CEWarning>();
    // Untouched classes start uninitialised, with -1 and empty objects.
    EXPECT_FALSE(a->GetClassInitialized());
    EXPECT_EQ(a->GetClassIntValue(), -1);
    EXPECT_EQ(a->GetClassFieldInfo().GetSize(), 0);
    EXPECT_EQ(a->GetClassIntArray().GetSize(), 0);
    EXPECT_TRUE(a->GetClassEntityName().IsEmpty());

    EXPECT_EQ(&a->GetClassFieldInfo(), &b->GetClassFieldInfo());
    EXPECT_EQ(&a->GetClassFieldMap(), &b->GetClassFieldMap());
    EXPECT_EQ(&a->GetClassIntArray(), &b->GetClassIntArray());
    EXPECT_EQ(&a->GetClassIntValue(), &b->GetClassIntValue());
    EXPECT_EQ(&a->GetClassLock(), &b->GetClassLock());
    EXPECT_EQ(&a->GetClassEntityName(), &b->GetClassEntityName());
    EXPECT_NE(&a->GetClassFieldInfo(), &other->GetClassFieldInfo());
    EXPECT_NE(&a->GetClassLock(), &other->GetClassLock());
    EXPECT_NE(&a->GetClassEntityName(), &other->GetClassEntityName());

    a->SetClassInitialized();
    EXPECT_TRUE(b->GetClassInitialized());
    CKVTEntityBase* same = a->CreateSameClassInstance();
    ASSERT_NE(same, nullptr);
    EXPECT_TRUE(same->GetClassInitialized());
    EXPECT_FALSE(other->GetClassInitialized());
    same->GetOuterEntity();  // takes and drops the first reference: the object goes

    a->Release();
    b->Release();
    other->Release();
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

// An outer object that does not answer IKVTEntity.
class PlainOuter : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (iid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

TEST_F(EntityTest, OuterEntityIsTheObjectAsItsClientsSeeIt) {
    CEEdu* edu = NewObject<CEEdu>();
    _com_ptr_t<IKVTEntity> outer = edu->GetOuterEntity();
    IKVTEntity* own = nullptr;
    edu->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&own));
    EXPECT_EQ(outer.GetInterfacePtr(), own);
    own->Release();
    outer = nullptr;
    edu->Release();

    PlainOuter plainOuter;
    CComAggObject<CEEdu>* agg = nullptr;
    ASSERT_EQ(CComAggObject<CEEdu>::CreateInstance(&plainOuter, &agg), S_OK);
    agg->AddRef();
    EXPECT_FALSE(agg->m_contained.GetOuterEntity()) << "the controlling object has no IKVTEntity";
    agg->Release();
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

TEST_F(EntityTest, PaycheckCollectionStartsInTheProcessMode) {
    CEPaycheckCollection* paychecks = NewObject<CEPaycheckCollection>();
    EXPECT_EQ(paychecks->CalculateMode(), PaycheckCalculateModeProcess);
    IUnknown* marshal = nullptr;
    EXPECT_EQ(paychecks->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    if (marshal) marshal->Release();
    paychecks->Release();
}

// The payroll-group link answers the link interfaces but offers no ISupportErrorInfo; its failures
// still leave error information on the thread.
TEST_F(EntityTest, LinkAnswersItsInterfacesWithoutErrorInfoSupport) {
    CLEmployeePayrollGroup* link = NewObject<CLEmployeePayrollGroup>();
    IUnknown* p = nullptr;
    EXPECT_EQ(link->QueryInterface(IID_IKVTLink, reinterpret_cast<void**>(&p)), S_OK);
    if (p) p->Release();
    p = nullptr;
    EXPECT_EQ(link->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&p)), S_OK);
    if (p) p->Release();
    p = nullptr;
    EXPECT_EQ(link->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&p)), E_NOINTERFACE);

    SetErrorInfo(0, nullptr);
    EXPECT_TRUE(FAILED(link->get_FieldDouble(B("no such field"), nullptr)));
    EXPECT_EQ(TakeErrorInfo().source, "VoskEmployee.LEmployeePayrollGroup.1");
    link->Release();
}

// ---------------------------------------------------------------------------------------------
// The classes' overrides, on a database. The program's class objects serve creation by ProgID.
// ---------------------------------------------------------------------------------------------

class OverrideTest : public EntityTest {
protected:
    void SetUp() override {
        EntityTest::SetUp();
        classes_.Register();
    }
    void TearDown() override {
        classes_.Revoke();
        EntityTest::TearDown();
    }

    // A new object of T on the test's database, with one reference for the test.
    template <class T>
    T* New() {
        T* p = NewObject<T>();
        p->m_strDSN = db.dsn();
        return p;
    }
    int Count(const std::string& table, const std::string& where) {
        return std::atoi(db.Query("SELECT COUNT(*) FROM " + table + " WHERE " + where).c_str());
    }

    EmployeeDatabase db;
    vosk::test::ServerClassObjects classes_;
};

TEST_F(OverrideTest, CreatorLoadsWithoutReadingARecord) {
    CEmployeeCreator* creator = New<CEmployeeCreator>();
    EXPECT_EQ(static_cast<IKVTEmployeeCreator*>(creator)->Load(B("E9"), 0), S_OK);
    creator->Release();

    // Any other class reads its record: a missing one is reported by the framework.
    CEEdu* edu = New<CEEdu>();
    EXPECT_EQ(static_cast<IKVTEEdu*>(edu)->Load(B("no-such-row"), 0), S_FALSE);
    BSTR text = nullptr;
    edu->get_LastError(&text);
    EXPECT_EQ(Take(text), "Record not found.");
    edu->Release();
}

// Delete on a record whose class removes dependent records first, and on one whose class does not.
TEST_F(OverrideTest, DeleteRemovesDependentRecordsWhereTheClassSaysSo) {
    db.Exec("INSERT INTO EAddress (co, ID, addressType, GUIDFIELD) VALUES ('C1', 'E1', 'HOME', 'A-1')");
    db.Exec(
        "INSERT INTO EmployeePositionHistory (co, ID, position, GUIDFIELD) VALUES ('C1', 'E1', 'Clerk', "
        "'H-1')");
    db.Exec("INSERT INTO EEdu (co, ID, school, guidfield) VALUES ('C1', 'E1', 'State U', 'S-1')");
    for (const char* owner : {"A-1", "H-1", "S-1"}) {
        for (int i = 0; i < 2; ++i)
            db.Exec(
                std::string("INSERT INTO EmployeeFutureChanges (co, ID, fieldName, relatedEntity) VALUES ") +
                "('C1', 'E1', 'f" + std::to_string(i) + "', '" + owner + "')");
    }
    struct Case {
        IKVTEntity* entity;
        const char* key;       // what Load takes: the key, or the identity where the class has no key
        const char* identity;  // the row's GUID
        const char* table;
        int changesLeft;
    };
    const Case cases[] = {
        {static_cast<IKVTEAddress*>(New<CEAddress>()), "HOME", "A-1", "EAddress", 0},
        {static_cast<IKVTEmployeePositionHistory*>(New<CEmployeePositionHistory>()), "H-1", "H-1",
         "EmployeePositionHistory", 0},
        {static_cast<IKVTEEdu*>(New<CEEdu>()), "S-1", "S-1", "EEdu", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(c.entity->Load(B(c.key), 0), S_OK);
        EXPECT_EQ(c.entity->Delete(), S_OK);
        EXPECT_EQ(Count(c.table, "1 = 1"), 0);
        EXPECT_EQ(Count("EmployeeFutureChanges", std::string("relatedEntity = '") + c.identity + "'"),
                  c.changesLeft);
        c.entity->Release();
    }
    EXPECT_EQ(Count("EmployeeFutureChanges", "1 = 1"), 2);
}

TEST_F(OverrideTest, DeletingAPackageDeletesItsItems) {
    db.Exec(
        "INSERT INTO EBenefitPackageStatus (co, ID, benefitPackage, PACKAGEGUID) VALUES ('C1', 'E1', 'MED', "
        "'P-1')");
    db.Exec(
        "INSERT INTO EBenefitPackageStatusDetail (PACKAGEGUID, co, id, ItemCode) VALUES ('P-1', 'C1', 'E1', "
        "'A')");
    db.Exec(
        "INSERT INTO EBenefitPackageStatusDetail (PACKAGEGUID, co, id, ItemCode) VALUES ('P-1', 'C1', 'E1', "
        "'B')");
    db.Exec(
        "INSERT INTO EBenefitPackageStatusDetail (PACKAGEGUID, co, id, ItemCode) VALUES ('P-2', 'C1', 'E1', "
        "'C')");
    IKVTEntity* package = static_cast<IKVTEBenefitPackageStatus*>(New<CEBenefitPackageStatus>());
    ASSERT_EQ(package->Load(B("MED"), 0), S_OK);
    EXPECT_EQ(package->Delete(), S_OK);
    EXPECT_EQ(Count("EBenefitPackageStatus", "1 = 1"), 0);
    EXPECT_EQ(Count("EBenefitPackageStatusDetail", "PACKAGEGUID = 'P-1'"), 0);
    EXPECT_EQ(Count("EBenefitPackageStatusDetail", "PACKAGEGUID = 'P-2'"), 1);
    package->Release();
}

TEST_F(OverrideTest, DeletingAnEmployeeDeletesItsPayrollGroupLinks) {
    db.Exec("INSERT INTO EInfo (co, id, lastname, GUIDFIELD) VALUES ('C1', 'E1', 'Doe', 'G-1')");
    db.Exec("INSERT INTO EInfo (co, id, lastname, GUIDFIELD) VALUES ('C1', 'E2', 'Roe', 'G-2')");
    db.Exec("INSERT INTO LEmployeePayrollGroup (co, identity1, identity2) VALUES ('C1', 'G-1', 'PG-1')");
    db.Exec("INSERT INTO LEmployeePayrollGroup (co, identity1, identity2) VALUES ('C1', 'G-1', 'PG-2')");
    db.Exec("INSERT INTO LEmployeePayrollGroup (co, identity1, identity2) VALUES ('C1', 'G-2', 'PG-1')");
    IKVTEntity* employee = static_cast<IKVTEmployee*>(New<CEmployee>());
    employee->put_Field(B("co"), B("C1"));
    ASSERT_EQ(employee->Load(B("E1"), 0), S_OK);
    EXPECT_EQ(employee->Delete(), S_OK);
    EXPECT_EQ(Count("EInfo", "id = 'E1'"), 0);
    EXPECT_EQ(Count("LEmployeePayrollGroup", "identity1 = 'G-1'"), 0);
    EXPECT_EQ(Count("LEmployeePayrollGroup", "identity1 = 'G-2'"), 1);
    employee->Release();
}

TEST_F(OverrideTest, CloneOfAPaycheckCarriesCopiesOfItsLines) {
    db.Exec("INSERT INTO EPayHist (co, id, net, TRANS) VALUES ('C1', 'E1', 30, 'T-1')");
    db.Exec("INSERT INTO EPayHistDetail (TRANS, co, subTrans, amount) VALUES ('T-1', 'C1', 1, 10)");
    db.Exec("INSERT INTO EPayHistDetail (TRANS, co, subTrans, amount) VALUES ('T-1', 'C1', 2, 20)");
    db.Exec("INSERT INTO EPayHistDetail (TRANS, co, subTrans, amount) VALUES ('T-2', 'C1', 1, 99)");
    CEPaycheck* source = New<CEPaycheck>();
    ASSERT_EQ(static_cast<IKVTEPaycheck*>(source)->Load(B("T-1"), 0), S_OK);

    for (LONG newId : {1, 0}) {
        SCOPED_TRACE(newId);
        IKVTEntity* copy = nullptr;
        ASSERT_EQ(static_cast<IKVTEPaycheck*>(source)->Clone(newId, &copy), S_OK);
        IKVTEPaycheck* paycheck = nullptr;
        ASSERT_EQ(copy->QueryInterface(IID_IKVTEPaycheck, reinterpret_cast<void**>(&paycheck)), S_OK);
        IKVTCollection* mine = nullptr;
        IKVTCollection* theirs = nullptr;
        ASSERT_EQ(source->get_Details(&mine), S_OK);
        ASSERT_EQ(paycheck->get_Details(&theirs), S_OK);
        LONG count = 0;
        theirs->get_Count(&count);
        ASSERT_EQ(count, 2);
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* line = nullptr;
            IKVTEntity* original = nullptr;
            theirs->get_ItemByIx(i, &line);
            mine->get_ItemByIx(i, &original);
            EXPECT_NE(line, original) << "a copy, not the source's line";
            double amount = 0;
            line->get_FieldDouble(B("amount"), &amount);
            EXPECT_EQ(amount, 10.0 * (i + 1));
            LONG isNew = -1;
            line->get_IsNewObject(&isNew);
            EXPECT_EQ(isNew, newId);
            line->Release();
            original->Release();
        }
        mine->get_Count(&count);
        EXPECT_EQ(count, 2);
        theirs->Release();
        mine->Release();
        paycheck->Release();
        copy->Release();
    }
    // No row was deleted on the way.
    EXPECT_EQ(Count("EPayHistDetail", "1 = 1"), 3);
    source->Release();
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
