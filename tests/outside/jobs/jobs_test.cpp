// The job runner's objects: the progress object's record and its two printed forms, the job
// object seen through its interface and by name, the job rows, and the runner's refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "outside/jobs/chain.h"
#include "outside/jobs/job.h"
#include "outside/jobs/progress.h"
#include "outside/jobs/queue.h"
#include "outside/jobs/runner.h"
#include "outside/kvtmisc/database.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/oleauto.h"
#include "platform/com/processclock.h"
#include "platform/mfc/exceptions.h"
#include "platform/sql/sql.h"
#include "tests/fixtures/fixtures.h"

namespace vosk::jobs {
namespace {

using Texts = std::vector<std::string>;

std::string ReadAll(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

void Say(IKVTProgress* p, HRESULT (IKVTProgress::*member)(BSTR), const char* text) {
    BSTR b = vosk::AllocBstrFromAnsi(text);
    ASSERT_EQ((p->*member)(b), S_OK);
    SysFreeString(b);
}

TEST(Progress, KeepsEveryMessageAndTheFirstResult) {
    Progress* p = Progress::Create();
    IKVTProgress* i = p;
    Say(i, &IKVTProgress::UpdateTitle, "Running");
    Say(i, &IKVTProgress::UpdateItem, "100");
    Say(i, &IKVTProgress::AddError, "Error calculating 100");
    EXPECT_EQ(i->Goodbye(-1), S_OK);
    EXPECT_EQ(i->Goodbye(0), S_OK);
    EXPECT_TRUE(p->HasGoodbye());
    EXPECT_EQ(p->GoodbyeCode(), -1);
    EXPECT_EQ(p->Texts("error"), Texts{"Error calculating 100"});
    EXPECT_EQ(p->Texts("result"), Texts{"failed (-1)"});
    EXPECT_EQ(p->Texts("warning"), Texts{"A second result (0) was ignored"});
    p->Release();
}

TEST(Progress, PlainLinesAreTimestampedWithProblemsOnTheErrorStream) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Progress* p = Progress::Create(ProgressOutput::Lines, out, err);
    IKVTProgress* i = p;
    ASSERT_EQ(i->put_Min(0), S_OK);
    ASSERT_EQ(i->put_Max(4), S_OK);
    Say(i, &IKVTProgress::UpdateTitle, "Processing Paychecks");
    Say(i, &IKVTProgress::UpdateInfo, "Company Id: TST\nCalendarId: C1");
    Say(i, &IKVTProgress::AddWarning, "check the rates");
    for (int k = 0; k < 4; ++k) ASSERT_EQ(i->Step(), S_OK);
    i->Goodbye(0);
    p->Release();

    std::string stdoutText = ReadAll(out), stderrText = ReadAll(err);
    const std::string ts = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )";
    EXPECT_TRUE(std::regex_search(stdoutText, std::regex(ts + "title +Processing Paychecks\n"))) << stdoutText;
    EXPECT_TRUE(std::regex_search(stdoutText, std::regex(ts + "info +Company Id: TST / CalendarId: C1\n"))) << stdoutText;
    // One line per quarter of the range crossed (each step crosses a tenth here).
    EXPECT_TRUE(std::regex_search(stdoutText, std::regex(ts + "pos +25%\n")));
    EXPECT_TRUE(std::regex_search(stdoutText, std::regex(ts + "pos +100%\n")));
    EXPECT_TRUE(std::regex_search(stdoutText, std::regex(ts + "result +finished\n")));
    EXPECT_EQ(stdoutText.find("check the rates"), std::string::npos);
    EXPECT_TRUE(std::regex_search(stderrText, std::regex(ts + "warning +check the rates\n"))) << stderrText;
    std::fclose(out);
    std::fclose(err);
}

TEST(Progress, BarRedrawsInPlace) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Progress* p = Progress::Create(ProgressOutput::Bar, out, err);
    IKVTProgress* i = p;
    i->put_Max(2);
    Say(i, &IKVTProgress::UpdateTitle, "GenLaborDist");
    i->Step();
    Say(i, &IKVTProgress::AddError, "broken");
    p->Close();
    p->Release();
    std::string text = ReadAll(out);
    EXPECT_NE(text.find("GenLaborDist\n"), std::string::npos);
    EXPECT_NE(text.find("\r\033[K[###############---------------]  50% GenLaborDist"), std::string::npos) << text;
    EXPECT_EQ(ReadAll(err), "error: broken\n");
    std::fclose(out);
    std::fclose(err);
}

// A worker publishes the running step's position so a watcher can draw the step's own bar.
TEST(Progress, PublishesItsPositionInPercent) {
    Progress* p = Progress::Create();
    IKVTProgress* i = p;
    std::atomic<int> percent{-1};
    p->PublishPercent(&percent);
    ASSERT_EQ(i->put_Min(0), S_OK);
    ASSERT_EQ(i->put_Max(8), S_OK);
    ASSERT_EQ(i->put_Pos(2), S_OK);
    EXPECT_EQ(percent.load(), 25);
    for (int k = 0; k < 6; ++k) i->Step();
    EXPECT_EQ(percent.load(), 100);
    p->Release();
}

TEST(Job, AnswersThroughItsInterfaceAndByName) {
    IKVTSJob* job = NewJob("TST", "CalendarId=C1&emps=100", "id-1", "VoskProcPayroll.CalcGL");
    BSTR b = nullptr;
    ASSERT_EQ(job->get_Properties(&b), S_OK);
    EXPECT_EQ(vosk::BstrToAnsi(b), "CalendarId=C1&emps=100");
    SysFreeString(b);

    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Co")};
    DISPID id = 0;
    ASSERT_EQ(job->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(job->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr), S_OK);
    EXPECT_EQ(vosk::BstrToAnsi(v.bstrVal), "TST");
    VariantClear(&v);
    job->Release();
}

