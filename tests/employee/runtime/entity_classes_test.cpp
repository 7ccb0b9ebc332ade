// The entity adaptor on the server's own classes: class-wide metadata, the outer entity, and the
// interfaces of the paycheck collection and the payroll-group link.
#include "tests/employee/runtime/entity_fixture.h"

namespace employee_test {
namespace {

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

}  // namespace
}  // namespace employee_test
