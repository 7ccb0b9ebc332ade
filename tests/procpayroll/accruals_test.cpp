// The accrual calculation step against stand-in company, calendar, employee, paycheck and accrual
// objects; the accrual engine (an accrual's Process) records its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <tuple>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/payrolllines.h"
#include "outside/voskole/internal.h"
#include "platform/registry/registry.h"
#include "procpayroll/run/CalcAccruals.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {
namespace {

using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;

std::string Long(const VARIANT* v) {
    _variant_t copy(*v);
    copy.ChangeType(VT_I4);
    return std::to_string(copy.lVal);
}

// The extension the step creates by ProgID; records the eligibility logs it is asked to write.
class ExtensionFactory final : public TestClassObject {
public:
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        return extension.get()->QueryInterface(riid, ppv);
    }
    Fake extension;
};

// One accrual of an employee, whose engine call is written to `log` as
// "bcode pass=P seq=S block=B warn=W check=yes|no|empty" (no: a null object, which the engine
// takes; empty: no object at all, which it refuses).
struct Accrual {
    Accrual(const char* bcode, Fake& code, std::vector<std::string>& log, LONG active = 1) {
        record.Field("bcode", _variant_t(bcode)).Field("ID", _variant_t("100")).Child("CAccr", code.get());
        record.Method("IsActive", [active](Args&, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = active;
            return S_OK;
        });
        std::string name = bcode;
        record.Method("Process", [&log, name](Args& a, VARIANT*) {
            if (a.size() != 11) return DISP_E_BADPARAMCOUNT;
            log.push_back(name + " pass=" + Long(a[2]) + " seq=" + Long(a[3]) + " block=" + Long(a[0]) +
                          " warn=" + Long(a[10]) +
                          " check=" + (a[7]->vt != VT_DISPATCH ? "empty" : a[7]->pdispVal ? "yes" : "no"));
            return S_OK;
        });
    }
    Fake record;
};

class Accruals : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        static constexpr CLSID kExtension = MakeGuid("5b1e8f2a-4c3d-4e7f-8a90-1b2c3d4e5f60");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "VuvEvevaderiz.EAccrExtension\\CLSID", &key), 0);
        const char* text = "{5B1E8F2A-4C3D-4E7F-8A90-1B2C3D4E5F60}";
        ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1)),
                  0);
        RegCloseKey(key);
        ASSERT_EQ(CoRegisterClassObject(kExtension, &factory, CLSCTX_INPROC_SERVER, 1, &cookie), S_OK);
        factory.extension.Method("WriteEligibilityLog", [](Args&, VARIANT*) { return S_OK; });

        entry.Field("calendarId", _variant_t("C1"))
            .Field("checkDate", _variant_t(45351.0, VT_DATE));  // 2024-02-29
        entry.Field("accrualsBlocked", _variant_t(LONG(0)))
            .Field("accrualAccumulationBlocked", _variant_t(LONG(0)));
        calendars.Add(entry);

        vacation.Field("bcode", _variant_t("VAC"))
            .Field("frequency", _variant_t(""))
            .Field("autoEnroll", _variant_t(LONG(0)));
        vacation.Field("filterName", _variant_t(""));
        sick.Field("bcode", _variant_t("SICK"))
            .Field("frequency", _variant_t(""))
            .Field("autoEnroll", _variant_t(LONG(0)));
        sick.Field("filterName", _variant_t(""));
        codes.Add(vacation).Add(sick);

        attribute.Field("accrualsBlocked", _variant_t(LONG(0)));
        for (Fake* c : {&check[0], &check[1], &check[2]}) {
            c->Field("accrualsBlocked", _variant_t(LONG(0))).Field("beginDate", _variant_t(45338.0, VT_DATE));
            c->Child("CheckAttributeObj", attribute.get());
            checks.Add(*c);
        }
        accrualList.Add(vac.record).Add(sck.record);
        employee.Field("ID", _variant_t("100"))
            .Field("firstname", _variant_t("Ann"))
            .Field("lastname", _variant_t("Baker"));
        employee.Child("PayrollHistory", checks.get()).Child("Accruals", accrualList.get());
        employee.Method("BaseRate", [](Args&, VARIANT* r) {
            r->vt = VT_R8;
            r->dblVal = 18.5;
            return S_OK;
        });
        payrollEmployees.Add(employee);
        allEmployees.Add(employee);

        company.Field("co", _variant_t("TST")).Field("RateDateSetting", _variant_t(LONG(0)));
        company.Child("Calendars", calendars.get()).Child("AccrualCodes", codes.get());
        company.Child("CalendarEmployees", payrollEmployees.get()).Child("Employees", allEmployees.get());
        company.Child("EmployeeFilters", filters.get());
        // The company's script and the functions it defines.
        runner.Method("HasFunction", [this](Args& a, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = std::find(scriptFunctions.begin(), scriptFunctions.end(), AsText(a[0])) != scriptFunctions.end();
            return S_OK;
        });
        company.Child("VBScriptRunner", runner.get());
        company.Method("FillFilteredCollection", [this](Args& a, VARIANT* r) {
            selections.push_back(AsText(a[1]));
            SetObject(r, selected.get());
            return S_OK;
        });
    }
    void TearDown() override { CoRevokeClassObject(cookie); }
    StepRun Run(const std::string& block) {
        FakeSystem system("TST", company.get());
        return RunStep("VoskProcPayroll.CalcAccruals", system.get(), "TST", block);
    }

    vosk::fixtures::TestHome home;
    ExtensionFactory factory;
    DWORD cookie = 0;
    std::vector<std::string> engine, selections;
    Fake entry, vacation, sick, attribute, check[3], employee, company, runner;
    Texts scriptFunctions;
    Accrual vac{"VAC", vacation, engine}, sck{"SICK", sick, engine};
    FakeCollection calendars{"calendarId"}, codes{"bcode"}, checks, accrualList{"bcode"}, payrollEmployees,
        allEmployees{"ID"}, filters{"name"}, selected;
};

