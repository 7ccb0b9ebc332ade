// The payroll deletion step against stand-in company, calendar and system objects and the home's
// real database: what a deleted payroll leaves behind, what it must not touch, and how it ends.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <fstream>

#include "outside/kvtmisc/dblock.h"
#include "procpayroll/run/DeleteProcess.h"
#include "procpayroll/run/Late.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {
namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using Texts = std::vector<std::string>;

constexpr const char* kProcess = "2024022901";

// Payroll C1 of TST, run as process 2024022901, with a row in every table the run writes; the
// company OTH was paid the same day under the same process number.
constexpr const char* kPayrollRows = R"(
INSERT INTO EPayHist (co, id, CALENDARID, checkDate, process, net, TRANS) VALUES ('TST', '100', 'C1', '2024-02-29', 2024022901, 500, 'A0000000-0000-0000-0000-000000000001')
INSERT INTO EPayEntry (co, id, CALENDARID, TRANS) VALUES ('TST', '100', 'C1', 'A0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, amount) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 1, 'E', 'REG', 500)
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, amount, agencyProcess) VALUES ('B0000000-0000-0000-0000-000000000001', 'TST', 1, 'D', 'GARN', 20, 2024022901)
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, amount, agencyProcess) VALUES ('B0000000-0000-0000-0000-000000000002', 'OTH', 1, 'D', 'GARN', 20, 2024022901)
INSERT INTO ELaborDist (Trans, CO, calendarId, det, detCode, amount) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'C1', 'E', 'REG', 500)
INSERT INTO EWorkComp (Trans, CO, calendarId, wcc) VALUES ('A0000000-0000-0000-0000-000000000001', 'TST', 'C1', '8810')
INSERT INTO CJEntries (co, calendarId, account, debit) VALUES ('TST', 'C1', '5000', 500)
INSERT INTO CMiscCheckHist (co, calendarId, amount, Trans) VALUES ('TST', 'C1', 20, 'E0000000-0000-0000-0000-000000000001')
INSERT INTO CAgencyCheckLine (co, checkTrans, paidLine) VALUES ('TST', 'E0000000-0000-0000-0000-000000000001', 'F1000000-0000-0000-0000-000000000001')
INSERT INTO CMiscCheckHist (co, calendarId, amount, Trans) VALUES ('TST', 'C0', 20, 'E0000000-0000-0000-0000-000000000002')
INSERT INTO CAgencyCheckLine (co, checkTrans, paidLine) VALUES ('TST', 'E0000000-0000-0000-0000-000000000002', 'F1000000-0000-0000-0000-000000000002')
INSERT INTO CTaxLiability (co, calendarId, tcode, amount) VALUES ('TST', 'C1', 'FIT', 50)
INSERT INTO CCalendarVerify (co, calendarId) VALUES ('TST', 'C1')
INSERT INTO EmployeeKioskMessages (co, ID, calendarID) VALUES ('TST', '100', 'C1')
INSERT INTO SStats (co, process, stat) VALUES ('TST', 2024022901, 'checks')
INSERT INTO SStats (co, process, stat) VALUES ('OTH', 2024022901, 'checks')
INSERT INTO EAccrHist (co, id, process, hours) VALUES ('TST', '100', 2024022901, 4)
INSERT INTO EAccrHist (co, id, process, hours) VALUES ('OTH', '100', 2024022901, 4)
INSERT INTO EAccrBalanceHistory (co, EAccrId, process) VALUES ('TST', 'A1', 2024022901)
INSERT INTO EEmployeeEligibilityLog (co, id, calendarId) VALUES ('TST', '100', 'C1')
INSERT INTO CAchTransfers (co, calendarId, achBatch, status) VALUES ('TST', 'C1', NULL, 'New')
INSERT INTO CAchTransfers (co, calendarId, achBatch, status) VALUES ('TST', 'C1', '', 'New')
INSERT INTO CAchTransfers (co, calendarId, achBatch, status) VALUES ('TST', 'C1', 'ACH-7', 'Sent')
INSERT INTO SInvoices (co, calendarId, invoiceguid) VALUES ('TST', 'C1', 'D0000000-0000-0000-0000-000000000001')
INSERT INTO SInvoiceDetail (invoiceguid, productName) VALUES ('D0000000-0000-0000-0000-000000000001', 'Checks')
INSERT INTO PEmployeePayPeriod (co, id, calendarId) VALUES ('TST', '100', 'C1')
INSERT INTO CStoreroom (co, process, fileName) VALUES ('TST', 2024022901, 'pr.zip')
INSERT INTO CStoreroom (co, process, fileName) VALUES ('OTH', 2024022901, 'pr.zip')
)";

int Count(const std::string& table, const std::string& where = "1 = 1") {
    return std::stoi(QueryText("SELECT COUNT(*) FROM " + table + " WHERE " + where));
}

class Deletion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::AddSmallCompany();
        RunSql(kPayrollRows);

        entry.Field("calendarId", _variant_t("C1"))
            .Field("checkDate", _variant_t(45351.0, VT_DATE));  // 2024-02-29
        entry.Field("status", _variant_t("Processed")).Field("finished", _variant_t(LONG(1)));
        entry.Field("processNumber", _variant_t(LONG(2024022901))).Field("runJobId", _variant_t(""));
        entry.Field("processTime", _variant_t(45351.25, VT_DATE)).Field("calcLock", _variant_t(LONG(0)));
        entry.Field("runInfo", _variant_t("run by Root"));
        entry.Method("SaveChanges", [this](Args&, VARIANT*) { return entrySave; });
        const char* statuses[] = {"Closed", "Submitted", "Approved"};
        for (int i = 0; i < 3; ++i) {
            batch[i].Field("status", _variant_t(statuses[i])).Method("SaveChanges", [](Args&, VARIANT*) {
                return S_OK;
            });
            batches.Add(batch[i]);
        }
        entry.Child("Details", batches.get());
        calendars.Add(entry);

        storeroom.Field("serviceCode", _variant_t("Storeroom"));
        archive = home.path() + "/archive/";
        systemStoreroom.Field("serviceCode", _variant_t("Storeroom"))
            .Field("path", _variant_t(archive.c_str()));
        systemServices.Add(systemStoreroom);
        company.Field("co", _variant_t("TST"))
            .Child("Calendars", calendars.get())
            .Child("Services", services.get());
        company.Child("BankAccounts", accounts.get());
        ::mkdir(archive.c_str(), 0755);
        ::mkdir((archive + "TST").c_str(), 0755);
        ::mkdir((archive + "TST/2024").c_str(), 0755);
    }
    StepRun Run(const std::string& block) {
        FakeSystem system("TST", company.get());
        system.object().Child("Services", systemServices.get()).Child("BankAccounts", systemAccounts.get());
        return RunStep("VoskProcPayroll.DeleteProcess", system.get(), "TST", block);
    }
    std::string ArchiveFile(const std::string& name) {
        std::string path = archive + "TST/2024/" + name;
        std::ofstream(path) << "archived";
        return path;
    }
    static bool Exists(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }

    vosk::fixtures::TestHome home;
    std::string archive;
    Fake entry, batch[3], storeroom, systemStoreroom, company;
    FakeCollection batches, calendars{"calendarId"}, services{"serviceCode"}, systemServices{"serviceCode"},
        accounts{"KeyFieldValue"}, systemAccounts{"KeyFieldValue"};
    HRESULT entrySave = S_OK;
};

