// The run driver, its job queue and hooks, and the start of a payroll, against stand-in system,
// company and calendar objects, with the real job queue and named locks of the home's database:
// what a run numbers and marks, which jobs it queues with which dependencies and states, and
// what it refuses or puts back.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "outside/kvtmisc/dblock.h"
#include "platform/mfc/oledatetime.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;

constexpr double k15Mar2024 = 45366.0;  // 2024-03-15
constexpr double kNever = 34700.0;      // 1995-01-01, a hook that never ran

_variant_t D(double d) { return _variant_t(d, VT_DATE); }
_variant_t L(LONG n) { return _variant_t(n); }

// One job of the queue as its rows hold it.
struct QueuedJob {
    std::string job, jobClass, state, properties;
    std::set<std::string> waitsFor;  // the classes of the jobs it depends on
};

// The rows of a one-column query, in its order.
std::vector<std::string> Rows(const std::string& column, const std::string& from, const std::string& order) {
    std::vector<std::string> rows;
    int count = std::stoi(QueryText("SELECT COUNT(*) " + from));
    for (int n = 1; n <= count; ++n)
        rows.push_back(QueryText("SELECT v FROM (SELECT " + column + " AS v, ROW_NUMBER() OVER (ORDER BY " + order +
                                 ") AS rn " + from + ") x WHERE rn = " + std::to_string(n)));
    return rows;
}

std::vector<QueuedJob> Queue() {
    std::vector<QueuedJob> jobs;
    std::map<std::string, std::string> classOf;
    for (const std::string& id : Rows("CONVERT(varchar(40), job)", "FROM SJob", "submitOrder, submitTime")) {
        QueuedJob j;
        j.job = id;
        std::string where = " FROM SJob WHERE job = '" + id + "'";
        j.jobClass = QueryText("SELECT jobClass" + where);
        j.state = QueryText("SELECT state" + where);
        j.properties = QueryText("SELECT CONVERT(varchar(4000), properties)" + where);
        classOf[j.job] = j.jobClass;
        jobs.push_back(j);
    }
    for (QueuedJob& j : jobs)
        for (const std::string& id :
             Rows("CONVERT(varchar(40), dependent)", "FROM SJobDependent WHERE job = '" + j.job + "'", "dependent"))
            j.waitsFor.insert(classOf.count(id) ? classOf[id] : "?" + id);
    return jobs;
}

std::string Value(const std::string& packed, const char* key) {
    CPropertiesBlock block(packed.c_str(), 10, 0, 1);
    return static_cast<const char*>(block.GetValue(key));
}

// A catalogue job definition.
struct Definition {
    LONG sequence;
    const char* jobClass;
    const char* properties;
};

