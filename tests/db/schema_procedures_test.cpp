// The schema's procedures, views and functions: each is made by one file of db/schema, so a fresh
// database (the files run in name order) holds the definition that file gives, not one an earlier
// file left for a later one to replace. The numbering of check, voucher and document series is
// checked on a fresh database as its one definition writes it: it refuses an order that is not
// column names and numbers the unnumbered paychecks in the order given. Which tables a fresh
// database counts the changes of.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sql/sql.h"
#include "platform/sql/tablechanges.h"

namespace fs = std::filesystem;

namespace {

TEST(SchemaProcedures, EachIsMadeByOneSchemaFile) {
    const std::regex create(R"((^|\n)[ \t]*CREATE[ \t]+(PROCEDURE|PROC|VIEW|FUNCTION|TRIGGER)[ \t]+(\[?dbo\]?\.)?\[?(\w+))",
                            std::regex::icase);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(VOSK_SOURCE_DIR) / "db" / "schema"))
        if (entry.path().extension() == ".sql") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::map<std::string, std::vector<std::string>> madeIn;
    for (const fs::path& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        const std::string sql = text.str();
        for (std::sregex_iterator m(sql.begin(), sql.end(), create), end; m != end; ++m) {
            std::string name = (*m)[4].str();
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::vector<std::string>& where = madeIn[name];
            if (std::find(where.begin(), where.end(), file.filename().string()) == where.end())
                where.push_back(file.filename().string());
        }
    }
    ASSERT_TRUE(madeIn.count("kvt_assignnumberseries"));
    EXPECT_EQ(madeIn["kvt_assignnumberseries"], std::vector<std::string>{"206_check_numbering.sql"});
    for (const auto& [name, where] : madeIn) {
        std::string list;
        for (const std::string& file : where) list += " " + file;
        EXPECT_EQ(where.size(), 1u) << name << " is made in:" << list;
    }
}

class FreshNumbering : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("db-numbering-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string db = (dir_ / "fresh.db").string();
        vosk::sql::CreateDatabase(db);
        conn_ = vosk::sql::Connect("Driver=SQLite;Database=" + db);
        // Two employees, three checks with net pay, one fully deposited, one void.
        conn_->Execute(R"(INSERT INTO EInfo (co, ID, lastname) VALUES ('TST', '100', 'Zeller')
INSERT INTO EInfo (co, ID, lastname) VALUES ('TST', '101', 'Adams')
INSERT INTO EPayHist (co, id, CALENDARID, net, TRANS) VALUES ('TST', '100', 'C1', 500, 'A0000000-0000-0000-0000-000000000001')
INSERT INTO EPayHist (co, id, CALENDARID, net, TRANS) VALUES ('TST', '101', 'C1', 300, 'A0000000-0000-0000-0000-000000000002')
INSERT INTO EPayHist (co, id, CALENDARID, net, TRANS) VALUES ('TST', '101', 'C1', 0, 'A0000000-0000-0000-0000-000000000003')
INSERT INTO EPayHist (co, id, CALENDARID, net, IsVoid, TRANS) VALUES ('TST', '100', 'C1', 900, 1, 'A0000000-0000-0000-0000-000000000004'))");
    }
    void TearDown() override {
        conn_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The paychecks' numbers of one column in TRANS order, "-" for none.
    std::string Column(const char* column) {
        vosk::sql::BatchResult r = conn_->Execute(std::string("SELECT ISNULL(CONVERT(varchar(20), ") + column +
                                                  "), '-') FROM EPayHist ORDER BY CONVERT(varchar(40), TRANS)");
        std::string all;
        for (const auto& row : r.resultSets.at(0).rows) all += (all.empty() ? "" : ",") + row.at(0).AsText();
        return all;
    }
    fs::path dir_;
    std::unique_ptr<vosk::sql::Connection> conn_;
};

TEST_F(FreshNumbering, RefusesAnOrderThatIsNotColumnNames) {
    for (const char* proc : {"KVT_AssignChkNbrs", "KVT_AssignVoucherNbrs", "KVT_AssignDocNbrs"}) {
        try {
            conn_->Execute(std::string("EXEC dbo.") + proc + " 'C1', 'einfo.lastname) FROM EPayHist DELETE FROM EInfo --'");
            ADD_FAILURE() << proc << " took an order that is not column names";
        } catch (const vosk::sql::Error& e) {
            EXPECT_NE(std::string(e.what()).find("The check number sort order may hold only column names"),
                      std::string::npos)
                << proc << ": " << e.what();
        }
    }
    EXPECT_EQ(conn_->Execute("SELECT COUNT(*) FROM EInfo").resultSets.at(0).rows.at(0).at(0).AsText(), "2");
    EXPECT_EQ(Column("checkNumber") + "|" + Column("voucherNumber") + "|" + Column("documentNumber"),
              "-,-,-,-|-,-,-,-|-,-,-,-");
}