TEST_F(Accruals, EveryPaycheckRunsTwoPassesOverAllAccruals) {
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("title"), Texts{"Calendar ID = C1"});
    EXPECT_EQ(run.Texts("error"), Texts{});
    Texts expected;
    for (int seq = 0; seq < 3; ++seq)
        for (int pass = 0; pass < 2; ++pass)
            for (const char* code : {"VAC", "SICK"})
                expected.push_back(std::string(code) + " pass=" + std::to_string(pass) +
                                   " seq=" + std::to_string(seq) + " block=0 warn=1 check=yes");
    EXPECT_EQ(engine, expected);
    EXPECT_EQ(run.Texts("item"), Texts{"Baker, Ann  (100)"});
    EXPECT_EQ(run.Texts("info"),
              (Texts{"No employee id filter specified", "No bcode filter specified",
                     "Setting last clear dates.", "3 checks found", "2 accrual codes found.",
                     "2 accrual codes found.", "2 accrual codes found."}));
    EXPECT_TRUE(selections.empty());  // no code enrolls by filter, none accrues by frequency
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0);
}

// A run of the step again after a failure or a kill leaves an employee whose per-check accruals
// this payroll already posted as they are; postings of another payroll, or of a code that accrues
// by frequency, do not count.
TEST_F(Accruals, AnEmployeeThePayrollPostedAlreadyIsLeftAsItIs) {
    entry.Field("process", _variant_t(LONG(2024022901)));
    vosk::fixtures::RunSql(R"(INSERT INTO CAccr (co, bcode, frequency) VALUES ('TST', 'VAC', '')
INSERT INTO CAccr (co, bcode, frequency) VALUES ('TST', 'SICK', NULL)
INSERT INTO CAccr (co, bcode, frequency) VALUES ('TST', 'PTO', 'M'))");
    struct Case {
        const char* posting;  // the history row already there: "bcode process"
        bool skipped;
    };
    for (const Case& c : {Case{"VAC 2024022901", true}, Case{"SICK 2024022901", true}, Case{"VAC 2024021501", false},
                          Case{"PTO 2024022901", false}}) {
        SCOPED_TRACE(c.posting);
        std::string bcode(c.posting, std::strchr(c.posting, ' ')), process(std::strchr(c.posting, ' ') + 1);
        vosk::fixtures::RunSql("DELETE FROM EAccrHist\nINSERT INTO EAccrHist (co, id, bcode, process, TransType, hours) "
                               "VALUES ('TST', '100', '" + bcode + "', " + process + ", '5E', 3.08)");
        engine.clear();
        StepRun run = Run(Block({{"CalendarId", "C1"}}));
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(engine.empty(), c.skipped);
        const Texts info = run.Texts("info");
        EXPECT_EQ(std::count(info.begin(), info.end(), "Accruals already posted for this payroll"), c.skipped ? 1 : 0);
    }
}

