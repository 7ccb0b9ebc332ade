// The checks around a payroll run against stand-in system, company and calendar objects and the
// home's real database: the SQL verification tests (their outcome by rows and severity, their
// placeholders, their read-only guard), the pre-process verification with its records in the job
// and the calendar, the post-process look at the run's jobs, and the SQL processing objects of a
// payroll hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/SqlTests.h"
#include "tests/fixtures/server.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Lines = std::vector<std::string>;

constexpr double k15Mar2024 = 45366.0;  // 2024-03-15, a Friday in the first quarter
constexpr double k08Mar2024 = 45359.0;
constexpr double k31Dec1994 = 34699.0;

_variant_t D(double d) { return _variant_t(d, VT_DATE); }
_variant_t L(LONG n) { return _variant_t(n); }
_variant_t T(const char* s) { return _variant_t(s); }

// Every line of a run as "kind: text", titles, actions and results left out unless asked for.
Lines Log(const StepRun& run, bool withActions = false) {
    Lines out;
    for (const auto& e : run.events) {
        if (e.kind == "title" || e.kind == "result" || (!withActions && e.kind == "action")) continue;
        out.push_back(e.kind + ": " + e.text);
    }
    return out;
}

// Runs a step for a job that has a row of its own in the job table.
StepRun RunJob(const char* progId, IDispatch* system, const std::string& co, const std::string& block,
               const std::string& jobId) {
    StepRun run;
    IKVTProcessor* processor = CreateProcessor(progId);
    if (!processor) return run;
    IKVTSJob* job = vosk::jobs::NewJob(co, block, jobId);
    vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
    run.hr = processor->Process(system, job, static_cast<IKVTProgress*>(progress));
    run.events = progress->Events();
    run.goodbye = progress->HasGoodbye();
    run.code = progress->GoodbyeCode();
    run.max = progress->MaxValue();
    progress->Release();
    job->Release();
    processor->Release();
    return run;
}

// The system, company TST and its calendar entry C1 (check date 15 March 2024, period 1 to 14
// March, process 2024031501).
class VerifyWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        user.Field("Text", T("Root"));
        system.Field("DSN", T("Vosk")).Child("User", user.get()).Child("VerificationTests", systemTests.get());
        system.Method("GetEntity", [this](Args& a, VARIANT* r) {
            std::string progId = AsText(a[0]), key = AsText(a[1]);
            if (progId == "VoskCompany.Company" && key == "TST" && companyLoads) return SetObject(r, company.get()), S_OK;
            if (progId == "VoskSystem.SPayrollRunTypes") return SetObject(r, key == "BLK" ? blocking.get() : unknownType.get()), S_OK;
            return E_INVALIDARG;
        });
        blocking.Field("IsNewObject", L(0)).Field("blockVerification", L(1));
        unknownType.Field("IsNewObject", L(1)).Field("blockVerification", L(0));

        entry.Field("calendarId", T("C1")).Field("checkDate", D(k15Mar2024)).Field("processNumber", L(2024031501));
        entry.Field("periodBegin", D(k15Mar2024 - 14)).Field("periodEnd", D(k15Mar2024 - 1)).Field("runType", T(""));
        entry.Method("PayrollDetails", [this](Args&, VARIANT* r) {
            if (!detailsLoad) return E_FAIL;
            return SetObject(r, details.get()), S_OK;
        });
        entry.Method("GetEntity", [this](Args& a, VARIANT* r) {
            if (AsText(a[0]) != "VoskCompany.CCalendarVerify") return E_INVALIDARG;
            verifyKey = AsText(a[1]);
            return SetObject(r, verify.get()), S_OK;
        });
        for (const char* f : {"co", "job", "calendarId", "guidfield", "result", "resultText"}) verify.Field(f, T(""));
        verify.Field("resultNumber", L(0)).Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
        calendars.Add(entry);

        company.Field("co", T("TST")).Field("verifyPayroll", L(1)).Child("VerificationTests", companyTests.get());
        company.Child("Services", services.get()).Child("EarningCodes", earnings.get()).Child("Calendars", calendars.get());
        company.Method("GetEntity", [this](Args& a, VARIANT* r) {
            if (AsText(a[0]) == "VoskCompany.CCalendar" && AsText(a[1]) == "C1") return SetObject(r, entry.get()), S_OK;
            return E_INVALIDARG;
        });
    }

    Fake& Own() {
        owned.push_back(std::make_unique<Fake>());
        return *owned.back();
    }
    // A SQL verification test in `list`, run on both runs and not suppressed.
    Fake& AddTest(FakeCollection& list, LONG number, const char* sql, LONG rowsExpected, LONG severity,
                  const char* failText = "", const char* passText = "") {
        Fake& t = Own();
        t.Field("description", T("test")).Field("sqlText", T(sql)).Field("firstRun", L(1)).Field("secondRun", L(1));
        t.Field("suppressed", L(0)).Field("severity", L(severity)).Field("rowsExpected", L(rowsExpected));
        t.Field("testNumber", L(number)).Field("passText", T(passText)).Field("failText", T(failText));
        list.Add(t);
        return t;
    }
    void AddEarning(const char* code, LONG worked, const char* type) {
        Fake& e = Own();
        e.Field("code", T(code)).Field("workedHours", L(worked)).Field("type", T(type));
        earnings.Add(e);
    }
    void AddLine(const char* det, const char* code, double hours) {
        Fake& l = Own();
        l.Field("det", T(det)).Field("code", T(code)).Field("hours", _variant_t(hours));
        details.Add(l);
    }

    vosk::fixtures::TestHome home;
    Fake user, system, company, entry, verify, blocking, unknownType;
    FakeCollection systemTests, companyTests, services{"serviceCode"}, earnings{"code"}, details, calendars{"calendarId"};
    std::vector<std::unique_ptr<Fake>> owned;
    std::string verifyKey;
    bool companyLoads = true, detailsLoad = true;
};

// ------------------------------------------------------------------------------ the test runner

