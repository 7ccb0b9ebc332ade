// The job queue on a database server, with several processes working it at once: each job is
// taken by one worker only, and a job that waits for the jobs it queued completes when the last
// of them does, however their workers' transactions interleave. On the embedded database one
// writer at a time keeps this trivially; on a server, with row locks under read committed, the
// queue's own statements must.
//
// VOSK_PG names the server (scripts/pg.sh run sets it); without it the tests report themselves
// skipped (exit 77). Each run makes a database of its own from the schema and drops it at the end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "outside/jobs/job.h"
#include "outside/jobs/queue.h"
#include "platform/sql/pg.h"
#include "platform/sql/sql.h"

namespace vosk::jobs {

std::string g_dsn;  // the connection text of this run's database (set by main)

namespace {

SubmitRequest Job(const std::string& jobClass, const std::string& creator = "") {
    SubmitRequest r;
    r.jobClass = jobClass;
    r.creator = creator;
    return r;
}

// Runs `work` in `n` child processes at once, each with its own connections (the parent's are
// never used in a child, and a child leaves without closing them); true when every child
// exited 0.
template <class F>
bool InProcesses(int n, F work) {
    std::vector<pid_t> children;
    for (int i = 0; i < n; ++i) {
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int rc = 1;
            try {
                rc = work(i);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "worker %d: %s\n", i, e.what());
            }
            std::fflush(nullptr);
            _exit(rc);
        }
        if (pid < 0) return false;
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

std::vector<std::vector<std::string>> Rows(vosk::sql::Connection& db, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    auto r = db.Execute(sql);
    for (const auto& row : r.resultSets.at(0).rows) {
        std::vector<std::string> out;
        for (const auto& v : row) out.push_back(v.IsNull() ? "" : v.AsText());
        rows.push_back(out);
    }
    return rows;
}

class PgQueue : public ::testing::Test {
protected:
    void SetUp() override {
        db = vosk::sql::Connect(g_dsn);
        db->Execute("DELETE FROM SJobLog; DELETE FROM SJobDependent; DELETE FROM SJob");
    }
    std::unique_ptr<vosk::sql::Connection> db;
};

// Workers in four processes take every job of the queue, each recording what it took in a file
// of its own: every job is taken once, completes, and was tried once.
TEST_F(PgQueue, EachJobIsTakenByOneWorker) {
    constexpr int kJobs = 240, kWorkers = 4;
    {
        JobQueue queue(g_dsn);
        for (int i = 0; i < kJobs; ++i) queue.Submit(Job("Step" + std::to_string(i % 3)));
    }
    // Each worker's list of the jobs it took, in files of this test process's own: other runs of
    // the test on the machine write theirs at the same time.
    const std::string takenFile = ::testing::TempDir() + "pg-queue-taken-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(InProcesses(kWorkers, [&](int i) {
        JobQueue queue(g_dsn);
        const WorkerId me = WorkerId::Self();
        std::FILE* out = std::fopen((takenFile + std::to_string(i)).c_str(), "w");
        ClaimedJob job;
        while (queue.Claim(me, {}, 60, &job)) {
            std::fprintf(out, "%s\n", job.job.c_str());
            // Another worker took the job too and holds it now.
            if (!queue.Finish(job.job, me, true, 0, "finished")) {
                std::fprintf(stderr, "worker %d: job %s is no longer its own\n", i, job.job.c_str());
                std::fclose(out);
                return 2;
            }
        }
        std::fclose(out);
        return 0;
    }));
    std::map<std::string, int> taken;
    int workersThatTook = 0;
    for (int i = 0; i < kWorkers; ++i) {
        std::FILE* in = std::fopen((takenFile + std::to_string(i)).c_str(), "r");
        ASSERT_NE(in, nullptr);
        char line[64];
        int n = 0;
        while (std::fgets(line, sizeof line, in)) {
            std::string id(line);
            id.erase(id.find_last_not_of("\r\n") + 1);
            ++taken[id], ++n;
        }
        std::fclose(in);
        std::remove((takenFile + std::to_string(i)).c_str());
        workersThatTook += n > 0;
    }
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(kJobs));
    for (const auto& [job, times] : taken) EXPECT_EQ(times, 1) << "job " << job << " was taken " << times << " times";
    EXPECT_GT(workersThatTook, 1) << "the workers did not run side by side";
    EXPECT_EQ(Rows(*db, "SELECT COUNT(*) FROM SJob WHERE state = 'complete' AND tries = 1")[0][0],
              std::to_string(kJobs));
}

