// vosk-job's queue commands as separate processes on one database: workers running chains of
// jobs in order, failures that stop what waits for them, many workers taking each job once, a
// worker killed in the middle of a step, delayed jobs, a stop asked for with Ctrl-C, and the
// status, cancel and usage answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "outside/jobs/queue.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/processclock.h"
#include "outside/kvtmisc/dates.h"
#include "platform/sql/sql.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/server.h"
#include "tests/fixtures/run.h"

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using vosk::jobs::JobQueue;
using vosk::jobs::SubmitRequest;

constexpr const char* kStep = "VoskJobTest.Step";

class Workers : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        RunResult reg = RunProgram(VOSK_REGSVR_PATH, {VOSK_JOB_TEST_STEP_PATH}, home.path() + "/regsvr.out");
        ASSERT_EQ(reg.status, 0) << reg.output;
        vosk::fixtures::RunSql("CREATE TABLE JobTestRows (name varchar(64), job varchar(40), written datetime DEFAULT (getdate()))");
    }
    RunResult Job(const std::vector<std::string>& args, const std::string& out = "job.out") {
        return RunProgram(VOSK_JOB_PATH, args, home.path() + "/" + out, EnvironmentWithHome(home.path()));
    }
    // A worker left running; answers its process id.
    pid_t StartWorker(const std::vector<std::string>& args, const std::string& out) {
        std::vector<std::string> env = EnvironmentWithHome(home.path());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> all{VOSK_JOB_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string file = home.path() + "/" + out;
        posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, VOSK_JOB_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    static int Wait(pid_t pid) {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    // Waits up to 30 s for `done`.
    template <class F>
    static bool Eventually(F done) {
        for (int i = 0; i < 600; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string Submit(const std::string& properties, std::vector<std::string> deps = {},
                       const std::string& jobClass = kStep, const std::string& co = "TST") {
        SubmitRequest r;
        r.jobClass = jobClass;
        r.co = co;
        r.properties = properties;
        r.dependencies = std::move(deps);
        return queue.Submit(r);
    }
    std::string State(const std::string& job) { return QueryText("SELECT state FROM SJob WHERE job = '" + job + "'"); }
    // A job of the test step writing `row`, queued as a process whose clock reads `day` 09:00 now
    // would queue it (VOSK_CLOCK; the system's clock for ""), or with the clock text `clock` and
    // the shift `shift` given as they stand. Answers its identifier; jobs queued one after another
    // are taken in that order.
    std::string QueuedOn(const std::string& row, const std::string& day, std::string clock = "", std::string shift = "") {
        if (!day.empty()) {
            const std::string now = std::to_string(static_cast<long long>(std::time(nullptr)));
            ::setenv("VOSK_CLOCK", (day + " 09:00:00@" + now).c_str(), 1);
            const auto setting = vosk::processclock_detail::SettingFromEnvironment();
            ::unsetenv("VOSK_CLOCK");
            clock = setting.text;
            shift = std::to_string(setting.shift.count());
        }
        const std::string job = QueryText("SELECT CONVERT(varchar(36), newid())");
        RunSql("INSERT INTO SJob (job, co, jobClass, state, properties, submitTime, tries, clock, clockShift) "
               "VALUES ('" + job + "', 'TST', 'VoskJobTest.Step', 'active', 'row=" + row + "', getdate(), 0, " +
               (clock.empty() ? "NULL" : "'" + clock + "'") + ", " + (shift.empty() ? "NULL" : shift) + ")");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return job;
    }

    vosk::fixtures::TestHome home;
    JobQueue queue{"Vosk"};
};

TEST_F(Workers, BadArgumentsExitTwoWithUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {"--worker", "--jobs", "0"},      {"--worker", "--jobs"},         {"--worker", "--jobs", "x"},
        {"--worker", "--class"},          {"--worker", "--lease", "-1"},  {"--worker", "--fast"},
        {"--worker", "VoskJobTest.Step"}, {"--status", "company=TST"},    {"--cancel"},
        {"--cancel", "not-a-job"},        {"--release", "a", "b"},
    };
    for (const auto& args : cases) {
        RunResult r = Job(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.output.find("usage: vosk-job"), std::string::npos) << r.output;
    }
}

// The chain the payroll run submits: a 10, two 20s waiting for it, a 30 waiting for both.
TEST_F(Workers, ThreeWorkersRunAChainInItsOrder) {
    std::string ten = Submit("row=10&sleep=100");
    std::string twentyA = Submit("row=20a&sleep=1000", {ten});
    std::string twentyB = Submit("row=20b&sleep=1000", {ten});
    std::string thirty = Submit("row=30", {twentyA, twentyB});
    RunResult r = Job({"--worker", "--jobs", "3", "--once"});
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& job : {ten, twentyA, twentyB, thirty}) EXPECT_EQ(State(job), "complete") << r.output;
    // No job started before a job it depends on had completed.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob j1 INNER JOIN SJobDependent d ON j1.job = d.job "
                        "INNER JOIN SJob j2 ON j2.job = d.dependent WHERE j1.startTime < j2.completeTime"),
              "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJobDependent"), "4");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM JobTestRows"), "4");
    // The two 20s ran side by side: each started before the other completed.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob a, SJob b WHERE a.job = '" + twentyA + "' AND b.job = '" + twentyB +
                        "' AND a.startTime < b.completeTime AND b.startTime < a.completeTime"),
              "1");
}

