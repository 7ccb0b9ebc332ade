// The job runner: runs one job step. It creates the processor by ProgID and the system object
// ("VoskSystem.System"), makes the job and progress objects, calls
// IKVTProcessor::Process(pSystem, pJob, pProgress) once, by name, and reads the step's result from
// the progress object's Goodbye.
//
// The outcome: success only when Process returned S_OK and the step said Goodbye(0). A failing
// Process, a Goodbye with any other code, or a step that ended without any Goodbye is a failure.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outside/jobs/progress.h"
#include "outside/jobs/queue.h"
#include "platform/com/types.h"

namespace vosk::jobs {

struct RunRequest {
    std::string progId;      // the step's processor; ignored when `job` is given
    std::string co;          // the company of the job
    std::string properties;  // the packed property block
    std::string job;         // an existing job of SJob to run (its row gives ProgID, company, properties)
    bool record = true;      // keep the job and its log in SJob / SJobLog
    int leaseSeconds = 60;   // the lease on the job's row, renewed while the step runs
};

struct RunOutcome {
    bool ok = false;
    HRESULT hr = S_OK;         // what Process answered (or the failure before it was called)
    bool goodbye = false;      // whether the step said Goodbye
    LONG goodbyeCode = 0;
    std::string message;       // why the job failed, for the user; empty on success
    std::string job;           // the job's identifier ("" when not recorded)
};

// Runs the job at once in this process, reporting through `progress` (which the caller keeps).
// A recorded job runs under a lease like a worker's, tried once: if this process dies the job
// fails. Jobs of workers that are gone are recognised first (JobQueue::Reap). Never throws.
RunOutcome RunJob(const RunRequest& request, Progress* progress);

// The step of a job that is already marked running, on the system object `system`: creates the
// processor `progId`, calls its Process and reads the outcome. The job's log goes to `store`
// when one is given. Never throws; changes no job row. The thread's connections may serve the next
// step (a worker keeps them from job to job), so a transaction the step left open on any of them
// is rolled back before its log is written, and the step fails naming the data source.
RunOutcome RunStep(IUnknown* system, JobStore* store, const std::string& dsn, const std::string& job,
                   const std::string& progId, const std::string& co, const std::string& properties,
                   Progress* progress);

// Makes the calling thread's kept connections ready for the next step: a transaction left open on
// them rolled back, a server session ended meanwhile found so its next statement opens it again.
// Answers the data sources whose transaction was rolled back.
std::vector<std::string> SettleKeptConnections();

// Creates an object by ProgID, answering IUnknown.
HRESULT CreateByProgId(const std::string& progId, IUnknown** out);
// A text property of an object read by name; "" when it does not answer it.
std::string TextProperty(IUnknown* object, const char16_t* name);

// Renews the lease of the job a worker runs, on a thread of its own (with its own connection)
// every third of the lease, from construction to destruction; Hold names the job, Drop ends it.
// Lost() tells that a renewal found the job no longer the worker's.
//
// With `onExpired`, the keeper also watches that the lease never ends while the step runs: when no
// renewal has gone through by a quarter of the lease before the end of the last one (the
// database cannot be reached: a network cut, a server gone), it calls onExpired with the job,
// from a thread of its own, before another worker may take the job again. The call is to end the
// step at once (the process exits or starts afresh): a step cut off from its lease must not
// write on beside the try that takes its job again. It is given on a server's database, where
// workers of other hosts take a job by its lease; on a database file only the process's end does.
class LeaseKeeper {
public:
    LeaseKeeper(std::string dsn, WorkerId worker, int leaseSeconds,
                std::function<void(const std::string& job)> onExpired = {});
    ~LeaseKeeper();
    LeaseKeeper(const LeaseKeeper&) = delete;
    LeaseKeeper& operator=(const LeaseKeeper&) = delete;
    // The job is held from now on; its lease was written (taken) no earlier than `since`.
    void Hold(const std::string& job, std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now());
    void Drop();
    bool Lost() const;
    // Where the held job's step reports its position in percent (Progress::PublishPercent); the
    // keeper writes it to the job's row when it moved, at most twice a second.
    std::atomic<int>* Percent();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the data source is a database server's (a connection text of one, or a name the
// registry gives one), where workers of several hosts may share the queue.
bool OnServer(const std::string& dsn);

// What a process whose lease on `job` ran out unrenewed says as it ends the step.
std::string LeaseEndedText(const std::string& job);

// Ends this process at once, from any thread, after writing `why` on the error stream: no
// destructor runs and nothing more is written to the database.
[[noreturn]] void EndProcessNow(const std::string& why);

// Where a test stands in for the worker being killed: when the environment's VOSK_KILL_POINT names
// `point`, the process ends there at once (status 137), as a kill would. Unset, as in production,
// nothing happens.
void KillPoint(const char* point);

// The text of a failure: its error information's description when it has one, else the text of
// the HRESULT.
std::string DescribeFailure(HRESULT hr, const std::string& description);

}  // namespace vosk::jobs
