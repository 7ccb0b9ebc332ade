// The batch calculation: the fan-out of a payroll's employees into "ProcessBatch" jobs of a
// hundred (the child blocks, the real queue), the wait for the synchronisation lock, and the
// child jobs calculating side by side, each employee once, a failing one logged and passed over.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <mutex>
#include <thread>

#include "employee/runtime/UnitOfWork.h"
#include "outside/jobs/queue.h"
#include "outside/kvtmisc/dblock.h"
#include "outside/voskole/internal.h"
#include "platform/sql/unread.h"
#include "procpayroll/run/Precalc.h"
#include "procpayroll/run/ProcessBatches.h"
#include "tests/fixtures/server.h"
#include "tests/procpayroll/run/employees.h"

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;
using vosk::procpayroll::BatchSelectionFilter;
using vosk::procpayroll::ChildBlocks;
using vosk::procpayroll::PrecalcBatchSelectionFilter;

std::string Value(const std::string& packed, const std::string& key) {
    CPropertiesBlock block(packed.c_str(), 10, 0, 1);
    return static_cast<const char*>(block.GetValue(key.c_str()));
}

std::vector<CString> Ids(int count) {
    std::vector<CString> ids;
    for (int i = 0; i < count; ++i) ids.emplace_back(("E" + std::to_string(1000 + i)).c_str());
    return ids;
}

// The Emp keys of a block, checked to run 0..n-1 over `ids` from `first`; answers n.
int EmpRun(const std::string& packed, const std::vector<CString>& ids, int first) {
    CPropertiesBlock block(packed.c_str(), 10, 0, 1);
    int n = 0;
    for (;; ++n) {
        CString v = block.GetValue(("Emp" + std::to_string(n)).c_str());
        if (v.IsEmpty()) break;
        EXPECT_EQ(std::string(v), std::string(ids[first + n])) << "Emp" << n;
    }
    return n;
}

TEST(ChildBlocks, AHundredEmployeesAJobEachWithTheParentsKeys) {
    const std::string parent = Block({{"CalendarId", "C1"}, {"CheckNumberSortOrder", "EInfo.lastname"}, {"Emp7", "OLD"}});
    const struct {
        int employees;
        std::vector<int> sizes;
    } cases[] = {{250, {100, 100, 50}}, {100, {100}}, {101, {100, 1}}, {1, {1}}, {0, {}}};
    for (bool batchMode : {false, true}) {
        for (const auto& c : cases) {
            std::vector<CString> ids = Ids(c.employees);
            std::vector<CString> blocks = ChildBlocks(parent.c_str(), ids, batchMode);
            ASSERT_EQ(blocks.size(), c.sizes.size()) << c.employees;
            int first = 0;
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                std::string packed(blocks[b]);
                EXPECT_EQ(EmpRun(packed, ids, first), c.sizes[b]) << c.employees << " block " << b;
                first += c.sizes[b];
                EXPECT_EQ(Value(packed, "CalendarId"), "C1");
                EXPECT_EQ(Value(packed, "CheckNumberSortOrder"), "EInfo.lastname");
                EXPECT_EQ(Value(packed, "BatchMode"), batchMode ? "1" : "");
                // The parent's own employee key never reaches a child that does not set it.
                if (c.sizes[b] <= 7) {
                    EXPECT_EQ(Value(packed, "Emp7"), "");
                }
            }
        }
    }
}

TEST(SelectionFilters, QuotesAreDoubledAndTheTextsAreAsWritten) {
    EXPECT_EQ(std::string(BatchSelectionFilter("C'1")),
              "EInfo.id in (SELECT EPayEntry.id FROM EPayEntry WHERE EPayEntry.calendarId = 'C''1' and EPayEntry.batch "
              "in (SELECT CCalendarDetail.batch from CCalendarDetail where CCalendarDetail.calendarId = 'C''1' and "
              "CCalendarDetail.status in ('Submitted', 'Transmitted', 'Closed')) )");
    EXPECT_EQ(std::string(PrecalcBatchSelectionFilter("C1")),
              "EInfo.id in (SELECT EPayEntry.id FROM EPayEntry left join EPayPrecalc on EPayEntry.Trans = "
              "EPayPrecalc.Trans WHERE EPayEntry.calendarId = 'C1' and EPayEntry.batch in (SELECT "
              "CCalendarDetail.batch from CCalendarDetail where CCalendarDetail.calendarId = 'C1' and "
              "CCalendarDetail.status in ('Open', 'Closed', 'Approved', 'Submitted')) and (EPayPrecalc.Trans is NULL ))");
}

