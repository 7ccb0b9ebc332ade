// The job queue: jobs with their dependencies in SJob and SJobDependent, taken and run by
// workers. outside/jobs/README.md tells the states and their transitions.
//
// Every change of a job's state is one write transaction, so any number of workers, in one
// process or in many on several machines, share one database: a job is taken by exactly one of
// them. A worker holds a lease on the job it runs and renews it while the step runs; a running
// job whose worker is gone (its process ended on this host, or its lease ran out) is taken
// again or, after its tries, fails, and the named locks its step took are freed.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vosk::sql {
class Connection;
}

namespace vosk::jobs {

// A failure of the queue: a refused request (an unknown job, a bad state) or the database's.
class QueueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The process that runs jobs: its host, process id and process start (clock ticks since boot).
struct WorkerId {
    std::string host;
    long long pid = 0;
    long long start = 0;
    std::string Text() const { return host + ":" + std::to_string(pid); }
    static WorkerId Self();
};

// When the process `pid` of this host started (clock ticks since boot); -1 when there is none.
long long ProcessStartOf(long long pid);
// Whether the process `pid` of this host is still the one that started at `start`.
bool ProcessAlive(long long pid, long long start);

struct SubmitRequest {
    std::string jobClass;
    std::string co;
    std::string properties;
    std::vector<std::string> dependencies;  // the jobs that must complete first
    std::string state = "active";           // "active", "ready" or "request"
    std::string creator;                    // the job that submits it; "" for a top-level job
    double startAfter = 0;                  // the OLE date it may start at, in the clock of this
                                            // process (VOSK_CLOCK); 0: at once
};

// A job a worker took.
struct ClaimedJob {
    std::string job, jobClass, progId, co, properties;
    int tries = 0;
    std::string clock;     // the clock it was queued with (a VOSK_CLOCK setting; "" the system's)
    bool ownClock = true;  // whether that is this process's clock
};

// Which jobs a claim takes by the clock they were queued with: any, only those of this process's
// clock, or only those of another clock (taken to be run by this process started again with it).
enum class ClockChoice { Any, Own, Other };

// One line of the queue as --status shows it.
struct StatusRow {
    std::string job, jobClass, co, state, waitingFor, worker, started, result;
};

class JobQueue {
public:
    static constexpr int kDefaultMaxTries = 3;
    // The longest company code a job carries (SJob.co).
    static constexpr std::size_t kCompanyCodeLength = 10;

    // The queue on the data source `dsn` ("" is the runtime home's default).
    explicit JobQueue(std::string dsn);
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // The dependency list of a submitter: identifiers separated by commas; empty items (a job
    // whose submission failed) are left out.
    static std::vector<std::string> SplitDependencies(const std::string& list);

    // Adds a job and answers its identifier. A child job (creator given) carries the top of its
    // creator's chain as topCreator. A job that depends on a job that failed or was cancelled
    // ends failed at once. Throws QueueError for an unknown state, an unknown creator or
    // dependency, and when the database fails.
    std::string Submit(const SubmitRequest& request);
    // A chain of submissions in one transaction: Submit calls between BeginChain and CommitChain
    // are queued together or not at all (a failing Submit rolls the whole chain back; the chain
    // then commits nothing and CommitChain throws QueueError). AbortChain drops an open chain.
    void BeginChain();
    void CommitChain();
    void AbortChain();
    bool InChain() const { return chain_; }
    // The jobs `creator` has queued.
    int ChildCount(const std::string& creator);

