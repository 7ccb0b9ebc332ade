// Bank numbers a bank would reject, where they are stored: the company's, the bureau's and the
// agencies' bank accounts refuse them at save; each file of a day takes its own file ID modifier,
// also when two ACH file steps run at once; a payroll's deposit lines imported past the saves are
// found before any of their money moves. Run on SQLite and on a PostgreSQL server.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "procpayroll/taxmoney/AchModifiers.h"
#include "procpayroll/taxmoney/DepositLineChecks.h"
#include "tests/outside/components/world.h"

namespace {

using vosk::procpayroll::taxmoney::DepositLineProblems;
using vosk::procpayroll::taxmoney::ReleaseFileIdModifier;
using vosk::procpayroll::taxmoney::TakeFileIdModifier;

std::tm Day17() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 17;
    return t;
}

// ------------------------------------------------------------------------------ account saves

class BankAccountSave : public World {
protected:
    // Saves a new record of `progId` (under the company unless it is the bureau's) with `fields`;
    // "" when it was saved, else its error text.
    std::string Save(const char* progId, bool underCompany,
                     const std::vector<std::pair<const char*, const char*>>& fields) {
        auto record = Create<IKVTEntity>(progId);
        if (!record) return "not created";
        if (underCompany) {
            EXPECT_EQ(record->put_Parent(company_.As<IKVTEntity>().get()), S_OK);
        }
        for (const auto& [name, value] : fields) EXPECT_EQ(record->put_Field(Bstr(name), Bstr(value)), S_OK) << name;
        if (record->SaveChanges() == S_OK) return "";
        BSTR b = nullptr;
        record->get_LastError(&b);
        return Take(b);
    }
};

TEST_F(BankAccountSave, RoutingCheckDigitAndAccountLengthAreCheckedNamingTheAccount) {
    const struct {
        const char* progId;
        bool underCompany;
        std::vector<std::pair<const char*, const char*>> fields;
        const char* error;
    } cases[] = {
        {"VoskCompany.CBankAccount", true, {{"accountId", "OPER"}, {"transit", "121000359"}, {"account", "4455"}},
         "The bank transit number 121000359 of bank account 'OPER' is invalid.\n"},
        {"VoskCompany.CBankAccount", true,
         {{"accountId", "LONG"}, {"transit", "121000358"}, {"account", "12345678901234567890"}},
         "The account number 12345678901234567890 of bank account 'LONG' is longer than 17 characters.\n"},
        {"VoskCompany.CBankAccount", true, {{"accountId", "GOOD"}, {"transit", "121000358"}, {"account", "4455"}}, ""},
        {"VoskCompany.CBankAccount", true, {{"accountId", "CHECKS"}}, ""},  // checks only: no bank numbers
        {"VoskSystem.SBankAccount", false, {{"accountId", "SB-OPER"}, {"transit", "121000359"}, {"account", "1"}},
         "The bank transit number 121000359 of bank account 'SB-OPER' is invalid.\n"},
        {"VoskSystem.SBankAccount", false,
         {{"accountId", "SB-LONG"}, {"transit", "322271627"}, {"account", "1234 5678 9012 3456 78"}},
         "The account number 1234 5678 9012 3456 78 of bank account 'SB-LONG' is longer than 17 characters.\n"},
        {"VoskSystem.SBankAccount", false, {{"accountId", "SB-GOOD"}, {"transit", "322271627"}, {"account", "77"}}, ""},
        {"VoskCompany.CAgency", true,
         {{"agency", "SDU"}, {"name", "Disbursement unit"}, {"payMethod", "ACH"}, {"achTransit", "121000359"},
          {"achAccount", "9"}},
         "The bank transit number 121000359 of agency 'SDU' is invalid.\n"},
        {"VoskCompany.CAgency", true, {{"agency", "SDU2"}, {"name", "Disbursement unit"}, {"payMethod", "ACH"}},
         "The bank transit number of agency 'SDU2' cannot be left blank.\n"
         "The account number of agency 'SDU2' cannot be left blank.\n"},
        {"VoskCompany.CAgency", true, {{"agency", "PLAN"}, {"name", "Plan administrator"}, {"payMethod", "Check"}}, ""},
    };
    for (const auto& c : cases) {
        const std::string error = Save(c.progId, c.underCompany, c.fields);
        EXPECT_EQ(error, c.error) << c.progId << " " << c.fields.front().second;
    }
    // Nothing refused reached the tables.
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CBankAccount WHERE accountId IN ('OPER', 'LONG')"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SBankAccount WHERE accountId IN ('SB-OPER', 'SB-LONG')"), "0");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM CAgency WHERE agency IN ('SDU', 'SDU2')"), "0");
    EXPECT_EQ(QueryText("SELECT account FROM CBankAccount WHERE accountId = 'GOOD'"), "4455");
}

// ------------------------------------------------------------------------- file ID modifiers

class FileIdModifiers : public ::testing::Test {
protected:
    vosk::fixtures::TestHome home_;
};