class SqlTestRunner : public VerifyWorld {
protected:
    struct Outcome {
        HRESULT hr;
        Lines lines;
    };
    Outcome RunTest(const char* sql, LONG rowsExpected, LONG severity, const char* passText, const char* failText) {
        vosk::procpayroll::SqlVerificationTest test;
        test.sql = sql;
        test.rowsExpected = rowsExpected;
        test.severity = severity;
        test.passText = passText;
        test.failText = failText;
        vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
        Outcome out;
        out.hr = vosk::procpayroll::RunSqlVerificationTest(system.get(), company.get(), entry.get(), test,
                                                           static_cast<IKVTProgress*>(progress));
        StepRun run;
        run.events = progress->Events();
        out.lines = Log(run);
        progress->Release();
        return out;
    }
};

constexpr const char* kThreeRows = "SELECT code FROM (VALUES ('A'), ('B'), ('C')) AS v (code)";
constexpr const char* kNoRows = "SELECT code FROM (VALUES ('A')) AS v (code) WHERE code = 'Z'";

TEST_F(SqlTestRunner, OutcomeFollowsRowsExpectedAndSeverity) {
    struct Case {
        const char* name;
        const char* sql;
        LONG rowsExpected, severity;
        const char* passText;
        const char* failText;
        HRESULT hr;
        Lines lines;
    } const cases[] = {
        {"rows fail, severity 2", kThreeRows, 0, 2, "", "bad [code]", E_FAIL,
         {"item: Total Records 3", "error: Test FAILED", "error: bad A\nbad B\nbad C\n"}},
        {"rows fail, severity 1", kThreeRows, 0, 1, "", "bad [code]", E_FAIL,
         {"item: Total Records 3", "error: Test FAILED (Will not hold up payroll).", "error: bad A\nbad B\nbad C\n"}},
        {"rows fail, informational", kThreeRows, 0, 0, "", "bad [code]", S_OK,
         {"item: Total Records 3", "item: Test FAILED (Informational Error Only)", "item: bad A\nbad B\nbad C\n"}},
        {"a placeholder in another letter case stays, collected once", kThreeRows, 0, 2, "", "bad [CODE]", E_FAIL,
         {"item: Total Records 3", "error: Test FAILED", "error: bad [CODE]\n"}},
        {"rows pass, informational, pass text without placeholders", kThreeRows, 1, 0, "all good", "", S_OK,
         {"item: Total Records 3", "item: all good\n"}},
        {"rows pass, severity 2", kThreeRows, 1, 2, "ok [code]", "", S_OK, {"item: Total Records 3"}},
        {"rows pass, flag below 0", kThreeRows, -1, 2, "", "", S_OK, {"item: Total Records 3"}},
        {"no rows pass, informational", kNoRows, 0, 0, "fine", "", S_OK,
         {"item: Test Passes - No results Returned", "item: fine"}},
        {"no rows pass, severity 2", kNoRows, 0, 2, "fine", "", S_OK, {}},
        {"no rows fail, severity 1, no fail text: no period", kNoRows, 1, 1, "", "", E_FAIL,
         {"error: Test FAILED - No Results Returned"}},
        {"no rows fail, severity 1, fail text: period", kNoRows, 1, 1, "", "missing [code]", E_FAIL,
         {"error: Test FAILED - No Results Returned.", "error: missing [code]\n"}},
        {"no rows fail, severity 2", kNoRows, 1, 2, "", "missing", E_FAIL,
         {"error: Test FAILED - No Results Returned", "error: missing\n"}},
        {"no rows fail, informational", kNoRows, 1, 0, "", "missing", S_OK,
         {"item: Test FAILED - No Results Returned", "item: missing\n"}},
        {"no rows fail, informational, no fail text", kNoRows, 1, 0, "", "", S_OK,
         {"item: Test FAILED - No Results Returned"}},
        {"no rows, flag below 0: silent failure", kNoRows, -1, 2, "", "missing", E_FAIL, {}},
        {"lower-case select is a query", "select 1 AS one", 1, 2, "", "", S_OK, {"item: Total Records 1"}},
        {"blanks before SELECT: refused", " SELECT 1 AS one", 1, 0, "", "", E_FAIL, {}},
        {"SELECT ... INTO: refused", "SELECT code INTO #copy FROM (VALUES ('A')) AS v (code)", 1, 0, "", "", E_FAIL, {}},
        {"invalid SQL", "SELECT nothing FROM NoSuchTable", 0, 2, "", "", E_FAIL,
         {"warning: Warning: The SQL for this test is invalid!", "warning: SQL for the test follows:",
          "warning: SELECT nothing FROM NoSuchTable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome out = RunTest(c.sql, c.rowsExpected, c.severity, c.passText, c.failText);
        EXPECT_EQ(out.hr, c.hr);
        EXPECT_EQ(out.lines, c.lines);
    }
}

// The guard is the connection: a query followed by a change runs read-only, so the change is
// refused, nothing is deleted and the test fails with its SQL written out.
TEST_F(SqlTestRunner, AQueryFollowedByAChangeChangesNothingAndFails) {
    RunSql("INSERT INTO EInfo (co, ID, lastname) VALUES ('TST', 'E1', 'Kept')");
    Outcome out = RunTest("SELECT 1; DELETE FROM EInfo", 0, 2, "", "");
    EXPECT_EQ(out.hr, E_FAIL);
    EXPECT_EQ(out.lines, (Lines{"warning: Warning: The SQL for this test is invalid!",
                                "warning: SQL for the test follows:", "warning: SELECT 1; DELETE FROM EInfo"}));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EInfo WHERE co = 'TST' AND ID = 'E1'"), "1");
}

TEST_F(SqlTestRunner, PlaceholdersTakeThePayrollsValues) {
    company.Field("co", T("O'K"));
    CString sql =
        "SELECT [paramBeginDate], [paramEndDate], [paramCheckDateStart], [paramCheckDateEnd], [paramYear], "
        "[paramMonth], [paramComp], co=[paramCo], [paramProcess], [paramCalendarId], [paramQuarterBegin], "
        "[paramQuarterEnd], [paramCheckDate], [paramQuarter]";
    ASSERT_TRUE(vosk::procpayroll::SubstituteTestParams(company.get(), entry.get(), sql));
    EXPECT_EQ(std::string(static_cast<const char*>(sql)),
              "SELECT '03/15/2024', '03/15/2024', '03/15/2024', '03/15/2024', 2024, 03, 'O''K', co='O''K', "
              "2024031501, 'C1', '01/01/2024', '03/31/2024', [paramCheckDate], [paramQuarter]");

    CString refused = "DELETE FROM EInfo WHERE co = [paramCo]";
    EXPECT_FALSE(vosk::procpayroll::SubstituteTestParams(company.get(), entry.get(), refused));
    EXPECT_EQ(std::string(static_cast<const char*>(refused)), "DELETE FROM EInfo WHERE co = [paramCo]");
}

// ------------------------------------------------------------------------------ pre-process verification

class PreVerify : public VerifyWorld {
protected:
    static constexpr const char* kJob = "7D0B6C1E-1111-4A5B-9C8D-000000000073";
    void SetUp() override {
        VerifyWorld::SetUp();
        RunSql(std::string("INSERT INTO SJob (job, co, jobClass, state, properties) VALUES ('") + kJob +
               "', 'TST', 'PreProcessVerify', 'running', '')");
    }
    // One run of the job as the job system runs it again: with the block its row holds.
    StepRun Run() {
        return RunJob("VoskProcPayroll.PreProcessVerify", system.get(), "TST", Stored().empty() ? Block({{"CalendarId", "C1"}}) : Stored(), kJob);
    }
    static std::string Stored() {
        return QueryText(std::string("SELECT CONVERT(varchar(4000), properties) FROM SJob WHERE job = '") + kJob + "'");
    }
    static std::string StoredValue(const char* key) {
        CPropertiesBlock block(Stored().c_str(), 10, 0, 1);
        return static_cast<const char*>(block.GetValue(key));
    }
    static bool Has(const Lines& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

constexpr const char* kFinalError =
    "error: The payroll failed one or more pre process verification tests and must be addressed before processing "
    "can continue.";

TEST_F(PreVerify, AThirdRunCountsItsAttemptsAndASeverityTwoFailureHoldsThePayrollUp) {
    AddTest(systemTests, 7, "SELECT 'x' AS code", 0, 2, "found [code]");
    AddTest(companyTests, 8, "SELECT 'y' AS code WHERE 1 = 0", 0, 2);  // passes
    StepRun first = Run();
    EXPECT_FALSE(Has(Log(first), "item: Attempt Number 0"));
    EXPECT_EQ(StoredValue("Attempts"), "1");
    Run();
    StepRun third = Run();
    ASSERT_EQ(third.hr, S_OK);
    EXPECT_TRUE(third.goodbye);
    EXPECT_EQ(third.code, 0);  // a failed verification is recorded, not a failed job
    Lines log = Log(third);
    EXPECT_EQ(log.front(), "item: Attempt Number 2");
    EXPECT_TRUE(Has(log, "item: Executing System Test 7\ntest"));
    EXPECT_TRUE(Has(log, "item: Executing Company Test 8\ntest"));
    EXPECT_TRUE(Has(log, "error: found x\n"));
    EXPECT_EQ(log.back(), kFinalError);
    EXPECT_EQ(StoredValue("Attempts"), "3");
    EXPECT_EQ(StoredValue("Failed"), "1");
    EXPECT_EQ(StoredValue("CalendarId"), "C1");
    EXPECT_EQ(verifyKey, kJob);
    EXPECT_EQ(verify.Text("result"), "Error");
    EXPECT_EQ(verify.Text("resultNumber"), "1");
    EXPECT_EQ(verify.Text("resultText"), "Root");
    EXPECT_EQ(verify.Text("co"), "TST");
    EXPECT_EQ(verify.Text("calendarId"), "C1");
    EXPECT_EQ(verify.Text("guidfield"), kJob);
    EXPECT_EQ(verify.CallCount("SaveChanges"), 3);
    EXPECT_EQ(third.max, 3);  // the system test and the two built-in checks
}

TEST_F(PreVerify, OutcomesBySeverityAndFlags) {
    struct Case {
        const char* name;
        LONG severity;
        LONG firstRun, suppressed;
        const char* failed;
        const char* result;
        bool finalError;
    } const cases[] = {
        {"severity 1 fails without holding up", 1, 1, 0, "0", "Error", true},
        {"severity 0 counts as a pass", 0, 1, 0, "0", "Pass", false},
        {"a test not on its first run is skipped", 2, 0, 0, "0", "Pass", false},
        {"a suppressed test is skipped", 2, 1, 1, "0", "Pass", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(std::string("UPDATE SJob SET properties = '' WHERE job = '") + kJob + "'");
        systemTests.Clear();
        Fake& t = AddTest(systemTests, 1, "SELECT 1 AS one", 0, c.severity);
        t.Field("firstRun", L(c.firstRun)).Field("suppressed", L(c.suppressed));
        verify.Field("result", T("")).Field("resultNumber", L(0)).Field("resultText", T(""));
        StepRun run = Run();
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(StoredValue("Failed"), c.failed);
        EXPECT_EQ(verify.Text("result"), c.result);
        EXPECT_EQ(verify.Text("resultNumber"), c.result == std::string("Error") ? "1" : "0");
        EXPECT_EQ(Has(Log(run), kFinalError), c.finalError);
        EXPECT_EQ(Has(Log(run), "item: Executing System Test 1\ntest"), c.firstRun == 1 && c.suppressed == 0);
    }
}

TEST_F(PreVerify, ACompanyNotToBeVerifiedRecordsNothing) {
    struct Case {
        const char* name;
        LONG verifyFlag;
        const char* runType;
        Lines expected;  // the lines after the built-in checks
        bool testsRun;
    } const cases[] = {
        {"company not verified", 0, "",
         {"item: Skipping Payroll Verification Tests as Company is not configured to be verified."}, false},
        {"run type blocks verification", 1, "BLK",
         {"item: Payroll verification blocked due to run types.",
          "item: Skipping Payroll Verification Tests as Company is not configured to be verified."},
         false},
        {"run type unknown: verified as without one", 1, "NOPE",
         {"warning: Failed to determine payroll run type.", "item: Executing System Test 1\ntest"}, true},
    };
    AddTest(systemTests, 1, "SELECT 1 AS one WHERE 1 = 0", 0, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(std::string("UPDATE SJob SET properties = '' WHERE job = '") + kJob + "'");
        company.Field("verifyPayroll", L(c.verifyFlag));
        entry.Field("runType", T(c.runType));
        int saves = verify.CallCount("SaveChanges");
        StepRun run = Run();
        EXPECT_EQ(run.code, 0);
        Lines log = Log(run, true);
        auto at = std::find(log.begin(), log.end(), "action: Verifying deductions override setup");
        ASSERT_NE(at, log.end());
        Lines after(at + 1, log.end());
        EXPECT_EQ(after, c.expected);
        EXPECT_EQ(Stored().empty(), !c.testsRun);
        EXPECT_EQ(verify.CallCount("SaveChanges") - saves, c.testsRun ? 1 : 0);
    }
}

TEST_F(PreVerify, TipAllocationCheck) {
    struct Case {
        const char* name;
        double workedHours;   // one line of a worked-hours code over the 14 days of the period
        const char* tipType;  // the type of the second line's code ("" for an ordinary earning)
        const char* level;    // the TipAlloc service's level; nullptr: no service
        const char* properties;
        Lines warnings;
    } const cases[] = {
        {"80 a day, tips, no service", 80.0 * 14, "Cash Tips", nullptr, "",
         {"Over 80 hours worked per day and tip earnings paid, but Tip Allocation service not setup.",
          "This company probably needs the Tip Allocation service enabled."}},
        {"just under 80 a day", 80.0 * 14 - 0.5, "Charged Tips", nullptr, "", {}},
        {"80 a day without tips", 80.0 * 14, "", nullptr, "", {}},
        {"200 in the period, worked hours method", 200.0, "MemoGrsRecpt", "Calculated", "",
         {"Over 200 hours worked in pay period, but Tip Allocation service using worked hours method.",
          "The Tip Allocation service should be changed to use the Gross Receipts method."}},
        {"200 in the period, gross receipts method", 200.0, "Cash Tips", "Calculated", "AllocationMethod=1", {}},
        {"under 200 in the period", 199.5, "Cash Tips", "Calculated", "", {}},
    };
    AddEarning("REG", 1, "Regular");
    AddEarning("TIP", 0, "Cash Tips");
    AddEarning("TIPC", 0, "Charged Tips");
    AddEarning("GRS", 0, "MemoGrsRecpt");
    AddEarning("BON", 0, "Bonus");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        details.Clear();
        services.Clear();
        AddLine("E", "REG", c.workedHours);
        std::string type = c.tipType;
        AddLine("E", type == "Cash Tips" ? "TIP" : type == "Charged Tips" ? "TIPC" : type == "MemoGrsRecpt" ? "GRS" : "BON", 10);
        AddLine("E", "UNKNOWN", 500);  // not among the company's codes: passed over
        AddLine("D", "REG", 500);      // not an earning
        if (c.level) {
            Fake& s = Own();
            s.Field("serviceCode", T("TipAlloc")).Field("Level", T(c.level)).Field("Properties", T(c.properties));
            services.Add(s);
        }
        StepRun run = Run();
        EXPECT_EQ(run.Texts("warning"), c.warnings);
        char total[64];
        std::snprintf(total, sizeof total, "Total hours in period: %.2f", c.workedHours);
        EXPECT_TRUE(Has(run.Texts("info"), total));
        EXPECT_TRUE(Has(run.Texts("info"), *c.tipType ? "Tip earnings paid this period" : "Tip earnings not paid this period"));
    }
}

TEST_F(PreVerify, AFailedReadOfTheDetailLinesIsFatalToTheBuiltInChecks) {
    detailsLoad = false;
    StepRun run = Run();
    Lines log = Log(run, true);
    EXPECT_TRUE(Has(log, "error: Can't get total hours worked in period"));
    EXPECT_TRUE(Has(log, "error: Test returned fatal error"));
    EXPECT_FALSE(Has(log, "action: Verifying deductions override setup"));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(StoredValue("Attempts"), "1");  // the SQL tests still ran and were recorded
}

TEST_F(PreVerify, DeductionOverridesWarnAboutOlderDownstreamSites) {
    RunSql(R"(INSERT INTO SSyncDbInfo (serverId, description, upstream) VALUES ('S1', 'Branch', 0), ('S2', 'Head', 1), ('S3', 'New branch', 0)
INSERT INTO SSyncDbDetail (ServerId, co, productVersion) VALUES ('S1', 'TST', '3.5.12.0'), ('S2', 'TST', '3.0.0.0'), ('S3', 'TST', '3.10.0.0')
INSERT INTO CDed (co, dcode) VALUES ('TST', 'MED'))");
    const std::string warning =
        "Deduction overrides in use and company synced to downstream site Branch running version 3.5.12.0 - calculated "
        "values may differ from downstream site!";
    EXPECT_EQ(Run().Texts("warning"), Lines{});  // no override locks in use
    RunSql("UPDATE CDed SET disallowOverrideAnnualMaximum = 1 WHERE co = 'TST'");
    EXPECT_EQ(Run().Texts("warning"), Lines{warning});
}

// The step's version comparison and the schema's dbo.KVT_CompareRev answer every pair alike,
// each as stated here: parts compared as numbers, a missing or empty part 0, leading zeros
// ignored, every part of a long text counted. The server back end runs no function of the
// schema (the step compares by itself there for that reason), so there only the step's answers
// are held to the table.
TEST_F(PreVerify, TheStepAndTheSchemaCompareVersionsByOneRule) {
    const struct {
        const char* first;
        const char* second;
        int answer;
    } kPairs[] = {
        {"3.10", "3.9", 1},
        {"3.9", "3.10", -1},
        {"3.5.12.0", "3.6.0.0", -1},
        {"3.10.0.0", "3.6.0.0", 1},
        {"3.6", "3.6.0.0", 0},
        {"3.6.0.1", "3.6", 1},
        {"", "0", 0},
        {"", "0.0.1", -1},
        {"10", "9.99.99", 1},
        {"3..1", "3.0.1", 0},
        {"03.6", "3.6", 0},
        {"1.1.1.1.1.1.1.1.2", "1.1.1.1.1.1.1.1.1", 1},
        {"4294967296.0", "4294967295.9", 1},
    };
    auto sign = [](int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; };
    for (const auto& p : kPairs) {
        SCOPED_TRACE(std::string(p.first) + " against " + p.second);
        EXPECT_EQ(sign(vosk::procpayroll::CompareVersions(p.first, p.second)), p.answer);
        if (vosk::fixtures::ServerBackend()) continue;
        EXPECT_EQ(QueryText(std::string("SELECT dbo.KVT_CompareRev('") + p.first + "', '" + p.second + "')"),
                  std::to_string(p.answer));
    }
}

TEST_F(PreVerify, ACompanyOrEntryThatCannotBeLoadedFailsTheStep) {
    StepRun noEntry = RunJob("VoskProcPayroll.PreProcessVerify", system.get(), "TST", Block({{"CalendarId", "C9"}}), kJob);
    EXPECT_EQ(noEntry.Texts("error"), Lines{"Can't load calendar"});
    EXPECT_EQ(noEntry.code, -1);
    companyLoads = false;
    StepRun noCompany = Run();
    EXPECT_EQ(noCompany.Texts("error"), Lines{"Can't load company"});
    EXPECT_EQ(noCompany.code, -1);
    EXPECT_EQ(Stored(), "");
}

// ------------------------------------------------------------------------------ post-process verification

TEST_F(VerifyWorld, PostVerificationWarnsAboutJobsOutOfOrder) {
    const std::string top = "00000000-0000-4000-8000-000000000001";
    auto job = [&](const char* id, const char* jobClass, const char* state, const char* start, const char* complete) {
        RunSql(std::string("INSERT INTO SJob (job, co, jobClass, state, topCreator, startTime, completeTime) VALUES ('") +
               id + "', 'TST', '" + jobClass + "', '" + state + "', '" + top + "', " + start + ", " + complete + ")");
    };
    RunSql("INSERT INTO SJob (job, co, jobClass, state) VALUES ('" + top + "', 'TST', 'PayrollProcess', 'complete')");
    job("00000000-0000-4000-8000-000000000010", "PaycheckCalc", "complete", "'2024-03-15 10:00'", "'2024-03-15 10:30'");
    job("00000000-0000-4000-8000-000000000011", "CalcGL", "complete", "'2024-03-15 10:20'", "'2024-03-15 10:40'");
    job("00000000-0000-4000-8000-000000000012", "GenBilling", "active", "NULL", "NULL");
    job("00000000-0000-4000-8000-000000000013", "PayrollFinish", "running", "'2024-03-15 11:00'", "NULL");
    job("00000000-0000-4000-8000-000000000014", "CreateChecks", "active", "NULL", "NULL");
    job("00000000-0000-4000-8000-000000000015", "SQLProc", "ready", "NULL", "NULL");
    job("00000000-0000-4000-8000-000000000016", "RunProgram", "active", "NULL", "NULL");
    job("00000000-0000-4000-8000-000000000017", "AssignChkNbrs", "failed", "'2024-03-15 10:35'", "'2024-03-15 10:36'");
    job("00000000-0000-4000-8000-000000000020", "PostProcessVerify", "running", "'2024-03-15 11:00'", "NULL");
    RunSql(R"(INSERT INTO SJobDependent (job, dependent) VALUES
        ('00000000-0000-4000-8000-000000000011', '00000000-0000-4000-8000-000000000010'),
        ('00000000-0000-4000-8000-000000000017', '00000000-0000-4000-8000-000000000010'),
        ('00000000-0000-4000-8000-000000000013', '00000000-0000-4000-8000-000000000020'))");

    StepRun run = RunJob("VoskProcPayroll.PostProcessVerify", system.get(), "TST", Block({{"CalendarId", "C1"}}),
                         "00000000-0000-4000-8000-000000000020");
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, 0);
    Lines warnings = run.Texts("warning");
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings,
              (Lines{"CalcGL job 00000000-0000-4000-8000-000000000011 started before dependent PaycheckCalc job "
                     "00000000-0000-4000-8000-000000000010 completed!",
                     "GenBilling job 00000000-0000-4000-8000-000000000012 is in the active state - jobs may have run out "
                     "of order!",
                     "PayrollFinish job 00000000-0000-4000-8000-000000000013 is in the running state - jobs may have run "
                     "out of order!"}));
    EXPECT_EQ(run.Texts("error"), Lines{});
    EXPECT_EQ(run.max, 1);
}

TEST_F(VerifyWorld, PostVerificationNeedsItsCompanyAndEntry) {
    companyLoads = false;
    StepRun run = RunStep("VoskProcPayroll.PostProcessVerify", system.get(), "TST", Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.Texts("error"), Lines{"Can't load company"});
    EXPECT_EQ(run.code, -1);
}

// ------------------------------------------------------------------------------ SQL processing objects

class SqlHooks : public VerifyWorld {
protected:
    void SetUp() override {
        VerifyWorld::SetUp();
        RunSql("CREATE TABLE HookLog (co varchar(10), checkDate datetime, yr int, q int, note varchar(20))");
        hook.Field("payrollHookId", T("H-1")).Field("payrollHookCode", T("Calculation"));
        hooks.Add(hook);
        system.Child("PayrollHooks", hooks.get());
        system.Method("GetEntity", [this](Args& a, VARIANT* r) {
            std::string progId = AsText(a[0]), key = AsText(a[1]);
            if (progId == "VoskCompany.Company" && key == "TST") return SetObject(r, company.get()), S_OK;
            if (progId == "VoskSystem.SProcessingObject" && key == "SHARED") return SetObject(r, shared.get()), S_OK;
            return E_INVALIDARG;  // hooks are found by identifier among the hook points
        });
        shared.Field("sqlText", T("INSERT INTO HookLog (co, note) VALUES ([paramCo], 'shared')"));
        company.Child("FrequencyCodes", frequencies.get());
        company.Method("ProcessingObjects", [this](Args& a, VARIANT* r) {
            filters.push_back(AsText(a[0]));
            return SetObject(r, objects.get()), S_OK;
        });
        weekly.Field("code", T("W")).Method("IsDue", [this](Args&, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = weeklyDue;
            return S_OK;
        });
        frequencies.Add(weekly);
    }
    // A processing object of the hook; its row in CProcessingObject too, so that its mark is seen
    // in the database.
    Fake& AddObject(const char* id, const char* sql, const char* frequency = "", double lastRun = 34700.0) {
        Fake& o = Own();
        o.Field("objectId", T(id)).Field("name", T(id)).Field("sqlText", T(sql)).Field("systemObjectId", T(""));
        o.Field("frequencyCode", T(frequency)).Field("lastRunDate", D(lastRun));
        o.Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
        objects.Add(o);
        COleDateTime last(lastRun);
        RunSql(std::string("INSERT INTO CProcessingObject (co, objectId, name, lastRunDate) VALUES ('TST', '") + id +
               "', '" + id + "', '" + static_cast<const char*>(last.Format("%Y-%m-%d")) + "')");
        return o;
    }
    StepRun Run(const char* inProcess = "1") {
        return RunStep("VoskProcPayroll.SQLProcessingObjects", system.get(), "TST",
                       Block({{"payrollHookId", "H-1"}, {"CalendarId", "C1"}, {"InProcess", inProcess}}));
    }
    static std::string StoredLastRun(const char* id) {
        return QueryText(std::string("SELECT CONVERT(varchar(10), lastRunDate, 120) FROM CProcessingObject WHERE "
                                     "co = 'TST' AND objectId = '") + id + "'");
    }
    static std::string Logged() {
        std::string all;
        int n = std::stoi(QueryText("SELECT COUNT(*) FROM HookLog"));
        all = std::to_string(n);
        if (n > 0)
            all += " " + QueryText("SELECT MIN(ISNULL(note, '') + '|' + co + '|' + ISNULL(CONVERT(varchar(10), checkDate, 120), '') + '|' + "
                                   "ISNULL(CONVERT(varchar(4), yr), '') + '|' + ISNULL(CONVERT(varchar(1), q), '')) FROM HookLog");
        return all;
    }

    Fake hook, shared, weekly;
    FakeCollection hooks{"jobClass"}, objects, frequencies{"code"};
    std::vector<std::string> filters;
    LONG weeklyDue = 0;
};

TEST_F(SqlHooks, ADueObjectRunsWithThePayrollsValuesAndIsMarkedRun) {
    Fake& o = AddObject("LOG", "INSERT INTO HookLog (co, checkDate, yr, q, note) VALUES ([paramCo], [paramCheckDate], "
                               "[paramYear], [paramQuarter], 'own')");
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Log(run), (Lines{"info: Processing Objects for Calculation", "item: Executing SQL Object LOG"}));
    EXPECT_EQ(Logged(), "1 own|TST|2024-03-15|2024|1");
    EXPECT_EQ(StoredLastRun("LOG"), "2024-03-15");
    EXPECT_DOUBLE_EQ(o.Value("lastRunDate").date, k15Mar2024);
    EXPECT_EQ(o.CallCount("SaveChanges"), 1);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0],
              "startDate <= '03/15/2024' AND endDate >= '03/15/2024' AND objectType = 'SQL' AND payrollHookCode = "
              "'Calculation' AND active = 1 AND mode = 'Payroll'");
    EXPECT_EQ(run.max, 2);
}