// The outside world of one run: the system with its service catalogue, payroll hooks, settings
// and run types; the company TST with its services, calendar and processing objects.
class RunWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        user.Field("Text", _variant_t("Root"));
        system.Field("DSN", _variant_t("Vosk")).Child("User", user.get());
        system.Child("ServiceCatalogue", catalogue.get()).Child("PayrollHooks", hooks.get());
        system.Method("NumericSetting", [this](Args& a, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = AsText(a[0]) == "ProcDebug" ? procDebug : 0;
            return S_OK;
        });
        system.Method("GetEntity", [this](Args& a, VARIANT* r) {
            std::string progId = AsText(a[0]), key = AsText(a[1]);
            if (progId == "VoskCompany.Company" && key == "TST") {
                SetObject(r, company.get());
                return S_OK;
            }
            if (progId == "VoskSystem.SPayrollRunTypes") {
                SetObject(r, key == "OVR" ? runType.get() : newRunType.get());
                return S_OK;
            }
            if (progId == "VoskSystem.SProcessingObject" && systemObjects.count(key)) {
                SetObject(r, systemObjects[key]->get());
                return S_OK;
            }
            return E_INVALIDARG;
        });
        runType.Field("IsNewObject", L(0)).Field("overridesBlocks", L(1)).Field("checkPrinting", L(0));
        newRunType.Field("IsNewObject", L(1)).Field("overridesBlocks", L(0)).Field("checkPrinting", L(0));

        entry.Field("calendarId", _variant_t("C1")).Field("checkDate", D(k15Mar2024));
        entry.Field("periodBegin", D(k15Mar2024 - 14)).Field("periodEnd", D(k15Mar2024 - 1));
        entry.Field("status", _variant_t("Queued")).Field("processNumber", L(0));
        entry.Field("processTime", D(0)).Field("checkPrinting", L(0)).Field("runType", _variant_t(""));
        entry.Method("SaveChanges", [this](Args&, VARIANT*) {
            saved.push_back(entry.Text("status") + " " + entry.Text("processNumber"));
            return S_OK;
        });
        entry.Method("NextEntry", [this](Args&, VARIANT* r) {
            if (!hasNext) return E_INVALIDARG;
            SetObject(r, next.get());
            return S_OK;
        });
        calendars.Add(entry);

        company.Field("co", _variant_t("TST")).Child("Calendars", calendars.get());
        company.Child("Services", services.get()).Child("FrequencyCodes", frequencies.get());
        company.Method("ProcessingObjects", [this](Args& a, VARIANT* r) {
            std::string filter = AsText(a[0]);
            filters.push_back(filter);
            FakeCollection* answer = &none;
            for (auto& [key, objects] : processingObjects)
                if (filter.find(key) != std::string::npos) answer = objects.get();
            SetObject(r, answer->get());
            return S_OK;
        });
    }

    // A service of the company, in force from `start` to `end`.
    Fake& AddService(const char* code, const char* level, double start = 45292, double end = 73415,
                     const char* properties = "") {
        owned.push_back(std::make_unique<Fake>());
        Fake& s = *owned.back();
        s.Field("serviceCode", _variant_t(code)).Field("Level", _variant_t(level));
        s.Field("startDate", D(start)).Field("endDate", D(end)).Field("Properties", _variant_t(properties));
        s.Field("IdentityFieldValue", _variant_t("SVC-GUID"));
        services.Add(s);
        return s;
    }
    // The catalogue's jobs of a service at a level.
    void AddCatalogue(const char* code, const char* level, std::vector<Definition> definitions) {
        auto& svc = catalogueServices[code];
        if (!svc) {
            svc = std::make_unique<Node>("serviceLevel");
            svc->record.Field("serviceCode", _variant_t(code)).Child("Levels", svc->children.get());
            catalogue.Add(svc->record);
        }
        auto lvl = std::make_unique<Node>("");
        lvl->record.Field("serviceLevel", _variant_t(level)).Child("JobDefinitions", lvl->children.get());
        for (const Definition& d : definitions) {
            owned.push_back(std::make_unique<Fake>());
            owned.back()->Field("sequence", L(d.sequence)).Field("jobClass", _variant_t(d.jobClass));
            owned.back()->Field("properties", _variant_t(d.properties));
            lvl->children.Add(*owned.back());
        }
        svc->children.Add(lvl->record);
        levels.push_back(std::move(lvl));
    }
    // The hook point of a job class.
    void AddHookPoint(const char* jobClass, const char* id, const char* code) {
        owned.push_back(std::make_unique<Fake>());
        owned.back()->Field("jobClass", _variant_t(jobClass)).Field("payrollHookId", _variant_t(id));
        owned.back()->Field("payrollHookCode", _variant_t(code));
        hooks.Add(*owned.back());
    }
    // A processing object answered for every filter that holds `filterPart`.
    Fake& AddProcessingObject(const std::string& filterPart) {
        auto& list = processingObjects[filterPart];
        if (!list) list = std::make_unique<FakeCollection>();
        owned.push_back(std::make_unique<Fake>());
        Fake& o = *owned.back();
        o.Field("hookMode", _variant_t("Payroll")).Field("frequencyCode", _variant_t(""));
        o.Field("lastRunDate", D(kNever));
        o.Field("usesSystemObject", L(0)).Field("systemObjectId", _variant_t(""));
        o.Field("program", _variant_t("")).Field("arguments", _variant_t("")).Field("extraProperties", _variant_t(""));
        o.Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
        list->Add(o);
        return o;
    }

    StepRun Run() {
        return RunStep("VoskProcPayroll.PayrollProcess", system.get(), "TST", Block({{"CalendarId", "C1"}}));
    }
    static bool LockHeld() {
        return QueryText("SELECT COUNT(*) FROM DBLocks WHERE lockName = 'PayrollProcessTST'") != "0";
    }

    struct Node {
        explicit Node(const char* key) : children(key) {}
        Fake record;
        FakeCollection children;
    };

    vosk::fixtures::TestHome home;
    Fake user, system, company, entry, next, runType, newRunType;
    FakeCollection calendars{"calendarId"}, services{"serviceCode"}, frequencies{"code"}, none;
    FakeCollection catalogue{"serviceCode"}, hooks{"jobClass"};
    std::map<std::string, std::unique_ptr<Node>> catalogueServices;
    std::vector<std::unique_ptr<Node>> levels;
    std::map<std::string, std::unique_ptr<FakeCollection>> processingObjects;
    std::map<std::string, Fake*> systemObjects;
    std::vector<std::unique_ptr<Fake>> owned;
    std::vector<std::string> filters, saved;
    LONG procDebug = 0;
    bool hasNext = true;
};

