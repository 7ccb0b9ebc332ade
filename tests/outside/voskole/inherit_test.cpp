// A record takes the fields it shares with its parent from the parent: from a parent of this
// framework (whose class may compute a field) as from any other entity, once it joins the parent
// and again when it starts afresh; a copy holds the values of its original. Field names are
// found by whatever text names them, a buffer used again for another name included.
#include <cstring>
#include <vector>

#include "outside/voskole/collectionbase.h"
#include "outside/voskole/entitypart.h"
#include "tests/outside/voskole/fixture.h"

namespace voskole_test {
namespace {

// An owner whose company field is worked out rather than stored, as some classes compute fields.
class CComputedOwner : public COwner {
public:
    HRESULT ImplGetFieldV(const char* name, VARIANT* pvar) override {
        if (name && CString(name).CompareNoCase("co") == 0) {
            VariantInit(pvar);
            pvar->vt = VT_BSTR;
            pvar->bstrVal = vosk::AllocBstrFromAnsi("CZ");
            return S_OK;
        }
        return CKVTEntityBase::ImplGetFieldV(name, pvar);
    }
};

// An owner that is not a record of this framework to its children: its interface is all they
// can reach (its framework part is a private base).
class COpaqueOwner final : public IKVTEntityForward<COpaqueOwner, IKVTEntity>, private COwner {
    template <class, class>
    friend class IKVTEntityForward;

public:
    static IKVTEntity* Create(const std::string& dsn) {
        auto* o = new COpaqueOwner();
        o->m_strDSN = dsn.c_str();
        o->AddRef();
        return o;
    }
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IKVTEntity) {
            *ppv = static_cast<IKVTEntity*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    int fieldReads = 0;  // reads through the interface

    HRESULT get_FieldV(BSTR field, VARIANT* pvar) override {
        ++fieldReads;
        return IKVTEntityForward<COpaqueOwner, IKVTEntity>::get_FieldV(field, pvar);
    }

private:
    bool GetClassInitialized() override { return initialized_; }
    void SetClassInitialized() override { initialized_ = true; }
    CKVTFieldInfoArray& GetClassFieldInfo() override {
        static CKVTFieldInfoArray fields;
        return fields;
    }
    CMapStringToPtr& GetClassFieldMap() override {
        static CMapStringToPtr map;
        return map;
    }
    CKVTFieldNames& GetClassFieldNames() override {
        static CKVTFieldNames names;
        return names;
    }
    CArray<int, int>& GetClassIntArray() override {
        static CArray<int, int> ints;
        return ints;
    }
    int& GetClassIntValue() override {
        static int value = -1;
        return value;
    }
    CCriticalSection& GetClassLock() override {
        static CCriticalSection lock;
        return lock;
    }
    CString& GetClassEntityName() override {
        static CString name;
        return name;
    }
    _com_ptr_t<IKVTEntity> GetOuterEntity() override { return _com_ptr_t<IKVTEntity>(this); }
    CKVTEntityBase* CreateSameClassInstance() override { return nullptr; }
    template <class F>
    HRESULT Call(F&& f) {
        return f();
    }
    template <class F>
    HRESULT RecordCall(F&& f) {
        return f();
    }
    template <class F>
    HRESULT FlagCall(LONG* pVal, F&& f) {
        return f(pVal);
    }
    static inline bool initialized_ = false;
    ULONG refs_ = 0;
};

class InheritTest : public VoskOleTest {
protected:
    // The owner E2 of company C1, loaded, in the shape the case asks for.
    IKVTEntity* Owner(const std::string& shape) {
        IKVTEntity* o = nullptr;
        if (shape == "framework")
            o = New<COwner>();
        else if (shape == "computed")
            o = New<CComputedOwner>();
        else
            o = COpaqueOwner::Create(dsn_);
        o->put_Field(B("co"), B("C1"));
        EXPECT_EQ(o->Load(B("E2"), 0), S_OK) << shape;
        return o;
    }
};

TEST_F(InheritTest, ANewRecordTakesItsParentsFieldsWhateverTheParentIs) {
    struct Case {
        const char* shape;
        const char* co;  // what the owner answers for its company
    } cases[] = {{"framework", "C1"}, {"computed", "CZ"}, {"opaque", "C1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        IKVTEntity* owner = Owner(c.shape);
        IKVTEntity* e = New<CItemRec>();
        ASSERT_EQ(e->put_ParentNoAddRef(owner), S_OK);
        EXPECT_EQ(Text(e, "co"), c.co);
        EXPECT_EQ(Text(e, "ID"), "E2");
        // A field the record holds already is its own; starting afresh takes the parent's again.
        ASSERT_EQ(e->put_Field(B("ID"), B("E9")), S_OK);
        ASSERT_EQ(e->put_ParentNoAddRef(owner), S_OK);
        EXPECT_EQ(Text(e, "ID"), "E9");
        ASSERT_EQ(e->InitEmpty(), S_OK);
        EXPECT_EQ(Text(e, "ID"), "E2");
        EXPECT_EQ(Text(e, "co"), c.co);
        e->put_Field(B("code"), B("N1"));
        e->put_Field(B("name"), B("New"));
        ASSERT_EQ(e->SaveChanges(), S_OK);
        EXPECT_EQ(Query("SELECT co + '/' + ID FROM TItem WHERE code = 'N1'"), std::string(c.co) + "/E2");
        Exec("DELETE FROM TItem WHERE code = 'N1'");
        e->Release();
        owner->Release();
    }
}

// A framework parent's texts are taken exactly, held ASCII or not, and an empty text as empty;
// the record's own field is marked changed.
TEST_F(InheritTest, AFrameworkParentsTextsAreTakenExactly) {
    // Longer texts put the byte past ASCII in the first eight bytes and after them.
    for (const char* co : {"C1",
                           "C\xc7"
                           "1",
                           "\xc7"
                           "1234567890",
                           "C1234567890\xc7",
                           "C1234567890abcdef",
                           ""}) {
        SCOPED_TRACE(co);
        IKVTEntity* owner = Owner("framework");
        ASSERT_EQ(owner->put_Field(B("co"), B(co)), S_OK);
        IKVTEntity* e = New<CItemRec>();
        ASSERT_EQ(e->put_ParentNoAddRef(owner), S_OK);
        ASSERT_EQ(e->InitEmpty(), S_OK);
        EXPECT_EQ(Text(e, "co"), Text(owner, "co"));
        EXPECT_EQ(Text(e, "ID"), "E2");
        LONG dirty = 0;
        e->get_IsDirtyField(B("ID"), &dirty);
        EXPECT_EQ(dirty, 1);
        e->Release();
        owner->Release();
    }
}

TEST_F(InheritTest, TheFrameworkPartIsFoundAsTheCrossCastFindsItObjectAfterObject) {
    // Several objects of each shape, in turn, so that what was found for one type answers for the
    // next object of the type and never for an object of another.
    std::vector<IKVTEntity*> all;
    for (int round = 0; round < 3; ++round)
        for (const char* shape : {"framework", "opaque", "computed"}) all.push_back(Owner(shape));
    all.push_back(New<CItemRec>());
    for (int pass = 0; pass < 2; ++pass)
        for (IKVTEntity* o : all) EXPECT_EQ(vosk::voskole::EntityPart(o), dynamic_cast<CKVTEntityBase*>(o));
    EXPECT_EQ(vosk::voskole::EntityPart(nullptr), nullptr);
    for (IKVTEntity* o : all) o->Release();
}

TEST_F(InheritTest, AParentOutsideTheFrameworkIsReadThroughItsInterfaceOncePerField) {
    IKVTEntity* owner = Owner("opaque");
    auto* opaque = static_cast<COpaqueOwner*>(owner);
    opaque->fieldReads = 0;
    IKVTEntity* e = New<CItemRec>();
    ASSERT_EQ(e->put_ParentNoAddRef(owner), S_OK);
    EXPECT_EQ(opaque->fieldReads, 2);  // co and ID, each once
    // A record loaded under it finds its row by the parent's fields.
    ASSERT_EQ(e->Load(B("A1"), 0), S_OK);
    EXPECT_EQ(Text(e, "name"), "Other");
    e->Release();
    owner->Release();
}

// A list's new item is set up as it starts, so it reads each of its owner's fields once (not once
// as its parent joins and again as it starts), and starts with them and its class's defaults.
TEST_F(InheritTest, ANewItemOfAListReadsItsOwnersFieldsOnce) {
    IKVTEntity* owner = Owner("opaque");
    auto* opaque = static_cast<COpaqueOwner*>(owner);
    IKVTCollection* list = nullptr;
    ASSERT_EQ(vosk::voskole::CreateGenericCollection(&list), S_OK);
    ASSERT_EQ(list->put_Owner(owner), S_OK);
    ASSERT_EQ(list->put_ClassId(B("Test.Item")), S_OK);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        opaque->fieldReads = 0;
        IKVTEntity* item = nullptr;
        ASSERT_EQ(list->NewItem(&item), S_OK);
        EXPECT_EQ(opaque->fieldReads, 2);  // co and ID, each once
        EXPECT_EQ(Text(item, "co"), "C1");
        EXPECT_EQ(Text(item, "ID"), "E2");
        EXPECT_EQ(Text(item, "amount"), "1");
        LONG isNew = 0, dirty = 0;
        item->get_IsNewObject(&isNew);
        item->get_IsDirtyField(B("ID"), &dirty);
        EXPECT_EQ(isNew, 1);
        EXPECT_EQ(dirty, 1);
        item->Release();
    }
    list->Release();
    owner->Release();
}

TEST_F(InheritTest, ACopyHoldsItsOriginalsValuesNotItsParents) {
    IKVTEntity* owner = Owner("framework");
    IKVTEntity* e = New<CItemRec>();
    ASSERT_EQ(e->put_ParentNoAddRef(owner), S_OK);
    ASSERT_EQ(e->Load(B("A1"), 0), S_OK);
    // The original leaves a parent field empty; its copy must too.
    ASSERT_EQ(e->put_Field(B("co"), B("")), S_OK);
    for (LONG newId : {0, 1}) {
        SCOPED_TRACE(newId);
        IKVTEntity* copy = nullptr;
        ASSERT_EQ(e->Clone(newId, &copy), S_OK);
        EXPECT_EQ(Text(copy, "co"), "");
        EXPECT_EQ(Text(copy, "ID"), "E2");
        EXPECT_EQ(Text(copy, "name"), "Other");
        LONG dirty = -1;
        copy->get_IsDirtyField(B("co"), &dirty);
        EXPECT_EQ(dirty, 1);
        IKVTEntity* parent = nullptr;
        copy->get_Parent(&parent);
        EXPECT_EQ(parent, owner);
        if (parent) parent->Release();
        copy->Release();
    }
    e->Release();
    owner->Release();
}

// Two classes sharing some names: a lookup by a text at one address must follow the text, as the
// buffer is filled with other names, other cases and names of the other class.
struct LookupNamesA {
    static constexpr const char* names[] = {"id", "idx", "rate", "\xE9t\xE9"};
};
struct LookupNamesB {
    static constexpr const char* names[] = {"rate", "id"};
};

// One record of each lookup class (made by the test), held for it: their framework bases in `a`
// and `b`.
struct LookupPair {
    LookupPair(IKVTEntity* first, IKVTEntity* second)
        : ea(first),
          eb(second),
          a(static_cast<CKVTEntityObject<CFieldNamesRec<LookupNamesA>>*>(ea)),
          b(static_cast<CKVTEntityObject<CFieldNamesRec<LookupNamesB>>*>(eb)) {}
    ~LookupPair() {
        ea->Release();
        eb->Release();
    }
    IKVTEntity* ea;
    IKVTEntity* eb;
    CKVTEntityBase* a;
    CKVTEntityBase* b;
};

TEST_F(VoskOleTest, AReusedNameBufferIsLookedUpByWhatItHoldsNow) {
    LookupPair pair(New<CFieldNamesRec<LookupNamesA>>(), New<CFieldNamesRec<LookupNamesB>>());
    CKVTEntityBase* a = pair.a;
    CKVTEntityBase* b = pair.b;
    struct Case {
        const char* text;
        int inA, inB;
    } cases[] = {
        {"id", 0, 1},     {"idx", 1, -1},  {"id", 0, 1},      {"i", -1, -1},      {"ID", 0, 1},
        {"IDX", 1, -1},   {"idxy", -1, -1}, {"rate", 2, 0},   {"RATE", 2, 0},     {"rat", -1, -1},
        {"rated", -1, -1}, {"\xC9T\xC9", 3, -1}, {"\xE9t\xE9", 3, -1}, {"\xE9t", -1, -1}, {"x", -1, -1},
        {"", -1, -1},     {"id", 0, 1},
    };
    char buffer[16];
    for (int round = 0; round < 2; ++round) {  // the second round finds what the first remembered
        for (const Case& c : cases) {
            std::memset(buffer, 'Z', sizeof buffer);
            std::strcpy(buffer, c.text);
            EXPECT_EQ(a->FieldIndex(buffer), c.inA) << c.text << " round " << round;
            EXPECT_EQ(b->FieldIndex(buffer), c.inB) << c.text << " round " << round;
            EXPECT_EQ(a->FieldIndex(buffer), c.inA) << c.text << " again";
        }
    }
    // Texts at fixed addresses, in turn through both classes.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(a->FieldIndex("rate"), 2);
        EXPECT_EQ(b->FieldIndex("rate"), 0);
        EXPECT_EQ(a->FieldIndex("idx"), 1);
        EXPECT_EQ(b->FieldIndex("idx"), -1);
    }
}

// A kept name is found by its address once its text was found there: the answers must stay each
// class's own, in every round, for the names of both classes, in other cases and unknown ones.
TEST_F(VoskOleTest, KeptNamesAreFoundAsTheirTextsInEachClass) {
    LookupPair pair(New<CFieldNamesRec<LookupNamesA>>(), New<CFieldNamesRec<LookupNamesB>>());
    CKVTEntityBase* a = pair.a;
    CKVTEntityBase* b = pair.b;
    struct Case {
        const char* text;
        int inA, inB;
    } cases[] = {
        {"id", 0, 1},    {"ID", 0, 1},   {"idx", 1, -1}, {"IDX", 1, -1},       {"rate", 2, 0},
        {"Rate", 2, 0},  {"rat", -1, -1}, {"rated", -1, -1}, {"\xC9T\xC9", 3, -1}, {"nope", -1, -1},
        {"", -1, -1},
    };
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            const char* kept = CKVTEntityBase::KeptFieldName(c.text);
            ASSERT_STREQ(kept, c.text);
            EXPECT_EQ(a->FieldIndex(kept), c.inA) << c.text << " round " << round;
            EXPECT_EQ(b->FieldIndex(kept), c.inB) << c.text << " round " << round;
        }
    }
    // One address per text; a text in another case is another text.
    const char* id = CKVTEntityBase::KeptFieldName("id");
    std::string copy = "id";
    EXPECT_EQ(CKVTEntityBase::KeptFieldName(copy.c_str()), id);
    EXPECT_EQ(CKVTEntityBase::KeptFieldName(id), id);
    EXPECT_NE(CKVTEntityBase::KeptFieldName("ID"), id);
    EXPECT_EQ(CKVTEntityBase::KeptFieldName(nullptr), nullptr);
    // Texts of one length alike in their first, middle and last bytes, asked for in turn: each
    // keeps its own address.
    const char* plain = CKVTEntityBase::KeptFieldName("abcdefg");
    const char* other = CKVTEntityBase::KeptFieldName("abXdYfg");
    EXPECT_STREQ(other, "abXdYfg");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(CKVTEntityBase::KeptFieldName(std::string("abcdefg").c_str()), plain);
        EXPECT_EQ(CKVTEntityBase::KeptFieldName(std::string("abXdYfg").c_str()), other);
    }
    // A text inside a kept one is the text it reads as.
    const char* xrate = CKVTEntityBase::KeptFieldName("xrate");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(a->FieldIndex(xrate), -1);
        EXPECT_EQ(a->FieldIndex(xrate + 1), 2);
        EXPECT_EQ(b->FieldIndex(xrate + 1), 0);
        EXPECT_EQ(a->FieldIndex(xrate + 2), -1);
    }
}

}  // namespace
}  // namespace voskole_test
