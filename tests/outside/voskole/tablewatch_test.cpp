// The database's own change counts of its tables, as the caches read them through TableWatch: a
// write to a counted table is seen by every writer's route (this process's connections, another
// program through SQLite or the server itself, the vosk-sql program), a watch moves only for its
// own tables (or for any counted one when it asks so), and the tables left uncounted (a payroll's
// own output) move no watch of counted tables.
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "outside/components/system/keptlookups.h"
#include "outside/voskole/tablewatch.h"
#include "outside/voskole/tablewrites.h"
#include "platform/sql/pg.h"
#include "platform/sql/tablechanges.h"
#include "tests/outside/voskole/fixture.h"

namespace voskole_test {
namespace {

using vosk::voskole::TableWatch;

class TableWatchTest : public VoskOleTest {
protected:
    void SetUp() override {
        VoskOleTest::SetUp();
        Exec("CREATE TABLE TLog (id int, note varchar(50))");
        // Counting begins: every table but TLog from now on.
        Exec("EXEC dbo.WatchTableChanges 'TLog'");
    }
    std::uint64_t Seen(const char* table, bool anyCounted) {
        return TableWatch::For(table, anyCounted).OutsideChanges(dsn_.c_str());
    }
    // A statement written as the framework's own write.
    void OwnWrite(const std::string& sql) {
        vosk::voskole::BeforeOwnWrite(dsn_.c_str());
        Exec(sql);
        vosk::voskole::AfterOwnWrite(dsn_.c_str());
    }
    // Another program's statement: a connection the SQL layer does not know.
    void AsAnotherProgram(const std::string& sql) {
        if (vosk::fixtures::ServerBackend()) {
            vosk::sql::detail::PgSession program(vosk::sql::detail::ParsePgTarget(dsn_));
            program.Run(sql);
        } else {
            sqlite3* program = nullptr;
            ASSERT_EQ(sqlite3_open_v2((dir_ / "t.db").c_str(), &program, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(program, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(program);
            sqlite3_close(program);
        }
        // seen once the database is next asked: at most 50 ms on a file, a server's notice on its way
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    void ThroughVoskSql(const std::string& sql) {
        const std::string command = std::string(VOSK_SQL_PROGRAM) + " --connect '" + ConnectionText() + "' -e \"" +
                                    sql + "\" > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string ConnectionText() const {
        return vosk::fixtures::ServerBackend() ? dsn_ : "Driver=SQLite;Database=" + (dir_ / "t.db").string();
    }
};

TEST_F(TableWatchTest, EveryWritersChangeOfACountedTableIsSeenByItsWatchesOnly) {
    struct Writer {
        const char* name;
        std::function<void(const std::string&)> write;
    } writers[] = {
        {"this thread's connection", [this](const std::string& sql) { Exec(sql); }},
        {"another connection of the process", [this](const std::string& sql) { vosk::sql::Connect(dsn_)->Execute(sql); }},
        // seen at once, without waiting for the database to be asked: by the process's commits
        {"another thread of the process, through its own connection",
         [this](const std::string& sql) {
             std::thread writer([&] { vosk::voskole::Database(dsn_.c_str()).GetConnection()->Execute(sql); });
             writer.join();
         }},
        {"another program", [this](const std::string& sql) { AsAnotherProgram(sql); }},
        {"vosk-sql", [this](const std::string& sql) { ThroughVoskSql(sql); }},
    };
    int hours = 10;
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        Seen("TItem", false);  // the first look through a connection counts as a change
        const auto item = Seen("TItem", false), owner = Seen("TOwner", false), any = Seen("TOwner", true);
        EXPECT_EQ(Seen("TItem", false), item) << "nothing changed between two looks";
        w.write("UPDATE TItem SET hours = " + std::to_string(++hours));
        EXPECT_NE(Seen("TItem", false), item) << "the table written";
        EXPECT_EQ(Seen("TOwner", false), owner) << "another table";
        EXPECT_NE(Seen("TOwner", true), any) << "another table's watch that takes any counted table";
        const auto after = Seen("TItem", false);
        EXPECT_EQ(Seen("TItem", false), after) << "the change is seen once";
    }
}

TEST_F(TableWatchTest, AWriteToAnUncountedTableMovesOnlyTheWatchesOfUncountedTables) {
    Seen("TItem", true);
    Seen("TLog", false);
    const auto counted = Seen("TItem", true), uncounted = Seen("TLog", false);
    const auto anyChange = vosk::voskole::OutsideChangeCount(dsn_.c_str());
    vosk::sql::Connect(dsn_)->Execute("INSERT INTO TLog VALUES (1, 'progress')");
    AsAnotherProgram("INSERT INTO TLog VALUES (2, 'progress')");
    EXPECT_EQ(Seen("TItem", true), counted);
    // a cache of the uncounted table takes any commit for a change, as before the counts
    EXPECT_NE(Seen("TLog", false), uncounted);
    EXPECT_NE(vosk::voskole::OutsideChangeCount(dsn_.c_str()), anyChange);
}

// A statement that changes no row moves nothing; a table made after counting began is counted;
// the uncounted tables are those the last WatchTableChanges named.
TEST_F(TableWatchTest, CountsFollowTheRowsChangedNewTablesAndTheListOfUncountedTables) {
    Seen("TItem", false);
    const auto item = Seen("TItem", false);
    Exec("UPDATE TItem SET hours = 1 WHERE GUIDFIELD = 'none'");
    Exec("DELETE FROM TItem WHERE GUIDFIELD = 'none'");
    EXPECT_EQ(Seen("TItem", false), item);

    Exec("CREATE TABLE TNew (id int)");
    Seen("TNew", false);
    const auto made = Seen("TNew", false), kept = Seen("TItem", true);
    Exec("INSERT INTO TNew VALUES (1)");
    EXPECT_NE(Seen("TNew", false), made);
    EXPECT_NE(Seen("TItem", true), kept);

    // TLog counted from now on, TNew no longer
    Exec("EXEC dbo.WatchTableChanges 'TNew'");
    Seen("TItem", true);
    const auto items = Seen("TItem", true);
    Exec("INSERT INTO TNew VALUES (2)");
    EXPECT_EQ(Seen("TItem", true), items);
    const auto log = Seen("TLog", false);
    Exec("INSERT INTO TLog VALUES (3, 'x')");
    EXPECT_NE(Seen("TLog", false), log);
    EXPECT_NE(Seen("TItem", true), items);
}

// The framework's own writes move no watch, however many run before the counts are read again;
// another writer's change made while they ran, or a statement of this thread's own outside them,
// is still seen afterwards.
TEST_F(TableWatchTest, OwnWritesMoveNoWatchButAnotherWritersChangeMeanwhileIsSeen) {
    Seen("TItem", false);
    auto item = Seen("TItem", false), owner = Seen("TOwner", false);
    OwnWrite("UPDATE TItem SET hours = 11");
    OwnWrite("UPDATE TItem SET hours = 12");
    vosk::sql::Connect(dsn_)->Execute("UPDATE TLog SET note = 'x'");  // a commit elsewhere: counts read
    EXPECT_EQ(Seen("TItem", false), item) << "own writes alone";
    EXPECT_EQ(Seen("TOwner", false), owner);

    const struct {
        const char* name;
        std::function<void()> meanwhile, after;
    } cases[] = {
        {"another program writes during the own write", [this] { AsAnotherProgram("UPDATE TOwner SET name = 'Cy'"); },
         [] {}},
        {"another program writes after it", [] {}, [this] { AsAnotherProgram("UPDATE TOwner SET name = 'Di'"); }},
        {"this thread writes outside the framework after it", [] {},
         [this] { Exec("UPDATE TOwner SET name = 'Ed'"); }},
    };
    int hours = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner = Seen("TOwner", false);
        vosk::voskole::BeforeOwnWrite(dsn_.c_str());
        Exec("UPDATE TItem SET hours = " + std::to_string(++hours));
        c.meanwhile();
        vosk::voskole::AfterOwnWrite(dsn_.c_str());
        c.after();
        EXPECT_NE(Seen("TOwner", false), owner);
        const auto seen = Seen("TOwner", false);
        EXPECT_EQ(Seen("TOwner", false), seen) << "seen once";
    }
}

// A server's notices name the tables another session's commit changed, so the counts are read
// again only for this session's own changes; every change is still seen, by the watches of its
// table only, with the framework's own writes (and their commits) between: another program's once
// its notice is heard, another connection of this process's at once (before its notice arrives),
// this connection's own statement outside the framework at once. On a file each is seen as before.
TEST_F(TableWatchTest, AnotherSessionsChangeIsSeenBetweenOwnWritesWhereNoticesNameTheTables) {
    Seen("TItem", false);
    AsAnotherProgram("UPDATE TItem SET hours = 1");  // a first notice naming its table
    Seen("TItem", false);
    const struct {
        const char* name;
        std::function<void(const std::string&)> write;
        bool heard;  // on a server, heard from its notice alone: no count is read for it
    } writers[] = {
        {"another program", [this](const std::string& sql) { AsAnotherProgram(sql); }, true},
        {"another connection of the process", [this](const std::string& sql) { vosk::sql::Connect(dsn_)->Execute(sql); },
         false},
        {"this connection outside the framework", [this](const std::string& sql) { Exec(sql); }, false},
    };
    int hours = 10;
    for (int round = 0; round < 2; ++round)
        for (const auto& w : writers) {
            SCOPED_TRACE(w.name);
            const auto item = Seen("TItem", false), owner = Seen("TOwner", false);
            OwnWrite("UPDATE TOwner SET name = 'own " + std::to_string(++hours) + "'");
            w.write("UPDATE TItem SET hours = " + std::to_string(++hours));
            EXPECT_NE(Seen("TItem", false), item) << "the table another wrote";
            if (w.heard && vosk::fixtures::ServerBackend()) {
                EXPECT_EQ(Seen("TOwner", false), owner) << "the framework's own write";
            }
            OwnWrite("UPDATE TItem SET hours = " + std::to_string(++hours));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // any notice on its way heard
            const auto seen = Seen("TItem", false);
            EXPECT_EQ(Seen("TItem", false), seen) << "seen once";
        }
}

// Another writer's change is seen once, whether its notice arrives before the counts that show it
// are read or after: a server session inside a transaction hears notices only as the transaction
// ends, so there the reads below come first. A change committed after the counts were read is
// still seen once its notice arrives. (A file has no notices: the transaction, which would take
// its write lock from the other writers, is left out there.)
TEST_F(TableWatchTest, AChangeIsSeenOnceWhenItsNoticeArrivesAfterTheCountsWereRead) {
    const bool server = vosk::fixtures::ServerBackend();
    auto otherConnection = [this](const std::string& sql) { vosk::sql::Connect(dsn_)->Execute(sql); };
    auto heardAll = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    Seen("TItem", false);
    int hours = 40;
    for (bool held : {false, server}) {
        SCOPED_TRACE(held ? "the notices held by a transaction" : "no transaction");
        heardAll();
        const auto item = Seen("TItem", false), owner = Seen("TOwner", false);

        // another connection of the process: seen at once, its notice later
        if (held) Exec("BEGIN TRAN");
        otherConnection("UPDATE TItem SET hours = " + std::to_string(++hours));
        const auto seen = Seen("TItem", false);
        EXPECT_NE(seen, item) << "seen at once";
        if (held) Exec("COMMIT TRAN");
        heardAll();
        EXPECT_EQ(Seen("TItem", false), seen) << "seen once";
        EXPECT_EQ(Seen("TOwner", false), owner) << "another table";

        // another program commits after the counts were read
        if (held) Exec("BEGIN TRAN");
        otherConnection("UPDATE TOwner SET name = 'read " + std::to_string(hours) + "'");
        const auto ownerRead = Seen("TOwner", false);
        EXPECT_NE(ownerRead, owner);
        EXPECT_EQ(Seen("TItem", false), seen);
        AsAnotherProgram("UPDATE TItem SET hours = " + std::to_string(++hours));
        if (held) Exec("COMMIT TRAN");
        heardAll();
        const auto later = Seen("TItem", false);
        EXPECT_NE(later, seen) << "a commit after the counts were read";
        EXPECT_EQ(Seen("TOwner", false), ownerRead);
        heardAll();
        EXPECT_EQ(Seen("TItem", false), later) << "seen once";
    }
}

// On a server, the tables another session's notices name, without the commits a read of the
// counts saw: a notice of a commit before the read is left out, one after it is kept, and so is a
// notice that names its table alone (a database whose triggers were made before they told the
// transaction).
TEST_F(TableWatchTest, TheNoticesOfCommitsTheCountsReadSawAreLeftOut) {
    if (!vosk::fixtures::ServerBackend()) GTEST_SKIP() << "a server's notices";
    vosk::sql::Connection& mine = *vosk::voskole::Database(dsn_.c_str()).GetConnection();
    vosk::sql::detail::PgSession program(vosk::sql::detail::ParsePgTarget(dsn_));
    auto heardAll = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    heardAll();
    const std::int64_t since = vosk::sql::TableChangesSignal(mine);
    ASSERT_GE(since, 0);
    program.Run("UPDATE TItem SET hours = 1");
    vosk::sql::TableChanges read;
    ASSERT_TRUE(vosk::sql::ReadTableChanges(mine, &read, true));
    EXPECT_TRUE(read.seen.known);
    program.Run("UPDATE TOwner SET name = 'after'");
    program.Run("SELECT pg_notify('vosk_table_changes', 'TITEM')");
    heardAll();
    const std::int64_t upTo = vosk::sql::TableChangesSignal(mine);
    std::vector<std::string> tables;
    ASSERT_TRUE(vosk::sql::TablesChangedByOthers(mine, since, upTo, &tables, &read));
    EXPECT_EQ(tables, (std::vector<std::string>{"TOWNER", "TITEM"}));
    tables.clear();
    ASSERT_TRUE(vosk::sql::TablesChangedByOthers(mine, since, upTo, &tables));
    EXPECT_EQ(tables, (std::vector<std::string>{"TITEM", "TOWNER", "TITEM"})) << "without a read, every notice";
}

// A connection opened without table notices (a server's session that does not listen for them)
// still sees every other writer's commit: its signal and data version ask the server's snapshot.
TEST_F(TableWatchTest, AConnectionWithoutNoticesStillSeesAnotherWritersCommit) {
    Exec("EXEC dbo.WatchTableChanges 'TLog'");
    auto quiet = vosk::sql::Connect(vosk::sql::WithoutNotices(dsn_));
    for (const char* sql : {"UPDATE TItem SET hours = 4", "INSERT INTO TLog VALUES (9, 'uncounted')"}) {
        SCOPED_TRACE(sql);
        const std::int64_t before = quiet->OthersDataVersion(), signal = vosk::sql::TableChangesSignal(*quiet);
        AsAnotherProgram(sql);
        EXPECT_NE(quiet->OthersDataVersion(), before);
        if (std::string(sql).rfind("UPDATE", 0) == 0) {
            EXPECT_NE(vosk::sql::TableChangesSignal(*quiet), signal) << "a counted table";
        }
    }
    EXPECT_EQ(quiet->Execute("SELECT COUNT(*) FROM TLog WHERE id = 9").resultSets.at(0).rows.at(0).at(0).AsInteger(), 1);
}

// A commit of the process that moved no change count is no sign for its readers of the counts to
// read them: on a server, a session that listens to no notices (the job queue's, the job logs')
// is told by the counting trigger of each statement that moves a count. A commit that moved one,
// wrote the counts' own table, or follows a rolled-back counted write still is; on a file every
// commit is, as before.
TEST_F(TableWatchTest, ACommitThatMovedNoCountIsNoSignToReadTheCounts) {
    const bool server = vosk::fixtures::ServerBackend();
    auto other = vosk::sql::Connect(vosk::sql::WithoutNotices(dsn_));
    const struct {
        const char* name;
        const char* batch;
        bool moves;  // may have moved a count
        bool item;   // moved TItem's
    } cases[] = {
        {"an uncounted table's row", "INSERT INTO TLog VALUES (1, 'a')", false, false},
        {"two uncounted writes in a transaction",
         "BEGIN TRAN\nINSERT INTO TLog VALUES (2, 'b')\nUPDATE TLog SET note = 'c'\nCOMMIT TRAN", false, false},
        {"a counted table's row", "UPDATE TItem SET hours = 5", true, true},
        {"an uncounted and a counted write in a transaction",
         "BEGIN TRAN\nINSERT INTO TLog VALUES (3, 'd')\nUPDATE TItem SET hours = 6\nCOMMIT TRAN", true, true},
        {"the counts' own table", "INSERT INTO vosk_table_changes (tablename, slot, changes) VALUES ('TMARK', -9, 0)", true, false},
        {"a counted write rolled back, then an uncounted one",
         "BEGIN TRAN\nUPDATE TItem SET hours = 7\nROLLBACK TRAN\nINSERT INTO TLog VALUES (4, 'e')", true, false},
        {"an uncounted table's row after those", "INSERT INTO TLog VALUES (5, 'f')", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // any notice of the case before heard
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Seen("TItem", false);
        const auto item = Seen("TItem", false);
        const std::uint64_t all = vosk::sql::CommitCount(), moving = vosk::sql::CountMovingCommits();
        other->Execute(c.batch);
        EXPECT_EQ(vosk::sql::CommitCount(), all + 1);
        EXPECT_EQ(vosk::sql::CountMovingCommits() != moving, c.moves || !server);
        const std::uint64_t waits = vosk::sql::detail::PgRoundTripsOfProcess();
        const auto seen = Seen("TItem", false);
        if (c.item) {
            EXPECT_NE(seen, item) << "seen at once, before its notice";
        } else if (server && !c.moves) {
            EXPECT_EQ(seen, item);
            EXPECT_EQ(vosk::sql::detail::PgRoundTripsOfProcess(), waits) << "no count read";
        }
    }
    EXPECT_EQ(other->Execute("SELECT COUNT(*) FROM TLog").resultSets.at(0).rows.at(0).at(0).AsInteger(), 5);
}

// The data version of other connections' commits, and the signal of their counted changes (a
// server's are heard from their notices, no round trip): every other writer's commit that wrote
// rows moves the version, of a counted table, of one left uncounted and of one made later under
// an uncounted name, and a counted table's moves the signal; the connection's own commits move
// neither (the layer counts them itself). On a server whose uncounted tables do not notify (a
// database made before they did) the server's snapshot still tells every commit.
TEST_F(TableWatchTest, AnotherWritersCommitMovesTheDataVersionAndOwnCommitsDoNot) {
    Exec("EXEC dbo.WatchTableChanges 'TLog, TLater'");
    Exec("CREATE TABLE TLater (id int)");
    vosk::sql::Connection& mine = *vosk::voskole::Database(dsn_.c_str()).GetConnection();
    auto settled = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    const struct {
        const char* name;
        std::function<void(const std::string&)> write;
    } writers[] = {
        {"another connection of the process", [this](const std::string& sql) { vosk::sql::Connect(dsn_)->Execute(sql); }},
        {"another program", [this](const std::string& sql) { AsAnotherProgram(sql); }},
        {"vosk-sql", [this](const std::string& sql) { ThroughVoskSql(sql); }},
    };
    const char* writes[] = {"UPDATE TItem SET hours = 3", "INSERT INTO TLog VALUES (7, 'uncounted')",
                            "INSERT INTO TLater VALUES (1)"};
    for (const auto& w : writers)
        for (const char* sql : writes) {
            SCOPED_TRACE(std::string(w.name) + ": " + sql);
            const std::int64_t before = mine.OthersDataVersion(), signal = vosk::sql::TableChangesSignal(mine);
            ASSERT_GE(before, 0);
            w.write(sql);
            settled();
            EXPECT_NE(mine.OthersDataVersion(), before);
            if (sql == writes[0]) {
                EXPECT_NE(vosk::sql::TableChangesSignal(mine), signal) << "a counted table";
            }
        }
    for (const char* sql : writes) {
        SCOPED_TRACE(std::string("this connection: ") + sql);
        const std::int64_t before = mine.OthersDataVersion(), signal = vosk::sql::TableChangesSignal(mine);
        Exec(sql);
        settled();
        EXPECT_EQ(mine.OthersDataVersion(), before);
        EXPECT_EQ(vosk::sql::TableChangesSignal(mine), signal);
    }
    if (!vosk::fixtures::ServerBackend()) return;
    // A database whose uncounted tables do not notify: the mark gone, TLog's triggers too.
    AsAnotherProgram("DELETE FROM vosk_table_changes WHERE tablename = '' AND slot < 0");
    for (const char* event : {"insert", "update", "delete", "truncate"})
        AsAnotherProgram(std::string("DROP TRIGGER vosk_changes_") + event + " ON tlog");
    auto fresh = vosk::sql::Connect(dsn_);
    const std::int64_t before = fresh->OthersDataVersion();
    AsAnotherProgram("INSERT INTO TLog VALUES (8, 'unheard')");
    EXPECT_NE(fresh->OthersDataVersion(), before);
}

// On a server, another session's transaction that wrote an uncounted table is heard once it
// commits, however its writes went: a write undone to its savepoint is no write, and one after it
// or before it still is (the notice is sent once a transaction and undone with its statement).
TEST_F(TableWatchTest, AnotherSessionsUncountedWriteIsHeardUnlessUndoneToItsSavepoint) {
    if (!vosk::fixtures::ServerBackend()) GTEST_SKIP() << "another server session's savepoints";
    vosk::sql::Connection& mine = *vosk::voskole::Database(dsn_.c_str()).GetConnection();
    using Step = std::function<void(vosk::sql::detail::PgSession&)>;
    auto write = [](int id) -> Step {
        return [id](vosk::sql::detail::PgSession& s) { s.Run("INSERT INTO TLog VALUES (" + std::to_string(id) + ", 'x')"); };
    };
    const Step save = [](vosk::sql::detail::PgSession& s) { s.Save("a"); };
    const Step undo = [](vosk::sql::detail::PgSession& s) { s.RollbackTo("a"); };
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool heard;
    } cases[] = {
        {"the only write undone", {save, write(1), undo}, false},
        {"a write undone, then another", {save, write(2), undo, write(3)}, true},
        {"two writes", {write(4), write(5)}, true},
        {"a write, then another undone", {write(6), save, write(7), undo}, true},
    };
    vosk::sql::detail::PgSession program(vosk::sql::detail::ParsePgTarget(dsn_));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = mine.OthersDataVersion();
        ASSERT_GE(before, 0);
        program.Begin();
        for (const Step& step : c.steps) step(program);
        program.Commit();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(mine.OthersDataVersion() != before, c.heard);
    }
}

// On a server another session's notices name the table and the owner its statements were sent
// under: a watch's move is told apart as that owner's alone, by its own table's notices (counted
// or not), and a write without an owner,
// one of triggers made before they named the owner, and one rolled back (no notice, no move) are
// never taken for an owner's.
TEST_F(TableWatchTest, AnotherSessionsWritesAreToldApartByTheOwnerTheyWereSentFor) {
    if (!vosk::fixtures::ServerBackend()) GTEST_SKIP() << "a file's commits name no owner";
    const CString dsn(dsn_.c_str());
    const auto ownedBy = [](const char* owner) {
        return "SELECT set_config('vosk.owner', '" + std::string(owner) + "', true)";
    };
    const std::string oldCounting =
        "CREATE OR REPLACE FUNCTION vosk_count_table_change() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
        "IF TG_OP <> 'TRUNCATE' THEN IF NOT EXISTS (SELECT 1 FROM changed) THEN RETURN NULL; END IF; END IF; "
        "INSERT INTO vosk_table_changes AS t (tablename, slot, changes) VALUES (TG_ARGV[0], pg_backend_pid() % 64, "
        "1), ('', pg_backend_pid() % 64, 1) ON CONFLICT (tablename, slot) DO UPDATE SET changes = t.changes + 1; "
        "PERFORM pg_notify('vosk_table_changes', TG_ARGV[0] || ' ' || pg_current_xact_id()::text); RETURN NULL; "
        "END $f$";
    const struct {
        const char* name;
        std::vector<std::string> statements;  // one transaction of another session
        const char* table;                    // the watch asked
        bool moves;                           // its answer moves
        bool onlyA;                           // and only owner A's writes moved it
    } cases[] = {
        {"A's insert, a counted table", {ownedBy("A"), "INSERT INTO TItem (co, ID, code, guidfield) VALUES ('C9', '501', 'a', 'G-501')"}, "TItem", true, true},
        {"A's insert, an uncounted table", {ownedBy("A"), "INSERT INTO TLog VALUES (1, 'a')"}, "TLog", true, true},
        {"B's insert", {ownedBy("B"), "INSERT INTO TItem (co, ID, code, guidfield) VALUES ('C9', '502', 'b', 'G-502')"}, "TItem", true, false},
        {"an insert of no owner", {"INSERT INTO TItem (co, ID, code, guidfield) VALUES ('C9', '503', 'c', 'G-503')"}, "TItem", true, false},
        {"A's, then no owner's", {ownedBy("A"), "INSERT INTO TLog VALUES (2, 'a')", ownedBy(""),
                                  "INSERT INTO TLog VALUES (3, 'c')"}, "TLog", true, false},
        {"B's write of another counted table", {ownedBy("B"), "INSERT INTO TOwner (co, id, name, guidfield) VALUES ('C9', '504', 'b', 'G-504')",
                                                ownedBy("A"), "INSERT INTO TItem (co, ID, code, guidfield) VALUES ('C9', '505', 'a', 'G-505')"},
         "TItem", true, true},
        {"B's write of a counted table, A's of an uncounted one",
         {ownedBy("B"), "INSERT INTO TOwner (co, id, name, guidfield) VALUES ('C9', '506', 'b', 'G-506')", ownedBy("A"),
          "INSERT INTO TLog VALUES (4, 'a')"},
         "TLog", true, true},
        {"B's write of an uncounted table, A's of a counted one",
         {ownedBy("B"), "INSERT INTO TLog VALUES (5, 'b')", ownedBy("A"),
          "INSERT INTO TItem (co, ID, code, guidfield) VALUES ('C9', '509', 'a', 'G-509')"},
         "TItem", true, true},
        {"A's, rolled back", {ownedBy("A"), "INSERT INTO TItem (co, ID, code, guidfield) VALUES ('C9', '507', 'a', 'G-507')", "ROLLBACK"}, "TItem",
         false, false},
        {"A's under the old triggers", {oldCounting, ownedBy("A"), "INSERT INTO TItem (co, ID, code, guidfield) VALUES ('C9', '508', 'a', 'G-508')"},
         "TItem", true, false},
    };
    vosk::sql::detail::PgSession program(vosk::sql::detail::ParsePgTarget(dsn_));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TableWatch& watch = TableWatch::For(c.table, false);
        watch.OutsideChanges(dsn);
        const std::uint64_t before = watch.OutsideChanges(dsn);
        TableWatch::ChangeMark mark = watch.Mark(dsn);
        ASSERT_TRUE(mark.valid);
        program.Run("BEGIN");
        bool rolledBack = false;
        for (const std::string& sql : c.statements) {
            program.Run(sql);
            rolledBack = rolledBack || sql == "ROLLBACK";
        }
        if (!rolledBack) program.Run("COMMIT");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uint64_t after = watch.OutsideChanges(dsn);
        EXPECT_EQ(after != before, c.moves);
        if (c.moves) {
            EXPECT_EQ(watch.OnlyOwnersSince(dsn, &mark, [](const std::string& owner) { return owner == "A"; }), c.onlyA);
        }
    }
}

// On a server, the commits of the cluster's other databases are no change of this one.
// A watch is found by its tables' names wherever their texts lie (literals, a buffer, any letter
// case), and a buffer that names other tables later names their watch: only literals are known
// again by their addresses.
TEST(TableWatchNames, AWatchIsFoundByItsTablesNamesWhereverTheirTextsLie) {
    const TableWatch& both = TableWatch::For({"TItem", "TOwner"}, false);
    EXPECT_EQ(&TableWatch::For({"TItem", "TOwner"}, false), &both);
    EXPECT_NE(&TableWatch::For({"TItem", "TOwner"}, true), &both);
    EXPECT_NE(&TableWatch::For({"TOwner", "TItem"}, false), &both);
    char first[16] = "titem";
    char second[16] = "TOWNER";
    EXPECT_EQ(&TableWatch::For({first, second}, false), &both);
    std::strcpy(first, "TLOG");
    const TableWatch& log = TableWatch::For({first, second}, false);
    EXPECT_NE(&log, &both);
    EXPECT_EQ(log.Tables(), (std::vector<std::string>{"TLOG", "TOWNER"}));
    EXPECT_EQ(&TableWatch::For({"TLog", "TOwner"}, false), &log);
    std::strcpy(first, "TItem");
    EXPECT_EQ(&TableWatch::For({first, second}, false), &both);
}

TEST_F(TableWatchTest, AnotherDatabasesCommitIsNoChange) {
    if (!vosk::fixtures::ServerBackend()) GTEST_SKIP() << "a file is a database of its own";
    Seen("TItem", true);
    const auto before = Seen("TItem", true);
    auto target = vosk::sql::detail::ParsePgTarget(dsn_);
    target.database = "postgres";
    vosk::sql::detail::PgSession other(target);
    other.Run("CREATE TEMPORARY TABLE t (a int)");
    other.Run("INSERT INTO t VALUES (1)");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Seen("TItem", true), before);
}

// An answer the set-up lookups keep (KeptLookups::KeptAnswer) is read from two tables: it is made
// again once either table moves, by this process's framework or by another program, and not
// before; an answer of none is kept as one; a call that fails keeps nothing.
TEST_F(TableWatchTest, AKeptAnswerFollowsEachOfItsTablesAndKeepsAnAnswerOfNone) {
    using vosk::components::KeptLookups;
    using Answer = std::optional<std::string>;
    KeptLookups::ForgetAll();
    int calls = 0;
    Answer made = "first";
    auto ask = [&](const std::string& question) {
        return KeptLookups::KeptAnswer(dsn_, {"TItem", "TOwner"}, question, [&] {
            ++calls;
            return made;
        });
    };
    Seen("TItem", true);  // the first look through a connection counts as a change
    EXPECT_EQ(ask("q"), "first");
    EXPECT_EQ(ask("q"), "first");
    EXPECT_EQ(calls, 1) << "kept";
    const struct {
        const char* label;
        std::function<void()> write;
    } moves[] = {
        {"the framework writes the first table", [] { vosk::voskole::NoteTableWrite("TItem"); }},
        {"the framework writes the second table", [] { vosk::voskole::NoteTableWrite("TOwner"); }},
        {"another program writes the second table", [this] { AsAnotherProgram("UPDATE TOwner SET name = 'x'"); }},
    };
    for (const auto& m : moves) {
        const int before = calls;
        m.write();
        made = std::string(m.label);
        EXPECT_EQ(ask("q"), m.label);
        EXPECT_EQ(ask("q"), m.label);
        EXPECT_EQ(calls, before + 1) << m.label;
    }

    made = std::nullopt;
    const int before = calls;
    EXPECT_EQ(ask("none"), std::nullopt);
    EXPECT_EQ(ask("none"), std::nullopt);
    EXPECT_EQ(calls, before + 1) << "an answer of none is kept";

    EXPECT_THROW(KeptLookups::KeptAnswer(dsn_, {"TItem", "TOwner"}, "fails",
                                         []() -> Answer { throw std::runtime_error("no answer"); }),
                 std::runtime_error);
    made = "after the failure";
    EXPECT_EQ(ask("fails"), "after the failure");
}

}  // namespace
}  // namespace voskole_test
