#include "outside/jobs/worker.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "outside/jobs/folders.h"
#include "outside/jobs/job.h"
#include "outside/jobs/progress.h"
#include "outside/jobs/queue.h"
#include "outside/jobs/runner.h"
#include "platform/mfc/exceptions.h"
#include "platform/sql/connections.h"
#include "platform/sql/pg.h"

namespace vosk::jobs {

namespace {

void Say(std::FILE* out, const std::string& text) {
    if (!out) return;
    std::fprintf(out, "%s %s\n", Timestamp().c_str(), text.c_str());
    std::fflush(out);
}

// Waits up to `ms`, waking early when `stop` is set.
void Nap(int ms, const std::atomic<bool>& stop) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 50)));
}

// With VOSK_JOB_ROUND_TRIPS naming a file, a worker that stops adds a line to it: the replies its
// process waited for from a PostgreSQL server (payroll_bench sums them over the paychecks). With
// VOSK_PG_WAITS_BY_TEXT naming a file, it adds those replies by the statement waited on.
// (payroll_bench's connections_per_worker reads VOSK_JOB_CONNECTIONS's lines.)
void NoteRoundTrips() {
    vosk::sql::detail::WritePgWaitsByText();
    // With VOSK_JOB_CONNECTIONS naming a file: the connections the worker process opened.
    if (const char* opens = std::getenv("VOSK_JOB_CONNECTIONS"); opens && *opens)
        if (std::FILE* f = std::fopen(opens, "a")) {
            std::fprintf(f, "%llu\n", static_cast<unsigned long long>(vosk::sql::ConnectionsOpened()));
            std::fclose(f);
        }
    const char* path = std::getenv("VOSK_JOB_ROUND_TRIPS");
    if (!path || !*path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%llu\n", static_cast<unsigned long long>(vosk::sql::detail::PgRoundTripsOfProcess()));
        std::fclose(f);
    }
}

// The queue's calls of a worker that outlives the database going away (a server restarting, a
// session the server ended): a call that fails for the database is tried again, after half a
// second, then twice as long each time up to half a minute, on a new connection. The worker says
// once that the database cannot be reached and once that it answers again. Stopping the worker
// ends the wait (the failure is thrown then).
class Outage {
public:
    Outage(JobQueue& queue, const std::atomic<bool>& stop, std::FILE* out, std::string who)
        : queue_(queue), stop_(stop), out_(out), who_(std::move(who)) {}

    template <class F>
    auto Retry(F&& call) -> decltype(call()) {
        int wait = 500;
        for (;;) {
            try {
                auto result = call();
                if (down_) {
                    Say(out_, who_ + ": the job queue's database answers again");
                    down_ = false;
                }
                return result;
            } catch (const QueueError& e) {
                if (stop_) throw;
                if (!down_) {
                    Say(out_, who_ + ": the job queue's database cannot be reached (" + e.what() +
                                  "); trying again until it answers");
                    down_ = true;
                }
                queue_.Disconnect();
                Nap(wait, stop_);
                wait = std::min(wait * 2, 30000);
            }
        }
    }

private:
    JobQueue& queue_;
    const std::atomic<bool>& stop_;
    std::FILE* out_;
    std::string who_;
    bool down_ = false;
};

}  // namespace

