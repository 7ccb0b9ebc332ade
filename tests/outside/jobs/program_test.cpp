// The job system's own "RunProgram" step: a payroll hook's program run without a shell, with its
// arguments as a list, in the job's folder, under a time limit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fstream>
#include <sstream>

#include "outside/jobs/program.h"
#include "outside/jobs/runner.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "tests/fixtures/fixtures.h"

namespace vosk::jobs {
namespace {

using Texts = std::vector<std::string>;

TEST(ProgramArguments, SplitAtBlanksWithQuotesGrouping) {
    struct Case {
        const char* args;
        Texts list;
    } const cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\" end", {"", "end"}},
        {"DEMO; rm -rf / $(id) `id` > out", {"DEMO;", "rm", "-rf", "/", "$(id)", "`id`", ">", "out"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitProgramArguments(c.args), c.list) << c.args;
}

class ProgramJob : public ::testing::Test {
protected:
    void SetUp() override { vosk::fixtures::RegisterComponents(); }
    struct Result {
        RunOutcome outcome;
        std::vector<ProgressEvent> events;
        std::string output;
    };
    Result Run(std::initializer_list<std::pair<const char*, const char*>> values) {
        CPropertiesBlock block;
        for (const auto& [k, v] : values) block.SetAt(k, v);
        Progress* p = Progress::Create();
        RunRequest request;
        request.progId = kRunProgramProgId;
        request.co = "TST";
        request.properties = static_cast<const char*>(block.Pack());
        Result r;
        r.outcome = RunJob(request, p);
        r.events = p->Events();
        p->Release();
        std::ifstream in(home.path() + "/jobs/" + r.outcome.job + "/output.txt");
        std::stringstream text;
        text << in.rdbuf();
        r.output = text.str();
        return r;
    }
    static std::string Errors(const Result& r) {
        std::string all;
        for (const auto& e : r.events)
            if (e.kind == "error") all += e.text + "\n";
        return all;
    }
    vosk::fixtures::TestHome home;
};

TEST_F(ProgramJob, RunsTheProgramWithItsArgumentsInTheJobsFolder) {
    Result r = Run({{"Program", "printf"}, {"Args", "\"%s|%s|%s\" \"a b\" c;touch${IFS}x $(id)"}});
    ASSERT_TRUE(r.outcome.ok) << r.outcome.message << Errors(r);
    EXPECT_EQ(r.output, "a b|c;touch${IFS}x|$(id)");
    struct stat st {};
    EXPECT_NE(::stat((home.path() + "/jobs/" + r.outcome.job + "/x").c_str(), &st), 0);

    Result where = Run({{"Program", "/bin/pwd"}});
    ASSERT_TRUE(where.outcome.ok) << Errors(where);
    char real[4096];
    ASSERT_TRUE(::realpath((home.path() + "/jobs/" + where.outcome.job).c_str(), real));
    EXPECT_EQ(where.output, std::string(real) + "\n");
}

TEST_F(ProgramJob, FailsNamingWhatWentWrong) {
    struct Case {
        const char* name;
        const char* program;
        const char* args;
        const char* limit;
        const char* error;
    } const cases[] = {
        {"missing", "no-such-program-h70", "", "", "Program not found: no-such-program-h70"},
        {"missing by path", "/nowhere/tool", "", "", "Program not found: /nowhere/tool"},
        {"none named", "", "", "", "The job names no program"},
        {"failing", "false", "", "", "Program false ended with status 1"},
        {"too long", "sleep", "30", "1", "Program sleep did not end within 1 seconds and was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Run({{"Program", c.program}, {"Args", c.args}, {"TimeLimit", c.limit}});
        EXPECT_FALSE(r.outcome.ok);
        EXPECT_NE(Errors(r).find(c.error), std::string::npos) << Errors(r);
        EXPECT_EQ(vosk::fixtures::QueryText("SELECT state FROM SJob WHERE job = '" + r.outcome.job + "'"), "failed");
    }
}

// Whether a process of the group (not a zombie) is alive.
bool GroupHasLiveProcess(const std::string& group) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] < '1' || name[0] > '9') continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state, parent, pgrp;
        rest >> state >> parent >> pgrp;
        if (pgrp == group && state != "Z" && state != "X") return true;
    }
    return false;
}