TEST(Job, IdentifiersAreGuids) {
    EXPECT_TRUE(LooksLikeJobId("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_TRUE(LooksLikeJobId("{0F8FAD5B-D9CB-469F-A165-70867728950E}"));
    EXPECT_FALSE(LooksLikeJobId("VoskProcPayroll.CalcGL"));
    EXPECT_FALSE(LooksLikeJobId("0f8fad5b-d9cb-469f-a165-70867728950"));
}

TEST(JobStore, RowsFollowTheJob) {
    vosk::fixtures::TestHome home;
    JobStore store("Vosk");
    // A property block and a log line are data: quotes and lines reading "GO" (the batch
    // separator) reach the row as they are.
    const std::string properties = "CalendarId=O'Brien\r\nGO\r\nNote=go\nGO\n";
    std::string job = store.Submit("VoskProcPayroll.CalcGL", "TST", properties);
    JobRow row;
    ASSERT_TRUE(store.Load(job, &row));
    EXPECT_EQ(row.jobClass, "VoskProcPayroll.CalcGL");
    EXPECT_EQ(row.co, "TST");
    EXPECT_EQ(row.state, "request");
    EXPECT_EQ(row.properties, properties);
    store.Start(job);
    store.Log(job, 1, "title", "Running CalcGL");
    store.Log(job, 2, "info", "a line\nGO\n'quoted'");
    store.Finish(job, false, -1);
    ASSERT_TRUE(store.Load(job, &row));
    EXPECT_EQ(row.state, "failed");
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT CONVERT(varchar, result) FROM SJob WHERE job = '" + job + "'"), "-1");
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT text FROM SJobLog WHERE job = '" + job + "' AND seq = 1"),
              "Running CalcGL");
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT text FROM SJobLog WHERE job = '" + job + "' AND seq = 2"),
              "a line\nGO\n'quoted'");
    EXPECT_FALSE(store.Load("0f8fad5b-d9cb-469f-a165-70867728950e", &row));
}

// A step's log written whole at its end: each line keeps its own number, or follows the lines an
// earlier try of the job left; quotes and "GO" lines are data; a line the table refuses stores
// none of the step's lines.
TEST(JobStore, AStepsLinesFollowTheJobsEarlierLinesAllOrNone) {
    vosk::fixtures::TestHome home;
    JobStore store("Vosk");
    using vosk::fixtures::QueryText;
    auto numbers = [&](const std::string& job) {
        const std::string where = " FROM SJobLog WHERE job = '" + job + "'";
        return QueryText("SELECT COUNT(*)" + where) + " " + QueryText("SELECT MIN(seq)" + where) + "-" +
               QueryText("SELECT MAX(seq)" + where);
    };
    auto line = [&](const std::string& job, int seq) {
        return QueryText("SELECT kind + ' ' + text FROM SJobLog WHERE job = '" + job + "' AND seq = " + std::to_string(seq));
    };
    // A first try's three lines, then the second try's 250, numbered from 1 again.
    std::string again = store.Submit("VoskProcPayroll.ProcessBatch", "TST", "");
    store.Log(again, {{1, "title", "try 1"}, {2, "item", "E1"}, {3, "error", "lost"}});
    std::vector<JobStore::LogLine> lines;
    for (int i = 1; i <= 250; ++i) lines.push_back({i, i % 2 ? "item" : "info", "line " + std::to_string(i) + " O'Brien\nGO"});
    store.Log(again, lines);
    EXPECT_EQ(numbers(again), "253 1-253");
    EXPECT_EQ(line(again, 3), "error lost");
    EXPECT_EQ(line(again, 4), "item line 1 O'Brien\nGO");
    EXPECT_EQ(line(again, 103), "info line 100 O'Brien\nGO");
    EXPECT_EQ(line(again, 253), "info line 250 O'Brien\nGO");
    // A job with no lines yet: the lines' own numbers, gaps kept; a number taken moves on. A
    // text of the code page beyond ASCII reads back as written.
    std::string fresh = store.Submit("VoskProcPayroll.ProcessBatch", "TST", "");
    store.Log(fresh, {{2, "title", "two"}, {5, "info", "five"}, {5, "info", "six"}, {7, "item", "M\xFCller, J\xF6rg"}});
    EXPECT_EQ(numbers(fresh), "4 2-7");
    EXPECT_EQ(line(fresh, 5), "info five");
    EXPECT_EQ(line(fresh, 6), "info six");
    EXPECT_EQ(line(fresh, 7), "item M\xFCller, J\xF6rg");
    // The 150th line's kind is longer than its column: nothing of the step's log is stored.
    std::string refused = store.Submit("VoskProcPayroll.ProcessBatch", "TST", "");
    std::vector<JobStore::LogLine> bad;
    for (int i = 1; i <= 200; ++i) bad.push_back({i, i == 150 ? "information-too-long" : "info", "x"});
    bool threw = false;
    try {
        store.Log(refused, bad);
    } catch (CException* e) {
        e->Delete();
        threw = true;
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(numbers(refused), "0 -");
}

// A log made before its lines were keyed by their job's number: running the jobs' schema file
// again moves every line under its job's number with its own number, kind, text and time (a job
// written in two cases is one job, as it was); lines written after follow them, through the store
// and the queue; the key refuses a line number twice for one job only; a second run changes
// nothing.
TEST(JobStore, ALogKeyedByTheJobsIdentifierIsMovedUnderItsNumberWithEveryLine) {
    vosk::fixtures::TestHome home;
    using vosk::fixtures::QueryText;
    using vosk::fixtures::RunSql;
    JobStore store("Vosk");
    auto shape = [] {
        CKVTDatabase db(vosk::sql::kDefaultDsn);
        std::string text;
        const vosk::sql::BatchResult r = db.GetConnection()->Execute("SELECT TOP 0 * FROM SJobLog");
        for (const auto& c : r.resultSets.at(0).columns) text += c.name + " " + c.type + ", ";
        return text;
    };
    const std::string fresh = shape();
    const std::string a = store.Submit("VoskProcPayroll.CalcGL", "TST", "");
    const std::string b = store.Submit("VoskProcPayroll.CalcGL", "TST", "");
    std::string upperA = a;
    for (char& c : upperA) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    RunSql("DROP TABLE dbo.SJobLog\nGO\nDELETE FROM dbo.SJobNumber\nGO\n"
           "CREATE TABLE dbo.SJobLog (job uniqueidentifier NOT NULL, seq int NOT NULL, kind varchar(10) NOT NULL, "
           "text varchar(4000) NULL, logged datetime NOT NULL DEFAULT (getdate()), PRIMARY KEY (job, seq))\nGO\n"
           "INSERT INTO SJobLog (job, seq, kind, text, logged) VALUES "
           "('" + a + "', 1, 'title', 'A''s title', '2026-01-02 03:04:05'), "
           "('" + upperA + "', 2, 'item', NULL, '2026-01-02 03:04:06'), "
           "('" + a + "', 7, 'error', 'seven', '2026-01-02 03:04:07'), "
           "('" + b + "', 1, 'title', 'B', '2026-01-03 00:00:00')");
    std::ifstream in(std::string(VOSK_SOURCE_DIR) + "/db/schema/200_jobs.sql");
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty());
    RunSql(file);
    RunSql(file);
    EXPECT_EQ(shape(), fresh);
    auto lines = [&](const std::string& job) {
        std::string text;
        CKVTDatabase db(vosk::sql::kDefaultDsn);
        auto r = db.GetConnection()->Execute(
            "SELECT CONVERT(varchar(10), seq) + ' ' + kind + ' ' + ISNULL(text, '-') + ' ' + "
            "CONVERT(varchar(19), logged, 120) FROM SJobLog WHERE job = ? ORDER BY seq",
            {vosk::sql::Value::Text(job)});
        for (const auto& row : r.resultSets.at(0).rows) text += row[0].AsText() + "|";
        return text;
    };
    EXPECT_EQ(lines(a), "1 title A's title 2026-01-02 03:04:05|2 item - 2026-01-02 03:04:06|7 error seven 2026-01-02 03:04:07|");
    EXPECT_EQ(lines(b), "1 title B 2026-01-03 00:00:00|");
    EXPECT_EQ(QueryText("SELECT COUNT(DISTINCT jobNo) FROM SJobLog"), "2");
    // Lines after the move follow the job's last: the store's (the job in another case), the queue's.
    store.Log(upperA, {{1, "info", "after"}});
    JobQueue("Vosk").Cancel(b);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJobLog WHERE job = '" + a + "' AND seq = 8 AND text = 'after'"), "1");
    EXPECT_EQ(QueryText("SELECT text FROM SJobLog WHERE job = '" + b + "' AND seq = 2"), "The job was cancelled");
    // One job's number twice is refused; another job's is not.
    const std::string numberOfA = "(SELECT jobNo FROM SJobNumber WHERE job = '" + a + "')";
    EXPECT_THROW(RunSql("INSERT INTO SJobLog (jobNo, seq, job, kind) SELECT " + numberOfA + ", 2, '" + b + "', 'info'"),
                 std::runtime_error);
    RunSql("INSERT INTO SJobLog (jobNo, seq, job, kind) SELECT " + numberOfA + " + 100, 2, '" + b + "', 'info'");
}