TEST_F(SqlHooks, DueTestByFrequencyAndLastRun) {
    struct Case {
        const char* name;
        const char* frequency;
        double lastRun;
        LONG weeklyDue;
        bool runs;
    } const cases[] = {
        {"no frequency", "", k08Mar2024, 0, true},
        {"never ran before 1995", "W", k31Dec1994, 0, true},
        {"frequency says due", "W", k08Mar2024, 1, true},
        {"frequency says not due", "W", k08Mar2024, 0, false},
        {"frequency the company does not have", "Q", k08Mar2024, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        objects.Clear();
        RunSql("DELETE FROM HookLog DELETE FROM CProcessingObject WHERE co = 'TST'");
        weeklyDue = c.weeklyDue;
        Fake& o = AddObject("OBJ", "INSERT INTO HookLog (co) VALUES ([paramCo])", c.frequency, c.lastRun);
        StepRun run = Run();
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(Logged().substr(0, 1), c.runs ? "1" : "0");
        EXPECT_DOUBLE_EQ(o.Value("lastRunDate").date, c.runs ? k15Mar2024 : c.lastRun);
        if (!c.runs) {
            std::string skip = std::string("item: Skipping SQL Object OBJ with Frequency ") + c.frequency + " (" +
                               static_cast<const char*>(COleDateTime(c.lastRun).Format("%m/%d/%Y")) + ")";
            EXPECT_EQ(Log(run), (Lines{"info: Processing Objects for Calculation", skip}));
        }
    }
}

TEST_F(SqlHooks, AFailingOrRefusedObjectIsRolledBackReportedAndNotMarkedRun) {
    Fake& failing = AddObject("BAD", "INSERT INTO HookLog (co, note) VALUES ([paramCo], 'half') "
                                     "INSERT INTO NoSuchTable (x) VALUES (1)");
    Fake& refused = AddObject("DROP", "drop database vosk");
    Fake& empty = AddObject("EMPTY", "");
    Fake& good = AddObject("GOOD", "INSERT INTO HookLog (co, note) VALUES ([paramCo], 'good')");
    StepRun run = Run();
    EXPECT_EQ(run.code, -1);  // an object failed
    EXPECT_EQ(run.Texts("warning"), Lines{"Caught exception executing the SQL for this object."});
    Lines errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("NoSuchTable"), std::string::npos);
    EXPECT_EQ(errors[1], "The SQL of this object drops a database: it was not run.");
    EXPECT_EQ(Logged(), "1 good|TST|||");  // the failing object's first insert is rolled back
    for (Fake* o : {&failing, &refused, &empty}) {
        EXPECT_DOUBLE_EQ(o->Value("lastRunDate").date, 34700.0);
        EXPECT_EQ(o->CallCount("SaveChanges"), 0);
    }
    EXPECT_EQ(StoredLastRun("BAD"), "1995-01-01");
    EXPECT_EQ(StoredLastRun("DROP"), "1995-01-01");
    EXPECT_EQ(StoredLastRun("GOOD"), "2024-03-15");
    EXPECT_EQ(good.CallCount("SaveChanges"), 1);
    EXPECT_EQ(run.max, 5);
}