// ------------------------------------------------------------------------------ the driver

TEST_F(RunWorld, NumbersThePayrollByItsCheckDateAndMarksItProcessing) {
    struct Case {
        const char* name;
        double siblingDate;   // 0: no sibling
        LONG siblingNumber;
        LONG expected;
    } const cases[] = {
        {"first payroll of the date", 0, 0, 2024031501},
        {"a sibling already numbered", k15Mar2024, 2024031501, 2024031502},
        {"a sibling not yet numbered", k15Mar2024, 0, 2024031501},
        {"a numbered payroll of another date", k15Mar2024 + 1, 2024031601, 2024031501},
    };
    AddService("Payroll", "Full");
    AddCatalogue("Payroll", "Full", {{10, "PaycheckCalc", "Calc=1"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql("DELETE FROM DBLocks DELETE FROM SJob DELETE FROM SJobDependent");
        entry.Field("status", _variant_t("Queued")).Field("processNumber", L(0));
        Fake sibling;
        sibling.Field("calendarId", _variant_t("C0")).Field("checkDate", D(c.siblingDate));
        sibling.Field("processNumber", L(c.siblingNumber));
        calendars.Clear();
        if (c.siblingDate != 0) calendars.Add(sibling);
        calendars.Add(entry);

        vosk::SetClockForTesting([] { return k15Mar2024 - 2 + 0.5; });
        StepRun run = Run();
        vosk::SetClockForTesting(nullptr);
        ASSERT_EQ(run.hr, S_OK);
        EXPECT_EQ(run.Texts("error"), Texts{});
        EXPECT_TRUE(run.goodbye);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(entry.Text("status"), "Processing");
        EXPECT_EQ(entry.Value("processNumber").lVal, c.expected);
        EXPECT_DOUBLE_EQ(entry.Value("processTime").date, k15Mar2024 - 2 + 0.5);
        EXPECT_TRUE(LockHeld());
        // The job carries the run's keys over the definition's and the service's text.
        std::vector<QueuedJob> jobs = Queue();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(Value(jobs[0].properties, "Calc"), "1");
        EXPECT_EQ(Value(jobs[0].properties, "CalendarId"), "C1");
        EXPECT_EQ(Value(jobs[0].properties, "CheckDate"), "03/15/2024");
        EXPECT_EQ(Value(jobs[0].properties, "Process"), std::to_string(c.expected));
    }
}

TEST_F(RunWorld, RefusesAnEntryThatMayNotRunAndChangesNothing) {
    struct Case {
        const char* name;
        const char* status;
        LONG number;
        bool next;
        int payrollServices;
        Texts errors;
        bool goodbye;
    } const cases[] = {
        {"open", "Open", 0, true, 1, {"Calendar is in the Open state"}, false},
        {"processing", "Processing", 0, true, 1, {"Calendar is in the Processing state"}, false},
        {"numbered", "Queued", 2024031501, true, 1, {"Calendar has process number 2024031501"}, false},
        {"last entry",
         "Queued",
         0,
         false,
         1,
         {"Cannot load next calendar entry.",
          "If this is the last payroll on the calendar please add more calendar entries or run the calendar "
          "schedule generator to create more calendar entries and resubmit this job."},
         true},
        {"two payroll services",
         "Queued",
         0,
         true,
         2,
         {"Unable to process payroll.  Multiple payroll services were found active for this check date.\nPlease "
          "correct the issue and re-submit the payroll.\n2 payroll services were found active for this check date."},
         true},
    };
    AddCatalogue("Payroll", "Full", {{10, "PaycheckCalc", ""}});
    // A third Payroll service starting the day after the check date never counts.
    AddService("Payroll", "Full", k15Mar2024 + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.Clear();
        for (int i = 0; i < c.payrollServices; ++i) AddService("Payroll", "Full");
        entry.Field("status", _variant_t(c.status)).Field("processNumber", L(c.number));
        hasNext = c.next;
        saved.clear();
        StepRun run = Run();
        EXPECT_EQ(run.hr, S_OK);
        EXPECT_EQ(run.Texts("error"), c.errors);
        EXPECT_EQ(run.goodbye, c.goodbye);
        if (c.goodbye) {
            EXPECT_EQ(run.code, -1);
        }
        EXPECT_EQ(entry.Text("status"), c.status);
        EXPECT_EQ(entry.Value("processNumber").lVal, c.number);
        EXPECT_TRUE(saved.empty());
        EXPECT_FALSE(LockHeld());
        EXPECT_TRUE(Queue().empty());
    }
}

TEST_F(RunWorld, ASecondRunOfTheCompanyFailsOnItsLockAndChangesNothing) {
    AddService("Payroll", "Full");
    AddCatalogue("Payroll", "Full", {{10, "PaycheckCalc", ""}});
    CKVTDatabaseLockResourceEx other("Vosk", "PayrollProcessTST", FALSE);
    ASSERT_TRUE(other.TryAcquireLock());
    StepRun run = Run();
    EXPECT_EQ(run.hr, E_FAIL);
    EXPECT_EQ(run.Texts("error"), Texts{"Another payroll for this company is currently being processed"});
    EXPECT_FALSE(run.goodbye);
    EXPECT_EQ(entry.Text("status"), "Queued");
    EXPECT_EQ(entry.Value("processNumber").lVal, 0);
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(Queue().empty());
}

// A service the catalogue does not hold at its level: nothing was queued, so the entry goes back
// to "Queued" without a number, the lock is freed, and the log names the service and level.
TEST_F(RunWorld, AServiceMissingFromTheCataloguePutsThePayrollBack) {
    AddService("Payroll", "Full");
    AddService("Tax", "Deluxe");
    AddCatalogue("Payroll", "Full", {{10, "PaycheckCalc", ""}});
    AddCatalogue("Tax", "Full", {{20, "GenTaxLiab", ""}});
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("the Tax service at level Deluxe"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1], "The payroll was put back to Queued and can be submitted again.");
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(entry.Text("status"), "Queued");
    EXPECT_EQ(entry.Value("processNumber").lVal, 0);
    EXPECT_EQ(saved, (Texts{"Processing 2024031501", "Queued 0"}));
    EXPECT_FALSE(LockHeld());
    EXPECT_TRUE(Queue().empty());
    // Submitted again with the catalogue mended, it runs.
    AddCatalogue("Tax", "Deluxe", {{20, "GenTaxLiab", ""}});
    StepRun again = Run();
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(entry.Text("status"), "Processing");
    EXPECT_EQ(Queue().size(), 2u);
}

TEST_F(RunWorld, ChoosesTheServicesToQueue) {
    struct Case {
        const char* name;
        const char* code;
        const char* level;
        double start, end;
        const char* properties;
        LONG checkPrinting;
        const char* runType;
        bool queued;
        const char* line;  // the info or warning line it gives, if any
    } const cases[] = {
        {"payroll", "Payroll", "Full", 45292, 73415, "", 0, "", true, ""},
        {"an unknown code, silently", "Coffee", "Full", 45292, 73415, "", 0, "", false, ""},
        {"checks printed back", "Checks", "Printback", 45292, 73415, "", 0, "",
         false, "Checks service level set to 'Printback'.  Not printing checks at this time"},
        {"checks blocked", "Checks", "Both", 45292, 73415, "", 1, "", false,
         "Check printing is blocked.  Not printing checks with this payroll."},
        {"checks blocked, overridden by the run type", "Checks", "Both", 45292, 73415, "", 1, "OVR", true, ""},
        {"checks blocked, a run type that does not exist", "Checks", "Full", 45292, 73415, "", 1, "NEW", false,
         "Check printing is blocked.  Not printing checks with this payroll."},
        {"starts on the check date", "Tax", "Full", k15Mar2024, 73415, "", 0, "", true, ""},
        {"ends on the check date", "Tax", "Full", 45292, k15Mar2024, "", 0, "", true, ""},
        {"ended the day before", "Tax", "Full", 45292, k15Mar2024 - 1, "", 0, "", false,
         "Skipping service due to non-applicable effective dates"},
        {"reports without a group", "Reports", "Full", 45292, 73415, "", 0, "", false,
         "Unable to queued Reports service.  Report Group is not set."},
        {"reports with a group", "Reports", "Full", 45292, 73415, "ReportGroup=PR", 0, "", true, ""},
    };
    for (const char* code : {"Payroll", "Checks", "Tax", "Reports"})
        for (const char* level : {"Full", "Both"}) AddCatalogue(code, level, {{10, code, "Def=1"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSql("DELETE FROM DBLocks DELETE FROM SJob");
        services.Clear();
        AddService(c.code, c.level, c.start, c.end, c.properties);
        entry.Field("status", _variant_t("Queued")).Field("processNumber", L(0));
        entry.Field("checkPrinting", L(c.checkPrinting)).Field("runType", _variant_t(c.runType));
        StepRun run = Run();
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(entry.Text("status"), "Processing");
        EXPECT_EQ(Queue().size(), c.queued ? 1u : 0u);
        static const std::set<std::string> kSelection = {
            "Checks service level set to 'Printback'.  Not printing checks at this time",
            "Check printing is blocked.  Not printing checks with this payroll.",
            "Skipping service due to non-applicable effective dates",
            "Unable to queued Reports service.  Report Group is not set."};
        std::string said;
        for (const auto& e : run.events)
            if (kSelection.count(e.text)) said = e.text;
        EXPECT_EQ(said, c.line);
    }
}

TEST_F(RunWorld, AChecksServicePassesItsIdentityAndFormatsOnly) {
    AddService("Checks", "Full", 45292, 73415, "CheckFormat=Laser&MiscCheckFormat=&Printer=P1");
    AddCatalogue("Checks", "Full", {{50, "PrintChecks", "Copies=2"}});
    StepRun run = Run();
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("item"), Texts{"Checks: Full"});
    std::vector<QueuedJob> jobs = Queue();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(Value(jobs[0].properties, "ServiceGuid"), "SVC-GUID");
    EXPECT_EQ(Value(jobs[0].properties, "DoPayChecks"), "1");
    EXPECT_EQ(Value(jobs[0].properties, "DoMiscChecks"), "0");
    EXPECT_EQ(Value(jobs[0].properties, "Copies"), "2");
    EXPECT_EQ(Value(jobs[0].properties, "Printer"), "");
}

// ------------------------------------------------------------------------------ the chain

TEST_F(RunWorld, EachSequenceGroupWaitsForTheGroupBefore) {
    AddService("Payroll", "Full");
    AddCatalogue("Payroll", "Full", {{20, "B1", ""}, {10, "A", ""}, {20, "B2", ""}, {30, "C", ""}});
    StepRun run = Run();
    ASSERT_EQ(run.code, 0);
    std::vector<QueuedJob> jobs = Queue();
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0].jobClass, "A");
    EXPECT_EQ(jobs[1].jobClass, "B1");
    EXPECT_EQ(jobs[2].jobClass, "B2");
    EXPECT_EQ(jobs[3].jobClass, "C");
    EXPECT_EQ(jobs[0].waitsFor, std::set<std::string>{});
    EXPECT_EQ(jobs[1].waitsFor, std::set<std::string>{"A"});
    EXPECT_EQ(jobs[2].waitsFor, std::set<std::string>{"A"});
    EXPECT_EQ(jobs[3].waitsFor, (std::set<std::string>{"B1", "B2"}));
    for (const QueuedJob& j : jobs) EXPECT_EQ(j.state, "active") << j.jobClass;
    // The log names each entry's class and the classes it waits for.
    Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Dependent Of: B1,B2"), info.end());
}