TEST_F(Workers, AFailedJobFailsWhatWaitsForItWithTheReason) {
    std::string ten = Submit("row=10");
    std::string twentyA = Submit("row=20a", {ten});
    std::string twentyB = Submit("result=-1", {ten});
    std::string thirty = Submit("row=30", {twentyA, twentyB});
    std::string forty = Submit("row=40", {thirty});
    RunResult r = Job({"--worker", "--jobs", "3", "--once"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(State(twentyA), "complete");
    EXPECT_EQ(State(twentyB), "failed");
    EXPECT_EQ(QueryText("SELECT resultText FROM SJob WHERE job = '" + twentyB + "'"), "The step failed with result -1");
    EXPECT_EQ(State(thirty), "failed");
    EXPECT_EQ(State(forty), "failed");
    std::string why = "Not run: the job it depends on, VoskJobTest.Step " + twentyB + ", failed";
    EXPECT_EQ(QueryText("SELECT resultText FROM SJob WHERE job = '" + thirty + "'"), why);
    EXPECT_EQ(QueryText("SELECT text FROM SJobLog WHERE job = '" + thirty + "' AND kind = 'error'"), why);
    EXPECT_EQ(QueryText("SELECT resultText FROM SJob WHERE job = '" + forty + "'"),
              "Not run: the job it depends on, VoskJobTest.Step " + thirty + ", failed");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM JobTestRows WHERE name IN ('30', '40')"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob WHERE job IN ('" + thirty + "', '" + forty + "') AND tries > 0"), "0");
}

TEST_F(Workers, EightWorkerProcessesRunEachOfAThousandJobsOnce) {
    vosk::fixtures::RunSql(
        "DECLARE @i int SET @i = 0 "
        "WHILE @i < 1000 BEGIN "
        "INSERT INTO SJob (job, co, jobClass, state, properties, submitTime) "
        "VALUES (newid(), 'TST', 'VoskJobTest.Step', 'active', 'row=' + CONVERT(varchar(10), @i), getdate()) "
        "SET @i = @i + 1 END");
    RunResult r = Job({"--worker", "--jobs", "8", "--once"});
    ASSERT_EQ(r.status, 0) << r.output.substr(0, 2000);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM JobTestRows"), "1000");
    EXPECT_EQ(QueryText("SELECT COUNT(DISTINCT name) FROM JobTestRows"), "1000");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob WHERE state = 'complete' AND tries = 1"), "1000");
    // More than one worker took jobs.
    EXPECT_GT(std::stoi(QueryText("SELECT COUNT(DISTINCT worker) FROM SJob")), 1);
}

