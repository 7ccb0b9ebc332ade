// The run steps of this server against stand-in system, company, calendar and employee objects
// and the home's real database with its procedures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/dblock.h"
#include "platform/registry/registry.h"
#include "platform/sql/sql.h"
#include "procpayroll/run/AssignChkNbrs.h"
#include "procpayroll/run/CalendarEntry.h"
#include "procpayroll/run/GenWorkersComp.h"
#include "procpayroll/run/PaycheckCalc.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;

class Steps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RegisterProcessors(home.path()).status, 0); }
    vosk::fixtures::TestHome home;
};

// ------------------------------------------------------------------ check, voucher, document numbers

class Numbers : public Steps {
protected:
    void SetUp() override {
        Steps::SetUp();
        vosk::fixtures::AddSmallCompany();
        // Three paychecks of one payroll: two with net pay to print, one fully deposited, one void.
        RunSql(R"(INSERT INTO EPayHist (co, id, CALENDARID, net, TRANS) VALUES ('TST', '100', 'C1', 500, 'A0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHist (co, id, CALENDARID, net, TRANS) VALUES ('TST', '101', 'C1', 0, 'A0000000-0000-0000-0000-000000000002')
INSERT INTO EPayHist (co, id, CALENDARID, net, TRANS) VALUES ('TST', '100', 'C1', 200, 'A0000000-0000-0000-0000-000000000003')
INSERT INTO EPayHist (co, id, CALENDARID, net, IsVoid, TRANS) VALUES ('TST', '100', 'C1', 900, 1, 'A0000000-0000-0000-0000-000000000004'))");
    }
    static std::string Column(const char* column) {
        std::string all;
        for (int i = 1; i <= 4; ++i)
            all += QueryText(std::string("SELECT ISNULL(CONVERT(varchar(20), ") + column +
                             "), '-') FROM EPayHist WHERE TRANS = 'A0000000-0000-0000-0000-00000000000" +
                             std::to_string(i) + "'") +
                   (i < 4 ? "," : "");
        return all;
    }
    Fake company;
};

TEST_F(Numbers, NumbersChecksVouchersAndDocumentsInTheGivenOrder) {
    FakeSystem system("TST", company.get());
    StepRun run = RunStep("VoskProcPayroll.AssignChkNbrs", system.get(), "TST",
                          Block({{"CalendarId", "C1"}, {"CheckNumberSortOrder", "  EPayHist.net DESC  "}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("title"), Texts{"Assigning Check, Voucher, and Document Numbers"});
    EXPECT_EQ(run.Texts("action"),
              (Texts{"Assigning Check Numbers", "Assigning Voucher Numbers", "Assigning Document Numbers"}));
    EXPECT_TRUE(run.Texts("error").empty());
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Column("checkNumber"), "1,-,2,-");
    EXPECT_EQ(Column("voucherNumber"), "-,1,-,-");
    EXPECT_EQ(Column("documentNumber"), "1,3,2,-");

    // A second payroll continues the company's series; blanks alone mean the default order.
    RunSql("INSERT INTO EPayHist (co, id, CALENDARID, net, TRANS) VALUES ('TST', '101', 'C2', 75, "
           "'B0000000-0000-0000-0000-000000000001')");
    run = RunStep("VoskProcPayroll.AssignChkNbrs", system.get(), "TST",
                  Block({{"CalendarId", "C2"}, {"CheckNumberSortOrder", "   "}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT checkNumber FROM EPayHist WHERE CALENDARID = 'C2'"), "3");
    EXPECT_EQ(QueryText("SELECT documentNumber FROM EPayHist WHERE CALENDARID = 'C2'"), "4");
}

TEST_F(Numbers, FailedProcedureStopsTheRestAndFailsTheJob) {
    RunSql("DROP PROCEDURE KVT_AssignVoucherNbrs");
    FakeSystem system("TST", company.get());
    StepRun run = RunStep("VoskProcPayroll.AssignChkNbrs", system.get(), "TST", Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.hr, S_OK);
    ASSERT_EQ(run.Texts("error").size(), 1u);
    EXPECT_NE(run.Texts("error")[0].find("KVT_AssignVoucherNbrs"), std::string::npos) << run.Texts("error")[0];
    EXPECT_EQ(Column("checkNumber"), "1,-,2,-");
    EXPECT_EQ(Column("documentNumber"), "-,-,-,-");
    // The numbering did not finish: the job fails rather than reporting success.
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, -1);
}

// A progress object that hands each action line to a test's hook before it is recorded, so a
// test can hold a step at a known point of its work.
class HookedProgress : public IKVTProgress {
public:
    explicit HookedProgress(std::function<void(const std::string&)> onAction)
        : inner_(vosk::jobs::Progress::Create()), onAction_(std::move(onAction)) {}
    ~HookedProgress() { inner_->Release(); }
    HookedProgress(const HookedProgress&) = delete;
    HookedProgress& operator=(const HookedProgress&) = delete;
    vosk::jobs::Progress& Inner() { return *inner_; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IKVTProgress) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IKVTProgress*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* p) override { return inner_->GetTypeInfoCount(p); }
    HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** pp) override { return inner_->GetTypeInfo(i, l, pp); }
    HRESULT GetIDsOfNames(REFIID r, LPOLESTR* names, UINT n, LCID l, DISPID* ids) override {
        return inner_->GetIDsOfNames(r, names, n, l, ids);
    }
    HRESULT Invoke(DISPID id, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e, UINT* a) override {
        return inner_->Invoke(id, r, l, f, p, v, e, a);
    }
    HRESULT put_Min(LONG v) override { return inner_->put_Min(v); }
    HRESULT put_Max(LONG v) override { return inner_->put_Max(v); }
    HRESULT put_Pos(LONG v) override { return inner_->put_Pos(v); }
    HRESULT Step() override { return inner_->Step(); }
    HRESULT UpdateTitle(BSTR t) override { return inner_->UpdateTitle(t); }
    HRESULT UpdateAction(BSTR t) override {
        onAction_(vosk::BstrToAnsi(t));
        return inner_->UpdateAction(t);
    }
    HRESULT UpdateItem(BSTR t) override { return inner_->UpdateItem(t); }
    HRESULT UpdateInfo(BSTR t) override { return inner_->UpdateInfo(t); }
    HRESULT AddWarning(BSTR t) override { return inner_->AddWarning(t); }
    HRESULT AddError(BSTR t) override { return inner_->AddError(t); }
    HRESULT AddPopup(BSTR t) override { return inner_->AddPopup(t); }
    HRESULT Goodbye(LONG code) override { return inner_->Goodbye(code); }
    HRESULT get_ProgressLevel(LONG* p) override { return inner_->get_ProgressLevel(p); }

private:
    vosk::jobs::Progress* inner_;
    std::function<void(const std::string&)> onAction_;
};

// Two numbering steps of one payroll at once, each on its own connection: the second waits for
// the first's transaction and then finds the checks numbered. Both steps are held where they
// start numbering until both are there; then a third connection holds the database's write lock
// while they run on, so that each has gone as far as it can before either numbers.
TEST_F(Numbers, TwoStepsAtOnceNumberEachCheckOnce) {
    FakeSystem system("TST", company.get());
    auto writer = vosk::sql::Connect(vosk::sql::kDefaultDsn);
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    bool go = false;
    auto gate = [&](const std::string& action) {
        if (action != "Assigning Check Numbers") return;
        std::unique_lock<std::mutex> lock(m);
        ++arrived;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
    };
    HookedProgress progress[2] = {HookedProgress(gate), HookedProgress(gate)};
    std::vector<std::thread> steps;
    for (HookedProgress& p : progress)
        steps.emplace_back([&system, &p] {
            CoInitialize(nullptr);
            IKVTProcessor* processor = CreateProcessor("VoskProcPayroll.AssignChkNbrs");
            IKVTSJob* job = vosk::jobs::NewJob(
                "TST", Block({{"CalendarId", "C1"}, {"CheckNumberSortOrder", "EPayHist.net DESC"}}));
            if (processor) processor->Process(system.get(), job, static_cast<IKVTProgress*>(&p));
            job->Release();
            if (processor) processor->Release();
            CoUninitialize();
        });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived == 2; }));
        writer->Execute("BEGIN TRAN UPDATE KVTNumberSeries SET lastNumber = lastNumber WHERE 1 = 0");
        go = true;
    }
    cv.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    writer->Execute("COMMIT TRAN");
    for (std::thread& t : steps) t.join();
    for (HookedProgress& p : progress) EXPECT_EQ(p.Inner().GoodbyeCode(), 0);
    EXPECT_EQ(Column("checkNumber"), "1,-,2,-");
    EXPECT_EQ(Column("documentNumber"), "1,3,2,-");
    EXPECT_EQ(QueryText("SELECT lastNumber FROM KVTNumberSeries WHERE co = 'TST' AND series = 'check'"), "2");
}

