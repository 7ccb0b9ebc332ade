// The job system's own "RunProgram" step: a payroll hook's program run without a shell, with its
// arguments as a list, in the job's folder, under a time limit.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

}  // namespace
}  // namespace vosk::jobs