TEST_F(Workers, AKilledWorkersJobIsTakenAgainAndItsLocksFreed) {
    std::string hold = home.path() + "/held";
    std::string job = Submit("lock=PayrollProcessTST&hold=" + hold + "&row=done");
    pid_t first = StartWorker({"--worker", "--lease", "2"}, "first.out");
    ASSERT_TRUE(Eventually([&] {
        struct stat st;
        return stat(hold.c_str(), &st) == 0;
    }));
    EXPECT_EQ(State(job), "running");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar, holderPid) FROM DBLocks WHERE lockName = 'PayrollProcessTST'"),
              std::to_string(first));
    kill(first, SIGKILL);
    Wait(first);

    RunResult second = Job({"--worker", "--once", "--lease", "2"});
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(State(job), "complete") << second.output;
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar, tries) FROM SJob WHERE job = '" + job + "'"), "2");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM JobTestRows"), "1");
    // The second try could take the lock: the killed worker's hold was freed, and said so.
    EXPECT_NE(QueryText("SELECT CONVERT(varchar, holderPid) FROM DBLocks WHERE lockName = 'PayrollProcessTST'"),
              std::to_string(first));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJobLog WHERE job = '" + job +
                        "' AND text = 'The lock PayrollProcessTST held by the lost worker was freed'"),
              "1");
}

// A job run at once by hand whose process is killed does not stay "running": the next look at
// the queue finds its process gone and fails it (it is not run again by itself).
TEST_F(Workers, AKilledForegroundJobEndsFailed) {
    std::string hold = home.path() + "/held";
    std::string job = Submit("hold=" + hold);
    pid_t run = StartWorker({job}, "run.out");
    ASSERT_TRUE(Eventually([&] {
        struct stat st;
        return stat(hold.c_str(), &st) == 0;
    }));
    EXPECT_EQ(State(job), "running");
    kill(run, SIGKILL);
    Wait(run);
    RunResult status = Job({"--status"});
    ASSERT_EQ(status.status, 0) << status.output;
    EXPECT_EQ(State(job), "failed");
    EXPECT_EQ(QueryText("SELECT resultText FROM SJob WHERE job = '" + job + "'").rfind("The worker ", 0), 0u);
    EXPECT_NE(status.output.find("was lost while running the job (tries: 1)"), std::string::npos) << status.output;
    RunResult worker = Job({"--worker", "--once"});
    EXPECT_EQ(worker.status, 0);
    EXPECT_EQ(State(job), "failed");
}

TEST_F(Workers, AJobIsNotTakenBeforeItsStartTime) {
    SubmitRequest later;
    later.jobClass = kStep;
    later.properties = "row=later";
    later.startAfter = vosk::kvtmisc::Now() + 5.0 / 1440;
    std::string delayed = queue.Submit(later);
    SubmitRequest earlier = later;
    earlier.properties = "row=earlier";
    earlier.startAfter = vosk::kvtmisc::Now() - 1.0 / 1440;
    std::string due = queue.Submit(earlier);
    // A worker asked to run the queue to its end that leaves a job queued says so and fails.
    RunResult r = Job({"--worker", "--once"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the job VoskJobTest.Step " + delayed + " is left queued (waiting for start at "),
              std::string::npos)
        << r.output;
    EXPECT_EQ(State(due), "complete");
    EXPECT_EQ(State(delayed), "active");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar, tries) FROM SJob WHERE job = '" + delayed + "'"), "0");
    RunResult status = Job({"--status"});
    EXPECT_NE(status.output.find("start at "), std::string::npos) << status.output;
}

// A try lost by a worker of this host whose clock stood a day later than this one's (the year end
// replayed at a later minute): the job is taken again at once, and the run to the end leaves
// nothing queued.
TEST_F(Workers, AJobLostByAWorkerWhoseClockStoodLaterIsTakenAgainAtOnce) {
    std::string job = Submit("row=again");
    const vosk::jobs::WorkerId me = vosk::jobs::WorkerId::Self();
    RunSql("UPDATE SJob SET state = 'running', worker = 'lost', workerHost = '" + me.host + "', workerPid = " +
           std::to_string(me.pid) + ", workerStart = " + std::to_string(me.start + 1) +
           ", startTime = dateadd(day, 1, getdate()), leaseUntil = dateadd(day, 1, getdate()), tries = 1 "
           "WHERE job = '" + job + "'");
    RunResult r = Job({"--worker", "--once"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(State(job), "complete") << r.output;
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar, tries) FROM SJob WHERE job = '" + job + "'"), "2");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM JobTestRows WHERE name = 'again'"), "1");
}