TEST_F(SqlHooks, QueuedObjectsAreChosenByTodayAndRunTheSystemObjectsSql) {
    Fake& o = AddObject("USESHARED", "INSERT INTO HookLog (co, note) VALUES ([paramCo], 'own')");
    o.Field("systemObjectId", T("SHARED"));
    vosk::SetClockForTesting([] { return 45400.25; });  // 2024-04-18 06:00
    StepRun run = Run("0");
    vosk::SetClockForTesting(nullptr);
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0],
              "startDate <= '04/18/2024' AND endDate >= '04/18/2024' AND objectType = 'SQL' AND payrollHookCode = "
              "'Calculation' AND active = 1 AND mode = 'Queue'");
    EXPECT_EQ(Logged(), "1 shared|TST|||");
    EXPECT_DOUBLE_EQ(o.Value("lastRunDate").date, k15Mar2024);  // the check date, not today
}

TEST_F(SqlHooks, AnEntryThatCannotBeFoundFailsTheStep) {
    StepRun run = RunStep("VoskProcPayroll.SQLProcessingObjects", system.get(), "TST",
                          Block({{"payrollHookId", "H-1"}, {"CalendarId", "C9"}, {"InProcess", "1"}}));
    ASSERT_FALSE(run.Texts("error").empty());
    EXPECT_EQ(run.Texts("error")[0], "Error Loading Calendar Record (C9)");
    EXPECT_EQ(run.code, -1);
}