TEST(Runner, RefusesWhatItCannotRun) {
    vosk::fixtures::TestHome home;
    vosk::fixtures::RegisterComponents();
    Progress* p = Progress::Create();
    RunRequest request;
    request.progId = "VoskProcPayroll.NoSuchStep";
    RunOutcome outcome = RunJob(request, p);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("The step VoskProcPayroll.NoSuchStep cannot be created"), std::string::npos)
        << outcome.message;
    // The job was recorded and ended as failed.
    JobStore store("Vosk");
    JobRow row;
    ASSERT_TRUE(store.Load(outcome.job, &row));
    EXPECT_EQ(row.state, "failed");

    RunRequest unknown;
    unknown.job = "0f8fad5b-d9cb-469f-a165-70867728950e";
    outcome = RunJob(unknown, p);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "There is no job 0f8fad5b-d9cb-469f-a165-70867728950e");
    p->Release();
}


// ------------------------------------------------------------------------------ the queue

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;

class Queue : public ::testing::Test {
protected:
    std::string Submit(const std::string& jobClass, std::vector<std::string> deps = {},
                       const std::string& state = "active") {
        SubmitRequest r;
        r.jobClass = jobClass;
        r.co = "TST";
        r.dependencies = std::move(deps);
        r.state = state;
        return queue.Submit(r);
    }
    std::string Field(const std::string& job, const std::string& column) {
        return QueryText("SELECT CONVERT(varchar(200), " + column + ") FROM SJob WHERE job = '" + job + "'");
    }
    // The class of the job a worker takes now ("" when none).
    std::string Take(const WorkerId& w, std::vector<std::string> classes = {}) {
        ClaimedJob job;
        return queue.Claim(w, classes, 60, &job) ? job.jobClass : "";
    }
    static std::string Submitted(IKVTSJob* on, const char* jobClass, const char* deps, const char* state,
                                 HRESULT* hr = nullptr) {
        BSTR cls = vosk::AllocBstrFromAnsi(jobClass), co = vosk::AllocBstrFromAnsi("TST"),
             props = vosk::AllocBstrFromAnsi("CalendarId=C1"), d = vosk::AllocBstrFromAnsi(deps),
             st = vosk::AllocBstrFromAnsi(state), out = nullptr;
        HRESULT result = on->SubmitJob(cls, co, props, 0, d, st, &out);
        if (hr) *hr = result;
        std::string id = out ? vosk::BstrToAnsi(out) : "";
        for (BSTR b : {cls, co, props, d, st, out}) SysFreeString(b);
        return id;
    }

    vosk::fixtures::TestHome home;
    JobQueue queue{"Vosk"};
    WorkerId me = WorkerId::Self();
};

