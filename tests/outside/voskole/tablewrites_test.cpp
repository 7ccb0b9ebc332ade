// What the framework tells caches about changes to a data source's database: its own saves count
// against their table only; every other change (a statement of this process on any connection,
// another program's commit) moves the data source's outside count.
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "outside/voskole/tablewrites.h"
#include "platform/com/codepage.h"
#include "platform/registry/registry.h"
#include "platform/sql/pg.h"
#include "tests/outside/voskole/fixture.h"

namespace voskole_test {
namespace {

class TableWritesTest : public VoskOleTest {
protected:
    std::uint64_t Outside() { return vosk::voskole::OutsideChangeCount(dsn_.c_str()); }
};

TEST_F(TableWritesTest, OwnSavesCountAgainstTheirTableAndEveryOtherChangeIsOutside) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* item = LoadedItem(owner, "B2");
    const std::uint64_t start = Outside();
    EXPECT_EQ(Outside(), start) << "nothing changed between two looks";

    // A save of the framework: a write to its table, not an outside change.
    const std::uint64_t writes = vosk::voskole::TableWriteCount("TItem");
    ASSERT_EQ(item->put_Field(B("name"), B("Beta two")), S_OK);
    ASSERT_EQ(item->SaveChanges(), S_OK);
    EXPECT_EQ(vosk::voskole::TableWriteCount("titem"), writes + 1);
    EXPECT_EQ(Outside(), start);

    // A statement on the thread's own connection, outside the framework.
    Exec("UPDATE TItem SET hours = 3 WHERE GUIDFIELD = 'I-2'");
    const std::uint64_t afterOwnConnection = Outside();
    EXPECT_GT(afterOwnConnection, start);
    EXPECT_EQ(Outside(), afterOwnConnection);

    // A statement on another connection of this process, seen at the next look.
    {
        auto other = vosk::sql::Connect(dsn_);
        other->Execute("UPDATE TItem SET hours = 4 WHERE GUIDFIELD = 'I-2'");
    }
    const std::uint64_t afterOtherConnection = Outside();
    EXPECT_GT(afterOtherConnection, afterOwnConnection);