TEST_F(Deletion, DeletesTheRunOfTheCompanyAndReopensTheEntry) {
    services.Add(storeroom);
    std::string package1 = ArchiveFile("2024022901_TST_PR.zip"),
                package2 = ArchiveFile("TST_2024022901_Payroll.zip");
    std::string earnings2 = ArchiveFile("TST_2024022901_Earnings.pdf");

    vosk::SetClockForTesting([] { return 45352.5; });  // 2024-03-01 12:00
    StepRun run = Run(Block({{"CalendarId", "C1"}, {"Notes", "wrong hours"}}));
    vosk::SetClockForTesting(nullptr);
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error"), Texts{});
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("title"), (Texts{"Deleting Process", "Calendar ID = C1"}));
    Texts info = run.Texts("info");
    ASSERT_GE(info.size(), 5u);
    EXPECT_EQ(Texts(info.begin(), info.begin() + 4),
              (Texts{"Will not rollback", "Will not delete invoice", "Notes = wrong hours",
                     "Rollback from 02/29/2024 06:00:00 thru 03/01/2024 12:00:00"}));

    // Everything the run wrote is gone; rows of other payrolls and of OTH remain.
    for (const char* table :
         {"EPayHist", "ELaborDist", "EWorkComp", "CJEntries", "CTaxLiability", "CCalendarVerify",
          "EmployeeKioskMessages", "EEmployeeEligibilityLog", "PEmployeePayPeriod"})
        EXPECT_EQ(Count(table, "co = 'TST'"), 0) << table;
    // The payroll's agency check goes, and with it the mark of the line it paid, so that line is
    // paid again; another payroll's check keeps its mark.
    EXPECT_EQ(QueryText("SELECT calendarId FROM CMiscCheckHist"), "C0");
    EXPECT_EQ(QueryText("SELECT paidLine FROM CAgencyCheckLine"), "F1000000-0000-0000-0000-000000000002");
    EXPECT_EQ(Count("EPayHistDetail", "TRANS = 'A0000000-0000-0000-0000-000000000001'"), 0);
    EXPECT_EQ(QueryText("SELECT agencyProcess FROM EPayHistDetail WHERE co = 'TST'"), "0");
    EXPECT_EQ(QueryText("SELECT agencyProcess FROM EPayHistDetail WHERE co = 'OTH'"), kProcess);
    for (const char* table : {"SStats", "EAccrHist", "CStoreroom"}) {
        EXPECT_EQ(Count(table, "co = 'TST'"), 0) << table;
        EXPECT_EQ(Count(table, "co = 'OTH'"), 1) << table;
    }
    EXPECT_EQ(Count("EAccrBalanceHistory", "co = 'TST'"), 0);
    // Transfers already in an ACH batch stay, marked; the invoice stays without DelInvoice.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAchTransfers"), "1");
    EXPECT_EQ(QueryText("SELECT status FROM CAchTransfers"), "DelProc");
    EXPECT_EQ(Count("SInvoices"), 1);
    EXPECT_EQ(Count("SInvoiceDetail"), 1);

    // The first name of each archived file; the earning statements by their second name.
    EXPECT_FALSE(Exists(package1));
    EXPECT_TRUE(Exists(package2));
    EXPECT_FALSE(Exists(earnings2));
    Texts actions = run.Texts("action");
    EXPECT_EQ(actions.front(), "Undoing tip allocation adjustments for voided checks");
    EXPECT_EQ(
        Texts(actions.end() - 5, actions.end()),
        (Texts{"Deleting aggregated data.", "Deleting archived payroll reports.",
               "Deleting CStoreroom entries.", "Deleting: " + archive + "TST\\2024\\2024022901_TST_PR.zip",
               "Deleting: " + archive + "TST\\2024\\TST_2024022901_Earnings.pdf"}));

    EXPECT_EQ(entry.Text("status"), "Open");
    EXPECT_EQ(entry.Text("processNumber"), "0");
    EXPECT_EQ(entry.Text("finished"), "0");
    EXPECT_EQ(entry.Text("runInfo"), "");
    EXPECT_EQ(entry.CallCount("SaveChanges"), 2);  // no third save: the calculation lock was not set
    EXPECT_EQ(batch[0].Text("status"), "Open");
    EXPECT_EQ(batch[1].Text("status"), "Open");
    EXPECT_EQ(batch[2].Text("status"), "Approved");
    EXPECT_EQ(batch[2].CallCount("SaveChanges"), 0);
}

// The balances the payroll's check moved go back in the deletion's transaction: a garnishment
// the check paid 100.00 towards, its last-taken date, the payee's and a deposit's prenote dates
// the check set. A later payroll's change of the same record (the arrear) and another payroll's
// journal stay; a date a later check moved again stays as that check left it.
TEST_F(Deletion, PutsBackTheBalancesItsChecksMoved) {
    RunSql(R"(INSERT INTO EDed (co, ID, dcode, goal, paidTowardsGoal, arrear, lastDate, prenoteDate, GUIDFIELD) VALUES ('TST', '100', 'GARN', 150, 150, 7.5, '2024-02-29', '2024-02-29', '90000000-0000-0000-0000-000000000001')
INSERT INTO EFringe (co, ID, ecode, goal, paidTowardsGoal, lastDate, GUIDFIELD) VALUES ('TST', '100', 'GTL', 0, 0, '2024-03-14', '90000000-0000-0000-0000-000000000002')
INSERT INTO EDirDep (co, ID, prenoteDate, guidfield) VALUES ('TST', '100', '2024-02-29', '90000000-0000-0000-0000-000000000003')
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldNumber, newNumber) VALUES ('A0000000-0000-0000-0000-000000000001', 'EDed', '90000000-0000-0000-0000-000000000001', 'paidTowardsGoal', 50, 150)
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldDate, newDate) VALUES ('A0000000-0000-0000-0000-000000000001', 'EDed', '90000000-0000-0000-0000-000000000001', 'lastDate', '2024-02-15', '2024-02-29')
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldDate, newDate) VALUES ('A0000000-0000-0000-0000-000000000001', 'EDed', '90000000-0000-0000-0000-000000000001', 'prenoteDate', NULL, '2024-02-29')
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldDate, newDate) VALUES ('A0000000-0000-0000-0000-000000000001', 'EFringe', '90000000-0000-0000-0000-000000000002', 'lastDate', '2024-02-15', '2024-02-29')
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldDate, newDate) VALUES ('A0000000-0000-0000-0000-000000000001', 'EDirDep', '90000000-0000-0000-0000-000000000003', 'prenoteDate', NULL, '2024-02-29')
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldNumber, newNumber) VALUES ('B0000000-0000-0000-0000-000000000009', 'EDed', '90000000-0000-0000-0000-000000000001', 'arrear', 0, 7.5))");
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    EXPECT_EQ(QueryText("SELECT CAST(paidTowardsGoal AS varchar) + '|' + CAST(arrear AS varchar) + '|' + "
                        "CONVERT(varchar(10), lastDate, 120) + '|' + ISNULL(CONVERT(varchar(10), prenoteDate, 120), '-') "
                        "FROM EDed"),
              "50|7.5|2024-02-15|-");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(10), lastDate, 120) FROM EFringe"), "2024-03-14");
    EXPECT_EQ(QueryText("SELECT ISNULL(CONVERT(varchar(10), prenoteDate, 120), '-') FROM EDirDep"), "-");
    EXPECT_EQ(QueryText("SELECT CAST(Trans AS varchar(40)) FROM EPayHistBalance"),
              "B0000000-0000-0000-0000-000000000009");
}

