// Bulk loads under a parent: the parent's values reach the query as values, not as text, so keys
// with quotes, blanks and other letter cases load their own records and no one else's.
#include <functional>
#include <string>
#include <vector>

#include "outside/voskole/bulkvalues.h"
#include "outside/voskole/collectionbase.h"
#include "outside/voskole/entitypart.h"
#include "tests/outside/voskole/fixture.h"

namespace voskole_test {
namespace {

// The codes of a collection's items in order, joined by commas.
std::string Codes(IKVTCollection* c) {
    LONG n = 0;
    c->get_Count(&n);
    std::string codes;
    for (LONG i = 0; i < n; ++i) {
        IKVTEntity* e = nullptr;
        c->get_ItemByIx(i, &e);
        codes += (i ? "," : "") + Text(e, "code");
        e->Release();
    }
    return codes;
}

class BulkLoadTest : public VoskOleTest {
protected:
    void SetUp() override {
        VoskOleTest::SetUp();
        // Owners whose ids a text written out would have to quote, and near-misses of them.
        Exec("INSERT INTO TOwner VALUES ('C1', 'O''Neil', 'Quote', 'O-3')");
        Exec("INSERT INTO TOwner VALUES ('C1', 'x'' OR ''1', 'Injected', 'O-4')");
        Exec("INSERT INTO TOwner VALUES ('C1', 'a''''b', 'Two quotes', 'O-5')");
        Exec("INSERT INTO TOwner VALUES ('C''2', 'E1', 'Quoted company', 'O-6')");
        Exec("INSERT INTO TItem (co, ID, code, name, GUIDFIELD) VALUES ('C1', 'O''Neil', 'Q1', 'q', 'I-11')");
        Exec("INSERT INTO TItem (co, ID, code, name, GUIDFIELD) VALUES ('C1', 'O''Neil', 'Q2', 'q', 'I-12')");
        Exec("INSERT INTO TItem (co, ID, code, name, GUIDFIELD) VALUES ('C1', 'x'' OR ''1', 'X1', 'x', 'I-13')");
        Exec("INSERT INTO TItem (co, ID, code, name, GUIDFIELD) VALUES ('C1', 'a''''b', 'W1', 'w', 'I-14')");
        Exec("INSERT INTO TItem (co, ID, code, name, GUIDFIELD) VALUES ('C1', 'a''b', 'W9', 'w', 'I-15')");
        Exec("INSERT INTO TItem (co, ID, code, name, GUIDFIELD) VALUES ('C''2', 'E1', 'K1', 'k', 'I-16')");
    }

    // The codes of the items the child collection of an owner with these keys loads, or "failed".
    // The owner is not loaded, so its keys are the texts given here.
    std::string ChildCodes(const char* co, const char* id, const char* filter = "0") {
        IKVTEntity* owner = New<COwner>();
        owner->put_Field(B("co"), B(co));
        owner->put_Field(B("id"), B(id));
        IKVTCollection* c = nullptr;
        std::string codes = owner->get_XCollection(B("Test.Item"), B(filter), &c) == S_OK ? Codes(c) : "failed";
        if (c) c->Release();
        owner->Release();
        return codes;
    }

