// The entity base class: loading, fields by name, saving only what changed, new records and
// their GUIDs, abandoning, copying, deleting, validation and the class's field definitions.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "outside/voskole/entitypart.h"
#include "outside/voskole/newrecords.h"
#include "platform/com/codepage.h"
#include "platform/com/errorinfo.h"
#include "platform/sql/unread.h"
#include "tests/outside/voskole/fixture.h"

namespace voskole_test {
namespace {

TEST_F(VoskOleTest, LoadChangeByNameSaveOnlyChangedColumnsAndReload) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "B2");
    EXPECT_EQ(Text(e, "NAME"), "Beta");
    EXPECT_EQ(Text(e, "Amount"), "20.5");

    // Another writer changes a column this object does not touch; the save must leave it.
    Exec("UPDATE TItem SET hours = 7 WHERE GUIDFIELD = 'I-1'");
    ASSERT_EQ(e->put_Field(B("nAmE"), B("Beta two")), S_OK);
    LONG dirty = -1;
    e->get_IsDirtyField(B("name"), &dirty);
    EXPECT_EQ(dirty, 1);
    e->get_IsDirtyField(B("amount"), &dirty);
    EXPECT_EQ(dirty, 0);

    BSTR sql = nullptr;
    ASSERT_EQ(e->get_SaveChangesSQLString(&sql), S_OK);
    EXPECT_EQ(Take(sql), "UPDATE TItem SET name = 'Beta two' WHERE GUIDFIELD = 'I-1'");
    // Showing the statement ran nothing.
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-1'"), "Beta");

    ASSERT_EQ(e->SaveChanges(), S_OK);
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-1'"), "Beta two");
    EXPECT_EQ(Query("SELECT hours FROM TItem WHERE GUIDFIELD = 'I-1'"), "7");
    e->get_IsDirtyField(B("name"), &dirty);
    EXPECT_EQ(dirty, 0);
    LONG any = -1;
    e->get_IsDirty(&any);
    EXPECT_EQ(any, 0);

    IKVTEntity* again = LoadedItem(owner, "b2");  // keys compare without letter case, as the database does
    EXPECT_EQ(Text(again, "name"), "Beta two");
    EXPECT_EQ(Text(again, "hours"), "7");
    again->Release();
    e->Release();
    owner->Release();
}

TEST_F(VoskOleTest, LoadTakesTheParentFieldsFromTheParent) {
    IKVTEntity* other = LoadedOwner("E2");
    IKVTEntity* e = LoadedItem(other, "A1");  // A1 exists under both owners
    EXPECT_EQ(Text(e, "name"), "Other");
    e->Release();
    other->Release();
}

TEST_F(VoskOleTest, LoadOfAMissingKeyGivesANewRecordWithThatKey) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = New<CItemRec>();
    e->put_ParentNoAddRef(owner);
    EXPECT_EQ(e->Load(B("ZZ"), 0), S_FALSE);
    LONG isNew = 0;
    e->get_IsNewObject(&isNew);
    EXPECT_EQ(isNew, 1);
    EXPECT_EQ(Text(e, "code"), "ZZ");
    EXPECT_EQ(Text(e, "co"), "C1");
    EXPECT_EQ(LastError(e), "Record not found.");
    e->Release();
    owner->Release();
}

TEST_F(VoskOleTest, NewRecordInsertsWithANewGuidAndItsParentFields) {
    vosk::kvtmisc::SetGuidSource([] { return MakeGuid("11111111-2222-3333-4444-555555555555"); });
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = New<CItemRec>();
    e->put_ParentNoAddRef(owner);
    ASSERT_EQ(e->InitEmpty(), S_OK);
    EXPECT_EQ(Text(e, "amount"), "1");  // the class's default
    e->put_Field(B("code"), B("D4"));
    e->put_Field(B("name"), B("Delta"));

    BSTR sql = nullptr;
    ASSERT_EQ(e->get_SaveChangesSQLString(&sql), S_OK);
    EXPECT_EQ(
        Take(sql),
        "INSERT INTO TItem (co, ID, code, name, amount, GUIDFIELD) VALUES ('C1', 'E1', 'D4', 'Delta', 1, "
        "'11111111-2222-3333-4444-555555555555')");
    ASSERT_EQ(e->SaveChanges(), S_OK);
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = '11111111-2222-3333-4444-555555555555'"),
              "Delta");
    EXPECT_EQ(Query("SELECT ID FROM TItem WHERE code = 'D4'"), "E1");
    LONG isNew = 1;
    e->get_IsNewObject(&isNew);
    EXPECT_EQ(isNew, 0);
    VARIANT id;
    ASSERT_EQ(e->get_IdentityFieldValue(&id), S_OK);
    ASSERT_EQ(id.vt, VT_BSTR);
    EXPECT_EQ(vosk::BstrToAnsi(id.bstrVal), "11111111-2222-3333-4444-555555555555");
    VariantClear(&id);
    e->Release();
    owner->Release();
}

// A batch writer runs the insert texts itself and then marks the records clean.
TEST_F(VoskOleTest, ARecordWrittenByItsOwnStatementIsStoredOnceMarkedClean) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = New<CItemRec>();
    e->put_ParentNoAddRef(owner);
    e->InitEmpty();
    e->put_Field(B("code"), B("Q1"));
    e->put_Field(B("name"), B("Batch"));
    BSTR sql = nullptr;
    ASSERT_EQ(e->get_SaveChangesSQLString(&sql), S_OK);
    Exec("BEGIN TRAN\n" + Take(sql) + "\nCOMMIT TRAN\n");
    ASSERT_EQ(e->put_IsDirty(0), S_OK);
    LONG isNew = 1;
    e->get_IsNewObject(&isNew);
    EXPECT_EQ(isNew, 0);
    e->put_Field(B("name"), B("Batch 2"));
    ASSERT_EQ(e->SaveChanges(), S_OK);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE code = 'Q1'"), "1");
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE code = 'Q1'"), "Batch 2");
    e->Release();
    owner->Release();
}

TEST_F(VoskOleTest, AbandonEditsRestoresTheLoadedValues) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "A1");
    e->put_Field(B("name"), B("changed"));
    e->put_FieldDouble(B("amount"), 55);
    ASSERT_EQ(e->AbandonEdits(), S_OK);
    EXPECT_EQ(Text(e, "name"), "Alpha");
    EXPECT_EQ(Text(e, "amount"), "10");
    LONG dirty = -1;
    e->get_IsDirty(&dirty);
    EXPECT_EQ(dirty, 0);
    // A value changed and changed back is not a change.
    e->put_Field(B("name"), B("x"));
    e->put_Field(B("name"), B("Alpha"));
    e->get_IsDirtyField(B("name"), &dirty);
    EXPECT_EQ(dirty, 0);
    e->Release();
    owner->Release();
}