// A roll-over of the payroll trimmed an older bank of 20 hours (200 dollars) by 5 to the bank
// maximum, posting it as a "2C", and banked 10 rolled hours: the deletion gives the older bank its
// 5 hours back, not the available balance, and the hours rolled stay banked, so the balance still
// equals its history (15 + 10 banked and 0 available before; 20 + 10 after, without the payroll's
// "2C" of -5).
TEST_F(Deletion, PutsBackWhatItsRollOversTookFromTheBanks) {
    RunSql(R"(INSERT INTO EAccr (co, ID, bcode, availableHours, availableDollars) VALUES ('TST', '100', 'VAC', 0, 0)
INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars, GUIDFIELD) VALUES ('TST', '100', 'VAC', '2023-01-01', 15, 150, '91000000-0000-0000-0000-000000000001')
INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars, GUIDFIELD) VALUES ('TST', '100', 'VAC', '2024-02-29', 10, 100, '91000000-0000-0000-0000-000000000002')
INSERT INTO EAccrHist (co, id, bcode, process, TransType, hours, amount) VALUES ('TST', '100', 'VAC', 2024022901, '2C', -5, -50)
INSERT INTO EAccrHist (co, id, bcode, process, TransType, hours, amount) VALUES ('TST', '100', 'VAC', 2024022901, '2R', -10, -100)
INSERT INTO EAccrBankChange (co, ID, Bcode, process, bankGuid, hours, dollars) VALUES ('TST', '100', 'VAC', 2024022901, '91000000-0000-0000-0000-000000000001', 5, 50)
INSERT INTO EAccrBankChange (co, ID, Bcode, process, bankGuid, hours, dollars) VALUES ('TST', '100', 'VAC', 2024011501, '91000000-0000-0000-0000-000000000001', 1, 10))");
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    EXPECT_EQ(QueryText("SELECT CAST(AvailableHours AS varchar) + '|' + CAST(AvailableDollars AS varchar) FROM "
                        "EAccrBankBalance WHERE EffectiveDate < '2024-01-01'"),
              "20|200");
    EXPECT_EQ(QueryText("SELECT CAST(AvailableHours AS varchar) FROM EAccrBankBalance WHERE EffectiveDate > '2024-01-01'"),
              "10");
    EXPECT_EQ(QueryText("SELECT CAST(availableHours AS varchar) + '|' + CAST(availableDollars AS varchar) FROM EAccr"),
              "0|0");
    EXPECT_EQ(QueryText("SELECT CAST(process AS varchar) FROM EAccrBankChange"), "2024011501");  // another payroll's
}

// A commit's journal of the balances it moved (the rows the commit writes for these changes, as
// tests/employee/paycheck5 shows it) and the deletion putting them back: every kind of value, to
// the cent; another employee's record, whose change the journal does not hold, stays as it is.
TEST_F(Deletion, TheJournalOfACommitIsPutBack) {
    RunSql(R"(INSERT INTO EDed (co, ID, dcode, goal, paidTowardsGoal, arrear, lastDate, GUIDFIELD) VALUES ('TST', '100', 'GARN', 1000, 350.17, 12.34, '2024-02-29', '90000000-0000-0000-0000-000000000001')
INSERT INTO EDed (co, ID, dcode, goal, paidTowardsGoal, GUIDFIELD) VALUES ('TST', '101', 'GARN', 1000, 6, '90000000-0000-0000-0000-000000000009')
INSERT INTO EFringe (co, ID, ecode, paidTowardsGoal, lastDate, GUIDFIELD) VALUES ('TST', '100', 'GTL', 0, '2024-02-15', '90000000-0000-0000-0000-000000000002')
INSERT INTO EAutoPay (co, ID, paidTowardsGoal, lastDate, guidfield) VALUES ('TST', '100', 39.98, '2024-02-29', '90000000-0000-0000-0000-000000000004')
INSERT INTO EIns (co, ID, lastPlanType, EINSID) VALUES ('TST', '100', 'F', '90000000-0000-0000-0000-000000000005')
INSERT INTO EDirDep (co, ID, prenoteDate, guidfield) VALUES ('TST', '100', '2024-02-29', '90000000-0000-0000-0000-000000000003')
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldNumber, newNumber) VALUES ('A0000000-0000-0000-0000-000000000001', 'EDed', '90000000-0000-0000-0000-000000000001', 'paidTowardsGoal', 250.1, 350.17)
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldNumber, newNumber) VALUES ('A0000000-0000-0000-0000-000000000001', 'EDed', '90000000-0000-0000-0000-000000000001', 'arrear', 0, 12.34)
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldDate, newDate) VALUES ('A0000000-0000-0000-0000-000000000001', 'EDed', '90000000-0000-0000-0000-000000000001', 'lastDate', '2024-02-15', '2024-02-29')
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldNumber, newNumber) VALUES ('A0000000-0000-0000-0000-000000000001', 'EAutoPay', '90000000-0000-0000-0000-000000000004', 'paidTowardsGoal', 19.99, 39.98)
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldDate, newDate) VALUES ('A0000000-0000-0000-0000-000000000001', 'EAutoPay', '90000000-0000-0000-0000-000000000004', 'lastDate', NULL, '2024-02-29')
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldText, newText) VALUES ('A0000000-0000-0000-0000-000000000001', 'EIns', '90000000-0000-0000-0000-000000000005', 'lastPlanType', 'S', 'F')
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldDate, newDate) VALUES ('A0000000-0000-0000-0000-000000000001', 'EDirDep', '90000000-0000-0000-0000-000000000003', 'prenoteDate', NULL, '2024-02-29'))");

    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error")[0]);
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(20), CONVERT(decimal(12, 2), paidTowardsGoal)) + '|' + "
                        "CONVERT(varchar(20), CONVERT(decimal(12, 2), arrear)) + '|' + CONVERT(varchar(10), lastDate, 120) "
                        "FROM EDed WHERE ID = '100'"),
              "250.10|0.00|2024-02-15");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(20), CONVERT(decimal(12, 2), paidTowardsGoal)) + '|' + "
                        "ISNULL(CONVERT(varchar(10), lastDate, 120), '-') FROM EAutoPay"),
              "19.99|-");
    EXPECT_EQ(QueryText("SELECT lastPlanType FROM EIns"), "S");
    EXPECT_EQ(QueryText("SELECT ISNULL(CONVERT(varchar(10), prenoteDate, 120), '-') FROM EDirDep"), "-");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(20), CONVERT(decimal(12, 2), paidTowardsGoal)) FROM EDed WHERE ID = '101'"),
              "6.00");
    EXPECT_EQ(Count("EPayHistBalance"), 0);
}