TEST_F(RunWorld, SqlHooksWaitInThePayrollOrAreQueuedApart) {
    AddService("Payroll", "Full");
    AddCatalogue("Payroll", "Full", {{10, "A", ""}, {20, "B", ""}});
    AddHookPoint("B", "HOOK-B", "AfterCalc");
    // Three 'Payroll'-mode objects make one job; one 'Queue'-mode object another.
    for (int i = 0; i < 3; ++i) AddProcessingObject("mode = 'Payroll' AND payrollHookCode = 'AfterCalc'");
    AddProcessingObject("mode = 'Queue' AND payrollHookCode = 'AfterCalc'");
    StepRun run = Run();
    ASSERT_EQ(run.code, 0);
    std::vector<QueuedJob> jobs = Queue();
    ASSERT_EQ(jobs.size(), 4u);
    std::map<std::string, QueuedJob> byKind;
    for (const QueuedJob& j : jobs)
        byKind[j.jobClass == "SQLProc" ? "SQLProc" + Value(j.properties, "InProcess") : j.jobClass] = j;
    ASSERT_EQ(byKind.size(), 4u);
    EXPECT_EQ(byKind["SQLProc1"].state, "active");
    EXPECT_EQ(byKind["SQLProc1"].waitsFor, std::set<std::string>{"A"});
    EXPECT_EQ(Value(byKind["SQLProc1"].properties, "payrollHookId"), "HOOK-B");
    EXPECT_EQ(Value(byKind["SQLProc1"].properties, "Process"), "2024031501");
    EXPECT_EQ(byKind["SQLProc0"].state, "ready");
    EXPECT_TRUE(byKind["SQLProc0"].waitsFor.empty());
    EXPECT_EQ(byKind["B"].waitsFor, (std::set<std::string>{"A", "SQLProc"}));
    // The filters name the check date and the hook's code.
    ASSERT_FALSE(filters.empty());
    EXPECT_EQ(filters[0],
              "startDate <= '03/15/2024' AND endDate >= '03/15/2024' AND objectType = 'SQL' AND active = 1 AND mode = "
              "'Payroll' AND payrollHookCode = 'AfterCalc'");
}