    // An item prototype under the loaded owner O'Neil of company C1, as the load text tests start
    // from: `part_` is the prototype's framework record. TearDown lets both go.
    void MakeItemUnderOwner() {
        owner_ = New<COwner>();
        owner_->put_Field(B("co"), B("C1"));
        ASSERT_EQ(owner_->Load(B("O'Neil"), 0), S_OK);
        proto_ = New<CItemRec>();
        proto_->put_ParentNoAddRef(owner_);
        part_ = vosk::voskole::EntityPart(proto_);
        ASSERT_NE(part_, nullptr);
    }
    void TearDown() override {
        if (proto_) proto_->Release();
        if (owner_) owner_->Release();
        proto_ = owner_ = nullptr;
        part_ = nullptr;
        VoskOleTest::TearDown();
    }
    IKVTEntity* owner_ = nullptr;
    IKVTEntity* proto_ = nullptr;
    CKVTEntityBase* part_ = nullptr;
};

TEST_F(BulkLoadTest, AParentsKeysLoadItsOwnRecordsWhateverTheyHold) {
    struct Case {
        const char* co;
        const char* id;
        const char* filter;
        const char* codes;
    } cases[] = {
        {"C1", "E1", "0", "A1,B2,C3"},
        {"C1", "E2", "0", "A1"},
        {"C1", "O'Neil", "0", "Q1,Q2"},
        {"C1", "O'Neil", "code <> 'Q1'", "Q2"},
        // a key that would end the text's quote and add a condition of its own loads its one record
        {"C1", "x' OR '1", "0", "X1"},
        // two quotes are two quotes, not one
        {"C1", "a''b", "0", "W1"},
        // the company's quote as well: E1 of C'2 is not E1 of C1
        {"C'2", "E1", "0", "K1"},
        // the database compares keys without case and trailing blanks, as before
        {"c1", "e2  ", "0", "A1"},
        {"C1", "o'neil", "0", "Q1,Q2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.co) + "/" + c.id + "/" + c.filter);
        EXPECT_EQ(ChildCodes(c.co, c.id, c.filter), c.codes);
    }
}

// The text a caller reads without running it writes the values out, quoted; the text a load runs
// carries markers, one text for every parent, with the values in the order of the markers.
TEST_F(BulkLoadTest, TheTextWritesValuesOutUnlessTheLoadBindsThem) {
    ASSERT_NO_FATAL_FAILURE(MakeItemUnderOwner());
    EXPECT_EQ(std::string(part_->BuildBulkLoadSQL("qty < 3", nullptr).GetString()),
              "SELECT * FROM TItem WHERE co = 'C1' AND ID = 'O''Neil' AND (qty < 3) order by code");
    {
        vosk::voskole::BulkLoadValues bound(part_);
        EXPECT_EQ(std::string(part_->BuildBulkLoadSQL("qty < 3", nullptr).GetString()),
                  "SELECT * FROM TItem WHERE co = ? AND ID = ? AND (qty < 3) order by code");
        ASSERT_EQ(bound.values.size(), 2u);
        EXPECT_EQ(bound.values[0].AsText(), "C1");
        EXPECT_EQ(bound.values[1].AsText(), "O'Neil");
        // a gathering for another record leaves this one's text as it was
        vosk::voskole::BulkLoadValues other(nullptr);
        EXPECT_EQ(std::string(part_->BuildBulkLoadSQL(nullptr, nullptr).GetString()),
                  "SELECT * FROM TItem WHERE co = 'C1' AND ID = 'O''Neil' order by code");
        EXPECT_TRUE(other.values.empty());
    }
}

// A load's text is made once per kind of load and found again by what it is made from: each of
// those inputs changed between two loads reaches the next text, and the markers' values are the
// record's values of the moment, also when the text is one found again.
TEST_F(BulkLoadTest, AFoundAgainLoadTextFollowsEachInputItIsMadeFrom) {
    ASSERT_NO_FATAL_FAILURE(MakeItemUnderOwner());
    VARIANT null;
    null.vt = VT_NULL;
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* filter;
        const char* order;
        const char* sql;
        std::vector<std::string> values;
    };
    const Step steps[] = {
        {"as made", [] {}, "qty < 3", nullptr,
         "SELECT * FROM TItem WHERE co = ? AND ID = ? AND (qty < 3) order by code", {"C1", "O'Neil"}},
        {"the same load again", [] {}, "qty < 3", nullptr,
         "SELECT * FROM TItem WHERE co = ? AND ID = ? AND (qty < 3) order by code", {"C1", "O'Neil"}},
        {"another parent text", [&] { proto_->put_Field(B("ID"), B("E1")); }, "qty < 3", nullptr,
         "SELECT * FROM TItem WHERE co = ? AND ID = ? AND (qty < 3) order by code", {"C1", "E1"}},
        {"a parent field NULL", [&] { proto_->put_FieldV(B("ID"), null); }, "qty < 3", nullptr,
         "SELECT * FROM TItem WHERE co = ? AND (qty < 3) order by code", {"C1"}},
        {"another filter", [] {}, "qty < 4", nullptr, "SELECT * FROM TItem WHERE co = ? AND (qty < 4) order by code",
         {"C1"}},
        {"no filter", [] {}, nullptr, nullptr, "SELECT * FROM TItem WHERE co = ? order by code", {"C1"}},
        {"an order given", [] {}, nullptr, "name", "SELECT * FROM TItem WHERE co = ? ORDER BY name", {"C1"}},
        {"another default order", [&] { part_->DefaultOrderBy = "order by name DESC"; }, nullptr, nullptr,
         "SELECT * FROM TItem WHERE co = ? order by name DESC", {"C1"}},
        {"a number written out", [&] {
             part_->ParentFieldName3 = "qty";
             proto_->put_FieldLong(B("qty"), 2);
         },
         nullptr, nullptr, "SELECT * FROM TItem WHERE co = ? AND qty = 2 order by name DESC", {"C1"}},
        {"another number", [&] { proto_->put_FieldLong(B("qty"), 5); }, nullptr, nullptr,
         "SELECT * FROM TItem WHERE co = ? AND qty = 5 order by name DESC", {"C1"}},
        {"another parent field", [&] { part_->ParentFieldName3 = "name"; }, nullptr, nullptr,
         "SELECT * FROM TItem WHERE co = ? order by name DESC", {"C1"}},
        {"another table", [&] { part_->TableName = "TItemCopy"; }, nullptr, nullptr,
         "SELECT * FROM TItemCopy WHERE co = ? order by name DESC", {"C1"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        vosk::voskole::BulkLoadValues bound(part_);
        EXPECT_EQ(std::string(part_->BuildBulkLoadSQL(step.filter, step.order).GetString()), step.sql);
        std::vector<std::string> values;
        for (const vosk::sql::Value& v : bound.values) values.push_back(v.AsText());
        EXPECT_EQ(values, step.values);
    }
}

}  // namespace
}  // namespace voskole_test