TEST_F(Queue, SubmitJobQueuesChildrenUnderTheTopOfTheChain) {
    IKVTSJob* submitter = NewJobSubmitter("Vosk");
    std::string top = Submitted(submitter, "PayrollProcess", "", "request");
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(Field(top, "state"), "request");
    EXPECT_EQ(Field(top, "topCreator"), "");

    IKVTSJob* run = NewJob("TST", "", top, "VoskProcPayroll.PayrollProcess", "Vosk");
    std::string ten = Submitted(run, "Precalc", "", "active");
    std::string twenty = Submitted(run, "ProcessBatches", ("," + ten).c_str(), "active");  // a failed submission left ""
    IKVTSJob* batches = NewJob("TST", "", twenty, "ProcessBatches", "Vosk");
    std::string batch = Submitted(batches, "ProcessBatch", "", "");
    EXPECT_EQ(Field(ten, "creator"), top);
    EXPECT_EQ(Field(ten, "topCreator"), top);
    EXPECT_EQ(Field(batch, "creator"), twenty);
    EXPECT_EQ(Field(batch, "topCreator"), top);
    EXPECT_EQ(Field(batch, "state"), "active");
    EXPECT_EQ(Field(twenty, "properties"), "CalendarId=C1");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(36), dependent) FROM SJobDependent WHERE job = '" + twenty + "'"), ten);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJobDependent"), "1");
    BSTR b = nullptr;
    ASSERT_EQ(batches->get_topCreator(&b), S_OK);
    EXPECT_EQ(vosk::BstrToAnsi(b), top);
    SysFreeString(b);

    // Refusals: a state the queue does not know, a dependency that is no job.
    struct Case {
        const char* deps;
        const char* state;
        const char* why;
    } refused[] = {
        {"", "running", "A job is submitted as \"active\", \"ready\" or \"request\", not \"running\""},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", "active", "There is no job 0f8fad5b-d9cb-469f-a165-70867728950e to depend on"},
    };
    for (const Case& c : refused) {
        HRESULT hr = S_OK;
        EXPECT_EQ(Submitted(run, "X", c.deps, c.state, &hr), "");
        EXPECT_EQ(hr, E_FAIL);
        IErrorInfo* info = nullptr;
        ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
        BSTR d = nullptr;
        info->GetDescription(&d);
        EXPECT_EQ(vosk::BstrToAnsi(d), c.why);
        SysFreeString(d);
        info->Release();
    }
    for (IKVTSJob* j : {submitter, run, batches}) j->Release();
}

// A step's chain of jobs goes into the queue whole or not at all: nothing of an open chain is
// seen before it commits; a submission that fails takes the whole chain with it and
// the commit says so; a chain dropped leaves nothing. The job object counts what it queued.
TEST_F(Queue, AChainIsQueuedWholeOrNotAtAll) {
    IKVTSJob* submitter = NewJobSubmitter("Vosk");
    std::string top = Submitted(submitter, "PayrollProcess", "", "request");
    IKVTSJob* run = NewJob("TST", "", top, "VoskProcPayroll.PayrollProcess", "Vosk");
    IKVTSJobChain* chain = nullptr;
    ASSERT_EQ(run->QueryInterface(IID_IKVTSJobChain, reinterpret_cast<void**>(&chain)), S_OK);
    const std::string children = "SELECT COUNT(*) FROM SJob WHERE creator = '" + top + "'";
    auto queued = [&] {
        LONG n = -1;
        EXPECT_EQ(chain->QueuedCount(&n), S_OK);
        return n;
    };
    auto error = [] {
        IErrorInfo* info = nullptr;
        if (GetErrorInfo(0, &info) != S_OK || !info) return std::string();
        BSTR d = nullptr;
        info->GetDescription(&d);
        std::string text = vosk::BstrToAnsi(d);
        SysFreeString(d);
        info->Release();
        return text;
    };
    EXPECT_EQ(queued(), 0);

    ASSERT_EQ(chain->BeginChain(), S_OK);
    EXPECT_EQ(chain->BeginChain(), E_UNEXPECTED);
    std::string ten = Submitted(run, "Precalc", "", "active");
    std::string twenty = Submitted(run, "ProcessBatches", ten.c_str(), "active");
    Submitted(run, "PayrollFinish", twenty.c_str(), "active");
    EXPECT_EQ(QueryText(children), "0");  // not yet: another session sees none of it
    ASSERT_EQ(chain->EndChain(1), S_OK);
    EXPECT_EQ(QueryText(children), "3");
    EXPECT_EQ(queued(), 3);

    // A submission that fails in the chain: none of the chain is kept, and the commit fails.
    ASSERT_EQ(chain->BeginChain(), S_OK);
    EXPECT_FALSE(Submitted(run, "CalcGL", ten.c_str(), "active").empty());
    HRESULT hr = S_OK;
    EXPECT_EQ(Submitted(run, "GenBilling", "0f8fad5b-d9cb-469f-a165-70867728950e", "active", &hr), "");
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(chain->EndChain(1), E_FAIL);
    EXPECT_EQ(error(), "The chain of jobs was not queued: a submission in it failed and none of it was kept");
    EXPECT_EQ(QueryText(children), "3");

    // A chain dropped leaves nothing; the job object submits on its own again afterwards.
    ASSERT_EQ(chain->BeginChain(), S_OK);
    Submitted(run, "CalcGL", "", "active");
    ASSERT_EQ(chain->EndChain(0), S_OK);
    EXPECT_EQ(chain->EndChain(0), E_UNEXPECTED);
    EXPECT_EQ(QueryText(children), "3");
    EXPECT_FALSE(Submitted(run, "CalcGL", "", "active").empty());
    EXPECT_EQ(queued(), 4);
    chain->Release();
    for (IKVTSJob* j : {submitter, run}) j->Release();
}

TEST_F(Queue, AWorkerTakesOnlyWhatMayRunNow) {
    std::string ten = Submit("Ten");
    std::string twenty = Submit("Twenty", {ten});
    Submit("Held", {}, "ready");
    Submit("Waiting", {}, "request");
    SubmitRequest later;
    later.jobClass = "Later";
    later.startAfter = vosk::sql::CanonicalDateToOle("2999-01-01 00:00:00.000");
    queue.Submit(later);

    EXPECT_EQ(Take(me, {"Twenty"}), "");  // waits for the ten
    EXPECT_EQ(Take(me), "Ten");
    EXPECT_EQ(Field(ten, "state"), "running");
    EXPECT_EQ(Field(ten, "worker"), me.Text());
    EXPECT_EQ(Field(ten, "tries"), "1");
    EXPECT_FALSE(queue.StartForeground(ten, me, 60));  // taken by a worker: not run by hand as well
    EXPECT_EQ(Take(me), "");  // the twenty waits while the ten runs
    ASSERT_TRUE(queue.Finish(ten, me, true, 0, "finished"));
    EXPECT_EQ(Field(ten, "state"), "complete");
    EXPECT_FALSE(Field(ten, "completeTime").empty());
    EXPECT_FALSE(queue.Finish(ten, me, false, -1, "again"));  // no longer running: nothing changes
    EXPECT_EQ(Field(ten, "state"), "complete");
    EXPECT_EQ(Take(me, {"Other"}), "");
    EXPECT_EQ(Take(me, {"Other", "Twenty"}), "Twenty");
    EXPECT_EQ(Take(me), "");  // held, waiting for approval, or not yet due
    EXPECT_EQ(queue.RunningCount(), 1);
}