// The filters select what they say on the database: only the submitted, transmitted or closed
// batches (the calculation), only open to submitted batches without a pre-calculated check (the
// pre-calculation fan-out), and the pre-calculation's own two forms.
TEST(SelectionFilters, SelectTheRightEmployeesOnTheDatabase) {
    vosk::fixtures::TestHome home;
    RunSql(R"(INSERT INTO EInfo (co, id) VALUES ('TST', 'A')
INSERT INTO EInfo (co, id) VALUES ('TST', 'B')
INSERT INTO EInfo (co, id) VALUES ('TST', 'C')
INSERT INTO EInfo (co, id) VALUES ('TST', 'D')
INSERT INTO CCalendarDetail (co, calendarId, batch, status) VALUES ('TST', 'C1', 'B1', 'Submitted')
INSERT INTO CCalendarDetail (co, calendarId, batch, status) VALUES ('TST', 'C1', 'B2', 'Open')
INSERT INTO CCalendarDetail (co, calendarId, batch, status) VALUES ('TST', 'C1', 'B3', 'Processed')
INSERT INTO EPayEntry (co, id, calendarId, batch, TRANS) VALUES ('TST', 'A', 'C1', 'B1', 'F0000000-0000-0000-0000-00000000000A')
INSERT INTO EPayEntry (co, id, calendarId, batch, TRANS) VALUES ('TST', 'B', 'C1', 'B2', 'F0000000-0000-0000-0000-00000000000B')
INSERT INTO EPayEntry (co, id, calendarId, batch, TRANS) VALUES ('TST', 'C', 'C1', 'B3', 'F0000000-0000-0000-0000-00000000000C')
INSERT INTO EPayEntry (co, id, calendarId, batch, TRANS) VALUES ('TST', 'D', 'C1', 'B2', 'F0000000-0000-0000-0000-00000000000D')
INSERT INTO EPayPrecalc (co, id, calendarId, batch, TRANS) VALUES ('TST', 'D', 'C1', 'B2', 'F0000000-0000-0000-0000-00000000000D'))");
    auto selected = [](const CString& filter) {
        std::string out;
        for (const char* id : {"A", "B", "C", "D"})
            if (QueryText("SELECT COUNT(*) FROM EInfo WHERE co = 'TST' AND id = '" + std::string(id) + "' AND " +
                          std::string(filter)) == "1")
                out += out.empty() ? id : std::string(",") + id;
        return out;
    };
    EXPECT_EQ(selected(BatchSelectionFilter("C1")), "A");
    EXPECT_EQ(selected(PrecalcBatchSelectionFilter("C1")), "A,B");
    EXPECT_EQ(selected(CPrecalc::SelectionFilter("C1", false)), "A,B");
    EXPECT_EQ(selected(CPrecalc::SelectionFilter("C9", false)), "");
}

// ------------------------------------------------------------------ the steps

class Batches : public ::testing::Test {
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
        entry.Field("calendarId", _variant_t("C1")).Field("calcLock", _variant_t(LONG(0)));
        entry.Method("SaveChanges", [this](Args&, VARIANT*) {
            saved.push_back(entry.Text("calcLock"));
            return S_OK;
        });
        calendars.Add(entry);
        company.Field("co", _variant_t("TST")).Child("Calendars", calendars.get());
        AnswerEmployees(company, &employees);
    }

    PayingEmployee& Employee(const std::string& id) {
        auto& e = employees[id];
        if (!e) e = std::make_unique<PayingEmployee>();
        return *e;
    }

    // The child jobs the queue holds, in submission order: their properties.
    static std::vector<std::string> Children(const char* jobClass) {
        std::vector<std::string> out;
        int n = std::stoi(QueryText(std::string("SELECT COUNT(*) FROM SJob WHERE jobClass = '") + jobClass + "'"));
        for (int i = 1; i <= n; ++i)
            out.push_back(QueryText(
                std::string("SELECT p FROM (SELECT CONVERT(varchar(8000), properties) AS p, ROW_NUMBER() OVER (ORDER BY "
                            "submitTime, submitOrder) AS rn FROM SJob WHERE jobClass = '") +
                jobClass + "') x WHERE rn = " + std::to_string(i)));
        return out;
    }

    vosk::fixtures::TestHome home;
    Fake user, system, company, entry;
    FakeCollection calendars{"calendarId"};
    std::map<std::string, LONG> settings;
    std::map<std::string, std::unique_ptr<PayingEmployee>> employees;
    std::vector<std::string> saved;
    SiblingFactory siblings;
};

