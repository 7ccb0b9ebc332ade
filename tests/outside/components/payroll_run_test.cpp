// The company members the payroll steps and the paycheck reach by name: calendar entries and
// batches written back by a run, the current entry, services by date, workers' compensation
// rates, and the pay types with their check attribute details.
#include <dlfcn.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "outside/components/extensions/VuvEvevaderiz.h"
#include "platform/script/hostobject.h"
#include "tests/outside/components/late.h"
#include "tests/outside/components/world.h"

namespace {

using vosk::fixtures::AddPaySetup;

class PayrollRun : public World {
protected:
    void SetUp() override {
        World::SetUp();
        AddPaySetup();
    }
    // Registers the employee server in the test home, for members that hand out employees.
    void RegisterEmployeeServer() {
        void* lib = dlopen(VOSK_EMPLOYEE_SERVER, RTLD_NOW);
        ASSERT_TRUE(lib) << dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer"));
        ASSERT_TRUE(reg);
        ASSERT_EQ(reg(), S_OK);
    }
    // The company as a fresh object, so that reads come from the database.
    Ptr<IDispatch> FreshCompany() {
        Ptr<IDispatch> disp;
        EXPECT_EQ(system_->GetEntity(Bstr("VoskCompany.Company"), Bstr(vosk::fixtures::kSmallCo), 0, disp.out()),
                  S_OK);
        return disp;
    }
};

// A run writes its status, flags and notes on the entry and its batches, and moves the
// company's current entry; a fresh company reads back what was saved.
TEST_F(PayrollRun, RunStepsWriteTheEntryItsBatchesAndTheCurrentEntry) {
    auto entries = Obj(company_.get(), "Calendars");
    auto entry = Obj(entries.get(), "ItemByIdentity", {Text("TST-2024-02")});
    ASSERT_TRUE(entry);
    EXPECT_EQ(Get(entry.get(), "checkDate"), "1/19/2024");
    EXPECT_EQ(Get(entry.get(), "runType"), "Regular");
    EXPECT_EQ(Get(entry.get(), "finished"), "0");
    Put(entry.get(), "status", Text("Processed"));
    Put(entry.get(), "finished", Long(1));
    Put(entry.get(), "processNumber", Long(2024012601));
    Put(entry.get(), "runJobId", Text("job-7"));
    Put(entry.get(), "runInfo", Text("Run by O'Brien"));
    Put(entry.get(), "calcLock", Long(1));
    EXPECT_EQ(Get(entry.get(), "SaveChanges"), "");
    auto batches = Obj(entry.get(), "Details");
    auto batch = Obj(batches.get(), "ItemByKey", {Text("A")});
    ASSERT_TRUE(batch);
    EXPECT_EQ(Get(batch.get(), "status"), "Open");
    Put(batch.get(), "status", Text("Processed"));
    Get(batch.get(), "SaveChanges");
    Put(company_.get(), "currentCalendarId", Text("TST-2024-03"));
    Get(company_.get(), "SaveChanges");

    auto company = FreshCompany();
    EXPECT_EQ(Get(company.get(), "currentCalendarId"), "TST-2024-03");
    auto current = Obj(company.get(), "CurrentCalendar");
    EXPECT_EQ(Get(current.get(), "calendarId"), "TST-2024-03");
    auto again = Obj(Obj(company.get(), "Calendars").get(), "ItemByIdentity", {Text("TST-2024-02")});
    EXPECT_EQ(Get(again.get(), "status"), "Processed");
    EXPECT_EQ(Get(again.get(), "finished"), "1");
    EXPECT_EQ(Get(again.get(), "ProcessNumber"), "2024012601");
    EXPECT_EQ(Get(again.get(), "runInfo"), "Run by O'Brien");
    EXPECT_EQ(Get(again.get(), "calcLock"), "1");
    EXPECT_EQ(QueryText("SELECT status FROM CCalendarDetail WHERE calendarId = 'TST-2024-02' AND batch = 'A'"),
              "Processed");
    // An identifier the company does not have is a failure, not another entry.
    HRESULT hr = S_OK;
    auto missing = Obj(Obj(company.get(), "Calendars").get(), "ItemByIdentity", {Text("TST-2099-01' OR 'x'='x")}, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(missing);
}

// The pay-stub service by date, and a class's rates as the workers' compensation step reads them.
TEST_F(PayrollRun, ServicesAndWorkersCompRatesAnswerByDate) {
    auto services = Obj(company_.get(), "Services");
    auto stubs = Obj(services.get(), "ItemByKeyDate", {Text("EEPayStubs"), When(Day(2024, 1, 26))});
    ASSERT_TRUE(stubs);
    EXPECT_EQ(Get(stubs.get(), "serviceType"), "Full");
    HRESULT hr = S_OK;
    Obj(services.get(), "ItemByKeyDate", {Text("EEPayStubs"), When(Day(2019, 6, 1))}, &hr);
    EXPECT_TRUE(FAILED(hr)) << "the service starts in 2020";

    RunSql("UPDATE CWorkCompRate SET expRate = 0.92, rate3 = 0.11, premiumCode = 'P1', allocationFlag = 1 "
           "WHERE co = 'TST' AND wcc = '2003' AND startDate = '2024-01-01'");
    auto classes = Obj(company_.get(), "WorkCompClasses");
    auto bakery = Obj(classes.get(), "ItemByKey", {Text("2003")});
    auto rates = Obj(bakery.get(), "Rates");
    ASSERT_EQ(Get(rates.get(), "Count"), "2");
    int active = 0;
    for (LONG i = 0; i < 2; ++i) {
        auto rate = Obj(rates.get(), "ItemByIx", {Long(i)});
        if (Get(rate.get(), "IsActive", {When(Day(2024, 3, 1))}) == "0") continue;
        ++active;
        EXPECT_EQ(Get(rate.get(), "wcc"), "2003");
        EXPECT_EQ(Get(rate.get(), "state"), "CA");
        EXPECT_EQ(Get(rate.get(), "rate"), "3.48");
        EXPECT_EQ(Get(rate.get(), "expRate"), "0.92");
        EXPECT_EQ(Get(rate.get(), "rate3"), "0.11");
        EXPECT_EQ(Get(rate.get(), "rate7"), "0");
        EXPECT_EQ(Get(rate.get(), "premiumCode"), "P1");
        EXPECT_EQ(Get(rate.get(), "allocationFlag"), "1");
    }
    EXPECT_EQ(active, 1);
}

// A stored pay type gives its detail; a missing one fails the lookup, and one made the way the
// paycheck makes it (NewItem, key and description, save) gives a new detail that blocks nothing.
TEST_F(PayrollRun, PayTypesGiveTheirCheckAttributeDetails) {
    RunSql("INSERT INTO CCheckAttribute (co, payType, description, checkAttributeID) "
           "VALUES ('TST', 'Bonus', 'Bonus checks', 'CA-BONUS')");
    RunSql("INSERT INTO CCheckAttributeDetail (co, checkAttributeID, description, dedBlocks, taxFrequency) "
           "VALUES ('TST', 'CA-BONUS', 'Bonus', '401K,MED,', 'A')");
    auto types = Obj(company_.get(), "CheckAttributes");
    auto bonus = Obj(types.get(), "ItemByKey", {Text("bonus")});
    ASSERT_TRUE(bonus);
    auto detail = Obj(bonus.get(), "Detail");
    ASSERT_TRUE(detail);
    EXPECT_EQ(Get(detail.get(), "dedBlocks"), "401K,MED,");
    EXPECT_EQ(Get(detail.get(), "taxFrequency"), "A");

    HRESULT hr = S_OK;
    Obj(types.get(), "ItemByKey", {Text("Manual")}, &hr);
    EXPECT_TRUE(FAILED(hr));
    auto made = Obj(types.get(), "NewItem");
    ASSERT_TRUE(made);
    std::string key = Get(made.get(), "KeyFieldName");
    EXPECT_EQ(key, "payType");
    // Puts the indexed Field property, freeing the texts made for the call.
    auto putField = [&](const std::string& name, const char* value) {
        VARIANT args[2] = {Text(name.c_str()), Text(value)};
        VARIANT r;
        HRESULT hr = Late(made.get(), "Field", {args[0], args[1]}, &r, DISPATCH_PROPERTYPUT);
        VariantClear(&args[0]);
        VariantClear(&args[1]);
        VariantClear(&r);
        return hr;
    };
    ASSERT_EQ(putField(key, "Manual"), S_OK);
    ASSERT_EQ(putField("description", "Manual"), S_OK);
    Get(made.get(), "SaveChanges");
    auto manual = Obj(made.get(), "Detail");
    ASSERT_TRUE(manual);
    EXPECT_EQ(Get(manual.get(), "IsNewObject"), "1");
    EXPECT_EQ(Get(manual.get(), "dedBlocks"), "");
    EXPECT_EQ(Get(manual.get(), "deductionMultiplier"), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CCheckAttribute WHERE co = 'TST' AND payType = 'Manual'"), "1");
    // Once the new detail is saved, the pay type gives the stored one.
    Get(manual.get(), "SaveChanges");
    auto stored = Obj(made.get(), "Detail");
    ASSERT_TRUE(stored);
    EXPECT_EQ(Get(stored.get(), "IsNewObject"), "0");
    EXPECT_EQ(Get(stored.get(), "deductionMultiplier"), "1");
}

// The employees of a payroll are those with a paycheck of its entry, processed or not; a
// calendar identifier is a value in the query, never part of it.
TEST_F(PayrollRun, CalendarEmployeesAreThoseWithAPaycheckOfTheEntry) {
    ASSERT_NO_FATAL_FAILURE(RegisterEmployeeServer());
    RunSql("INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType) "
           "VALUES ('TST', '102', 'Cleo', 'Rhee', '555-12-3456', '2022-02-01', 'A', 'W', 'FT')");
    RunSql("INSERT INTO EPayHist (trans, co, id, calendarId, batch, checkDate, gross) "
           "VALUES ('T1', 'TST', '100', 'TST-2024-02', 'A', '2024-01-19', 800)");
    RunSql("INSERT INTO EPayEntry (trans, co, id, calendarId, batch, calcFlag) "
           "VALUES ('T2', 'TST', '102', 'TST-2024-02', 'A', 'U')");
    RunSql("INSERT INTO EPayHist (trans, co, id, calendarId, batch, checkDate, gross) "
           "VALUES ('T3', 'TST', '101', 'TST-2024-01', 'A', '2024-01-12', 500)");
    std::vector<std::string> ids;
    auto payroll = Obj(company_.get(), "CalendarEmployees", {Text("TST-2024-02")});
    ASSERT_TRUE(payroll);
    LONG n = std::atoi(Get(payroll.get(), "Count").c_str());
    for (LONG i = 0; i < n; ++i) {
        auto employee = Obj(payroll.get(), "ItemByIx", {Long(i)});
        Ptr<IKVTEntity> entity = employee.As<IKVTEntity>();
        ASSERT_TRUE(entity);
        ids.push_back(FieldText(entity.get(), "ID"));
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"100", "102"}));
    auto none = Obj(company_.get(), "CalendarEmployees", {Text("x' OR '1'='1")});
    ASSERT_TRUE(none);
    EXPECT_EQ(Get(none.get(), "Count"), "0");
}

// A company custom value is the stored one, else the field's default; an unknown field fails.
TEST_F(PayrollRun, CustomValuesFallBackOnTheFieldDefault) {
    RunSql("INSERT INTO CCustomTab (co, tabId, tabName) VALUES ('TST', 901, 'Union')");
    RunSql("INSERT INTO CCustomTabField (co, fieldId, tabId, fieldName, source, defaultValue) "
           "VALUES ('TST', 9011, 901, 'Local', 'text', '000')");
    RunSql("INSERT INTO CCustomTabField (co, fieldId, tabId, fieldName, source, defaultValue) "
           "VALUES ('TST', 9012, 901, 'Dues rate', 'text', '1.5')");
    RunSql("INSERT INTO CCustomTabValue (co, tabId, fieldId, fieldValue) VALUES ('TST', 901, 9011, 'Local 42')");
    EXPECT_EQ(Get(company_.get(), "CustomValue", {Text("union"), Text("local")}), "Local 42");
    EXPECT_EQ(Get(company_.get(), "CustomValue", {Text("Union"), Text("Dues rate")}), "1.5");
    VARIANT r;
    VARIANT args[] = {Text("Union"), Text("x' OR '1'='1")};
    EXPECT_TRUE(FAILED(Late(company_.get(), "CustomValue", {args[0], args[1]}, &r)));
    VariantClear(&args[0]);
    VariantClear(&args[1]);
}

}  // namespace