// Jobs queued by processes whose clocks were moved to two days (VOSK_CLOCK), and one queued with
// the system's clock: a worker runs each with the clock it was queued with (its own clock's first),
// taking the next job of another clock and starting again with that clock to run it, and the run
// to the end leaves nothing queued.
TEST_F(Workers, AWorkerRunsEachJobWithTheClockItWasQueuedWith) {
    QueuedOn("spring", "2024-03-05");
    QueuedOn("summer", "2024-06-11");
    QueuedOn("today", "");
    RunResult r = Job({"--worker", "--once"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob WHERE state = 'complete' AND tries = 1"), "3") << r.output;
    // Each try started on its job's day (the worker's own clock stamps startTime).
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(10), startTime, 120) FROM SJob WHERE CONVERT(varchar(100), properties) = 'row=spring'"),
              "2024-03-05");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(10), startTime, 120) FROM SJob WHERE CONVERT(varchar(100), properties) = 'row=summer'"),
              "2024-06-11");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(4), startTime, 120) FROM SJob WHERE CONVERT(varchar(100), properties) = 'row=today'"),
              QueryText("SELECT CONVERT(varchar(4), getdate(), 120)"));
    for (const char* day : {"2024-03-05", "2024-06-11"})
        EXPECT_NE(r.output.find(std::string("the next job runs with the clock \"") + day + " 09:00:00@"), std::string::npos)
            << r.output;
    EXPECT_EQ(QueryText("SELECT COUNT(DISTINCT worker) FROM SJob"), "1");  // one worker, started again in place

    // A job run at once by a process whose clock is moved names that clock in its row.
    std::vector<std::string> env = EnvironmentWithHome(home.path());
    env.push_back("VOSK_CLOCK=2024-09-30 15:00:00");
    RunResult foreground = RunProgram(VOSK_JOB_PATH, {"--plain", kStep, "row=autumn"}, home.path() + "/fg.out", env);
    ASSERT_EQ(foreground.status, 0) << foreground.output;
    EXPECT_EQ(QueryText("SELECT LEFT(clock, 20) + CONVERT(varchar(10), startTime, 120) FROM SJob "
                        "WHERE CONVERT(varchar(100), properties) = 'row=autumn'"),
              "2024-09-30 15:00:00@2024-09-30");
}