// Pre-process verification on the components' own records: the installation's and the company's
// tests, the company's flag, the entry's detail lines (its pay entries' lines; another payroll's
// paycheck lines stay out), the earning codes' worked-hours flag and type, the run type's block
// and the verification record stored under the job's identifier.
class PreVerifyOnRecords : public ::testing::Test {
protected:
    static constexpr const char* kJob = "7D0B6C1E-2222-4A5B-9C8D-000000000073";
    static constexpr const char* kEntry = "TST-2024-02";  // period 8 to 14 January 2024: 7 days
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::AddSmallCompany();
        vosk::fixtures::AddPaySetup();
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
        // 400 + 200 worked hours in pay entries of the entry, and tips; lines that do not count: a
        // deduction's hours, a code the company does not have, the bonus (not hours worked) and a
        // paycheck line of the payroll before.
        RunSql(std::string(R"(UPDATE Company SET verifyPayroll = 1 WHERE co = 'TST'
INSERT INTO CEarn (co, ecode, description, earnType, hoursWorked) VALUES ('TST', 'TIPS', 'Tips', 'Tips', 0)
INSERT INTO EPayEntry (co, id, CALENDARID, batch, calcFlag, TRANS) VALUES ('TST', '100', 'TST-2024-02', 'A', 'U', 'AAAAAAAA-0000-0000-0000-000000000001')
INSERT INTO EPayEntryDetail (TRANS, co, subTrans, det, detCode, hours, amount) VALUES ('AAAAAAAA-0000-0000-0000-000000000001', 'TST', 1, 'E', 'REG', 400, 8000)
INSERT INTO EPayEntryDetail (TRANS, co, subTrans, det, detCode, hours, amount) VALUES ('AAAAAAAA-0000-0000-0000-000000000001', 'TST', 2, 'E', 'OT', 200, 6000)
INSERT INTO EPayEntryDetail (TRANS, co, subTrans, det, detCode, hours, amount) VALUES ('AAAAAAAA-0000-0000-0000-000000000001', 'TST', 3, 'E', 'TIPS', 0, 50)
INSERT INTO EPayEntryDetail (TRANS, co, subTrans, det, detCode, hours, amount) VALUES ('AAAAAAAA-0000-0000-0000-000000000001', 'TST', 4, 'E', 'BON', 30, 100)
INSERT INTO EPayEntryDetail (TRANS, co, subTrans, det, detCode, hours, amount) VALUES ('AAAAAAAA-0000-0000-0000-000000000001', 'TST', 5, 'E', 'NONE', 90, 100)
INSERT INTO EPayEntryDetail (TRANS, co, subTrans, det, detCode, hours, amount) VALUES ('AAAAAAAA-0000-0000-0000-000000000001', 'TST', 6, 'D', 'MED', 70, 45)
INSERT INTO EPayHist (co, id, CALENDARID, batch, TRANS) VALUES ('TST', '100', 'TST-2024-01', 'A', 'AAAAAAAA-0000-0000-0000-000000000002')
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, hours, amount) VALUES ('AAAAAAAA-0000-0000-0000-000000000002', 'TST', 1, 'E', 'REG', 1000, 100)
INSERT INTO SVerificationTest (testNumber, description, sqlText, severity, rowsExpected, failText) VALUES (1, 'No employee without a pay frequency', 'SELECT ID FROM EInfo WHERE co = [paramCo] AND ID = ''100''', 2, 0, 'Employee [ID] has no pay frequency')
INSERT INTO SVerificationTest (testNumber, description, sqlText, severity, rowsExpected, secondRun) VALUES (2, 'Not on a second run', 'SELECT 1 AS x', 2, 0, 0)
INSERT INTO CVerificationTest (co, testNumber, description, sqlText, severity, rowsExpected) VALUES ('TST', 5, 'The entry has pay entries', 'SELECT TRANS FROM EPayEntry WHERE CALENDARID = [paramCalendarId]', 1, 1)
INSERT INTO CVerificationTest (co, testNumber, description, sqlText, severity, rowsExpected) VALUES ('OTH', 6, 'Another company''s test', 'SELECT 1 AS x', 2, 0)
INSERT INTO SJob (job, co, jobClass, state, properties) VALUES (')") + kJob + "', 'TST', 'PreProcessVerify', 'running', '')");
    }
    void TearDown() override {
        if (system) system->Release();
    }
    StepRun Run() {
        std::string stored = Stored();
        return RunJob("VoskProcPayroll.PreProcessVerify", system, "TST",
                      stored.empty() ? Block({{"CalendarId", kEntry}}) : stored, kJob);
    }
    static std::string Stored() {
        return QueryText(std::string("SELECT CONVERT(varchar(4000), properties) FROM SJob WHERE job = '") + kJob + "'");
    }
    static std::string StoredValue(const char* key) {
        CPropertiesBlock block(Stored().c_str(), 10, 0, 1);
        return static_cast<const char*>(block.GetValue(key));
    }
    static std::string Verification() {
        return QueryText("SELECT COUNT(*) FROM CCalendarVerify WHERE co = 'TST'") + " " +
               QueryText(std::string("SELECT co + '|' + job + '|' + calendarId + '|' + result + '|' + "
                                     "CONVERT(varchar(5), resultNumber) + '|' + ISNULL(resultText, '') "
                                     "FROM CCalendarVerify WHERE guidfield = '") + kJob + "'");
    }
    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
};