// Parents that queued children, the children finished by four processes at once while the parent
// itself finishes: the last child to end completes its parent, whichever transaction commits
// first. A parent left "waiting" with nothing left to run never completes, and neither does
// anything that depends on it.
TEST_F(PgQueue, AJobWaitingForWhatItQueuedCompletesWhenTheyAllHaveEnded) {
    constexpr int kParents = 48, kChildren = 6, kWorkers = 4;
    std::vector<std::string> parents;
    const WorkerId me = WorkerId::Self();  // the parents' worker
    {
        JobQueue queue(g_dsn);
        for (int p = 0; p < kParents; ++p) {
            parents.push_back(queue.Submit(Job("Parent")));
            ClaimedJob job;
            ASSERT_TRUE(queue.Claim(me, {"Parent"}, 60, &job));
            ASSERT_EQ(job.job, parents.back());
            for (int c = 0; c < kChildren; ++c) queue.Submit(Job("Child", parents.back()));
        }
    }
    // The children are taken and finished by the workers; the parents' own steps end in the
    // last process meanwhile, in the order they were queued.
    ASSERT_TRUE(InProcesses(kWorkers + 1, [&](int i) {
        JobQueue queue(g_dsn);
        if (i == kWorkers) {
            for (const std::string& p : parents)
                if (!queue.Finish(p, me, true, 0, "finished")) return 3;
            return 0;
        }
        const WorkerId worker = WorkerId::Self();
        ClaimedJob job;
        while (queue.Claim(worker, {"Child"}, 60, &job))
            if (!queue.Finish(job.job, worker, true, 0, "finished")) {
                std::fprintf(stderr, "worker %d: job %s is no longer its own\n", i, job.job.c_str());
                return 2;
            }
        return 0;
    }));
    // A child taken after its workers had stopped looking would still be active: none is.
    EXPECT_EQ(Rows(*db, "SELECT COUNT(*) FROM SJob WHERE jobClass = 'Child' AND state <> 'complete'")[0][0], "0");
    for (const auto& row : Rows(*db, "SELECT CONVERT(varchar(36), job), state FROM SJob WHERE jobClass = 'Parent'"))
        EXPECT_EQ(row[1], "complete") << "parent " << row[0];
}

// A worker that loses the only runnable job to another is handed nothing. The other worker's
// take is held uncommitted while this one looks: it reads the job as active, waits on its row,
// then finds it taken. The worker loop runs whatever job the claim left behind, so a job lost
// so must leave none (it was once left filled in, and the step ran twice).
TEST_F(PgQueue, AWorkerThatLosesTheLastJobIsHandedNothing) {
    JobQueue queue(g_dsn);
    const std::string job = queue.Submit(Job("Step"));
    auto other = vosk::sql::Connect(g_dsn);
    other->BeginTransaction();
    other->Execute("UPDATE SJob SET state = 'running', tries = tries + 1 WHERE job = ?", {vosk::sql::Value::Text(job)});
    // The other worker commits once this one waits on the job's row (or after ten seconds).
    std::thread commit([&] {
        vosk::sql::detail::PgSession watch(vosk::sql::detail::ParsePgTarget(g_dsn));
        for (int i = 0; i < 200; ++i) {
            auto r = watch.Run(
                "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock'");
            if (r.rows.at(0).at(0).AsInteger() > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        other->Commit();
    });
    ClaimedJob taken;
    const bool claimed = queue.Claim(WorkerId::Self(), {}, 60, &taken);
    commit.join();
    EXPECT_FALSE(claimed);
    EXPECT_EQ(taken.job, "") << "the claim left the job it lost for the worker to run";
    EXPECT_EQ(Rows(*db, "SELECT state, tries FROM SJob").at(0), (std::vector<std::string>{"running", "1"}));
}

// A job run at once by hand (vosk-job PROGID) is recorded, then marked running under its process;
// the record is seen by the queue's own connection, and a second start is refused.
TEST_F(PgQueue, AJobRunByHandIsRecordedThenStartedOnce) {
    JobStore store(g_dsn);
    JobQueue queue(g_dsn);
    const std::string job = store.Submit("VoskProcPayroll.PaycheckCalc", "DEMO", "CalendarId=C1");
    EXPECT_EQ(Rows(*db, "SELECT state FROM SJob WHERE job = '" + job + "'").at(0).at(0), "request");
    EXPECT_TRUE(queue.StartForeground(job, WorkerId::Self(), 60));
    EXPECT_FALSE(queue.StartForeground(job, WorkerId::Self(), 60));
    EXPECT_EQ(Rows(*db, "SELECT state, tries FROM SJob WHERE job = '" + job + "'").at(0),
              (std::vector<std::string>{"running", "1"}));
}

}  // namespace
}  // namespace vosk::jobs

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* server = std::getenv("VOSK_PG");
    if (!server || !*server) {
        std::cout << "skipped: no PostgreSQL cluster (VOSK_PG is not set; scripts/pg.sh run starts one)\n";
        return 77;
    }
    // The cluster's connection text with a database of this run's own.
    std::string text = server;
    const std::string database = "vosk_jobs_pg_" + std::to_string(::getpid());
    std::string rebuilt;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        std::string key = part.substr(0, part.find('='));
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        if (!part.empty() && key != "database") rebuilt += part + ";";
        at = end + 1;
    }
    vosk::jobs::g_dsn = rebuilt + "Database=" + database;
    int rc = 1;
    try {
        vosk::sql::CreateDatabase(vosk::jobs::g_dsn);
        rc = RUN_ALL_TESTS();
    } catch (const vosk::sql::Error& e) {
        std::cerr << "cannot make the test database: " << e.what() << "\n";
    }
    try {
        vosk::sql::detail::PgTarget admin = vosk::sql::detail::ParsePgTarget(server);
        vosk::sql::detail::PgSession session(admin);
        session.Run("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    } catch (const vosk::sql::Error& e) {
        std::cerr << "cannot drop the test database " << database << ": " << e.what() << "\n";
    }
    return rc;
}
