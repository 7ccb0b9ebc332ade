// The quarterly processing step on the registered components: the "QtrTask" jobs of a package
// and of each company, the collating file jobs with their files and order, and the refusals that
// queue nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "tests/procpayroll/world.h"

using namespace vosk::test;
using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;

namespace {

// A queued job as its row holds it.
struct Queued {
    std::string job, co, properties;
    std::string Value(const char* key) const {
        CPropertiesBlock block(properties.c_str(), 10, 0, 1);
        return block.GetValue(key).GetString();
    }
    bool Has(const char* key) const {
        CPropertiesBlock block(properties.c_str(), 10, 0, 1);
        return block.HasKey(key) != 0;
    }
    // The task keys "taskId0", "taskId1", … as far as they go, and whether a later one is set.
    std::vector<std::string> Tasks() const {
        std::vector<std::string> out;
        for (int i = 0;; ++i) {
            std::string v = Value(("taskId" + std::to_string(i)).c_str());
            if (v.empty()) break;
            out.push_back(v);
        }
        return out;
    }
};

// The jobs of a class: the "QtrTask" jobs in the order of their first task key, the others in
// the order of their commands ("Copy", "Move", "Print").
std::vector<Queued> Jobs(const std::string& jobClass) {
    std::vector<Queued> out;
    std::string last;
    for (;;) {
        Queued q;
        q.job = QueryText("SELECT TOP 1 job FROM SJob WHERE jobClass = '" + jobClass + "' AND job > '" + last +
                          "' ORDER BY job");
        if (q.job.empty()) break;
        const std::string one = " FROM SJob WHERE job = '" + q.job + "'";
        q.co = QueryText("SELECT ISNULL(co, '')" + one);
        q.properties = QueryText("SELECT CONVERT(varchar(8000), properties)" + one);
        out.push_back(q);
        last = q.job;
    }
    auto rank = [](const Queued& q) {
        const std::string command = q.Value("Command");
        if (command.empty()) return q.Value("taskId0");
        return std::string(command == "Copy" ? "1" : command == "Move" ? "2" : "3");
    };
    std::sort(out.begin(), out.end(), [&](const Queued& a, const Queued& b) { return rank(a) < rank(b); });
    return out;
}

// The jobs `job` waits for.
std::set<std::string> WaitsFor(const std::string& job) {
    std::set<std::string> out;
    std::string last;
    for (;;) {
        const std::string next = QueryText("SELECT TOP 1 dependent FROM SJobDependent WHERE job = '" + job +
                                           "' AND dependent > '" + last + "' ORDER BY dependent");
        if (next.empty()) return out;
        out.insert(next);
        last = next;
    }
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the step as the job `jobId` (so a second try of one job can be told).
StepRun RunAs(IDispatch* system, const std::string& jobId, const std::string& co, const std::string& block) {
    IKVTProcessor* processor = CreateProcessor("VoskProcPayroll.QtrProcess");
    if (!processor) return StepRun{};
    StepRun run = RunWithJob(processor, system, vosk::jobs::NewJob(co, block, jobId, "QtrProcess"));
    processor->Release();
    return run;
}

class QtrProcess : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::AddSmallCompany();
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
    }
    void TearDown() override {
        if (system) system->Release();
    }
    // A task of the first quarter of 2024.
    static void AddTask(const std::string& id, const std::string& co, const std::string& taskCode,
                        const std::string& status = "Active", const std::string& copyType = "Client") {
        RunSql("INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, copyType, status) VALUES ('" + id + "', '" + co +
               "', '" + taskCode + "', '2024-03-31', '" + copyType + "', '" + status + "')");
    }
    StepRun Run(const std::string& co, std::initializer_list<std::pair<const char*, const char*>> values) {
        return RunAs(system, "", co, Block(values));
    }
    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
};