TEST_F(PreVerifyOnRecords, RunsTheInstallationsAndTheCompanysTestsAndRecordsTheResult) {
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("info"), (Lines{"Total hours in period: 600.00", "Tip earnings paid this period",
                                        "Average hours worked per day: 85.71"}));
    EXPECT_EQ(run.Texts("warning"),
              (Lines{"Over 80 hours worked per day and tip earnings paid, but Tip Allocation service not setup.",
                     "This company probably needs the Tip Allocation service enabled."}));
    Lines items = run.Texts("item");
    EXPECT_EQ(std::count(items.begin(), items.end(), "Executing System Test 1\nNo employee without a pay frequency"), 1);
    EXPECT_EQ(std::count(items.begin(), items.end(), "Executing Company Test 5\nThe entry has pay entries"), 1);
    for (const std::string& item : items) EXPECT_EQ(item.find("Test 2\n"), std::string::npos) << item;
    for (const std::string& item : items) EXPECT_EQ(item.find("Test 6\n"), std::string::npos) << item;
    Lines errors = run.Texts("error");
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Employee 100 has no pay frequency\n"), errors.end());
    EXPECT_EQ(run.max, 4);  // the two installation tests and the two built-in checks
    EXPECT_EQ(StoredValue("Attempts"), "1");
    EXPECT_EQ(StoredValue("Failed"), "1");
    std::string job = QueryText(std::string("SELECT CONVERT(varchar(36), job) FROM SJob WHERE job = '") + kJob + "'");
    EXPECT_EQ(Verification(), "1 TST|" + job + "|TST-2024-02|Error|1|Root");

    // Run again once the fault is mended: the same record now says "Pass".
    RunSql("UPDATE SVerificationTest SET severity = 0 WHERE testNumber = 1");
    RunSql("UPDATE CCalendarVerify SET resultNumber = 0, resultText = NULL");
    StepRun again = Run();
    EXPECT_EQ(again.Texts("item").front(), "Attempt Number 1");
    EXPECT_EQ(StoredValue("Attempts"), "2");
    EXPECT_EQ(StoredValue("Failed"), "0");
    EXPECT_EQ(Verification(), "1 TST|" + job + "|TST-2024-02|Pass|0|");
}