TEST_F(Queue, AFailureFailsEveryJobWaitingForIt) {
    std::string ten = Submit("Ten");
    std::string twenty = Submit("Twenty", {ten});
    std::string thirty = Submit("Thirty", {twenty}, "request");
    std::string other = Submit("Other");
    ASSERT_EQ(Take(me, {"Ten"}), "Ten");
    ASSERT_TRUE(queue.Finish(ten, me, false, -1, "The step failed with result -1"));
    EXPECT_EQ(Field(ten, "resultText"), "The step failed with result -1");
    EXPECT_EQ(Field(twenty, "state"), "failed");
    EXPECT_EQ(Field(thirty, "state"), "failed");
    EXPECT_EQ(Field(other, "state"), "active");
    EXPECT_EQ(QueryText("SELECT text FROM SJobLog WHERE job = '" + thirty + "'"),
              "Not run: the job it depends on, Twenty " + twenty + ", failed");
    // A job submitted later to wait for the failed one fails at once.
    std::string late = Submit("Late", {ten});
    EXPECT_EQ(Field(late, "state"), "failed");
    EXPECT_EQ(Field(late, "resultText"), "Not run: the job it depends on, Ten " + ten + ", failed");
}

// A step that fans out (a batch calculation queuing one job per batch) is not done when its own
// step ends: the steps after it must wait for every job it queued, and fail when one fails.
TEST_F(Queue, AJobThatQueuedJobsCompletesWithThemAndFailsWithThem) {
    struct Case {
        const char* name;
        bool firstOk, secondOk;
        const char* parentState;  // after both children ended
        const char* nextState;    // the job that depends on the parent
    } cases[] = {
        {"every child completes", true, true, "complete", "active"},
        {"one child fails", true, false, "failed", "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql("DELETE FROM SJob DELETE FROM SJobDependent DELETE FROM SJobLog");
        std::string top = Submit("Run");
        std::string parent = Submit("Batches");
        std::string next = Submit("Next", {parent});
        ASSERT_EQ(Take(me, {"Run"}), "Run");
        ASSERT_EQ(Take(me, {"Batches"}), "Batches");
        SubmitRequest child;
        child.jobClass = "Batch";
        child.creator = parent;
        std::string first = queue.Submit(child), second = queue.Submit(child);
        // The run job queued the batches step too: it waits for the whole tree below it.
        RunSql("UPDATE SJob SET creator = '" + top + "' WHERE job = '" + parent + "'");
        ASSERT_TRUE(queue.Finish(top, me, true, 0, "finished"));
        EXPECT_EQ(Field(top, "state"), "waiting");

        ASSERT_TRUE(queue.Finish(parent, me, true, 0, "finished"));
        EXPECT_EQ(Field(parent, "state"), "waiting");
        EXPECT_EQ(Field(parent, "completeTime"), "");
        EXPECT_EQ(Take(me, {"Next"}), "");  // the batches are still to run
        EXPECT_FALSE(queue.StartForeground(parent, me, 60));  // nor is it run again by hand
        bool found = false;
        for (const StatusRow& row : queue.Status("TST"))
            if (row.job == parent) {
                found = true;
                EXPECT_EQ(row.waitingFor, "the 2 job(s) it queued");
            }
        EXPECT_TRUE(found);

        ClaimedJob taken;
        ASSERT_TRUE(queue.Claim(me, {"Batch"}, 60, &taken));
        ASSERT_TRUE(queue.Claim(me, {"Batch"}, 60, &taken));
        ASSERT_TRUE(queue.Finish(first, me, c.firstOk, 0, "finished"));
        EXPECT_EQ(Field(parent, "state"), "waiting");
        ASSERT_TRUE(queue.Finish(second, me, c.secondOk, c.secondOk ? 0 : -1, c.secondOk ? "finished" : "broken"));
        EXPECT_EQ(Field(parent, "state"), c.parentState);
        EXPECT_EQ(Field(top, "state"), c.parentState);
        EXPECT_EQ(Field(next, "state"), c.nextState);
        if (!c.secondOk) {
            EXPECT_EQ(Field(parent, "resultText"), "A job it queued, Batch " + second + ", failed");
            EXPECT_EQ(Field(top, "resultText"), "A job it queued, Batches " + parent + ", failed");
        } else {
            EXPECT_FALSE(Field(parent, "completeTime").empty());
            EXPECT_EQ(Take(me, {"Next"}), "Next");
        }
    }
}

// Children that ended before their parent's step did, children held for an operator, and a
// cancelled child: the parent is settled when its own step ends.
TEST_F(Queue, AParentIsSettledByChildrenThatEndedFirstOrAreHeld) {
    struct Case {
        const char* name;
        const char* childEnd;  // "complete", "failed", "cancelled" or "held"
        const char* parentState;
    } cases[] = {
        {"a child that completed first", "complete", "complete"},
        {"a child that failed first", "failed", "failed"},
        {"a cancelled child", "cancelled", "failed"},
        {"a child held for release", "held", "complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql("DELETE FROM SJob DELETE FROM SJobDependent DELETE FROM SJobLog");
        std::string parent = Submit("Parent");
        ASSERT_EQ(Take(me), "Parent");
        SubmitRequest child;
        child.jobClass = "Child";
        child.creator = parent;
        std::string held = std::string(c.childEnd) == "held" ? "ready" : "active";
        child.state = held;
        std::string id = queue.Submit(child);
        if (std::string(c.childEnd) == "cancelled") {
            queue.Cancel(id);
        } else if (held == "active") {
            ASSERT_EQ(Take(me, {"Child"}), "Child");
            ASSERT_TRUE(queue.Finish(id, me, std::string(c.childEnd) == "complete", 0, "done"));
        }
        EXPECT_EQ(Field(parent, "state"), "running");  // its own step is still running
        ASSERT_TRUE(queue.Finish(parent, me, true, 0, "finished"));
        EXPECT_EQ(Field(parent, "state"), c.parentState);
    }
}

TEST_F(Queue, AWorkerShowsHowFarItsOwnRunningStepIs) {
    std::string job = Submit("Step");
    ASSERT_EQ(Take(me), "Step");
    queue.ShowProgress(job, me, 40);
    EXPECT_EQ(Field(job, "progress"), "40");
    WorkerId other{"elsewhere.example", 4242, 99};
    queue.ShowProgress(job, other, 90);  // not its job: nothing is written
    EXPECT_EQ(Field(job, "progress"), "40");
    ASSERT_TRUE(queue.Finish(job, me, true, 0, "finished"));
    queue.ShowProgress(job, me, 95);  // no longer running
    EXPECT_EQ(Field(job, "progress"), "40");
}

TEST_F(Queue, AJobMovedToActiveAfterItsDependencyFailedIsFailedByTheSweep) {
    std::string ten = Submit("Ten");
    ASSERT_EQ(Take(me), "Ten");
    ASSERT_TRUE(queue.Finish(ten, me, false, -1, "failed"));
    // Rows written behind the queue's back: a waiting job and its dependency row.
    RunSql("INSERT INTO SJob (job, jobClass, state) VALUES ('0f8fad5b-d9cb-469f-a165-70867728950e', 'Waiter', 'active')\n"
           "INSERT INTO SJobDependent (job, dependent) VALUES ('0f8fad5b-d9cb-469f-a165-70867728950e', '" + ten + "')");
    EXPECT_EQ(Take(me), "");
    EXPECT_EQ(queue.FailOrphans(), 1);
    EXPECT_EQ(Field("0f8fad5b-d9cb-469f-a165-70867728950e", "state"), "failed");
    EXPECT_EQ(queue.FailOrphans(), 0);
}

TEST_F(Queue, ALostWorkersJobIsTakenAgainThenFailsAndItsLocksAreFreed) {
    std::string job = Submit("Step");
    std::string next = Submit("Next", {job});
    // A worker on another host whose lease runs out, three times over.
    WorkerId far{"elsewhere.example", 4242, 99};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_EQ(Take(far, {"Step"}), "Step") << attempt;
        RunSql("INSERT INTO DBLocks (lockName, holderId, mode, detached, holderHost, holderPid, holderStart, acquired) "
               "VALUES ('PaycheckCalc-SyncDown', 'h" + std::to_string(attempt) + "', 'S', 1, 'elsewhere.example', 4242, 99, "
               "dateadd(second, 1, getdate()))");
        EXPECT_EQ(queue.Reap(), 0);  // the lease still holds
        RunSql("UPDATE SJob SET leaseUntil = dateadd(second, -1, getdate()) WHERE job = '" + job + "'");
        EXPECT_EQ(queue.Reap(), 1);
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM DBLocks"), "0");
        EXPECT_EQ(Field(job, "state"), attempt < 3 ? "active" : "failed");
    }
    EXPECT_EQ(Field(job, "resultText"), "The worker elsewhere.example:4242 was lost while running the job (tries: 3)");
    EXPECT_EQ(QueryText("SELECT text FROM SJobLog WHERE job = '" + job + "' AND seq = 3"),
              "The worker elsewhere.example:4242 was lost while running the job; it is taken again (try 3 of 3)");
    EXPECT_EQ(Field(next, "state"), "failed");
    // A lock its process took before the job started is not the job's: it stays.
    std::string third = Submit("Step");
    RunSql("INSERT INTO DBLocks (lockName, holderId, mode, detached, holderHost, holderPid, holderStart, acquired) "
           "VALUES ('PayrollProcessTST', 'kept', 'X', 1, 'elsewhere.example', 4242, 99, dateadd(minute, -5, getdate()))");
    ASSERT_EQ(Take(far, {"Step"}), "Step");
    RunSql("UPDATE SJob SET leaseUntil = dateadd(second, -1, getdate()) WHERE job = '" + third + "'");
    EXPECT_EQ(queue.Reap(), 1);
    EXPECT_EQ(QueryText("SELECT lockName FROM DBLocks"), "PayrollProcessTST");
}

TEST_F(Queue, AJobOfAProcessThatIsGoneOnThisHostIsDeadAtOnce) {
    std::string job = Submit("Step");
    WorkerId gone = me;
    gone.start = me.start + 1;  // this pid, another process start: a process that ended
    ASSERT_EQ(Take(gone), "Step");
    EXPECT_EQ(queue.Reap(), 1);
    EXPECT_EQ(Field(job, "state"), "active");
    ASSERT_EQ(Take(me), "Step");
    EXPECT_EQ(queue.Reap(), 0);  // this process lives
    EXPECT_TRUE(queue.Renew(job, me, 60));
    EXPECT_FALSE(queue.Renew(job, gone, 60));
}

// A try lost by a worker whose clock stood later (a day replayed ahead of this one): the job is due
// again at once, whatever time that try started at. The time a job may start at is its own.
TEST_F(Queue, AJobTakenAgainIsDueAtOnceWhateverTimeItsLostTryStarted) {
    std::string job = Submit("Step");
    WorkerId gone = me;
    gone.start = me.start + 1;
    ASSERT_EQ(Take(gone), "Step");
    RunSql("UPDATE SJob SET startTime = dateadd(day, 1, getdate()) WHERE job = '" + job + "'");
    EXPECT_EQ(queue.Reap(), 1);
    EXPECT_EQ(Take(me), "Step");
    EXPECT_EQ(Field(job, "tries"), "2");
}

// A job queued with another clock is taken only by a claim for other clocks' jobs (a worker that
// then starts again with that clock), oldest first past an older job of this clock; its try starts
// in the job's own clock. Started again, the worker takes it up under the lease it took, and only
// while that lease holds: once it has ended, a worker of another host may be taking it again.
TEST_F(Queue, AJobOfAnotherClockIsTakenForItsClockAndTakenUpUnderItsLease) {
    const std::string own = Submit("Own");
    ::setenv("VOSK_CLOCK", "2024-03-05 09:00:00", 1);
    const auto spring = vosk::processclock_detail::SettingFromEnvironment();
    ::unsetenv("VOSK_CLOCK");
    const std::string job = "5d0c6b2e-0a4b-4c1e-9a53-3e1d2f7c8a01";
    RunSql("INSERT INTO SJob (job, co, jobClass, state, properties, submitTime, tries, clock, clockShift) VALUES ('" + job +
           "', 'TST', 'Spring', 'active', '', dateadd(second, 1, getdate()), 0, '" + spring.text + "', " +
           std::to_string(spring.shift.count()) + ")");

    ClaimedJob taken;
    ASSERT_TRUE(queue.Claim(me, {}, 60, &taken, ClockChoice::Other));
    EXPECT_EQ(taken.jobClass, "Spring");
    EXPECT_EQ(taken.clock, spring.text);
    EXPECT_FALSE(taken.ownClock);
    EXPECT_EQ(taken.tries, 1);
    EXPECT_EQ(Field(job, "state"), "running");
    EXPECT_EQ(Field(job, "CONVERT(varchar(10), startTime, 120)"), "2024-03-05");
    EXPECT_FALSE(queue.Claim(me, {}, 60, &taken, ClockChoice::Other));
    ASSERT_TRUE(queue.Claim(me, {}, 60, &taken, ClockChoice::Own));
    EXPECT_EQ(taken.job, own);
    EXPECT_TRUE(taken.ownClock);

    RunSql("UPDATE SJob SET leaseUntil = dateadd(second, 5, getdate()) WHERE job = '" + job + "'");
    WorkerId gone = me;
    gone.start = me.start + 1;
    ClaimedJob resumed;
    EXPECT_FALSE(queue.Resume(job, gone, 60, &resumed));  // another process: not its job
    ASSERT_TRUE(queue.Resume(job, me, 60, &resumed));
    EXPECT_EQ(resumed.jobClass, "Spring");
    EXPECT_EQ(resumed.tries, 1);  // the try its claim counted
    EXPECT_EQ(resumed.clock, spring.text);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob WHERE job = '" + job + "' AND leaseUntil > dateadd(second, 30, getdate())"),
              "1");

    RunSql("UPDATE SJob SET leaseUntil = dateadd(second, -1, getdate()) WHERE job = '" + job + "'");
    EXPECT_FALSE(queue.Resume(job, me, 60, &resumed));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob WHERE job = '" + job + "' AND leaseUntil < getdate()"), "1");
    EXPECT_EQ(Field(job, "state"), "running");
}

