#include "outside/jobs/queue.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "outside/jobs/job.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/database.h"
#include "platform/com/processclock.h"
#include "platform/sql/connections.h"
#include "platform/sql/tablechanges.h"
#include "platform/sql/sql.h"

namespace vosk::jobs {

namespace {

using vosk::sql::Value;
using Rows = std::vector<std::vector<Value>>;

// The start of a process in clock ticks since boot (field 22 of /proc/PID/stat); -1 when there
// is no such process.
long long ProcessStart(long long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(rest >> field)) return -1;
    return std::atoll(field.c_str());
}

std::string HostName() {
    char buf[256] = {};
    gethostname(buf, sizeof buf - 1);
    return buf;
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b);
}

std::string Bare(const std::string& id) {
    std::string t = Trimmed(id);
    if (t.size() > 2 && t.front() == '{' && t.back() == '}') t = t.substr(1, t.size() - 2);
    return t;
}

// A date as a person reads it: "yyyy-mm-dd hh:mm:ss".
std::string Seconds(const Value& v) {
    std::string t = v.AsText();
    return t.size() > 19 ? t.substr(0, 19) : t;
}

// Runs `work` in one write transaction; a failure rolls it back and is thrown as QueueError.
template <class F>
auto InTransaction(vosk::sql::Connection& db, F&& work) -> decltype(work()) {
    try {
        db.BeginTransaction();
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                db.Commit();
            } else {
                auto result = work();
                db.Commit();
                return result;
            }
        } catch (...) {
            if (db.TransactionCount() > 0) db.Rollback();
            throw;
        }
    } catch (const vosk::sql::Error& e) {
        throw QueueError(std::string("The job queue's database failed: ") + e.what());
    }
}

// Runs one statement that is its own transaction (it commits as it ends, or changes nothing): on
// a server one wait, where a transaction around it waits for the statement and then the COMMIT.
// A failure is thrown as QueueError.
vosk::sql::BatchResult Alone(vosk::sql::Connection& db, const std::string& sql, const std::vector<Value>& values) {
    try {
        return db.Execute(sql, values);
    } catch (const vosk::sql::Error& e) {
        throw QueueError(std::string("The job queue's database failed: ") + e.what());
    }
}

const char* const kWaiting = "('request', 'ready', 'active')";

// The seconds this process's clock stands from the system's (VOSK_CLOCK). The queue keeps its own
// times apart from the clocks of the processes that share it: a lease ends in the system's clock
// (the database's GETDATE less this shift), so workers whose clocks are moved to different days
// still agree when it has ended; a job's start time is in the job's own clock (its clockShift).
long long Shift() { return vosk::ProcessClockShift().count(); }

// A job is due once its start time has come in its own clock (GETDATE less this process's shift
// plus the job's); the one value bound is this process's shift.
const char* const kDue =
    "(j.startAfter IS NULL OR j.startAfter <= dateadd(second, ISNULL(j.clockShift, 0) - ?, getdate()))";
// Every job it waits for has completed.
const char* const kReady =
    "NOT EXISTS (SELECT 1 FROM SJobDependent d INNER JOIN SJob p ON p.job = d.dependent "
    "WHERE d.job = j.job AND p.state <> 'complete')";

// " AND j.jobClass IN (?, ...)" for the classes, their values added to `params`; "" for none.
std::string ClassFilter(const std::vector<std::string>& classes, std::vector<Value>& params) {
    if (classes.empty()) return "";
    std::string sql = " AND j.jobClass IN (";
    for (std::size_t i = 0; i < classes.size(); ++i) {
        sql += i ? ", ?" : "?";
        params.push_back(Value::Text(classes[i]));
    }
    return sql + ")";
}

}  // namespace

long long ProcessStartOf(long long pid) { return ProcessStart(pid); }

WorkerId WorkerId::Self() {
    WorkerId id;
    id.host = HostName();
    id.pid = getpid();
    id.start = ProcessStart(id.pid);
    return id;
}

bool ProcessAlive(long long pid, long long start) {
    if (pid <= 0) return false;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    long long now = ProcessStart(pid);
    return now >= 0 && now == start;
}

JobQueue::JobQueue(std::string dsn) : dsn_(dsn.empty() ? vosk::sql::kDefaultDsn : std::move(dsn)) {}
JobQueue::~JobQueue() = default;

// The queue's connection is borrowed from the thread's handed-back ones for each call and handed
// back at its end (kept only while a chain is open): a worker's claims and results, the jobs its
// steps queue, their logs and their locks all go through one connection of the thread, opened
// once for the worker's life, instead of one per job and object.
std::string JobQueue::Target() const {
    // The queue keeps no table's rows: its session need not hear every commit's notices.
    return vosk::sql::WithoutNotices(dsn_);
}

vosk::sql::Connection& JobQueue::Db() {
    if (!db_) {
        // A data source name is the registry's, as for every other connection of the process:
        // the queue may be the first to connect (a worker looks for lost jobs before anything).
        vosk::kvtmisc::InstallRegistryDsnResolver();
        try {
            db_ = vosk::sql::ConnectReusing(Target());
            db_->SetQueryTimeout(60);
        } catch (const vosk::sql::Error& e) {
            throw QueueError(std::string("The job queue's database cannot be opened: ") + e.what());
        }
    }
    return *db_;
}