// The payroll's checks hold the last check numbers of the company: the series goes back to the
// highest number another payroll holds, so paying the payroll again numbers its checks the same.
// Document numbers with a later payroll's above them stay used.
TEST_F(Deletion, GivesBackTheCheckNumbersAtTheEndOfTheSeries) {
    RunSql(R"(UPDATE EPayHist SET checkNumber = '7', documentNumber = 8 WHERE calendarId = 'C1'
INSERT INTO EPayHist (co, id, CALENDARID, net, checkNumber, documentNumber, TRANS) VALUES ('TST', '100', 'C0', 5, '3', 9, 'A0000000-0000-0000-0000-000000000007')
INSERT INTO KVTNumberSeries (co, series, lastNumber) VALUES ('TST', 'check', 7)
INSERT INTO KVTNumberSeries (co, series, lastNumber) VALUES ('TST', 'document', 9)
INSERT INTO KVTNumberSeries (co, series, lastNumber) VALUES ('OTH', 'check', 7))");
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT lastNumber FROM KVTNumberSeries WHERE co = 'TST' AND series = 'check'"), "3");
    EXPECT_EQ(QueryText("SELECT lastNumber FROM KVTNumberSeries WHERE co = 'TST' AND series = 'document'"), "9");
    EXPECT_EQ(QueryText("SELECT lastNumber FROM KVTNumberSeries WHERE co = 'OTH'"), "7");
}

// The restore is part of the deletion's one transaction: a unit that fails after it leaves the
// balances as the checks left them, with their journal, and the checks in place.
TEST_F(Deletion, AFailureAfterTheRestoreLeavesTheBalancesAsTheChecksLeftThem) {
    RunSql(R"(INSERT INTO EDed (co, ID, dcode, goal, paidTowardsGoal, GUIDFIELD) VALUES ('TST', '100', 'GARN', 150, 150, '90000000-0000-0000-0000-000000000001')
INSERT INTO EPayHistBalance (Trans, tableName, keyValue, columnName, oldNumber, newNumber) VALUES ('A0000000-0000-0000-0000-000000000001', 'EDed', '90000000-0000-0000-0000-000000000001', 'paidTowardsGoal', 50, 150)
DROP TABLE PEmployeePayPeriod)");
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(QueryText("SELECT CAST(paidTowardsGoal AS varchar) FROM EDed"), "150");
    EXPECT_EQ(Count("EPayHistBalance"), 1);
    EXPECT_EQ(Count("EPayHist", "co = 'TST'"), 1);
}

// While a calculation of the payroll runs (it holds the payroll's calculation lock) the deletion
// refuses and deletes nothing.
TEST_F(Deletion, RefusesWhileACalculationOfThePayrollRuns) {
    CKVTDatabaseLockResource calculating("Vosk", "PaycheckCalc TST C1");
    ASSERT_TRUE(calculating.TryAcquireLock());
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.Texts("error"), Texts{"A calculation of payroll C1 is running: the payroll cannot be deleted now"});
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(Count("EPayHist", "co = 'TST'"), 1);
    EXPECT_EQ(entry.Text("status"), "Processed");
    calculating.Unlock();
    run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Count("EPayHist", "co = 'TST'"), 0);
}

TEST_F(Deletion, InvoiceOnRequestAndAMissingEarningStatement) {
    services.Add(storeroom);
    StepRun run = Run(Block({{"CalendarId", "C1"}, {"DelInvoice", "1"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Count("SInvoices"), 0);
    EXPECT_EQ(Count("SInvoiceDetail"), 0);
    Texts info = run.Texts("info");
    EXPECT_NE(std::find(info.begin(), info.end(), "Running KVT_DelProc_VoidSBEntries 'C1', 1"), info.end());
    EXPECT_EQ(info.back(),
              "Storeroom earnings report file: " + archive +
                  "TST\\2024\\TST_2024022901_Earnings.pdf was not found for deletion. If Check Service "
                  "was enabled, this report should have been there.");
}

TEST_F(Deletion, WithoutTheStoreroomServiceNoArchiveIsTouched) {
    std::string package1 = ArchiveFile("2024022901_TST_PR.zip");
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(Exists(package1));
    EXPECT_EQ(Count("CStoreroom", "co = 'TST'"), 1);
    Texts actions = run.Texts("action");
    EXPECT_EQ(actions.back(), "Deleting aggregated data.");
}

TEST_F(Deletion, ARunningJobOfTheCompanyRefusesAndDeletesNothing) {
    RunSql(
        "INSERT INTO SJob (co, jobClass, state) VALUES ('TST', 'VoskProcPayroll.CalcGL', 'running')\n"
        "INSERT INTO SJob (co, jobClass, state) VALUES ('OTH', 'VoskProcPayroll.CalcGL', 'running')\n"
        "INSERT INTO SJob (co, jobClass, state) VALUES ('TST', 'VoskProcPayroll.CalcGL', 'complete')");
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.hr, S_OK);
    ASSERT_EQ(run.Texts("error").size(), 1u);
    EXPECT_EQ(
        run.Texts("error")[0],
        "Delete Process was unable to determine the Payroll Process job for this calendar entry.\nBecause of "
        "this and that there are 1 job(s) running for this company, delete process cannot continue.\nIn "
        "these "
        "circumstances, Delete Payroll Process requires that there are no running jobs for the selected "
        "company.");
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(Count("EPayHist"), 1);
    EXPECT_EQ(Count("CStoreroom"), 2);
    EXPECT_EQ(entry.Text("status"), "Processed");
    EXPECT_EQ(entry.CallCount("SaveChanges"), 0);
}

TEST_F(Deletion, TheRunsOwnJobsAreCancelledAndItsRunningOnesCounted) {
    const char* runJob = "E0000000-0000-0000-0000-000000000001";
    entry.Field("runJobId", _variant_t(runJob));
    RunSql(std::string("INSERT INTO SJob (job, co, jobClass, state) VALUES ('") + runJob +
           "', 'TST', 'PayrollProcess', 'running')\n"
           "INSERT INTO SJob (co, jobClass, state, topCreator) VALUES ('TST', 'VoskProcPayroll.CalcGL', "
           "'request', '" +
           runJob + "')\n" + "INSERT INTO SJob (co, jobClass, state) VALUES ('TST', 'Other', 'running')");
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.Texts("error").size(), 1u);
    EXPECT_EQ(
        run.Texts("error")[0],
        "Unable to delete process because there are 1 job(s) running that are part of this payroll process.\n"
        "Delete Payroll Process requires that there are no running jobs for the selected payroll process.");
    EXPECT_EQ(QueryText("SELECT state FROM SJob WHERE jobClass = 'VoskProcPayroll.CalcGL'"), "cancelled");
    EXPECT_EQ(Count("EPayHist"), 1);

    // Once the run's own job has ended, a job of the company outside the run does not hold it up.
    RunSql(std::string("UPDATE SJob SET state = 'failed' WHERE job = '") + runJob + "'");
    run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Count("EPayHist"), 0);
}