int RunWorker(const WorkerOptions& options, const std::atomic<bool>& stop, std::FILE* err) {
    IUnknown* system = nullptr;
    HRESULT hr = CreateByProgId("VoskSystem.System", &system);
    if (FAILED(hr)) {
        std::fprintf(err, "vosk-job: the system object VoskSystem.System cannot be created: %s\n",
                     DescribeFailure(hr, "").c_str());
        return 1;
    }
    const std::string dsn = TextProperty(system, u"DSN");
    const WorkerId self = WorkerId::Self();
    const bool followClocks = static_cast<bool>(options.switchClock);
    std::optional<ClaimedJob> handOver;
    int status = 0;
    try {
        JobQueue queue(dsn);
        JobStore store(dsn);
        // On a server, workers of other hosts take a job again once its lease has ended: a step
        // whose lease could not be renewed in time is ended before that.
        std::function<void(const std::string&)> expired;
        if (OnServer(dsn))
            expired = [&options](const std::string& job) {
                if (!options.restart) EndProcessNow(LeaseEndedText(job));
                const std::string line = "vosk-job: " + LeaseEndedText(job) + "; the worker starts afresh\n";
                ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
                (void)written;
                options.restart();
                EndProcessNow("the worker could not start afresh");
            };
        LeaseKeeper lease(dsn, self, options.leaseSeconds, expired);
        Outage outage(queue, stop, err, "worker " + self.Text());
        // A database that cannot be reached as the worker starts is a set-up fault: it ends. A
        // worker starting afresh after its host lost the database, or started again with the
        // clock of a job it took, waits for it instead.
        if (options.rejoin) {
            outage.Retry([&] { return queue.RunningCount(); });
            outage.Retry([&] { return queue.Reap(&self); });
        } else if (!options.held.empty()) {
            outage.Retry([&] { return queue.RunningCount(); });
        } else {
            queue.RunningCount();
        }
        // The files its jobs write go where the installation's settings say; a host that cannot
        // write there takes no job.
        const std::string refused = UseInstallationFolders(dsn, true);
        if (!refused.empty()) throw QueueError(refused);
        Say(options.out, "worker " + self.Text() + " started");

        // Takes the next job: one queued with this process's clock first; with none, one of
        // another clock, which this process runs once it has started again with that clock (the
        // job stays its own meanwhile: same process, and the lease it took).
        auto take = [&](ClaimedJob* job) {
            const ClockChoice first = followClocks ? ClockChoice::Own : ClockChoice::Any;
            if (outage.Retry([&] { return queue.Claim(self, options.classes, options.leaseSeconds, job, first); }))
                return true;
            if (!followClocks ||
                !outage.Retry([&] { return queue.Claim(self, options.classes, options.leaseSeconds, job, ClockChoice::Other); }))
                return false;
            handOver = *job;
            return true;
        };

        // Runs a job this worker holds and writes its result.
        auto run = [&](const ClaimedJob& job, std::chrono::steady_clock::time_point asked) {
            Say(options.out, "job " + job.job + " " + job.jobClass + " started (try " + std::to_string(job.tries) + ")");
            Progress* progress = Progress::Create(ProgressOutput::Silent);
            lease.Hold(job.job, asked);
            progress->PublishPercent(lease.Percent());
            // (the connections kept from the last job read, so a session the server ended meanwhile
            // opens again; nothing of a job is left on them)
            SettleKeptConnections();
            RunOutcome outcome = RunStep(system, &store, dsn, job.job, job.progId, job.co, job.properties, progress);
            lease.Drop();
            progress->Release();
            std::string text = outcome.ok ? "finished" : outcome.message;
            if (!outcome.ok && (!outcome.goodbye || outcome.goodbyeCode == 0) &&
                outcome.message.rfind("The step ", 0) == 0) {
                // A step that could not start has no log of its own: the reason is its log.
                try {
                    store.Log(job.job, 1, "error", outcome.message);
                } catch (CException* e) {
                    e->Delete();
                }
            }
            // The result is written once the database answers; meanwhile the job stays this
            // worker's (its process lives), and it is taken again only by the lease rules.
            if (!outage.Retry([&] {
                    return queue.Finish(job.job, self, outcome.ok, outcome.goodbye ? outcome.goodbyeCode : -1, text);
                })) {
                Say(options.out, "job " + job.job + " " + job.jobClass +
                                     ": the lease was lost while it ran; its result was not recorded");
                return;
            }
            Say(options.out, "job " + job.job + " " + job.jobClass + (outcome.ok ? " complete" : " failed: " + text));
        };

        // The job this process took before it started again with its clock runs first.
        if (!options.held.empty()) {
            ClaimedJob job;
            const auto asked = std::chrono::steady_clock::now();
            if (!outage.Retry([&] { return queue.Resume(options.held, self, options.leaseSeconds, &job); })) {
                // Still under its name, the job is a try it lost: the workers of this host would
                // never find it so while this process lives.
                outage.Retry([&] { return queue.Reap(&self); });
                Say(options.out, "worker " + self.Text() + ": the job " + options.held +
                                     " it took before it started again is no longer its own (its lease ended meanwhile)");
            } else if (!job.ownClock) {
                // The clock's setting does not give this process the clock the job was queued
                // with: no worker could run it with that clock, and starting again would not
                // change that.
                const std::string why = "The job was queued with the clock \"" + job.clock +
                                        "\", which a worker cannot take (VOSK_CLOCK set so gives another time)";
                try {
                    store.Log(job.job, 1, "error", why);
                } catch (CException* e) {
                    e->Delete();
                }
                if (outage.Retry([&] { return queue.Finish(job.job, self, false, -1, why); }))
                    Say(options.out, "job " + job.job + " " + job.jobClass + " failed: " + why);
            } else {
                run(job, asked);
            }
        }

        while (!stop) {
            outage.Retry([&] { return queue.Reap(); });
            ClaimedJob job;
            auto asked = std::chrono::steady_clock::now();
            bool taken = take(&job);
            if (!taken) {
                outage.Retry([&] { return queue.FailOrphans(); });
                // With --once: done when nothing runs that could make more jobs runnable.
                if (options.once && outage.Retry([&] { return queue.RunningCount(); }) == 0) {
                    asked = std::chrono::steady_clock::now();
                    taken = take(&job);
                    if (!taken) {
                        // Jobs left queued are work this run did not do.
                        const std::vector<StatusRow> left = outage.Retry([&] { return queue.LeftActive(options.classes); });
                        for (const StatusRow& row : left)
                            std::fprintf(err, "vosk-job: the job %s %s is left queued (waiting for %s)\n",
                                         row.jobClass.c_str(), row.job.c_str(),
                                         row.waitingFor.empty() ? "nothing" : row.waitingFor.c_str());
                        if (!left.empty()) status = 1;
                        break;
                    }
                }
                // Only a job the claim took is this worker's to run.
                if (!taken) {
                    Nap(options.pollMilliseconds, stop);
                    continue;
                }
            }
            if (handOver) break;
            run(job, asked);
        }
        if (handOver)
            Say(options.out, "worker " + self.Text() + ": the next job runs with the clock " +
                                 (handOver->clock.empty() ? std::string("of the system") : "\"" + handOver->clock + "\"") +
                                 "; the worker took it (" + handOver->jobClass + " " + handOver->job + ", try " +
                                 std::to_string(handOver->tries) + ") and starts again with that clock");
        else
            Say(options.out, "worker " + self.Text() + " stopped");
    } catch (const QueueError& e) {
        std::fprintf(err, "vosk-job: %s\n", e.what());
        status = 1;
    } catch (CException* e) {
        char text[512] = "";
        e->GetErrorMessage(text, sizeof text);
        e->Delete();
        std::fprintf(err, "vosk-job: the job log cannot be written: %s\n", text);
        status = 1;
    }
    system->Release();
    NoteRoundTrips();
    if (handOver && status == 0) {
        // (the job taken stays under this process until it ends: then it is a lost try)
        std::fflush(options.out);
        KillPoint("Worker.StartAgain");
        options.switchClock(handOver->clock, handOver->job);
        std::fprintf(err, "vosk-job: the worker could not start again with the clock of its next job\n");
        return 1;
    }
    return status;
}

}  // namespace vosk::jobs