// Two runs of the step at once post an employee's accruals once: the employee's unit of work holds
// the employee's accrual records before the step asks whether the payroll posted them, and a
// second unit waits for the first, so the second run asks once the first committed and leaves the
// employee. Here
// both runs are held where they come to the employee (its line) until both are there; the engine
// posts a history row as it runs and waits up to two seconds, on its first call, for the other run
// to reach the engine as well, as it would if nothing held it back.
TEST_F(Accruals, TwoRunsAtOncePostAnEmployeeOnce) {
    entry.Field("process", _variant_t(LONG(2024022901)));
    RunSql("INSERT INTO CAccr (co, bcode, frequency) VALUES ('TST', 'VAC', '')\n"
           "INSERT INTO CAccr (co, bcode, frequency) VALUES ('TST', 'SICK', NULL)\n"
           "INSERT INTO EAccr (co, ID, bcode, startDate, endDate) VALUES ('TST', '100', 'VAC', '2023-01-01', "
           "'2100-12-31')\n"
           "INSERT INTO EAccr (co, ID, bcode, startDate, endDate) VALUES ('TST', '100', 'SICK', '2023-01-01', "
           "'2100-12-31')");
    std::mutex m;
    std::condition_variable cv;
    int firstCalls = 0;
    std::atomic<int> posted{0};
    auto post = [&](Args& a, VARIANT*) {
        if (Long(a[2]) == "0" && Long(a[3]) == "0") {  // the run's first call
            std::unique_lock<std::mutex> lock(m);
            ++firstCalls;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(2), [&] { return firstCalls >= 2; });
        }
        // The engine's row, on the thread's connection, inside the step's unit for the employee.
        vosk::voskole::Database("Vosk").ExecuteSQL(
            "INSERT INTO EAccrHist (co, id, bcode, process, TransType, hours) VALUES ('TST', '100', 'VAC', "
            "2024022901, '5E', 3.08)");
        ++posted;
        return S_OK;
    };
    int atEmployee = 0;
    employee.Method("lastname", [&](Args&, VARIANT* r) {
        {
            std::unique_lock<std::mutex> lock(m);
            ++atEmployee;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return atEmployee >= 2; });
        }
        *r = _variant_t("Baker").Detach();
        return S_OK;
    });
    vac.record.Method("Process", post);
    sck.record.Method("Process", [](Args&, VARIANT*) { return S_OK; });
    FakeSystem system("TST", company.get());
    StepRun runs[2];
    std::vector<std::thread> steps;
    for (StepRun& run : runs)
        steps.emplace_back([&system, &run] {
            CoInitialize(nullptr);
            run = RunStep("VoskProcPayroll.CalcAccruals", system.get(), "TST", Block({{"CalendarId", "C1"}}));
            CoUninitialize();
        });
    for (std::thread& t : steps) t.join();
    EXPECT_EQ(runs[0].code, 0);
    EXPECT_EQ(runs[1].code, 0);
    EXPECT_EQ(posted.load(), 6);  // three paychecks, two passes, by one run
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST' AND id = '100'"), "6");
    int skipped = 0;
    for (StepRun& run : runs) {
        const Texts info = run.Texts("info");
        skipped += static_cast<int>(std::count(info.begin(), info.end(), "Accruals already posted for this payroll"));
    }
    EXPECT_EQ(skipped, 1);
}

// The payroll's paycheck lines, read at once for the engine's code sums: the lines of the
// company's paychecks of the calendar entry, each paycheck's in sub-transaction order whatever
// order they were written in, a dropped line marked; another entry's paycheck and another
// company's are left out, and a paycheck without lines is not listed (it sums its own).
// Employees' units of work join one transaction a few employees at a time: an employee whose run
// fails takes back its own postings only, and the employees before and after it are posted.
TEST_F(Accruals, AFailingEmployeeTakesBackOnlyItsOwnPostings) {
    entry.Field("process", _variant_t(LONG(2024022901)));
    // Each accrual's run posts a row of its employee's on the thread's connection, inside the
    // employee's unit, then answers as told.
    auto posting = [](const std::string& id, HRESULT answer) {
        return [id, answer](Args&, VARIANT*) {
            vosk::voskole::Database("Vosk").ExecuteSQL(
                ("INSERT INTO EAccrHist (co, id, bcode, process, TransType, hours) VALUES ('TST', '" + id +
                 "', 'VAC', 2024022901, '5E', 1)")
                    .c_str());
            return answer;
        };
    };
    vac.record.Method("Process", posting("100", S_OK));
    sck.record.Method("Process", [](Args&, VARIANT*) { return S_OK; });
    struct Other {
        Fake person;
        FakeCollection accruals{"bcode"};
        std::vector<std::string> log;
        Fake code;
        Accrual vac{"VAC", code, log};
    };
    Other others[2];
    const char* ids[2] = {"200", "300"};
    for (int k = 0; k < 2; ++k) {
        Other& o = others[k];
        o.code.Field("bcode", _variant_t("VAC")).Field("frequency", _variant_t(""));
        o.vac.record.Method("Process", posting(ids[k], k == 0 ? E_FAIL : S_OK));
        o.accruals.Add(o.vac.record);
        o.person.Field("ID", _variant_t(ids[k])).Field("firstname", _variant_t("Eve")).Field("lastname", _variant_t("Cole"));
        o.person.Child("PayrollHistory", checks.get()).Child("Accruals", o.accruals.get());
        o.person.Method("BaseRate", [](Args&, VARIANT* r) {
            r->vt = VT_R8;
            r->dblVal = 20;
            return S_OK;
        });
        payrollEmployees.Add(o.person);
    }
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.Texts("error"), Texts{"Error processing employee 200: none of the employee's accruals were posted."});
    for (const auto& [id, rows] : {std::pair<const char*, const char*>{"100", "6"}, {"200", "0"}, {"300", "6"}})
        EXPECT_EQ(vosk::fixtures::QueryText(std::string("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST' AND id = '") +
                                            id + "'"),
                  rows)
            << id;
}