TEST_F(PreVerifyOnRecords, ARunTypeThatBlocksVerificationAndACompanyNotVerifiedRecordNothing) {
    struct Case {
        const char* name;
        const char* sql;
        Lines items;
    } const cases[] = {
        {"the run type blocks it", "UPDATE SPayrollRunType SET blockVerification = 1 WHERE runType = 'Regular'",
         {"Payroll verification blocked due to run types.",
          "Skipping Payroll Verification Tests as Company is not configured to be verified."}},
        {"the company is not verified",
         "UPDATE SPayrollRunType SET blockVerification = 0\nUPDATE Company SET verifyPayroll = 0 WHERE co = 'TST'",
         {"Skipping Payroll Verification Tests as Company is not configured to be verified."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(c.sql);
        StepRun run = Run();
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.Texts("item"), c.items);
        EXPECT_EQ(Stored(), "");
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CCalendarVerify"), "0");
    }
}

// The step on the components' own records: the hook found by its identifier among the hook points,
// the objects' texts and system object read as their columns, the mark stored with the object's
// work.
class SqlHooksOnRecords : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RegisterComponents();
        vosk::fixtures::AddSmallCompany();
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
        RunSql(R"(CREATE TABLE HookLog (co varchar(10), checkDate datetime, q int, note varchar(20))
INSERT INTO SProcessingObject (objectId, sqlText) VALUES ('SHARED', 'INSERT INTO HookLog (co, note) VALUES ([paramCo], ''shared'')')
INSERT INTO CProcessingObject (co, objectId, name, payrollHookCode, sqlText) VALUES ('TST', 'A-LOG', 'Log', 'Calculation', 'INSERT INTO HookLog (co, checkDate, q, note) VALUES ([paramCo], [paramCheckDate], [paramQuarter], ''own'')')
INSERT INTO CProcessingObject (co, objectId, name, payrollHookCode, sqlText) VALUES ('TST', 'B-BAD', 'Bad', 'Calculation', 'INSERT INTO NoSuchTable (x) VALUES (1)')
INSERT INTO CProcessingObject (co, objectId, name, payrollHookCode, usesSystemObject, systemObjectId) VALUES ('TST', 'C-SHARED', 'Shared', 'Calculation', 1, 'SHARED')
INSERT INTO CProcessingObject (co, objectId, name, payrollHookCode, mode, sqlText) VALUES ('TST', 'D-QUEUE', 'Queued', 'Calculation', 'Queue', 'INSERT INTO HookLog (co, note) VALUES ([paramCo], ''queued'')'))");
    }
    void TearDown() override {
        if (system) system->Release();
    }
    static std::string LastRun(const char* id) {
        return QueryText(std::string("SELECT CONVERT(varchar(10), lastRunDate, 120) FROM CProcessingObject WHERE "
                                     "co = 'TST' AND objectId = '") + id + "'");
    }
    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
};

