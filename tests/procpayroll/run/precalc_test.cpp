// The pre-calculation: the company's lock "Precalc"+co with its tries and the three time-out
// lines, the selection of its payroll's employees (a fan-out job's own payroll and employees),
// the pre-calculation or the labour mode, and how it ends when an employee fails.
#include <gtest/gtest.h>

#include "outside/kvtmisc/dblock.h"
#include "procpayroll/run/Precalc.h"
#include "tests/procpayroll/run/employees.h"

namespace vosk::test {
namespace {

using Texts = std::vector<std::string>;

class Precalc : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        user.Field("Text", _variant_t("Root"));
        system.Field("DSN", _variant_t("Vosk")).Child("User", user.get());
        system.Method("NumericSetting", [this](Args& a, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = settings.count(AsText(a[0])) ? settings[AsText(a[0])] : 0;
            return S_OK;
        });
        system.Method("GetEntity", [this](Args& a, VARIANT* r) {
            if (AsText(a[0]) != "VoskCompany.Company" || AsText(a[1]) != "TST") return E_INVALIDARG;
            SetObject(r, company.get());
            return S_OK;
        });
        company.Field("co", _variant_t("TST")).Field("currentCalendarId", _variant_t("C1"));
        AnswerEmployees(company, &employees);
        for (const char* id : {"A", "B", "C"}) {
            siblings.ids.push_back(id);
            employees[id] = std::make_unique<PayingEmployee>();
        }
    }
    StepRun Run(const std::string& block = "") { return RunStep("VoskProcPayroll.Precalc", system.get(), "TST", block); }

    vosk::fixtures::TestHome home;
    Fake user, system, company;
    std::map<std::string, LONG> settings;
    std::map<std::string, std::unique_ptr<PayingEmployee>> employees;
    SiblingFactory siblings;
};

// Another pre-calculation of the company holds the lock: the step tries the configured number of
// times and gives up with the three lines, before it selects anybody.
TEST_F(Precalc, WaitsForTheCompanysLockAndTimesOutWithThreeLines) {
    SiblingClass registered(siblings);
    settings["AcquireLockTimeoutTries"] = 2;
    settings["LockRetrySeconds"] = 1;
    CKVTDatabaseLockResource other("Vosk", "PrecalcTST");
    ASSERT_TRUE(other.TryAcquireLock());
    StepRun run = Run();
    EXPECT_EQ(run.hr, E_FAIL);
    EXPECT_FALSE(run.goodbye);
    EXPECT_EQ(run.Texts("action"), Texts{"Attempting to acquire lock PrecalcTST"});
    EXPECT_EQ(run.Texts("info"), Texts{"Will try 2 times, waiting 1 seconds on each attempt."});
    EXPECT_EQ(run.Texts("error"), (Texts{"Timed out waiting for Lock to be acquired on Precalc.",
                                         "Tries specified by variableName AcquireLockTimeoutTries in the SSystemVariable table.",
                                         "Try increasing the value of AcquireLockTimeoutTries in the SSystemVariable table to wait longer."}));
    EXPECT_TRUE(siblings.filters.empty());
}

// Without the setting the step says it tries 10 times. A job of the fan-out works on its own
// payroll and on its own employees of the selection, in pre-calculation mode, and ends well.
TEST_F(Precalc, AFanOutJobPrecalculatesItsOwnEmployeesOfItsOwnPayroll) {
    SiblingClass registered(siblings);
    StepRun run = Run(Block({{"BatchMode", "1"}, {"CalendarId", "C2"}, {"Emp0", "C"}, {"Emp1", "B"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0);
    Texts info = run.Texts("info");
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[0], "Unable to find variableName AcquireLockTimeoutTries in SSystemVariables, using default value 10");
    EXPECT_EQ(info[1], "Will try 10 times, waiting 60 seconds on each attempt.");
    EXPECT_EQ(info[2], std::string(CPrecalc::SelectionFilter("C2", false)));
    EXPECT_EQ(info[3], "2 employees found");
    EXPECT_EQ(run.Texts("action"), (Texts{"Attempting to acquire lock PrecalcTST", "PrecalcTST lock acquired."}));
    EXPECT_EQ(run.Texts("item"), (Texts{"Name B (B)", "Name C (C)"}));
    EXPECT_EQ(siblings.filters, Texts{std::string(CPrecalc::SelectionFilter("C2", false))});
    EXPECT_EQ(employees["A"]->calculated.load(), 0);
    for (const char* id : {"B", "C"}) {
        EXPECT_EQ(employees[id]->calculated.load(), 1);
        EXPECT_EQ(employees[id]->saved.load(), 1);
        EXPECT_EQ(employees[id]->mode, "2");
    }
    // The lock is let go at the end.
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM DBLocks"), "0");

    // A job of its own pre-calculates every employee of the company's current payroll.
    run = Run();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(siblings.filters.back(), std::string(CPrecalc::SelectionFilter("C1", false)));
    EXPECT_EQ(employees["A"]->calculated.load(), 1);
}

// Labour mode: each paycheck of the collection builds its labour distribution; nothing is
// calculated.
TEST_F(Precalc, LabourModeBuildsEachPaychecksLabourDistribution) {
    SiblingClass registered(siblings);
    siblings.ids = {"A"};
    Fake checks[3];
    int built = 0;
    employees["A"]->entries.Clear();
    for (Fake& check : checks) {
        check.Method("PrecalcLabor", [&](Args&, VARIANT*) {
            ++built;
            return S_OK;
        });
        employees["A"]->entries.Add(check);
    }
    StepRun run = Run(Block({{"Labor", "1"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(built, 3);
    EXPECT_EQ(employees["A"]->calculated.load(), 0);
    EXPECT_EQ(employees["A"]->saved.load(), 0);
    EXPECT_EQ(siblings.filters, Texts{std::string(CPrecalc::SelectionFilter("C1", true))});
}

// A calculation that fails ends the step with that failure: the employees before it keep their
// pre-calculated checks, those after it are not reached. An error only written through the holder
// lets the run go on to the end, and then fails it.
TEST_F(Precalc, HowAFailingEmployeeEndsTheRun) {
    SiblingClass registered(siblings);
    employees["B"]->onCalculate = [](IDispatch*) { return E_NOTIMPL; };
    StepRun run = Run();
    EXPECT_EQ(run.hr, E_NOTIMPL);
    EXPECT_FALSE(run.goodbye);
    EXPECT_EQ(run.Texts("error"), Texts{"Calculate failed"});
    EXPECT_EQ(employees["A"]->saved.load(), 1);
    EXPECT_EQ(employees["C"]->calculated.load(), 0);

    employees["B"]->onCalculate = [](IDispatch* progress) {
        vosk::procpayroll::Call(progress, "AddError", {vosk::procpayroll::Var("No tax table")});
        return S_OK;
    };
    run = Run();
    EXPECT_EQ(run.hr, E_FAIL);
    EXPECT_FALSE(run.goodbye);
    EXPECT_EQ(run.Texts("error"), Texts{"No tax table"});
    EXPECT_EQ(employees["C"]->saved.load(), 1);
}

// Without its company the step has done nothing, and the job fails.
TEST_F(Precalc, NoCompanyFailsTheJob) {
    StepRun run = RunStep("VoskProcPayroll.Precalc", system.get(), "XYZ", "");
    EXPECT_EQ(run.Texts("error"), Texts{"Failed to retrieve company."});
    EXPECT_EQ(run.hr, E_FAIL);
    EXPECT_FALSE(run.goodbye);
}

}  // namespace
}  // namespace vosk::test