TEST_F(Queue, CancelAndRelease) {
    std::string held = Submit("Held", {}, "ready");
    std::string waiting = Submit("Waiting", {held});
    EXPECT_EQ(Take(me), "");
    queue.Release(held);
    EXPECT_EQ(Field(held, "state"), "active");
    EXPECT_THROW(queue.Release(held), QueueError);
    queue.Cancel(held);
    EXPECT_EQ(Field(held, "state"), "cancelled");
    EXPECT_EQ(Field(waiting, "state"), "failed");
    std::string running = Submit("Running");
    ASSERT_EQ(Take(me), "Running");
    try {
        queue.Cancel(running);
        ADD_FAILURE() << "a running job was cancelled";
    } catch (const QueueError& e) {
        EXPECT_EQ(std::string(e.what()), "The job " + running + " is running; a running step is not stopped");
    }
    EXPECT_THROW(queue.Cancel("0f8fad5b-d9cb-469f-a165-70867728950e"), QueueError);
}

// A chain stopped by one failed job: run again, the job and everything that failed through it
// come back (the jobs not run to "active", the jobs that queued it to "waiting"), the jobs that
// completed stay so, and the chain then ends as a clean one would.
TEST_F(Queue, AFailedJobRunAgainBringsBackWhatFailedThroughIt) {
    std::string top = Submit("Run");
    std::string parent = Submit("Batches");
    std::string next = Submit("Next", {parent});
    std::string later = Submit("Later", {next});
    RunSql("UPDATE SJob SET creator = '" + top + "' WHERE job IN ('" + parent + "', '" + next + "', '" + later + "')");
    ASSERT_EQ(Take(me, {"Run"}), "Run");
    ASSERT_TRUE(queue.Finish(top, me, true, 0, "finished"));
    ASSERT_EQ(Take(me, {"Batches"}), "Batches");
    SubmitRequest child;
    child.jobClass = "Batch";
    child.creator = parent;
    std::string first = queue.Submit(child), second = queue.Submit(child), third = queue.Submit(child);
    // A job waiting for two that fail names the first of them only.
    std::string report = Submit("Report", {parent, second});
    RunSql("UPDATE SJob SET creator = '" + top + "' WHERE job = '" + report + "'");
    ASSERT_TRUE(queue.Finish(parent, me, true, 0, "finished"));
    ClaimedJob taken;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.Claim(me, {"Batch"}, 60, &taken));
    ASSERT_TRUE(queue.Finish(first, me, true, 0, "finished"));
    ASSERT_TRUE(queue.Finish(second, me, false, -1, "The step failed with result -1"));
    ASSERT_TRUE(queue.Finish(third, me, false, -1, "The step failed with result -1"));
    for (const std::string& job : {parent, next, later, top}) EXPECT_EQ(Field(job, "state"), "failed");
    EXPECT_EQ(Field(report, "resultText"), "Not run: the job it depends on, Batch " + second + ", failed");

    // Only a job that failed in its own step is run again.
    struct Refused {
        std::string job, why;
    } refusals[] = {
        {first, "The job " + first + " is complete; only a failed job is run again"},
        {parent, "The job " + parent + " did not fail in its own step (A job it queued, Batch " + second +
                     ", failed); run again the job that failed"},
        {later, "The job " + later + " did not fail in its own step (Not run: the job it depends on, Next " + next +
                    ", failed); run again the job that failed"},
    };
    for (const Refused& r : refusals) {
        try {
            queue.Retry(r.job);
            ADD_FAILURE() << "retried " << r.job;
        } catch (const QueueError& e) {
            EXPECT_EQ(std::string(e.what()), r.why);
        }
    }
    EXPECT_THROW(queue.Retry("0f8fad5b-d9cb-469f-a165-70867728950e"), QueueError);

    // One of two failed batches run again: the batches' job still has a failed child.
    EXPECT_EQ(queue.Retry(second), 1);
    EXPECT_EQ(Field(second, "state"), "active");
    EXPECT_EQ(Field(second, "tries"), "0");
    EXPECT_EQ(Field(second, "resultText"), "");
    for (const std::string& job : {parent, next, later, top, report}) EXPECT_EQ(Field(job, "state"), "failed");
    // The other one too: the chain is back, the completed batch untouched.
    EXPECT_EQ(queue.Retry(third), 6);
    EXPECT_EQ(Field(third, "state"), "active");
    EXPECT_EQ(Field(first, "state"), "complete");
    EXPECT_EQ(Field(parent, "state"), "waiting");
    EXPECT_EQ(Field(top, "state"), "waiting");
    EXPECT_EQ(Field(next, "state"), "active");
    EXPECT_EQ(Field(later, "state"), "active");
    EXPECT_EQ(Field(report, "state"), "active");
    EXPECT_EQ(Field(parent, "resultText"), "");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJobLog WHERE job = '" + third + "' AND text = "
                        "'Run again by hand after: The step failed with result -1'"),
              "1");

    // Run to its end, it ends as a clean chain does.
    EXPECT_EQ(Take(me, {"Next"}), "");  // the batches are still to run
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(queue.Claim(me, {"Batch"}, 60, &taken));
        EXPECT_TRUE(taken.job == second || taken.job == third) << taken.job;
        EXPECT_EQ(taken.tries, 1);
        ASSERT_TRUE(queue.Finish(taken.job, me, true, 0, "finished"));
    }
    EXPECT_EQ(Field(parent, "state"), "complete");
    for (const char* step : {"Next", "Later", "Report"}) {
        ASSERT_TRUE(queue.Claim(me, {step}, 60, &taken)) << step;
        ASSERT_TRUE(queue.Finish(taken.job, me, true, 0, "finished"));
    }
    for (const std::string& job : {first, second, third, parent, next, later, report, top})
        EXPECT_EQ(Field(job, "state"), "complete");
}