// A package's tasks go 21 to a job whatever their companies; reset tasks are passed over.
TEST_F(QtrProcess, APackageQueuesJobsOfTwentyOneTasks) {
    for (int total : {21, 22}) {
        SCOPED_TRACE(total);
        RunSql("DELETE FROM STaxTask\nDELETE FROM SJob");
        for (int i = 0; i < total; ++i) {
            const std::string id = (i < 10 ? "0" : "") + std::to_string(i);
            AddTask("T" + id, "C" + id, "CAQTR");
        }
        AddTask("TR", "C05", "CAQTR", "Reset - redo");
        StepRun run = Run("", {{"periodEnd", "03/31/2024"}, {"taskCode", "CAQTR"}, {"copyType", "Client"}});
        ASSERT_EQ(run.hr, S_OK);
        EXPECT_EQ(run.code, 0) << testing::PrintToString(run.Texts("error"));
        EXPECT_EQ(run.max, total + 1);
        const auto jobs = Jobs("QtrTask");
        ASSERT_EQ(jobs.size(), total == 21 ? 1u : 2u);
        const auto first = jobs[0].Tasks();
        ASSERT_EQ(first.size(), 21u);
        EXPECT_EQ(first.front(), "T00");
        EXPECT_EQ(first.back(), "T20");
        EXPECT_EQ(jobs[0].co, "");
        EXPECT_EQ(jobs[0].Value("taskCode"), "CAQTR") << "the job's own properties go with the keys";
        EXPECT_FALSE(jobs[0].Has("OutputFile"));
        std::string companies = "Submitting C00";
        for (int i = 1; i < 21; ++i) companies += ", C" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        EXPECT_EQ(run.Texts("item").at(0), companies);
        if (total == 22) {
            EXPECT_EQ(jobs[1].Tasks(), std::vector<std::string>{"T21"}) << "the keys start again at 0";
            EXPECT_EQ(run.Texts("item").at(1), "Submitting C21");
        }
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob WHERE jobClass <> 'QtrTask'"), "0") << "nothing collated";
    }
}

// Without a task code, each run of one company's tasks is one job for that company (the
// company's code compared as it is written).
TEST_F(QtrProcess, EachRunOfACompanysTasksIsAJobOfItsOwn) {
    AddTask("A1", "TSA", "K1");
    AddTask("A2", "TSA", "K2");
    AddTask("B1", "tsa", "K3");
    AddTask("A3", "TSA", "K4");
    AddTask("R1", "TSA", "K5", "Reset");
    AddTask("C1", "TSC", "K1");
    StepRun run = Run("", {{"periodEnd", "03/31/2024"}, {"copyType", "Client"}});
    EXPECT_EQ(run.code, 0) << testing::PrintToString(run.Texts("error"));
    const auto jobs = Jobs("QtrTask");
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0].co, "TSA");
    EXPECT_EQ(jobs[0].Tasks(), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(jobs[1].co, "TSA");
    EXPECT_EQ(jobs[1].Tasks(), std::vector<std::string>{"A3"}) << "the keys start again at 0";
    EXPECT_EQ(jobs[2].co, "tsa");
    EXPECT_EQ(jobs[2].Tasks(), std::vector<std::string>{"B1"});
    EXPECT_EQ(jobs[3].co, "TSC");
    EXPECT_EQ(run.Texts("item"), (std::vector<std::string>{"Company TSA", "Company tsa", "Company TSA", "Company TSC",
                                                           "Finished"}));
    EXPECT_EQ(run.Texts("info"), (std::vector<std::string>{"K1, K2", "K3", "K4", "K1"}));
}