TEST_F(VoskOleTest, CloneWithNewIdIsANewRecordCloneWithoutKeepsTheIdentity) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "B2");

    IKVTEntity* same = nullptr;
    ASSERT_EQ(e->Clone(0, &same), S_OK);
    EXPECT_EQ(Text(same, "GUIDFIELD"), "I-1");
    LONG isNew = -1;
    same->get_IsNewObject(&isNew);
    EXPECT_EQ(isNew, 0);
    same->Release();

    IKVTEntity* copy = nullptr;
    ASSERT_EQ(e->Clone(1, &copy), S_OK);
    copy->get_IsNewObject(&isNew);
    EXPECT_EQ(isNew, 1);
    EXPECT_EQ(Text(copy, "GUIDFIELD"), "");
    EXPECT_EQ(Text(copy, "name"), "Beta");
    copy->put_Field(B("code"), B("B3"));
    ASSERT_EQ(copy->SaveChanges(), S_OK);
    std::string guid = Text(copy, "GUIDFIELD");
    EXPECT_EQ(guid.size(), 36u);
    EXPECT_NE(guid, "I-1");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE name = 'Beta'"), "2");
    IKVTEntity* parent = nullptr;
    copy->get_Parent(&parent);
    EXPECT_EQ(parent, owner);
    parent->Release();
    copy->Release();
    e->Release();
    owner->Release();
}

// A clone shares its original's loaded row: a save of either keeps its own edits without
// touching what the other holds as loaded.
TEST_F(VoskOleTest, AClonesSaveLeavesItsOriginalsLoadedRowAsItWas) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "B2");
    IKVTEntity* same = nullptr;
    ASSERT_EQ(e->Clone(0, &same), S_OK);
    ASSERT_EQ(same->put_Field(B("name"), B("Gamma")), S_OK);
    ASSERT_EQ(same->SaveChanges(), S_OK) << LastErrorExtended(same);
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE code = 'B2'"), "Gamma");
    EXPECT_EQ(Text(e, "name"), "Beta");
    // The original still holds "Beta" as loaded: putting it back is no change, another is one.
    LONG dirty = -1;
    e->put_Field(B("name"), B("Delta"));
    e->put_Field(B("name"), B("Beta"));
    e->get_IsDirtyField(B("name"), &dirty);
    EXPECT_EQ(dirty, 0);
    // And the original's save keeps its own edit without reaching the clone.
    e->put_Field(B("name"), B("Epsilon"));
    ASSERT_EQ(e->SaveChanges(), S_OK) << LastErrorExtended(e);
    EXPECT_EQ(Text(same, "name"), "Gamma");
    same->put_Field(B("name"), B("Gamma"));
    same->get_IsDirtyField(B("name"), &dirty);
    EXPECT_EQ(dirty, 0);
    same->Release();
    e->Release();
    owner->Release();
}

// A record made new keeps the values it holds as values to write, every one not NULL marked
// changed, while a clone sharing its row keeps that row as loaded; abandoning the new record's
// edits leaves it without values, as nothing of it is stored.
TEST_F(VoskOleTest, ARecordMadeNewWritesItsValuesAndLeavesASharingClonesRowAsLoaded) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "B2");
    IKVTEntity* same = nullptr;
    ASSERT_EQ(e->Clone(0, &same), S_OK);
    ASSERT_EQ(e->put_Field(B("name"), B("Beta new")), S_OK);
    ASSERT_EQ(e->put_Field(B("refId"), B("")), S_OK);
    ASSERT_EQ(e->ForceNewObject(), S_OK);

    LONG flag = -1;
    e->get_IsNewObject(&flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(Text(e, "name"), "Beta new");
    EXPECT_EQ(Text(e, "code"), "B2");
    struct Case {
        const char* field;
        LONG dirty;
    };
    for (const Case& c : {Case{"code", 1}, Case{"name", 1}, Case{"hours", 1}, Case{"endDate", 0}, Case{"refId", 0}}) {
        e->get_IsDirtyField(B(c.field), &flag);
        EXPECT_EQ(flag, c.dirty) << c.field;
    }
    ASSERT_EQ(e->put_Field(B("code"), B("B9")), S_OK);
    ASSERT_EQ(e->put_Field(B("GUIDFIELD"), B("I-9")), S_OK);
    ASSERT_EQ(e->SaveChanges(), S_OK) << LastErrorExtended(e);
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-9'"), "Beta new");
    EXPECT_EQ(Query("SELECT hours FROM TItem WHERE GUIDFIELD = 'I-9'"), "1.5");
    EXPECT_EQ(Query("SELECT qty FROM TItem WHERE GUIDFIELD = 'I-9'"), "3");
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-1'"), "Beta");

    // The clone still holds the row as loaded: putting its value back is no change.
    EXPECT_EQ(Text(same, "name"), "Beta");
    same->put_Field(B("name"), B("Delta"));
    same->put_Field(B("name"), B("Beta"));
    same->get_IsDirtyField(B("name"), &flag);
    EXPECT_EQ(flag, 0);

    IKVTEntity* other = LoadedItem(owner, "A1");
    ASSERT_EQ(other->ForceNewObject(), S_OK);
    ASSERT_EQ(other->AbandonEdits(), S_OK);
    EXPECT_EQ(Text(other, "name"), "");
    EXPECT_EQ(Text(other, "code"), "");
    other->Release();
    same->Release();
    e->Release();
    owner->Release();
}

