// Named database locks across processes: a child process holds a lock while the parent asks
// for it; releasing, dying and detaching each end the child's hold as documented.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/dblock.h"
#include "platform/sql/pg.h"
#include "platform/sql/sql.h"

namespace {

namespace fs = std::filesystem;

class LockTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vosk-lock-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::string path = (dir_ / "locks.db").string();
        vosk::sql::CreateDatabase(path);
        dsn_ = "Driver=SQLite;Database=" + path;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    enum class End { Unlock, Crash, Leave };

    // Starts a child that takes `name` (detached when `detach`), reports, then waits for the
    // parent's word and ends as `end` says.
    void StartHolder(const char* name, bool detach, End end) {
        int up[2], down[2];
        ASSERT_EQ(pipe(up), 0);
        ASSERT_EQ(pipe(down), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(up[0]);
            close(down[1]);
            char ok = 'N';
            {
                auto* lock = new CKVTDatabaseLockResourceEx(dsn_.c_str(), name, FALSE);
                if (detach) lock->SetAutoRelease(FALSE);
                if (lock->TryAcquireLock()) ok = 'A';
                if (write(up[1], &ok, 1) != 1) _exit(3);
                char word = 0;
                if (read(down[0], &word, 1) != 1) _exit(4);
                if (end == End::Crash) _exit(0);  // no destructor, no release
                if (end == End::Unlock) lock->Unlock();
                delete lock;
            }
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        child_ = pid;
        toChild_ = down[1];
        char ok = 0;
        ASSERT_EQ(read(up[0], &ok, 1), 1);
        close(up[0]);
        ASSERT_EQ(ok, 'A') << "the child could not take the lock";
    }
    void EndHolder() {
        char word = 'x';
        ASSERT_EQ(write(toChild_, &word, 1), 1);
        close(toChild_);
        int status = 0;
        waitpid(child_, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    fs::path dir_;
    std::string dsn_;
    pid_t child_ = 0;
    int toChild_ = -1;
};

TEST_F(LockTest, HeldByAnotherProcessUntilItReleases) {
    StartHolder("PayrollProcessABC", false, End::Unlock);
    CKVTDatabaseLockResourceEx lock(dsn_.c_str(), "PayrollProcessABC", FALSE);
    EXPECT_FALSE(lock.TryAcquireLock());
    EXPECT_FALSE(lock.Lock(1, 0));
    // another name is free
    CKVTDatabaseLockResource other(dsn_.c_str(), "PayrollProcessXYZ");
    EXPECT_TRUE(other.TryAcquireLock());
    EndHolder();
    EXPECT_TRUE(lock.TryAcquireLock());
    EXPECT_TRUE(lock.IsLocked());
}

TEST_F(LockTest, AHolderThatDiesLosesItsLock) {
    StartHolder("Precalc", false, End::Crash);
    CKVTDatabaseLockResource lock(dsn_.c_str(), "Precalc");
    EXPECT_FALSE(lock.TryAcquireLock());
    EndHolder();
    EXPECT_TRUE(lock.TryAcquireLock());
}

TEST_F(LockTest, ADetachedHoldOutlivesItsProcessUntilReleasedByName) {
    StartHolder("PayrollProcessABC", true, End::Leave);
    EndHolder();
    CKVTDatabaseLockResourceEx lock(dsn_.c_str(), "PayrollProcessABC", FALSE);
    EXPECT_FALSE(lock.TryAcquireLock());
    {
        // the finish step: made with the release flag, never acquired, let go
        CKVTDatabaseLockResourceEx release(dsn_.c_str(), "PayrollProcessABC", TRUE);
    }
    EXPECT_TRUE(lock.TryAcquireLock());
}

TEST_F(LockTest, AutomaticReleaseEndsWithTheObject) {
    {
        CKVTDatabaseLockResource first(dsn_.c_str(), "TaxUpdateTasks");
        ASSERT_TRUE(first.Lock(1, CKVTDatabaseLockResource::kWaitForever));
        CKVTDatabaseLockResource second(dsn_.c_str(), "TaxUpdateTasks");
        EXPECT_FALSE(second.TryAcquireLock());
    }
    CKVTDatabaseLockResource third(dsn_.c_str(), "TaxUpdateTasks");
    EXPECT_TRUE(third.TryAcquireLock());
    third.Unlock();
    EXPECT_FALSE(third.IsLocked());
}

TEST_F(LockTest, WritersShareTheSyncLockAndTheReaderHoldsItAlone) {
    CKVTDatabaseSRMWLock calc1(dsn_.c_str(), "PaycheckCalc-SyncDown", FALSE);
    CKVTDatabaseSRMWLock calc2(dsn_.c_str(), "PaycheckCalc-SyncDown", FALSE);
    CKVTDatabaseSRMWLock sync(dsn_.c_str(), "PaycheckCalc-SyncDown", FALSE);
    calc1.SetAutoRelease(FALSE);
    EXPECT_TRUE(calc1.TryAcquireLock(TRUE));
    EXPECT_TRUE(calc2.TryAcquireLock(TRUE));
    EXPECT_FALSE(sync.TryAcquireLock(FALSE));
    calc2.Unlock();
    EXPECT_FALSE(sync.TryAcquireLock(FALSE));
    // the post-calculation step frees the kept writer hold by name
    EXPECT_TRUE(CKVTDatabaseLockResource::ReleaseByName(dsn_.c_str(), "PaycheckCalc-SyncDown"));
    EXPECT_TRUE(sync.TryAcquireLock(FALSE));
    EXPECT_FALSE(calc2.TryAcquireLock(TRUE));
}

// A second taker of a name in the middle of its take: a raw connection has done the take's own
// writes (the name's row written and locked, its exclusive hold inserted) and commits a little
// later. A try meanwhile waits for it and then finds the name held, on a database file and on a
// server alike (on a server, whose transactions lock rows only as they write them, both takers
// once read no holds and both took the lock).
class LockTakeRace : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "server") {
            const char* server = std::getenv("VOSK_PG");
            if (!server || !*server) GTEST_SKIP() << "no PostgreSQL server named (VOSK_PG)";
            // the server's text with a database of this test's own
            server_ = server;
            std::string text = server_;
            const std::string key = "Database=";
            auto at = text.find(key);
            ASSERT_NE(at, std::string::npos);
            auto end = text.find(';', at);
            dbName_ = "vosk_lock_race_" + std::to_string(getpid());
            text.replace(at + key.size(), (end == std::string::npos ? text.size() : end) - at - key.size(),
                         dbName_);
            vosk::sql::CreateDatabase(text, {"227_lock_names.sql"});
            dsn_ = text;
        } else {
            dir_ = fs::temp_directory_path() / ("vosk-lock-race-" + std::to_string(getpid()));
            fs::remove_all(dir_);
            fs::create_directories(dir_);
            std::string path = (dir_ / "locks.db").string();
            vosk::sql::CreateDatabase(path);
            dsn_ = "Driver=SQLite;Database=" + path;
        }
    }
    void TearDown() override {
        if (!dbName_.empty()) {
            try {
                auto admin = vosk::sql::detail::ParsePgTarget(server_);
                admin.database = "postgres";
                vosk::sql::detail::PgSession(admin).Run("DROP DATABASE IF EXISTS \"" + dbName_ +
                                                        "\" WITH (FORCE)");
            } catch (const vosk::sql::Error& e) {
                ADD_FAILURE() << "cannot drop " << dbName_ << ": " << e.what();
            }
        }
        if (!dir_.empty()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }
    fs::path dir_;
    std::string dsn_, dbName_, server_;
};

TEST_P(LockTakeRace, ATryDuringAnotherTakeFindsTheNameHeld) {
    using vosk::sql::Value;
    const char* name = "PayrollProcessABC";
    CKVTDatabaseLockResource lock(dsn_.c_str(), name);  // its connection makes DBLocks

    auto other = vosk::sql::Connect(dsn_);
    other->SetQueryTimeout(60);
    other->BeginTransaction();
    other->Execute(
        "INSERT INTO DBLockNames (lockName) SELECT ? WHERE NOT EXISTS "
        "(SELECT 1 FROM DBLockNames WHERE lockName = ?)",
        {Value::Text(name), Value::Text(name)});
    other->Execute("UPDATE DBLockNames SET lockName = lockName WHERE lockName = ?", {Value::Text(name)});
    other->Execute("SELECT holderId FROM DBLocks WHERE lockName = ?", {Value::Text(name)});
    // a holder on another host: alive as far as this host can tell
    other->Execute(
        "INSERT INTO DBLocks (lockName, holderId, mode, detached, holderHost, holderPid) "
        "VALUES (?, 'other-taker', 'X', 0, 'another-host', 1)",
        {Value::Text(name)});

    auto tried = std::async(std::launch::async, [&] { return lock.TryAcquireLock(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other->Commit();
    EXPECT_FALSE(tried.get());
    EXPECT_FALSE(lock.IsLocked());

    other->Execute("DELETE FROM DBLocks WHERE holderId = 'other-taker'");
    EXPECT_TRUE(lock.TryAcquireLock());
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, LockTakeRace, ::testing::Values("file", "server"),
                         [](const auto& info) { return std::string(info.param); });

// A worker takes a lock at each job: the locks one after another on a thread share one server
// session (a new one costs the server a process and its caches each time), and a hold still
// stands against another process's session and ends with its object as before.
using LockSession = LockTakeRace;

TEST_P(LockSession, LocksOneAfterAnotherShareOneServerSession) {
    if (std::string(GetParam()) != "server") GTEST_SKIP() << "a file has no sessions";
    try {
    auto target = vosk::sql::detail::ParsePgTarget(dsn_);
    vosk::sql::detail::PgSession admin(target);
    // The sessions this test opens: the database's making closed its own, but under load the
    // server may still list a closing one for a while, so those seen before are left out.
    auto listed = [&] {
        std::set<std::int64_t> pids;
        for (const auto& row : admin.Run("SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                                         "AND pid <> pg_backend_pid()")
                                   .rows)
            pids.insert(row[0].AsInteger());
        return pids;
    };
    const std::set<std::int64_t> before = listed();
    auto sessions = [&] {
        std::set<std::int64_t> pids;
        for (std::int64_t pid : listed())
            if (!before.count(pid)) pids.insert(pid);
        return pids;
    };
    {
        CKVTDatabaseLockResourceEx first(dsn_.c_str(), "PayrollProcessABC", FALSE);
        ASSERT_TRUE(first.TryAcquireLock());
    }
    const std::set<std::int64_t> after = sessions();
    ASSERT_EQ(after.size(), 1u);
    auto holds = [&] { return admin.Run("SELECT COUNT(*) FROM dblocks").rows.at(0).at(0).AsInteger(); };
    for (int job = 0; job < 3; ++job) {
        CKVTDatabaseLockResourceEx lock(dsn_.c_str(), "PayrollProcessABC", FALSE);
        ASSERT_TRUE(lock.TryAcquireLock());
        EXPECT_EQ(holds(), 1);  // committed: every other session sees the hold
    }
    // the released locks' rows are gone, and no session was opened for them beyond the first
    EXPECT_EQ(holds(), 0);
    EXPECT_EQ(sessions(), after);
    // a name freed by name goes through the same session too
    {
        CKVTDatabaseLockResourceEx kept(dsn_.c_str(), "PayrollProcessABC", FALSE);
        kept.SetAutoRelease(FALSE);
        ASSERT_TRUE(kept.TryAcquireLock());
    }
    EXPECT_TRUE(CKVTDatabaseLockResource::ReleaseByName(dsn_.c_str(), "PayrollProcessABC"));
    EXPECT_EQ(sessions(), after);
    // the kept session ended by the server (a restart): the next lock is taken on a new one
    for (std::int64_t pid : after)
        admin.Run("SELECT pg_terminate_backend(CAST($1 AS integer))", {vosk::sql::Value::Integer(pid)});
    for (int wait = 0; wait < 100 && !sessions().empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        CKVTDatabaseLockResourceEx again(dsn_.c_str(), "PayrollProcessABC", FALSE);
        EXPECT_TRUE(again.TryAcquireLock());
        EXPECT_EQ(holds(), 1);
    }
    EXPECT_EQ(holds(), 0);
    } catch (CDBException* e) {
        ADD_FAILURE() << static_cast<const char*>(e->m_strError);
        e->Delete();
    }
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, LockSession, ::testing::Values("file", "server"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