// 250 selected employees: three ProcessBatch jobs carrying the parent's keys; the entry holds
// the calculation lock (flag 1, a detached shared hold). Four workers then run the three jobs side
// by side, and every employee is calculated and saved exactly once, in process mode.
TEST_F(Batches, TwoHundredFiftyEmployeesThreeJobsFourWorkersEachEmployeeOnce) {
    SiblingClass registered(siblings);
    for (const CString& id : Ids(250)) {
        siblings.ids.emplace_back(id);
        Employee(std::string(id));
    }
    StepRun run = RunStep("VoskProcPayroll.ProcessBatches", system.get(), "TST",
                          Block({{"CalendarId", "C1"}, {"SuppressWorkersCompWarning", "1"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    EXPECT_EQ(run.Texts("title"), (Texts{"Processing Payroll", "Processing Paychecks"}));
    EXPECT_EQ(siblings.orders, Texts{"lastname, firstname, id"});
    EXPECT_EQ(siblings.filters, Texts{std::string(BatchSelectionFilter("C1"))});
    EXPECT_EQ(saved, Texts{"1"});
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM DBLocks WHERE lockName = 'PaycheckCalc-SyncDown' AND mode = 'S' AND "
                        "detached = 1"),
              "1");

    std::vector<std::string> children = Children("ProcessBatch");
    ASSERT_EQ(children.size(), 3u);
    std::vector<CString> ids = Ids(250);
    int first = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        int n = EmpRun(children[i], ids, first);
        EXPECT_EQ(n, i < 2 ? 100 : 50);
        first += n;
        EXPECT_EQ(Value(children[i], "CalendarId"), "C1");
        EXPECT_EQ(Value(children[i], "SuppressWorkersCompWarning"), "1");
    }

    // Four workers take the jobs off the real queue.
    std::mutex lock;
    std::vector<StepRun> runs;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            vosk::jobs::JobQueue queue("");
            vosk::jobs::WorkerId me{"test", 1000 + w, 1};
            vosk::jobs::ClaimedJob job;
            while (queue.Claim(me, {"ProcessBatch"}, 60, &job)) {
                StepRun r = RunStep("VoskProcPayroll.ProcessBatch", system.get(), job.co, job.properties);
                queue.Finish(job.job, me, r.hr == S_OK && r.code == 0, r.code, "");
                std::lock_guard<std::mutex> hold(lock);
                runs.push_back(r);
            }
        });
    }
    for (auto& t : workers) t.join();
    ASSERT_EQ(runs.size(), 3u);
    for (const StepRun& r : runs) {
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.Texts("error").empty());
        EXPECT_EQ(r.Texts("title"), Texts{"Processing Employees"});
    }
    for (auto& [id, e] : employees) {
        EXPECT_EQ(e->calculated.load(), 1) << id;
        EXPECT_EQ(e->saved.load(), 1) << id;
        EXPECT_EQ(e->mode, "0") << id;
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob WHERE jobClass = 'ProcessBatch' AND state = 'complete'"), "3");
}

