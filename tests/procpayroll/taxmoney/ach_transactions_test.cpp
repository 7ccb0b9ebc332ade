// The ACH transactions of a payroll as the database makes them (dbo.DunMarsh_GenAchTransactions,
// run by the ACH transaction step): a prenote line of a paycheck becomes its zero-dollar
// prenotification, and the direct deposits of a payroll paid on a weekend or a bank holiday are
// effective on the banking day before. Runs on SQLite and on the PostgreSQL server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "platform/sql/sql.h"
#include "tests/fixtures/fixtures.h"

namespace {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;
using vosk::fixtures::TestHome;

// Every row of a query, its `columns` fields joined by "|".
std::vector<std::string> Rows(const std::string& sql, int columns) {
    CKVTDatabase db(vosk::sql::kDefaultDsn);
    CKVTRecordset rs(&db);
    rs.Open(sql.c_str());
    std::vector<std::string> rows;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        std::string row;
        for (int i = 0; i < columns; ++i) {
            CString text;
            rs.GetFieldValue(static_cast<short>(i), text);
            row += (i ? "|" : "") + std::string(text.GetString());
        }
        rows.push_back(row);
    }
    rs.Close();
    return rows;
}

class AchTransactions : public ::testing::Test {
protected:
    void SetUp() override {
        RunSql("INSERT INTO Company (co, name) VALUES ('DEMO', 'Harbor Light Bakery')\n"
               "INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('DEMO', '1001', 'Ada', 'Quill')\n"
               "INSERT INTO EInfo (co, ID, firstname, lastname) VALUES ('DEMO', '1002', 'Ben', 'Ortiz')");
    }

    // A payroll (calendar entry) paid on `checkDate`, its paychecks and their deposit lines.
    void Payroll(const std::string& calendarId, const std::string& checkDate) {
        RunSql("INSERT INTO CCalendar (co, calendarId, checkDate) VALUES ('DEMO', '" + calendarId + "', '" +
               checkDate + "')");
    }
    void Paycheck(const std::string& calendarId, const std::string& trans, const std::string& id,
                  const std::string& checkDate, int isVoid = 0) {
        RunSql("INSERT INTO EPayHist (co, id, checkDate, CALENDARID, IsVoid, net, TRANS) VALUES ('DEMO', '" + id +
               "', '" + checkDate + "', '" + calendarId + "', " + std::to_string(isVoid) + ", 900, '" + trans + "')");
    }
    void Line(const std::string& trans, const std::string& detCode, const std::string& amount,
              const std::string& account, const std::string& transit = "121000248") {
        RunSql("INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, dirDepTransit, account) VALUES ('" + trans +
               "', 'DEMO', 'D', '" + detCode + "', " + amount + ", '" + transit + "', '" + account + "')");
    }
    void Generate(const std::string& calendarId) { RunSql("DunMarsh_GenAchTransactions '" + calendarId + "'"); }

    // The payroll's transfers: identification, code, account, credit and debit in cents, offset
    // flag and effective date, in the order the file takes them.
    std::vector<std::string> Transfers(const std::string& calendarId) {
        return Rows("SELECT identification, transCode, account, CAST(creditAmount * 100 AS int), "
                    "CAST(debitAmount * 100 AS int), skipFlag, "
                    "CONVERT(varchar(10), effectiveDate, 120) FROM CAchTransfers WHERE calendarId = '" +
                        calendarId + "' ORDER BY seq, skipFlag, identification, account",
                    7);
    }

    TestHome home;
};

const char* kTrans1 = "AAAAAAAA-0000-0000-0000-000000000001";
const char* kTrans2 = "AAAAAAAA-0000-0000-0000-000000000002";
const char* kTrans3 = "AAAAAAAA-0000-0000-0000-000000000003";