// An employee with two rows is listed twice, a paycheck of his at each row's place in the order:
// the paycheck keeps its later number and the series counts both places. Alone in the payroll and
// beside another company's paycheck (whose series is its own).
TEST_F(Numbers, APaycheckListedTwiceKeepsItsLaterNumber) {
    FakeSystem system("TST", company.get());
    RunSql("INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('TST', '100', 'Ada', 'Abbot')");
    for (bool twoCompanies : {false, true}) {
        SCOPED_TRACE(twoCompanies ? "two companies" : "one company");
        RunSql("UPDATE EPayHist SET checkNumber = NULL, voucherNumber = NULL, documentNumber = NULL "
               "DELETE FROM KVTNumberSeries");
        if (twoCompanies)
            RunSql(R"(INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('TWO', '200', 'Cy', 'Baker')
INSERT INTO EPayHist (co, id, CALENDARID, net, TRANS) VALUES ('TWO', '200', 'C1', 100, 'A0000000-0000-0000-0000-000000000005'))");
        StepRun run = RunStep("VoskProcPayroll.AssignChkNbrs", system.get(), "TST",
                              Block({{"CalendarId", "C1"}, {"CheckNumberSortOrder", "einfo.lastname, EPayHist.net DESC"}}));
        ASSERT_EQ(run.code, 0);
        // Checks: Abbot 500 (1), Abbot 200 (2), Quill 500 (3), Quill 200 (4). Documents: Marsh's
        // deposited paycheck between the two names (3).
        EXPECT_EQ(Column("checkNumber"), "3,-,4,-");
        EXPECT_EQ(Column("voucherNumber"), "-,1,-,-");
        EXPECT_EQ(Column("documentNumber"), "4,3,5,-");
        EXPECT_EQ(QueryText("SELECT lastNumber FROM KVTNumberSeries WHERE co = 'TST' AND series = 'check'"), "4");
        EXPECT_EQ(QueryText("SELECT lastNumber FROM KVTNumberSeries WHERE co = 'TST' AND series = 'document'"), "5");
        if (twoCompanies) {
            EXPECT_EQ(QueryText("SELECT checkNumber + '/' + CONVERT(varchar(20), documentNumber) FROM EPayHist "
                                "WHERE co = 'TWO'"),
                      "1/1");
        }
    }
}

// The sort order is a list of columns of the two tables; anything else never reaches a statement.
TEST(SortOrder, OnlyColumnsOfTheTwoTablesWithADirection) {
    const struct {
        const char* text;
        const char* written;  // the order as the step passes it on; null when refused
        const char* bad;
    } cases[] = {
        {"einfo.lastname, EPayHist.net DESC", "einfo.lastname, EPayHist.net DESC", ""},
        {"EINFO.id asc,EPAYHIST.calcOrder  Desc", "einfo.id ASC, EPayHist.calcOrder DESC", ""},
        {"net", nullptr, "net"},
        {"einfo.id, CJEntries.co", nullptr, "CJEntries.co"},
        {"einfo.id ASC DESC", nullptr, "einfo.id ASC DESC"},
        {"EPayHist.net; DELETE FROM CJEntries", nullptr, "EPayHist.net; DELETE FROM CJEntries"},
        {"EPayHist.net') DELETE FROM CJEntries --", nullptr, "EPayHist.net') DELETE FROM CJEntries --"},
        {"einfo.(SELECT 1)", nullptr, "einfo.(SELECT 1)"},
        {"einfo.id,", nullptr, ""},
    };
    for (const auto& c : cases) {
        std::vector<CAssignChkNbrs::SortColumn> columns;
        CString bad;
        bool ok = CAssignChkNbrs::ParseSortOrder(c.text, columns, bad);
        EXPECT_EQ(ok, c.written != nullptr) << c.text;
        if (ok) {
            EXPECT_STREQ(CAssignChkNbrs::SortOrderText(columns), c.written) << c.text;
        }
        EXPECT_STREQ(bad, c.bad) << c.text;
    }
}

// A sort order that, pasted into the numbering's statement, ends it and deletes the ledger
// entries; it holds no quote, so quoting it does not help.
constexpr const char* kHostileOrder =
    "EPayHist.net), NULL, NULL FROM EPayHist WHERE 1 = 0 DELETE FROM CJEntries "
    "SELECT ROW_NUMBER() OVER (ORDER BY EPayHist.net";