// No employee selected (the sibling list is one empty row): no child job, and the step finishes.
// A list that cannot be read is no empty payroll: the step fails, lets the lock go and leaves the
// entry's flag as it was.
TEST_F(Batches, NoEmployeesNoChildJobAndAnUnreadableListFails) {
    SiblingClass registered(siblings);
    StepRun run = RunStep("VoskProcPayroll.ProcessBatches", system.get(), "TST", Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("info"), Texts{"0 employees in 0 jobs"});
    // The first run keeps its hold until the clean-up; the second takes its own.
    RunSql("DELETE FROM DBLocks");
    entry.Field("calcLock", _variant_t(LONG(0)));
    saved.clear();

    siblings.fail = true;
    run = RunStep("VoskProcPayroll.ProcessBatches", system.get(), "TST", Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.Texts("error"), (Texts{"Failed to retrieve employee record set: Unspecified error",
                                         "0 jobs were queued before the failure"}));
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(saved, (Texts{"1", "0"}));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM DBLocks"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SJob"), "0");
}

TEST_F(Batches, UnknownCompanyOrCalendarTakesNoLock) {
    SiblingClass registered(siblings);
    const struct {
        const char* co;
        const char* calendarId;
        const char* error;
    } cases[] = {
        {"XYZ", "C1", "Company number not specified or not found"},
        {"TST", "C9", "Unable to retrieve calendar - CalendarId not specified or not found"},
        {"TST", "", "Unable to retrieve calendar - CalendarId not specified or not found"},
    };
    for (const auto& c : cases) {
        StepRun run = RunStep("VoskProcPayroll.ProcessBatches", system.get(), c.co, Block({{"CalendarId", c.calendarId}}));
        EXPECT_EQ(run.Texts("error"), Texts{c.error});
        EXPECT_EQ(run.code, -1);
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM DBLocks"), "0");
    EXPECT_TRUE(saved.empty());
}

// A synchronisation holds the lock alone: the step says so once a try and goes on when it ends.
TEST_F(Batches, WaitsForTheSynchronisationOneLineATry) {
    SiblingClass registered(siblings);
    settings["LockRetrySeconds"] = 1;
    auto sync = std::make_unique<CKVTDatabaseSRMWLock>("Vosk", "PaycheckCalc-SyncDown", FALSE);
    ASSERT_TRUE(sync->TryAcquireLock(FALSE));
    IKVTProcessor* processor = CreateProcessor("VoskProcPayroll.ProcessBatches");
    ASSERT_TRUE(processor);
    IKVTSJob* job = vosk::jobs::NewJob("TST", Block({{"CalendarId", "C1"}}));
    vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
    // The synchronisation ends after the step has waited twice.
    std::thread release([&] {
        for (int i = 0; i < 600 && progress->Texts("action").size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sync.reset();
    });
    HRESULT hr = processor->Process(system.get(), job, static_cast<IKVTProgress*>(progress));
    release.join();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(progress->GoodbyeCode(), 0);
    Texts waits = progress->Texts("action");
    EXPECT_GE(waits.size(), 2u);
    EXPECT_LE(waits.size(), 3u);
    for (const std::string& w : waits) EXPECT_EQ(w, "SyncDown in progress. Will retry in 1 minute.");
    EXPECT_EQ(saved, Texts{"1"});
    progress->Release();
    job->Release();
    processor->Release();
}

// The wait ends when the job is no longer running (the queue failed or cancelled it): the step
// fails and has taken nothing.
TEST_F(Batches, TheWaitEndsWhenTheJobIsNoLongerRunning) {
    SiblingClass registered(siblings);
    settings["LockRetrySeconds"] = 1;
    CKVTDatabaseSRMWLock sync("Vosk", "PaycheckCalc-SyncDown", FALSE);
    ASSERT_TRUE(sync.TryAcquireLock(FALSE));
    vosk::jobs::JobQueue queue("");
    vosk::jobs::SubmitRequest request;
    request.jobClass = "ProcessBatches";
    request.co = "TST";
    request.properties = Block({{"CalendarId", "C1"}});
    std::string id = queue.Submit(request);
    ASSERT_TRUE(queue.StartForeground(id, vosk::jobs::WorkerId::Self(), 600));
    std::thread fail([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        RunSql("UPDATE SJob SET state = 'failed' WHERE job = '" + id + "'");
    });
    StepRun run;
    {
        IKVTProcessor* processor = CreateProcessor("VoskProcPayroll.ProcessBatches");
        ASSERT_TRUE(processor);
        IKVTSJob* job = vosk::jobs::NewJob("TST", request.properties, id, "ProcessBatches", "");
        vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
        run.hr = processor->Process(system.get(), job, static_cast<IKVTProgress*>(progress));
        run.events = progress->Events();
        run.code = progress->GoodbyeCode();
        progress->Release();
        job->Release();
        processor->Release();
    }
    fail.join();
    EXPECT_EQ(run.Texts("error"), Texts{"The wait for PaycheckCalc-SyncDown ended: the job is failed"});
    EXPECT_EQ(run.code, -1);
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM DBLocks WHERE mode = 'S'"), "0");
}

// A failing employee is named once with the cause, whether its calculation raised an error or only
// wrote one through the progress holder; the others are calculated and saved, and the job fails.
TEST_F(Batches, AFailingEmployeeIsLoggedOnceAndTheOthersAreCalculated) {
    Employee("A");
    Employee("B").onCalculate = [](IDispatch* progress) {
        vosk::procpayroll::Call(progress, "AddError", {vosk::procpayroll::Var("Tax table missing for 2024")});
        return S_OK;
    };
    Employee("C").onCalculate = [](IDispatch*) { return E_NOTIMPL; };
    Employee("D");
    StepRun run = RunStep("VoskProcPayroll.ProcessBatch", system.get(), "TST",
                          Block({{"CalendarId", "C1"}, {"Emp0", "A"}, {"Emp1", "B"}, {"Emp2", "C"}, {"Emp3", "D"},
                                 {"Emp5", "X"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.max, 5);
    EXPECT_EQ(run.Texts("item"), (Texts{"A", "B", "C", "D"}));
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[0], "Tax table missing for 2024");
    EXPECT_EQ(errors[1], "Error calculating B");
    // An employee whose calculation only wrote its error is named with that error as the cause.
    EXPECT_EQ(errors[2], "Employee B was not paid: Tax table missing for 2024");
    EXPECT_EQ(errors[3], "Error calculating C");
    EXPECT_EQ(errors[4].rfind("Employee C was not paid: ", 0), 0u) << errors[4];
    EXPECT_EQ(employees["A"]->saved.load(), 1);
    EXPECT_EQ(employees["C"]->saved.load(), 0);
    EXPECT_EQ(employees["D"]->saved.load(), 1);
    EXPECT_EQ(employees["D"]->calculated.load(), 1);
    EXPECT_EQ(run.code, -1);
}

// Each employee's checks are committed or taken back on their own, also where a batch commits a
// group of employees' checks in one write (a database file): the employees are all calculated
// before any check of theirs is committed there, each commit joins the group's transaction at a
// savepoint, and one that fails after its writes takes back its own rows only.
TEST_F(Batches, EachEmployeesChecksAreCommittedOrTakenBackOnTheirOwn) {
    RunSql("CREATE TABLE TestCommittedChecks (id varchar(10) NOT NULL)");
    std::vector<std::string> order;
    for (const char* id : {"A", "B", "C"}) {
        PayingEmployee& e = Employee(id);
        e.onCalculate = [&order, id](IDispatch*) {
            order.push_back(std::string("calculate ") + id);
            return S_OK;
        };
        e.onSave = [&order, id]() -> HRESULT {
            order.push_back(std::string("commit ") + id);
            // as a paycheck's commit: a unit of work on the thread's connection
            vosk::employee::UnitOfWork unit("Vosk", "paycheck");
            unit.Database().ExecuteSQL((std::string("INSERT INTO TestCommittedChecks (id) VALUES ('") + id + "')").c_str());
            if (std::string(id) == "B") return E_FAIL;  // refused after its write: rolled back
            unit.Commit();
            return S_OK;
        };
    }
    StepRun run = RunStep("VoskProcPayroll.ProcessBatch", system.get(), "TST",
                          Block({{"CalendarId", "C1"}, {"Emp0", "A"}, {"Emp1", "B"}, {"Emp2", "C"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("error"), (Texts{"Error calculating B", "Employee B was not paid: Unspecified error"}));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM TestCommittedChecks WHERE id = 'A'"), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM TestCommittedChecks WHERE id = 'B'"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM TestCommittedChecks WHERE id = 'C'"), "1");
    if (!vosk::fixtures::ServerBackend())
        EXPECT_EQ(order, (Texts{"calculate A", "calculate B", "calculate C", "commit A", "commit B", "commit C"}));
    else
        EXPECT_EQ(order, (Texts{"calculate A", "commit A", "calculate B", "commit B", "calculate C", "commit C"}));
    RunSql("DROP TABLE TestCommittedChecks");
}

// A check whose commit fails at the database takes back its own transaction, so the employees after
// it are committed as before: a server hears of a failed write only at the COMMIT, and a commit
// that failed there once left the transaction open on the thread's connection, doomed, failing
// every later employee's writes and commits in the batch.
TEST_F(Batches, ACheckWhoseCommitFailsLeavesTheNextEmployeesChecksToCommit) {
    RunSql("CREATE TABLE TestCommittedChecks (id varchar(10) NOT NULL)");
    for (const char* id : {"A", "B", "C", "D"}) {
        Employee(id).onSave = [id]() -> HRESULT {
            try {
                vosk::employee::UnitOfWork unit("Vosk", "paycheck");
                vosk::sql::Connection* conn = unit.Database().GetConnection();
                // (a write whose answer is not waited for, as a check's lines are written on a
                // server: its failure is heard by the commit)
                vosk::sql::UnreadWrites unread(conn);
                const std::string value = std::string(id) == "B" ? "NULL" : std::string("'") + id + "'";
                conn->Execute("INSERT INTO TestCommittedChecks (id) VALUES (" + value + ")");
                unit.Commit();
                return S_OK;
            } catch (CDBException* e) {
                e->Delete();
                return E_FAIL;
            } catch (const vosk::sql::Error&) {
                return E_FAIL;
            }
        };
    }
    StepRun run = RunStep("VoskProcPayroll.ProcessBatch", system.get(), "TST",
                          Block({{"CalendarId", "C1"}, {"Emp0", "A"}, {"Emp1", "B"}, {"Emp2", "C"}, {"Emp3", "D"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(run.Texts("error"), (Texts{"Error calculating B", "Employee B was not paid: Unspecified error"}));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM TestCommittedChecks WHERE id IN ('A', 'C', 'D')"), "3");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM TestCommittedChecks"), "3");
    EXPECT_EQ(vosk::voskole::Database("Vosk").GetConnection()->TransactionCount(), 0);
    RunSql("DROP TABLE TestCommittedChecks");
}

// Two workers' checks that write the same two rows in opposite orders: on a server one is chosen
// as the deadlock victim and the server ends its transaction there. The victim's rollback then
// leaves its thread's connection with no transaction, and the thread's next check commits; a
// rollback refused there once left the transaction counted open, and every later check of the
// thread failed. (On a database file the second writer waits for the first instead.)
TEST_F(Batches, ADeadlockVictimsNextCheckCommits) {
    RunSql("CREATE TABLE TestRows (id int NOT NULL PRIMARY KEY, v int)\n"
           "INSERT INTO TestRows VALUES (1, 0)\nINSERT INTO TestRows VALUES (2, 0)");
    std::atomic<int> started{0};
    struct Outcome {
        bool failed = false;
        int openAfter = -1;
        std::string next;
    } outcome[2];
    auto worker = [&](int me) {
        auto update = [](vosk::employee::UnitOfWork& unit, int id, int by) {
            unit.Database().ExecuteSQL(
                ("UPDATE TestRows SET v = v + " + std::to_string(by) + " WHERE id = " + std::to_string(id)).c_str());
        };
        try {
            vosk::employee::UnitOfWork unit("Vosk", "paycheck");
            update(unit, me == 0 ? 1 : 2, 1);
            ++started;
            // (bounded: on a file the other writer waits for this one's commit)
            for (int i = 0; i < 400 && started.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            update(unit, me == 0 ? 2 : 1, 1);
            unit.Commit();
        } catch (CDBException* e) {
            outcome[me].failed = true;
            e->Delete();
        }
        outcome[me].openAfter = vosk::voskole::Database("Vosk").GetConnection()->TransactionCount();
        try {
            vosk::employee::UnitOfWork unit("Vosk", "paycheck");
            update(unit, 1, 100);
            unit.Commit();
        } catch (CDBException* e) {
            outcome[me].next = e->m_strError.GetString();
            e->Delete();
        }
        vosk::voskole::CloseThreadConnections();
    };
    std::thread first(worker, 0), second(worker, 1);
    first.join();
    second.join();
    int committed = 0;
    for (const Outcome& o : outcome) {
        EXPECT_EQ(o.openAfter, 0);
        EXPECT_EQ(o.next, "");
        if (!o.failed) ++committed;
    }
    EXPECT_GE(committed, 1);
    if (vosk::fixtures::ServerBackend()) {
        EXPECT_EQ(committed, 1);
    }
    // each committed check added 1 to both rows, each thread's next check 100 to the first
    EXPECT_EQ(QueryText("SELECT v FROM TestRows WHERE id = 1"), std::to_string(200 + committed));
    EXPECT_EQ(QueryText("SELECT v FROM TestRows WHERE id = 2"), std::to_string(committed));
    RunSql("DROP TABLE TestRows");
}

TEST_F(Batches, ProcessBatchRefusals) {
    const struct {
        const char* co;
        std::string block;
        Texts errors;
    } cases[] = {
        {"TST", Block({{"Emp0", "A"}}), {"CalendarId must be specified"}},
        {"XYZ", Block({{"CalendarId", "C1"}, {"Emp0", "A"}}), {"Company number not specified or not found"}},
        {"TST", Block({{"CalendarId", "C1"}, {"Emp0", "NOBODY"}}),
         {"Error calculating NOBODY", "Employee NOBODY was not paid: The parameter is incorrect."}},
    };
    for (const auto& c : cases) {
        StepRun run = RunStep("VoskProcPayroll.ProcessBatch", system.get(), c.co, c.block);
        EXPECT_EQ(run.Texts("error"), c.errors);
        EXPECT_EQ(run.code, -1);
    }
}

// A deletion of the payroll holds its calculation lock alone: a batch job does not calculate
// beside it.
TEST_F(Batches, ABatchDoesNotRunBesideADeletion) {
    Employee("A");
    CKVTDatabaseLockResource deleting("Vosk", "PaycheckCalc TST C1");
    ASSERT_TRUE(deleting.TryAcquireLock());
    StepRun run = RunStep("VoskProcPayroll.ProcessBatch", system.get(), "TST", Block({{"CalendarId", "C1"}, {"Emp0", "A"}}));
    EXPECT_EQ(run.Texts("error"), Texts{"Payroll C1 is being deleted or calculated by another step: try again later"});
    EXPECT_EQ(employees["A"]->calculated.load(), 0);
    EXPECT_EQ(run.code, -1);
}

// The pre-calculation fan-out: 101 employees, two "Precalc" jobs marked BatchMode.
TEST_F(Batches, PrecalcFanOutTwoJobsMarkedBatchMode) {
    SiblingClass registered(siblings);
    for (const CString& id : Ids(101)) siblings.ids.emplace_back(id);
    StepRun run = RunStep("VoskProcPayroll.ProcessPrecalcBatches", system.get(), "TST", Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("title"), (Texts{"Precalculating Payroll", "Processing Paychecks"}));
    EXPECT_EQ(siblings.filters, Texts{std::string(PrecalcBatchSelectionFilter("C1"))});
    std::vector<std::string> children = Children("Precalc");
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(EmpRun(children[1], Ids(101), 100), 1);
    for (const std::string& c : children) EXPECT_EQ(Value(c, "BatchMode"), "1");
    // It takes no lock and leaves the entry alone.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM DBLocks"), "0");
    EXPECT_TRUE(saved.empty());

    run = RunStep("VoskProcPayroll.ProcessPrecalcBatches", system.get(), "TST", "");
    EXPECT_EQ(run.Texts("error"), Texts{"CalendarId must be specified"});
    EXPECT_EQ(run.code, -1);
}

}  // namespace
}  // namespace vosk::test
