#include "outside/jobs/job.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "outside/jobs/chain.h"
#include "outside/jobs/dispatch.h"
#include "outside/jobs/queue.h"
#include "outside/kvtmisc/database.h"
#include "platform/sql/sql.h"
#include "platform/sql/tablechanges.h"
#include "platform/sql/unread.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/errorinfo.h"
#include "platform/com/processclock.h"

namespace vosk::jobs {

namespace {

TableTypeInfo g_jobInfo(&IID_IKVTSJob);

HRESULT OutText(const std::string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = vosk::AllocBstrFromAnsi(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

class CJob final : public IKVTSJob, public IKVTSJobChain {
public:
    CJob(std::string co, std::string properties, std::string job, std::string jobClass, std::string dsn)
        : co_(std::move(co)),
          properties_(std::move(properties)),
          job_(std::move(job)),
          jobClass_(std::move(jobClass)),
          dsn_(std::move(dsn)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IKVTSJob) {
            *ppv = static_cast<IKVTSJob*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IID_IKVTSJobChain) {
            *ppv = static_cast<IKVTSJobChain*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (!n) delete this;
        return n;
    }

    HRESULT GetTypeInfoCount(UINT* p) override {
        if (!p) return E_POINTER;
        *p = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override { return g_jobInfo.GetTypeInfo(pp); }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return g_jobInfo.GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                   UINT* argErr) override {
        return g_jobInfo.Invoke(static_cast<IKVTSJob*>(this), id, flags, params, result, info, argErr);
    }

    HRESULT get_Co(BSTR* pVal) override { return OutText(co_, pVal); }
    HRESULT put_Co(BSTR newVal) override {
        co_ = vosk::BstrToAnsi(newVal);
        return S_OK;
    }
    HRESULT get_Properties(BSTR* pVal) override { return OutText(properties_, pVal); }
    HRESULT get_StepProperties(BSTR* pVal) override { return OutText(properties_, pVal); }
    HRESULT put_Properties(BSTR newVal) override {
        properties_ = vosk::BstrToAnsi(newVal);
        return S_OK;
    }
    HRESULT get_job(BSTR* pVal) override { return OutText(job_, pVal); }
    HRESULT get_jobClass(BSTR* pVal) override { return OutText(jobClass_, pVal); }

    HRESULT SubmitJob(BSTR jobClass, BSTR co, BSTR properties, LONG, BSTR dependencies, BSTR state,
                      BSTR* pJob) override {
        if (!pJob) return E_POINTER;
        *pJob = nullptr;
        SubmitRequest request;
        request.jobClass = vosk::BstrToAnsi(jobClass);
        request.co = vosk::BstrToAnsi(co);
        request.properties = vosk::BstrToAnsi(properties);
        request.dependencies = JobQueue::SplitDependencies(vosk::BstrToAnsi(dependencies));
        request.state = vosk::BstrToAnsi(state);
        request.creator = job_;
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!queue_) queue_ = std::make_unique<JobQueue>(dsn_);
            return OutText(queue_->Submit(request), pJob);
        } catch (const QueueError& e) {
            vosk::SetThreadErrorInfo(e.what(), "VoskJobs.Job", &IID_IKVTSJob);
            return E_FAIL;
        }
    }
    // The chain's transaction is the queue connection's own: the submissions of the chain go on
    // it, one after the other, and nothing else of the step's work does.
    HRESULT BeginChain() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (chainOpen_) return E_UNEXPECTED;
        return Guarded([&] {
            if (!queue_) queue_ = std::make_unique<JobQueue>(dsn_);
            queue_->BeginChain();
            chainOpen_ = true;
            return S_OK;
        });
    }
    HRESULT EndChain(LONG commit) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!chainOpen_) return E_UNEXPECTED;
        chainOpen_ = false;
        return Guarded([&] {
            if (commit)
                queue_->CommitChain();
            else
                queue_->AbortChain();
            return S_OK;
        });
    }
    HRESULT QueuedCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        if (job_.empty()) return S_OK;
        std::lock_guard<std::mutex> lock(mutex_);
        if (chainOpen_) return E_UNEXPECTED;
        return Guarded([&] {
            if (!queue_) queue_ = std::make_unique<JobQueue>(dsn_);
            *count = queue_->ChildCount(job_);
            return S_OK;
        });
    }

    HRESULT get_topCreator(BSTR* pVal) override {
        if (job_.empty()) return OutText("", pVal);
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!queue_) queue_ = std::make_unique<JobQueue>(dsn_);
            return OutText(queue_->TopCreator(job_), pVal);
        } catch (const QueueError& e) {
            vosk::SetThreadErrorInfo(e.what(), "VoskJobs.Job", &IID_IKVTSJob);
            return E_FAIL;
        }
    }