// A worker killed while its job's program runs leaves the program running in its own process
// group. The try that takes the job again never starts the program beside it: it waits for it
// (as long as the earlier try would have let it run) or, past that, stops it first.
TEST_F(ProgramJob, ARetakenJobNeverRunsItsProgramBesideTheEarlierTrys) {
    const std::string script = home.path() + "/step.sh", lines = home.path() + "/lines", last = home.path() + "/last";
    {
        std::ofstream out(script);
        out << "echo \"start $$\" >> \"$1\"\n"
               // the earlier copy alive (a zombie nobody reaped has ended)
               "if [ -f \"$2\" ]; then s=$(cut -d' ' -f3 /proc/$(cat \"$2\")/stat 2>/dev/null); "
               "[ -n \"$s\" ] && [ \"$s\" != Z ] && echo overlap >> \"$1\"; fi\n"
               "echo $$ > \"$2\"\n"
               "sleep \"$3\"\n"
               "echo \"end $$\" >> \"$1\"\n";
    }
    auto props = [&](const char* seconds, const char* limit) {
        CPropertiesBlock block;
        block.SetAt("Program", "/bin/sh");
        block.SetAt("Args", (script + " " + lines + " " + last + " " + seconds).c_str());
        block.SetAt("TimeLimit", limit);
        return std::string(static_cast<const char*>(block.Pack()));
    };
    auto read = [&] {
        std::ifstream in(lines);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    struct Case {
        const char* what;
        const char* firstSleeps;
        const char* limit;
        bool stopped;
    } const cases[] = {
        {"ends within its limit: waited for", "1", "20", false},
        {"runs past its limit: stopped", "30", "2", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(lines.c_str());
        ::unlink(last.c_str());
        const std::string job = "retaken-" + std::to_string(++n);
        pid_t worker = ::fork();
        ASSERT_GE(worker, 0);
        if (worker == 0) {
            Progress* p = Progress::Create();
            RunProgramJob(job, props(c.firstSleeps, c.limit), p);
            ::_exit(0);
        }
        for (int i = 0; i < 500 && read().find("start") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(worker, SIGKILL);
        ::waitpid(worker, nullptr, 0);
        std::string first = read();
        ASSERT_EQ(first.rfind("start ", 0), 0u) << first;
        const std::string firstPid = first.substr(6, first.find('\n') - 6);
        ASSERT_EQ(::kill(std::stoi(firstPid), 0), 0) << "the program did not outlive its worker";

        Progress* p = Progress::Create();
        RunProgramJob(job, props("0", c.limit), p);
        std::vector<ProgressEvent> events = p->Events();
        p->Release();
        std::string all;
        for (const auto& e : events) all += e.kind + ": " + e.text + "\n";
        EXPECT_NE(all.find("info: The program of an earlier try of this job is still running (process group " + firstPid +
                           "): waiting for it to end before the program runs again"),
                  std::string::npos)
            << all;
        EXPECT_EQ(all.find("warning: The earlier try's program ran past its time limit") != std::string::npos, c.stopped)
            << all;
        const std::string got = read();
        EXPECT_EQ(got.find("overlap"), std::string::npos) << got;
        // Waited for, the first program ended before the second began; stopped, it never ended.
        EXPECT_EQ(got.find("end " + firstPid) != std::string::npos, !c.stopped) << got;
        if (!c.stopped) {
            EXPECT_LT(got.find("end " + firstPid), got.rfind("start ")) << got;
        }
        EXPECT_FALSE(GroupHasLiveProcess(firstPid)) << "the earlier program's group is still running";
        struct stat st {};
        EXPECT_NE(::stat((home.path() + "/jobs/" + job + "/program.pid").c_str(), &st), 0);
    }
}

}  // namespace
}  // namespace vosk::jobs