TEST_F(Deletion, AJobCheckThatFailsFiveTimes) {
    RunSql("DROP PROCEDURE KVT_SJob_PayrollDeleteEx2");
    // For a recorded run job the deletion goes on, with the warnings of four attempts and the
    // errors of the fifth; the job fails so that the queue is looked at.
    entry.Field("runJobId", _variant_t("E0000000-0000-0000-0000-000000000009"));
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    Texts warnings = run.Texts("warning");
    ASSERT_EQ(warnings.size(), 8u);
    EXPECT_NE(warnings[0].find("KVT_SJob_PayrollDeleteEx2"), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[1], "Failed to cancel jobs.... Trying Again!");
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(Texts(errors.begin() + 1, errors.end()),
              (Texts{"Failed to cancel jobs!",
                     "Although the delete process will continue, you may have outstanding ",
                     "jobs on the queue for the payroll you are attempting to delete. ",
                     "These jobs should be put on hold indefinately!"}));
    EXPECT_EQ(Count("EPayHist"), 0);
    EXPECT_EQ(entry.Text("status"), "Open");
    EXPECT_EQ(run.code, -1);

    // Without a run job the company's query is used, and a query that cannot run refuses.
    RunSql(
        "INSERT INTO EPayHist (co, id, CALENDARID, TRANS) VALUES ('TST', '100', 'C1', "
        "'A0000000-0000-0000-0000-000000000005')\n"
        "DROP TABLE SJob");
    entry.Field("runJobId", _variant_t("")).Field("status", _variant_t("Processed"));
    run = Run(Block({{"CalendarId", "C1"}}));
    errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 6u);
    EXPECT_EQ(errors[2], "Delete Process was unable to determine the proper payroll to delete.");
    EXPECT_EQ(
        errors[5].rfind("Delete Process was unable to determine the Payroll Process job for this calendar "
                        "entry.\nBecause of this and that there are 0 job(s) running",
                        0),
        0u);
    EXPECT_EQ(Count("EPayHist"), 1);
}

TEST_F(Deletion, AFailurePartWayLeavesThePayrollWhole) {
    services.Add(storeroom);
    std::string package1 = ArchiveFile("2024022901_TST_PR.zip");
    RunSql("DROP TABLE PEmployeePayPeriod");
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.hr, S_OK);
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Failed to delete aggregate data.");
    EXPECT_NE(errors[1].find("PEmployeePayPeriod"), std::string::npos) << errors[1];
    EXPECT_EQ(run.code, -1);
    // Nothing of the units before the failure stays deleted, and the entry stays as it was.
    EXPECT_EQ(Count("EPayHist"), 1);
    EXPECT_EQ(Count("EEmployeeEligibilityLog"), 1);
    EXPECT_EQ(Count("CMiscCheckHist"), 2);
    EXPECT_EQ(Count("CAgencyCheckLine"), 2);
    EXPECT_EQ(Count("CAchTransfers", "status = 'DelProc'"), 0);
    EXPECT_EQ(Count("CStoreroom"), 2);
    EXPECT_TRUE(Exists(package1));
    EXPECT_EQ(entry.Text("status"), "Processed");
    EXPECT_EQ(entry.CallCount("SaveChanges"), 0);
}

TEST_F(Deletion, TheEligibilityLogFailureEndsLikeEveryOtherUnit) {
    RunSql("DROP TABLE EEmployeeEligibilityLog");
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.Texts("error").at(0), "Failed to delete employee eligibility logs");
    EXPECT_TRUE(run.goodbye);
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(Count("EPayHist"), 1);
}

TEST_F(Deletion, RefusalsBeforeAnythingIsDeleted) {
    StepRun run = Run(Block({{"CalendarId", ""}}));
    EXPECT_EQ(run.Texts("error"), Texts{"CalendarId must be specified"});
    EXPECT_EQ(run.code, -1);

    run = Run(Block({{"CalendarId", "NOPE"}}));
    EXPECT_EQ(run.Texts("error"), Texts{"Cannot load calendar record"});
    EXPECT_EQ(run.code, -1);

    for (const char* status : {"Open", "Queued", "Scheduled"}) {
        entry.Field("status", _variant_t(status));
        run = Run(Block({{"CalendarId", "C1"}}));
        EXPECT_EQ(run.Texts("error"), Texts{std::string("Calendar is in the ") + status + " state"});
        EXPECT_FALSE(run.goodbye);
    }
    EXPECT_EQ(Count("EPayHist"), 1);
    EXPECT_EQ(entry.CallCount("SaveChanges"), 0);
}

