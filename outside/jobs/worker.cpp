#include "outside/jobs/worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "outside/jobs/job.h"
#include "outside/jobs/progress.h"
#include "outside/jobs/queue.h"
#include "outside/jobs/runner.h"
#include "platform/mfc/exceptions.h"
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
void NoteRoundTrips() {
    vosk::sql::detail::WritePgWaitsByText();
    const char* path = std::getenv("VOSK_JOB_ROUND_TRIPS");
    if (!path || !*path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%llu\n", static_cast<unsigned long long>(vosk::sql::detail::PgRoundTripsOfProcess()));
        std::fclose(f);
    }
}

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
    int status = 0;
    try {
        JobQueue queue(dsn);
        JobStore store(dsn);
        LeaseKeeper lease(dsn, self, options.leaseSeconds);
        Say(options.out, "worker " + self.Text() + " started");
        while (!stop) {
            queue.Reap();
            ClaimedJob job;
            bool taken = queue.Claim(self, options.classes, options.leaseSeconds, &job);
            if (!taken) {
                queue.FailOrphans();
                // With --once: done when nothing runs that could make more jobs runnable.
                if (options.once && queue.RunningCount() == 0) {
                    taken = queue.Claim(self, options.classes, options.leaseSeconds, &job);
                    if (!taken) break;
                }
                // Only a job the claim took is this worker's to run.
                if (!taken) {
                    Nap(options.pollMilliseconds, stop);
                    continue;
                }
            }
            Say(options.out, "job " + job.job + " " + job.jobClass + " started (try " + std::to_string(job.tries) + ")");
            Progress* progress = Progress::Create(ProgressOutput::Silent);
            RunOutcome outcome;
            lease.Hold(job.job);
            progress->PublishPercent(lease.Percent());
            outcome = RunStep(system, &store, dsn, job.job, job.progId, job.co, job.properties, progress);
            lease.Drop();
            progress->Release();
            std::string text = outcome.ok ? "finished" : outcome.message;
            if (!outcome.ok && !outcome.goodbye && outcome.message.rfind("The step ", 0) == 0) {
                // A step that could not start has no log of its own: the reason is its log.
                try {
                    store.Log(job.job, 1, "error", outcome.message);
                } catch (CException* e) {
                    e->Delete();
                }
            }
            if (!queue.Finish(job.job, self, outcome.ok, outcome.goodbye ? outcome.goodbyeCode : -1, text)) {
                Say(options.out, "job " + job.job + " " + job.jobClass +
                                     ": the lease was lost while it ran; its result was not recorded");
                continue;
            }
            Say(options.out, "job " + job.job + " " + job.jobClass + (outcome.ok ? " complete" : " failed: " + text));
        }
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
    return status;
}

}  // namespace vosk::jobs
