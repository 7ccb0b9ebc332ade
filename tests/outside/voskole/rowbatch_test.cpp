// New records saved together (vosk::voskole::RowBatch): the rows and values their written-out
// statements (get_SaveChangesSQLString) would store, one all-or-nothing transaction, the
// framework's own write, and records that are stored ones afterwards.
#include <cmath>
#include <limits>

#include "outside/voskole/tablewrites.h"
#include "platform/mfc/exceptions.h"
#include "tests/outside/voskole/fixture.h"

namespace voskole_test {
namespace {

using vosk::sql::Value;

class RowBatchTest : public VoskOleTest {
protected:
    void TearDown() override {
        for (IKVTEntity* e : made_) e->Release();
        if (owner_) owner_->Release();
        VoskOleTest::TearDown();
    }
    // A new item of owner E1 (held by the test), not saved.
    IKVTEntity* NewItem(const std::string& code, const char* name = "row") {
        if (!owner_) owner_ = LoadedOwner();
        IKVTEntity* e = New<CItemRec>();
        e->put_ParentNoAddRef(owner_);
        EXPECT_EQ(e->InitEmpty(), S_OK);
        EXPECT_EQ(e->put_Field(B("code"), B(code.c_str())), S_OK);
        EXPECT_EQ(e->put_Field(B("name"), B(name)), S_OK);
        made_.push_back(e);
        return e;
    }
    // Saves the records with a RowBatch; the error text of a failure, "" when it saved.
    std::string SaveInBatch(const std::vector<IKVTEntity*>& rows) {
        vosk::voskole::RowBatch batch;
        for (IKVTEntity* e : rows) EXPECT_EQ(batch.Add(e), S_OK);
        try {
            batch.Save(dsn_.c_str());
        } catch (CDBException* e) {
            std::string text = e->m_strError.GetString();
            e->Delete();
            return text.empty() ? "(no text)" : text;
        }
        return "";
    }
    // Saves the records the way batches were written before: their statements written out, run as
    // one text; the error text of a failure, "" when it saved.
    std::string SaveAsText(const std::vector<IKVTEntity*>& rows) {
        std::string text = "BEGIN TRAN\n";
        for (IKVTEntity* e : rows) {
            BSTR sql = nullptr;
            EXPECT_EQ(e->get_SaveChangesSQLString(&sql), S_OK);
            text += Take(sql) + "\n";
        }
        text += "COMMIT TRAN\n";
        try {
            vosk::voskole::Database(dsn_.c_str()).ExecuteSQL(text.c_str());
        } catch (CDBException* e) {
            std::string message = e->m_strError.GetString();
            e->Delete();
            return message;
        }
        for (IKVTEntity* e : rows) e->put_IsDirty(0);
        return "";
    }
    std::vector<std::vector<Value>> Rows(const std::string& sql) {
        return vosk::voskole::Database(dsn_.c_str()).GetConnection()->Execute(sql).resultSets.at(0).rows;
    }
    static bool IsNew(IKVTEntity* e) {
        LONG isNew = 0;
        e->get_IsNewObject(&isNew);
        return isNew != 0;
    }

    IKVTEntity* owner_ = nullptr;
    std::vector<IKVTEntity*> made_;
};

TEST_F(RowBatchTest, StoresWhatTheWrittenOutStatementsStored) {
    struct Case {
        const char* name;
        double amount, hours;
        LONG qty;
        bool active;
        double startDate;  // 0: left empty
    } cases[] = {
        {"O'Neil", 0.1 + 0.2, 1.0 / 3, 3, true, 45322.0},
        {"; DROP TABLE TItem --", 1.0 / 3, 1e-7, -2, false, 45322.75},
        {"?", 5, 0.1 + 0.2, 0, true, 0},
        {"''", -0.5, 2.0 / 3, 2147483647, false, 36526.5},
        {"", 12345678.905, -1234.5678901234567, 1, true, 2.0},
        {"cents", 1234.56, -8.25, 40, false, 45000.0},
        {"large", 9876543210.98, 123456789012.34, 7, true, 45001.0},
        {"whole", -0.0, 1e12, 5, true, 45002.0},
    };
    std::vector<IKVTEntity*> asText, inBatch;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (auto* list : {&asText, &inBatch}) {
            IKVTEntity* e = NewItem((list == &asText ? "T-" : "B-") + std::to_string(i), c.name);
            e->put_FieldDouble(B("amount"), c.amount);
            e->put_FieldDouble(B("hours"), c.hours);
            e->put_FieldLong(B("qty"), c.qty);
            e->put_FieldBool(B("active"), c.active ? 1 : 0);
            if (c.startDate != 0) e->put_FieldDate(B("startDate"), c.startDate);
            list->push_back(e);
        }
    }
    ASSERT_EQ(SaveAsText(asText), "");
    ASSERT_EQ(SaveInBatch(inBatch), "");