namespace {

// The employees of a company as the accrual step reaches them: all of them by identifier, those
// of a pre-calculated payroll, and those a named filter selects.
TEST_F(PayrollRun, EmployeeCollectionsByKeyPrecalcAndNamedFilter) {
    ASSERT_NO_FATAL_FAILURE(RegisterEmployeeServer());
    RunSql("INSERT INTO EPayPrecalc (trans, co, id, calendarId, batch) VALUES ('P1', 'TST', '101', 'TST-2024-03', 'A')");
    RunSql("INSERT INTO CEmployeeFilter (co, filterName, filterText) VALUES ('TST', 'Active', 'empStatus = ''A''')");
    auto all = Obj(company_.get(), "Employees");
    ASSERT_TRUE(all);
    EXPECT_EQ(Get(all.get(), "Count"), "2");
    auto ben = Obj(all.get(), "ItemByKey", {Text("101")});
    ASSERT_TRUE(ben);
    EXPECT_EQ(FieldText(ben.As<IKVTEntity>().get(), "lastname"), "Marsh");

    auto precalc = Obj(company_.get(), "PrecalcCalendarEmployees", {Text("TST-2024-03")});
    ASSERT_EQ(Get(precalc.get(), "Count"), "1");
    EXPECT_EQ(FieldText(Obj(precalc.get(), "ItemByIx", {Long(0)}).As<IKVTEntity>().get(), "ID"), "101");

    auto filter = Obj(Obj(company_.get(), "EmployeeFilters").get(), "ItemByKey", {Text("active")});
    ASSERT_TRUE(filter);
    EXPECT_EQ(Get(filter.get(), "filterText"), "empStatus = 'A'");
    auto active = Obj(filter.get(), "Employees");
    ASSERT_EQ(Get(active.get(), "Count"), "1");
    EXPECT_EQ(FieldText(Obj(active.get(), "ItemByIx", {Long(0)}).As<IKVTEntity>().get(), "ID"), "100");
}

// A paycheck is a cleared check when the company's bank reconciliation has a cleared payroll
// check of its payroll, number and amount; the system's record query answers the paycheck.
TEST_F(PayrollRun, BankReconciliationRecordsSayWhetherACheckCleared) {
    ASSERT_NO_FATAL_FAILURE(RegisterEmployeeServer());
    RunSql("INSERT INTO EPayHist (trans, co, id, calendarId, batch, checkDate, gross, netCheck, checkNumber, "
           "dirDepAmount) VALUES ('T1', 'TST', '100', 'TST-2024-02', 'A', '2024-01-19', 800, 612.34, 1001, 0)");
    auto cleared = [&]() {
        auto employee = Obj(Obj(FreshCompany().get(), "CalendarEmployees", {Text("TST-2024-02")}).get(), "ItemByIx",
                            {Long(0)});
        auto paycheck = Obj(Obj(employee.get(), "PayrollHistory", {Text("TST-2024-02")}).get(), "ItemByIx", {Long(0)});
        return Get(paycheck.get(), "IsCheckCleared");
    };
    // Records that are not this check's clearing: another amount, an uncleared record, a deposit,
    // another company's.
    const char* rows[] = {
        "('TST', 3, 1, 'TST-2024-02', 1001, 612.35, 1)",
        "('TST', 3, 1, 'TST-2024-02', 1001, 612.34, 0)",
        "('TST', 1, 1, 'TST-2024-02', 1001, 612.34, 1)",
        "('OTHER', 3, 1, 'TST-2024-02', 1001, 612.34, 1)",
    };
    for (const char* row : rows)
        RunSql(std::string("INSERT INTO SBankRec (co, gl1, gl2, calendarId, checkNumber, amount, cleared) VALUES ") +
               row);
    EXPECT_EQ(cleared(), "0");
    RunSql("INSERT INTO SBankRec (co, gl1, gl2, calendarId, checkNumber, amount, cleared, checkDate) "
           "VALUES ('TST', 3, 1, 'TST-2024-02', 1001, 612.34, 1, '2024-01-25')");
    EXPECT_EQ(cleared(), "1");

    // The query's own bounds: amounts, check numbers and a row count (0 is no bound); the company
    // is a quoted value.
    RunSql("INSERT INTO SBankRec (co, gl1, gl2, calendarId, checkNumber, amount, cleared, checkDate) "
           "VALUES ('TST', 3, 1, 'TST-2024-02', 1002, 90, 1, '2024-01-20')");
    const struct {
        const char* co;
        const char* filter;
        double amountFrom, amountTo;
        LONG numberFrom, numberTo, maxRows;
        const char* count;
    } cases[] = {
        {"TST", "", 0, 0, 0, 0, 0, "5"},
        {"TST", "cleared = 1 AND gl1 = 3", 0, 0, 0, 0, 0, "3"},
        {"TST", "cleared = 1 AND gl1 = 3", 100, 0, 0, 0, 0, "2"},
        {"TST", "cleared = 1 AND gl1 = 3", 0, 100, 0, 0, 0, "1"},
        {"TST", "", 0, 0, 1002, 0, 0, "1"},
        {"TST", "", 0, 0, 0, 1001, 0, "4"},
        {"TST", "cleared = 1 AND gl1 = 3", 0, 0, 0, 0, 1, "1"},
        {"TST' OR '1'='1", "", 0, 0, 0, 0, 0, "0"},
    };
    for (const auto& c : cases) {
        auto found = Obj(system_.get(), "BankRecRecords",
                         {Text(c.co), Text(c.filter), Real(c.amountFrom), Real(c.amountTo), Long(c.numberFrom),
                          Long(c.numberTo), Long(c.maxRows)});
        ASSERT_TRUE(found) << c.co << " " << c.filter;
        EXPECT_EQ(Get(found.get(), "Count"), c.count) << c.co << " " << c.filter << " " << c.amountFrom << " "
                                                      << c.amountTo << " " << c.numberFrom << " " << c.numberTo
                                                      << " " << c.maxRows;
    }
    // The row count keeps the earliest dated check.
    auto first = Obj(Obj(system_.get(), "BankRecRecords",
                         {Text("TST"), Text("checkDate IS NOT NULL"), Real(0), Real(0), Long(0), Long(0), Long(1)})
                         .get(),
                     "ItemByIx", {Long(0)});
    EXPECT_EQ(Get(first.get(), "checkNumber"), "1002");
}

// The accrual extension logs an enrollment once per employee, accrual code and payroll, and
// refuses an accrual that does not say whose it is.
TEST_F(PayrollRun, EligibilityLogIsWrittenOncePerEnrollment) {
    auto text = [](const char* value) {
        return [value](std::vector<VARIANT*>&, VARIANT* r, WORD) {
            r->vt = VT_BSTR;
            r->bstrVal = vosk::AllocBstrFromAnsi(value);
            return S_OK;
        };
    };
    auto accrual = [&](const char* id, const char* bcode) {
        auto* a = new vosk::script::HostObject();
        a->add(u"ID", text(id));
        a->add(u"bcode", text(bcode));
        a->add(u"Field", text("TST"));
        a->add(u"DSN", text("Vosk"));
        return Ptr<IDispatch>(a);
    };
    auto* c = new vosk::script::HostObject();
    c->add(u"calendarId", text("TST-2024-02"));
    Ptr<IDispatch> calendar(c);
    Ptr<IKVTEAccrExtension> extension = Create<IKVTEAccrExtension>("VuvEvevaderiz.EAccrExtension");
    ASSERT_TRUE(extension);

    const struct {
        const char* id;
        const char* bcode;
        bool ok;
    } cases[] = {{"100", "VAC", true}, {"100", "VAC", true}, {"100", "SICK", true}, {"101", "VAC", true},
                 {"", "VAC", false}, {"102", "", false}};
    for (const auto& k : cases) {
        HRESULT hr = extension->WriteEligibilityLog(accrual(k.id, k.bcode).get(), calendar.get());
        EXPECT_EQ(SUCCEEDED(hr), k.ok) << k.id << " " << k.bcode;
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EEmployeeEligibilityLog"), "3");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EEmployeeEligibilityLog WHERE co = 'TST' AND id = '100' AND bcode = "
                        "'VAC' AND calendarId = 'TST-2024-02' AND logged IS NOT NULL"),
              "1");
}