TEST_F(Queue, StatusTellsWhatEachJobWaitsFor) {
    std::string ten = Submit("Ten");
    std::string twenty = Submit("Twenty", {ten});
    std::string held = Submit("Held", {}, "ready");
    ASSERT_EQ(Take(me), "Ten");
    std::map<std::string, StatusRow> rows;
    for (const StatusRow& row : queue.Status("TST")) rows[row.job] = row;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[ten].state, "running");
    EXPECT_EQ(rows[ten].worker, me.Text());
    EXPECT_FALSE(rows[ten].started.empty());
    EXPECT_EQ(rows[twenty].waitingFor, "Ten " + ten.substr(0, 8));
    EXPECT_EQ(rows[held].waitingFor, "release");
    EXPECT_TRUE(queue.Status("OTH").empty());
}

TEST_F(Queue, SplitsDependencyLists) {
    using L = std::vector<std::string>;
    EXPECT_EQ(JobQueue::SplitDependencies(""), L{});
    EXPECT_EQ(JobQueue::SplitDependencies(",a"), L{"a"});
    EXPECT_EQ(JobQueue::SplitDependencies("a,,{b} , c"), (L{"a", "b", "c"}));
}

// A member called by name, as the payroll steps call the outside objects; the arguments are
// freed. Fails the test when the call fails.
VARIANT Late(IUnknown* object, const char16_t* name, WORD flags, std::vector<VARIANT> args = {}) {
    VARIANT result;
    VariantInit(&result);
    IDispatch* disp = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
    if (!disp) return result;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                      static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    EXPECT_EQ(disp->Invoke(id, IID_NULL, 0, flags, &params, &result, nullptr, nullptr), S_OK);
    for (VARIANT& v : args) VariantClear(&v);
    disp->Release();
    return result;
}