// A paycheck without an attribute or pay type of its own takes its batch's attribute, so the step
// asks one such paycheck of a batch for it and blocks the others by its answer; a paycheck with a
// pay type is asked itself.
TEST_F(Accruals, TheBatchsCheckAttributeIsAskedOnceABatch) {
    attribute.Field("accrualsBlocked", _variant_t(LONG(1)));
    const char* payTypes[3] = {"", "", "Bonus"};
    for (int i = 0; i < 3; ++i)
        check[i].Field("checkAttributeID", _variant_t("")).Field("checkAttributes", _variant_t(payTypes[i])).Field(
            "batch", _variant_t("A"));
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(check[0].CallCount("CheckAttributeObj"), 1);
    EXPECT_EQ(check[1].CallCount("CheckAttributeObj"), 0);
    EXPECT_EQ(check[2].CallCount("CheckAttributeObj"), 1);
    const Texts info = run.Texts("info");
    EXPECT_EQ(std::count(info.begin(), info.end(), "Accrual is blocked by Check Attribute"), 3);
    EXPECT_EQ(std::count_if(engine.begin(), engine.end(),
                            [](const std::string& call) { return call.find(" block=1 ") != std::string::npos; }),
              12);
}

TEST_F(Accruals, PayrollLinesReadAtOnceAreEachPaychecksInItsOwnOrder) {
    const char* a = "6F9619FF-8B86-D011-B42D-00C04FC964F1";
    const char* b = "6F9619FF-8B86-D011-B42D-00C04FC964F2";
    const char* none = "6F9619FF-8B86-D011-B42D-00C04FC964F3";
    const char* otherEntry = "6F9619FF-8B86-D011-B42D-00C04FC964F4";
    const char* otherCompany = "6F9619FF-8B86-D011-B42D-00C04FC964F5";
    std::string sql;
    for (const auto& [trans, co, calendar] : {std::tuple{a, "TST", "C1"}, std::tuple{b, "TST", "C1"},
                                              std::tuple{none, "TST", "C1"}, std::tuple{otherEntry, "TST", "C2"},
                                              std::tuple{otherCompany, "OTH", "C1"}})
        sql += std::string("INSERT INTO EPayHist (co, id, TRANS, calendarId) VALUES ('") + co + "', '100', '" + trans +
               "', '" + calendar + "')\n";
    const struct {
        const char* trans;
        const char* co;
        int sub;
        const char* det;
        const char* code;
        const char* type;
        double hours, amount;
    } rows[] = {
        {a, "TST", 3, "E", "OT", "", 2, 75.5},        {b, "TST", 1, "E", "SICK", "X", 4, 100},
        {a, "TST", 1, "E", "REG", "", 40, 1000},      {otherEntry, "TST", 1, "E", "REG", "", 1, 1},
        {a, "TST", 2, "D", "401K", "", 0, 50.25},     {otherCompany, "OTH", 1, "E", "REG", "", 2, 2},
        {b, "TST", 2, "E", "REG", "", 36, 900.125},
        // under a paycheck's identity: another company's line is not the paycheck's; the
        // company written otherwise is, as the database compares it
        {a, "OTH", 4, "E", "BONUS", "", 1, 9},        {b, "tst ", 3, "E", "HOL", "", 8, 200},
    };
    for (const auto& r : rows)
        sql += std::string("INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, TransType, hours, amount) "
                           "VALUES ('") +
               r.trans + "', '" + r.co + "', " + std::to_string(r.sub) + ", '" + r.det + "', '" + r.code + "', '" +
               r.type + "', " + std::to_string(r.hours) + ", " + std::to_string(r.amount) + ")\n";
    RunSql(sql);

    vosk::kvtmisc::PayrollLines lines;
    CKVTDatabase db(vosk::sql::kDefaultDsn);
    CCalcAccruals::ReadPayrollLines(db, "TST", "C1", &lines);
    EXPECT_EQ(lines.Paychecks(), 2u);
    auto listed = [&](const char* trans) {
        Texts out;
        if (const auto* of = lines.Of(trans))
            for (const auto& l : *of)
                out.push_back(l.det + l.code + " " + std::to_string(l.hours) + " " + std::to_string(l.amount) +
                              (l.dropped ? " dropped" : ""));
        return out;
    };
    EXPECT_EQ(listed(a), (Texts{"EREG 40.000000 1000.000000", "D401K 0.000000 50.250000", "EOT 2.000000 75.500000"}));
    EXPECT_EQ(listed(b),
              (Texts{"ESICK 4.000000 100.000000 dropped", "EREG 36.000000 900.125000", "EHOL 8.000000 200.000000"}));
    EXPECT_EQ(lines.Of(none), nullptr);
    EXPECT_EQ(lines.Of(otherEntry), nullptr);
    EXPECT_EQ(lines.Of(otherCompany), nullptr);
}

TEST_F(Accruals, FullyBlockedEntryDoesNothing) {
    entry.Field("accrualsBlocked", _variant_t(LONG(1)));
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.Texts("title"), Texts{"Calendar ID = C1"});
    EXPECT_EQ(run.Texts("info"), Texts{"Accruals fully blocked - nothing to do"});
    EXPECT_EQ(run.events.size(), 3u);  // title, the line, the result
    EXPECT_TRUE(engine.empty());
    EXPECT_EQ(run.code, 0);
}

