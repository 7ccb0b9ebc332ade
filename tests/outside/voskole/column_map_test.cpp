// The field each result column fills is kept per class and per prepared statement: a statement
// that reads a table of a new shape, and two classes reading through one statement, must each
// still fill every field from its own column.
#include "tests/outside/voskole/fixture.h"

namespace voskole_test {
namespace {

// The item class with some of its table's columns, declared in an order of its own (field 0 is
// the name, where the table has the company): both classes load with the same statement text.
class CItemPart : public CItemRec {
public:
    HRESULT Init() override {
        ClearState();
        CSingleLock lock(&GetClassLock(), TRUE);
        if (!GetClassInitialized()) {
            const char* names[] = {"name", "code", "GUIDFIELD", "ID", "co"};
            for (const char* name : names) {
                CODBCFieldInfo info{name, SQL_CHAR, 50, 0, 1};
                AddFieldToFieldArray(info);
            }
            SetClassInitialized();
        }
        ClearFieldStatus();
        return S_OK;
    }
};

IKVTCollection* Children(IKVTEntity* owner) {
    IKVTCollection* c = nullptr;
    EXPECT_EQ(owner->get_XCollection(B("Test.Item"), B("0"), &c), S_OK);
    return c;
}

// The named field of each item of a collection, joined by commas.
std::string Column(IKVTCollection* c, const char* field) {
    LONG n = 0;
    c->get_Count(&n);
    std::string out;
    for (LONG i = 0; i < n; ++i) {
        IKVTEntity* item = nullptr;
        EXPECT_EQ(c->get_ItemByIx(i, &item), S_OK);
        out += (i ? "," : "") + Text(item, field);
        item->Release();
    }
    return out;
}

TEST_F(VoskOleTest, LoadsAfterTheTableIsRebuiltInAnotherColumnOrderFillEachFieldByName) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* before = LoadedItem(owner, "B2");
    EXPECT_EQ(Text(before, "name"), "Beta");
    IKVTCollection* list = Children(owner);
    EXPECT_EQ(Column(list, "name"), "Alpha,Beta,Gamma");
    list->Release();
    before->Release();

    // The same statements now read the columns the other way round.
    Exec("DROP TABLE TItem");
    Exec(
        "CREATE TABLE TItem (GUIDFIELD varchar(36) PRIMARY KEY, refId varchar(36), endDate datetime, "
        "startDate datetime, active bit, qty int, hours float, amount decimal(12,2), name varchar(50), "
        "code varchar(20), ID varchar(10), co varchar(10))");
    Exec(
        "INSERT INTO TItem (co, ID, code, name, amount, qty, startDate, GUIDFIELD) VALUES "
        "('C1', 'E1', 'B2', 'Beta', 20.5, 3, '2024-01-01', 'I-1'), "
        "('C1', 'E1', 'A1', 'Alpha', 10, 1, '2023-01-01', 'I-2')");

    IKVTEntity* after = LoadedItem(owner, "B2");
    EXPECT_EQ(Text(after, "name"), "Beta");
    EXPECT_EQ(Text(after, "code"), "B2");
    EXPECT_EQ(Text(after, "amount"), "20.5");
    EXPECT_EQ(Text(after, "qty"), "3");
    EXPECT_EQ(Text(after, "GUIDFIELD"), "I-1");
    double start = 0;
    after->get_FieldDate(B("startDate"), &start);
    EXPECT_DOUBLE_EQ(start, 45292);  // 2024-01-01
    // A save writes the changed field to its own column.
    after->put_Field(B("name"), B("Beta two"));
    ASSERT_EQ(after->SaveChanges(), S_OK);
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-1'"), "Beta two");
    EXPECT_EQ(Query("SELECT code FROM TItem WHERE GUIDFIELD = 'I-1'"), "B2");
    after->Release();

    list = Children(owner);
    EXPECT_EQ(Column(list, "name"), "Alpha,Beta two");
    EXPECT_EQ(Column(list, "amount"), "10,20.5");
    list->Release();
    owner->Release();
}

TEST_F(VoskOleTest, TwoClassesLoadingThroughOneStatementEachFillTheirOwnFields) {
    IKVTEntity* owner = LoadedOwner();
    // The item class first, then the class of few columns with the same statement text, then the
    // item class again: each must map the columns to its own fields.
    for (int round = 0; round < 2; ++round) {
        IKVTEntity* item = LoadedItem(owner, "B2");
        EXPECT_EQ(Text(item, "name"), "Beta");
        EXPECT_EQ(Text(item, "amount"), "20.5");
        EXPECT_EQ(Text(item, "co"), "C1");
        item->Release();

        IKVTEntity* part = New<CItemPart>();
        part->put_ParentNoAddRef(owner);
        ASSERT_EQ(part->Load(B("B2"), 0), S_OK);
        EXPECT_EQ(Text(part, "name"), "Beta");
        EXPECT_EQ(Text(part, "code"), "B2");
        EXPECT_EQ(Text(part, "GUIDFIELD"), "I-1");
        EXPECT_EQ(Text(part, "ID"), "E1");
        EXPECT_EQ(Text(part, "co"), "C1");
        LONG count = 0;
        part->get_FieldCount(&count);
        EXPECT_EQ(count, 5);
        part->Release();
    }
    owner->Release();
}

}  // namespace
}  // namespace voskole_test