VARIANT TextArg(const char* text) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = vosk::AllocBstrFromAnsi(text);
    return v;
}

VARIANT LongArg(LONG n) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

TEST_F(Queue, TheSystemSubmitsTopLevelJobsAndShowsThemAsRecords) {
    vosk::fixtures::RegisterComponents();
    IUnknown* system = nullptr;
    ASSERT_EQ(CreateByProgId("VoskSystem.System", &system), S_OK);
    VARIANT submitter = Late(system, u"JobSubmitter", DISPATCH_PROPERTYGET);
    ASSERT_EQ(submitter.vt, VT_DISPATCH);
    VARIANT id = Late(submitter.pdispVal, u"SubmitJob", DISPATCH_METHOD,
                      {TextArg("PayrollProcess"), TextArg("TST"), TextArg("CalendarId=C1"), LongArg(0), TextArg(""),
                       TextArg("request")});
    ASSERT_EQ(id.vt, VT_BSTR);
    std::string job = vosk::BstrToAnsi(id.bstrVal);
    EXPECT_EQ(Field(job, "state"), "request");
    EXPECT_EQ(Field(job, "topCreator"), "");

    // The submission step's delayed start: the record's time stamp plus 90 minutes, then "active".
    VARIANT record = Late(system, u"GetEntity", DISPATCH_METHOD, {TextArg("VoskSystem.SJob"), TextArg(job.c_str()), LongArg(0)});
    ASSERT_EQ(record.vt, VT_DISPATCH);
    VARIANT stamp = Late(record.pdispVal, u"timeStamp", DISPATCH_PROPERTYGET);
    ASSERT_EQ(stamp.vt, VT_DATE);
    VARIANT start;
    start.vt = VT_DATE;
    start.date = stamp.date + 90.0 / 1440;
    Late(record.pdispVal, u"startTime", DISPATCH_PROPERTYPUT, {start});
    Late(record.pdispVal, u"state", DISPATCH_PROPERTYPUT, {TextArg("active")});
    VARIANT saved = Late(record.pdispVal, u"SaveChanges", DISPATCH_METHOD);
    VariantClear(&saved);
    EXPECT_EQ(Field(job, "state"), "active");
    EXPECT_EQ(Field(job, "datediff(minute, submitTime, startAfter)"), "90");
    EXPECT_EQ(Field(job, "startTime"), "");  // the time a try started: none has
    EXPECT_EQ(Take(me), "");  // not before its start time

    VARIANT cls = Late(system, u"GetEntity", DISPATCH_METHOD,
                       {TextArg("VoskSystem.SJobClass"), TextArg("ProcessBatch"), LongArg(0)});
    ASSERT_EQ(cls.vt, VT_DISPATCH);
    VARIANT progId = Late(cls.pdispVal, u"progId", DISPATCH_PROPERTYGET);
    EXPECT_EQ(vosk::BstrToAnsi(progId.bstrVal), "VoskProcPayroll.ProcessBatch");
    for (VARIANT* v : {&submitter, &id, &record, &stamp, &cls, &progId}) VariantClear(v);
    system->Release();
}
}  // namespace
}  // namespace vosk::jobs
