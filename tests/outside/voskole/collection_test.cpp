// Collections: children of a record loaded with a filter and an order, lookups, new items under
// the owner, saving item by item with the failures kept, and the row arrays of child lists.
#include "outside/voskole/collectionbase.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/siblinglist.h"
#include "platform/com/safearray.h"
#include "tests/outside/voskole/fixture.h"

namespace voskole_test {
namespace {

// The keys of a collection's items in order, joined by commas.
std::string Keys(IKVTCollection* c) {
    LONG n = 0;
    c->get_Count(&n);
    std::string keys;
    for (LONG i = 0; i < n; ++i) {
        BSTR k = nullptr;
        c->get_ItemKey(i, &k);
        keys += (i ? "," : "") + Take(k);
    }
    return keys;
}

IKVTCollection* Children(IKVTEntity* owner, const char* filter) {
    IKVTCollection* c = nullptr;
    EXPECT_EQ(owner->get_XCollection(B("Test.Item"), B(filter), &c), S_OK);
    return c;
}

TEST_F(VoskOleTest, ChildCollectionHoldsTheOwnersRecordsFilteredAndOrdered) {
    IKVTEntity* owner = LoadedOwner();
    IKVTCollection* all = Children(owner, "0");
    EXPECT_EQ(Keys(all), "A1,B2,C3");  // the class's default order; E2's A1 is not among them
    IKVTCollection* some = Children(owner, "amount > 15");
    EXPECT_EQ(Keys(some), "B2,C3");

    IKVTEntity* item = nullptr;
    ASSERT_EQ(all->get_ItemByKey(B("b2 "), &item), S_OK);  // letter case and trailing blanks do not count
    EXPECT_EQ(Text(item, "name"), "Beta");
    IKVTEntity* parent = nullptr;
    item->get_Parent(&parent);
    EXPECT_EQ(parent, owner);
    parent->Release();
    item->Release();

    item = reinterpret_cast<IKVTEntity*>(1);
    EXPECT_EQ(all->get_ItemByKey(B("ZZ"), &item), E_INVALIDARG);  // a missing key is a failure
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(all->get_ItemByIx(3, &item), E_INVALIDARG);
    ASSERT_EQ(all->get_ItemByKey2(B("A1"), B("Alpha"), &item), S_OK);
    item->Release();
    EXPECT_EQ(all->get_ItemByKey2(B("A1"), B("Beta"), &item), E_INVALIDARG);

    VARIANT ident;
    ident.vt = VT_BSTR;
    ident.bstrVal = vosk::AllocBstrFromAnsi("I-3");
    ASSERT_EQ(all->get_ItemByIdentity(ident, &item), S_OK);
    EXPECT_EQ(Text(item, "code"), "C3");
    item->Release();
    VariantClear(&ident);
    // An identity compares as a key does; a missing one, or one that only begins the same, is a failure.
    for (auto [wanted, code] : {std::pair<const char*, const char*>{"i-2  ", "A1"}, {"I-3", "C3"}, {"I-", nullptr},
                                {"I-3 x", nullptr}, {"", nullptr}}) {
        _variant_t text(wanted);
        item = nullptr;
        HRESULT hr = all->get_ItemByIdentity(text, &item);
        if (!code) {
            EXPECT_EQ(hr, E_INVALIDARG) << wanted;
            continue;
        }
        ASSERT_EQ(hr, S_OK) << wanted;
        EXPECT_EQ(Text(item, "code"), code) << wanted;
        item->Release();
    }

    ASSERT_EQ(all->get_ItemByKeyDate(B("A1"), 45000, &item), S_OK);
    item->Release();
    EXPECT_EQ(all->get_ItemByKeyDate(B("A1"), 45400, &item), E_INVALIDARG);  // ended
    ASSERT_EQ(all->get_ItemByDate(45400, &item), S_OK);                      // the first in force: B2
    EXPECT_EQ(Text(item, "code"), "B2");
    item->Release();

    some->Release();
    all->Release();
    owner->Release();
}

TEST_F(VoskOleTest, LookupsFollowKeysChangedAfterEarlierLookups) {
    IKVTEntity* owner = LoadedOwner();
    IKVTCollection* c = Children(owner, "0");
    auto code = [&](const char* key) {
        IKVTEntity* e = nullptr;
        HRESULT hr = c->get_ItemByKey(B(key), &e);
        if (FAILED(hr)) return std::string("none");
        std::string name = Text(e, "name");
        e->Release();
        return name;
    };
    EXPECT_EQ(code("A1"), "Alpha");
    IKVTEntity* a = nullptr;
    c->get_ItemByIx(0, &a);
    a->put_Field(B("code"), B("Z9"));
    EXPECT_EQ(code("Z9"), "Alpha");
    EXPECT_EQ(code("A1"), "none");
    IKVTEntity* b = nullptr;
    c->get_ItemByIx(1, &b);
    b->put_Field(B("code"), B("a1"));
    EXPECT_EQ(code("A1"), "Beta");
    ASSERT_EQ(c->Swap(0, 2), S_OK);
    ASSERT_EQ(c->RemoveIx(1), S_OK);  // Beta
    EXPECT_EQ(code("A1"), "none");
    EXPECT_EQ(code("z9"), "Alpha");
    EXPECT_EQ(code("C3"), "Gamma");
    EXPECT_EQ(Keys(c), "C3,Z9");
    a->Release();
    b->Release();
    c->Release();
    owner->Release();
}

TEST_F(VoskOleTest, FillFilteredCollectionFillsTheCollectionItIsGiven) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* proto = New<CItemRec>();
    proto->put_ParentNoAddRef(owner);
    IKVTCollection* mine = nullptr;
    ASSERT_EQ(vosk::voskole::CreateGenericCollection(&mine), S_OK);
    IKVTCollection* out = mine;  // already holding the caller's collection
    ASSERT_EQ(
        proto->FillFilteredCollectionWithSort(B("Test.Item"), B("qty < 3"), B("code desc"), nullptr, &out),
        S_OK);
    EXPECT_EQ(out, mine);
    EXPECT_EQ(Keys(mine), "C3,A1");
    mine->Release();
    proto->Release();
    owner->Release();
}

TEST_F(VoskOleTest, NewItemTakesTheOwnersFieldsAndTheClassDefaults) {
    IKVTEntity* owner = LoadedOwner("E2");
    IKVTCollection* c = Children(owner, "0");
    IKVTEntity* item = nullptr;
    ASSERT_EQ(c->NewItem(&item), S_OK);
    EXPECT_EQ(Text(item, "co"), "C1");
    EXPECT_EQ(Text(item, "ID"), "E2");
    EXPECT_EQ(Text(item, "amount"), "1");
    item->put_Field(B("code"), B("N1"));
    item->put_Field(B("name"), B("Newer"));
    ASSERT_EQ(c->Save(), S_OK);
    EXPECT_EQ(Query("SELECT ID FROM TItem WHERE code = 'N1'"), "E2");
    LONG n = 0;
    c->get_Count(&n);
    EXPECT_EQ(n, 2);
    item->Release();
    c->Release();
    owner->Release();
}

TEST_F(VoskOleTest, ItemsOfANewOwnerTakeItsKeysWhenTheyAreSaved) {
    IKVTEntity* owner = New<COwner>();
    ASSERT_EQ(owner->InitEmpty(), S_OK);
    owner->put_Field(B("co"), B("C2"));
    IKVTCollection* c = Children(owner, "0");
    IKVTEntity* item = nullptr;
    ASSERT_EQ(c->NewItem(&item), S_OK);
    item->put_Field(B("code"), B("K1"));
    item->put_Field(B("name"), B("Kappa"));
    EXPECT_EQ(Text(item, "ID"), "");  // the owner has no id yet
    owner->put_Field(B("id"), B("E9"));
    ASSERT_EQ(owner->SaveChanges(), S_OK);
    ASSERT_EQ(c->Save(), S_OK);
    EXPECT_EQ(Query("SELECT co + '/' + ID FROM TItem WHERE code = 'K1'"), "C2/E9");
    item->Release();
    c->Release();
    owner->Release();
}

TEST_F(VoskOleTest, SaveKeepsTheGoodRowsAndReportsTheFailingItem) {
    IKVTEntity* owner = LoadedOwner();
    IKVTCollection* c = Children(owner, "0");
    IKVTEntity *a = nullptr, *b = nullptr, *g = nullptr;
    c->get_ItemByKey(B("A1"), &a);
    c->get_ItemByKey(B("B2"), &b);
    c->get_ItemByKey(B("C3"), &g);
    a->put_Field(B("name"), B("Alpha 2"));
    b->put_Field(B("name"), B("bad"));
    g->put_Field(B("name"), B("Gamma 2"));
    LONG dirty = 0;
    c->get_IsDirty(&dirty);
    EXPECT_EQ(dirty, 1);

    EXPECT_EQ(c->Save(), E_FAIL);
    LONG errors = 0;
    c->get_SaveErrorCount(&errors);
    EXPECT_EQ(errors, 1);
    IKVTEntity* failed = nullptr;
    ASSERT_EQ(c->get_SaveErrorEntity(0, &failed), S_OK);
    EXPECT_EQ(failed, b);
    EXPECT_EQ(LastError(failed), "Bad records are refused.\n");
    failed->Release();
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-2'"), "Alpha 2");
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-3'"), "Gamma 2");
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-1'"), "Beta");

    // Put right, the next save has no errors left.
    b->put_Field(B("name"), B("Beta 2"));
    EXPECT_EQ(c->Save(), S_OK);
    c->get_SaveErrorCount(&errors);
    EXPECT_EQ(errors, 0);
    a->Release();
    b->Release();
    g->Release();
    c->Release();
    owner->Release();
}

TEST_F(VoskOleTest, RemovingDeletesOnlyWhenAskedAndDeleteAllEmptiesTheTable) {
    IKVTEntity* owner = LoadedOwner();
    IKVTCollection* c = Children(owner, "0");
    ASSERT_EQ(c->RemoveIx(0), S_OK);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE code = 'A1'"), "2");
    c->put_DeleteOnRemove(1);
    VARIANT key;
    key.vt = VT_BSTR;
    key.bstrVal = vosk::AllocBstrFromAnsi("B2");
    ASSERT_EQ(c->Remove(key), S_OK);
    VariantClear(&key);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE GUIDFIELD = 'I-1'"), "0");
    EXPECT_EQ(Keys(c), "C3");

    IKVTCollection* copy = nullptr;
    ASSERT_EQ(c->Copy(&copy), S_OK);
    ASSERT_EQ(copy->DeleteAll(), S_OK);
    EXPECT_EQ(Keys(copy), "");
    EXPECT_EQ(Keys(c), "C3");                                          // the copy's list is its own
    EXPECT_EQ(Query("SELECT code FROM TItem WHERE ID = 'E1'"), "A1");  // removed earlier without deleting
    copy->Release();
    c->Release();
    owner->Release();
}

// The cell (row, col) of a 2-D row array as text.
std::string Cell(SAFEARRAY* psa, LONG row, LONG col) {
    LONG index[2] = {row, col};
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(SafeArrayGetElement(psa, index, &v), S_OK);
    VARIANT t;
    VariantInit(&t);
    std::string text;
    if (v.vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&t, &v, 0, VT_BSTR)))
        text = vosk::BstrToAnsi(t.bstrVal);
    VariantClear(&t);
    VariantClear(&v);
    return text;
}