// A hostile or wrong sort order fails the step before any number is given, and runs nothing.
TEST_F(Numbers, ASortOrderThatIsNotColumnsFailsTheStepAndRunsNothing) {
    RunSql("INSERT INTO CJEntries (co, calendarId, account, debit) VALUES ('TST', 'C1', '5000', 500)");
    FakeSystem system("TST", company.get());
    const struct {
        const char* order;
        const char* error;
    } cases[] = {
        {kHostileOrder,
         "CheckNumberSortOrder is not a list of columns of einfo and EPayHist (with ASC or DESC): 'EPayHist.net)'"},
        {"einfo.lastname, einfo.nosuch", "CheckNumberSortOrder names einfo.nosuch, which is no column of einfo"},
    };
    for (const auto& c : cases) {
        StepRun run = RunStep("VoskProcPayroll.AssignChkNbrs", system.get(), "TST",
                              Block({{"CalendarId", "C1"}, {"CheckNumberSortOrder", c.order}}));
        EXPECT_EQ(run.Texts("error"), Texts{c.error});
        EXPECT_TRUE(run.Texts("action").empty()) << c.order;
        EXPECT_EQ(run.code, -1);
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CJEntries"), "1");
    EXPECT_EQ(Column("checkNumber"), "-,-,-,-");
}

// The numbering procedure itself takes no order but column names: a caller that passes it text
// of another kind gets an error, and no statement is built from it.
TEST_F(Numbers, TheProcedureRefusesAnOrderThatIsNotColumnNames) {
    RunSql("INSERT INTO CJEntries (co, calendarId, account, debit) VALUES ('TST', 'C1', '5000', 500)");
    EXPECT_ANY_THROW(RunSql(std::string("EXEC KVT_AssignChkNbrs 'C1', '") + kHostileOrder + "'"));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CJEntries"), "1");
    EXPECT_EQ(Column("checkNumber"), "-,-,-,-");
}

// ------------------------------------------------------------------ paycheck calculation

// An employee whose ready pay entries are one paycheck; records Calculate and Save. Its Save
// commits the paycheck to history as the real collection does, unless told to leave it out
// (`commits` false: a check whose calculation failed, which the collection skips silently).
struct FakeEmployee {
    explicit FakeEmployee(const std::string& trans, HRESULT calculateResult = S_OK, bool commits = true) {
        paycheck.Field("calendarId", _variant_t("C1")).Field("Trans", _variant_t(trans.c_str()));
        entries.Add(paycheck);
        entries.Object().Method("Calculate", [this, calculateResult](Args& a, VARIANT*) {
            mode = AsText(a[0]);
            progressGiven = a.size() > 1 && a[1]->vt == VT_DISPATCH && a[1]->pdispVal;
            return calculateResult;
        });
        entries.Object().Method("Save", [this, trans, commits](Args&, VARIANT*) {
            if (commits) RunSql("INSERT INTO EPayHist (co, id, CALENDARID, TRANS) VALUES ('TST', 'X', 'C1', '" + trans + "')");
            if (onSave) onSave();
            return S_OK;
        });
        employee.Child("ReadyForProcessPayEntry", entries.get());
    }
    Fake paycheck, employee;
    FakeCollection entries;
    std::string mode;
    bool progressGiven = false;
    std::function<void()> onSave;
};

constexpr const char* kTransA = "C0000000-0000-0000-0000-00000000000A";
constexpr const char* kTransB = "C0000000-0000-0000-0000-00000000000B";

class Calculation : public Steps {
protected:
    void SetUp() override {
        Steps::SetUp();
        RunSql("INSERT INTO CCalendar (co, calendarId, status) VALUES ('TST', 'C1', 'Processing')");
        company.Method("GetEntity", [this](Args& a, VARIANT* r) {
            std::string id = AsText(a[1]);
            if (AsText(a[0]) != "VoskEmployee.Employee" || !employees.count(id)) return E_INVALIDARG;
            SetObject(r, employees.at(id)->employee.get());
            return S_OK;
        });
    }
    Fake company;
    std::map<std::string, FakeEmployee*> employees;
};

TEST_F(Calculation, EmptyEntryIsLoggedAndTheOthersAreCalculated) {
    FakeEmployee a(kTransA), b(kTransB);
    employees = {{"A", &a}, {"B", &b}};
    FakeSystem system("TST", company.get());
    StepRun run = RunStep("VoskProcPayroll.PaycheckCalc", system.get(), "TST",
                          Block({{"CalendarId", "C1"}, {"emps", "A,,B"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("title"), (Texts{"Processing Paychecks", "Calendar ID = C1"}));
    EXPECT_EQ(run.max, 3);
    EXPECT_EQ(run.Texts("item"), (Texts{"A", "", "B"}));
    EXPECT_EQ(run.Texts("info"), (Texts{"Calendar Id = C1", std::string("Trans = ") + kTransA, "Calendar Id = C1",
                                        std::string("Trans = ") + kTransB}));
    EXPECT_EQ(run.Texts("error"), (Texts{"Error calculating ", "Employee  was not paid: The parameter is incorrect."}));
    for (FakeEmployee* e : {&a, &b}) {
        EXPECT_EQ(e->entries.Object().CallCount("Calculate"), 1);
        EXPECT_EQ(e->entries.Object().CallCount("Save"), 1);
        EXPECT_EQ(e->mode, "0");  // process mode
        EXPECT_TRUE(e->progressGiven);
    }
    // An employee that was not calculated fails the job.
    EXPECT_EQ(run.code, -1);
}

TEST_F(Calculation, FailingCalculationSkipsTheSaveAndGoesOn) {
    FakeEmployee a(kTransA, E_NOTIMPL), b(kTransB);
    employees = {{"A", &a}, {"B", &b}};
    FakeSystem system("TST", company.get());
    StepRun run = RunStep("VoskProcPayroll.PaycheckCalc", system.get(), "TST",
                          Block({{"CalendarId", "C1"}, {"emps", "A,B,"}}));
    EXPECT_EQ(run.Texts("item"), (Texts{"A", "B"}));
    ASSERT_EQ(run.Texts("error").size(), 2u);
    EXPECT_EQ(run.Texts("error")[0], "Error calculating A");
    EXPECT_EQ(a.entries.Object().CallCount("Save"), 0);
    EXPECT_EQ(b.entries.Object().CallCount("Save"), 1);
    EXPECT_EQ(run.code, -1);

    employees.erase("A");
    RunSql("DELETE FROM EPayHist");
    run = RunStep("VoskProcPayroll.PaycheckCalc", system.get(), "TST", Block({{"CalendarId", "C1"}, {"emps", "B"}}));
    EXPECT_TRUE(run.Texts("error").empty());
    EXPECT_EQ(run.code, 0);
}

// The collection calculates and saves without a failure of its own, but leaves out a check it
// could not calculate: the job names that check, with the reason the check gives, and fails.
TEST_F(Calculation, ACheckLeftOutOfHistoryFailsTheJobAndIsNamed) {
    FakeEmployee a(kTransA, S_OK, /*commits=*/false), b(kTransB);
    a.paycheck.Field("LastError", _variant_t("The company script does not compile."));
    employees = {{"A", &a}, {"B", &b}};
    FakeSystem system("TST", company.get());
    StepRun run = RunStep("VoskProcPayroll.PaycheckCalc", system.get(), "TST",
                          Block({{"CalendarId", "C1"}, {"emps", "A,B"}}));
    EXPECT_EQ(run.Texts("error"),
              Texts{std::string("Check ") + kTransA + " of employee A was not paid: The company script does not compile."});
    EXPECT_EQ(b.entries.Object().CallCount("Save"), 1);
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, -1);
}

// A run over a payroll an earlier run paid in part: the paid checks are in history, so the
// employee's ready entries leave them out; the job names them with an info line and succeeds.
TEST_F(Calculation, ChecksPaidByAnEarlierRunAreSkippedWithAnInfoLine) {
    RunSql(std::string("INSERT INTO EPayEntry (co, id, calendarId, TRANS) VALUES ('TST', 'A', 'C1', '") + kTransA + "')");
    RunSql(std::string("INSERT INTO EPayHist (co, id, CALENDARID, TRANS) VALUES ('TST', 'A', 'C1', '") + kTransA + "')");
    FakeEmployee a(kTransB);
    a.entries.Clear();  // the ready entries of A: none left
    employees = {{"A", &a}};
    FakeSystem system("TST", company.get());
    StepRun run = RunStep("VoskProcPayroll.PaycheckCalc", system.get(), "TST",
                          Block({{"CalendarId", "C1"}, {"emps", "A"}}));
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(run.Texts("info"), Texts{std::string("Check ") + kTransA + " of employee A is paid already: skipped"});
    EXPECT_EQ(run.code, 0);
}


// The entry being paid is the company's current one while the paychecks are calculated and
// saved; the company's own entry comes back at the end, and nothing is saved to the company.
TEST_F(Calculation, ThePaidEntryIsCurrentForTheRun) {
    company.Field("currentCalendarId", _variant_t("W-3"));
    FakeEmployee a("T-A");
    std::string seen;
    a.entries.Object().Method("Calculate", [&](Args&, VARIANT*) {
        seen = company.Text("currentCalendarId");
        return S_OK;
    });
    employees = {{"A", &a}};
    FakeSystem system("TST", company.get());
    StepRun run = RunStep("VoskProcPayroll.PaycheckCalc", system.get(), "TST", Block({{"CalendarId", "C1"}, {"emps", "A"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(seen, "C1");
    EXPECT_EQ(company.Text("currentCalendarId"), "W-3");
    EXPECT_EQ(company.CallCount("SaveChanges"), 0);
}

TEST_F(Calculation, MissingPropertiesCompanyCalendarEntryAndEmployee) {
    FakeSystem system("TST", company.get());
    struct Case {
        const char* co;
        std::string block;
        Texts errors;
    } cases[] = {
        {"TST", Block({{"emps", "A"}}), {"CalendarId must be specified"}},
        {"TST", Block({{"CalendarId", "C1"}}), {"No employees to process"}},
        {"XYZ", Block({{"CalendarId", "C1"}, {"emps", "A"}}), {"Company number not specified or not found"}},
        {"TST", Block({{"CalendarId", "C9"}, {"emps", "A"}}), {"Company TST has no calendar entry C9"}},
    };
    for (const auto& c : cases) {
        StepRun run = RunStep("VoskProcPayroll.PaycheckCalc", system.get(), c.co, c.block);
        EXPECT_EQ(run.hr, S_OK) << c.errors[0];
        EXPECT_EQ(run.Texts("error"), c.errors);
        EXPECT_TRUE(run.goodbye) << c.errors[0];
        EXPECT_EQ(run.code, -1) << c.errors[0];
        EXPECT_TRUE(run.Texts("item").empty()) << c.errors[0];
    }
    // Without a system object the company lookup fails and is reported as a missing company.
    StepRun run = RunStep("VoskProcPayroll.PaycheckCalc", nullptr, "TST", Block({{"CalendarId", "C1"}, {"emps", "A"}}));
    EXPECT_EQ(run.Texts("error"), Texts{"Company number not specified or not found"});
    EXPECT_EQ(run.code, -1);

    // The lookup of a code no record has answers a new record: a company, or an employee (an
    // identifier given without the blanks it is stored with), that does not exist.
    Fake fresh;
    fresh.Field("IsNewObject", _variant_t(LONG(1)));
    FakeSystem none("TST", fresh.get());
    run = RunStep("VoskProcPayroll.PaycheckCalc", none.get(), "TST", Block({{"CalendarId", "C1"}, {"emps", "A"}}));
    EXPECT_EQ(run.Texts("error"), Texts{"Company number not specified or not found"});
    EXPECT_EQ(run.code, -1);
    company.Method("GetEntity", [&fresh](Args&, VARIANT* r) {
        SetObject(r, fresh.get());
        return S_OK;
    });
    run = RunStep("VoskProcPayroll.PaycheckCalc", system.get(), "TST", Block({{"CalendarId", "C1"}, {"emps", "1007"}}));
    EXPECT_EQ(run.Texts("error"), (Texts{"Error calculating 1007", "Company TST has no employee '1007'"}));
    EXPECT_EQ(run.code, -1);
}

// A payroll deleted (reopened) while it is calculated takes no more checks: the employees after
// the change are named as not paid and the job fails.
TEST_F(Calculation, StopsWhenThePayrollIsNoLongerInTheStateItStartedIn) {
    FakeEmployee a(kTransA), b(kTransB);
    a.onSave = [] { RunSql("UPDATE CCalendar SET status = 'Open' WHERE calendarId = 'C1'"); };
    employees = {{"A", &a}, {"B", &b}};
    FakeSystem system("TST", company.get());
    StepRun run = RunStep("VoskProcPayroll.PaycheckCalc", system.get(), "TST",
                          Block({{"CalendarId", "C1"}, {"emps", "A,B"}}));
    EXPECT_EQ(run.Texts("error"), (Texts{"The payroll C1 is no longer Processing (it is Open): the calculation stops",
                                         "Employee B was not paid: the calculation stopped"}));
    EXPECT_EQ(b.entries.Object().CallCount("Calculate"), 0);
    EXPECT_EQ(run.code, -1);
}

// Two calculations of one payroll take turns: while one holds the payroll's calculation lock the
// other waits, and then finds nothing left to pay.
TEST_F(Calculation, ASecondCalculationOfThePayrollWaitsForTheFirst) {
    FakeEmployee a(kTransA);
    employees = {{"A", &a}};
    FakeSystem system("TST", company.get());
    auto held = std::make_unique<CKVTDatabaseLockResource>("Vosk", "PaycheckCalc TST C1");
    ASSERT_TRUE(held->TryAcquireLock());
    std::atomic<bool> finished{false};
    StepRun run;
    std::thread second([&] {
        CoInitialize(nullptr);
        run = RunStep("VoskProcPayroll.PaycheckCalc", system.get(), "TST", Block({{"CalendarId", "C1"}, {"emps", "A"}}));
        finished = true;
        CoUninitialize();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(finished) << "the second calculation did not wait for the payroll's lock";
    EXPECT_EQ(a.entries.Object().CallCount("Calculate"), 0);
    held.reset();
    second.join();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(a.entries.Object().CallCount("Calculate"), 1);
}

TEST(PaycheckCalcList, SplitsAtEveryComma) {
    struct Case {
        const char* emps;
        Texts list;
    } cases[] = {
        {"A,B", {"A", "B"}}, {"A,,B", {"A", "", "B"}}, {"A,", {"A"}}, {",", {""}}, {"A, B", {"A", " B"}},
    };
    for (const auto& c : cases) {
        Texts got;
        for (const CString& id : CPaycheckCalc::SplitEmployees(c.emps)) got.push_back(static_cast<const char*>(id));
        EXPECT_EQ(got, c.list) << c.emps;
    }
}

// ------------------------------------------------------------------ payroll finish

class Finish : public Steps {
protected:
    void SetUp() override {
        Steps::SetUp();
        const DATE checkDate = 45350.0;  // 2024-02-29
        AddEntry(earlier, "C0", checkDate, "Processed", 1);
        AddEntry(entry, "C1", checkDate, "Processing", 0);
        entry.Field("processNumber", _variant_t(LONG(2024022901)));
        AddEntry(sibling, "C2", checkDate, "Scheduled", 0);
        AddEntry(later, "C3", checkDate + 7, "Scheduled", 0);
        for (Fake* b : {&batch1, &batch2}) {
            b->Field("status", _variant_t("Closed")).Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
            batches.Add(*b);
        }
        entry.Child("Details", batches.get());
        for (Fake* e : {&earlier, &entry, &sibling, &later}) calendars.Add(*e);

        service.Field("serviceCode", _variant_t("EEPayStubs")).Field("serviceType", _variant_t("Full"));
        services.Add(service);
        paycheck1.Field("batch", _variant_t("B1")).Field("CheckAttributes", _variant_t("REG"));
        paycheck2.Field("batch", _variant_t("B2")).Field("CheckAttributes", _variant_t("BON"));
        history.Add(paycheck1).Add(paycheck2);
        employee.Field("DescFieldValue", _variant_t("Baker, Ann")).Child("PayrollHistory", history.get());
        employee.Method("AddEmployeeKioskPayStubMessage", [this](Args&, VARIANT*) {
            return ++messages == failingMessage ? E_FAIL : S_OK;
        });
        employeeList.Add(employee);

        company.Field("co", _variant_t("TST")).Field("currentCalendarId", _variant_t("C1"));
        company.Child("Calendars", calendars.get()).Child("Services", services.get());
        company.Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
        company.Method("FillFilteredCollection", [this](Args& a, VARIANT* r) {
            employeeFilter = AsText(a[1]);
            SetObject(r, employeeList.get());
            return S_OK;
        });
        taxTasks.Method("PayrollFinished", [this](Args& a, VARIANT*) {
            _variant_t date(*a[1]);
            date.ChangeType(VT_DATE);
            taxTaskCall = AsText(a[0]) + "|" + std::to_string(date.date) + "|" + AsText(a[2]);
            return S_OK;
        });
    }
    void AddEntry(Fake& f, const char* id, DATE checkDate, const char* status, LONG finished) {
        f.Field("calendarId", _variant_t(id)).Field("checkDate", _variant_t(checkDate, VT_DATE));
        f.Field("status", _variant_t(status)).Field("finished", _variant_t(finished)).Field("runType", _variant_t(""));
        f.Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
    }
    // `process`: the run's process number, as the run driver gives it to its jobs (none: a finish
    // queued by hand).
    StepRun Run(const char* calendarId = "C1", const char* process = nullptr) {
        FakeSystem system("TST", company.get());
        system.object().Child("TaxTasks", taxTasks.get());
        if (process)
            return RunStep("VoskProcPayroll.PayrollFinish", system.get(), "TST",
                           Block({{"CalendarId", calendarId}, {"Process", process}}));
        return RunStep("VoskProcPayroll.PayrollFinish", system.get(), "TST", Block({{"CalendarId", calendarId}}));
    }

    Fake earlier, entry, sibling, later, batch1, batch2, service, paycheck1, paycheck2, employee, company, taxTasks;
    FakeCollection batches, calendars{"calendarId"}, services{"serviceCode"}, history, employeeList;
    int messages = 0, failingMessage = 0;
    std::string employeeFilter, taxTaskCall;
};

TEST_F(Finish, ClosesThePayrollFreesTheLockAndMovesTheCurrentEntry) {
    // The run driver took the company's payroll lock and kept it after its own step.
    {
        CKVTDatabaseLockResourceEx driver("Vosk", "PayrollProcessTST", FALSE);
        driver.SetAutoRelease(FALSE);
        ASSERT_TRUE(driver.TryAcquireLock());
    }
    CKVTDatabaseLockResourceEx other("Vosk", "PayrollProcessTST", FALSE);
    ASSERT_FALSE(other.TryAcquireLock());

    StepRun run = Run();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("title"), Texts{"Finishing payroll"});
    EXPECT_EQ(entry.Text("status"), "Processed");
    EXPECT_EQ(entry.Text("finished"), "1");
    EXPECT_EQ(entry.CallCount("SaveChanges"), 1);
    for (Fake* b : {&batch1, &batch2}) {
        EXPECT_EQ(b->Text("status"), "Processed");
        EXPECT_EQ(b->CallCount("SaveChanges"), 1);
    }
    EXPECT_TRUE(other.TryAcquireLock());
    other.Unlock();
    // The unfinished entry of the same check date, not the finished one before it.
    EXPECT_EQ(company.Text("currentCalendarId"), "C2");
    EXPECT_EQ(company.CallCount("SaveChanges"), 1);

    CString today = TODAY().Format("%m/%d/%Y");
    EXPECT_EQ(employeeFilter, "guidfield in (select guidfield from dbo.DunMarsh_fnEmployeesReceivingPayStubNotifications('C1', '" +
                                  std::string(today) + "'))");
    EXPECT_EQ(run.Texts("info"),
              (Texts{"Adding Pay Stub Notification for Baker, Ann in batch B1 and check type of REG",
                     "Adding Pay Stub Notification for Baker, Ann in batch B2 and check type of BON",
                     "Marking Deductions and Earnings as Used In History", "Checking Deduction Codes",
                     "Checking Earning Codes"}));
    EXPECT_EQ(messages, 2);
    EXPECT_EQ(taxTaskCall, "TST|" + std::to_string(45350.0) + "|");
    EXPECT_TRUE(run.Texts("error").empty());
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0);
}

TEST_F(Finish, RefusesAnEntryThatIsNotProcessing) {
    StepRun run = Run("C0");
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{"Calendar is in the Processed state"});
    EXPECT_FALSE(run.goodbye);
    EXPECT_EQ(earlier.CallCount("SaveChanges"), 0);
    EXPECT_EQ(company.CallCount("SaveChanges"), 0);
    EXPECT_TRUE(taxTaskCall.empty());
    // An entry the company does not have fails the step with nothing written, naming the entry.
    run = Run("NOPE");
    EXPECT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{"Company TST has no calendar entry NOPE to finish"});
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(company.CallCount("SaveChanges"), 0);
}

TEST_F(Finish, NotificationFailuresAndSkips) {
    failingMessage = 1;
    StepRun run = Run();
    EXPECT_EQ(run.Texts("error"), Texts{"Error trying to send pay stub notifications."});
    EXPECT_EQ(messages, 2);  // the second paycheck is still notified
    EXPECT_EQ(run.code, -1);

    // A service that is not "Full" sends nothing and writes no notification lines.
    // Without an unfinished sibling entry on the check date, the company stays as it was.
    entry.Field("status", _variant_t("Processing"));
    sibling.Field("finished", _variant_t(LONG(1)));
    service.Field("serviceType", _variant_t("Partial"));
    messages = 0;
    run = Run();
    EXPECT_EQ(messages, 0);
    EXPECT_EQ(run.Texts("info").size(), 3u);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(company.CallCount("SaveChanges"), 1);
}

// A finish killed at any of its writes is completed by the next run of the same job: every
// follow-up done once, none lost, the entry and its batches "Processed", the lock let go. Killed
// after its last follow-up, it has finished: the job taken again finds its work done and ends
// well, doing nothing twice; a finish of another run still refuses the processed entry.
TEST_F(Finish, AFinishKilledAtAnyWriteIsCompletedByTheNextRun) {
    for (const char* point : {"finish:owed", "finish:status", "finish:MoveCurrent", "finish:PayStubs",
                              "finish:CodesUsed", "finish:TaxTasks"}) {
        SCOPED_TRACE(point);
        const bool finished = std::strcmp(point, "finish:TaxTasks") == 0;
        entry.Field("status", _variant_t("Processing")).Field("finished", _variant_t(LONG(0)));
        company.Field("currentCalendarId", _variant_t("C1"));
        messages = 0;
        taxTaskCall.clear();
        const int companySaves = company.CallCount("SaveChanges");
        {
            CKVTDatabaseLockResourceEx driver("Vosk", "PayrollProcessTST", FALSE);
            driver.SetAutoRelease(FALSE);
            ASSERT_TRUE(driver.TryAcquireLock());
        }

        setenv("VOSK_FAULT_POINT", point, 1);
        StepRun killed = Run("C1", "2024022901");
        unsetenv("VOSK_FAULT_POINT");
        EXPECT_FALSE(killed.goodbye && killed.code == 0);

        StepRun again = Run("C1", "2024022901");
        EXPECT_TRUE(again.Texts("error").empty());
        EXPECT_TRUE(again.goodbye);
        EXPECT_EQ(again.code, 0);
        if (finished) {
            EXPECT_EQ(again.Texts("info"),
                      Texts{"Payroll C1 was already finished by this run: nothing is left to do"});
        }
        EXPECT_EQ(entry.Text("status"), "Processed");
        EXPECT_EQ(entry.Text("finished"), "1");
        for (Fake* b : {&batch1, &batch2}) EXPECT_EQ(b->Text("status"), "Processed");
        EXPECT_EQ(company.Text("currentCalendarId"), "C2");
        EXPECT_EQ(company.CallCount("SaveChanges") - companySaves, 1);
        EXPECT_EQ(messages, 2);
        EXPECT_EQ(taxTaskCall, "TST|" + std::to_string(45350.0) + "|");
        EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SPayrollFinishPending"), "0");
        CKVTDatabaseLockResourceEx other("Vosk", "PayrollProcessTST", FALSE);
        EXPECT_TRUE(other.TryAcquireLock());
        other.Unlock();

        // Once complete, the entry is refused as any processed entry is.
        EXPECT_EQ(Run().Texts("error"), Texts{"Calendar is in the Processed state"});
    }
}

// A code is used when a line of the company's history names it, in any letter case; another
// company's line, or a line of another kind with the code's name, does not use it.
TEST_F(Finish, MarksTheCodesHistoryUses) {
    vosk::fixtures::AddSmallCompany();
    RunSql(R"(INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount) VALUES ('E1', 'TST', 'D', '401K', 50.00)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount) VALUES ('E1', 'TST', 'E', 'reg', 1000.00)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount) VALUES ('E1', 'TST', 'E', 'MED', 1.00)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount) VALUES ('E9', 'OTH', 'D', 'UW', 5.00))");
    StepRun run = Run();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT dcode FROM CDed WHERE co = 'TST' AND inHistory = 1"), "401K");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CDed WHERE co = 'TST' AND inHistory = 1"), "1");
    EXPECT_EQ(QueryText("SELECT ecode FROM CEarn WHERE co = 'TST' AND inHistory = 1"), "REG");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CEarn WHERE co = 'TST' AND inHistory = 1"), "1");

    // A failure there: both lines, the step goes on to its end, and the job fails.
    RunSql("DROP PROCEDURE DunMarsh_CEarn_InHistory");
    entry.Field("status", _variant_t("Processing"));
    run = Run();
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Error encountered marking earnings and deductions as used in history!");
    EXPECT_NE(errors[1].find("DunMarsh_CEarn_InHistory"), std::string::npos) << errors[1];
    EXPECT_FALSE(taxTaskCall.empty());
    EXPECT_EQ(run.code, -1);
}

// The real system's tax tasks record the finished payroll; a system without tax tasks is told
// nothing, with a warning, and the payroll is finished all the same.
TEST_F(Steps, FinishRecordsThePayrollWithTheSystemsTaxTasks) {
    vosk::fixtures::RegisterComponents();
    vosk::fixtures::AddSmallCompany();
    vosk::fixtures::AddPaySetup();
    RunSql("UPDATE CCalendar SET status = 'Processing' WHERE calendarId = 'TST-2024-02'\n"
           "UPDATE CService SET serviceType = 'Setup' WHERE co = 'TST' AND serviceCode = 'EEPayStubs'");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"VoskSystem.System", &clsid), S_OK);
    IDispatch* system = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&system)), S_OK);
    StepRun run = RunStep("VoskProcPayroll.PayrollFinish", system, "TST", Block({{"CalendarId", "TST-2024-02"}}));
    system->Release();
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_TRUE(run.Texts("warning").empty()) << run.Texts("warning")[0];
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT status FROM CCalendar WHERE calendarId = 'TST-2024-02'"), "Processed");
    EXPECT_EQ(QueryText("SELECT co + '|' + CONVERT(varchar(10), checkDate, 120) FROM STaxTaskPayroll"),
              "TST|2024-01-19");

    RunSql("UPDATE CCalendar SET status = 'Processing' WHERE calendarId = 'TST-2024-02'");
    Fake company;
    company.Field("co", _variant_t("TST"));
    FakeCollection calendars{"calendarId"}, batches;
    Fake entry;
    entry.Field("calendarId", _variant_t("C9")).Field("checkDate", _variant_t(45310.0, VT_DATE));
    entry.Field("status", _variant_t("Processing")).Field("finished", _variant_t(LONG(0)));
    entry.Child("Details", batches.get()).Method("SaveChanges", [](Args&, VARIANT*) { return S_OK; });
    calendars.Add(entry);
    FakeCollection services{"serviceCode"};
    company.Child("Calendars", calendars.get()).Child("Services", services.get());
    FakeSystem bare("TST", company.get());
    run = RunStep("VoskProcPayroll.PayrollFinish", bare.get(), "TST", Block({{"CalendarId", "C9"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("warning"), Texts{"The system has no tax-task service; tax tasks were not told of this payroll"});
    EXPECT_EQ(entry.Text("status"), "Processed");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTaskPayroll"), "1");

    // An unknown company or entry fails the step with a text that names it.
    struct Case {
        const char* co;
        std::string block;
        const char* error;
    } cases[] = {
        {"XYZ", Block({{"CalendarId", "C9"}}), "There is no company XYZ to finish a payroll of"},
        {"TST", Block({{"CalendarId", "C8"}}), "Company TST has no calendar entry C8 to finish"},
        {"TST", Block({{"Other", "1"}}), "The job names no calendar entry (CalendarId) to finish"},
    };
    for (const auto& c : cases) {
        FakeSystem lookup("TST", company.get());
        run = RunStep("VoskProcPayroll.PayrollFinish", lookup.get(), c.co, c.block);
        EXPECT_EQ(run.Texts("error"), Texts{c.error});
        EXPECT_EQ(run.code, -1) << c.error;
    }
}

// ------------------------------------------------------------------ general ledger, labor distribution

TEST_F(Steps, GeneralLedgerOfAPayrollBalances) {
    RunSql(R"(INSERT INTO EPayHist (co, id, CALENDARID, checkDate, net, TRANS) VALUES ('TST', '100', 'C1', '2024-02-29', 850, 'C0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount) VALUES ('C0000000-0000-0000-0000-000000000001', 'TST', 'E', 'REG', 1000.00)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount) VALUES ('C0000000-0000-0000-0000-000000000001', 'TST', 'T', 'FIT', 100.00)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount) VALUES ('C0000000-0000-0000-0000-000000000001', 'TST', 'D', '401K', 50.00)
INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, TransType) VALUES ('C0000000-0000-0000-0000-000000000001', 'TST', 'E', 'BON', 99.00, 'X'))");
    Fake company;
    FakeSystem system("TST", company.get());
    StepRun run = RunStep("VoskProcPayroll.CalcGL", system.get(), "TST", Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("title"), Texts{"Running CalcGL"});
    EXPECT_EQ(run.Texts("info"), (Texts{"Company Id: TST\nCalendarId: C1", "CalcGL Completed"}));
    EXPECT_EQ(run.code, 0);
    // Earnings are debits; deductions, taxes and the net pay are credits (the dropped line is not posted).
    auto number = [](const std::string& sql) { return std::stod(QueryText(sql)); };
    EXPECT_EQ(number("SELECT SUM(debit) FROM CJEntries WHERE calendarId = 'C1'"), 1000.00);
    EXPECT_EQ(number("SELECT SUM(credit) FROM CJEntries WHERE calendarId = 'C1'"), 1000.00);
    EXPECT_EQ(number("SELECT credit FROM CJEntries WHERE calendarId = 'C1' AND detCode = 'NET'"), 850.00);

    // A run again replaces the payroll's entries.
    RunStep("VoskProcPayroll.CalcGL", system.get(), "TST", Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CJEntries WHERE calendarId = 'C1'"), "4");

    // Without CalendarId: refused, no connection, no result.
    run = RunStep("VoskProcPayroll.CalcGL", system.get(), "TST", "");
    EXPECT_EQ(run.Texts("error"), Texts{"CalendarId is EMPTY!"});
    EXPECT_TRUE(run.Texts("info").empty());
    EXPECT_FALSE(run.goodbye);

    // A failing procedure: two error lines, still "CalcGL Completed", and the job fails.
    RunSql("DROP PROCEDURE KVT_CalcGL");
    run = RunStep("VoskProcPayroll.CalcGL", system.get(), "TST", Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.Texts("error").size(), 2u);
    EXPECT_EQ(run.Texts("error")[0], "Error Executing KVT_CalcGL");
    EXPECT_EQ(run.Texts("info").back(), "CalcGL Completed");
    EXPECT_EQ(run.code, -1);
}

TEST_F(Steps, LaborDistributionOnlySaysGoodbye) {
    // The step needs no system object and reads nothing from its property block.
    StepRun run = RunStep("VoskProcPayroll.GenLaborDist", nullptr, "", Block({{"anything", "at all"}}));
    EXPECT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.code, 0);
    Fake company;
    FakeSystem system("TST", company.get());
    run = RunStep("VoskProcPayroll.GenLaborDist", system.get(), "TST", Block({{"anything", "at all"}}));
    EXPECT_EQ(run.hr, S_OK);
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[0].kind, "title");
    EXPECT_EQ(run.events[0].text, "GenLaborDist");
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(system.object().Calls().empty());
}