TEST_F(RunWorld, ProgramHooksRunWhenDueWithTheCalendarInTheirArguments) {
    AddService("Payroll", "Full");
    AddCatalogue("Payroll", "Full", {{10, "A", ""}});
    AddHookPoint("A", "HOOK-A", "Calc");
    const std::string programs = "objectType = 'Application'";
    Fake& always = AddProcessingObject(programs);
    always.Field("program", _variant_t("export"))
        .Field("arguments", _variant_t("[paramCo] [paramCheckDate] [paramProcess] [paramQuarterEnd] [other]"))
        .Field("extraProperties", _variant_t("Folder=out"));
    Fake& notDue = AddProcessingObject(programs);  // ran this period under a frequency that says no
    notDue.Field("frequencyCode", _variant_t("MON")).Field("lastRunDate", D(k15Mar2024 - 7));
    Fake& unknownFrequency = AddProcessingObject(programs);  // never ran: due once
    unknownFrequency.Field("frequencyCode", _variant_t("XX")).Field("program", _variant_t("first"));
    Fake& queued = AddProcessingObject(programs);
    queued.Field("hookMode", _variant_t("Queue")).Field("usesSystemObject", L(1));
    queued.Field("systemObjectId", _variant_t("S1"));
    Fake systemObject;
    systemObject.Field("program", _variant_t("shared")).Field("arguments", _variant_t("[paramCalendarId]"));
    systemObject.Field("extraProperties", _variant_t(""));
    systemObjects["S1"] = &systemObject;
    Fake monthly;
    monthly.Field("code", _variant_t("MON")).Method("IsDue", [](Args&, VARIANT* r) {
        r->vt = VT_I4;
        r->lVal = 0;
        return S_OK;
    });
    frequencies.Add(monthly);

    StepRun run = Run();
    ASSERT_EQ(run.code, 0);
    std::vector<QueuedJob> programJobs;
    for (const QueuedJob& j : Queue())
        if (j.jobClass == "RunProgram") programJobs.push_back(j);
    ASSERT_EQ(programJobs.size(), 3u);
    EXPECT_EQ(Value(programJobs[0].properties, "Program"), "export");
    EXPECT_EQ(Value(programJobs[0].properties, "Args"), "TST 03/15/2024 2024031501 03/31/2024 [other]");
    EXPECT_EQ(Value(programJobs[0].properties, "Folder"), "out");
    EXPECT_EQ(Value(programJobs[0].properties, "payrollHookId"), "HOOK-A");
    EXPECT_EQ(programJobs[0].state, "active");
    EXPECT_EQ(Value(programJobs[1].properties, "Program"), "first");
    EXPECT_EQ(Value(programJobs[2].properties, "Program"), "shared");
    EXPECT_EQ(Value(programJobs[2].properties, "Args"), "C1");
    EXPECT_EQ(programJobs[2].state, "ready");
    // A hook queued takes the check date as its last run; the one not due keeps its date.
    EXPECT_DOUBLE_EQ(always.Value("lastRunDate").date, k15Mar2024);
    EXPECT_DOUBLE_EQ(notDue.Value("lastRunDate").date, k15Mar2024 - 7);
    EXPECT_EQ(notDue.CallCount("SaveChanges"), 0);
    EXPECT_EQ(unknownFrequency.CallCount("SaveChanges"), 1);

    // Next payroll: the hook whose frequency the company does not have ran once and stays off.
    RunSql("DELETE FROM DBLocks DELETE FROM SJob");
    entry.Field("status", _variant_t("Queued")).Field("processNumber", L(0));
    Run();
    int first = 0;
    for (const QueuedJob& j : Queue()) first += Value(j.properties, "Program") == "first";
    EXPECT_EQ(first, 0);
}

