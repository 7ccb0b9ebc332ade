// What the framework tells caches about changes to a data source's database: its own saves count
// against their table only; every other change (a statement of this process on any connection,
// another program's commit) moves the data source's outside count.
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "outside/voskole/tablewrites.h"
#include "platform/com/codepage.h"
#include "platform/registry/registry.h"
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
    sqlite3* program = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir_ / "t.db").c_str(), &program, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(program, "UPDATE TItem SET qty = 9", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(program);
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