// A worker that must change its clock for a job takes the job before it starts again, so no
// other worker can take it meanwhile: ended just as it would start again, the job stands running
// under it, its one try counted, and the next worker finds it lost and runs it once. A job whose
// clock's setting does not give the time it was queued with fails naming its clock, where the
// worker would otherwise start again for it for ever.
TEST_F(Workers, AWorkerTakesTheJobItChangesItsClockForBeforeItStartsAgain) {
    const std::string job = QueuedOn("spring", "2024-03-05");
    std::vector<std::string> env = EnvironmentWithHome(home.path());
    env.push_back("VOSK_KILL_POINT=Worker.StartAgain");
    RunResult ended = RunProgram(VOSK_JOB_PATH, {"--worker", "--once"}, home.path() + "/ended.out", env);
    EXPECT_EQ(ended.status, 137) << ended.output;
    EXPECT_NE(ended.output.find("the worker took it (VoskJobTest.Step " + job + ", try 1) and starts again with that clock"),
              std::string::npos)
        << ended.output;
    EXPECT_EQ(QueryText("SELECT state + ' ' + CONVERT(varchar, tries) FROM SJob WHERE job = '" + job + "'"), "running 1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM JobTestRows"), "0");

    RunResult again = Job({"--worker", "--once"});
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(QueryText("SELECT state + ' ' + CONVERT(varchar, tries) FROM SJob WHERE job = '" + job + "'"), "complete 2");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJobLog WHERE job = '" + job + "' AND text LIKE '%taken again (try 2 of 3)'"), "1");
    EXPECT_EQ(QueryText("SELECT name FROM JobTestRows"), "spring");  // run once
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(10), startTime, 120) FROM SJob WHERE job = '" + job + "'"), "2024-03-05");

    // A clock text that does not reproduce the job's shift (a row written by hand).
    const std::string odd = QueuedOn("odd", "", "2024-06-11 09:00:00@1000000000", "-86400");
    RunResult refused = Job({"--worker", "--once"}, "refused.out");
    EXPECT_EQ(refused.status, 0) << refused.output;
    EXPECT_EQ(State(odd), "failed") << refused.output;
    const std::string why =
        "The job was queued with the clock \"2024-06-11 09:00:00@1000000000\", which a worker cannot take (VOSK_CLOCK set "
        "so gives another time)";
    EXPECT_EQ(QueryText("SELECT resultText FROM SJob WHERE job = '" + odd + "'"), why);
    EXPECT_EQ(QueryText("SELECT text FROM SJobLog WHERE job = '" + odd + "' AND kind = 'error'"), why);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM JobTestRows WHERE name = 'odd'"), "0");
}

// On a server, workers of other hosts take a job again once its lease has ended. A worker whose
// renewals cannot get through (here its job's row is held by another session, as a host cut off
// from the server is held off) ends the step before the lease ends, starts afresh in its process,
// waits for the database and runs the job's next try itself.
TEST_F(Workers, AWorkerWhoseLeaseRunsOutUnrenewedEndsTheStepAndStartsAfresh) {
    if (!vosk::fixtures::ServerBackend()) GTEST_SKIP() << "leases end steps on a server's database only";
    std::string hold = home.path() + "/held";
    std::string job = Submit("hold=" + hold + "&sleep=4000");
    pid_t worker = StartWorker({"--worker", "--lease", "3"}, "worker.out");
    ASSERT_TRUE(Eventually([&] {
        struct stat st;
        return stat(hold.c_str(), &st) == 0;
    }));
    auto output = [&] {
        std::ifstream in(home.path() + "/worker.out");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    {
        auto blocker = vosk::sql::Connect(home.DatabasePath());
        blocker->BeginTransaction();
        blocker->Execute("UPDATE SJob SET progress = progress WHERE job = '" + job + "'");
        EXPECT_TRUE(Eventually([&] { return output().find("ran out unrenewed") != std::string::npos; })) << output();
        blocker->Rollback();
    }
    EXPECT_TRUE(Eventually([&] { return State(job) == "complete"; })) << output();
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar, tries) FROM SJob WHERE job = '" + job + "'"), "2");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJobLog WHERE job = '" + job + "' AND text LIKE '%taken again (try 2 of 3)'"),
              "1");
    EXPECT_EQ(kill(worker, 0), 0) << "the worker ended instead of starting afresh: " << output();
    kill(worker, SIGINT);
    EXPECT_EQ(Wait(worker), 0) << output();
    const std::string out = output();
    EXPECT_NE(out.find("the worker starts afresh"), std::string::npos) << out;
}