// ------------------------------------------------------------------ block rule

TEST(BlockRule, OnlyAnEffectiveOneBlocks) {
    // entry flag x run type's overridesBlocks x run type's flag, with and without a run type.
    for (LONG entry : {0, 1, 2})
        for (LONG overrides : {0, 1})
            for (LONG typeFlag : {0, 1, 2}) {
                bool expected = overrides ? typeFlag == 1 : entry == 1;
                EXPECT_EQ(vosk::procpayroll::IsBlockedBy(entry, true, overrides, typeFlag), expected)
                    << entry << overrides << typeFlag;
                EXPECT_EQ(vosk::procpayroll::IsBlockedBy(entry, false, overrides, typeFlag), entry == 1);
            }
}

// ------------------------------------------------------------------ workers' compensation

// The employee the step creates by ProgID: a stand-in class registered in this process.
class EmployeeFactory final : public TestClassObject {
public:
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        auto* employee = new Fake();
        employee->Field("Parent", _variant_t());
        employee->Method("RateOptionsStartDate", [this](Args& a, VARIANT* r) {
            option = AsText(a[2]);
            r->vt = VT_DATE;
            r->date = 45350.0;
            return S_OK;
        });
        employees.emplace_back(employee);
        return employee->get()->QueryInterface(riid, ppv);
    }
    std::string option;
    std::vector<std::unique_ptr<Fake>> employees;
};