// The installation's services: "Storeroom" gives the archive root a payroll deletion cleans
// up under; a service the installation does not have is a failed lookup, not an empty one.
TEST_F(PayrollRun, SystemServicesAreFoundByName) {
    RunSql("INSERT INTO SService (serviceName, description, path) VALUES ('Storeroom', 'Report archive', "
           "'/srv/archive/')");
    auto services = Obj(system_.get(), "Services");
    ASSERT_TRUE(services);
    auto storeroom = Obj(services.get(), "ItemByKey", {Text("storeroom")});
    ASSERT_TRUE(storeroom);
    EXPECT_EQ(Get(storeroom.get(), "path"), "/srv/archive/");
    HRESULT hr = S_OK;
    Obj(services.get(), "ItemByKey", {Text("TaxTasks")}, &hr);
    EXPECT_TRUE(FAILED(hr));
}

// The service bureau's bank accounts are the system's, by key with their type; the ledger the
// system hands out records checks; the tax tasks record each finished payroll and refuse one
// they cannot place.
TEST_F(PayrollRun, ServiceBureauAccountsLedgerAndTaxTasks) {
    auto accounts = Obj(system_.get(), "BankAccounts");
    auto trust = Obj(accounts.get(), "ItemByKey", {Text("tst-sb")});
    ASSERT_TRUE(trust);
    EXPECT_EQ(Get(trust.get(), "AccountType"), "1");
    HRESULT hr = S_OK;
    Obj(accounts.get(), "ItemByKey", {Text("TST-CHK")}, &hr);
    EXPECT_TRUE(FAILED(hr)) << "the company's own checking account is not the bureau's";

    auto ledger = Obj(system_.get(), "SBGL");
    ASSERT_TRUE(ledger);
    EXPECT_EQ(Get(ledger.get(), "AddCheckEntry",
                  {Text("CHK-9"), Text("TST"), Text("TST-2024-02"), When(Day(2024, 1, 19)), Real(495.5),
                   Text("TST-SB"), Long(1001), Text("O'Brien, Ann"), Text(""), Long(0), Text("")}),
              "");
    EXPECT_EQ(QueryText("SELECT co + '|' + accountId + '|' + checkNumber + '|' + name + '|' + "
                        "CONVERT(varchar(10), checkDate, 120) FROM SBGLEntry WHERE Trans = 'CHK-9'"),
              "TST|TST-SB|1001|O'Brien, Ann|2024-01-19");

    auto tasks = Obj(system_.get(), "TaxTasks");
    ASSERT_TRUE(tasks);
    EXPECT_EQ(Get(tasks.get(), "PayrollFinished", {Text("TST"), When(Day(2024, 1, 19)), Text("")}), "");
    EXPECT_EQ(QueryText("SELECT co + '|' + CONVERT(varchar(10), checkDate, 120) + '|' + "
                        "CASE WHEN ABS(DATEDIFF(minute, finished, getdate())) < 5 THEN 'now' ELSE 'then' END "
                        "FROM STaxTaskPayroll"),
              "TST|2024-01-19|now");
    const struct {
        const char* co;
        DATE checkDate;
    } refused[] = {{"", Day(2024, 1, 19)}, {"NOPE", Day(2024, 1, 19)}, {"TST", 0}};
    for (const auto& c : refused) {
        VARIANT args[] = {Text(c.co), When(c.checkDate), Text("")}, r;
        EXPECT_TRUE(FAILED(Late(tasks.get(), "PayrollFinished", {args[0], args[1], args[2]}, &r))) << c.co;
        for (VARIANT& a : args) VariantClear(&a);
        VariantClear(&r);
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM STaxTaskPayroll"), "1");
}

}  // namespace