TEST_F(Accruals, BlockedPaychecksAndCodeAndEmployeeFilters) {
    attribute.Field("accrualsBlocked", _variant_t(LONG(1)));
    check[1].Field("accrualsBlocked", _variant_t(LONG(1)));
    StepRun run = Run(Block({{"CalendarId", "C1"}, {"Bcode", "SICK"}, {"EmployeeId", "100"}}));
    EXPECT_EQ(run.Texts("title"),
              (Texts{"Calendar ID = C1", "Filter by Employee ID = 100", "Filter by Bcode = SICK"}));
    ASSERT_EQ(engine.size(), 6u);
    EXPECT_EQ(engine[0], "SICK pass=0 seq=0 block=1 warn=1 check=yes");
    Texts info = run.Texts("info");
    EXPECT_EQ(std::count(info.begin(), info.end(), "Accrual is blocked by Check Attribute"), 3);
    EXPECT_EQ(std::count(info.begin(), info.end(), "Accrual is blocked by pay history record"), 1);

    // The entry's accumulation block goes to every call, and no blocked line is written.
    entry.Field("accrualAccumulationBlocked", _variant_t(LONG(2)));
    engine.clear();
    run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(engine.front(), "VAC pass=0 seq=0 block=2 warn=1 check=yes");
    info = run.Texts("info");
    EXPECT_EQ(std::count(info.begin(), info.end(), "Accrual is blocked by Check Attribute"), 0);
}

TEST_F(Accruals, AnEmployeeFilterSkipsTheOthersWithoutALine) {
    Fake other;
    FakeCollection otherChecks;
    other.Field("ID", _variant_t("101"))
        .Field("firstname", _variant_t("Cy"))
        .Field("lastname", _variant_t("Dee"));
    other.Child("PayrollHistory", otherChecks.get()).Child("Accruals", accrualList.get());
    payrollEmployees.Add(other);
    employee.Field("ID", _variant_t("A7"));
    allEmployees.Add(other);
    StepRun run = Run(Block({{"CalendarId", "C1"}, {"EmployeeId", "a7"}}));
    ASSERT_EQ(run.hr, S_OK) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    EXPECT_EQ(run.Texts("item"), Texts{"Baker, Ann  (A7)"});
    EXPECT_EQ(engine.size(), 12u);

    // Without the filter the other employee is listed, with no paycheck and no engine call.
    engine.clear();
    run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.Texts("item"), (Texts{"Baker, Ann  (A7)", "Dee, Cy  (101)"}));
    Texts info = run.Texts("info");
    EXPECT_EQ(info.back(), "0 checks found");
    EXPECT_EQ(engine.size(), 12u);
}

// A code without a frequency enrolls the employees its named filter selects, by rows written
// at once: each new record starts, and was last cleared, on the check date and is open to
// 2100-12-31 with zero balances, and the payroll's eligibility log names each enrollment once. An
// employee holding a record in force, or one outside the filter, is left alone; a run again adds
// nothing. A pre-calculation does the same in its own table.
TEST_F(Accruals, EnrollsByNamedFilterAndLogsEligibility) {
    Fake staff;
    staff.Field("name", _variant_t("STAFF")).Field("filterText", _variant_t("EInfo.taxForm = 'W2'"));
    filters.Add(staff);
    vacation.Field("autoEnroll", _variant_t(LONG(1))).Field("filterName", _variant_t("STAFF"));
    RunSql(R"(INSERT INTO EInfo (co, ID, taxForm) VALUES ('TST', '200', 'W2')
INSERT INTO EInfo (co, ID, taxForm) VALUES ('TST', '201', '1099')
INSERT INTO EInfo (co, ID, taxForm) VALUES ('TST', '202', 'W2')
INSERT INTO EInfo (co, ID, taxForm) VALUES ('TST', 'O''K', 'W2')
INSERT INTO EInfo (co, ID, taxForm) VALUES ('OTH', '200', 'W2')
INSERT INTO EAccr (co, ID, bcode, startDate, endDate) VALUES ('TST', '202', 'VAC', '2023-01-01', '2100-12-31')
INSERT INTO EEmployeeEligibilityLog (co, id, calendarId, bcode, logged) VALUES ('TST', 'O''K', 'C1', 'VAC', '2024-02-01'))");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        StepRun run = Run(Block({{"CalendarId", "C1"}}));
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.Texts("warning"), Texts{});
        EXPECT_TRUE(selections.empty());  // the employees are selected by the database, not listed
        EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EAccr"), "3");
        EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EAccr WHERE co = 'TST' AND bcode = 'VAC' AND "
                                            "ID IN ('200', 'O''K') AND startDate = '2024-02-29' AND "
                                            "lastClearDate = '2024-02-29' AND endDate = '2100-12-31' AND rate = 0 "
                                            "AND amount = 0 AND hours = 0 AND maximum = 0 AND carryOverMaximum = 0 "
                                            "AND usedHours = 0 AND usedDollars = 0 AND availableHours = 0 AND "
                                            "availableDollars = 0 AND lastAccrueDate IS NULL AND "
                                            "accruedHours IS NULL AND guidfield IS NOT NULL"),
                  "2");
        EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EEmployeeEligibilityLog"), "2");
        EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EEmployeeEligibilityLog WHERE co = 'TST' AND "
                                            "id = '200' AND calendarId = 'C1' AND bcode = 'VAC' AND "
                                            "logged IS NOT NULL"),
                  "1");
    }
    EXPECT_EQ(factory.extension.CallCount("WriteEligibilityLog"), 0);

    // A pre-calculation enrolls in its own table, by what that table holds, and logs nothing.
    company.Child("PrecalcCalendarEmployees", payrollEmployees.get());
    employee.Child("PrecalcPay", checks.get()).Child("PrecalcAccruals", accrualList.get());
    StepRun precalc = Run(Block({{"CalendarId", "C1"}, {"Precalc", "1"}}));
    EXPECT_EQ(precalc.Texts("warning"), Texts{});
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EAccrPrecalc WHERE co = 'TST' AND bcode = 'VAC' AND "
                                        "ID IN ('200', '202', 'O''K') AND startDate = '2024-02-29' AND "
                                        "lastClearDate = '2024-02-29' AND endDate = '2100-12-31'"),
              "3");
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EAccrPrecalc"), "3");
    EXPECT_EQ(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EEmployeeEligibilityLog"), "2");
}