    const std::string columns = "co, ID, name, amount, hours, qty, active, startDate, endDate, refId";
    auto text = Rows("SELECT " + columns + " FROM TItem WHERE code LIKE 'T-%' ORDER BY code");
    auto batch = Rows("SELECT " + columns + " FROM TItem WHERE code LIKE 'B-%' ORDER BY code");
    ASSERT_EQ(text.size(), std::size(cases));
    ASSERT_EQ(batch.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        for (std::size_t c = 0; c < text[i].size(); ++c)
            EXPECT_TRUE(batch[i][c] == text[i][c])
                << "row " << i << " column " << c << ": " << batch[i][c].AsText() << " vs " << text[i][c].AsText();

    // Each row has the GUID its record holds.
    for (IKVTEntity* e : inBatch) {
        const std::string guid = Text(e, "GUIDFIELD");
        EXPECT_EQ(guid.size(), 36u);
        EXPECT_EQ(Query("SELECT code FROM TItem WHERE GUIDFIELD = '" + guid + "'"), Text(e, "code"));
    }
}

// Rows given as values, with no record object, store what records of the same values store: a
// null leaves its column out, figures are written as the records' batch writes them, one statement
// text serves rows giving the same columns and another is made for rows giving others.
TEST_F(RowBatchTest, RowsGivenAsValuesStoreWhatTheirRecordsStore) {
    struct Case {
        const char* name;
        double amount, hours;
        double startDate;  // 0: none
    } cases[] = {{"O'Neil", 0.1 + 0.2, 1.0 / 3, 45322.75}, {"", 5, -0.0, 0}, {"cents", 12345678.905, 1e12, 2.0},
                 {"?", -1234.5678901234567, 0, 0}};
    std::vector<IKVTEntity*> records;
    vosk::voskole::RowBatch values;
    static const char* const kColumns[] = {"co", "ID", "code", "name", "amount", "hours", "qty", "startDate", "GUIDFIELD"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        IKVTEntity* e = NewItem("R-" + std::to_string(i), c.name);
        e->put_FieldDouble(B("amount"), c.amount);
        e->put_FieldDouble(B("hours"), c.hours);
        if (c.startDate != 0) e->put_FieldDate(B("startDate"), c.startDate);
        records.push_back(e);
        values.AddValues("TItem", kColumns,
                         {Value::Text(Text(e, "co")), Value::Text(Text(e, "ID")), Value::Text("V-" + std::to_string(i)),
                          Value::Text(c.name), Value::Double(c.amount), Value::Double(c.hours), Value::Null(),
                          c.startDate != 0 ? Value::FromOleDate(c.startDate) : Value::Null(),
                          Value::Text("V-GUID-" + std::to_string(i))});
    }
    ASSERT_EQ(SaveInBatch(records), "");
    const std::uint64_t writes = vosk::voskole::TableWriteCount("TItem");
    values.Save(dsn_.c_str());
    EXPECT_EQ(vosk::voskole::TableWriteCount("TItem"), writes + 1);

    const std::string columns = "co, ID, name, amount, hours, qty, active, startDate, endDate, refId";
    auto fromRecords = Rows("SELECT " + columns + " FROM TItem WHERE code LIKE 'R-%' ORDER BY code");
    auto fromValues = Rows("SELECT " + columns + " FROM TItem WHERE code LIKE 'V-%' ORDER BY code");
    ASSERT_EQ(fromRecords.size(), std::size(cases));
    ASSERT_EQ(fromValues.size(), fromRecords.size());
    for (std::size_t i = 0; i < fromRecords.size(); ++i)
        for (std::size_t c = 0; c < fromRecords[i].size(); ++c)
            EXPECT_TRUE(fromValues[i][c] == fromRecords[i][c]) << "row " << i << " column " << c << ": "
                                                                << fromValues[i][c].AsText() << " vs "
                                                                << fromRecords[i][c].AsText();
    EXPECT_EQ(Query("SELECT code FROM TItem WHERE GUIDFIELD = 'V-GUID-2'"), "V-2");
}

// Texts went through the 8-bit code page when the statements were written out, which turned any
// character it lacks into '?'; the batch stores them as they are.
TEST_F(RowBatchTest, TextsOutsideTheCodePageAreStoredAsTheyAre) {
    IKVTEntity* e = NewItem("U1");
    const std::u16string name = u"Łódź \u20AC \u65E5\u672C";
    BSTR b = SysAllocString(name.c_str());
    ASSERT_EQ(e->put_Field(B("name"), b), S_OK);
    SysFreeString(b);
    ASSERT_EQ(SaveInBatch({e}), "");
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE code = 'U1'"), "Łódź € 日本");
}

TEST_F(RowBatchTest, SavedRowsAreTheFrameworksOwnWriteAndStoredRecords) {
    IKVTEntity* a = NewItem("N1", "first");
    IKVTEntity* b = NewItem("N2", "second");
    const std::uint64_t writes = vosk::voskole::TableWriteCount("TItem");
    const std::uint64_t outside = vosk::voskole::OutsideChangeCount(dsn_.c_str());
    ASSERT_EQ(SaveInBatch({a, b}), "");
    EXPECT_GT(vosk::voskole::TableWriteCount("TItem"), writes);
    EXPECT_EQ(vosk::voskole::OutsideChangeCount(dsn_.c_str()), outside);
    EXPECT_FALSE(IsNew(a));
    EXPECT_FALSE(IsNew(b));
    LONG dirty = 1;
    ASSERT_EQ(a->get_IsDirty(&dirty), S_OK);
    EXPECT_EQ(dirty, 0);

    // A later save updates the stored row rather than inserting it again.
    ASSERT_EQ(a->put_Field(B("name"), B("first, renamed")), S_OK);
    ASSERT_EQ(a->SaveChanges(), S_OK) << LastError(a);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE code = 'N1'"), "1");
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE code = 'N1'"), "first, renamed");

    // A stored record with nothing changed has nothing to add.
    vosk::voskole::RowBatch again;
    EXPECT_EQ(again.Add(b), S_FALSE);
    EXPECT_TRUE(again.Empty());
}

TEST_F(RowBatchTest, AFailingRowLeavesNothingOfTheBatchAndTheRecordsNew) {
    auto batchOf = [&](const char* prefix) {
        std::vector<IKVTEntity*> rows{NewItem(std::string(prefix) + "1"), NewItem(std::string(prefix) + "2"),
                                      NewItem(std::string(prefix) + "3")};
        rows[2]->put_Field(B("GUIDFIELD"), B("I-1"));  // the key of a stored row
        return rows;
    };
    // The error is the database's, as the written-out batch reported it.
    const std::string expected = SaveAsText(batchOf("T"));
    ASSERT_NE(expected, "");
    std::vector<IKVTEntity*> rows = batchOf("F");
    EXPECT_EQ(SaveInBatch(rows), expected);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE code LIKE 'F%'"), "0");
    for (IKVTEntity* e : rows) EXPECT_TRUE(IsNew(e));

    // Inside the caller's transaction: the batch's own rows go, the caller's work stays and its
    // transaction stays open.
    CKVTDatabase& db = vosk::voskole::Database(dsn_.c_str());
    db.BeginTrans();
    Exec("UPDATE TItem SET name = 'caller' WHERE GUIDFIELD = 'I-2'");
    EXPECT_EQ(SaveInBatch(rows), expected);
    EXPECT_EQ(db.GetConnection()->TransactionCount(), 1);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE code LIKE 'F%'"), "0");
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-2'"), "caller");
    // Mended, the rows go in with the caller's commit, once.
    rows[2]->put_Field(B("GUIDFIELD"), B("F-3"));
    EXPECT_EQ(SaveInBatch(rows), "");
    db.CommitTrans();
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE code LIKE 'F%'"), "3");
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-2'"), "caller");
    for (IKVTEntity* e : rows) EXPECT_FALSE(IsNew(e));
}

// A batch of many rows, of two shapes of fields given and interleaved in runs (on a server the
// rows of one shape in a run go as multi-row inserts, each of at most 2,000 values): every row
// stored once, with its own values, and a failing row late in the batch takes back all of it.
TEST_F(RowBatchTest, AManyRowBatchStoresEachRowOnceWithItsValues) {
    std::vector<IKVTEntity*> rows;
    for (int i = 0; i < 700; ++i) {
        IKVTEntity* e = NewItem("M-" + std::to_string(1000 + i), i % 7 == 0 ? "O'Neil" : "row");
        e->put_FieldLong(B("qty"), i);
        e->put_FieldDouble(B("amount"), i % 2 ? i + 0.25 : i);
        if ((i / 50) % 2 == 0) e->put_FieldDate(B("startDate"), 45322.0 + i);
        rows.push_back(e);
    }
    ASSERT_EQ(SaveInBatch(rows), "");
    auto stored = Rows("SELECT code, name, qty, amount, startDate FROM TItem WHERE code LIKE 'M-%' ORDER BY code");
    ASSERT_EQ(stored.size(), rows.size());
    for (int i = 0; i < 700; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored[i][0].AsText(), "M-" + std::to_string(1000 + i));
        EXPECT_EQ(stored[i][1].AsText(), i % 7 == 0 ? "O'Neil" : "row");
        EXPECT_EQ(stored[i][2].AsInteger(), i);
        EXPECT_EQ(stored[i][3].AsDouble(), i % 2 ? i + 0.25 : i);
        EXPECT_EQ(stored[i][4].IsNull(), (i / 50) % 2 != 0);
    }
    for (IKVTEntity* e : rows) EXPECT_FALSE(IsNew(e));