JobQueue::Use::Use(JobQueue& queue) : queue_(queue) {
    ++queue_.uses_;
}

JobQueue::Use::~Use() {
    if (--queue_.uses_ > 0 || !queue_.db_ || queue_.chain_) return;
    // (one a failure left inside a transaction is closed, which rolls it back)
    vosk::sql::ReleaseConnection(queue_.Target(), std::move(queue_.db_));
}

std::vector<std::string> JobQueue::SplitDependencies(const std::string& list) {
    std::vector<std::string> out;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ',')) {
        item = Bare(item);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

void JobQueue::Log(const std::string& job, const std::string& kind, const std::string& text) {
    // Always inside the caller's transaction: the job's number and its line go together.
    vosk::sql::Connection& db = Db();
    const Value id = Value::Text(job);
    db.Execute(kNumberTheJob, {id, id});
    db.Execute(
        "INSERT INTO SJobLog (jobNo, seq, job, kind, text) "
        "SELECT n.jobNo, ISNULL((SELECT MAX(l.seq) FROM SJobLog l WHERE l.jobNo = n.jobNo), 0) + 1, ?, ?, ? "
        "FROM SJobNumber n WHERE n.job = ?",
        {id, Value::Text(kind), Value::Text(text), id});
}

std::string JobQueue::Submit(const SubmitRequest& request) {
    const Use use(*this);
    std::string state = request.state.empty() ? "active" : request.state;
    if (state != "active" && state != "ready" && state != "request")
        throw QueueError("A job is submitted as \"active\", \"ready\" or \"request\", not \"" + state + "\"");
    if (Trimmed(request.jobClass).empty()) throw QueueError("A job needs a job class");
    if (Trimmed(request.co).size() > kCompanyCodeLength)
        throw QueueError("The company code \"" + Trimmed(request.co) + "\" is longer than the " +
                         std::to_string(kCompanyCodeLength) + " characters of a company code");
    vosk::sql::Connection& db = Db();
    std::string job = CreateGuid().GetString();
    return InTransaction(db, [&] {
        Value creator = Value::Null(), top = Value::Null();
        if (!Bare(request.creator).empty()) {
            std::string c = Bare(request.creator);
            auto r = db.Execute("SELECT CONVERT(varchar(36), job), CONVERT(varchar(36), topCreator) FROM SJob WHERE job = ?",
                                {Value::Text(c)});
            if (r.resultSets.at(0).rows.empty()) throw QueueError("There is no job " + c + " to submit from");
            const auto& row = r.resultSets[0].rows[0];
            creator = row[0];
            top = row[1].IsNull() || row[1].AsText().empty() ? row[0] : row[1];
        }
        // The jobs it waits for, each once; one that failed fails it.
        std::vector<std::string> deps;
        std::set<std::string> seen;
        std::string failedDep;
        for (const std::string& d : request.dependencies) {
            std::string id = Bare(d);
            if (id.empty()) continue;
            auto r = db.Execute("SELECT CONVERT(varchar(36), job), jobClass, state FROM SJob WHERE job = ?",
                                {Value::Text(id)});
            if (r.resultSets.at(0).rows.empty()) throw QueueError("There is no job " + id + " to depend on");
            const auto& row = r.resultSets[0].rows[0];
            std::string key = row[0].AsText();
            for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (!seen.insert(key).second) continue;
            deps.push_back(row[0].AsText());
            std::string depState = row[2].AsText();
            if (failedDep.empty() && (depState == "failed" || depState == "cancelled"))
                failedDep = row[1].AsText() + " " + row[0].AsText() + (depState == "failed" ? ", failed" : ", was cancelled");
        }
        // The job runs with the clock of the process that queues it (a day replayed by VOSK_CLOCK
        // carries on in the jobs it queues, whichever worker takes them).
        const std::string& clock = vosk::ProcessClockSetting();
        db.Execute(
            "INSERT INTO SJob (job, co, jobClass, state, properties, creator, topCreator, submitTime, startAfter, tries, "
            "clock, clockShift) VALUES (?, ?, ?, ?, ?, ?, ?, getdate(), ?, 0, ?, ?)",
            {Value::Text(job), Trimmed(request.co).empty() ? Value::Null() : Value::Text(Trimmed(request.co)),
             Value::Text(Trimmed(request.jobClass)), Value::Text(state), Value::Text(request.properties), creator, top,
             request.startAfter != 0 ? Value::FromOleDate(request.startAfter) : Value::Null(),
             clock.empty() ? Value::Null() : Value::Text(clock),
             clock.empty() ? Value::Null() : Value::Integer(Shift())});
        for (const std::string& d : deps)
            db.Execute("INSERT INTO SJobDependent (job, dependent) VALUES (?, ?)", {Value::Text(job), Value::Text(d)});
        if (!failedDep.empty()) {
            std::string why = "Not run: the job it depends on, " + failedDep;
            db.Execute("UPDATE SJob SET state = 'failed', result = -1, completeTime = getdate(), resultText = ? WHERE job = ?",
                       {Value::Text(why), Value::Text(job)});
            Log(job, "error", why);
        }
        return job;
    });
}

void JobQueue::BeginChain() {
    const Use use(*this);
    if (chain_) throw QueueError("A chain of jobs is already being queued");
    vosk::sql::Connection& db = Db();
    try {
        db.BeginTransaction();
    } catch (const vosk::sql::Error& e) {
        throw QueueError(std::string("The job queue's database failed: ") + e.what());
    }
    chain_ = true;
}

void JobQueue::CommitChain() {
    const Use use(*this);
    if (!chain_) throw QueueError("No chain of jobs is being queued");
    chain_ = false;
    vosk::sql::Connection& db = Db();
    // A Submit that failed inside the chain rolled the transaction back whole.
    if (db.TransactionCount() == 0)
        throw QueueError("The chain of jobs was not queued: a submission in it failed and none of it was kept");
    try {
        db.Commit();
    } catch (const vosk::sql::Error& e) {
        try {
            if (db.TransactionCount() > 0) db.Rollback();
        } catch (const vosk::sql::Error&) {
        }
        throw QueueError(std::string("The chain of jobs was not queued: ") + e.what());
    }
}

void JobQueue::AbortChain() {
    const Use use(*this);
    if (!chain_) return;
    chain_ = false;
    try {
        if (db_ && db_->TransactionCount() > 0) db_->Rollback();
    } catch (const vosk::sql::Error&) {
        // A lost session has rolled it back already.
    }
}

void JobQueue::Disconnect() {
    chain_ = false;
    db_.reset();
    vosk::sql::CloseIdleConnections(Target());
}

int JobQueue::ChildCount(const std::string& creator) {
    const Use use(*this);
    auto r = Alone(Db(), "SELECT COUNT(*) FROM SJob WHERE creator = ?", {Value::Text(Bare(creator))});
    return static_cast<int>(r.resultSets.at(0).rows.at(0).at(0).AsInteger());
}

namespace {

// The columns of a job a worker runs, read by TakenJob; the one value bound is this process's
// clock shift (whether the job was queued with this process's clock).
const char* const kTakenColumns =
    "CONVERT(varchar(36), j.job), j.jobClass, j.co, j.properties, j.tries, c.progId, ISNULL(j.clock, ''), "
    "CASE WHEN ISNULL(j.clockShift, 0) = ? THEN 1 ELSE 0 END "
    "FROM SJob j LEFT JOIN SJobClass c ON c.jobClass = j.jobClass";

ClaimedJob TakenJob(const std::vector<Value>& row) {
    ClaimedJob job;
    job.job = row[0].AsText();
    job.jobClass = row[1].AsText();
    job.co = row[2].AsText();
    job.properties = row[3].AsText();
    job.tries = static_cast<int>(row[4].AsInteger());
    job.progId = row[5].IsNull() || Trimmed(row[5].AsText()).empty() ? job.jobClass : Trimmed(row[5].AsText());
    job.clock = row[6].AsText();
    job.ownClock = row[7].AsInteger() != 0;
    return job;
}

}  // namespace

bool JobQueue::Claim(const WorkerId& worker, const std::vector<std::string>& classes, int leaseSeconds,
                     ClaimedJob* out, ClockChoice clocks) {
    const Use use(*this);
    vosk::sql::Connection& db = Db();
    std::vector<Value> params{Value::Integer(Shift()), Value::Integer(Shift())};
    std::string sql = std::string("SELECT TOP 1 ") + kTakenColumns + " WHERE j.state = 'active' AND " + kDue + " AND " + kReady;
    if (clocks != ClockChoice::Any) {
        sql += clocks == ClockChoice::Own ? " AND ISNULL(j.clockShift, 0) = ?" : " AND ISNULL(j.clockShift, 0) <> ?";
        params.push_back(Value::Integer(Shift()));
    }
    sql += ClassFilter(classes, params);
    sql += " ORDER BY j.submitTime, j.job";
    return InTransaction(db, [&] {
        // On a server another worker may take the same job between the look and the update (a
        // write transaction there shuts out no reader): the update takes the job only while it is
        // still active, and a job lost so is passed over for the next one. `out` is written only
        // for a job taken: one lost is another worker's to run.
        for (;;) {
            auto r = db.Execute(sql, params);
            if (r.resultSets.at(0).rows.empty()) return false;
            ClaimedJob next = TakenJob(r.resultSets[0].rows[0]);
            ++next.tries;
            // The try starts in the job's own clock, whichever clock the claiming process reads:
            // the named locks its step takes are stamped in that clock, and a lost try frees those
            // taken since it started.
            auto taken = db.Execute(
                "UPDATE SJob SET state = 'running', worker = ?, workerHost = ?, workerPid = ?, workerStart = ?, "
                "startTime = dateadd(second, ISNULL(clockShift, 0) - ?, getdate()), completeTime = NULL, result = NULL, "
                "resultText = NULL, leaseUntil = dateadd(second, ?, getdate()), tries = tries + 1 "
                "WHERE job = ? AND state = 'active'",
                {Value::Text(worker.Text()), Value::Text(worker.host), Value::Integer(worker.pid),
                 Value::Integer(worker.start), Value::Integer(Shift()), Value::Integer(leaseSeconds - Shift()),
                 Value::Text(next.job)});
            if (taken.rowsAffected > 0) {
                *out = std::move(next);
                return true;
            }
        }
    });
}

bool JobQueue::Resume(const std::string& job, const WorkerId& worker, int leaseSeconds, ClaimedJob* out) {
    const Use use(*this);
    vosk::sql::Connection& db = Db();
    return InTransaction(db, [&] {
        // Only a lease that still holds is renewed: once it has ended, a worker of another host
        // may already have found the job lost and be taking it again.
        auto renewed = db.Execute(
            "UPDATE SJob SET leaseUntil = dateadd(second, ?, getdate()) "
            "WHERE job = ? AND state = 'running' AND workerHost = ? AND workerPid = ? AND workerStart = ? "
            "AND leaseUntil > dateadd(second, ?, getdate())",
            {Value::Integer(leaseSeconds - Shift()), Value::Text(Bare(job)), Value::Text(worker.host),
             Value::Integer(worker.pid), Value::Integer(worker.start), Value::Integer(-Shift())});
        if (renewed.rowsAffected <= 0) return false;
        auto r = db.Execute(std::string("SELECT ") + kTakenColumns + " WHERE j.job = ?",
                            {Value::Integer(Shift()), Value::Text(Bare(job))});
        if (r.resultSets.at(0).rows.empty()) return false;
        *out = TakenJob(r.resultSets[0].rows[0]);
        return true;
    });
}

std::vector<StatusRow> JobQueue::LeftActive(const std::vector<std::string>& classes) {
    auto key = [](const std::string& text) {
        std::string k = Trimmed(text);
        for (char& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return k;
    };
    std::set<std::string> wanted;
    for (const std::string& c : classes) wanted.insert(key(c));
    std::vector<StatusRow> left;
    for (StatusRow& row : Status(""))
        if (row.state == "active" && (wanted.empty() || wanted.count(key(row.jobClass)))) left.push_back(std::move(row));
    return left;
}

bool JobQueue::StartForeground(const std::string& job, const WorkerId& worker, int leaseSeconds) {
    const Use use(*this);
    vosk::sql::Connection& db = Db();
    return InTransaction(db, [&] {
        auto r = db.Execute(
            "UPDATE SJob SET state = 'running', worker = ?, workerHost = ?, workerPid = ?, workerStart = ?, "
            "startTime = getdate(), completeTime = NULL, result = NULL, resultText = NULL, "
            "leaseUntil = dateadd(second, ?, getdate()), tries = tries + 1, maxTries = tries + 1 "
            "WHERE job = ? AND state NOT IN ('running', 'waiting')",
            {Value::Text(worker.Text()), Value::Text(worker.host), Value::Integer(worker.pid),
             Value::Integer(worker.start), Value::Integer(leaseSeconds - Shift()), Value::Text(job)});
        return r.rowsAffected > 0;
    });
}

// (The lease thread writes these every half second or so: each one statement on its own.)
void JobQueue::ShowProgress(const std::string& job, const WorkerId& worker, int percent) {
    const Use use(*this);
    Alone(Db(),
          "UPDATE SJob SET progress = ? "
          "WHERE job = ? AND state = 'running' AND workerHost = ? AND workerPid = ? AND workerStart = ?",
          {Value::Integer(percent), Value::Text(job), Value::Text(worker.host), Value::Integer(worker.pid),
           Value::Integer(worker.start)});
}

bool JobQueue::Renew(const std::string& job, const WorkerId& worker, int leaseSeconds) {
    const Use use(*this);
    return Alone(Db(),
                 "UPDATE SJob SET leaseUntil = dateadd(second, ?, getdate()) "
                 "WHERE job = ? AND state = 'running' AND workerHost = ? AND workerPid = ? AND workerStart = ?",
                 {Value::Integer(leaseSeconds - Shift()), Value::Text(job), Value::Text(worker.host), Value::Integer(worker.pid),
                  Value::Integer(worker.start)})
               .rowsAffected > 0;
}

bool JobQueue::Finish(const std::string& job, const WorkerId& worker, bool ok, long result, const std::string& text) {
    const Use use(*this);
    vosk::sql::Connection& db = Db();
    return InTransaction(db, [&] {
        auto r = db.Execute(
            "UPDATE SJob SET state = ?, result = ?, resultText = ?, completeTime = getdate(), leaseUntil = NULL "
            "WHERE job = ? AND state = 'running' AND workerHost = ? AND workerPid = ? AND workerStart = ?",
            {Value::Text(ok ? "complete" : "failed"), Value::Integer(result), Value::Text(text), Value::Text(job),
             Value::Text(worker.host), Value::Integer(worker.pid), Value::Integer(worker.start)});
        if (r.rowsAffected <= 0) return false;
        if (!ok) {
            FailDependents(job);
            SettleCreator(job);
        } else {
            Settle(job);
        }
        return true;
    });
}

// Inside a transaction: a job whose step has ended well (state "complete" just written, or
// "waiting") is complete only once every job it queued has ended. A child that failed or was
// cancelled fails it and the jobs waiting for it; a child still to run (active, running, or
// waiting for its own children) keeps it "waiting". Children held for an operator ("request",
// "ready") are work queued apart and do not hold it. The job's own creator is settled in turn.
void JobQueue::Settle(const std::string& job) {
    vosk::sql::Connection& db = Db();
    auto bad = db.Execute(
        "SELECT TOP 1 jobClass, CONVERT(varchar(36), job), state FROM SJob "
        "WHERE creator = ? AND state IN ('failed', 'cancelled') ORDER BY completeTime, job",
        {Value::Text(job)});
    if (!bad.resultSets.at(0).rows.empty()) {
        const auto& row = bad.resultSets[0].rows[0];
        std::string why = "A job it queued, " + row[0].AsText() + " " + row[1].AsText() +
                          (row[2].AsText() == "cancelled" ? ", was cancelled" : ", failed");
        auto u = db.Execute(
            "UPDATE SJob SET state = 'failed', result = -1, completeTime = getdate(), resultText = ? "
            "WHERE job = ? AND state IN ('complete', 'waiting')",
            {Value::Text(why), Value::Text(job)});
        if (u.rowsAffected <= 0) return;
        Log(job, "error", why);
        FailDependents(job);
        SettleCreator(job);
        return;
    }
    auto open = db.Execute("SELECT COUNT(*) FROM SJob WHERE creator = ? AND state IN ('active', 'running', 'waiting')",
                           {Value::Text(job)});
    if (open.resultSets.at(0).rows.at(0)[0].AsInteger() > 0) {
        db.Execute("UPDATE SJob SET state = 'waiting', completeTime = NULL WHERE job = ? AND state = 'complete'",
                   {Value::Text(job)});
        return;
    }
    // Complete now (a job that waited) or already (a step that queued nothing still open): the
    // job that queued it may be waiting for it.
    db.Execute("UPDATE SJob SET state = 'complete', completeTime = getdate() WHERE job = ? AND state = 'waiting'",
               {Value::Text(job)});
    SettleCreator(job);
}

// Inside a transaction: `job` has ended; its creator, if it waits for its children, is settled.
// The creator's row is locked first: on a server, siblings ending at once in other transactions
// (and the creator's own step ending) would each read the others as still open and leave the
// creator waiting for ever; locked, they settle it one after the other, each reading what the one
// before committed.
void JobQueue::SettleCreator(const std::string& job) {
    Db().Execute("UPDATE SJob SET state = state WHERE job = (SELECT creator FROM SJob WHERE job = ?)",
                 {Value::Text(job)});
    auto r = Db().Execute(
        "SELECT CONVERT(varchar(36), c.job) FROM SJob j INNER JOIN SJob c ON c.job = j.creator "
        "WHERE j.job = ? AND c.state = 'waiting'",
        {Value::Text(job)});
    if (!r.resultSets.at(0).rows.empty()) Settle(r.resultSets[0].rows[0][0].AsText());
}

// Inside a transaction: every job waiting, directly or through others, for `job` (which failed
// or was cancelled) fails, with a log line naming the job it waited for.
int JobQueue::FailDependents(const std::string& job) {
    vosk::sql::Connection& db = Db();
    int failed = 0;
    std::vector<std::string> pending{job};
    while (!pending.empty()) {
        std::string done = pending.back();
        pending.pop_back();
        auto r = db.Execute(
            std::string("SELECT CONVERT(varchar(36), w.job), p.jobClass, CONVERT(varchar(36), p.job), p.state "
                        "FROM SJobDependent d INNER JOIN SJob w ON w.job = d.job INNER JOIN SJob p ON p.job = d.dependent "
                        "WHERE d.dependent = ? AND w.state IN ") +
                kWaiting,
            {Value::Text(done)});
        for (const auto& row : r.resultSets.at(0).rows) {
            std::string waiter = row[0].AsText();
            std::string why = "Not run: the job it depends on, " + row[1].AsText() + " " + row[2].AsText() +
                              (row[3].AsText() == "cancelled" ? ", was cancelled" : ", failed");
            auto u = db.Execute(std::string("UPDATE SJob SET state = 'failed', result = -1, completeTime = getdate(), "
                                            "resultText = ? WHERE job = ? AND state IN ") +
                                    kWaiting,
                                {Value::Text(why), Value::Text(waiter)});
            if (u.rowsAffected <= 0) continue;
            Log(waiter, "error", why);
            ++failed;
            pending.push_back(waiter);
            SettleCreator(waiter);
        }
    }
    return failed;
}

int JobQueue::FailOrphans() {
    const Use use(*this);
    vosk::sql::Connection& db = Db();
    return InTransaction(db, [&] {
        auto r = db.Execute(std::string("SELECT DISTINCT CONVERT(varchar(36), p.job) FROM SJob w "
                                        "INNER JOIN SJobDependent d ON d.job = w.job INNER JOIN SJob p ON p.job = d.dependent "
                                        "WHERE w.state IN ") +
                            kWaiting + " AND p.state IN ('failed', 'cancelled')");
        int failed = 0;
        for (const auto& row : r.resultSets.at(0).rows) failed += FailDependents(row[0].AsText());
        return failed;
    });
}

int JobQueue::Reap(const WorkerId* self) {
    const Use use(*this);
    vosk::sql::Connection& db = Db();
    Rows running;
    try {
        running = db.Execute(
                        "SELECT CONVERT(varchar(36), j.job), j.workerHost, j.workerPid, j.workerStart, "
                        "CASE WHEN j.leaseUntil < dateadd(second, ?, getdate()) THEN 1 ELSE 0 END, j.tries, "
                        "ISNULL(j.maxTries, ISNULL(c.maxTries, ?)), j.startTime, j.worker "
                        "FROM SJob j LEFT JOIN SJobClass c ON c.jobClass = j.jobClass "
                        "WHERE j.state = 'running' AND j.leaseUntil IS NOT NULL",
                        {Value::Integer(-Shift()), Value::Integer(kDefaultMaxTries)})
                      .resultSets.at(0)
                      .rows;
    } catch (const vosk::sql::Error& e) {
        throw QueueError(std::string("The job queue's database failed: ") + e.what());
    }
    const std::string host = HostName();
    int found = 0;
    for (const auto& row : running) {
        bool expired = row[4].AsInteger() != 0;
        bool here = row[1].AsText() == host;
        // On this host the process tells at once; elsewhere only the lease can. A worker starting
        // afresh in the same process (after its lease ran out unrenewed) runs nothing yet: a job
        // still under its name is a try it lost.
        bool mine = self && here && row[2].AsInteger() == self->pid && row[3].AsInteger() == self->start;
        bool dead = here ? mine || !ProcessAlive(row[2].AsInteger(), row[3].AsInteger()) : expired;
        if (!dead) continue;
        const std::string job = row[0].AsText(), worker = row[8].AsText();
        const long long tries = row[5].AsInteger(), maxTries = row[6].AsInteger();
        bool changed = InTransaction(db, [&] {
            std::vector<Value> same{Value::Text(job), row[1], row[2], row[3]};
            const char* const ours = " WHERE job = ? AND state = 'running' AND workerHost = ? AND workerPid = ? AND workerStart = ?";
            bool again = tries < maxTries;
            std::string why = "The worker " + worker + " was lost while running the job";
            Value text = Value::Text(again ? why : why + " (tries: " + std::to_string(tries) + ")");
            std::vector<Value> params{text};
            params.insert(params.end(), same.begin(), same.end());
            auto u = db.Execute(
                std::string(again ? "UPDATE SJob SET state = 'active', worker = NULL, leaseUntil = NULL, resultText = ?"
                                  : "UPDATE SJob SET state = 'failed', result = -1, completeTime = getdate(), "
                                    "leaseUntil = NULL, resultText = ?") +
                    ours,
                params);
            if (u.rowsAffected <= 0) return false;
            Log(job, "warning",
                again ? why + "; it is taken again (try " + std::to_string(tries + 1) + " of " + std::to_string(maxTries) + ")"
                      : why + "; it failed after " + std::to_string(tries) + " tries");
            // The named locks the lost worker took while it ran this job.
            auto locks = db.Execute(
                "SELECT lockName FROM DBLocks WHERE holderHost = ? AND holderPid = ? AND holderStart = ? AND acquired >= ?",
                {row[1], row[2], row[3], row[7]});
            for (const auto& lock : locks.resultSets.at(0).rows)
                Log(job, "warning", "The lock " + lock[0].AsText() + " held by the lost worker was freed");
            db.Execute("DELETE FROM DBLocks WHERE holderHost = ? AND holderPid = ? AND holderStart = ? AND acquired >= ?",
                       {row[1], row[2], row[3], row[7]});
            if (!again) {
                FailDependents(job);
                SettleCreator(job);
            }
            return true;
        });
        if (changed) ++found;
    }
    return found;
}

// The state of a job, or a QueueError when there is no such job.
static std::string StateOf(vosk::sql::Connection& db, const std::string& id) {
    auto r = db.Execute("SELECT state FROM SJob WHERE job = ?", {Value::Text(id)});
    if (r.resultSets.at(0).rows.empty()) throw QueueError("There is no job " + id);
    return r.resultSets[0].rows[0][0].AsText();
}

void JobQueue::Cancel(const std::string& job) {
    const Use use(*this);
    vosk::sql::Connection& db = Db();
    std::string id = Bare(job);
    InTransaction(db, [&] {
        std::string state = StateOf(db, id);
        if (state == "running") throw QueueError("The job " + id + " is running; a running step is not stopped");
        if (state != "request" && state != "ready" && state != "active")
            throw QueueError("The job " + id + " has already ended (" + state + ")");
        db.Execute("UPDATE SJob SET state = 'cancelled', completeTime = getdate(), resultText = 'cancelled' WHERE job = ?",
                   {Value::Text(id)});
        Log(id, "warning", "The job was cancelled");
        FailDependents(id);
        SettleCreator(id);
    });
}

void JobQueue::Release(const std::string& job) {
    const Use use(*this);
    vosk::sql::Connection& db = Db();
    std::string id = Bare(job);
    InTransaction(db, [&] {
        std::string state = StateOf(db, id);
        if (state != "request" && state != "ready")
            throw QueueError("The job " + id + " is " + state + "; only a job held in request or ready is released");
        db.Execute("UPDATE SJob SET state = 'active' WHERE job = ?", {Value::Text(id)});
    });
}

// ------------------------------------------------------------------------------ retry

namespace {

// The texts a job that failed because of another carries (FailDependents, Settle).
const char* const kNotRun = "Not run: the job it depends on, ";
const char* const kChildFailed = "A job it queued, ";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

int JobQueue::Retry(const std::string& job) {
    const Use use(*this);
    vosk::sql::Connection& db = Db();
    std::string id = Bare(job);
    return InTransaction(db, [&] {
        std::string state = StateOf(db, id);
        if (state != "failed")
            throw QueueError("The job " + id + " is " + state + "; only a failed job is run again");
        auto r = db.Execute("SELECT ISNULL(resultText, '') FROM SJob WHERE job = ?", {Value::Text(id)});
        std::string why = r.resultSets.at(0).rows.at(0)[0].AsText();
        if (StartsWith(why, kNotRun) || StartsWith(why, kChildFailed))
            throw QueueError("The job " + id + " did not fail in its own step (" + why +
                             "); run again the job that failed");
        db.Execute(
            "UPDATE SJob SET state = 'active', result = NULL, resultText = NULL, completeTime = NULL, "
            "leaseUntil = NULL, tries = 0 WHERE job = ? AND state = 'failed'",
            {Value::Text(id)});
        Log(id, "warning", "Run again by hand after: " + why);
        return 1 + Revive(id);
    });
}

// Inside a transaction: `job` was put back to run. The jobs that failed only through it come back
// too: a dependent that was not run ("active" again, once none of the jobs it waits for has failed
// or been cancelled) and a creator that failed when it did ("waiting" again, once none of its
// children has failed or been cancelled); then the same for each of them.
int JobQueue::Revive(const std::string& job) {
    vosk::sql::Connection& db = Db();
    int revived = 0;
    std::vector<std::string> pending{job};
    auto stillBlocked = [&](const char* sql, const std::string& id) {
        return db.Execute(sql, {Value::Text(id)}).resultSets.at(0).rows.at(0)[0].AsInteger() > 0;
    };
    while (!pending.empty()) {
        std::string back = pending.back();
        pending.pop_back();
        auto self = db.Execute(
            "SELECT jobClass, CONVERT(varchar(36), creator), CONVERT(varchar(36), job) FROM SJob WHERE job = ?",
            {Value::Text(back)});
        if (self.resultSets.at(0).rows.empty()) continue;
        const std::string jobClass = self.resultSets[0].rows[0][0].AsText();
        const std::string creator = self.resultSets[0].rows[0][1].IsNull() ? "" : self.resultSets[0].rows[0][1].AsText();
        back = self.resultSets[0].rows[0][2].AsText();  // as the texts of FailDependents name it

        // A job that was not run names the first of the jobs it waits for that failed: one that
        // waits for this job and for another that failed first names the other.
        auto waiters = db.Execute(
            "SELECT CONVERT(varchar(36), w.job) FROM SJobDependent d INNER JOIN SJob w ON w.job = d.job "
            "WHERE d.dependent = ? AND w.state = 'failed' AND w.resultText LIKE ?",
            {Value::Text(back), Value::Text(std::string(kNotRun) + "%, failed")});
        for (const auto& row : waiters.resultSets.at(0).rows) {
            std::string waiter = row[0].AsText();
            if (stillBlocked("SELECT COUNT(*) FROM SJobDependent d INNER JOIN SJob p ON p.job = d.dependent "
                             "WHERE d.job = ? AND p.state IN ('failed', 'cancelled')",
                             waiter))
                continue;
            auto u = db.Execute(
                "UPDATE SJob SET state = 'active', result = NULL, resultText = NULL, completeTime = NULL "
                "WHERE job = ? AND state = 'failed'",
                {Value::Text(waiter)});
            if (u.rowsAffected <= 0) continue;
            Log(waiter, "warning", "Queued again: the job it depends on, " + jobClass + " " + back + ", is run again");
            ++revived;
            pending.push_back(waiter);
        }

        if (creator.empty()) continue;
        auto c = db.Execute("SELECT state, ISNULL(resultText, '') FROM SJob WHERE job = ?", {Value::Text(creator)});
        if (c.resultSets.at(0).rows.empty()) continue;
        if (c.resultSets[0].rows[0][0].AsText() != "failed" || !StartsWith(c.resultSets[0].rows[0][1].AsText(), kChildFailed))
            continue;
        if (stillBlocked("SELECT COUNT(*) FROM SJob WHERE creator = ? AND state IN ('failed', 'cancelled')", creator))
            continue;
        auto u = db.Execute(
            "UPDATE SJob SET state = 'waiting', result = NULL, resultText = NULL, completeTime = NULL "
            "WHERE job = ? AND state = 'failed'",
            {Value::Text(creator)});
        if (u.rowsAffected <= 0) continue;
        Log(creator, "warning", "Waiting again: the jobs it queued are run again");
        ++revived;
        pending.push_back(creator);
    }
    return revived;
}

std::string JobQueue::ProgIdOf(const std::string& jobClass) {
    const Use use(*this);
    try {
        auto r = Db().Execute("SELECT progId FROM SJobClass WHERE jobClass = ?", {Value::Text(Trimmed(jobClass))});
        if (!r.resultSets.at(0).rows.empty()) {
            std::string progId = Trimmed(r.resultSets[0].rows[0][0].AsText());
            if (!progId.empty()) return progId;
        }
        return Trimmed(jobClass);
    } catch (const vosk::sql::Error& e) {
        throw QueueError(std::string("The job queue's database failed: ") + e.what());
    }
}

std::string JobQueue::TopCreator(const std::string& job) {
    const Use use(*this);
    try {
        auto r = Db().Execute("SELECT CONVERT(varchar(36), topCreator) FROM SJob WHERE job = ?", {Value::Text(Bare(job))});
        if (r.resultSets.at(0).rows.empty()) throw QueueError("There is no job " + Bare(job));
        return r.resultSets[0].rows[0][0].AsText();
    } catch (const vosk::sql::Error& e) {
        throw QueueError(std::string("The job queue's database failed: ") + e.what());
    }
}

int JobQueue::RunningCount() {
    const Use use(*this);
    try {
        auto r = Db().Execute("SELECT COUNT(*) FROM SJob WHERE state = 'running' AND leaseUntil IS NOT NULL");
        return static_cast<int>(r.resultSets.at(0).rows.at(0)[0].AsInteger());
    } catch (const vosk::sql::Error& e) {
        throw QueueError(std::string("The job queue's database failed: ") + e.what());
    }
}

std::vector<StatusRow> JobQueue::Status(const std::string& co) {
    const Use use(*this);
    vosk::sql::Connection& db = Db();
    try {
        std::vector<Value> params;
        std::string where;
        if (!Trimmed(co).empty()) {
            where = " WHERE j.co = ?";
            params.push_back(Value::Text(Trimmed(co)));
        }
        params.insert(params.begin(), Value::Integer(Shift()));
        auto jobs = db.Execute(
            std::string("SELECT CONVERT(varchar(36), j.job), j.jobClass, j.co, j.state, j.worker, j.startTime, j.resultText, "
                        "j.result, CASE WHEN ") +
                kDue + " THEN 0 ELSE 1 END, j.startAfter FROM SJob j" + where + " ORDER BY j.submitTime, j.job",
            params);
        // What each waiting job still waits for.
        auto waits = db.Execute(
            "SELECT CONVERT(varchar(36), d.job), p.jobClass, CONVERT(varchar(36), p.job) FROM SJobDependent d "
            "INNER JOIN SJob w ON w.job = d.job INNER JOIN SJob p ON p.job = d.dependent "
            "WHERE w.state IN ('request', 'ready', 'active') AND p.state <> 'complete'");
        std::map<std::string, std::string> waiting;
        for (const auto& w : waits.resultSets.at(0).rows) {
            std::string& text = waiting[w[0].AsText()];
            text += (text.empty() ? "" : ", ") + w[1].AsText() + " " + w[2].AsText().substr(0, 8);
        }
        std::vector<StatusRow> out;
        for (const auto& j : jobs.resultSets.at(0).rows) {
            StatusRow row;
            row.job = j[0].AsText();
            row.jobClass = j[1].AsText();
            row.co = j[2].AsText();
            row.state = j[3].AsText();
            if (row.state == "active" || row.state == "ready" || row.state == "request") {
                auto it = waiting.find(row.job);
                if (it != waiting.end()) row.waitingFor = it->second;
                if (j[8].AsInteger() != 0)
                    row.waitingFor += (row.waitingFor.empty() ? "" : ", ") + ("start at " + Seconds(j[9]));
                if (row.state == "request") row.waitingFor += row.waitingFor.empty() ? "submission" : ", submission";
                if (row.state == "ready") row.waitingFor += row.waitingFor.empty() ? "release" : ", release";
            } else {
                row.started = Seconds(j[5]);
            }
            if (row.state == "waiting") {
                auto n = db.Execute("SELECT COUNT(*) FROM SJob WHERE creator = ? AND state IN ('active', 'running', 'waiting')",
                                    {Value::Text(row.job)});
                row.waitingFor = "the " + n.resultSets.at(0).rows.at(0)[0].AsText() + " job(s) it queued";
            }
            if (row.state == "running") row.worker = j[4].AsText();
            if (row.state == "complete" || row.state == "failed" || row.state == "cancelled") {
                row.result = j[6].AsText();
                if (row.result.empty())
                    row.result = row.state == "complete" ? "finished" : j[7].IsNull() ? row.state : "failed (" + j[7].AsText() + ")";
            }
            out.push_back(row);
        }
        return out;
    } catch (const vosk::sql::Error& e) {
        throw QueueError(std::string("The job queue's database failed: ") + e.what());
    }
}

}  // namespace vosk::jobs