// The files the installation's jobs write are kept under its files folder (SFolder "Files"), which
// every host that runs its jobs mounts at that one path: a worker writes there, not in its own
// runtime home. A worker that cannot write there, or cannot make the storeroom, takes no job and
// names the folder; one that is not mounted is not made in its place.
TEST_F(Workers, JobsWriteUnderTheInstallationsFilesFolderAndAWorkerThatCannotRefusesToStart) {
    CPropertiesBlock to;
    to.SetAt("ops@bureau.example", "ops@bureau.example");
    CPropertiesBlock mail;
    mail.SetAt("To", static_cast<const char*>(to.Pack()));
    mail.SetAt("Subject", "Payroll Submission Warning");
    std::string job = Submit(static_cast<const char*>(mail.Pack()), {}, "MailClient");
    const std::string missing = home.path() + "/not-mounted", shared = home.path() + "/shared";
    RunSql("INSERT INTO SFolder (folderName, path) VALUES ('Files', '" + missing + "')");
    RunResult refused = Job({"--worker", "--once"});
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("The installation's files folder " + missing +
                                  " (the folder \"Files\" of SFolder) cannot be written from this host: "
                                  "No such file or directory; every host that runs the installation's jobs mounts it"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(State(job), "active");
    struct stat st;
    EXPECT_NE(stat(missing.c_str(), &st), 0) << "the files folder was made in place of the one not mounted";

    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    RunSql("UPDATE SFolder SET path = '" + shared + "/' WHERE folderName = 'Files'");
    RunSql("INSERT INTO SService (serviceName, path) VALUES ('Storeroom', '/proc/vosk-storeroom')");
    refused = Job({"--worker", "--once"});
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("The storeroom /proc/vosk-storeroom/ (the \"Storeroom\" service's path) cannot be "
                                  "written from this host"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(State(job), "active");

    RunSql("UPDATE SService SET path = 'storeroom' WHERE serviceName = 'Storeroom'");  // under the files folder
    RunResult r = Job({"--worker", "--once"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(State(job), "complete") << r.output;
    int messages = 0;
    for (const auto& e : std::filesystem::directory_iterator(shared + "/outbox"))
        messages += e.path().extension() == ".eml";
    EXPECT_EQ(messages, 1);
    EXPECT_NE(stat((home.path() + "/outbox").c_str(), &st), 0) << "the message was written in the worker's own home";
}

// A storeroom job's worker killed before its rows are committed has filed nothing; killed after the
// commit, its rows stand and the try that takes the job again puts its file in place: a file is
// published only once its row stands, whichever host runs the job, and each is filed once.
TEST_F(Workers, AStoreroomFileIsPublishedOnlyOnceItsRowStands) {
    const std::string source = home.path() + "/w3.pdf", filed = home.path() + "/archive/ABC/2023/ABC_W3.pdf";
    std::ofstream(source) << "%PDF-1.4 w3";
    RunSql("INSERT INTO SService (serviceName, path) VALUES ('Storeroom', 'archive')");
    CPropertiesBlock file, files, job;
    file.SetAt("old", source.c_str());
    file.SetAt("new", "ABC_W3.pdf");
    files.SetAt("1", static_cast<const char*>(file.Pack()));
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"Command", "AddToStoreroom"}, {"Company", "ABC"}, {"ReportDate", "12/31/2023"}, {"Process", "2023123199"},
             {"FileCount", "1"}})
        job.SetAt(key, value);
    job.SetAt("FilesPropBlk", static_cast<const char*>(files.Pack()));
    const std::string id = Submit(static_cast<const char*>(job.Pack()), {}, "Storeroom");
    auto rows = [] { return QueryText("SELECT COUNT(*) FROM CStoreroom WHERE co = 'ABC' AND fileName = 'ABC_W3.pdf'"); };
    struct Case {
        const char* point;
        const char* rows;
    };
    for (const Case& c : {Case{"Storeroom.Rows", "0"}, Case{"Storeroom.Committed", "1"}}) {
        std::vector<std::string> env = EnvironmentWithHome(home.path());
        env.push_back(std::string("VOSK_KILL_POINT=") + c.point);
        RunResult killed = RunProgram(VOSK_JOB_PATH, {"--worker", "--once"}, home.path() + "/killed.out", env);
        EXPECT_NE(killed.status, 0) << c.point << ": " << killed.output;
        EXPECT_EQ(rows(), c.rows) << c.point;
        EXPECT_FALSE(std::filesystem::exists(filed)) << c.point << ": a file was published";
    }
    RunResult again = Job({"--worker", "--once"});
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(State(id), "complete");
    EXPECT_EQ(rows(), "1");
    std::ifstream in(filed);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "%PDF-1.4 w3");
    EXPECT_FALSE(std::filesystem::exists(filed + ".part"));
}