// Monday 19 February 2024 is Washington's Birthday: the deposits, their prenotifications and
// their offset are effective on Friday the 16th. A prenote line (checking 23, savings 33) is one
// zero-dollar entry that adds nothing to the offset; the voided check's prenote goes nowhere.
TEST_F(AchTransactions, PrenotesAndHolidayDepositsOfOnePayroll) {
    Payroll("DEMO-B-2024-04", "2024-02-19");
    Paycheck("DEMO-B-2024-04", kTrans1, "1001", "2024-02-19");
    Paycheck("DEMO-B-2024-04", kTrans2, "1002", "2024-02-19");
    Paycheck("DEMO-B-2024-04", kTrans3, "1002", "2024-02-19", 1);
    Line(kTrans1, "PPD22", "600.00", "1001");
    Line(kTrans1, "PPD32", "300.00", "1001S");
    Line(kTrans1, "PPD23", "0", "1001-NEW");
    Line(kTrans2, "PPD33", "0", "2002-SAV", "091000019");
    Line(kTrans3, "PPD23", "0", "3003");
    Generate("DEMO-B-2024-04");
    const std::vector<std::string> expected = {
        "1001|22|1001|60000|0|0|2024-02-16",
        "1001|23|1001-NEW|0|0|0|2024-02-16",
        "1001|32|1001S|30000|0|0|2024-02-16",
        "1002|33|2002-SAV|0|0|0|2024-02-16",
        "OFFSET|27||0|90000|1|2024-02-16",
    };
    EXPECT_EQ(Transfers("DEMO-B-2024-04"), expected);
    // Run again, it adds nothing and moves nothing.
    Generate("DEMO-B-2024-04");
    EXPECT_EQ(Transfers("DEMO-B-2024-04"), expected);
}

// A weekend check date: Saturday and Sunday both go back to Friday; a banking day stays.
TEST_F(AchTransactions, WeekendCheckDatesGoBackToFriday) {
    const struct {
        const char* calendarId;
        const char* checkDate;
        const char* effective;
    } cases[] = {
        {"DEMO-W-2024-09", "2024-03-02", "2024-03-01"},  // Saturday
        {"DEMO-W-2024-10", "2024-03-03", "2024-03-01"},  // Sunday
        {"DEMO-W-2024-11", "2024-03-04", "2024-03-04"},  // Monday
        {"DEMO-W-2024-53", "2024-12-25", "2024-12-24"},  // Christmas, a Wednesday
        {"DEMO-W-2025-01", "2025-01-20", "2025-01-17"},  // Martin Luther King, Jr. Day: back over a weekend
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string trans = "BBBBBBBB-0000-0000-0000-00000000000" + std::to_string(++n);
        Payroll(c.calendarId, c.checkDate);
        Paycheck(c.calendarId, trans, "1001", c.checkDate);
        Line(trans, "PPD22", "100.00", "1001");
        Generate(c.calendarId);
        EXPECT_EQ(Rows("SELECT DISTINCT CONVERT(varchar(10), effectiveDate, 120) FROM CAchTransfers WHERE calendarId = '" +
                           std::string(c.calendarId) + "'",
                       1),
                  std::vector<std::string>{c.effective})
            << c.checkDate;
    }
}

// A payroll whose deposits are all prenotifications moves no money: no offset, which would be a
// zero-dollar debit no bank takes.
TEST_F(AchTransactions, PrenotesAloneHaveNoOffset) {
    Payroll("DEMO-B-2024-05", "2024-03-01");
    Paycheck("DEMO-B-2024-05", kTrans1, "1001", "2024-03-01");
    Line(kTrans1, "PPD23", "0", "1001-NEW");
    Generate("DEMO-B-2024-05");
    EXPECT_EQ(Transfers("DEMO-B-2024-05"), std::vector<std::string>{"1001|23|1001-NEW|0|0|0|2024-03-01"});
}

// A transfer already in a file keeps the date it was sent with.
TEST_F(AchTransactions, ATransferInAFileKeepsItsDate) {
    Payroll("DEMO-B-2024-06", "2024-03-09");
    RunSql("INSERT INTO CAchTransfers (co, calendarId, achBatch, entrydesc, identification, transCode, effectiveDate, "
           "creditAmount, skipFlag) VALUES ('DEMO', 'DEMO-B-2024-06', 'SENT', 'DirDep', '1002', '22', '2024-03-09', 5, 0)");
    Generate("DEMO-B-2024-06");
    EXPECT_EQ(QueryText("SELECT CONVERT(varchar(10), effectiveDate, 120) FROM CAchTransfers WHERE achBatch = 'SENT'"),
              "2024-03-09");
}