TEST_F(VoskOleTest, EnumerateChildrenAndSiblingsGiveRowsWithKeyDescriptionAndExtraFields) {
    IKVTEntity* owner = LoadedOwner();
    VARIANT rows;
    ASSERT_EQ(owner->EnumerateChildren(B("Test.Item"), B("amount >= 10"), B("0"), B("name, qty"), 0, B("0"),
                                       0, &rows),
              S_OK);
    ASSERT_EQ(rows.vt, VT_ARRAY | VT_VARIANT);
    SAFEARRAY* psa = rows.parray;
    ASSERT_EQ(SafeArrayGetDim(psa), 2u);
    LONG upper = 0;
    SafeArrayGetUBound(psa, 1, &upper);
    EXPECT_EQ(upper, 2);  // three rows
    SafeArrayGetUBound(psa, 2, &upper);
    EXPECT_EQ(upper, 5);  // identity, key, second key, description, two extra fields
    struct Row {
        const char* identity;
        const char* key;
        const char* desc;
        const char* name;
        const char* qty;
    } want[] = {{"I-2", "A1", "Alpha (A1)", "Alpha", "1"},
                {"I-1", "B2", "Beta (B2)", "Beta", "3"},
                {"I-3", "C3", "Gamma (C3)", "Gamma", "0"}};
    for (LONG r = 0; r < 3; ++r) {
        EXPECT_EQ(Cell(psa, r, 0), want[r].identity);
        EXPECT_EQ(Cell(psa, r, 1), want[r].key);
        EXPECT_EQ(Cell(psa, r, 2), want[r].name);  // the second key is the name
        EXPECT_EQ(Cell(psa, r, 3), want[r].desc);
        EXPECT_EQ(Cell(psa, r, 4), want[r].name);
        EXPECT_EQ(Cell(psa, r, 5), want[r].qty);
    }
    VariantClear(&rows);

    // Siblings of an item are the other records under the same owner; nTop limits them.
    IKVTEntity* item = LoadedItem(owner, "C3");
    ASSERT_EQ(item->EnumerateSiblings(B("0"), B("code desc"), B("0"), 2, B("0"), 0, &rows), S_OK);
    SafeArrayGetUBound(rows.parray, 1, &upper);
    EXPECT_EQ(upper, 1);
    EXPECT_EQ(Cell(rows.parray, 0, 1), "C3");
    EXPECT_EQ(Cell(rows.parray, 1, 1), "B2");
    VariantClear(&rows);

    // No match: one row of empty cells, so the first row's key reads empty.
    ASSERT_EQ(
        owner->EnumerateChildren(B("Test.Item"), B("code = 'none'"), B("0"), B("0"), 0, B("0"), 0, &rows),
        S_OK);
    EXPECT_EQ(Cell(rows.parray, 0, 1), "");
    VariantClear(&rows);
    item->Release();
    owner->Release();
}