// A new record held as one row (HoldAsRow) reads, marks and saves as before, and the records
// given its values (CopyValues) save as its clones would: the row they share is never changed
// in place, so a change of one, abandoned edits included, reaches neither the others nor it.
TEST_F(VoskOleTest, RecordsGivenAHeldRowsValuesSaveAsItsClonesAndChangeAlone) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* first = New<CItemRec>();
    first->put_ParentNoAddRef(owner);
    ASSERT_EQ(first->InitEmpty(), S_OK);
    ASSERT_EQ(first->put_Field(B("code"), B("N1")), S_OK);
    ASSERT_EQ(first->put_Field(B("name"), B("New")), S_OK);
    ASSERT_EQ(first->put_FieldDouble(B("hours"), 2.5), S_OK);
    CKVTEntityBase* pattern = vosk::voskole::EntityPart(first);
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(vosk::voskole::HoldAsRow(*pattern), S_OK);
    LONG flag = -1;
    first->get_IsNewObject(&flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(Text(first, "name"), "New");
    EXPECT_EQ(Text(first, "co"), "C1");
    struct Case {
        const char* field;
        LONG dirty;
    };
    for (const Case& c : {Case{"code", 1}, Case{"name", 1}, Case{"hours", 1}, Case{"amount", 1}, Case{"co", 1},
                          Case{"endDate", 0}, Case{"GUIDFIELD", 0}}) {
        first->get_IsDirtyField(B(c.field), &flag);
        EXPECT_EQ(flag, c.dirty) << c.field;
    }

    auto copyOf = [&](const char* code) {
        IKVTEntity* e = New<CItemRec>();
        CKVTEntityBase* part = vosk::voskole::EntityPart(e);
        part->CheckInitialized();
        part->m_pParent = owner;
        EXPECT_EQ(vosk::voskole::CopyValues(*part, *pattern), S_OK);
        EXPECT_EQ(e->put_Field(B("code"), B(code)), S_OK);
        EXPECT_EQ(e->put_Field(B("GUIDFIELD"), B((std::string("I-") + code).c_str())), S_OK);
        return e;
    };
    IKVTEntity* a = copyOf("N2");
    IKVTEntity* b = copyOf("N3");
    IKVTEntity* clone = nullptr;
    ASSERT_EQ(first->Clone(0, &clone), S_OK);
    ASSERT_EQ(clone->put_Field(B("code"), B("N2")), S_OK);
    ASSERT_EQ(clone->put_Field(B("GUIDFIELD"), B("I-N2")), S_OK);
    BSTR copySql = nullptr, cloneSql = nullptr;
    ASSERT_EQ(a->get_SaveChangesSQLString(&copySql), S_OK);
    ASSERT_EQ(clone->get_SaveChangesSQLString(&cloneSql), S_OK);
    EXPECT_EQ(Take(copySql), Take(cloneSql));

    ASSERT_EQ(b->put_Field(B("name"), B("Other")), S_OK);
    ASSERT_EQ(a->AbandonEdits(), S_OK);
    EXPECT_EQ(Text(a, "name"), "");
    EXPECT_EQ(Text(first, "name"), "New");
    EXPECT_EQ(Text(b, "code"), "N3");
    ASSERT_EQ(b->SaveChanges(), S_OK) << LastErrorExtended(b);
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-N3'"), "Other");
    EXPECT_EQ(Query("SELECT hours FROM TItem WHERE GUIDFIELD = 'I-N3'"), "2.5");
    EXPECT_EQ(Query("SELECT amount FROM TItem WHERE GUIDFIELD = 'I-N3'"), "1");
    b->get_IsNewObject(&flag);
    EXPECT_EQ(flag, 0);
    first->get_IsNewObject(&flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(Text(first, "code"), "N1");

    // Only records set up for one class's fields share values.
    EXPECT_EQ(vosk::voskole::CopyValues(*vosk::voskole::EntityPart(owner), *pattern), E_INVALIDARG);
    clone->Release();
    b->Release();
    a->Release();
    first->Release();
    owner->Release();
}

TEST_F(VoskOleTest, DeleteRemovesTheRowAndASecondSaveInsertsItAgain) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "C3");
    ASSERT_EQ(e->Delete(), S_OK);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE GUIDFIELD = 'I-3'"), "0");
    LONG isNew = 0;
    e->get_IsNewObject(&isNew);
    EXPECT_EQ(isNew, 1);
    ASSERT_EQ(e->SaveChanges(), S_OK);
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-3'"), "Gamma");
    e->Release();
    owner->Release();
}

TEST_F(VoskOleTest, SavingARowThatVanishedFailsInsteadOfReportingSuccess) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "C3");
    Exec("DELETE FROM TItem WHERE GUIDFIELD = 'I-3'");
    e->put_Field(B("name"), B("lost"));
    EXPECT_EQ(e->SaveChanges(), E_FAIL);
    EXPECT_EQ(LastError(e), "The record to update no longer exists.");
    LONG dirty = 0;
    e->get_IsDirtyField(B("name"), &dirty);
    EXPECT_EQ(dirty, 1);  // the edit is kept
    EXPECT_EQ(e->Refresh(), E_FAIL);
    e->Release();
    owner->Release();
}

// Inside a transaction whose caller reads nothing of its writes (a paycheck's commit), a server
// answers the update later: the save reports success, and the transaction's commit fails with the
// same complaint instead, storing nothing of it; on a file the save fails at once.
TEST_F(VoskOleTest, AVanishedRowSavedUnreadFailsTheTransactionsCommit) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* kept = LoadedItem(owner, "B2");
    IKVTEntity* gone = LoadedItem(owner, "C3");
    Exec("DELETE FROM TItem WHERE GUIDFIELD = 'I-3'");
    CKVTDatabase& db = vosk::voskole::Database(dsn_.c_str());
    db.BeginTrans();
    std::string commitFailure;
    {
        vosk::sql::UnreadWrites unread(db.GetConnection());
        kept->put_Field(B("name"), B("saved"));
        ASSERT_EQ(kept->SaveChanges(), S_OK) << LastErrorExtended(kept);
        gone->put_Field(B("name"), B("lost"));
        const HRESULT saved = gone->SaveChanges();
        if (vosk::fixtures::ServerBackend()) {
            EXPECT_EQ(saved, S_OK);
            try {
                db.CommitTrans();
            } catch (CDBException* e) {
                commitFailure = e->m_strError.GetString();
                e->Delete();
            }
        } else {
            EXPECT_EQ(saved, E_FAIL);
            EXPECT_EQ(LastError(gone), "The record to update no longer exists.");
        }
    }
    if (vosk::fixtures::ServerBackend()) {
        EXPECT_NE(commitFailure.find("The record to update no longer exists (TItem)."), std::string::npos) << commitFailure;
    }
    db.Rollback();
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-1'"), "Beta");
    kept->Release();
    gone->Release();
    owner->Release();
}

