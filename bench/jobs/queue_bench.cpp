// The job queue's own cost: workers (threads, each with its own connection, as worker processes
// have) look for lost jobs, take a job, hold a lease while its (empty) step runs and complete it,
// until 2,000 queued jobs are done. Jobs per second appear as items_per_second.
//
// The job log's: a step's lines written at its end as the progress object writes them, into a
// log that already holds earlier jobs' lines. Lines per second appear as items_per_second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "outside/jobs/job.h"
#include "outside/jobs/queue.h"
#include "outside/jobs/runner.h"
#include "outside/kvtmisc/classid.h"
#include "platform/sql/sql.h"

namespace {

namespace fs = std::filesystem;
constexpr int kJobs = 2000;

fs::path BenchDir() { return fs::temp_directory_path() / ("vosk-jobs-bench-" + std::to_string(getpid())); }

// A database with the system tables, the job log and the queue's columns, and kJobs active jobs.
std::string FreshQueue() {
    fs::create_directories(BenchDir());
    std::string path = (BenchDir() / "queue.db").string();
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(path + s);
    vosk::sql::CreateDatabase(path, {"000_system.sql", "200_jobs.sql", "210_job_queue.sql"});
    auto db = vosk::sql::Connect("Driver=SQLite;Database=" + path);
    db->Execute(
        "DECLARE @i int SET @i = 0 BEGIN TRAN "
        "WHILE @i < " + std::to_string(kJobs) + " BEGIN "
        "INSERT INTO SJob (job, co, jobClass, state, properties, submitTime) "
        "VALUES (newid(), 'TST', 'Empty', 'active', '', getdate()) SET @i = @i + 1 END COMMIT TRAN");
    return "Driver=SQLite;Database=" + path;
}

void BM_QueueWorkers(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    long long done = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string dsn = FreshQueue();
        state.ResumeTiming();
        std::atomic<long long> completed{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w) {
            threads.emplace_back([&, w] {
                vosk::jobs::JobQueue queue(dsn);
                vosk::jobs::WorkerId self = vosk::jobs::WorkerId::Self();
                self.host += "-" + std::to_string(w);  // a worker of its own, as a process would be
                vosk::jobs::LeaseKeeper lease(dsn, self, 60);
                vosk::jobs::ClaimedJob job;
                for (;;) {
                    queue.Reap();
                    if (!queue.Claim(self, {}, 60, &job)) break;
                    lease.Hold(job.job);
                    lease.Drop();
                    if (queue.Finish(job.job, self, true, 0, "finished")) ++completed;
                }
            });
        }
        for (auto& t : threads) t.join();
        done += completed;
        if (completed != kJobs) state.SkipWithError("not every job completed once");
    }
    state.SetItemsProcessed(done);
    fs::remove_all(BenchDir());
}

BENCHMARK(BM_QueueWorkers)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lines of a step's log as a payroll step writes them: a kind and a text of some 50 characters.
std::vector<vosk::jobs::JobStore::LogLine> StepLines(int count) {
    std::vector<vosk::jobs::JobStore::LogLine> lines;
    lines.reserve(count);
    for (int i = 1; i <= count; ++i)
        lines.push_back({i, i % 3 ? "info" : "item",
                         "Adding Transfer for employee " + std::to_string(100000 + i) + " amount 1234.56"});
    return lines;
}

// One step's lines, apart so a profiler can count them alone (callgrind --toggle-collect=*WriteStep*).
[[gnu::noinline]] void WriteStep(vosk::jobs::JobStore& store, const std::string& job,
                                 const std::vector<vosk::jobs::JobStore::LogLine>& lines) {
    store.Log(job, lines);
}

// A log of 100 jobs of 1,000 lines each; then each step of state.range(0) lines, of a job of its
// own, in one transaction. As in a payroll's chain, the steps' jobs were queued before the jobs
// whose lines the log holds (the calculation's batches): their identifiers come first.
void BM_JobLog(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    fs::create_directories(BenchDir());
    const std::string path = (BenchDir() / "log.db").string();
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(path + s);
    vosk::sql::CreateDatabase(path, {"000_system.sql", "200_jobs.sql"});
    vosk::jobs::JobStore store("Driver=SQLite;Database=" + path);
    std::vector<std::string> steps(1000);
    for (auto& job : steps) job = CreateGuid().GetString();
    const auto earlier = StepLines(1000);
    for (int j = 0; j < 100; ++j) store.Log(std::string(CreateGuid().GetString()), earlier);
    const auto lines = StepLines(count);
    long long written = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == steps.size()) {
            state.SkipWithError("more steps than queued jobs");
            break;
        }
        WriteStep(store, steps[next++], lines);
        written += count;
    }
    state.SetItemsProcessed(written);
    fs::remove_all(BenchDir());
}

BENCHMARK(BM_JobLog)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