// A code with a frequency enrolls through the employee's new record, whose save check may refuse
// it (a record without a last accrue date), and asks the extension to log the eligibility; so does
// a code without one when the company's script hooks the saves of new accruals, which rows written
// at once would pass by.
TEST_F(Accruals, EnrollsThroughTheRecordsSaveWhereTheRowsWouldNotDo) {
    struct Case {
        const char* frequency;
        const char* hook;  // a function the company's script defines
    };
    for (const Case& c : {Case{"M", ""}, Case{"", "EAccr_SaveChanges"}, Case{"", "EAccr_PostSaveChanges"}}) {
        SCOPED_TRACE(std::string(c.frequency) + " " + c.hook);
        Fake hourly, code, newRecord, newcomer;
        FakeCollection newcomerAccruals, ownCodes{"bcode"}, ownFilters{"name"}, ownSelected;
        hourly.Field("name", _variant_t("HOURLY")).Field("filterText", _variant_t("EInfo.payType = 'H'"));
        ownFilters.Add(hourly);
        code.Field("bcode", _variant_t("PTO"))
            .Field("frequency", _variant_t(c.frequency))
            .Field("autoEnroll", _variant_t(LONG(1)))
            .Field("filterName", _variant_t("HOURLY"));
        ownCodes.Add(code);
        newRecord.Field("ID", _variant_t("200")).Field("bcode", _variant_t("")).Field("startDate", _variant_t());
        newRecord.Field("lastClearDate", _variant_t()).Method("SaveChanges", [](Args&, VARIANT*) {
            return S_OK;
        });
        newcomerAccruals.Object().Child("NewItem", newRecord.get());
        newcomer.Field("ID", _variant_t("200")).Child("Accruals", newcomerAccruals.get());
        ownSelected.Add(newcomer);
        company.Child("AccrualCodes", ownCodes.get()).Child("EmployeeFilters", ownFilters.get());
        company.Method("FillFilteredCollection", [&](Args& a, VARIANT* r) {
            selections.push_back(AsText(a[1]));
            SetObject(r, ownSelected.get());
            return S_OK;
        });
        scriptFunctions = {c.hook};
        selections.clear();
        const int logged = factory.extension.CallCount("WriteEligibilityLog");

        StepRun run = Run(Block({{"CalendarId", "C1"}, {"Bcode", "PTO"}}));
        ASSERT_GE(selections.size(), 1u);
        EXPECT_EQ(selections[0],
                  "(EInfo.payType = 'H') and (EInfo.id not in (SELECT id from EAccr where EAccr.bcode = 'PTO' and "
                  "EAccr.co = 'TST' AND EAccr.startDate <= '02/29/2024' AND EAccr.EndDate >= '02/29/2024'))");
        EXPECT_EQ(newRecord.Text("bcode"), "PTO");
        EXPECT_EQ(newRecord.Value("startDate").date, 45351.0);
        EXPECT_EQ(newRecord.Value("lastClearDate").date, 45351.0);
        EXPECT_EQ(newRecord.CallCount("SaveChanges"), 1);
        EXPECT_EQ(factory.extension.CallCount("WriteEligibilityLog"), logged + 1);
        EXPECT_EQ(run.code, 0);
    }
}