TEST_F(VoskOleTest, TypedFieldsConvertBothWays) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "B2");
    double d = 0;
    ASSERT_EQ(e->get_FieldDouble(B("AMOUNT"), &d), S_OK);
    EXPECT_DOUBLE_EQ(d, 20.5);
    LONG n = 0;
    ASSERT_EQ(e->get_FieldLong(B("qty"), &n), S_OK);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(e->get_FieldDouble(B("code"), &d), DISP_E_TYPEMISMATCH);  // "B2" is no number
    DATE date = 0;
    ASSERT_EQ(e->get_FieldDate(B("startDate"), &date), S_OK);
    EXPECT_DOUBLE_EQ(date, 45292);  // 2024-01-01
    ASSERT_EQ(e->get_FieldDate(B("endDate"), &date), S_OK);
    EXPECT_DOUBLE_EQ(date, 0);  // NULL reads as no date
    LONG isNull = 0;
    e->get_IsFieldNull(B("endDate"), &isNull);
    EXPECT_EQ(isNull, 1);

    // Flags read back as exactly 0 or 1 whatever was put.
    ASSERT_EQ(e->put_FieldBool(B("active"), 5), S_OK);
    LONG flag = 0;
    e->get_FieldBool(B("active"), &flag);
    EXPECT_EQ(flag, 1);

    // Decimal columns keep their scale, rounding half away from zero; float columns keep all.
    ASSERT_EQ(e->put_FieldDouble(B("amount"), 2.675), S_OK);
    e->get_FieldDouble(B("amount"), &d);
    EXPECT_DOUBLE_EQ(d, 2.68);
    ASSERT_EQ(e->put_FieldDouble(B("hours"), 2.675), S_OK);
    e->get_FieldDouble(B("hours"), &d);
    EXPECT_DOUBLE_EQ(d, 2.675);

    ASSERT_EQ(e->put_Field(B("qty"), B("42")), S_OK);
    ASSERT_EQ(e->put_Field(B("amount"), B("1,234.50")), S_OK);
    ASSERT_EQ(e->put_Field(B("startDate"), B("02/29/2024")), S_OK);
    ASSERT_EQ(e->put_FieldDate(B("endDate"), 45400.75), S_OK);
    ASSERT_EQ(e->SaveChanges(), S_OK);
    EXPECT_EQ(Query("SELECT qty FROM TItem WHERE GUIDFIELD = 'I-1'"), "42");
    EXPECT_EQ(Query("SELECT amount FROM TItem WHERE GUIDFIELD = 'I-1'"), "1234.5");
    EXPECT_EQ(Query("SELECT startDate FROM TItem WHERE GUIDFIELD = 'I-1'"), "2024-02-29 00:00:00.000");
    EXPECT_EQ(Query("SELECT endDate FROM TItem WHERE GUIDFIELD = 'I-1'"), "2024-04-18 18:00:00.000");
    e->Release();
    owner->Release();
}

// A date field reads as the SQL layer reads the stored date, to the last bit: leap days, times of
// day, days before the OLE epoch (whose time counts away from zero), and texts that make no date;
// read twice over (the second time from the dates read lately), among many dates that differ in
// one place only, each reads as its own.
TEST(DateFieldReading, GivesTheSqlLayersOleDate) {
    const char* const stored[] = {
        "2024-01-01 00:00:00.000", "2024-02-29 23:59:59.999", "2000-02-29 12:00:00.000",
        "1899-12-30 00:00:00.000", "1899-12-29 06:00:00.000", "1753-01-01 18:30:15.250",
        "0001-01-01 00:00:00.000", "9999-12-31 23:59:59.999", "1970-03-01 00:00:00.001",
        "2023-02-29 00:00:00.000", "1900-02-29 00:00:00.000", "2024-13-01 00:00:00.000",
        "2024-04-31 00:00:00.000", "2024-01-01 24:00:00.000", "0000-01-01 00:00:00.000",
        "2024-01-0x 00:00:00.000", "2024-01-01",              "2024-01-01 00:00:00",
    };
    std::vector<std::string> texts(std::begin(stored), std::end(stored));
    for (int day = 1; day <= 28; ++day)
        for (const char* time : {" 00:00:00.000", " 00:00:00.001", " 10:00:00.000"}) {
            char date[16];
            std::snprintf(date, sizeof date, "2024-01-%02d", day);
            texts.push_back(date + std::string(time));
        }
    for (int round = 0; round < 2; ++round)
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            const vosk::sql::Value v = vosk::sql::Value::Date(text);
            VARIANT out;
            vosk::voskole::ToVariant(vosk::voskole::Kind::Date, v, &out);
            ASSERT_EQ(out.vt, VT_DATE);
            const double expected = v.AsOleDate();
            EXPECT_EQ(std::memcmp(&out.date, &expected, sizeof expected), 0)
                << out.date << " vs " << expected;
        }
}

TEST_F(VoskOleTest, BadValuesAndUnknownFieldsFailWithTexts) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "B2");
    struct Case {
        const char* field;
        const char* value;
        HRESULT hr;
    } cases[] = {
        {"amount", "abc", DISP_E_TYPEMISMATCH},
        {"startDate", "not a date", DISP_E_TYPEMISMATCH},
        {"noSuchField", "1", E_INVALIDARG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(e->put_Field(B(c.field), B(c.value)), c.hr) << c.field;
        EXPECT_FALSE(LastError(e).empty()) << c.field;
    }
    EXPECT_EQ(LastErrorExtended(e), "'noSuchField' is not a field of TItem.");
    BSTR b = nullptr;
    EXPECT_EQ(e->get_Field(B("noSuchField"), &b), E_INVALIDARG);
    LONG dirty = 1;
    e->get_IsDirty(&dirty);
    EXPECT_EQ(dirty, 0);  // nothing was stored
    e->Release();
    owner->Release();
}

TEST_F(VoskOleTest, MetadataOfFields) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "B2");
    LONG count = 0;
    e->get_FieldCount(&count);
    EXPECT_EQ(count, 12);
    BSTR name = nullptr;
    e->get_FieldName(3, &name);
    EXPECT_EQ(Take(name), "name");
    LONG type = 0;
    e->get_FieldType(B("amount"), &type);
    EXPECT_EQ(type, SQL_DECIMAL);
    double precision = 0;
    e->get_FieldPrecision(B("amount"), &precision);
    EXPECT_DOUBLE_EQ(precision, 12.2);
    LONG rights = 0;
    e->get_FieldRights(B("guidfield"), &rights);
    EXPECT_EQ(rights, 1);
    e->get_FieldRights(B("name"), &rights);
    EXPECT_EQ(rights, 2);
    BSTR text = nullptr;
    e->get_KeyFieldValue(&text);
    EXPECT_EQ(Take(text), "B2");
    e->get_DescFieldValue(&text);  // a T-SQL expression over the stored row
    EXPECT_EQ(Take(text), "Beta (B2)");
    e->get_guidColumn(&text);
    EXPECT_EQ(Take(text), "I-1");
    e->get_DSN(&text);
    EXPECT_EQ(Take(text), dsn_);
    EXPECT_EQ(CString(static_cast<Item*>(e)->GetClassEntityName()), "ItemRec");
    e->Release();
    owner->Release();
}