TEST_F(RunWorld, ProcDebugHoldsTheEntriesFromItsSequenceOn) {
    AddService("Payroll", "Full");
    AddCatalogue("Payroll", "Full", {{10, "A", ""}, {40, "B", ""}, {50, "C", ""}});
    for (LONG setting : {0, 1, 40}) {
        SCOPED_TRACE(setting);
        RunSql("DELETE FROM DBLocks DELETE FROM SJob DELETE FROM SJobDependent");
        entry.Field("status", _variant_t("Queued")).Field("processNumber", L(0));
        procDebug = setting;
        ASSERT_EQ(Run().code, 0);
        std::vector<QueuedJob> jobs = Queue();
        ASSERT_EQ(jobs.size(), 3u);
        EXPECT_EQ(jobs[0].state, "active");
        EXPECT_EQ(jobs[1].state, setting == 40 ? "ready" : "active");
        EXPECT_EQ(jobs[2].state, setting == 40 ? "ready" : "active");
        EXPECT_EQ(jobs[2].waitsFor, std::set<std::string>{"B"});
    }
}

TEST_F(RunWorld, EndOfPayrollIsNotQueuedButItsHooksAre) {
    AddService("Payroll", "Full");
    AddCatalogue("Payroll", "Full", {{10, "A", ""}, {90, "EndOfPayroll", ""}});
    AddHookPoint("EndOfPayroll", "HOOK-END", "End");
    AddProcessingObject("mode = 'Payroll' AND payrollHookCode = 'End'");
    StepRun run = Run();
    ASSERT_EQ(run.code, 0);
    std::vector<QueuedJob> jobs = Queue();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].jobClass, "SQLProc");
    EXPECT_EQ(jobs[1].waitsFor, std::set<std::string>{"A"});
    Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Submitting End of Payroll Jobs"), info.end());
}