TEST_F(Workers, AnUnknownProgIdFailsItsJobAndTheWorkerGoesOn) {
    std::string unknown = Submit("", {}, "VoskJobTest.NoSuchStep");
    std::string known = Submit("row=after");
    RunResult r = Job({"--worker", "--once"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(State(unknown), "failed");
    std::string why = QueryText("SELECT resultText FROM SJob WHERE job = '" + unknown + "'");
    EXPECT_EQ(why.rfind("The step VoskJobTest.NoSuchStep cannot be created", 0), 0u) << why;
    EXPECT_EQ(QueryText("SELECT text FROM SJobLog WHERE job = '" + unknown + "' AND kind = 'error'"), why);
    EXPECT_EQ(State(known), "complete");
}

// Ctrl-C while a step runs: the step finishes, its result is written and no other job is taken;
// so too in a worker that starts again with the clock of the job it took (a stop that comes while
// it does is kept for the worker started again).
TEST_F(Workers, CtrlCLetsTheRunningJobFinishAndTakesNoOther) {
    for (const char* day : {"", "2024-03-05"}) {
        SCOPED_TRACE(*day ? day : "the system's clock");
        const std::string first = QueuedOn("first&sleep=1500", day);
        // The second waits for nothing but is queued later: the worker takes the first.
        const std::string second = QueuedOn("second", day);
        pid_t worker = StartWorker({"--worker"}, "worker.out");
        ASSERT_TRUE(Eventually([&] { return State(first) == "running"; }));
        kill(worker, SIGINT);
        int status = -1;
        const bool ended = Eventually([&] {
            int wstatus = 0;
            if (waitpid(worker, &wstatus, WNOHANG) != worker) return false;
            status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
            return true;
        });
        if (!ended) {
            kill(worker, SIGKILL);
            Wait(worker);
        }
        EXPECT_TRUE(ended) << "the worker did not stop";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(State(first), "complete");
        EXPECT_EQ(State(second), "active");
        queue.Cancel(second);
    }
}

TEST_F(Workers, StatusAndCancel) {
    std::string ten = Submit("row=10", {}, kStep, "TST");
    std::string twenty = Submit("row=20", {ten}, kStep, "TST");
    std::string other = Submit("row=x", {}, kStep, "OTH");
    RunResult status = Job({"--status", "co=TST"});
    ASSERT_EQ(status.status, 0) << status.output;
    EXPECT_EQ(status.output.rfind("job", 0), 0u) << status.output;
    for (const char* head : {"class", "company", "state", "waiting for", "worker", "started", "result"})
        EXPECT_NE(status.output.substr(0, status.output.find('\n')).find(head), std::string::npos) << head;
    EXPECT_NE(status.output.find(twenty), std::string::npos);
    EXPECT_NE(status.output.find("VoskJobTest.Step " + ten.substr(0, 8)), std::string::npos) << status.output;
    EXPECT_EQ(status.output.find(other), std::string::npos);

    RunResult cancel = Job({"--cancel", ten});
    EXPECT_EQ(cancel.status, 0) << cancel.output;
    EXPECT_EQ(State(ten), "cancelled");
    EXPECT_EQ(State(twenty), "failed");
    EXPECT_EQ(QueryText("SELECT resultText FROM SJob WHERE job = '" + twenty + "'"),
              "Not run: the job it depends on, VoskJobTest.Step " + ten + ", was cancelled");
    RunResult again = Job({"--cancel", ten});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("has already ended (cancelled)"), std::string::npos) << again.output;
    RunResult missing = Job({"--cancel", "0f8fad5b-d9cb-469f-a165-70867728950e"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("There is no job 0f8fad5b-d9cb-469f-a165-70867728950e"), std::string::npos);
}

}  // namespace
}  // namespace vosk::test