// Collated forms: the fonts copied into one file, every package's output appended to it once
// the fonts and all the packages are done, then the file printed and deleted.
TEST_F(QtrProcess, CollatedFormsAreCopiedMovedAndPrintedInOrder) {
    AddTask("A1", "TSA", "K1");
    AddTask("B1", "TSB", "K1");
    StepRun run = Run("", {{"periodEnd", "03/31/2024"}, {"copyType", "Client"}, {"CollateForms", "1"}, {"printer", "LASER"}});
    ASSERT_EQ(run.code, 0) << testing::PrintToString(run.Texts("error"));
    const auto tasks = Jobs("QtrTask");
    ASSERT_EQ(tasks.size(), 2u);
    const auto files = Jobs("FileHandler");
    ASSERT_EQ(files.size(), 3u);
    const Queued &copy = files[0], &move = files[1], &print = files[2];

    const std::string folder = home.path() + "/taxforms/";
    EXPECT_EQ(copy.Value("Command"), "Copy");
    const std::string fonts = copy.Value("Input");
    EXPECT_EQ(fonts.substr(0, folder.size() + 13), folder + "Neltx06m.fnt,");
    EXPECT_EQ(fonts.substr(fonts.size() - folder.size() - 12), folder + "IDA2D24.sfp,");
    EXPECT_EQ(std::count(fonts.begin(), fonts.end(), ','), 31);
    EXPECT_TRUE(copy.Has("SourceRequired"));
    EXPECT_EQ(copy.Value("SourceRequired"), "");
    const std::string collated = copy.Value("Output");
    EXPECT_NE(collated.find(home.path() + "/tmp/"), std::string::npos);

    EXPECT_EQ(move.Value("Command"), "Move");
    EXPECT_EQ(move.Value("Append"), "1");
    EXPECT_EQ(move.Value("SourceRequired"), "0");
    EXPECT_EQ(move.Value("Output"), collated);
    EXPECT_EQ(ReadAll(move.Value("InputList")),
              tasks[0].Value("OutputFile") + "\n" + tasks[1].Value("OutputFile") + "\n");
    EXPECT_NE(tasks[0].Value("OutputFile"), tasks[1].Value("OutputFile"));
    EXPECT_EQ(WaitsFor(move.job), (std::set<std::string>{copy.job, tasks[0].job, tasks[1].job}));

    EXPECT_EQ(print.Value("Command"), "Print");
    EXPECT_EQ(print.Value("Input"), collated);
    EXPECT_EQ(print.Value("Output"), "LASER");
    EXPECT_EQ(print.Value("Delete"), "1");
    EXPECT_EQ(WaitsFor(print.job), std::set<std::string>{move.job});
    EXPECT_TRUE(WaitsFor(copy.job).empty());

    // A payment package has no fonts to copy.
    RunSql("DELETE FROM SJobDependent\nDELETE FROM SJob\nUPDATE STaxTask SET copyType = 'Payment'");
    StepRun payment = Run("", {{"periodEnd", "03/31/2024"}, {"copyType", "Payment"}, {"CollateForms", "1"}});
    EXPECT_EQ(payment.code, 0);
    const auto paid = Jobs("FileHandler");
    ASSERT_EQ(paid.size(), 2u);
    EXPECT_EQ(paid[0].Value("Command"), "Move");
    const auto packages = Jobs("QtrTask");
    EXPECT_EQ(WaitsFor(paid[0].job), (std::set<std::string>{packages[0].job, packages[1].job}));
}

// Refusals queue nothing: no InputList file, no folder for the fonts of a collated package.
TEST_F(QtrProcess, RefusalsQueueNothing) {
    AddTask("A1", "TSA", "K1");
    RunSql("INSERT INTO SFolder (folderName, path) VALUES ('TaxForms', '')");
    StepRun fonts = Run("", {{"periodEnd", "03/31/2024"}, {"copyType", "Client"}, {"CollateForms", "1"}});
    EXPECT_EQ(fonts.code, -1);
    EXPECT_EQ(fonts.Texts("error"), std::vector<std::string>{"Unable to load font files"});
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob"), "0");

    // A Temp folder below a file cannot take the InputList file.
    std::ofstream(home.path() + "/plain.txt") << "x";
    RunSql("INSERT INTO SFolder (folderName, path) VALUES ('Temp', '" + home.path() + "/plain.txt/tmp')");
    StepRun list = Run("", {{"periodEnd", "03/31/2024"}, {"copyType", "Client"}});
    EXPECT_EQ(list.code, -1);
    EXPECT_EQ(list.Texts("error"),
              (std::vector<std::string>{"Unable to create InputList file for FileHandler(Move) job.",
                                        "Please verify that the Corvanta TEMP directory is correct and is not full."}));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob"), "0");
}

// A try taken again after its worker was lost finds its jobs queued and queues nothing more.
TEST_F(QtrProcess, ATryTakenAgainQueuesNothingTwice) {
    AddTask("A1", "TSA", "K1");
    const std::string job = "6f2b2d1e-0000-4000-8000-000000000001";
    const std::string props = Block({{"periodEnd", "03/31/2024"}, {"copyType", "Client"}, {"CollateForms", "1"}});
    RunSql("INSERT INTO SJob (job, co, jobClass, state, properties) VALUES ('" + job + "', '', 'QtrProcess', "
           "'running', '" + props + "')");
    StepRun first = RunAs(system, job, "", props);
    EXPECT_EQ(first.code, 0) << testing::PrintToString(first.Texts("error"));
    const std::string queued = "SELECT COUNT(*) FROM SJob WHERE creator = '" + job + "'";
    EXPECT_EQ(QueryText(queued), "4");
    StepRun again = RunAs(system, job, "", props);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(QueryText(queued), "4");
}

}  // namespace