// A deposit made before and not yet in a file, dated on a Saturday, goes back to Friday with the
// new ones; one already in a file keeps its date (above).
TEST_F(AchTransactions, AnEarlierDepositNotYetInAFileMovesToo) {
    Payroll("DEMO-B-2024-07", "2024-03-16");
    RunSql("INSERT INTO CAchTransfers (co, calendarId, entrydesc, identification, transCode, effectiveDate, "
           "creditAmount, skipFlag, sourceGuid) VALUES ('DEMO', 'DEMO-B-2024-07', 'DirDep', '1002', '22', "
           "'2024-03-16', 5, 0, 'CCCCCCCC-0000-0000-0000-000000000001')");
    Paycheck("DEMO-B-2024-07", kTrans1, "1001", "2024-03-16");
    Line(kTrans1, "PPD22", "100.00", "1001");
    Generate("DEMO-B-2024-07");
    EXPECT_EQ(Rows("SELECT identification, CONVERT(varchar(10), effectiveDate, 120) FROM CAchTransfers "
                   "WHERE calendarId = 'DEMO-B-2024-07' ORDER BY skipFlag, identification",
                   2),
              (std::vector<std::string>{"1001|2024-03-15", "1002|2024-03-15", "OFFSET|2024-03-15"}));
}

// The file takes a payroll's deposits in key order (seq, then guidfield): the money in employee
// order, not in the order the paychecks were saved, then the prenotifications in employee order. Two runs that start from the same last sequence number
// (two payrolls' steps at once) still give their deposits keys of their own.
TEST_F(AchTransactions, DepositsComeInEmployeeOrderWithKeysOfTheirOwn) {
    Payroll("DEMO-B-2024-08", "2024-03-22");
    Paycheck("DEMO-B-2024-08", kTrans1, "1002", "2024-03-22");
    Paycheck("DEMO-B-2024-08", kTrans2, "1001", "2024-03-22");
    Line(kTrans1, "PPD22", "200.00", "2002");
    Line(kTrans2, "PPD22", "100.00", "1001");
    Line(kTrans2, "PPD23", "0", "1001-NEW");
    Generate("DEMO-B-2024-08");
    const std::string inFileOrder = "SELECT identification, account FROM CAchTransfers WHERE calendarId = '";
    EXPECT_EQ(Rows(inFileOrder + "DEMO-B-2024-08' ORDER BY seq, guidfield", 2),
              (std::vector<std::string>{"1001|1001", "1002|2002", "1001|1001-NEW", "OFFSET|"}));

    // The second payroll's run reads the same last sequence number as the first one did.
    RunSql("UPDATE CAchTransfers SET seq = NULL");
    Payroll("DEMO-B-2024-09", "2024-03-22");
    Paycheck("DEMO-B-2024-09", kTrans3, "1001", "2024-03-22");
    Line(kTrans3, "PPD22", "100.00", "1001");
    Line(kTrans3, "PPD23", "0", "1001-NEW");
    Generate("DEMO-B-2024-09");
    EXPECT_EQ(Rows(inFileOrder + "DEMO-B-2024-09' ORDER BY seq, guidfield", 2),
              (std::vector<std::string>{"1001|1001", "1001|1001-NEW", "OFFSET|"}));
    EXPECT_EQ(QueryText("SELECT COUNT(DISTINCT guidfield) FROM CAchTransfers"), "7");
}

// Two direct-deposit set-ups in force on the check date (an old one never ended beside the new
// one): the offset still draws exactly the payroll's deposits, once, from one account (it was the
// deposits times the set-ups: an unbalanced file drawing twice the money).
TEST_F(AchTransactions, TheOffsetIsTheDepositsWhateverSetUpsAreInForce) {
    RunSql("INSERT INTO CBankAccount (co, accountId, transit, account, accountType) VALUES ('DEMO', 'TRUST-A', "
           "'322271627', '111', 1)\n"
           "INSERT INTO CBankAccount (co, accountId, transit, account, accountType) VALUES ('DEMO', 'TRUST-B', "
           "'322271627', '222', 1)\n"
           "INSERT INTO CTransfer (co, kind, startDate, accountId) VALUES ('DEMO', 'DirDep', '2015-04-01', 'TRUST-A')\n"
           "INSERT INTO CTransfer (co, kind, startDate, accountId) VALUES ('DEMO', 'DirDep', '2024-01-01', 'TRUST-B')");
    Payroll("DEMO-B-2024-10", "2024-04-05");
    Paycheck("DEMO-B-2024-10", kTrans1, "1001", "2024-04-05");
    Line(kTrans1, "PPD22", "100.00", "1001");
    Line(kTrans1, "PPD32", "200.00", "1001S");
    Generate("DEMO-B-2024-10");
    EXPECT_EQ(Rows("SELECT CAST(debitAmount * 100 AS int), transit, account FROM CAchTransfers "
                   "WHERE calendarId = 'DEMO-B-2024-10' AND skipFlag = 1",
                   3),
              std::vector<std::string>{"30000|322271627|222"});
}

}  // namespace
