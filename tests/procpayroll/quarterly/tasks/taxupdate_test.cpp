// The tax task update step on the registered components over small companies: the ready pass
// and the expansion by the definitions' needs scripts (object mode), the database's procedures
// (procedure mode), the company condition, and the named lock that keeps two runs apart.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "outside/kvtmisc/dblock.h"
#include "tests/procpayroll/world.h"

using namespace vosk::test;
using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;

namespace {

// Definitions of the first quarter of 2024 and their needs scripts:
//   CADUP quotes CASUI twice (asked once per company), CAQTR is filed electronically, CANOFN
//   quotes CASIT but has no Needs_CANOFN, CAZERO answers False, NOWORD quotes no word (never
//   asked, though it would answer True), CAYEAR is annual (not of this quarter) and CAOLD ended
//   with 2023.
// Companies: TST (CASUI twice, CASIT) heads a group whose member is TS3; TS2 has only CASIT.
// Tasks of the quarter: one open task of each company, one of a company that does not exist,
// one with a payroll still to finish; and one of the next quarter.
const char* const kSchedule = R"SQL(
INSERT INTO Company (co, name) VALUES ('TS2', 'Second company')
INSERT INTO CTax (co, tcode, startDate, description) VALUES ('TS2', 'CASIT', '2020-01-01', 'California income tax')
INSERT INTO CCalendar (co, calendarId, payFrequency, checkDate) VALUES ('TS2', 'TS2-2024-01', 'M', '2024-01-31')
INSERT INTO Company (co, name, parentCo, consolidationOption) VALUES ('TS3', 'Member of TST', 'TST', 1)
INSERT INTO CTax (co, tcode, startDate, description) VALUES ('TS3', 'CASUI', '2020-01-01', 'California unemployment')
INSERT INTO CTax (co, tcode, startDate, description) VALUES ('TS3', 'CASIT', '2020-01-01', 'California income tax')
INSERT INTO STaxTaskDef (taskCode, frequency, jobClass, filingMethod, taxCodes, needsScript, startDate)
  VALUES ('CADUP', 'Q', 'QtrTask', 'Paper', 'CASUI', 'Function Needs_CADUP
  Needs_CADUP = HasCurrentTax("CASUI") Or HasCurrentTax("CASUI")
End Function', '2015-01-01')
INSERT INTO STaxTaskDef (taskCode, frequency, jobClass, filingMethod, taxCodes, needsScript, startDate)
  VALUES ('CAQTR', 'Q', 'QtrTask', 'Electronic', 'CASUI,CAETT', 'Function Needs_CAQTR
  Needs_CAQTR = HasCurrentTax("CASUI")
End Function', '2015-01-01')
INSERT INTO STaxTaskDef (taskCode, frequency, jobClass, filingMethod, taxCodes, needsScript, startDate)
  VALUES ('CANOFN', 'Q', 'QtrTask', 'Paper', 'CASIT', ''' reads "CASIT" but says nothing', '2015-01-01')
INSERT INTO STaxTaskDef (taskCode, frequency, jobClass, filingMethod, taxCodes, needsScript, startDate)
  VALUES ('CAZERO', 'Q', 'QtrTask', 'Paper', 'CASIT', 'Function Needs_CAZERO
  Needs_CAZERO = HasCurrentTax("CASIT") And HasCurrentTax("NYSIT")
End Function', '2015-01-01')
INSERT INTO STaxTaskDef (taskCode, frequency, jobClass, filingMethod, taxCodes, needsScript, startDate)
  VALUES ('NOWORD', 'Q', 'QtrTask', 'Paper', 'CASUI', 'Function Needs_NOWORD
  Needs_NOWORD = True
End Function', '2015-01-01')
INSERT INTO STaxTaskDef (taskCode, frequency, jobClass, filingMethod, taxCodes, needsScript, startDate)
  VALUES ('CAYEAR', 'A', 'QtrTask', 'Paper', 'CASUI', 'Function Needs_CAYEAR
  Needs_CAYEAR = HasCurrentTax("CASUI")
End Function', '2015-01-01')
INSERT INTO STaxTaskDef (taskCode, frequency, jobClass, filingMethod, taxCodes, needsScript, startDate, endDate)
  VALUES ('CAOLD', 'Q', 'QtrTask', 'Paper', 'CASUI', 'Function Needs_CAOLD
  Needs_CAOLD = HasCurrentTax("CASUI")
End Function', '2015-01-01', '2023-12-31')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, status) VALUES ('TST-Q1', 'TST', 'QUARTER', '2024-03-31', 'Open')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, status) VALUES ('TS2-Q1', 'TS2', 'QUARTER', '2024-03-31', 'Open')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, status) VALUES ('TS3-Q1', 'TS3', 'QUARTER', '2024-03-31', 'Open')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, status) VALUES ('GONE-Q1', 'GONE', 'QUARTER', '2024-03-31', 'Open')
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, status, remainingPayrolls)
  VALUES ('TST-WAIT', 'TST', 'PAYCHK', '2024-03-31', 'Open', 1)
INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, status) VALUES ('TST-Q2', 'TST', 'QUARTER', '2024-06-30', 'Open')
)SQL";

// Runs the step on `processor` (one object may run twice) with a job of `co` and `block`.
StepRun RunOn(IKVTProcessor* processor, IDispatch* system, const std::string& co, const std::string& block) {
    return RunWithJob(processor, system, vosk::jobs::NewJob(co, block));
}

bool Holds(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

class TaxUpdateTasks : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::AddSmallCompany();
        RunSql(kSchedule);
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
    }
    void TearDown() override {
        if (system) system->Release();
    }
    // How many of a company's tasks of a task code were made active ("Queued Task"), with the
    // definition's frequency and job class, for the period; and how many of them are
    // "MagMedia" copies.
    static std::string Made(const std::string& co, const std::string& taskCode) {
        const std::string where = " FROM STaxTask WHERE co = '" + co + "' AND taskCode = '" + taskCode +
                                  "' AND status = 'Active' AND lastResult = 'Queued Task' AND frequency = 'Q' AND "
                                  "jobClass = 'QtrTask' AND periodEnd = '2024-03-31'";
        return QueryText("SELECT COUNT(*)" + where) + "/" +
               QueryText("SELECT COUNT(DISTINCT copyType)" + where) + "/" +
               QueryText("SELECT COUNT(*)" + where + " AND copyType = 'MagMedia'");
    }
    static std::string Status(const std::string& taskId) {
        return QueryText("SELECT status FROM STaxTask WHERE taskId = '" + taskId + "'");
    }
    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
};

// A ready task is expanded by the definitions its company's tax codes name; a definition asked
// once however often its code is quoted or the company holds it.
TEST_F(TaxUpdateTasks, ReadyTasksAreExpandedByTheDefinitionsTheirCompanysCodesName) {
    StepRun run = RunStep("VoskProcPayroll.TaxUpdateTasks", system, "", Block({{"periodEnd", "03/31/2024"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, 0) << testing::PrintToString(run.Texts("error"));
    EXPECT_EQ(run.Texts("error"), std::vector<std::string>{});
    EXPECT_TRUE(Holds(run.Texts("info"), "4 Ready Task(s) Found"));

    // The head of the group files electronically; its member does not. A definition is asked
    // once however often its code is quoted (CADUP) or the company holds it (TST's CASUI).
    EXPECT_EQ(Made("TST", "CAQTR"), "7/7/1");
    EXPECT_EQ(Made("TS3", "CAQTR"), "6/6/0") << "a member's wages are in its head's file";
    EXPECT_EQ(Made("TST", "CADUP"), "6/6/0");
    EXPECT_EQ(Made("TS3", "CADUP"), "6/6/0");
    for (const char* code : {"NOWORD", "CAYEAR", "CAOLD", "CAZERO", "CANOFN"})
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE taskCode = '" + std::string(code) + "'"), "0") << code;
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE lastResult = 'Queued Task'"), "25");

    // Expanded tasks are active; one whose only definition could not answer stays ready, and so
    // does one of a company that does not exist; the others are not the pass's.
    EXPECT_EQ(Status("TST-Q1"), "Active");
    EXPECT_EQ(Status("TS3-Q1"), "Active");
    EXPECT_EQ(Status("TS2-Q1"), "Ready");
    EXPECT_EQ(Status("GONE-Q1"), "Ready");
    EXPECT_EQ(Status("TST-WAIT"), "Open");
    EXPECT_EQ(Status("TST-Q2"), "Open");
    const auto warnings = run.Texts("warning");
    EXPECT_TRUE(Holds(warnings, "Skipping company GONE... cannot load company!"));
    EXPECT_TRUE(Holds(warnings, "Unable to tell whether company TS2 needs task definition CANOFN: "))
        << testing::PrintToString(warnings);
    EXPECT_TRUE(Holds(run.Texts("item"), "Company TST - QUARTER"));

    // Run again: nothing is open any more.
    StepRun again = RunStep("VoskProcPayroll.TaxUpdateTasks", system, "", Block({{"periodEnd", "03/31/2024"}}));
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(Holds(again.Texts("info"), "0 Ready Task(s) Found"));
    EXPECT_EQ(again.max, 1);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE lastResult = 'Queued Task'"), "25");
}

// The same step object run again after the definitions changed asks only the definitions the
// new run's scripts name.
TEST_F(TaxUpdateTasks, ASecondRunOfOneObjectReadsItsOwnDefinitions) {
    IKVTProcessor* step = CreateProcessor("VoskProcPayroll.TaxUpdateTasks");
    ASSERT_TRUE(step);
    StepRun first = RunOn(step, system, "TST", Block({{"periodEnd", "03/31/2024"}}));
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(Status("TST-Q1"), "Active");

    RunSql("INSERT INTO Company (co, name) VALUES ('TS4', 'Fourth company')\n"
           "INSERT INTO CTax (co, tcode, startDate) VALUES ('TS4', 'CASUI', '2020-01-01')\n"
           "DELETE FROM STaxTaskDef WHERE taskCode = 'CADUP'\n"
           "INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, status) VALUES ('TS4-Q1', 'TS4', 'QUARTER', "
           "'2024-03-31', 'Open')");
    StepRun second = RunOn(step, system, "TS4", Block({{"periodEnd", "03/31/2024"}}));
    step->Release();
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.Texts("warning"), std::vector<std::string>{}) << "no definition of the first run is asked";
    EXPECT_EQ(Status("TS4-Q1"), "Active");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE co = 'TS4' AND taskCode = 'CAQTR'"), "7");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE co = 'TS4' AND lastResult = 'Queued Task'"), "7");
}

// The company condition: the job's company, the filters that mean every company, a job's own
// condition, and a text that is not one condition.
TEST_F(TaxUpdateTasks, TheCompanyConditionIsTheJobsCompanyOrOneConditionOverTheTasks) {
    struct Case {
        const char* co;
        const char* filter;
        const char* condition;  // empty: refused
    };
    const Case cases[] = {
        {"", "Non Tax Service Only", ""},
        {"", "1=1; DELETE FROM STaxTask", ""},
        {"", "co IN (SELECT co FROM Company)", ""},
        {"", "co = 'NONE' or taskCode = 'PAYCHK'", "co = 'NONE' or taskCode = 'PAYCHK'"},
        {"ABC", "Tax Service Only", "co = 'ABC'"},
        {"O'NE", "", "co = 'O''NE'"},
        {"", "", "1=1"},
        {"", "All Clients", "1=1"},
        {"", "Non-Tax Service Only", "1=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.co) + " / " + c.filter);
        const std::string open = QueryText("SELECT COUNT(*) FROM STaxTask WHERE status = 'Open'");
        StepRun run = RunStep("VoskProcPayroll.TaxUpdateTasks", system, c.co,
                              Block({{"periodEnd", "03/31/2024"}, {"filter", c.filter}}));
        ASSERT_EQ(run.hr, S_OK);
        if (*c.condition) {
            EXPECT_EQ(run.Texts("item").at(0), std::string("Company filter: ") + c.condition);
            EXPECT_EQ(run.code, 0) << testing::PrintToString(run.Texts("error"));
        } else {
            EXPECT_EQ(run.code, -1);
            EXPECT_TRUE(Holds(run.Texts("error"), std::string("The filter \"") + c.filter + "\" is refused"))
                << testing::PrintToString(run.Texts("error"));
            EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE status = 'Open'"), open);
        }
    }
    EXPECT_EQ(Status("TST-Q1"), "Active") << "the runs of every company";
    // A condition with OR chose among the period's open tasks with no payroll left only.
    EXPECT_EQ(Status("TST-WAIT"), "Open");
    EXPECT_EQ(Status("TST-Q2"), "Open");
}

// Procedure mode: the company's filings, the quarter's open tasks with their payrolls still to
// finish, the expansion of those with none (or, asked, of those with some too), and the filings
// that are done.
TEST_F(TaxUpdateTasks, TheProceduresOpenCountExpandAndCloseTheQuartersFilings) {
    RunSql("DELETE FROM STaxTask");
    // TST's quarter has three calendar entries; the payroll of January 12 is finished.
    RunSql("INSERT INTO STaxTaskPayroll (co, checkDate) VALUES ('TST', '2024-01-12')");
    const std::string props = Block({{"periodEnd", "03/31/2024"}, {"newTaxUpdateTasks", "1"}});
    StepRun run = RunStep("VoskProcPayroll.TaxUpdateTasks", system, "TST", props);
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, 0) << testing::PrintToString(run.Texts("error"));
    EXPECT_EQ(run.max, 5);
    EXPECT_EQ(run.Texts("action"),
              (std::vector<std::string>{"Loading Company Defaults...", "... done", "Updating Active Tasks...", "... done",
                                        "Activating Open Tasks...", "... done", "Looking for completed tasks...",
                                        "... done"}));
    // The filings of TST alone (the condition's quotes stood doubled in each call).
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CTaxFiling WHERE co <> 'TST'"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CTaxFiling WHERE co = 'TST'"), "7");
    // The quarter's filings in force with a tax of TST's: CADUP, CANOFN, CAQTR, CAZERO, NOWORD.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE ISNULL(copyType, '') = '' AND status = 'Open' AND "
                        "taskCode IN ('CADUP', 'CANOFN', 'CAQTR', 'CAZERO', 'NOWORD')"),
              "5");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask"), "5");
    EXPECT_EQ(QueryText("SELECT MIN(remainingPayrolls) FROM STaxTask WHERE status = 'Open'"), "2");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE status = 'Active'"), "0") << "payrolls still to finish";

    // The January 19 payrolls finished: every filing expanded, CAQTR with its electronic copy.
    RunSql("INSERT INTO STaxTaskPayroll (co, checkDate) VALUES ('TST', '2024-01-19')");
    StepRun later = RunStep("VoskProcPayroll.TaxUpdateTasks", system, "TST", props);
    EXPECT_EQ(later.code, 0) << testing::PrintToString(later.Texts("error"));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE ISNULL(copyType, '') = '' AND status = 'Active'"), "5");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE copyType IS NOT NULL AND lastResult = 'Queued Task'"),
              "31");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE taskCode = 'CAQTR' AND copyType = 'MagMedia'"), "1");

    // A filing whose every copy has its "Done" action is done; the others are not.
    RunSql("INSERT INTO STaxTaskAction (taskId, action) SELECT taskId, 'Done' FROM STaxTask WHERE taskCode = 'CADUP' "
           "AND copyType IS NOT NULL\n"
           "INSERT INTO STaxTaskAction (taskId, action) SELECT taskId, 'Done' FROM STaxTask WHERE taskCode = 'CAQTR' "
           "AND copyType = 'Client'");
    StepRun done = RunStep("VoskProcPayroll.TaxUpdateTasks", system, "TST", props);
    EXPECT_EQ(done.code, 0);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE taskCode = 'CADUP' AND status = 'Done'"), "7");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE status = 'Done'"), "7");

    // TS2's payroll is still to finish; asked, its open filings are expanded all the same.
    StepRun open = RunStep("VoskProcPayroll.TaxUpdateTasks", system, "TS2",
                           Block({{"periodEnd", "03/31/2024"},
                                  {"newTaxUpdateTasks", "1"},
                                  {"activateCompaniesWithOpenPayrolls", "1"}}));
    EXPECT_EQ(open.code, 0) << testing::PrintToString(open.Texts("error"));
    EXPECT_TRUE(Holds(open.Texts("action"), "Activating Open Tasks For Companies with Open Payrolls..."));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE co = 'TS2' AND ISNULL(copyType, '') = '' AND status = "
                        "'Active' AND remainingPayrolls = 1"),
              "2");
}

// A procedure that fails is an error line; the later ones still run, and the run says it failed.
TEST_F(TaxUpdateTasks, AFailingProcedureLeavesTheOthersToRun) {
    RunSql("DELETE FROM STaxTask\nDROP PROCEDURE dbo.KVT_CTaxFiling_Populate");
    RunSql("INSERT INTO CTaxFiling (co, taskCode, taxCode) VALUES ('TST', 'CAQTR', 'CASUI')");
    StepRun run = RunStep("VoskProcPayroll.TaxUpdateTasks", system, "TST",
                          Block({{"periodEnd", "03/31/2024"}, {"newTaxUpdateTasks", "1"}}));
    EXPECT_EQ(run.code, -1);
    ASSERT_EQ(run.Texts("error").size(), 1u);
    EXPECT_TRUE(Holds(run.Texts("error"), "KVT_CTaxFiling_Populate"));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE taskId = 'TST-CAQTR-20240331'"), "1");
}

// Two runs never overlap: a run waits while another holds the lock, then finds what the other
// left; a run that cannot have it in time changes nothing.
TEST_F(TaxUpdateTasks, ARunWaitsForTheLockAndChangesNothingWithoutIt) {
    const std::string props = Block({{"periodEnd", "03/31/2024"}});
    {
        CKVTDatabaseLockResource first("Vosk", "TaxUpdateTasks");
        ASSERT_TRUE(first.Lock(1, 5));
        StepRun waited;
        std::thread second([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            waited = RunStep("VoskProcPayroll.TaxUpdateTasks", system, "", props);
            CoUninitialize();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(Status("TST-Q1"), "Open") << "the second run waits";
        // What the first run does while it holds the lock.
        RunSql("UPDATE STaxTask SET status = 'Active' WHERE periodEnd = '2024-03-31' AND remainingPayrolls = 0");
        first.Unlock();
        second.join();
        EXPECT_EQ(waited.code, 0) << testing::PrintToString(waited.Texts("error"));
        EXPECT_TRUE(Holds(waited.Texts("info"), "0 Ready Task(s) Found"));
    }
    RunSql("UPDATE STaxTask SET status = 'Open'\n"
           "INSERT INTO SSetting (name, numberValue) VALUES ('LockRetrySeconds', 1)");
    CKVTDatabaseLockResource holder("Vosk", "TaxUpdateTasks");
    ASSERT_TRUE(holder.Lock(1, 5));
    StepRun refused = RunStep("VoskProcPayroll.TaxUpdateTasks", system, "", props);
    EXPECT_EQ(refused.code, -1);
    EXPECT_TRUE(Holds(refused.Texts("error"), "Another run holds the lock TaxUpdateTasks"));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTask WHERE status <> 'Open'"), "0");
    EXPECT_EQ(refused.Texts("item"), std::vector<std::string>{}) << "nothing read past the lock";
}

}  // namespace
