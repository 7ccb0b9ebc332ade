// A worker's connections from job to job: opened once for the worker's life however many jobs it
// runs, opened again when the server ended them between jobs, and never carrying one job's
// transaction into the next. The worker runs here in a thread of the test, its steps a processor
// of the test registered with the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "outside/jobs/VoskJobs.h"
#include "outside/jobs/chain.h"
#include "outside/jobs/queue.h"
#include "outside/jobs/worker.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/dblock.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/registry/datasource.h"
#include "platform/registry/registry.h"
#include "platform/script/hostobject.h"
#include "platform/sql/connections.h"
#include "platform/sql/pg.h"
#include "platform/sql/sql.h"
#include "tests/fixtures/fixtures.h"

namespace vosk::jobs {
namespace {

using vosk::fixtures::QueryText;

constexpr const char* kProgId = "VoskJobTest.Connections";
constexpr CLSID kStepClass = MakeGuid("5c0e9a71-3f42-4b8d-a1e6-7d2b94c0f315");

std::string Text(IKVTSJob* job, HRESULT (IKVTSJob::*get)(BSTR*)) {
    BSTR b = nullptr;
    if (FAILED((job->*get)(&b))) return "";
    std::string text = vosk::BstrToAnsi(b);
    SysFreeString(b);
    return text;
}

// The step. Its properties say what it does, in order:
//   lock=NAME       take and free the named lock
//   queued=1        ask the job object how many jobs the job queued (the job's queue connection)
//   row=NAME        write a row through the entity framework's connection of the thread
//   managed=NAME    write a row through a connection manager (a connection handed back after)
//   open=entity|managed   leave the row's transaction open instead of committing it
//   terminate=1     end every other server session of the database, and wait until they are gone
// A failing statement fails the step with the database's words.
void RunTestStep(IKVTSJob* job, IKVTProgress* progress) {
    CPropertiesBlock block(Text(job, &IKVTSJob::get_Properties).c_str());
    const std::string open = block.GetValue("open").GetString();
    try {
        const std::string lock = block.GetValue("lock").GetString();
        if (!lock.empty()) {
            CKVTDatabaseLockResource held("Vosk", lock.c_str());
            if (!held.TryAcquireLock()) throw std::runtime_error("the lock " + lock + " is taken");
        }
        if (block.GetValueLong("queued")) {
            IKVTSJobChain* chain = nullptr;
            LONG count = -1;
            if (FAILED(job->QueryInterface(IID_IKVTSJobChain, reinterpret_cast<void**>(&chain))) ||
                FAILED(chain->QueuedCount(&count)) || count != 0)
                throw std::runtime_error("the job's queued count cannot be read");
            chain->Release();
        }
        const std::string row = block.GetValue("row").GetString();
        if (!row.empty()) {
            CKVTDatabase& db = vosk::voskole::Database("Vosk");
            db.BeginTrans();
            db.Run("INSERT INTO JobConnRows (name) VALUES (?)", {row});
            if (open != "entity") db.CommitTrans();
        }
        const std::string managed = block.GetValue("managed").GetString();
        if (!managed.empty()) {
            CKVTDatabaseConnectionManager manager("Vosk", "");
            CKVTDatabase* db = manager.GetDatabase();
            db->BeginTrans();
            db->Run("INSERT INTO JobConnRows (name) VALUES (?)", {managed});
            if (open != "managed") db->CommitTrans();
        }
        if (block.GetValueLong("terminate")) {
            // on a session of its own, straight to the server (the function is the server's, not
            // one the SQL layer knows); each end waited for
            const auto text = vosk::DataSourceDatabase("Vosk");
            if (!text) throw std::runtime_error("the data source Vosk names no server");
            vosk::sql::detail::PgSession admin(vosk::sql::detail::ParsePgTarget(*text));
            admin.Run("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname = "
                      "current_database() AND pid <> pg_backend_pid() AND backend_type = 'client backend'");
        }
    } catch (CException* e) {
        char text[512] = "";
        e->GetErrorMessage(text, sizeof text);
        e->Delete();
        BSTR b = vosk::AllocBstrFromAnsi(text);
        progress->AddError(b);
        SysFreeString(b);
        progress->Goodbye(-1);
        return;
    } catch (const std::exception& e) {
        BSTR b = vosk::AllocBstrFromAnsi(e.what());
        progress->AddError(b);
        SysFreeString(b);
        progress->Goodbye(-1);
        return;
    }
    progress->Goodbye(0);
}

// The step's class object: each object it makes is the processor as the runner calls it, a
// late-bound object whose one member is Process(pSystem, pJob, pProgress). It lives as long as
// the fixture, so its counts are fixed.
class StepFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppv = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT LockServer(BOOL) override { return S_OK; }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        auto* step = new vosk::script::HostObject();
        step->add(u"Process", [](std::vector<VARIANT*>& args, VARIANT*, WORD) -> HRESULT {
            if (args.size() != 3) return DISP_E_BADPARAMCOUNT;
            IKVTSJob* job = nullptr;
            IKVTProgress* progress = nullptr;
            args[1]->punkVal->QueryInterface(IID_IKVTSJob, reinterpret_cast<void**>(&job));
            args[2]->punkVal->QueryInterface(IID_IKVTProgress, reinterpret_cast<void**>(&progress));
            if (job && progress) RunTestStep(job, progress);
            if (job) job->Release();
            if (progress) progress->Release();
            return job && progress ? S_OK : E_POINTER;
        });
        HRESULT hr = step->QueryInterface(riid, ppv);
        step->Release();
        return hr;
    }
};