// The framework remembers which field a class's descriptor names (key, second key, identity) by
// the name's text: a record whose descriptor names another field reads that one, whichever names
// other records of its class read in between.
TEST_F(VoskOleTest, DescriptorNamesChangedAtRunTimeReadTheirNewField) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* a1 = LoadedItem(owner, "A1");
    IKVTEntity* b2 = LoadedItem(owner, "B2");
    CKVTEntityBase* b2Base = vosk::voskole::EntityPart(b2);
    ASSERT_NE(b2Base, nullptr);
    auto key = [](IKVTEntity* e) {
        BSTR text = nullptr;
        e->get_KeyFieldValue(&text);
        return Take(text);
    };
    auto key2 = [](IKVTEntity* e) {
        BSTR text = nullptr;
        e->get_KeyFieldValue2(&text);
        return Take(text);
    };
    EXPECT_EQ(key(a1), "A1");
    EXPECT_EQ(key(b2), "B2");
    b2Base->KeyFieldName = "name";
    b2Base->Key2FieldName = "code";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(key(b2), "Beta");
        EXPECT_EQ(key(a1), "A1");
        EXPECT_EQ(key2(b2), "B2");
        EXPECT_EQ(key2(a1), "Alpha");
    }
    b2Base->KeyFieldName = "code";
    EXPECT_EQ(key(b2), "B2");
    a1->Release();
    b2->Release();
    owner->Release();
}

TEST_F(VoskOleTest, IsActiveAndLoadByDateFollowStartAndEndDates) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* a1 = LoadedItem(owner, "A1");  // 2023-01-01 .. 2023-12-31
    struct Case {
        double date;
        LONG active;
    } cases[] = {{44927.0, 1}, {45291.9, 1}, {44926.0, 0}, {45292.0, 0}};
    for (const Case& c : cases) {
        LONG active = -1;
        a1->get_IsActive(c.date, &active);
        EXPECT_EQ(active, c.active) << c.date;
    }
    IKVTEntity* e = New<CItemRec>();
    e->put_ParentNoAddRef(owner);
    EXPECT_EQ(e->LoadByDate(B("A1"), 0, 45000), S_OK);
    EXPECT_EQ(Text(e, "name"), "Alpha");
    EXPECT_EQ(e->LoadByDate(B("A1"), 0, 45500), E_FAIL);
    e->Release();
    a1->Release();
    owner->Release();
}

TEST_F(VoskOleTest, IsLatestComparesWithLaterRecordsOfTheSameKey) {
    Exec(
        "INSERT INTO TItem VALUES ('C1', 'E1', 'A1', 'Alpha new', 12, 0, 0, 1, '2024-01-01', NULL, NULL, "
        "'I-5')");
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* older = New<CItemRec>();
    older->put_ParentNoAddRef(owner);
    ASSERT_EQ(older->LoadByDate(B("A1"), 0, 45000), S_OK);
    IKVTEntity* newer = New<CItemRec>();
    newer->put_ParentNoAddRef(owner);
    ASSERT_EQ(newer->LoadByDate(B("A1"), 0, 45400), S_OK);
    EXPECT_EQ(Text(newer, "name"), "Alpha new");
    LONG latest = -1;
    older->get_IsLatest(&latest);
    EXPECT_EQ(latest, 0);
    newer->get_IsLatest(&latest);
    EXPECT_EQ(latest, 1);
    newer->Release();
    older->Release();
    owner->Release();
}

TEST_F(VoskOleTest, ABlankIdentifierColumnIsStoredAsNull) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "B2");
    e->put_Field(B("refId"), B("R-9"));
    ASSERT_EQ(e->SaveChanges(), S_OK);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE refId = 'R-9'"), "1");
    e->put_Field(B("refId"), B(" "));
    ASSERT_EQ(e->SaveChanges(), S_OK);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TItem WHERE refId IS NULL"), "4");
    EXPECT_EQ(Text(e, "refId"), "");
    e->Release();
    owner->Release();
}

TEST_F(VoskOleTest, IdentifierColumnsAreFoundInTheListWithoutRegardToSpacesOrCase) {
    struct Case {
        const char* list;   // GuidFieldNames
        const char* field;  // the field put blank
        bool null;          // stored as NULL
    } cases[] = {
        {"refId", "refId", true},        {" name , REFID ", "refId", true}, {"re fId", "refId", true},
        {"name,,refId", "refId", true},  {"refIdX,name", "refId", false},   {"ref", "refId", false},
        {"", "refId", false},            {"refId", "name", false},          {"name,refId", "NAME", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.field);
        IKVTEntity* e = New<CItemRec>();
        CKVTEntityBase* base = vosk::voskole::EntityPart(e);
        ASSERT_NE(base, nullptr);
        base->GuidFieldNames = c.list;
        ASSERT_EQ(e->InitEmpty(), S_OK);
        ASSERT_EQ(e->put_Field(B(c.field), B("  ")), S_OK);
        int isNull = -1;
        ASSERT_EQ(base->ImplGetIsFieldNull(c.field, &isNull), S_OK);
        EXPECT_EQ(isNull, c.null ? 1 : 0);
        e->Release();
    }
}

// A record numbered by the database: its identity column is an integer the insert assigns.
class CNumbered : public CKVTEntityBase {
public:
    CNumbered() {
        TableName = "TCheck";
        KeyFieldName = "TRANS";
        ParentFieldName1 = "co";
        GuidColumnName = "TRANS";
    }
};

TEST_F(VoskOleTest, AnIntegerIdentityIsNumberedByTheDatabaseAndReadBack) {
    Exec("CREATE TABLE TCheck (TRANS int IDENTITY(1,1) PRIMARY KEY, co varchar(10), net decimal(12,2))");
    for (int i = 1; i <= 2; ++i) {
        IKVTEntity* e = New<CNumbered>();
        ASSERT_EQ(e->InitEmpty(), S_OK);
        e->put_Field(B("co"), B("C1"));
        e->put_FieldDouble(B("net"), 100.25 * i);
        ASSERT_EQ(e->SaveChanges(), S_OK) << LastErrorExtended(e);
        LONG trans = 0;
        ASSERT_EQ(e->get_FieldLong(B("TRANS"), &trans), S_OK);
        EXPECT_EQ(trans, i);
        // The number identifies the row for later saves.
        e->put_FieldDouble(B("net"), 5);
        ASSERT_EQ(e->SaveChanges(), S_OK);
        EXPECT_EQ(Query("SELECT net FROM TCheck WHERE TRANS = " + std::to_string(i)), "5");
        e->Release();
    }
}