// The entry's stored row and its batches are reopened in the deletion's own transaction: when
// the step dies after its commit (here: the entry object cannot be saved), the database already
// reads "Open", so no calculation can pay a payroll whose history is gone as if it were running.
TEST_F(Deletion, AFailedResetIsReportedAndFailsTheJob) {
    RunSql("INSERT INTO CCalendar (co, calendarId, status, process, runJobId) VALUES ('TST', 'C1', 'Processing', "
           "2024022901, 'A0000000-0000-0000-0000-00000000000A')\n"
           "INSERT INTO CCalendarDetail (co, calendarId, batch, status) VALUES ('TST', 'C1', 'A', 'Closed')\n"
           "INSERT INTO CCalendarDetail (co, calendarId, batch, status) VALUES ('TST', 'C1', 'B', 'Submitted')\n"
           "INSERT INTO CCalendarDetail (co, calendarId, batch, status) VALUES ('TST', 'C1', 'C', 'Approved')");
    entrySave = E_FAIL;
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.Texts("error").size(), 1u);
    EXPECT_EQ(run.Texts("error")[0].rfind(
                  "The payroll was deleted but its calendar entry could not be set back to Open", 0),
              0u);
    EXPECT_EQ(run.code, -1);
    EXPECT_EQ(batch[0].Text("status"), "Closed");  // the batch objects wait for the entry object
    EXPECT_EQ(Count("EPayHist"), 0);
    EXPECT_EQ(QueryText("SELECT status + '|' + CONVERT(varchar, process) + '|' + runJobId FROM CCalendar WHERE "
                        "calendarId = 'C1'"),
              "Open|0|");
    EXPECT_EQ(QueryText("SELECT MIN(batch + ':' + status) + ' ' + MAX(batch + ':' + status) FROM CCalendarDetail "
                        "WHERE calendarId = 'C1' AND batch < 'C'"),
              "A:Open B:Open");
    EXPECT_EQ(QueryText("SELECT status FROM CCalendarDetail WHERE calendarId = 'C1' AND batch = 'C'"), "Approved");

    // Running the job again finishes the reset.
    entrySave = S_OK;
    entry.Field("status", _variant_t("Processed"));
    run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(batch[0].Text("status"), "Open");
}

TEST_F(Deletion, LetsGoOfTheLocksTheRunKept) {
    for (const char* name : {"PayrollProcessTST", "PaycheckCalc-SyncDown"}) {
        CKVTDatabaseLockResourceEx taken("Vosk", name, FALSE);
        taken.SetAutoRelease(FALSE);
        ASSERT_TRUE(taken.TryAcquireLock());
    }
    entry.Field("status", _variant_t("Processing")).Field("calcLock", _variant_t(LONG(1)));
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(entry.Text("calcLock"), "0");
    EXPECT_EQ(entry.CallCount("SaveChanges"), 3);
    for (const char* name : {"PayrollProcessTST", "PaycheckCalc-SyncDown"}) {
        CKVTDatabaseLockResourceEx other("Vosk", name, FALSE);
        EXPECT_TRUE(other.TryAcquireLock()) << name;
    }
}

TEST_F(Deletion, AProcessedRunLeavesTheCompanyPayrollLockAlone) {
    {
        CKVTDatabaseLockResourceEx taken("Vosk", "PayrollProcessTST", FALSE);
        taken.SetAutoRelease(FALSE);
        ASSERT_TRUE(taken.TryAcquireLock());
    }
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    EXPECT_EQ(run.code, 0);
    CKVTDatabaseLockResourceEx other("Vosk", "PayrollProcessTST", FALSE);
    EXPECT_FALSE(other.TryAcquireLock());
    CKVTDatabaseLockResource::ReleaseByName("Vosk", "PayrollProcessTST");
}

// A void check of this payroll reverses a check of payroll C0, on which this run posted a memo tip
// allocation line: the line goes, a negated labor row joins C0, and the to-date row gives it back.
TEST_F(Deletion, UndoesTipAllocationsPostedIntoTheVoidedPayroll) {
    RunSql(R"(INSERT INTO CEarn (co, ecode, earnType) VALUES ('TST', 'TIPA', 'MemoTipAlloc')
INSERT INTO EPayHist (co, id, CALENDARID, checkDate, net, cc1, jobCode, TRANS) VALUES ('TST', '100', 'C0', '2024-02-15', 300, 'KITCH', 'J1', 'F0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHist (co, id, CALENDARID, checkDate, net, IsVoid, VOIDEDTRANS, TRANS) VALUES ('TST', '100', 'C1', '2024-02-29', -300, 1, 'F0000000-0000-0000-0000-000000000001', 'F0000000-0000-0000-0000-000000000002')
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, TransType, hours, rate, amount, agencyProcess) VALUES ('F0000000-0000-0000-0000-000000000001', 'TST', 3, 'E', 'TIPA', 'T', 2, 0, 30.25, 2024022901)
INSERT INTO EPayHistDetail (TRANS, co, subTrans, det, detCode, TransType, hours, rate, amount, agencyProcess) VALUES ('F0000000-0000-0000-0000-000000000001', 'TST', 4, 'E', 'TIPA', 'T', 1, 0, 12.00, 2024020101)
INSERT INTO EYtd (co, ID, year, det, detCode, mamount2, qamount1, aamount) VALUES ('TST', '100', 2024, 'E', 'TIPA', 42.25, 42.25, 100.00))");
    StepRun run = Run(Block({{"CalendarId", "C1"}}));
    ASSERT_EQ(run.code, 0) << (run.Texts("error").empty() ? "" : run.Texts("error").back());
    EXPECT_EQ(
        QueryText("SELECT COUNT(*) FROM EPayHistDetail WHERE TRANS = 'F0000000-0000-0000-0000-000000000001'"),
        "1");
    EXPECT_EQ(
        QueryText("SELECT subTrans FROM EPayHistDetail WHERE TRANS = 'F0000000-0000-0000-0000-000000000001'"),
        "4");
    EXPECT_EQ(
        QueryText(
            "SELECT CAST(amount AS varchar(20)) + '|' + CAST(hours AS varchar(20)) + '|' + calendarId + '|' "
            "+ cc1 + '|' + jobCode FROM ELaborDist WHERE detCode = 'TIPA'"),
        "-30.25|-2|C0|KITCH|J1");
    EXPECT_EQ(QueryText("SELECT CAST(mamount2 AS varchar(20)) + '|' + CAST(qamount1 AS varchar(20)) + '|' + "
                        "CAST(aamount AS varchar(20)) FROM EYtd WHERE detCode = 'TIPA'"),
              "12|12|69.75");
    EXPECT_EQ(Count("EPayHist", "CALENDARID = 'C0'"), 1);
}