// The history rows of an employee's runs are collected for one insert, unless the company's script
// hooks the saves of history rows: then each run saves its rows as records.
TEST_F(Accruals, HistoryIsCollectedUnlessTheScriptHooksItsSaves) {
    for (const char* hook : {"", "EAccrHist_SaveChanges", "EAccrHist_PostSaveChanges"}) {
        SCOPED_TRACE(hook);
        scriptFunctions = {hook};
        std::vector<bool> collected;
        vac.record.Method("Process", [&collected](Args&, VARIANT*) {
            collected.push_back(vosk::kvtmisc::AccrualHistoryRows::Current() != nullptr);
            return S_OK;
        });
        StepRun run = Run(Block({{"CalendarId", "C1"}}));
        EXPECT_EQ(run.code, 0);
        ASSERT_EQ(collected.size(), 6u);
        EXPECT_EQ(std::count(collected.begin(), collected.end(), true), *hook ? 0 : 6);
    }
}

TEST_F(Accruals, PrecalculationUsesItsOwnTablesAndProcedure) {
    EXPECT_EQ(
        std::string(CCalcAccruals::EnrollmentClause("PTO", "O'K", "01/05/2024", true, true)),
        "(EInfo.id in (SELECT id from EAccrPrecalc where EAccrPrecalc.bcode = 'PTO' and EAccrPrecalc.co = "
        "'O''K' AND EAccrPrecalc.startDate <= '01/05/2024' AND EAccrPrecalc.EndDate >= '01/05/2024'))");
    RunSql("DROP PROCEDURE DunMarsh_SetLastClearDate_Precalc");
    company.Child("PrecalcCalendarEmployees", payrollEmployees.get());
    employee.Child("PrecalcPay", checks.get()).Child("PrecalcAccruals", accrualList.get());
    StepRun run = Run(Block({{"CalendarId", "C1"}, {"Precalc", "1"}}));
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Error Executing DunMarsh_SetLastClearDate");
    EXPECT_NE(errors[1].find("DunMarsh_SetLastClearDate_Precalc"), std::string::npos) << errors[1];
    EXPECT_EQ(engine.size(), 12u);  // the engine still runs
}

TEST_F(Accruals, FrequencyCodesRunOncePerHolder) {
    Fake monthly, holder;
    FakeCollection holderAccruals{"bcode"};
    monthly.Field("bcode", _variant_t("PTO"))
        .Field("frequency", _variant_t("M"))
        .Field("autoEnroll", _variant_t(LONG(0)));
    monthly.Field("filterName", _variant_t(""));
    monthly.Method("ServiceDate", [](Args&, VARIANT* r) {
        r->vt = VT_DATE;
        r->date = 45300.0;
        return S_OK;
    });
    Accrual pto("PTO", monthly, engine);
    holderAccruals.Add(pto.record);
    holder.Field("ID", _variant_t("300"))
        .Field("firstname", _variant_t("Bo"))
        .Field("lastname", _variant_t("Ng"));
    holder.Child("Accruals", holderAccruals.get());
    selected.Add(holder).Add(employee);  // the second holds no PTO record
    codes.Add(monthly);

    StepRun run = Run(Block({{"CalendarId", "C1"}, {"Bcode", "PTO"}}));
    EXPECT_EQ(engine, Texts{"PTO pass=0 seq=0 block=0 warn=1 check=no"});
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].rfind("(EInfo.id in (SELECT id from EAccr where EAccr.bcode = 'PTO'", 0), 0u);
    Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Processing Frequency Based PTO"), info.end());
    EXPECT_EQ(info.back(), "Skipping - not active for this checkdate.");
    EXPECT_EQ(std::count(info.begin(), info.end(), "3 checks found"), 0);  // no per-paycheck code selected
    EXPECT_EQ(run.code, 0);
}

// A frequency run whose engine fails is an error of the employee, naming him, and fails the job;
// the other holder's accrual is still run.
TEST_F(Accruals, AFailedFrequencyRunIsAnErrorOfTheEmployee) {
    Fake monthly, holder;
    FakeCollection holderAccruals{"bcode"};
    monthly.Field("bcode", _variant_t("PTO")).Field("frequency", _variant_t("M")).Field("autoEnroll", _variant_t(LONG(0)));
    monthly.Field("filterName", _variant_t(""));
    monthly.Method("ServiceDate", [](Args&, VARIANT* r) {
        r->vt = VT_DATE;
        r->date = 45300.0;
        return S_OK;
    });
    Accrual failing("PTO", monthly, engine), passing("PTO", monthly, engine);
    failing.record.Method("Process", [](Args&, VARIANT*) { return DISP_E_TYPEMISMATCH; });
    holderAccruals.Add(failing.record);
    holder.Field("ID", _variant_t("300")).Field("firstname", _variant_t("Bo")).Field("lastname", _variant_t("Ng"));
    holder.Child("Accruals", holderAccruals.get());
    FakeCollection ownAccruals{"bcode"};
    ownAccruals.Add(passing.record);
    employee.Child("Accruals", ownAccruals.get());
    selected.Add(holder).Add(employee);
    codes.Add(monthly);

    StepRun run = Run(Block({{"CalendarId", "C1"}, {"Bcode", "PTO"}}));
    const Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Error processing employee 300 - Frequency Based.");
    EXPECT_EQ(engine, Texts{"PTO pass=0 seq=0 block=0 warn=1 check=no"});  // employee 100's
    EXPECT_NE(run.code, 0);
}

