// The collection adaptor: every IKVTCollection member and the listener entry reach exactly one
// operation of the collection base (a class's override where it has one) with their arguments,
// and hand back its result untouched; the listener the base asks for; the collections' interface
// maps; _NewEnum's snapshot.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "employee/runtime/Classes.h"
#include "employee/runtime/VoskEmployee.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"

namespace {

// A collection whose base operations record their calls and answer a result of the test's
// choosing.
class CSpyCollection : public IKVTCollectionImpl<CSpyCollection, &CLSID_ELaborDistCollection, IKVTCollection,
                                                 &IID_IKVTCollection, &LIBID_VOSKEMPLOYEELib> {
public:
    KVT_COLLECTION_CLASS(CSpyCollection, IKVTCollection, IDR_ELaborDistCollection)

    std::vector<std::string> calls;
    HRESULT answer = static_cast<HRESULT>(0x80041234);
    VARIANT seenKey{};
    LONG seenLong = 0;
    IKVTEntity* seenEntity = nullptr;

    HRESULT Rec(const char* name) {
        calls.emplace_back(name);
        return answer;
    }
    HRESULT ImplAdd(IKVTEntity* e) override {
        seenEntity = e;
        return Rec("ImplAdd");
    }
    HRESULT ImplRemove(VARIANT key) override {
        seenKey = key;
        return Rec("ImplRemove");
    }
    HRESULT ImplRemoveIx(LONG n) override {
        seenLong = n;
        return Rec("ImplRemoveIx");
    }
    HRESULT ImplRemoveObject(IKVTEntity* e) override {
        seenEntity = e;
        return Rec("ImplRemoveObject");
    }
    HRESULT ImplNewItem(IKVTEntity**) override { return Rec("ImplNewItem"); }
    HRESULT ImplSave() override { return Rec("ImplSave"); }
    HRESULT ImplCopy(IKVTCollection**) override { return Rec("ImplCopy"); }
    HRESULT ImplAddWithCodePrefix(IKVTEntity*, BSTR) override { return Rec("ImplAddWithCodePrefix"); }
    HRESULT ImplAbandonEdits() override { return Rec("ImplAbandonEdits"); }
    HRESULT ImplForceAddNew(IKVTEntity*) override { return Rec("ImplForceAddNew"); }
    HRESULT ImplDeleteAll() override { return Rec("ImplDeleteAll"); }
    HRESULT ImplDiagnosticDump() override { return Rec("ImplDiagnosticDump"); }
    HRESULT ImplListenerNotifyChanged(IKVTEntity* e, LONG f) override {
        seenEntity = e;
        seenLong = f;
        return Rec("ImplListenerNotifyChanged");
    }
    HRESULT ImplGetItem(VARIANT key, VARIANT, IKVTEntity**) override {
        seenKey = key;
        return Rec("ImplGetItem");
    }
    HRESULT ImplGetCount(LONG*) override { return Rec("ImplGetCount"); }
    HRESULT ImplItemByIx(LONG n, IKVTEntity**) override {
        seenLong = n;
        return Rec("ImplItemByIx");
    }
    HRESULT ImplItemByKey(BSTR, IKVTEntity**) override { return Rec("ImplItemByKey"); }
    HRESULT ImplItemByKey2(BSTR, BSTR, IKVTEntity**) override { return Rec("ImplItemByKey2"); }
    HRESULT ImplItemByKeyDate(BSTR, double, IKVTEntity**) override { return Rec("ImplItemByKeyDate"); }
    HRESULT ImplItemByKeyDate2(BSTR, BSTR, double, IKVTEntity**) override {
        return Rec("ImplItemByKeyDate2");
    }
    HRESULT ImplGetMode(LONG*) override { return Rec("ImplGetMode"); }
    HRESULT ImplPutMode(LONG n) override {
        seenLong = n;
        return Rec("ImplPutMode");
    }
    HRESULT ImplItemByIdentity(VARIANT, IKVTEntity**) override { return Rec("ImplItemByIdentity"); }
    HRESULT ImplItemByDate(double, IKVTEntity**) override { return Rec("ImplItemByDate"); }
    HRESULT ImplPutOwner(IKVTEntity*) override { return Rec("ImplPutOwner"); }
    HRESULT ImplPutClassId(BSTR) override { return Rec("ImplPutClassId"); }
    HRESULT ImplIsDirty(int*) override { return Rec("ImplIsDirty"); }
    HRESULT ImplGetItemKey(LONG, BSTR*) override { return Rec("ImplGetItemKey"); }
    HRESULT ImplGetDeleteOnRemove(int*) override { return Rec("ImplGetDeleteOnRemove"); }
    HRESULT ImplPutDeleteOnRemove(int) override { return Rec("ImplPutDeleteOnRemove"); }
    HRESULT ImplSetUnowned() override { return Rec("ImplSetUnowned"); }
    HRESULT ImplGetSaveErrorCount(LONG*) override { return Rec("ImplGetSaveErrorCount"); }
    HRESULT ImplGetSaveErrorEntity(LONG, IKVTEntity**) override { return Rec("ImplGetSaveErrorEntity"); }
    HRESULT ImplCanSaveChanges(int*) override { return Rec("ImplCanSaveChanges"); }
    HRESULT ImplSwap(LONG, LONG) override { return Rec("ImplSwap"); }
};

struct Spy {
    Spy() {
        CComObject<CSpyCollection>::CreateInstance(&p);
        p->AddRef();
    }
    ~Spy() { p->Release(); }
    CSpyCollection* operator->() const { return p; }
    IKVTCollection* itf() const { return static_cast<IKVTCollection*>(p); }
    CComObject<CSpyCollection>* p = nullptr;
};

// Each member, its base operation; the base's failure comes back as it is, with no error
// information of the adaptor's.
TEST(CollectionAdaptor, EachMemberReachesItsOwnBaseOperation) {
    Spy spy;
    IKVTCollection* c = spy.itf();
    IKVTEntity* e = nullptr;
    BSTR b = nullptr;
    LONG n = 0;
    VARIANT v;
    VariantInit(&v);
    IKVTCollection* out = nullptr;
    BSTR key = SysAllocString(u"K");
    struct Case {
        const char* op;
        std::function<HRESULT()> call;
    } cases[] = {
        {"ImplGetItem", [&] { return c->get_Item(v, v, &e); }},
        {"ImplGetCount", [&] { return c->get_Count(&n); }},
        {"ImplAdd", [&] { return c->Add(nullptr); }},
        {"ImplRemove", [&] { return c->Remove(v); }},
        {"ImplRemoveIx", [&] { return c->RemoveIx(2); }},
        {"ImplRemoveObject", [&] { return c->RemoveObject(nullptr); }},
        {"ImplNewItem", [&] { return c->NewItem(&e); }},
        {"ImplSave", [&] { return c->Save(); }},
        {"ImplItemByIx", [&] { return c->get_ItemByIx(1, &e); }},
        {"ImplItemByKey", [&] { return c->get_ItemByKey(key, &e); }},
        {"ImplItemByKey2", [&] { return c->get_ItemByKey2(key, key, &e); }},
        {"ImplItemByKeyDate", [&] { return c->get_ItemByKeyDate(key, 1.0, &e); }},
        {"ImplItemByKeyDate2", [&] { return c->get_ItemByKeyDate2(key, key, 1.0, &e); }},
        {"ImplGetMode", [&] { return c->get_Mode(&n); }},
        {"ImplPutMode", [&] { return c->put_Mode(3); }},
        {"ImplItemByIdentity", [&] { return c->get_ItemByIdentity(v, &e); }},
        {"ImplItemByDate", [&] { return c->get_ItemByDate(1.0, &e); }},
        {"ImplCopy", [&] { return c->Copy(&out); }},
        {"ImplPutOwner", [&] { return c->put_Owner(nullptr); }},
        {"ImplPutClassId", [&] { return c->put_ClassId(key); }},
        {"ImplIsDirty", [&] { return c->get_IsDirty(&n); }},
        {"ImplGetItemKey", [&] { return c->get_ItemKey(0, &b); }},
        {"ImplGetDeleteOnRemove", [&] { return c->get_DeleteOnRemove(&n); }},
        {"ImplPutDeleteOnRemove", [&] { return c->put_DeleteOnRemove(1); }},
        {"ImplAddWithCodePrefix", [&] { return c->AddWithCodePrefix(nullptr, key); }},
        {"ImplAbandonEdits", [&] { return c->AbandonEdits(); }},
        {"ImplForceAddNew", [&] { return c->ForceAddNew(nullptr); }},
        {"ImplDeleteAll", [&] { return c->DeleteAll(); }},
        {"ImplSetUnowned", [&] { return c->SetUnowned(); }},
        {"ImplGetSaveErrorCount", [&] { return c->get_SaveErrorCount(&n); }},
        {"ImplGetSaveErrorEntity", [&] { return c->get_SaveErrorEntity(0, &e); }},
        {"ImplCanSaveChanges", [&] { return c->get_CanSaveChanges(&n); }},
        {"ImplSwap", [&] { return c->Swap(0, 1); }},
        {"ImplDiagnosticDump", [&] { return c->DiagnosticDump(); }},
    };
    for (const Case& k : cases) {
        spy->calls.clear();
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(k.call(), spy->answer) << k.op;
        EXPECT_EQ(spy->calls, std::vector<std::string>{k.op});
        IErrorInfo* info = nullptr;
        EXPECT_NE(GetErrorInfo(0, &info), S_OK) << k.op;
        if (info) info->Release();
    }
    SysFreeString(key);
}

// Remove hands the caller's VARIANT on as a bitwise copy and leaves it to the caller.
TEST(CollectionAdaptor, RemoveLeavesTheCallersKeyIntact) {
    Spy spy;
    VARIANT key;
    VariantInit(&key);
    key.vt = VT_BSTR;
    key.bstrVal = SysAllocString(u"ABC");
    BSTR original = key.bstrVal;
    spy->answer = S_OK;
    EXPECT_EQ(spy.itf()->Remove(key), S_OK);
    EXPECT_EQ(spy->seenKey.vt, VT_BSTR);
    EXPECT_EQ(spy->seenKey.bstrVal, original);
    EXPECT_EQ(key.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(key.bstrVal), u"ABC");
    VariantClear(&key);
}

// Changed reaches the base with the notifier as its IKVTEntity and the field as given, and
// answers exactly the base's result.
TEST(CollectionAdaptor, ChangedNotifiesTheBase) {
    Spy spy;
    IKVTListener* listener = spy->GetListener();
    CComObject<CEEdu>* item = nullptr;
    ASSERT_EQ(CComObject<CEEdu>::CreateInstance(&item), S_OK);
    item->AddRef();
    IKVTEntity* entity = static_cast<IKVTEntity*>(item);
    for (HRESULT answer : {S_OK, S_FALSE, static_cast<HRESULT>(0x80045555)}) {
        spy->answer = answer;
        EXPECT_EQ(listener->Changed(entity, 17), answer);
        EXPECT_EQ(spy->seenEntity, entity);
        EXPECT_EQ(spy->seenLong, 17);
    }
    item->Release();
}

// The base's listener is the collection's own IKVTListener, without a reference, the same on
// every request.
TEST(CollectionAdaptor, GetListenerIsTheCollectionsListenerWithoutAReference) {
    Spy spy;
    IKVTListener* viaQi = nullptr;
    ASSERT_EQ(spy.itf()->QueryInterface(IID_IKVTListener, reinterpret_cast<void**>(&viaQi)), S_OK);
    viaQi->Release();
    const ULONG refs = spy.itf()->AddRef() - 1;
    spy.itf()->Release();
    EXPECT_EQ(spy->GetListener(), viaQi);
    EXPECT_EQ(spy->GetListener(), viaQi);
    EXPECT_EQ(spy->m_pListener, viaQi);
    EXPECT_EQ(spy.itf()->AddRef() - 1, refs);
    spy.itf()->Release();
}

// The four collection classes answer their interface, IDispatch, IKVTListener, IMarshal and
// ISupportErrorInfo (failures leave no error information but a released owner's text); only the
// paycheck collection answers IKVTEPaycheckCollection.
template <class T>
void ExpectCollectionMap(bool paycheck) {
    CComObject<T>* p = nullptr;
    ASSERT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
    p->AddRef();
    for (const IID* iid :
         {&IID_IKVTCollection, &IID_IDispatch, &IID_IKVTListener, &IID_IMarshal, &IID_ISupportErrorInfo}) {
        IUnknown* q = nullptr;
        EXPECT_EQ(p->QueryInterface(*iid, reinterpret_cast<void**>(&q)), S_OK);
        if (q) q->Release();
    }
    IUnknown* q = nullptr;
    EXPECT_EQ(p->QueryInterface(IID_IKVTEPaycheckCollection, reinterpret_cast<void**>(&q)),
              paycheck ? S_OK : E_NOINTERFACE);
    if (q) q->Release();
    p->Release();
}

TEST(CollectionAdaptor, CollectionClassesAnswerTheirInterfaces) {
    ExpectCollectionMap<CELaborDistCollection>(false);
    ExpectCollectionMap<CEPaycheckCollection>(true);
    ExpectCollectionMap<CEPaycheckDetailsCollection>(false);
    ExpectCollectionMap<CEToDateCollection>(false);
}

// _NewEnum hands out an enumerator over the items as they stood.
TEST(CollectionAdaptor, NewEnumSnapshotsTheItems) {
    CComObject<CEToDateCollection>* coll = nullptr;
    ASSERT_EQ(CComObject<CEToDateCollection>::CreateInstance(&coll), S_OK);
    coll->AddRef();
    IKVTCollection* c = static_cast<IKVTCollection*>(coll);
    std::vector<IKVTEntity*> items;
    for (int i = 0; i < 2; ++i) {
        CComObject<CEEdu>* e = nullptr;
        ASSERT_EQ(CComObject<CEEdu>::CreateInstance(&e), S_OK);
        e->AddRef();
        items.push_back(static_cast<IKVTEntity*>(e));
        ASSERT_EQ(c->Add(items.back()), S_OK);
    }
    EXPECT_EQ(c->get__NewEnum(nullptr), E_POINTER);
    IUnknown* unk = nullptr;
    ASSERT_EQ(c->get__NewEnum(&unk), S_OK);
    ASSERT_EQ(c->RemoveIx(0), S_OK);
    IEnumVARIANT* en = nullptr;
    ASSERT_EQ(unk->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&en)), S_OK);
    unk->Release();
    VARIANT v[3];
    for (auto& x : v) VariantInit(&x);
    ULONG fetched = 0;
    EXPECT_EQ(en->Next(3, v, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(v[0].pdispVal, items[0]);
    EXPECT_EQ(v[1].pdispVal, items[1]);
    for (auto& x : v) VariantClear(&x);
    en->Release();
    coll->Release();
    for (IKVTEntity* e : items) e->Release();
}

}  // namespace