    // Another program's commit (a connection the layer does not know), seen once the database is
    // next asked: within 50 ms.
    if (vosk::fixtures::ServerBackend()) {
        vosk::sql::detail::PgSession program(vosk::sql::detail::ParsePgTarget(dsn_));
        program.Run("UPDATE titem SET qty = 9");
    } else {
        sqlite3* program = nullptr;
        ASSERT_EQ(sqlite3_open_v2((dir_ / "t.db").c_str(), &program, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(program, "UPDATE TItem SET qty = 9", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(program);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const std::uint64_t afterProgram = Outside();
    EXPECT_GT(afterProgram, afterOtherConnection);
    EXPECT_EQ(Outside(), afterProgram);

    item->Release();
    owner->Release();
}

// A framework write on another thread is, for this thread, a change it did not make.
TEST_F(TableWritesTest, AWriteOfAnotherThreadIsOutsideForThisOne) {
    const std::uint64_t start = Outside();
    std::thread writer([&] {
        vosk::voskole::BeforeOwnWrite(dsn_.c_str());
        vosk::voskole::Database(dsn_.c_str()).ExecuteSQL("UPDATE TOwner SET name = 'Anne' WHERE id = 'E1'");
        vosk::voskole::AfterOwnWrite(dsn_.c_str());
        vosk::voskole::CloseThreadConnections();
    });
    writer.join();
    EXPECT_GT(Outside(), start);
}


// Each table has one count whatever its spelling, and a text that named one table and then another
// (a reused buffer) counts against the one it names now, also with more tables than a thread
// remembers at once.
TEST(TableWriteCountTest, EachTableKeepsItsOwnCountAcrossSpellingsBuffersAndManyTables) {
    constexpr int kTables = 700;
    auto name = [](int i, bool lower) {
        std::string n = "CountTable" + std::to_string(i);
        if (lower)
            for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return n;
    };
    std::vector<std::uint64_t> start(kTables);
    for (int i = 0; i < kTables; ++i) start[i] = vosk::voskole::TableWriteCount(name(i, false).c_str());
    char buffer[64];
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < kTables; ++i) {
            // Table i gets i % 3 writes in all, noted through one buffer in both spellings.
            if (round >= i % 3) continue;
            std::snprintf(buffer, sizeof buffer, "%s", name(i, round % 2 == 1).c_str());
            vosk::voskole::NoteTableWrite(buffer);
        }
    for (int i = 0; i < kTables; ++i) {
        std::snprintf(buffer, sizeof buffer, "%s", name(i, i % 2 == 0).c_str());
        ASSERT_EQ(vosk::voskole::TableWriteCount(buffer), start[i] + static_cast<std::uint64_t>(i % 3))
            << buffer;
    }
    // A long name counts alike.
    const std::string longName(60, 'L');
    const std::uint64_t longStart = vosk::voskole::TableWriteCount(longName.c_str());
    vosk::voskole::NoteTableWrite(longName.c_str());
    vosk::voskole::NoteTableWrite(std::string(60, 'l').c_str());
    EXPECT_EQ(vosk::voskole::TableWriteCount(longName.c_str()), longStart + 2);
    // Another thread sees the same counts.
    std::thread other([&] {
        for (int i = 0; i < kTables; i += 7)
            EXPECT_EQ(vosk::voskole::TableWriteCount(name(i, false).c_str()),
                      start[i] + static_cast<std::uint64_t>(i % 3));
    });
    other.join();
}

// A table's counts found once by name (TableWrites) read the counts of the moment: writes noted
// since, in any spelling and on any thread, show at the next read, also when the text the handle
// was made from names another table by then; an update in place counts as a write but not as a
// write of the row set.
// The writes made for an owner are told apart from the others: those of owners a cache does not
// mind leave it, any other write (outside an owner's, inside an empty one such as a script's run,
// or too long ago to tell) does not.
TEST(TableWriteCountTest, WritesForAnOwnerAreKnownAsTheOwnersAlone) {
    const char* table = "TOwnedRows";
    auto only = [&](std::uint64_t since, const char* harmless) {
        return vosk::voskole::OnlyWritesForSince(table, since, vosk::voskole::TableWriteCount(table),
                                                 [&](const std::string& owner) { return owner == harmless; });
    };
    const std::uint64_t start = vosk::voskole::TableWriteCount(table);
    EXPECT_TRUE(only(start, "A")) << "no write";
    {
        const vosk::voskole::WritesFor a("A");
        vosk::voskole::NoteTableWrite(table);
        vosk::voskole::NoteRecordUpdate(table, &start, "NAME,", false);
        {
            const vosk::voskole::WritesFor b("B");
            vosk::voskole::NoteTableWrite("TOtherRows");  // another table's
        }
    }
    EXPECT_TRUE(only(start, "A"));
    EXPECT_FALSE(only(start, "B")) << "A's writes are no B's";
    const std::uint64_t afterA = vosk::voskole::TableWriteCount(table);
    struct Case {
        const char* what;
        void (*write)(const char* table);
    } cases[] = {
        {"a write outside any owner's", [](const char* t) { vosk::voskole::NoteTableWrite(t); }},
        {"a write in an empty one inside A's",
         [](const char* t) {
             const vosk::voskole::WritesFor a("A");
             const vosk::voskole::WritesFor script("");
             vosk::voskole::NoteTableWrite(t);
         }},
        {"a write of B inside A's",
         [](const char* t) {
             const vosk::voskole::WritesFor a("A");
             const vosk::voskole::WritesFor b("B");
             vosk::voskole::NoteTableWrite(t);
         }},
    };
    std::uint64_t since = afterA;
    for (const Case& c : cases) {
        c.write(table);
        EXPECT_FALSE(only(since, "A")) << c.what;
        since = vosk::voskole::TableWriteCount(table);
    }
    // more of A's than are kept: too many to tell
    {
        const vosk::voskole::WritesFor a("A");
        for (int i = 0; i < 5000; ++i) vosk::voskole::NoteTableWrite(table);
    }
    EXPECT_FALSE(only(since, "A"));
}

TEST(TableWriteCountTest, CountsFoundOnceByNameFollowEveryLaterWrite) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s", "HandleTable");
    const vosk::voskole::TableWrites writes(buffer);
    const std::uint64_t count = writes.Count(), rowSet = writes.RowSetCount();
    EXPECT_EQ(count, vosk::voskole::TableWriteCount("HANDLETABLE"));
    EXPECT_EQ(rowSet, vosk::voskole::RowSetWriteCount("handletable"));
    std::snprintf(buffer, sizeof buffer, "%s", "OtherHandleTable");
    vosk::voskole::NoteTableWrite(buffer);
    EXPECT_EQ(writes.Count(), count) << "a write of another table";
    vosk::voskole::NoteTableWrite("handletable");
    EXPECT_EQ(writes.Count(), count + 1);
    EXPECT_EQ(writes.RowSetCount(), rowSet + 1);
    const int record = 0;
    vosk::voskole::NoteRecordUpdate("HandleTable", &record, "NAME,", false);
    EXPECT_EQ(writes.Count(), count + 2);
    EXPECT_EQ(writes.RowSetCount(), rowSet + 1);
    std::thread other([] { vosk::voskole::NoteTableWrite("HANDLETABLE"); });
    other.join();
    EXPECT_EQ(writes.Count(), count + 3);
    EXPECT_EQ(writes.Count(), vosk::voskole::TableWriteCount("HandleTable"));
    EXPECT_EQ(writes.RowSetCount(), vosk::voskole::RowSetWriteCount("HandleTable"));
}

// A thread that works on two data sources in turn keeps what it saw of each: a change is not lost
// by looking at the other data source in between, and a look that finds nothing new moves neither.
TEST_F(TableWritesTest, TwoDataSourcesLookedAtInTurnKeepWhatTheThreadSawOfEach) {
    const std::string dsn2 = vosk::fixtures::TestDatabase((dir_ / "second.db").string());
    vosk::voskole::Database(dsn2.c_str()).ExecuteSQL("CREATE TABLE T2 (a int)");
    auto outside2 = [&] { return vosk::voskole::OutsideChangeCount(CString(dsn2.c_str())); };
    // A thread's connection to each stays its own, whichever it asked for last.
    CKVTDatabase* first = &vosk::voskole::Database(dsn_.c_str());
    CKVTDatabase* other = &vosk::voskole::Database(dsn2.c_str());
    EXPECT_NE(first, other);
    EXPECT_EQ(&vosk::voskole::Database(dsn_.c_str()), first);
    EXPECT_EQ(&vosk::voskole::Database(dsn2.c_str()), other);

    const std::uint64_t start1 = Outside();
    const std::uint64_t start2 = outside2();
    EXPECT_EQ(Outside(), start1);
    EXPECT_EQ(outside2(), start2);
    EXPECT_EQ(Outside(), start1);

    // The second database changed; the thread looks at the first one before the second.
    vosk::voskole::Database(dsn2.c_str()).ExecuteSQL("INSERT INTO T2 VALUES (1)");
    const std::uint64_t first1 = Outside();
    const std::uint64_t after2 = outside2();
    EXPECT_GT(after2, start2);
    EXPECT_EQ(Outside(), first1);
    EXPECT_EQ(outside2(), after2);

    // And the other way round.
    Exec("UPDATE TItem SET qty = 5");
    outside2();
    const std::uint64_t after1 = Outside();
    EXPECT_GT(after1, first1);
    EXPECT_EQ(outside2(), outside2());
    EXPECT_EQ(Outside(), after1);

    // A connection closed and opened again is a new one, whose past is not known.
    const std::uint64_t before = outside2();
    vosk::voskole::CloseThreadConnections();
    const std::uint64_t reopened = outside2();
    EXPECT_GT(reopened, before);
    EXPECT_TRUE(vosk::voskole::Database(dsn2.c_str()).IsOpen());
    EXPECT_EQ(outside2(), reopened);
    vosk::voskole::CloseThreadConnections();
    vosk::fixtures::DropTestDatabase(dsn2);
}


// A ProgID's class is what the registry says now: a class registered again under the same ProgID
// is the one found next, and a ProgID no longer registered is found only by the other means (here
// the test resolver, which does not know it), for the ANSI and the wide spelling alike.
TEST(ClassIdOfTest, AProgIdNamesTheClassItIsRegisteredFor) {
    RegisterClasses();
    const char* progId = "Test.Moving";
    auto registerAs = [&](const CLSID& clsid) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Test.Moving\\CLSID", &key), ERROR_SUCCESS);
        const std::string text = vosk::GuidToString(clsid);
        ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    };
    auto classOf = [&](bool wide, CLSID* clsid) {
        *clsid = GUID_NULL;
        const std::u16string w = vosk::AnsiToUtf16(progId);
        return wide ? vosk::voskole::ClassIdOf(w.c_str(), clsid) : vosk::voskole::ClassIdOf(progId, clsid);
    };
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "ANSI");
        CLSID found{};
        registerAs(kOwnerClsid);
        ASSERT_EQ(classOf(wide, &found), S_OK);
        EXPECT_TRUE(IsEqualGUID(found, kOwnerClsid));
        ASSERT_EQ(classOf(wide, &found), S_OK);  // asked again: the same answer
        EXPECT_TRUE(IsEqualGUID(found, kOwnerClsid));

        registerAs(kItemClsid);
        ASSERT_EQ(classOf(wide, &found), S_OK);
        EXPECT_TRUE(IsEqualGUID(found, kItemClsid)) << "the class registered last";

        ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Test.Moving\\CLSID"), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Test.Moving"), ERROR_SUCCESS);
        EXPECT_TRUE(FAILED(classOf(wide, &found))) << "no longer registered";
    }
}

}  // namespace
}  // namespace voskole_test