// An employee's history rows are inserted in his own unit: a row the database refuses (here a
// number that is not finite) fails that employee alone, and the employees of his group before and
// after him are posted.
TEST_F(Accruals, ARefusedHistoryRowFailsOnlyItsEmployee) {
    entry.Field("process", _variant_t(LONG(2024022901)));
    auto posting = [](const std::string& id, double hours) {
        return [id, hours](Args&, VARIANT*) {
            using vosk::sql::Value;
            vosk::kvtmisc::AccrualHistoryRows* rows = vosk::kvtmisc::AccrualHistoryRows::Current();
            if (!rows) return E_UNEXPECTED;
            rows->Add({"EAccrHist",
                       {Value::Text("TST"), Value::Text(id), Value::Text("VAC"), Value::Null(),
                        Value::Integer(2024022901), Value::Text("5E"), Value::Double(hours), Value::Double(hours),
                        Value::Double(0), Value::Double(0), Value::Integer(0), Value::Null(), Value::Null()}});
            return S_OK;
        };
    };
    vac.record.Method("Process", posting("100", 1));
    sck.record.Method("Process", [](Args&, VARIANT*) { return S_OK; });
    struct Other {
        Fake person;
        FakeCollection accruals{"bcode"};
        std::vector<std::string> log;
        Fake code;
        Accrual vac{"VAC", code, log};
    };
    Other others[2];
    const char* ids[2] = {"200", "300"};
    for (int k = 0; k < 2; ++k) {
        Other& o = others[k];
        o.code.Field("bcode", _variant_t("VAC")).Field("frequency", _variant_t(""));
        o.vac.record.Method("Process", posting(ids[k], k == 0 ? std::numeric_limits<double>::infinity() : 1));
        o.accruals.Add(o.vac.record);
        o.person.Field("ID", _variant_t(ids[k])).Field("firstname", _variant_t("Eve")).Field("lastname", _variant_t("Cole"));
        o.person.Child("PayrollHistory", checks.get()).Child("Accruals", o.accruals.get());
        o.person.Method("BaseRate", [](Args&, VARIANT* r) {
            r->vt = VT_R8;
            r->dblVal = 20;
            return S_OK;
        });
        payrollEmployees.Add(o.person);
    }
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    const Texts errors = run.Texts("error");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "Error processing employee 200");
    for (const std::string& line : errors) EXPECT_EQ(line.find("employee 100"), std::string::npos) << line;
    for (const auto& [id, rows] : {std::pair<const char*, const char*>{"100", "6"}, {"200", "0"}, {"300", "6"}})
        EXPECT_EQ(vosk::fixtures::QueryText(std::string("SELECT COUNT(*) FROM EAccrHist WHERE co = 'TST' AND id = '") +
                                            id + "'"),
                  rows)
            << id;
    EXPECT_NE(run.code, 0);
}

TEST_F(Accruals, BaseRateIsProbedAtThePeriodBeginAndAFailureWarns) {
    std::vector<double> rateDates;
    company.Field("RateDateSetting", _variant_t(LONG(1)));
    employee.Method("BaseRate", [&rateDates](Args& a, VARIANT*) {
        _variant_t d(*a[0]);
        d.ChangeType(VT_DATE);
        rateDates.push_back(d.date);
        return E_FAIL;
    });
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(rateDates, (std::vector<double>{45338.0, 45338.0, 45338.0}));
    Texts expected(3,
                   "Baker, Ann  (100) - Unable to load employees base rate.  Accrued dollars will not be "
                   "calculated for hourly accruals");
    EXPECT_EQ(run.Texts("warning"), expected);
    EXPECT_EQ(engine.size(), 12u);  // the accruals are processed all the same
}

TEST_F(Accruals, RefusalsAndAMissingExtension) {
    StepRun run = Run(Block({{"CalendarId", "NOPE"}}));
    EXPECT_EQ(run.Texts("error"), Texts{"Calendar entry not specified or not found"});
    EXPECT_EQ(run.code, -1);

    run = Run(Block({{"CalendarId", "C1"}, {"Bcode", "NONE"}}));
    EXPECT_EQ(run.hr, E_INVALIDARG);
    EXPECT_EQ(run.Texts("error").at(0), "Unable to find accrual with the requested bcode: NONE");
    EXPECT_FALSE(run.goodbye);

    CoRevokeClassObject(cookie);
    cookie = 0;
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "VuvEvevaderiz.EAccrExtension\\CLSID");
    run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_TRUE(FAILED(run.hr));
    EXPECT_EQ(run.Texts("error"), Texts{"CCalcAccruals: Failed to create EAccr C# COM extension object."});
    EXPECT_FALSE(run.goodbye);
    EXPECT_TRUE(engine.empty());
}

}  // namespace
}  // namespace vosk::test