TEST(WorkersCompCall, TwoSpellingsByPremiumCode) {
    CGenWorkersComp::RateCall call;
    call.calendarId = "C1";
    call.wcc = "8810";
    call.state = "CA";
    call.rate = 0;
    double factors[6] = {1, 1.25, 1, 1, 1, 1};
    std::copy(factors, factors + 6, call.factors);
    call.allocationFlag = 1;
    EXPECT_EQ(std::string(CGenWorkersComp::CallText(call)),
              "KVT_CalcAndGenWorkersComp 'C1',  '8810',  'CA', '0.000000', '1.000000', '1.250000', '1.000000', "
              "'1.000000', '1.000000', '1.000000', '1', '1' ");
    // A quote in a value stays inside its literal.
    call.premiumCode = "WC1";
    call.calendarId = "C'1";
    EXPECT_EQ(std::string(CGenWorkersComp::CallText(call)),
              "KVT_CalcAndGenWorkersComp 'C''1', '8810', 'CA', '0.000000', '1.000000', '1.250000', '1.000000', "
              "'1.000000', '1.000000', '1.000000', '1', '0' ");
}

class WorkersComp : public Steps {
protected:
    void SetUp() override {
        Steps::SetUp();
        static constexpr CLSID kFakeEmployee = MakeGuid("7e3a1c55-0d2b-4e61-9f70-3b5c2a1d9e01");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "VoskEmployee.Employee\\CLSID", &key), 0);
        const char* text = "{7E3A1C55-0D2B-4E61-9F70-3B5C2A1D9E01}";
        ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1)),
                  0);
        RegCloseKey(key);
        ASSERT_EQ(CoRegisterClassObject(kFakeEmployee, &factory, CLSCTX_INPROC_SERVER, 1, &cookie), S_OK);

        // Wages of the payroll by class: 8810 1000.00 in two paychecks, 5403 400.00.
        RunSql(R"(INSERT INTO ELaborDist (Trans, det, detCode, hours, amount, wcc, calendarId, CO) VALUES ('D0000000-0000-0000-0000-000000000001', 'E', 'REG', 40, 600.00, '8810', 'C1', 'TST')
INSERT INTO ELaborDist (Trans, det, detCode, hours, amount, wcc, calendarId, CO) VALUES ('D0000000-0000-0000-0000-000000000002', 'E', 'REG', 20, 400.00, '8810', 'C1', 'TST')
INSERT INTO ELaborDist (Trans, det, detCode, hours, amount, wcc, calendarId, CO) VALUES ('D0000000-0000-0000-0000-000000000002', 'E', 'OT', 10, 400.00, '5403', 'C1', 'TST'))");

        AddRate(clerical, "8810", 2.5, 0, 1.25, "", 1);
        AddRate(inactive, "8810", 9.0, 1, 1, "", 0);
        AddRate(carpentry, "5403", 10.0, 1, 1, "WC1", 1);
        clericalRates.Add(clerical).Add(inactive);
        carpentryRates.Add(carpentry);
        clericalClass.Field("wcc", _variant_t("8810")).Child("Rates", clericalRates.get());
        carpentryClass.Field("wcc", _variant_t("5403")).Child("Rates", carpentryRates.get());
        classes.Add(clericalClass).Add(carpentryClass);
        entry.Field("calendarId", _variant_t("C1"));
        calendars.Add(entry);
        company.Field("workCompStartDateOption", _variant_t("CHECK DATE"));
        company.Child("WorkCompClasses", classes.get()).Child("Calendars", calendars.get());
    }
    void TearDown() override { CoRevokeClassObject(cookie); }
    void AddRate(Fake& r, const char* wcc, double rate, double expRate, double rate3, const char* premiumCode,
                 LONG active) {
        r.Field("wcc", _variant_t(wcc)).Field("state", _variant_t("CA")).Field("rate", _variant_t(rate));
        r.Field("expRate", _variant_t(expRate)).Field("rate3", _variant_t(rate3));
        for (const char* f : {"rate4", "rate5", "rate6", "rate7"}) r.Field(f, _variant_t(0.0));
        r.Field("allocationFlag", _variant_t(LONG(0))).Field("premiumCode", _variant_t(premiumCode));
        r.Method("IsActive", [active](Args&, VARIANT* v) {
            v->vt = VT_I4;
            v->lVal = active;
            return S_OK;
        });
    }
    StepRun Run(const std::string& block) {
        FakeSystem system("TST", company.get());
        return RunStep("VoskProcPayroll.GenWorkersComp", system.get(), "TST", block);
    }

    EmployeeFactory factory;
    DWORD cookie = 0;
    Fake clerical, inactive, carpentry, clericalClass, carpentryClass, entry, company;
    FakeCollection clericalRates, carpentryRates, classes, calendars{"calendarId"};
};