    std::vector<IKVTEntity*> failing;
    for (int i = 0; i < 400; ++i) failing.push_back(NewItem("Z-" + std::to_string(1000 + i)));
    failing[390]->put_Field(B("GUIDFIELD"), B("I-1"));  // the key of a stored row
    EXPECT_NE(SaveInBatch(failing), "");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE code LIKE 'Z-%'"), "0");
    for (IKVTEntity* e : failing) EXPECT_TRUE(IsNew(e));
}

// Rows of one table giving different columns, one after another (on a server they go as one
// insert over all their columns): a row that left a column out has the column's default, one that
// gave it has its own value, and a repeated key among them takes back the whole batch with the
// error its own insert reports.
TEST_F(RowBatchTest, RowsGivingDifferentColumnsTakeTheDefaultsOfTheColumnsLeftOut) {
    Exec("CREATE TABLE TDefaulted (GUIDFIELD varchar(36) PRIMARY KEY, label varchar(10), "
         "flag int NOT NULL DEFAULT 7, note varchar(10) DEFAULT 'none', amount decimal(12,2))");
    static const char* const kColumns[] = {"GUIDFIELD", "label", "flag", "note", "amount"};
    struct Case {
        const char* key;
        const char* label;  // null: left out
        int flag;           // -1: left out
        const char* note;   // null: left out
        double amount;      // -1: left out
        const char* stored;  // label|flag|note|amount as stored
    } cases[] = {
        {"D-1", "a", 1, "x", 1.25, "a|1|x|1.25"},
        {"D-2", "b", -1, nullptr, -1, "b|7|none|"},
        {"D-3", nullptr, 0, nullptr, 2.5, "|0|none|2.5"},
        {"D-4", "d", 1, "y", 3, "d|1|y|3"},
        {"D-5", "e", -1, "z", -1, "e|7|z|"},
        {"D-6", "f", -1, nullptr, -1, "f|7|none|"},
    };
    auto add = [&](vosk::voskole::RowBatch& batch, const Case& c, const char* key) {
        batch.AddValues("TDefaulted", kColumns,
                        {Value::Text(key), c.label ? Value::Text(c.label) : Value::Null(),
                         c.flag >= 0 ? Value::Integer(c.flag) : Value::Null(), c.note ? Value::Text(c.note) : Value::Null(),
                         c.amount >= 0 ? Value::Double(c.amount) : Value::Null()});
    };
    vosk::voskole::RowBatch batch;
    for (const Case& c : cases) add(batch, c, c.key);
    batch.Save(dsn_.c_str());
    auto stored = Rows("SELECT GUIDFIELD, label, flag, note, amount FROM TDefaulted ORDER BY GUIDFIELD");
    ASSERT_EQ(stored.size(), std::size(cases));
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(cases[i].key);
        EXPECT_EQ(stored[i][0].AsText(), cases[i].key);
        EXPECT_EQ(stored[i][1].AsText() + "|" + stored[i][2].AsText() + "|" + stored[i][3].AsText() + "|" +
                      stored[i][4].AsText(),
                  cases[i].stored);
    }

