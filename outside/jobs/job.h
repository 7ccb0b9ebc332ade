// The job of the job runner: the object a processor receives as `pJob` (IKVTSJob), and the job's
// rows in the database (SJob, with its log in SJobLog keyed by the job's number in SJobNumber).
//
// A job row names the step by its processor's ProgID (jobClass), the company (co) and the packed
// property block. The runner marks it 'running' when the step starts and 'complete' or 'failed'
// with the step's result code when it ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "outside/jobs/VoskJobs.h"
#include "platform/com/types.h"

class CKVTDatabase;

namespace vosk::jobs {

// A new job object with one reference for the caller. `job` is the identifier ("" for a job with
// no row); `dsn` the data source its SubmitJob queues on ("" is the runtime home's default). Jobs
// it submits are its children; a job object without an identifier submits top-level jobs.
IKVTSJob* NewJob(const std::string& co, const std::string& properties, const std::string& job = "",
                 const std::string& jobClass = "", const std::string& dsn = "");
// The system's job submitter: queues top-level jobs on the data source `dsn`.
inline IKVTSJob* NewJobSubmitter(const std::string& dsn) { return NewJob("", "", "", "", dsn); }

// A job as its row holds it.
struct JobRow {
    std::string job, co, jobClass, state, properties;
};

// The database side of jobs, on the data source `dsn` ("" is the runtime home's default). Every
// call throws CDBException* when the database fails.
class JobStore {
public:
    explicit JobStore(std::string dsn);
    ~JobStore();
    JobStore(const JobStore&) = delete;
    JobStore& operator=(const JobStore&) = delete;

    // Adds a job in the state 'request' and answers its identifier.
    std::string Submit(const std::string& jobClass, const std::string& co, const std::string& properties);
    // The job's row; false when there is none.
    bool Load(const std::string& job, JobRow* row);
    // The job starts: state 'running' with its start time.
    void Start(const std::string& job);
    // The job ends: state 'complete' (ok) or 'failed', its result code and end time.
    void Finish(const std::string& job, bool ok, LONG result);
    // One line of the job's log: its kind ("title", "action", "item", "info", "warning", "error",
    // "popup", "result") and text. The line follows the job's earlier lines (`seq` is the least
    // number it takes): a job run again keeps the lines of its earlier tries.
    void Log(const std::string& job, int seq, const std::string& kind, const std::string& text);
    // Many lines of one job, each as Log writes it, in one transaction: all of them or none.
    struct LogLine {
        int seq;
        std::string kind, text;
    };
    void Log(const std::string& job, const std::vector<LogLine>& lines);

private:
    std::unique_ptr<CKVTDatabase> Db();  // the thread's connection for the call
    std::string dsn_;
};

// The statement that gives a job its number in the log (SJobNumber) unless it has one: the job's
// identifier bound twice. A job's lines are keyed by that number.
extern const char* const kNumberTheJob;

// The text as a quoted SQL literal, quotes doubled.
std::string SqlText(const std::string& text);
// Whether the text has the shape of a job identifier (a GUID, with or without braces).
bool LooksLikeJobId(const std::string& text);

}  // namespace vosk::jobs