TEST_F(WorkersComp, ActiveRatesOfEveryClassReachTheDatabase) {
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("title"), (Texts{"Processing Workers Comp", "Calendar ID = C1"}));
    EXPECT_TRUE(run.Texts("error").empty()) << run.Texts("error")[0];
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(factory.option, "CHECK DATE");
    // Zero factors became 1 on the rate objects; the inactive rate was not touched.
    EXPECT_EQ(clerical.Text("expRate"), "1");
    EXPECT_EQ(clerical.Text("rate7"), "1");
    EXPECT_EQ(inactive.Text("rate4"), "0");
    // 8810: 600.00 and 400.00 at 2.50 per 100 of wages, times 1.25: 15.00/18.75 and 10.00/12.50.
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar, SUM(subjectWages)) + '|' + CONVERT(varchar, SUM(premiumAmount)) + '|' + "
                        "CONVERT(varchar, SUM(adjustedAmount)) FROM EWorkComp WHERE calendarId = 'C1' AND wcc = '8810'"),
              "1000|25|31.25");
    // 5403 has a premium code: wages recorded, premium charged elsewhere.
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar, subjectWages) + '|' + CONVERT(varchar, premiumAmount) FROM EWorkComp "
                        "WHERE calendarId = 'C1' AND wcc = '5403'"),
              "400|0");

    // One class only; a second run replaces that class's rows.
    run = Run(Block({{"CalendarId", "C1"}, {"wcc", "5403"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EWorkComp WHERE calendarId = 'C1'"), "3");
}

TEST_F(WorkersComp, RefusalsAndADatabaseErrorPerRate) {
    struct Case {
        std::string block;
        const char* co;
        const char* error;
    } cases[] = {
        {Block({{"wcc", "8810"}}), "TST", "CalendarId must be specified"},
        {Block({{"CalendarId", "C1"}}), "XYZ", "Company number not specified or not found"},
        {Block({{"CalendarId", "C9"}}), "TST", "Calendar entry not specified or not found"},
    };
    for (const auto& c : cases) {
        FakeSystem system("TST", company.get());
        StepRun run = RunStep("VoskProcPayroll.GenWorkersComp", system.get(), c.co, c.block);
        EXPECT_EQ(run.Texts("error"), Texts{c.error});
        EXPECT_EQ(run.code, -1) << c.error;
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EWorkComp"), "0");

    // A class that matches nothing: no call, no message, finished.
    StepRun run = Run(Block({{"CalendarId", "C1"}, {"wcc", "9999"}}));
    EXPECT_TRUE(run.Texts("error").empty());
    EXPECT_EQ(run.code, 0);

    // A failing procedure is logged per rate; the other rates still run and the job fails.
    RunSql("DROP PROCEDURE KVT_CalcAndGenWorkersComp");
    run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.Texts("error").size(), 2u);
    EXPECT_EQ(run.code, -1);
}

}  // namespace
}  // namespace vosk::test