    // The error of a repeated key alone, then among rows of other columns.
    auto saveError = [&](vosk::voskole::RowBatch& b) -> std::string {
        try {
            b.Save(dsn_.c_str());
        } catch (CDBException* e) {
            std::string text = e->m_strError.GetString();
            e->Delete();
            return text;
        }
        return "";
    };
    vosk::voskole::RowBatch alone;
    add(alone, cases[1], "D-4");
    const std::string expected = saveError(alone);
    ASSERT_NE(expected, "");
    vosk::voskole::RowBatch mixed;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string key = i == 4 ? "D-4" : "N-" + std::to_string(i);
        add(mixed, cases[i], key.c_str());
    }
    EXPECT_EQ(saveError(mixed), expected);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TDefaulted"), std::to_string(std::size(cases)));
}

TEST_F(RowBatchTest, ANumberThatIsNotFiniteFailsTheBatch) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        IKVTEntity* good = NewItem("G" + std::to_string(made_.size()));
        IKVTEntity* e = NewItem("X" + std::to_string(made_.size()));
        ASSERT_EQ(e->put_FieldDouble(B("hours"), bad), S_OK);
        EXPECT_NE(SaveInBatch({good, e}), "");
        EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE code LIKE 'G%' OR code LIKE 'X%'"), "0");
        EXPECT_TRUE(IsNew(good));

        // The same among rows given as values, the number after a column left out.
        static const char* const kColumns[] = {"co", "ID", "code", "qty", "hours", "GUIDFIELD"};
        vosk::voskole::RowBatch values;
        values.AddValues("TItem", kColumns,
                         {Value::Text("C1"), Value::Text("E1"), Value::Text("VG"), Value::Null(), Value::Double(2.5),
                          Value::Text("VG-GUID")});
        values.AddValues("TItem", kColumns,
                         {Value::Text("C1"), Value::Text("E1"), Value::Text("VX"), Value::Null(), Value::Double(bad),
                          Value::Text("VX-GUID")});
        std::string error;
        try {
            values.Save(dsn_.c_str());
        } catch (CDBException* x) {
            error = x->m_strError.GetString();
            x->Delete();
        }
        EXPECT_EQ(error, "A number that is not finite cannot be saved.");
        EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE code LIKE 'V%'"), "0");
    }
}