    // Takes the next runnable job ("active", start time come, every dependency complete; of the
    // given classes when any are named; of the clocks `clocks` chooses): it becomes "running"
    // under this worker with a lease of `leaseSeconds`, its try's start time stamped in the job's
    // own clock. False when there is none; `out` is written only when a job was taken.
    bool Claim(const WorkerId& worker, const std::vector<std::string>& classes, int leaseSeconds, ClaimedJob* out,
               ClockChoice clocks = ClockChoice::Any);
    // Takes up again a job this worker claimed before it started again in its process (the same
    // process id and start): renews its lease and answers the job in `out`. False, changing
    // nothing, when the job is no longer running under this worker or its lease has already ended
    // (a worker of another host may be taking it again).
    bool Resume(const std::string& job, const WorkerId& worker, int leaseSeconds, ClaimedJob* out);
    // The jobs of the classes (every class when none is named) still "active", each with what it
    // waits for, as Status shows them.
    std::vector<StatusRow> LeftActive(const std::vector<std::string>& classes);
    // Marks a job run at once by hand (vosk-job JOB or PROGID) as running under this process,
    // tried once: if the process dies the job fails. False when the job is already running (a
    // worker took it): it is not run twice at once.
    bool StartForeground(const std::string& job, const WorkerId& worker, int leaseSeconds);
    // Records how far the worker's running step is, in percent (SJob.progress), for people
    // watching the queue; nothing when the job is no longer the worker's.
    void ShowProgress(const std::string& job, const WorkerId& worker, int percent);
    // Extends the lease of the worker's job; false when the job is no longer the worker's.
    bool Renew(const std::string& job, const WorkerId& worker, int leaseSeconds);
    // Ends the worker's job: "complete" or "failed" with the step's result code and a line
    // saying why. Jobs waiting for a failed job fail in the same transaction, each with a log
    // line naming it. A step that ended well but queued jobs still to run leaves its job
    // "waiting": it becomes "complete" when the last of them completes, "failed" as soon as one
    // fails, so the jobs that depend on it wait for all the work it started. False when the job
    // was no longer the worker's (nothing is changed).
    bool Finish(const std::string& job, const WorkerId& worker, bool ok, long result, const std::string& text);

    // Running jobs whose worker is gone: taken again ("active") while tries remain, else
    // "failed"; the named locks their worker took while running them are freed. With `self`, the
    // calling worker is starting afresh in its process (the same id and start), so the jobs still
    // under its name are lost tries too. Answers the number of jobs found.
    int Reap(const WorkerId* self = nullptr);
    // Fails the jobs waiting for a job that failed or was cancelled (a job moved to "active"
    // after its dependency failed). Answers the number failed.
    int FailOrphans();

    // Cancels a job that has not started ("request", "ready" or "active"); the jobs waiting for
    // it fail. Throws QueueError naming why when it cannot.
    void Cancel(const std::string& job);
    // Lets a job held in "request" or "ready" run ("active"). Throws QueueError when it cannot.
    void Release(const std::string& job);
    // Runs a failed job again, with what failed because of it: the job becomes "active" (its
    // tries counted afresh); the jobs that were not run because they waited for it become
    // "active" again, and a job that failed only because a job it queued failed goes back to
    // "waiting", once none of its jobs has failed any more; so on through the chain. The jobs
    // that completed are not run again. One transaction. Throws QueueError, changing nothing, for
    // a job that is not "failed" and for one that did not fail in its own step (it was not run,
    // or a job it queued failed: the job to retry is the one that failed). Answers the number of
    // jobs put back, the job itself included.
    int Retry(const std::string& job);

    // The processor a job of the class runs: SJobClass's ProgID, else the class name itself.
    std::string ProgIdOf(const std::string& jobClass);
    // The top of the chain that submitted the job ("" for a top-level job). Throws QueueError
    // for an unknown job.
    std::string TopCreator(const std::string& job);

    // The jobs that are running (under a worker whose lease holds).
    int RunningCount();
    // Lets the connection go (an open chain with it, and the thread's handed-back connections of
    // the queue's data source): the next call connects anew. A worker does so when the database
    // went away (a server restarting), so as not to rely on a session the server ended.
    void Disconnect();
    // The queue, oldest first; one company's jobs when `co` is not empty.
    std::vector<StatusRow> Status(const std::string& co);

private:
    // Held by each public call: the connection is handed back when the outermost one ends.
    class Use {
    public:
        explicit Use(JobQueue& queue);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        JobQueue& queue_;
    };
    std::string Target() const;
    vosk::sql::Connection& Db();
    void Log(const std::string& job, const std::string& kind, const std::string& text);
    int FailDependents(const std::string& job);
    int Revive(const std::string& job);
    void Settle(const std::string& job);
    void SettleCreator(const std::string& job);
    std::string dsn_;
    std::unique_ptr<vosk::sql::Connection> db_;
    bool chain_ = false;
    int uses_ = 0;
};

}  // namespace vosk::jobs