// A class that sees every field read and offers a field of its own.
class CSpyItem : public CItemRec {
public:
    HRESULT ImplGetFieldV(const char* name, VARIANT* pvar) override {
        seen.push_back(name);
        if (strcasecmp(name, "codeAndName") == 0) {
            pvar->vt = VT_BSTR;
            pvar->bstrVal = vosk::AllocBstrFromAnsi("A1 Alpha");
            return S_OK;
        }
        return CItemRec::ImplGetFieldV(name, pvar);
    }
    HRESULT ImplPutFieldV(const char* name, VARIANT value) override {
        put.push_back(std::string(name) + ":" + std::to_string(value.vt));
        return CItemRec::ImplPutFieldV(name, value);
    }
    std::vector<std::string> seen;
    std::vector<std::string> put;
};

TEST_F(VoskOleTest, OverridesOfGetFieldVAndPutFieldVSeeEveryTypedAccess) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = New<CSpyItem>();
    e->put_ParentNoAddRef(owner);
    ASSERT_EQ(e->Load(B("A1"), 0), S_OK);
    auto* spy = static_cast<CKVTEntityObject<CSpyItem>*>(e);
    spy->seen.clear();
    BSTR text = nullptr;
    double d = 0;
    DATE date = 0;
    LONG n = 0;
    e->get_Field(B("name"), &text);
    SysFreeString(text);
    e->get_FieldDouble(B("amount"), &d);
    e->get_FieldDate(B("startDate"), &date);
    e->get_FieldBool(B("active"), &n);
    e->get_FieldLong(B("qty"), &n);
    e->get_KeyFieldValue(&text);
    SysFreeString(text);
    EXPECT_EQ(spy->seen, (std::vector<std::string>{"name", "amount", "startDate", "active", "qty", "code"}));
    EXPECT_EQ(Text(e, "codeAndName"), "A1 Alpha");

    spy->put.clear();
    e->put_Field(B("name"), B("x"));
    e->put_FieldDouble(B("amount"), 1);
    e->put_FieldDate(B("startDate"), 45000);
    e->put_FieldBool(B("active"), 1);
    e->put_FieldLong(B("qty"), 2);
    EXPECT_EQ(spy->put, (std::vector<std::string>{"name:8", "amount:5", "startDate:7", "active:3", "qty:3"}));
    e->Release();
    owner->Release();
}

TEST_F(VoskOleTest, CanSaveChangesRefusingStopsTheSaveWithTheClassTexts) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "A1");
    e->put_Field(B("name"), B(""));
    EXPECT_EQ(e->SaveChanges(), E_FAIL);
    EXPECT_EQ(LastError(e), "Name is required.\n");
    EXPECT_EQ(LastErrorExtended(e), "name,");
    e->put_Field(B("name"), B("bad"));
    EXPECT_EQ(e->SaveChanges(), E_FAIL);
    EXPECT_EQ(LastError(e), "Bad records are refused.\n");  // the texts of the earlier try are gone
    EXPECT_EQ(Query("SELECT name FROM TItem WHERE GUIDFIELD = 'I-2'"), "Alpha");
    LONG can = 1;
    e->get_CanSaveChanges(&can);
    EXPECT_EQ(can, 0);
    e->Release();
    owner->Release();
}

// An item that, once saved, posts a second item under the same owner, and fails as a caller of
// another record does through its interface: with that record's texts as the error's description.
class CPostingItem : public CItemRec {
public:
    HRESULT SavedChanges() override {
        IKVTEntity* posted = nullptr;
        CKVTEntityObject<CItemRec>::CreateInstance(&posted);
        static_cast<CKVTEntityObject<CItemRec>*>(posted)->m_strDSN = GetDSN();
        posted->InitEmpty();
        posted->put_Field(B("co"), B("C1"));
        posted->put_Field(B("ID"), B("E1"));
        posted->put_Field(B("code"), B("P9"));
        posted->put_Field(B("name"), B("Posted"));
        posted->put_Field(B("GUIDFIELD"), B(postedGuid.c_str()));
        const HRESULT hr = posted->SaveChanges();
        postedError = voskole_test::LastError(posted) + "\n" + voskole_test::LastErrorExtended(posted);
        posted->Release();
        if (SUCCEEDED(hr)) return S_OK;
        ICreateErrorInfo* create = nullptr;
        CreateErrorInfo(&create);
        const std::u16string description = vosk::AnsiToUtf16(postedError);
        create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
        IErrorInfo* info = nullptr;
        create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        create->Release();
        _com_raise_error(hr, info);
    }
    std::string postedGuid;
    std::string postedError;
};

// The database's message of a record saved on the way (its key already taken) reaches the saving
// record's extended text, after the step that failed; a posting that works leaves none.
TEST_F(VoskOleTest, ASaveFailingInARecordSavedOnTheWayKeepsTheDatabasesMessage) {
    IKVTEntity* owner = LoadedOwner();
    for (const char* guid : {"I-1", "P-1"}) {
        SCOPED_TRACE(guid);
        IKVTEntity* e = New<CPostingItem>();
        auto* item = static_cast<CKVTEntityObject<CPostingItem>*>(e);
        item->postedGuid = guid;
        e->put_ParentNoAddRef(owner);
        ASSERT_EQ(e->Load(B("A1"), 0), S_OK);
        e->put_Field(B("name"), B(("Renamed " + std::string(guid)).c_str()));
        const HRESULT hr = e->SaveChanges();
        if (std::string(guid) == "I-1") {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(LastError(e), "Unable to save the record.");
            // the posted record's step, then the database's own complaint
            EXPECT_EQ(item->postedError.rfind("Unable to save the record.\n", 0), 0u) << item->postedError;
            EXPECT_GT(item->postedError.size(), std::string("Unable to save the record.\n").size());
            EXPECT_EQ(LastErrorExtended(e), item->postedError);
        } else {
            EXPECT_EQ(hr, S_OK) << LastErrorExtended(e);
            EXPECT_EQ(LastErrorExtended(e), "");
            EXPECT_EQ(Query("SELECT GUIDFIELD FROM TItem WHERE code = 'P9'"), "P-1");
        }
        e->Release();
    }
    owner->Release();
}