namespace {

// What the run driver and the start step read of the company and the system: the next entry of a
// calendar, starting a batch, the processing objects a filter selects, every employee's payroll
// groups reapplied at once, and the installation's service catalogue, hook points and settings.
TEST_F(PayrollRun, TheRunDriverAndStartStepMembers) {
    auto entries = Obj(company_.get(), "Calendars");
    auto first = Obj(entries.get(), "ItemByIdentity", {Text("TST-2024-01")});
    auto next = Obj(first.get(), "NextEntry");
    ASSERT_TRUE(next);
    EXPECT_EQ(Get(next.get(), "calendarId"), "TST-2024-02");  // the next weekly one, not the bi-weekly
    auto last = Obj(entries.get(), "ItemByIdentity", {Text("TST-2024-02")});
    HRESULT hr = S_OK;
    EXPECT_FALSE(Obj(last.get(), "NextEntry", {}, &hr));
    EXPECT_TRUE(FAILED(hr));

    // A batch starts once it is Scheduled or Open; a submitted one refuses, saying why.
    auto batch = Obj(Obj(last.get(), "Details").get(), "ItemByKey", {Text("A")});
    Put(batch.get(), "status", Text("Scheduled"));
    EXPECT_EQ(Outcome(batch.get(), "Start", {}), S_OK);
    EXPECT_EQ(QueryText("SELECT status FROM CCalendarDetail WHERE calendarId = 'TST-2024-02' AND batch = 'A'"), "Open");
    Put(batch.get(), "status", Text("Submitted"));
    EXPECT_TRUE(FAILED(Outcome(batch.get(), "Start", {})));
    EXPECT_EQ(Get(batch.get(), "LastError"), "Batch A is Submitted and cannot be started.");

    // Processing objects: the company's own, as the filter selects them; the last-run date saves.
    RunSql(R"(INSERT INTO CProcessingObject (co, objectId, objectType, mode, payrollHookCode, program) VALUES ('TST', 'EXPORT', 'Application', 'Payroll', 'Finish', 'export')
INSERT INTO CProcessingObject (co, objectId, objectType, mode, payrollHookCode, sqlText) VALUES ('TST', 'FIX', 'SQL', 'Queue', 'Finish', 'SELECT 1')
INSERT INTO CProcessingObject (co, objectId, objectType, mode, payrollHookCode, program) VALUES ('OTH', 'EXPORT', 'Application', 'Payroll', 'Finish', 'other')
INSERT INTO SProcessingObject (objectId, program, arguments) VALUES ('SHARED', 'report', '[paramCo]'))");
    auto programs = Obj(company_.get(), "ProcessingObjects",
                        {Text("startDate <= '01/19/2024' AND endDate >= '01/19/2024' AND objectType = 'Application' "
                              "AND active = 1 AND mode in ('Payroll', 'Queue') AND payrollHookCode = 'Finish'")});
    ASSERT_EQ(Get(programs.get(), "Count"), "1");
    auto program = Obj(programs.get(), "ItemByIx", {Long(0)});
    EXPECT_EQ(Get(program.get(), "hookMode"), "Payroll");
    EXPECT_EQ(Get(program.get(), "FieldV", {Text("program")}), "export");  // other columns read as fields
    EXPECT_EQ(Get(program.get(), "lastRunDate"), "1/1/1995");
    Put(program.get(), "lastRunDate", When(45310));  // 2024-01-19
    EXPECT_EQ(Get(program.get(), "SaveChanges"), "");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(10), lastRunDate, 120) FROM CProcessingObject WHERE co = 'TST' AND "
                        "objectId = 'EXPORT'"),
              "2024-01-19");
    Ptr<IDispatch> shared;
    ASSERT_EQ(system_->GetEntity(Bstr("VoskSystem.SProcessingObject"), Bstr("SHARED"), 0, shared.out()), S_OK);
    EXPECT_EQ(Get(shared.get(), "arguments"), "[paramCo]");

    // The catalogue's Payroll service at level Full, in its order; the hook point of a class.
    auto catalogue = Obj(system_.get(), "ServiceCatalogue");
    auto payroll = Obj(Obj(catalogue.get(), "ItemByKey", {Text("Payroll")}).get(), "Levels");
    auto jobs = Obj(Obj(payroll.get(), "ItemByKey", {Text("Full")}).get(), "JobDefinitions");
    std::vector<std::string> chain;
    for (LONG i = 0, n = std::stoi(Get(jobs.get(), "Count")); i < n; ++i) {
        auto job = Obj(jobs.get(), "ItemByIx", {Long(i)});
        chain.push_back(Get(job.get(), "sequence") + " " + Get(job.get(), "jobClass") + " " +
                        Get(job.get(), "properties"));
    }
    EXPECT_EQ(chain, (std::vector<std::string>{"10 ProcessBatches ", "20 AssignChkNbrs ", "30 CalcGL ", "30 GenBilling ",
                                               "90 PayrollFinish ", "12 PostCalc ", "15 CalcAccruals ", "40 GenTaxLiab ",
                                               "50 GenTaxDep ", "60 GenTransfers ", "70 GenAchTrans "}));
    HRESULT missing = S_OK;
    EXPECT_FALSE(Obj(payroll.get(), "ItemByKey", {Text("Deluxe")}, &missing));
    EXPECT_TRUE(FAILED(missing));
    auto hook = Obj(Obj(system_.get(), "PayrollHooks").get(), "ItemByKey", {Text("CalcGL")});
    EXPECT_EQ(Get(hook.get(), "payrollHookCode"), "GeneralLedger");
    EXPECT_EQ(Get(hook.get(), "payrollHookId").size(), 36u);
    EXPECT_EQ(Get(system_.get(), "NumericSetting", {Text("ProcDebug")}), "0");
    RunSql("UPDATE SSetting SET numberValue = 40 WHERE name = 'ProcDebug'");
    EXPECT_EQ(Get(system_.get(), "NumericSetting", {Text("ProcDebug")}), "40");
    EXPECT_EQ(Get(system_.get(), "NumericSetting", {Text("NoSuchSetting")}), "0");
}

TEST_F(PayrollRun, APayrollGroupReappliedForEveryEmployee) {
    RegisterEmployeeServer();
    auto groups = Obj(company_.get(), "PayrollGroups");
    auto weekly = Obj(groups.get(), "ItemByKey", {Text("TST-WEEKLY")});
    ASSERT_TRUE(weekly);
    EXPECT_EQ(Get(weekly.get(), "ApplyCriteria", {Text("")}), "1");  // employee 100 is weekly
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM LEmployeePayrollGroup"), "1");
    RunSql("UPDATE EInfo SET payFrequency = 'W' WHERE co = 'TST'");
    EXPECT_EQ(Get(weekly.get(), "ApplyCriteria", {Text("")}), "2");
    RunSql("UPDATE EInfo SET payFrequency = 'B' WHERE co = 'TST'");
    EXPECT_EQ(Get(weekly.get(), "ApplyCriteria", {Text("")}), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM LEmployeePayrollGroup"), "0");
}

}  // namespace