// A job the queue refuses stops the chain: the next group is never queued without it.
// The chain is queued in one transaction: a submission that fails takes the whole chain with
// it, so no group is left queued without the rest, and the payroll goes back to "Queued" with its
// lock free, to be submitted again.
TEST_F(RunWorld, AFailedSubmissionQueuesNoneOfTheChain) {
    AddService("Payroll", "Full");
    const std::string tooLong(80, 'X');  // longer than a job class may be
    AddCatalogue("Payroll", "Full", {{10, "A", ""}, {20, tooLong.c_str(), ""}, {20, "B", ""}, {30, "C", ""}});
    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 5u) << testing::PrintToString(errors);
    EXPECT_EQ(errors[0], "Failed to submit last job.");
    EXPECT_EQ(errors[1].rfind(tooLong + ": ", 0), 0u) << errors[1];
    EXPECT_EQ(errors[2], "None of the payroll's jobs was queued");
    EXPECT_EQ(errors[3], "The payroll's jobs were not queued");
    EXPECT_EQ(errors[4], "The payroll was put back to Queued and can be submitted again.");
    EXPECT_EQ(run.code, -1);
    EXPECT_TRUE(Queue().empty());
    EXPECT_EQ(entry.Text("status"), "Queued");
    EXPECT_EQ(entry.Text("processNumber"), "0");
    EXPECT_FALSE(LockHeld());
}

// ------------------------------------------------------------------------------ the start step

class StartWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        entry.Field("calendarId", _variant_t("C1")).Field("status", _variant_t("Scheduled"));
        entry.Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; }).Child("Details", batches.get());
        const char* codes[] = {"A", "VM", "B"};
        for (int i = 0; i < 3; ++i) {
            batch[i].Field("batch", _variant_t(codes[i])).Field("LastError", _variant_t(""));
            batch[i].Method("Start", [this, i](Args&, VARIANT*) {
                if (failing == i) {
                    batch[i].Field("LastError", _variant_t("Batch B has no pay entries"));
                    return E_FAIL;
                }
                return S_OK;
            });
            batches.Add(batch[i]);
        }
        calendars.Add(entry);
        group.Field("description", _variant_t("Hourly")).Method("ApplyCriteria", [](Args& a, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = AsText(a[0]).empty() ? 1 : -1;
            return S_OK;
        });
        groups.Add(group);
        company.Field("co", _variant_t("TST")).Child("Calendars", calendars.get()).Child("PayrollGroups", groups.get());
    }
    StepRun Run(const char* calendarId, const char* only = "") {
        FakeSystem system("TST", company.get());
        return RunStep("VoskProcPayroll.StartPayroll", system.get(), "TST",
                       Block({{"calendarId", calendarId}, {"batch", only}}));
    }

    vosk::fixtures::TestHome home;
    Fake entry, batch[3], group, company;
    FakeCollection batches, calendars{"calendarId"}, groups;
    int failing = -1;
};

TEST_F(StartWorld, StartsTheBatchesButVMAndOpensTheEntry) {
    struct Case {
        const char* name;
        const char* batch;
        Texts actions;
    } const cases[] = {
        {"all", "",
         {"Starting Batch A", "Batch A started", "Batch VM skipped", "Starting Batch B", "Batch B started"}},
        {"one", "B", {"Starting Batch B", "Batch B started"}},
        {"VM alone", "VM", {"Batch VM skipped"}},
        {"a batch the entry does not have", "Z", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entry.Field("status", _variant_t("Scheduled"));
        for (Fake& b : batch) b.Field("LastError", _variant_t(""));
        int startsBefore = batch[0].CallCount("Start") + batch[2].CallCount("Start");
        StepRun run = Run("C1", c.batch);
        ASSERT_EQ(run.hr, S_OK);
        EXPECT_EQ(run.Texts("title"), Texts{"Starting Payroll"});
        Texts actions = run.Texts("action");
        ASSERT_GE(actions.size(), 2u);
        EXPECT_EQ(actions[0], "Loading company TST");
        EXPECT_EQ(actions[1], "Loading calendar C1");
        EXPECT_EQ(Texts(actions.begin() + 2, actions.end()), c.actions);
        EXPECT_EQ(run.Texts("info"), Texts{"Reapplying payroll group criteria. Payroll Group [Hourly]"});
        EXPECT_EQ(entry.Text("status"), "Open");
        EXPECT_TRUE(run.goodbye);
        EXPECT_EQ(run.code, 0);
        int started = batch[0].CallCount("Start") + batch[2].CallCount("Start") - startsBefore;
        int starting = 0;
        for (const std::string& a : c.actions) starting += a.rfind("Starting Batch", 0) == 0;
        EXPECT_EQ(started, starting);
    }
    EXPECT_EQ(batch[1].CallCount("Start"), 0);
}

TEST_F(StartWorld, RefusalsAndFailures) {
    // An entry already queued: one line, nothing changed, no result.
    entry.Field("status", _variant_t("Queued"));
    StepRun queued = Run("C1");
    EXPECT_EQ(queued.Texts("error"), Texts{"Calendar is in the Queued state"});
    EXPECT_FALSE(queued.goodbye);
    EXPECT_EQ(group.CallCount("ApplyCriteria"), 0);

    // An entry the company does not have: the lookup's error code, and no group reapplied.
    entry.Field("status", _variant_t("Scheduled"));
    StepRun unknown = Run("C9");
    EXPECT_EQ(unknown.hr, S_OK);
    EXPECT_EQ(unknown.Texts("error"), Texts{"COM error starting payroll, error code 80070057"});
    EXPECT_EQ(unknown.code, -1);
    EXPECT_EQ(group.CallCount("ApplyCriteria"), 0);

    // A batch that cannot start: its own error, and the entry keeps its state.
    failing = 2;
    StepRun failed = Run("C1");
    EXPECT_EQ(failed.Texts("error"), Texts{"Batch B has no pay entries"});
    EXPECT_EQ(failed.code, -1);
    EXPECT_EQ(entry.Text("status"), "Scheduled");
    EXPECT_EQ(batch[0].CallCount("Start"), 1);
}

}  // namespace
}  // namespace vosk::test