TEST_F(VoskOleTest, ChecksOfDatesAndTheirOrder) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "A1");
    auto* base = static_cast<Item*>(e);
    int can = TRUE;
    EXPECT_TRUE(base->CSCIsDateValid("startDate", &can));
    e->put_FieldDate(B("endDate"), 44000);  // before the start
    can = TRUE;
    base->LastError.Empty();
    EXPECT_FALSE(base->CSCCheckFixStartEnd(&can));
    EXPECT_EQ(can, FALSE);
    EXPECT_EQ(LastError(e), "The end date cannot be before the start date.\n");
    e->put_Field(B("startDate"), B(""));
    can = TRUE;
    EXPECT_FALSE(base->CSCIsDateValid("startDate", &can));
    EXPECT_EQ(can, FALSE);
    e->Release();
    owner->Release();
}

// Listeners that count what they are told.
class CountingListener : public IKVTListener {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT Changed(IDispatch* pdisp, LONG field) override {
        fields.push_back(field);
        last = pdisp;
        return S_OK;
    }
    ULONG refs = 1;
    std::vector<LONG> fields;
    IDispatch* last = nullptr;
};

TEST_F(VoskOleTest, ListenersHearOfChangesToTheirEntityOrField) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "A1");
    CountingListener all, nameOnly;
    ASSERT_EQ(e->AddListener(&all), S_OK);
    ASSERT_EQ(e->AddFieldListener(B("NAME"), &nameOnly), S_OK);
    EXPECT_EQ(all.refs, 2u);  // a registration holds a reference
    e->put_Field(B("name"), B("n2"));
    e->put_FieldDouble(B("amount"), 3);
    e->put_FieldDouble(B("amount"), 3);  // no change, no word
    EXPECT_EQ(all.fields, (std::vector<LONG>{3, 4}));
    EXPECT_EQ(nameOnly.fields, (std::vector<LONG>{3}));
    EXPECT_EQ(all.last, static_cast<IDispatch*>(e));
    e->RemoveListener(&all);
    EXPECT_EQ(all.refs, 1u);
    e->put_Field(B("name"), B("n3"));
    EXPECT_EQ(all.fields.size(), 2u);
    EXPECT_EQ(nameOnly.fields.size(), 2u);
    e->Release();
    EXPECT_EQ(nameOnly.refs, 1u);  // released with the entity
    owner->Release();
}

// A value stored straight into a field lands as a put of the same value lands: normalised for
// the column (a bit, a decimal's scale, a blank identifier), marked dirty and told to listeners,
// or left alone when it is the value already there.
TEST_F(VoskOleTest, AValueStoredDirectlyLandsAsAPutOfItDoes) {
    using vosk::sql::Value;
    auto variant = [](const Value& v) {
        VARIANT out;
        VariantInit(&out);
        if (v.kind() == Value::Kind::Text) {
            out.vt = VT_BSTR;
            out.bstrVal = vosk::AllocBstrFromAnsi(v.TextRef().c_str());
        } else if (v.kind() == Value::Kind::Integer) {
            out.vt = VT_I4;
            out.lVal = static_cast<LONG>(v.AsInteger());
        } else {
            out.vt = VT_R8;
            out.dblVal = v.AsDouble();
        }
        return out;
    };
    struct Case {
        const char* field;
        Value value;
    };
    const Case cases[] = {
        {"name", Value::Text("Zed")},    {"amount", Value::Double(2.345)}, {"amount", Value::Double(1)},
        {"active", Value::Integer(5)},   {"refId", Value::Text("  ")},     {"refId", Value::Text("R-1")},
        {"hours", Value::Double(0)},
    };
    IKVTEntity* owner = LoadedOwner();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        IKVTEntity* put = New<CItemRec>();
        IKVTEntity* stored = New<CItemRec>();
        CountingListener heardPut, heardStored;
        for (IKVTEntity* e : {put, stored}) {
            e->put_ParentNoAddRef(owner);
            ASSERT_EQ(e->InitEmpty(), S_OK);
        }
        put->AddListener(&heardPut);
        stored->AddListener(&heardStored);
        VARIANT v = variant(c.value);
        ASSERT_EQ(put->put_FieldV(B(c.field), v), S_OK);
        VariantClear(&v);
        CKVTEntityBase* base = vosk::voskole::EntityPart(stored);
        ASSERT_EQ(base->StoreFieldValue(base->FieldIndex(c.field), c.value), S_OK);

        EXPECT_EQ(Text(stored, c.field), Text(put, c.field));
        LONG dirtyPut = -1, dirtyStored = -2;
        put->get_IsDirtyField(B(c.field), &dirtyPut);
        stored->get_IsDirtyField(B(c.field), &dirtyStored);
        EXPECT_EQ(dirtyStored, dirtyPut);
        int nullPut = -1, nullStored = -2;
        vosk::voskole::EntityPart(put)->ImplGetIsFieldNull(c.field, &nullPut);
        base->ImplGetIsFieldNull(c.field, &nullStored);
        EXPECT_EQ(nullStored, nullPut);
        EXPECT_EQ(heardStored.fields, heardPut.fields);
        put->RemoveListener(&heardPut);
        stored->RemoveListener(&heardStored);
        put->Release();
        stored->Release();
    }
    // An index outside the class's fields is refused, the record unchanged.
    IKVTEntity* e = New<CItemRec>();
    CKVTEntityBase* base = vosk::voskole::EntityPart(e);
    ASSERT_EQ(e->InitEmpty(), S_OK);
    CountingListener heard;
    e->AddListener(&heard);
    LONG count = 0;
    ASSERT_EQ(e->get_FieldCount(&count), S_OK);
    EXPECT_EQ(base->StoreFieldValue(-1, Value::Text("x")), E_INVALIDARG);
    EXPECT_EQ(base->StoreFieldValue(static_cast<int>(count), Value::Text("x")), E_INVALIDARG);
    EXPECT_TRUE(heard.fields.empty());
    e->RemoveListener(&heard);
    e->Release();
    owner->Release();
}