private:
    template <class F>
    static HRESULT Guarded(F&& work) {
        try {
            return work();
        } catch (const QueueError& e) {
            vosk::SetThreadErrorInfo(e.what(), "VoskJobs.Job", &IID_IKVTSJob);
            return E_FAIL;
        }
    }

    std::atomic<ULONG> refs_{1};
    bool chainOpen_ = false;
    std::string co_, properties_, job_, jobClass_, dsn_;
    std::mutex mutex_;
    std::unique_ptr<JobQueue> queue_;  // opened on the first submission
};

// A text of the system's code page as the database takes it.
std::string Utf8Of(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return vosk::AnsiToUtf8(text);
    return text;
}

std::string FirstText(CKVTDatabase& db, const std::string& sql) {
    CKVTRecordset rs(&db);
    rs.Open(sql.c_str());
    std::string text;
    if (!rs.IsEOF()) {
        CString value;
        rs.GetFieldValue(static_cast<short>(0), value);
        text = static_cast<const char*>(value);
    }
    rs.Close();
    return text;
}

}  // namespace

IKVTSJob* NewJob(const std::string& co, const std::string& properties, const std::string& job,
                 const std::string& jobClass, const std::string& dsn) {
    return new CJob(co, properties, job, jobClass, dsn);
}

const char* const kNumberTheJob =
    "INSERT INTO SJobNumber (job) SELECT ? WHERE NOT EXISTS (SELECT 1 FROM SJobNumber WHERE job = ?)";

std::string SqlText(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

bool LooksLikeJobId(const std::string& text) {
    std::string t = text;
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? t[i] != '-' : !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
    }
    return true;
}

JobStore::JobStore(std::string dsn) : dsn_(dsn.empty() ? "Vosk" : std::move(dsn)) {}
JobStore::~JobStore() = default;

// The job rows and logs keep no table's rows: the session need not hear every commit's notices.
// It is the connection the job queue of the same thread borrows (queue.cpp), taken for each call
// and handed back as it ends (closed instead when a failure left it inside a transaction).
std::unique_ptr<CKVTDatabase> JobStore::Db() {
    return std::make_unique<CKVTDatabase>(CKVTDatabase::Reused{}, vosk::sql::WithoutNotices(dsn_).c_str());
}

// Every value goes to the database bound, never pasted into the batch: a property block or a log
// line may hold quotes and lines reading "GO".
std::string JobStore::Submit(const std::string& jobClass, const std::string& co, const std::string& properties) {
    if (co.size() > JobQueue::kCompanyCodeLength)
        throw new CDBException(SQL_ERROR,
                               ("The company code \"" + co + "\" is longer than the " +
                                std::to_string(JobQueue::kCompanyCodeLength) + " characters of a company code")
                                   .c_str(),
                               "State:22001,Native:8152");
    const auto database = Db();
    CKVTDatabase& db = *database;
    std::string job = FirstText(db, "SELECT CONVERT(varchar(36), newid())");
    // The job's row names the clock it runs with, as a queued job's does.
    const std::string& clock = vosk::ProcessClockSetting();
    if (clock.empty())
        db.Run("INSERT INTO SJob (job, co, jobClass, state, properties) VALUES (?, ?, ?, 'request', ?)",
               {job, co, jobClass, properties});
    else
        db.Run(("INSERT INTO SJob (job, co, jobClass, state, properties, clock, clockShift) "
                "VALUES (?, ?, ?, 'request', ?, ?, " +
                std::to_string(vosk::ProcessClockShift().count()) + ")")
                   .c_str(),
               {job, co, jobClass, properties, clock});
    return job;
}

bool JobStore::Load(const std::string& job, JobRow* row) {
    vosk::sql::BatchResult r =
        Db()->Run("SELECT CONVERT(varchar(36), job), co, jobClass, state, properties FROM SJob WHERE job = ?", {job});
    if (r.resultSets.empty() || r.resultSets[0].rows.empty()) return false;
    const auto& values = r.resultSets[0].rows[0];
    std::string* fields[] = {&row->job, &row->co, &row->jobClass, &row->state, &row->properties};
    for (std::size_t i = 0; i < 5; ++i) *fields[i] = values[i].IsNull() ? std::string() : vosk::Utf8ToAnsi(values[i].AsText());
    return true;
}