class WorkerConnections : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, (std::string(kProgId) + "\\CLSID").c_str(), &key), 0);
        const char* text = "{5C0E9A71-3F42-4B8D-A1E6-7D2B94C0F315}";
        ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1)),
                  0);
        RegCloseKey(key);
        ASSERT_EQ(CoRegisterClassObject(kStepClass, &factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
                  S_OK);
        vosk::fixtures::RunSql("CREATE TABLE JobConnRows (name varchar(40) NOT NULL)");
    }
    void TearDown() override { CoRevokeClassObject(cookie_); }

    std::string Submit(const std::string& properties) {
        SubmitRequest r;
        r.jobClass = kProgId;
        r.co = "TST";
        r.properties = properties;
        std::string job = queue_.Submit(r);
        // (taken oldest first: the next one a moment later)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return job;
    }
    // Runs a worker until the queue is empty, on a thread of its own (so every connection of its
    // job thread is its own); answers the connections the process opened meanwhile.
    std::uint64_t RunWorker() {
        const std::uint64_t before = vosk::sql::ConnectionsOpened();
        std::thread worker([] {
            WorkerOptions options;
            options.once = true;
            options.pollMilliseconds = 20;
            options.out = nullptr;
            std::atomic<bool> stop{false};
            vosk::jobs::RunWorker(options, stop, stderr);
            vosk::voskole::CloseThreadConnections();
        });
        worker.join();
        return vosk::sql::ConnectionsOpened() - before;
    }
    std::string Field(const std::string& job, const std::string& column) {
        return QueryText("SELECT CONVERT(varchar(400), " + column + ") FROM SJob WHERE job = '" + job + "'");
    }
    // The job ended complete; else its log says why not.
    void ExpectComplete(const std::string& job) { EXPECT_EQ(Field(job, "state"), "complete") << Why(job); }
    // The job's result and log, for a failure's message.
    static std::string Why(const std::string& job) {
        auto r = vosk::sql::Connect("Vosk")->Execute(
            "SELECT text FROM SJobLog WHERE job = ? ORDER BY seq", {vosk::sql::Value::Text(job)});
        std::string text;
        for (const auto& row : r.resultSets.at(0).rows) text += row[0].AsText() + "\n";
        return text;
    }
    // The rows the steps committed, in name order, joined by commas.
    static std::string Rows() {
        auto r = vosk::sql::Connect("Vosk")->Execute("SELECT name FROM JobConnRows ORDER BY name");
        std::string names;
        for (const auto& row : r.resultSets.at(0).rows) names += (names.empty() ? "" : ",") + row[0].AsText();
        return names;
    }

    vosk::fixtures::TestHome home_;
    JobQueue queue_{"Vosk"};
    StepFactory factory_;
    DWORD cookie_ = 0;
};

// Every connection a job uses (the queue's claim and result, the job's log, a lock, the job's own
// queue, the entity framework's, a connection manager's) is opened once: a worker of three jobs
// opens no more than a worker of one.
TEST_F(WorkerConnections, AreOpenedOnceForAllTheJobsOfAWorker) {
    const std::string step = "lock=L1&queued=1&row=r&managed=m";
    const std::string first = Submit(step);
    const std::uint64_t one = RunWorker();
    ExpectComplete(first);

    std::vector<std::string> jobs;
    for (int i = 0; i < 3; ++i) jobs.push_back(Submit(step));
    const std::uint64_t three = RunWorker();
    for (const std::string& job : jobs) ExpectComplete(job);
    EXPECT_EQ(three, one);
    // the job thread's three: the queue's (shared by the log, the locks and the jobs' queues), the
    // entity framework's and the connection managers' (the lease thread had nothing to renew yet)
    EXPECT_EQ(three, 3u);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM JobConnRows"), "8");
}

// A job that leaves a transaction open fails, naming the data source; nothing of it is committed,
// and the next job's work on the same connection is its own and is committed.
TEST_F(WorkerConnections, ATransactionLeftOpenIsRolledBackAndFailsItsJobAlone) {
    const std::string leftEntity = Submit("row=left-entity&open=entity");
    const std::string next = Submit("row=next-entity&managed=next-managed");
    const std::string leftManaged = Submit("managed=left-managed&open=managed");
    const std::string last = Submit("row=last-entity&managed=last-managed");
    RunWorker();
    for (const std::string& job : {leftEntity, leftManaged}) {
        EXPECT_EQ(Field(job, "state"), "failed");
        EXPECT_NE(Field(job, "resultText").find("left a transaction open on the data source Vosk"), std::string::npos)
            << Field(job, "resultText");
    }
    ExpectComplete(next);
    ExpectComplete(last);
    EXPECT_EQ(Rows(), "last-entity,last-managed,next-entity,next-managed");
}

// On a server: a job ends every other session of the database (an administrator, a restart); the
// worker's sessions are opened again, and the next job runs and records its result.
TEST_F(WorkerConnections, SessionsTheServerEndedBetweenJobsAreOpenedAgain) {
    const char* backend = std::getenv("VOSK_TEST_BACKEND");
    if (!backend || std::string(backend) != "postgresql") GTEST_SKIP() << "a database server's sessions only";
    const std::string killer = Submit("lock=L1&queued=1&row=before&managed=before-m&terminate=1");
    const std::string after = Submit("lock=L1&queued=1&row=after&managed=after-m");
    RunWorker();
    ExpectComplete(killer);
    ExpectComplete(after);
    EXPECT_EQ(Rows(), "after,after-m,before,before-m");
}

}  // namespace
}  // namespace vosk::jobs
