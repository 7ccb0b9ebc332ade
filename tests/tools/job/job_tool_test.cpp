// vosk-job as its users run it: usage, a step that finishes, a step that refuses, a job of the
// database, and the calculation step reaching the real employee server.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <regex>

#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/run.h"

namespace vosk::test {
namespace {

class JobTool : public ::testing::Test {
protected:
    void SetUp() override {
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::AddSmallCompany();
        for (const char* server : {VOSK_PROCPAYROLL_PATH, VOSK_EMPLOYEE_PATH}) {
            RunResult reg = RunProgram(VOSK_REGSVR_PATH, {server}, home.path() + "/regsvr.out");
            ASSERT_EQ(reg.status, 0) << reg.output;
        }
    }
    RunResult Job(const std::vector<std::string>& args) {
        return RunProgram(VOSK_JOB_PATH, args, home.path() + "/job.out", EnvironmentWithHome(home.path()));
    }
    vosk::fixtures::TestHome home;
};

TEST_F(JobTool, Usage) {
    RunResult help = Job({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: vosk-job", 0), 0u) << help.output;
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "a step's ProgID or a job identifier is required"},
        {{"--loud", "VoskProcPayroll.CalcGL"}, "unknown option --loud"},
        {{"VoskProcPayroll.CalcGL", "CalendarId"}, "expected key=value, got CalendarId"},
        {{"co=TST"}, "the first argument must be a ProgID or a job identifier"},
    };
    for (const auto& c : cases) {
        RunResult r = Job(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST_F(JobTool, FinishedStepExitsZeroAndIsRecorded) {
    RunResult r = Job({"VoskProcPayroll.GenLaborDist", "co=TST"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d title +GenLaborDist\n)")))
        << r.output;
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT state FROM SJob WHERE jobClass = 'VoskProcPayroll.GenLaborDist'"),
              "complete");
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM SJobLog"), "2");  // title, result
}

// --edit answers a step's property dialog with OK and prints the block it gives back; the block's
// other keys stay. A step without a dialog fails.
TEST_F(JobTool, EditOpensAStepsPropertyDialog) {
    RunResult r = Job({"VoskProcPayroll.TipAllocation", "CalendarId=C1", "Level=Calculated", "--edit", "Rate=0.1"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "CalendarId=C1&Level=Calculated&Rate=0.1&RecalcVoids=0&AllocationMethod=0\n");
    r = Job({"VoskProcPayroll.TipAllocation", "CalendarId=C1", "--edit", "Colour=red"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("The tip allocation properties have no Colour."), std::string::npos) << r.output;
    r = Job({"VoskProcPayroll.CalcGL", "--edit", "x=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("VoskProcPayroll.CalcGL has no property dialog"), std::string::npos) << r.output;
}

TEST_F(JobTool, RefusalWithoutResultFails) {
    RunResult r = Job({"VoskProcPayroll.CalcGL", "co=TST"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("error   CalendarId is EMPTY!"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vosk-job: The step ended without a result"), std::string::npos) << r.output;
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT state FROM SJob"), "failed");

    // A class the server carries a script of but does not make.
    r = Job({"VoskProcPayroll.TaxForm1099M", "co=TST"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("The step VoskProcPayroll.TaxForm1099M cannot be created"), std::string::npos) << r.output;
}

TEST_F(JobTool, RunsAJobOfTheDatabase) {
    vosk::fixtures::RunSql(
        "INSERT INTO SJob (job, co, jobClass, state, properties) VALUES ('0f8fad5b-d9cb-469f-a165-70867728950e', "
        "'TST', 'VoskProcPayroll.CalcGL', 'request', 'CalendarId=TST-2024-02')");
    RunResult r = Job({"{0F8FAD5B-D9CB-469F-A165-70867728950E}"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("CalcGL Completed"), std::string::npos) << r.output;
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT state FROM SJob"), "complete");
    EXPECT_EQ(Job({"0f8fad5b-d9cb-469f-a165-70867728950e", "x=1"}).status, 2);
}

TEST_F(JobTool, CalculationReachesTheEmployeeServer) {
    RunResult r = Job({"VoskProcPayroll.PaycheckCalc", "co=TST", "CalendarId=TST-2024-02", "emps=100"});
    EXPECT_NE(r.output.find("item    100"), std::string::npos) << r.output;
    // The employee's paycheck collection decides: a calculation it cannot do yet is logged for the
    // employee and fails the job; one it does finishes it.
    bool failed = r.output.find("error   Error calculating 100") != std::string::npos;
    EXPECT_EQ(r.status, failed ? 1 : 0) << r.output;
    EXPECT_EQ(r.output.find("Company number not specified or not found"), std::string::npos) << r.output;
}


// The payroll properties edited without a screen: the values after --edit are set as the dialog
// sets them, the block is printed, and the company keeps the flag word (Regular Rate of Pay: 4).
// A value the dialog does not offer is refused with the reason, and nothing changes.
TEST_F(JobTool, EditsThePayrollPropertiesWithoutAScreen) {
    vosk::fixtures::RunSql("UPDATE CEarn SET earnType = 'OT' WHERE co = 'TST' AND ecode = 'OT'");
    RunResult r = Job({"VoskProcPayroll.ProcessBatches", "co=TST", "CalendarId=TST-2024-02", "--edit", "EnableRROP=1",
                       "SelectedOvertimes=OT"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("CalendarId=TST-2024-02&CheckNumberSortOrder=&SuppressWorkersCompWarning=0&"
                            "SuppressTaxMissingWarning=0&EnableRROP=1&OTPremiumEarnCode=&SelectedOvertimes=OT,&"
                            "SelectedDoubleTimes=&ReportPrinter=Fake"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT payrollFlags FROM Company WHERE co = 'TST'"), "4");

    r = Job({"VoskProcPayroll.ProcessBatches", "co=TST", "--edit", "SelectedOvertimes=REG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("'REG' is no overtime earning code of the company"), std::string::npos) << r.output;
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT payrollFlags FROM Company WHERE co = 'TST'"), "4");

    r = Job({"VoskProcPayroll.CalcGL", "co=TST", "--edit", "x=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("VoskProcPayroll.CalcGL has no property dialog"), std::string::npos) << r.output;
    EXPECT_EQ(Job({"VoskProcPayroll.ProcessBatches", "co=TST", "--edit"}).status, 2);
}

// The batch calculation on the real components: the employee server lists the company's employee
// with a pay entry in a submitted batch, one ProcessBatch job is queued for it, the entry holds the
// calculation lock until the clean-up ends it.
TEST_F(JobTool, BatchCalculationOnTheRealComponents) {
    vosk::fixtures::RunSql(
        "INSERT INTO EPayEntry (co, id, calendarId, batch, checkDate, calcFlag) "
        "VALUES ('TST', '100', 'TST-2024-02', 'VM1', '2024-01-19', 'U') "
        "UPDATE CCalendarDetail SET status = 'Submitted' WHERE calendarId = 'TST-2024-02' AND batch = 'VM1'");
    RunResult r = Job({"VoskProcPayroll.ProcessBatches", "co=TST", "CalendarId=TST-2024-02"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("1 employees in 1 jobs"), std::string::npos) << r.output;
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT calcLock FROM CCalendar WHERE calendarId = 'TST-2024-02'"), "1");
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT CONVERT(varchar(200), properties) FROM SJob WHERE jobClass = 'ProcessBatch'"),
              "CalendarId=TST-2024-02&Emp0=100");

    std::string child = vosk::fixtures::QueryText("SELECT CONVERT(varchar(40), job) FROM SJob WHERE jobClass = 'ProcessBatch'");
    r = Job({child});
    EXPECT_NE(r.output.find("item    100"), std::string::npos) << r.output;

    r = Job({"VoskProcPayroll.PostCalc", "co=TST", "CalendarId=TST-2024-02"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT calcLock FROM CCalendar WHERE calendarId = 'TST-2024-02'"), "0");
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM DBLocks WHERE lockName = 'PaycheckCalc-SyncDown'"), "0");
}

}  // namespace
}  // namespace vosk::test