TEST_F(FileIdModifiers, EachFileOfADayTakesTheNextAndTheThirtySeventhIsRefused) {
    CKVTDatabase db("Vosk");
    std::string taken;
    for (int i = 0; i < 36; ++i) taken += TakeFileIdModifier(&db, "1941234567", Day17(), "B" + std::to_string(i));
    EXPECT_EQ(taken, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    try {
        TakeFileIdModifier(&db, "1941234567", Day17(), "B36");
        ADD_FAILURE() << "a 37th file of the day took a modifier";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("All 36 file ID modifiers"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("1941234567 for 12/17/2026"), std::string::npos) << e.what();
    }
    // A batch written again that day is the same file: it keeps its modifier.
    bool fresh = true;
    EXPECT_EQ(TakeFileIdModifier(&db, "1941234567", Day17(), "B2", &fresh), "C");
    EXPECT_FALSE(fresh);
    // Another origin, and the next day, begin again at A.
    EXPECT_EQ(TakeFileIdModifier(&db, "1770000000", Day17(), "B0"), "A");
    std::tm next = Day17();
    next.tm_mday = 18;
    EXPECT_EQ(TakeFileIdModifier(&db, "1941234567", next, "B0"), "A");
    // A modifier given back (its run made no file) is the next one taken.
    ReleaseFileIdModifier(&db, "1941234567", Day17(), "B4");
    EXPECT_EQ(TakeFileIdModifier(&db, "1941234567", Day17(), "B99"), "E");
}

// Two ACH file steps at once never take the same modifier: four connections taking five each.
TEST_F(FileIdModifiers, StepsRunningAtOnceTakeDifferentOnes) {
    constexpr int kSteps = 4, kFiles = 5;
    std::vector<std::vector<std::string>> got(kSteps);
    std::atomic<int> failures{0};
    std::vector<std::thread> steps;
    for (int s = 0; s < kSteps; ++s)
        steps.emplace_back([s, &got, &failures] {
            try {
                CKVTDatabase db("Vosk");
                for (int f = 0; f < kFiles; ++f)
                    got[s].push_back(TakeFileIdModifier(&db, "1941234567", Day17(),
                                                        "S" + std::to_string(s) + "F" + std::to_string(f)));
            } catch (...) {
                ++failures;
            }
        });
    for (auto& t : steps) t.join();
    ASSERT_EQ(failures.load(), 0);
    std::set<std::string> all;
    for (const auto& g : got) all.insert(g.begin(), g.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kSteps * kFiles));
    EXPECT_EQ(*all.begin(), "A");
    EXPECT_EQ(*all.rbegin(), "T");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SAchFileModifier"), "20");
}

// ----------------------------------------------------------------------------- deposit lines

class DepositLines : public ::testing::Test {
protected:
    void SetUp() override {
        RunSql(R"(INSERT INTO EPayHist (co, id, CALENDARID, IsVoid, TRANS) VALUES ('TST', '100', 'TST-2024-02', 0, 'a0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHist (co, id, CALENDARID, IsVoid, TRANS) VALUES ('TST', '101', 'TST-2024-02', 0, 'a0000000-0000-0000-0000-000000000002')
INSERT INTO EPayHist (co, id, CALENDARID, IsVoid, TRANS) VALUES ('TST', '102', 'TST-2024-02', 1, 'a0000000-0000-0000-0000-000000000003'))");
    }
    void Line(const char* trans, const char* guid, const char* code, double amount, const char* transit,
              const char* account, int international = 0) {
        RunSql("INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, dirDepTransit, account, isInternational, "
               "GUIDFIELD) VALUES ('a0000000-0000-0000-0000-00000000000" + std::string(trans) + "', 'TST', 'D', '" +
               code + "', " + std::to_string(amount) + ", " + (transit ? "'" + std::string(transit) + "'" : "NULL") +
               ", " + (account ? "'" + std::string(account) + "'" : "NULL") + ", " + std::to_string(international) +
               ", 'b0000000-0000-0000-0000-0000000000" + guid + "')");
    }
    std::vector<std::string> Problems() {
        CKVTDatabase db("Vosk");
        return DepositLineProblems(&db, "TST-2024-02");
    }
    vosk::fixtures::TestHome home_;
};

TEST_F(DepositLines, LinesNoBankWouldTakeAreNamedByEmployeeAndLine) {
    Line("1", "01", "PPD22", 250.00, "121000358", "4455");                       // sound
    Line("1", "02", "PPD32", 100.00, "", "8899");                                // imported with no routing
    Line("2", "03", "PPD22", 1444.07, "121000359", "12345678901234567890");      // bad digit, 20 characters
    Line("2", "04", "PPD33", 0, "121000358", NULL);                              // a prenote without an account
    Line("2", "05", "PPD22", 80.00, "000000000", "DE89370400440532013000", 1);   // abroad: 35 allowed
    Line("2", "06", "401K", 50.00, NULL, NULL);                                  // a deduction, no deposit
    Line("2", "07", "PPD22", 0, NULL, NULL);                                     // no money, no prenote
    Line("3", "08", "PPD22", 75.00, "", "");                                     // a void check's line
    const std::vector<std::string> want = {
        "Employee 100: deposit line PPD32 of 100.00 (line b0000000-0000-0000-0000-000000000002) has no routing "
        "number.",
        "Employee 101: deposit line PPD22 of 1444.07 (line b0000000-0000-0000-0000-000000000003) has routing number "
        "\"121000359\", which is not nine digits whose check digit holds.",
        "Employee 101: deposit line PPD22 of 1444.07 (line b0000000-0000-0000-0000-000000000003) has account number "
        "\"12345678901234567890\", longer than 17 characters.",
        "Employee 101: deposit line PPD33 of 0.00 (line b0000000-0000-0000-0000-000000000004) has no account number.",
    };
    EXPECT_EQ(Problems(), want);
}

TEST_F(DepositLines, ALineAnAgencyCheckPaysIsNotADeposit) {
    Line("1", "01", "PPD22", 90.00, "", "1");
    RunSql("INSERT INTO CMiscCheckHist (co, code, checkType, paidLine, amount) VALUES ('TST', 'SDU', 'Agency', "
           "'b0000000-0000-0000-0000-000000000001', 90)");
    EXPECT_TRUE(Problems().empty());
}

}  // namespace