TEST_F(VoskOleTest, GetEntityCreatesByProgIdUnderThisEntity) {
    IKVTEntity* owner = LoadedOwner();
    IDispatch* d = nullptr;
    ASSERT_EQ(owner->GetEntity(B("Test.Item"), B("C3"), 0, &d), S_OK);
    IKVTEntity* item = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&item)), S_OK);
    d->Release();
    EXPECT_EQ(Text(item, "name"), "Gamma");
    IKVTEntity* parent = nullptr;
    item->get_Parent(&parent);
    EXPECT_EQ(parent, owner);
    parent->Release();
    item->Release();

    EXPECT_EQ(owner->GetEntity(B("Test.Nothing"), B("C3"), 0, &d), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(LastErrorExtended(owner), "'Test.Nothing' names no class.");
    owner->Release();
}

// A class whose definitions are built by two threads at once, over its own table.
class CRaceItem : public CKVTEntityBase {
public:
    CRaceItem() {
        TableName = "TItem";
        KeyFieldName = "code";
        GuidColumnName = "GUIDFIELD";
    }
};

TEST_F(VoskOleTest, TwoThreadsBuildTheClassFieldDefinitionsOnce) {
    using Race = CKVTEntityObject<CRaceItem>;
    ASSERT_FALSE(Race::s_initialized);
    std::vector<std::string> names(2);
    auto work = [&](int i) {
        IKVTEntity* e = New<CRaceItem>();
        BSTR b = nullptr;
        e->get_Field(B("name"), &b);
        SysFreeString(b);
        LONG count = 0;
        e->get_FieldCount(&count);
        names[static_cast<std::size_t>(i)] = std::to_string(count);
        e->Release();
        vosk::voskole::CloseThreadConnections();
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(names[0], "12");
    EXPECT_EQ(names[1], "12");
    IKVTEntity* e = New<CRaceItem>();
    auto* obj = static_cast<Race*>(e);
    EXPECT_EQ(obj->GetClassFieldInfo().GetSize(), 12);
    EXPECT_EQ(obj->GetClassFieldMap().GetCount(), 12);
    EXPECT_TRUE(Race::s_initialized);
    e->Release();
}

// A class without a table: its fields are declared in memory.
class CMemoryRec : public CKVTEntityBase {
public:
    HRESULT Init() override {
        ClearState();
        CSingleLock lock(&GetClassLock(), TRUE);
        if (!GetClassInitialized()) {
            CODBCFieldInfo id{"id", SQL_CHAR, 6, 0, 1};
            CODBCFieldInfo rate{"rate", SQL_DOUBLE, 14, 6, 1};
            AddFieldToFieldArray(id);
            AddFieldToFieldArray(rate);
            SetClassInitialized();
        }
        ClearFieldStatus();
        return S_OK;
    }
};

TEST_F(VoskOleTest, InMemoryFieldsDeclaredByTheClass) {
    IKVTEntity* e = New<CMemoryRec>();
    ASSERT_EQ(e->Load(B("x"), 0), E_FAIL);  // nothing to load from
    ASSERT_EQ(e->put_Field(B("ID"), B("000123")), S_OK);
    ASSERT_EQ(e->put_FieldDouble(B("rate"), 12.345678), S_OK);
    EXPECT_EQ(Text(e, "id"), "000123");
    double rate = 0;
    e->get_FieldDouble(B("RATE"), &rate);
    EXPECT_DOUBLE_EQ(rate, 12.345678);
    LONG count = 0;
    e->get_FieldCount(&count);
    EXPECT_EQ(count, 2);
    e->Release();
}

// Two classes declaring fields of the same names in other orders (and one name twice, in two
// cases): each class finds its own index for a name, in any case.
// "\xE9t\xE9" is a name with accented letters (Windows-1252), "Abcdefgh" one long enough that
// names differing in a single inner letter are told apart by comparing them whole.
struct NamesA {
    static constexpr const char* names[] = {"id", "rate", "\xE9t\xE9", "Abcdefgh"};
};
struct NamesB {
    static constexpr const char* names[] = {"rate", "id", "code", "RATE"};
};

TEST_F(VoskOleTest, FieldNamesAreFoundPerClassWithoutRegardToCase) {
    IKVTEntity* ea = New<CFieldNamesRec<NamesA>>();
    IKVTEntity* eb = New<CFieldNamesRec<NamesB>>();
    auto* a = static_cast<CKVTEntityBase*>(static_cast<CKVTEntityObject<CFieldNamesRec<NamesA>>*>(ea));
    auto* b = static_cast<CKVTEntityBase*>(static_cast<CKVTEntityObject<CFieldNamesRec<NamesB>>*>(eb));
    struct Case {
        const char* name;
        int inA, inB;
    } cases[] = {
        {"id", 0, 1},       {"ID", 0, 1},       {"Rate", 1, 3},  // the later declaration wins in B
        {"code", -1, 2},    {"\xC9T\xC9", 2, -1}, {"\xE9T\xC9", 2, -1}, {"abcdefgh", 3, -1},
        {"ABCDEFGH", 3, -1}, {"aXcdefgh", -1, -1}, {"Abcdefg", -1, -1}, {"Abcdefghi", -1, -1},
        {"ra te", -1, -1},  {"", -1, -1},       {nullptr, -1, -1},
    };
    // The second pass answers from what each class remembers of the first (a literal by its
    // address alone, a name the class lacks as well as one it has).
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases) {
            std::string shown = c.name ? c.name : "(null)";
            EXPECT_EQ(a->FieldIndex(c.name), c.inA) << shown;
            EXPECT_EQ(b->FieldIndex(c.name), c.inB) << shown;
        }
    // A buffer that names one field after another is read each time, not remembered by address.
    char buffer[16];
    for (const Case& c : {Case{"code", -1, 2}, Case{"rate", 1, 3}, Case{"ID", 0, 1}, Case{"code", -1, 2}}) {
        std::strcpy(buffer, c.name);
        EXPECT_EQ(a->FieldIndex(buffer), c.inA) << c.name;
        EXPECT_EQ(b->FieldIndex(buffer), c.inB) << c.name;
    }
    // Values go to each class's own field, and an unknown name is refused as before.
    ASSERT_EQ(ea->put_Field(B("RATE"), B("a-rate")), S_OK);
    ASSERT_EQ(eb->put_Field(B("rate"), B("b-rate")), S_OK);
    EXPECT_EQ(Text(ea, "rate"), "a-rate");
    EXPECT_EQ(Text(eb, "Rate"), "b-rate");
    BSTR v = nullptr;
    EXPECT_EQ(eb->get_Field(B("nope"), &v), E_INVALIDARG);
    EXPECT_EQ(v, nullptr);
    ea->Release();
    eb->Release();
}

}  // namespace
}  // namespace voskole_test
