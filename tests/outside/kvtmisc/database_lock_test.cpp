// Named database locks across processes: a child process holds a lock while the parent asks
// for it; releasing, dying and detaching each end the child's hold as documented.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "outside/kvtmisc/dblock.h"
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

}  // namespace