TEST_F(FreshNumbering, NumbersEachSeriesInTheGivenOrder) {
    conn_->Execute("EXEC dbo.KVT_AssignChkNbrs 'C1', 'einfo.lastname ASC'");
    conn_->Execute("EXEC dbo.KVT_AssignVoucherNbrs 'C1', 'einfo.lastname'");
    conn_->Execute("EXEC dbo.KVT_AssignDocNbrs 'C1', 'EPayHist.net DESC'");
    // Checks: Adams (300) before Zeller (500); the deposited one is a voucher; documents by net
    // pay, highest first; the void check is never numbered.
    EXPECT_EQ(Column("checkNumber"), "2,1,-,-");
    EXPECT_EQ(Column("voucherNumber"), "-,-,1,-");
    EXPECT_EQ(Column("documentNumber"), "1,2,3,-");
    // Run again, nothing is numbered twice.
    conn_->Execute("EXEC dbo.KVT_AssignChkNbrs 'C1', 'einfo.lastname'");
    EXPECT_EQ(Column("checkNumber"), "2,1,-,-");
}

// A payroll of two companies whose paychecks alternate in the order given: each company's checks
// take its own next numbers in that order, continuing its series (company TWO has used 40 already),
// and each series ends at its last number.
TEST_F(FreshNumbering, EachCompanyContinuesItsOwnSeriesInTheOrderGiven) {
    conn_->Execute(R"(INSERT INTO EInfo (co, ID, lastname) VALUES ('TWO', '200', 'Baker')
INSERT INTO EInfo (co, ID, lastname) VALUES ('TWO', '201', 'Young')
INSERT INTO EPayHist (co, id, CALENDARID, net, TRANS) VALUES ('TWO', '200', 'C1', 100, 'A0000000-0000-0000-0000-000000000005')
INSERT INTO EPayHist (co, id, CALENDARID, net, TRANS) VALUES ('TWO', '201', 'C1', 100, 'A0000000-0000-0000-0000-000000000006')
INSERT INTO KVTNumberSeries (co, series, lastNumber) VALUES ('TWO', 'check', 40))");
    // By last name: Adams (TST), Baker (TWO), Young (TWO), Zeller (TST).
    conn_->Execute("EXEC dbo.KVT_AssignChkNbrs 'C1', 'einfo.lastname'");
    EXPECT_EQ(Column("checkNumber"), "2,1,-,-,41,42");
    auto last = [&](const char* co) {
        return conn_->Execute(std::string("SELECT lastNumber FROM KVTNumberSeries WHERE series = 'check' AND co = '") +
                              co + "'")
            .resultSets.at(0)
            .rows.at(0)
            .at(0)
            .AsText();
    };
    EXPECT_EQ(last("TST"), "2");
    EXPECT_EQ(last("TWO"), "42");
}

// A fresh database counts the changes of the set-up a paycheck reads (a cache of it reads again
// only when its count moves), and leaves the payroll's own output uncounted (every worker writes
// it at every check). The transfer set-up was left uncounted once, so each of several workers
// read it again after every other worker's commit.
TEST_F(FreshNumbering, CountsThePayrollsSetUpAndLeavesItsOutputUncounted) {
    vosk::sql::TableChanges changes;
    ASSERT_TRUE(vosk::sql::ReadTableChanges(*conn_, &changes, true));
    const struct {
        const char* table;
        bool counted;
    } cases[] = {{"CTRANSFER", true},       {"EDED", true},          {"EINS", true},
                 {"CDED", true},            {"CACHTRANSFERS", false}, {"CACHTRANSFERSFILE", false},
                 {"EPAYHIST", false},       {"SJOB", false},          {"CMISCCHECKHIST", false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(changes.byTable.count(c.table)) << c.table;
        EXPECT_EQ(changes.byTable[c.table] >= 0, c.counted) << c.table;
    }
    const std::int64_t before = changes.byTable["CTRANSFER"];
    conn_->Execute("INSERT INTO CTransfer (co, kind, startDate, accountId) VALUES ('TST', 'Paychecks', '2020-01-01', 'A')");
    ASSERT_TRUE(vosk::sql::ReadTableChanges(*conn_, &changes, true));
    EXPECT_EQ(changes.byTable["CTRANSFER"], before + 1);
}

}  // namespace