// The rollback pass, with DunMarsh_Rollback_Changes recording its calls (a company-only account
// whose key value is 'BAD' fails).
class Rollback : public Deletion {
protected:
    void SetUp() override {
        Deletion::SetUp();
        RunSql(R"(CREATE TABLE RollbackCalls (seq int IDENTITY(1,1), args varchar(400))
GO
DROP PROCEDURE DunMarsh_Rollback_Changes
GO
CREATE PROCEDURE DunMarsh_Rollback_Changes @co varchar(10), @table varchar(60), @from varchar(30), @thru varchar(30), @keyColumn varchar(60), @keyValue varchar(60)
AS
BEGIN
    IF @keyValue = 'BAD' RAISERROR('cannot roll back account BAD', 16, 1)
    INSERT INTO RollbackCalls (args) VALUES (@co + '|' + @table + '|' + @from + '|' + @thru + '|' + @keyColumn + '|' + @keyValue)
END)");
        shared.Field("KeyFieldValue", _variant_t("OPER")).Field("guidfield", _variant_t("G-OPER"));
        own1.Field("KeyFieldValue", _variant_t("TRUST")).Field("guidfield", _variant_t("G-TRUST"));
        own2.Field("KeyFieldValue", _variant_t("TAX")).Field("guidfield", _variant_t("G-TAX"));
        systemShared.Field("KeyFieldValue", _variant_t("OPER"));
        systemAccounts.Add(systemShared);
        accounts.Add(shared).Add(own1).Add(own2);
    }
    StepRun RunAt(DATE now) {
        vosk::SetClockForTesting([now] { return now; });
        StepRun run = Run(Block({{"CalendarId", "C1"}, {"Rollback", "1"}}));
        vosk::SetClockForTesting(nullptr);
        return run;
    }
    static Texts Calls() {
        Texts out;
        int n = Count("RollbackCalls");
        for (int i = 1; i <= n; ++i)
            out.push_back(QueryText("SELECT args FROM RollbackCalls WHERE seq = " + std::to_string(i)));
        return out;
    }
    Fake shared, own1, own2, systemShared;
};

TEST_F(Rollback, EveryLoggedTableThenTheCompanysOwnAccounts) {
    StepRun run = RunAt(45352.5);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.Texts("info").at(0), "Will rollback");
    Texts expected;
    for (const char* t :
         {"EFringe", "EDirDep", "EDed", "EAutoPay", "EAccr", "EAccrBankBalance", "CInfo", "CCalendarDetail"})
        expected.push_back("TST|" + std::string(t) + "|02/29/2024 06:00:00|03/01/2024 12:00:00|guidfield|");
    expected.push_back("TST|CCalendar|02/29/2024 06:00:00|03/01/2024 12:00:00|calendarId|");
    for (const char* t : {"CAgency", "CBillingDetail"})
        expected.push_back("TST|" + std::string(t) + "|02/29/2024 06:00:00|03/01/2024 12:00:00|guidfield|");
    expected.push_back("TST|CProcessingObject|02/29/2024 06:00:00|03/01/2024 12:00:00|objectId|");
    expected.push_back("TST|CEmployeeEligibility|02/29/2024 06:00:00|03/01/2024 12:00:00|guidfield|");
    expected.push_back("TST|SBankAccountDetail|02/29/2024 06:00:00|03/01/2024 12:00:00|accountGuid|G-TRUST");
    expected.push_back("TST|SBankAccountDetail|02/29/2024 06:00:00|03/01/2024 12:00:00|accountGuid|G-TAX");
    EXPECT_EQ(Calls(), expected);
    Texts actions = run.Texts("action");
    EXPECT_NE(std::find(actions.begin(), actions.end(), "Rolling Back CProcessingObject"), actions.end());
    EXPECT_EQ(entry.Text("status"), "Open");
}

TEST_F(Rollback, AFailedAccountStopsTheAccountsButNotTheDeletion) {
    own1.Field("guidfield", _variant_t("BAD"));
    StepRun run = RunAt(45352.5);
    Texts errors = run.Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Failed to rollback SBankAccountDetail");
    EXPECT_NE(errors[1].find("cannot roll back account BAD"), std::string::npos) << errors[1];
    EXPECT_EQ(Count("RollbackCalls"), 13);  // the second company-only account gets no call
    EXPECT_EQ(entry.Text("status"), "Open");
    EXPECT_EQ(run.code, -1);  // asked-for changes were not all undone
}

TEST_F(Rollback, NoWindowNoRollback) {
    struct Case {
        DATE start, now;
    } cases[] = {
        {0.0, 45352.5},      // never stamped
        {45352.5, 45352.5},  // start equal to the end
        {36861.0, 45352.5},  // 1 December 2000 00:00 exactly
        {45353.0, 45352.5},  // start after the end
    };
    for (const Case& c : cases) {
        entry.Field("status", _variant_t("Processed")).Field("processTime", _variant_t(c.start, VT_DATE));
        StepRun run = RunAt(c.now);
        EXPECT_EQ(run.code, 0) << c.start;
        EXPECT_EQ(Count("RollbackCalls"), 0) << c.start;
    }
}

// The database's own rollback: a deduction changed twice since the run began gets its value from
// before the run back; a change before the window and one of another company stay.
TEST_F(Deletion, LoggedChangesSinceTheRunBeganAreUndone) {
    RunSql(
        R"(INSERT INTO EDed (co, ID, dcode, rate, calcCode, GUIDFIELD) VALUES ('TST', '100', '401K', 6, 'PCT', 'C0000000-0000-0000-0000-00000000000A')
INSERT INTO EDed (co, ID, dcode, rate, calcCode, GUIDFIELD) VALUES ('OTH', '100', '401K', 9, 'PCT', 'C0000000-0000-0000-0000-00000000000B')
INSERT INTO SChangeLog (co, tableName, keyColumn, keyValue, columnName, oldValue, changed) VALUES ('TST', 'EDed', 'guidfield', 'C0000000-0000-0000-0000-00000000000A', 'calcCode', 'FLAT', '2024-02-01 09:00:00')
INSERT INTO SChangeLog (co, tableName, keyColumn, keyValue, columnName, oldValue, changed) VALUES ('TST', 'EDed', 'guidfield', 'C0000000-0000-0000-0000-00000000000A', 'rate', '4', '2024-02-29 07:00:00')
INSERT INTO SChangeLog (co, tableName, keyColumn, keyValue, columnName, oldValue, changed) VALUES ('TST', 'EDed', 'guidfield', 'C0000000-0000-0000-0000-00000000000A', 'rate', '5', '2024-02-29 08:00:00')
INSERT INTO SChangeLog (co, tableName, keyColumn, keyValue, columnName, oldValue, changed) VALUES ('OTH', 'EDed', 'guidfield', 'C0000000-0000-0000-0000-00000000000B', 'rate', '1', '2024-02-29 08:00:00'))");
    vosk::SetClockForTesting([] { return 45352.5; });
    StepRun run = Run(Block({{"CalendarId", "C1"}, {"Rollback", "1"}}));
    vosk::SetClockForTesting(nullptr);
    EXPECT_EQ(run.Texts("error"), Texts{});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(QueryText("SELECT CAST(rate AS varchar(10)) + '|' + calcCode FROM EDed WHERE co = 'TST'"),
              "4|PCT");
    EXPECT_EQ(QueryText("SELECT CAST(rate AS varchar(10)) FROM EDed WHERE co = 'OTH'"), "9");
    // The undone changes left the log; the rotation before the rollback moved the changes older
    // than the live log keeps (all of these, by today's clock) to its history, which is read too.
    EXPECT_EQ(Count("SChangeLog"), 0);
    EXPECT_EQ(Count("SChangeLogHistory"), 2);

    // A table outside the rolled-back set is refused by the procedure.
    EXPECT_THROW(RunSql("DunMarsh_Rollback_Changes 'TST', 'EInfo', '01/01/2024 00:00:00', '01/02/2024 "
                        "00:00:00', 'id', ''"),
                 std::exception);
}

