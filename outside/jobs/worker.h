// The worker: takes runnable jobs of the queue one at a time and runs each step with the job
// runner, holding a lease on the job while it runs. Any number of workers may share a database.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vosk::jobs {

struct WorkerOptions {
    std::vector<std::string> classes;  // the job classes it takes; empty: every class
    bool once = false;                 // stop when no job is runnable and none is running
    int leaseSeconds = 60;             // the lease on a running job, renewed every third of it
    int pollMilliseconds = 250;        // the wait between looks at an empty queue
    std::FILE* out = stdout;           // one line as each job starts and ends
    // Given, the worker runs only the jobs queued with its own clock (VOSK_CLOCK). When only jobs
    // queued with another clock are runnable, it takes the oldest of them under its lease and
    // calls switchClock with that clock's setting ("" for the system's) and the job, which starts
    // the worker again in its process with that clock and the job as `held`: a worker that changes
    // its clock for a job never loses the job to another worker meanwhile. Not given, it runs
    // every job with its own clock.
    std::function<void(const std::string& clock, const std::string& job)> switchClock;
    // A job this process took before it started again with the job's clock: run first, under the
    // lease it took (JobQueue::Resume).
    std::string held;
    // Given, a worker on a server's database whose lease on its running job ran out unrenewed
    // (its host cut off from the database) ends the step at once and calls restart, which starts
    // the worker afresh in its process (rejoin); not given, the process ends.
    std::function<void()> restart;
    // The worker starts afresh in its process: it waits for the database to answer (rather than
    // ending), and a job still running under its name is a try it lost.
    bool rejoin = false;
};

// Runs jobs until `stop` is set (a job already running is finished first) or, with `once`,
// until the queue has nothing left to run. Answers 0, or 1 when the database or the system
// object cannot be reached, when the installation's folders cannot be written from this host
// (the reason on `err`), or when `once` stops while jobs are still queued ("active": waiting for
// a start time or a held job; each named on `err`).
int RunWorker(const WorkerOptions& options, const std::atomic<bool>& stop, std::FILE* err = stderr);

}  // namespace vosk::jobs