// A record numbered by the database: its identity column is an integer the insert assigns.
class CNumberedRow : public CKVTEntityBase {
public:
    CNumberedRow() {
        TableName = "TNumbered";
        KeyFieldName = "n";
        GuidColumnName = "n";
    }
};

TEST_F(RowBatchTest, RowsNumberedByTheDatabaseTakeTheirNumbers) {
    Exec("CREATE TABLE TNumbered (n int IDENTITY(1,1) PRIMARY KEY, label varchar(10))");
    Exec("INSERT INTO TNumbered (label) VALUES ('before')");
    std::vector<IKVTEntity*> rows;
    for (const char* label : {"one", "two"}) {
        IKVTEntity* e = New<CNumberedRow>();
        made_.push_back(e);
        ASSERT_EQ(e->InitEmpty(), S_OK);
        e->put_Field(B("label"), B(label));
        rows.push_back(e);
    }
    ASSERT_EQ(SaveInBatch(rows), "");
    EXPECT_EQ(Text(rows[0], "n"), "2");
    EXPECT_EQ(Text(rows[1], "n"), "3");
    // The number identifies the row for later saves.
    rows[1]->put_Field(B("label"), B("two, again"));
    ASSERT_EQ(rows[1]->SaveChanges(), S_OK) << LastError(rows[1]);
    EXPECT_EQ(Query("SELECT label FROM TNumbered WHERE n = 3"), "two, again");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TNumbered"), "3");
}

}  // namespace
}  // namespace voskole_test