TEST_F(SqlHooksOnRecords, RunsTheHooksObjectsOfItsModeAndMarksThoseThatCommitted) {
    std::string hookId =
        QueryText("SELECT CONVERT(varchar(36), payrollHookId) FROM SPayrollHook WHERE jobClass = 'PaycheckCalc'");
    StepRun run = RunStep("VoskProcPayroll.SQLProcessingObjects", system, "TST",
                          Block({{"payrollHookId", hookId.c_str()}, {"CalendarId", "TST-2024-02"}, {"InProcess", "1"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, -1);  // B-BAD failed
    EXPECT_EQ(run.Texts("item"), (Lines{"Executing SQL Object Log", "Executing SQL Object Bad",
                                        "Executing SQL Object Shared"}));
    EXPECT_EQ(run.Texts("warning"), Lines{"Caught exception executing the SQL for this object."});
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM HookLog"), "2");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(10), checkDate, 120) + ' ' + CONVERT(varchar(1), q) FROM HookLog "
                        "WHERE note = 'own' AND co = 'TST'"),
              "2024-01-19 1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM HookLog WHERE note = 'shared' AND co = 'TST'"), "1");
    EXPECT_EQ(LastRun("A-LOG"), "2024-01-19");
    EXPECT_EQ(LastRun("B-BAD"), "1995-01-01");
    EXPECT_EQ(LastRun("C-SHARED"), "2024-01-19");
    EXPECT_EQ(LastRun("D-QUEUE"), "1995-01-01");
}

}  // namespace
}  // namespace vosk::test