void JobStore::Start(const std::string& job) {
    Db()->Run("UPDATE SJob SET state = 'running', startTime = getdate(), completeTime = NULL, result = NULL "
             "WHERE job = ?",
             {job});
}

void JobStore::Finish(const std::string& job, bool ok, LONG result) {
    Db()->Run(("UPDATE SJob SET state = " + std::string(ok ? "'complete'" : "'failed'") + ", result = " +
              std::to_string(result) + ", completeTime = getdate() WHERE job = ?")
                 .c_str(),
             {job});
}

// A line written alone follows the job's earlier lines as a step's lines do.
void JobStore::Log(const std::string& job, int seq, const std::string& kind, const std::string& text) {
    Log(job, std::vector<LogLine>{{seq, kind, text}});
}

// A step's log is written when it ends, thousands of lines for a payroll: one commit for them all
// rather than one a line. The job's number and last line number are read once and each line's
// number worked out here (its own number, or the next after the last when that is taken); the
// lines then go a hundred to a statement, their values bound as what they are (the numbers whole
// numbers, so no conversion of a text runs for each line; the job's identity converted once). A
// statement a line that read the job's last number again walked the whole log on a server: the
// cost grew with the square of the payroll. The lines are keyed by the job's number, not its
// identifier: each insert seeks the key twice (for its uniqueness and its place), and a key of
// whole numbers compares in a fraction of the time of 36 characters compared blind to case.
void JobStore::Log(const std::string& job, const std::vector<LogLine>& lines) {
    if (lines.empty()) return;
    constexpr std::size_t kLinesPerStatement = 100;
    using vosk::sql::Value;
    const auto database = Db();
    CKVTDatabase& db = *database;
    vosk::sql::Connection* connection = db.GetConnection();
    if (!connection) throw new CDBException(SQL_ERROR, "The database is not open.", "State:HY000,Native:0");
    const Value jobValue = Value::Text(Utf8Of(job));
    db.BeginTrans();
    try {
        long long jobNo = 0, last = 0;
        bool any = false;
        try {
            connection->Execute(kNumberTheJob, {jobValue, jobValue});
            vosk::sql::BatchResult top = connection->Execute(
                "SELECT n.jobNo, (SELECT MAX(l.seq) FROM SJobLog l WHERE l.jobNo = n.jobNo) FROM SJobNumber n "
                "WHERE n.job = ?",
                {jobValue});
            const auto& row = top.resultSets.at(0).rows.at(0);
            jobNo = row[0].AsInteger();
            if (!row[1].IsNull()) {
                any = true;
                last = row[1].AsInteger();
            }
        } catch (const vosk::sql::Error& e) {
            vosk::kvtmisc::ThrowDbException(e);
        }
        const Value jobNoValue = Value::Integer(jobNo);
        // Any failure rolls the whole log back, so the inserts' replies are read with the COMMIT:
        // on a server the log costs two waits (its number, its commit), not one a statement.
        vosk::sql::UnreadWrites unread(connection);
        std::string sql;
        std::vector<Value> values;
        for (std::size_t at = 0; at < lines.size(); at += kLinesPerStatement) {
            const std::size_t end = std::min(lines.size(), at + kLinesPerStatement);
            // Every full statement has one text, so it is translated and prepared once.
            if (at == 0 || end - at != kLinesPerStatement) {
                sql = "INSERT INTO SJobLog (jobNo, seq, job, kind, text) VALUES (?, ?, ?, ?, ?)";
                for (std::size_t i = at + 1; i < end; ++i) sql += ", (?, ?, ?, ?, ?)";
            }
            values.clear();
            values.reserve(5 * (end - at));
            for (std::size_t i = at; i < end; ++i) {
                const long long seq = any && last >= lines[i].seq ? last + 1 : lines[i].seq;
                any = true;
                last = seq;
                values.push_back(jobNoValue);
                values.push_back(Value::Integer(seq));
                values.push_back(jobValue);
                values.push_back(Value::Text(Utf8Of(lines[i].kind)));
                values.push_back(Value::Text(Utf8Of(lines[i].text)));
            }
            try {
                connection->Execute(sql, values);
            } catch (const vosk::sql::Error& e) {
                vosk::kvtmisc::ThrowDbException(e);
            }
        }
        db.CommitTrans();
    } catch (...) {
        try {
            db.Rollback();
        } catch (CException* e) {
            e->Delete();
        }
        throw;
    }
}

}  // namespace vosk::jobs