// The change log on the components' own records: a user's change of a deduction while payroll
// TST-2024-02 runs is logged and taken back by the payroll's deletion; what a step of the run
// writes (another entry opened by the start step: the entry and its batch) is the run's own and
// stays as the step left it.
class ChangeLogOnRecords : public ::testing::Test {
protected:
    static constexpr const char* kDeduction = "C0000000-0000-0000-0000-0000000000D1";
    static constexpr DATE k19Jan2024 = 45310.0;
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RegisterComponents();
        ASSERT_NO_FATAL_FAILURE(RegisterServerLibrary(VOSK_EMPLOYEE_SERVER));
        vosk::fixtures::AddSmallCompany();
        vosk::fixtures::AddPaySetup();
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
        RunSql(std::string("INSERT INTO EDed (co, ID, dcode, rate, calcCode, GUIDFIELD) VALUES ('TST', '100', 'MED', "
                           "45, 'FLAT', '") + kDeduction + "')\n"
               "UPDATE CCalendar SET status = 'Processing', process = 2024011901, "
               "processTime = '2024-01-19 06:00:00' WHERE calendarId = 'TST-2024-02'");
    }
    void TearDown() override {
        vosk::SetClockForTesting(nullptr);
        if (system) system->Release();
    }
    // Runs a step at a time of 19 January 2024.
    StepRun RunAt(double hour, const char* progId, const std::string& block) {
        vosk::SetClockForTesting([hour] { return k19Jan2024 + hour / 24; });
        StepRun run = RunStep(progId, system, "TST", block);
        vosk::SetClockForTesting(nullptr);
        return run;
    }
    // A user changes the deduction's rate through its record, at a time of 19 January 2024.
    void ChangeRateAt(double hour, double rate) {
        try {
            ChangeRate(hour, rate);
        } catch (const _com_error& e) {
            vosk::SetClockForTesting(nullptr);
            FAIL() << "the deduction could not be changed: " << std::hex << e.Error() << " "
                   << vosk::BstrToAnsi(e.Description());
        }
    }
    void ChangeRate(double hour, double rate) {
        using namespace vosk::procpayroll;
        vosk::SetClockForTesting([hour] { return k19Jan2024 + hour / 24; });
        IDispatchPtr company = Object(system, "GetEntity", {Var("VoskCompany.Company"), Var("TST"), _variant_t(LONG(0))});
        IDispatchPtr employee = Object(Use(company), "Employee", {Var("100")});
        IDispatchPtr deduction =
            Object(Use(employee), "GetEntity", {Var("VoskEmployee.EDed"), Var(kDeduction), _variant_t(LONG(0))});
        SetField(Use(deduction), "rate", _variant_t(rate));
        Call(deduction, "SaveChanges");
        vosk::SetClockForTesting(nullptr);
    }
    static std::string Log() {
        return QueryText("SELECT tableName + '|' + columnName + '|' + ISNULL(oldValue, '-') + '|' + "
                         "CONVERT(varchar(19), changed, 120) FROM SChangeLog ORDER BY logId");
    }

    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
};

TEST_F(ChangeLogOnRecords, ADeletionTakesBackAUsersChangeButNotTheRunsOwnWrites) {
    ChangeRateAt(7, 50);
    EXPECT_EQ(Log(), "EDed|rate|45|2024-01-19 07:00:00");
    ChangeRateAt(7.5, 55);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SChangeLog"), "2");

    // The start step opens the next entry while the payroll runs: its writes are not logged.
    StepRun start = RunAt(8, "VoskProcPayroll.StartPayroll", Block({{"calendarId", "TST-2024-03"}}));
    ASSERT_EQ(start.Texts("error"), Texts{});
    EXPECT_EQ(QueryText("SELECT status FROM CCalendar WHERE calendarId = 'TST-2024-03'"), "Open");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SChangeLog WHERE tableName <> 'EDed'"), "0");

    StepRun deletion = RunAt(9, "VoskProcPayroll.DeleteProcess", Block({{"CalendarId", "TST-2024-02"}, {"Rollback", "1"}}));
    EXPECT_EQ(deletion.Texts("error"), Texts{});
    EXPECT_EQ(deletion.code, 0);
    EXPECT_EQ(QueryText(std::string("SELECT CAST(rate AS varchar(10)) FROM EDed WHERE GUIDFIELD = '") + kDeduction + "'"),
              "45");
    EXPECT_EQ(QueryText("SELECT status FROM CCalendar WHERE calendarId = 'TST-2024-02'"), "Open");
    EXPECT_EQ(QueryText("SELECT status FROM CCalendar WHERE calendarId = 'TST-2024-03'"), "Open");
    EXPECT_EQ(QueryText("SELECT status FROM CCalendarDetail WHERE calendarId = 'TST-2024-03' AND batch = 'A'"), "Open");
    // The deletion's own reopening of the entry is not logged either.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SChangeLog") + QueryText("SELECT COUNT(*) FROM SChangeLogHistory"), "00");
}

TEST_F(ChangeLogOnRecords, AChangeBeforeTheRunBeganStays) {
    ChangeRateAt(5, 50);  // before the run's 06:00
    StepRun deletion = RunAt(9, "VoskProcPayroll.DeleteProcess", Block({{"CalendarId", "TST-2024-02"}, {"Rollback", "1"}}));
    EXPECT_EQ(deletion.code, 0);
    EXPECT_EQ(QueryText(std::string("SELECT CAST(rate AS varchar(10)) FROM EDed WHERE GUIDFIELD = '") + kDeduction + "'"),
              "50");
}

TEST(ArchiveNames, FourNamesOfAPayroll) {
    auto n = CDeleteProcess::ArchiveFileNames("D:\\Archive\\", "ACME", 2021, 118);
    EXPECT_STREQ(n.package1, "D:\\Archive\\ACME\\2021\\118_ACME_PR.zip");
    EXPECT_STREQ(n.package2, "D:\\Archive\\ACME\\2021\\ACME_118_Payroll.zip");
    EXPECT_STREQ(n.earnings1, "D:\\Archive\\ACME\\2021\\118_EarningStatements.pdf");
    EXPECT_STREQ(n.earnings2, "D:\\Archive\\ACME\\2021\\ACME_118_Earnings.pdf");
}

}  // namespace
}  // namespace vosk::test