// The reduced listing a block reader uses tells the number of sibling rows and the last row's
// extra field as the enumeration's array holds them: cut at the top, in the order asked, and no
// rows for a filter that matches none (nor for a single row whose field is empty, which the
// array cannot tell from none).
TEST_F(VoskOleTest, LastSiblingFieldAnswersTheListingsCountAndLastRow) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* item = LoadedItem(owner, "C3");
    CKVTEntityBase* part = vosk::voskole::EntityPart(item);
    ASSERT_NE(part, nullptr);
    const struct {
        const char* filter;
        const char* order;
        const char* extra;
        long top;
        long rows;
        const char* last;
    } cases[] = {
        {"0", "code", "name", 0, 3, "Gamma"},
        {"0", "code desc", "name", 2, 2, "Beta"},
        {"amount > 15", "code", "name", 250, 2, "Gamma"},
        {"code = 'A1'", "code", "name", 250, 1, "Alpha"},
        {"code = 'none'", "code", "name", 250, 0, ""},
        {"code = 'A1'", "code", "refId", 250, 0, ""},
        {"0", "code", "refId", 0, 3, ""},
    };
    for (const auto& c : cases) {
        long rows = -1;
        std::u16string last = u"stale";
        ASSERT_EQ(vosk::voskole::LastSiblingField(*part, c.filter, c.order, c.extra, c.top, &rows, &last), S_OK)
            << c.filter;
        EXPECT_EQ(rows, c.rows) << c.filter << " " << c.order;
        EXPECT_EQ(vosk::Utf16ToAnsi(last), c.last) << c.filter << " " << c.order;
    }
    long rows = -1;
    std::u16string last;
    EXPECT_EQ(vosk::voskole::LastSiblingField(*part, "no_such_column = 1", "code", "name", 0, &rows, &last), E_FAIL);
    EXPECT_EQ(rows, 0);
    item->Release();
    owner->Release();
}

}  // namespace
}  // namespace voskole_test
