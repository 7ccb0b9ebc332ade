// Which index SQLite takes for the statements that read the payroll history's lines, on a fresh
// database (no statistics: the choice is the planner's by the statement's shape alone, as on any
// home). A statement that names a paycheck reads the paycheck's lines through the lines' index by
// paycheck, never through the index by code, company and kind, which would walk every line of the
// company's history; the payroll's finish asks a code's use in the company's history through that
// index, all three columns sought.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/sql/sql.h"

namespace fs = std::filesystem;

namespace {

// The database's case-blind collation, as far as the planner needs it: a name it may compare by.
int CaseBlind(void*, int na, const void* a, int nb, const void* b) {
    const int n = na < nb ? na : nb;
    const int c = strncasecmp(static_cast<const char*>(a), static_cast<const char*>(b), static_cast<size_t>(n));
    return c ? c : na - nb;
}

class HistoryLinePlans : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::temp_directory_path() / ("db-plans-" + std::to_string(getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_);
        const std::string db = (*dir_ / "fresh.db").string();
        vosk::sql::CreateDatabase(db);
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_create_collation(db_, "VOSK_CI", SQLITE_UTF8, nullptr, CaseBlind);
    }
    static void TearDownTestSuite() {
        sqlite3_close(db_);
        db_ = nullptr;
        std::error_code ec;
        fs::remove_all(*dir_, ec);
        delete dir_;
    }
    // The plan's lines, one a line, each "table: detail".
    static std::string Plan(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &s, nullptr) != SQLITE_OK)
            return std::string("cannot plan: ") + sqlite3_errmsg(db_);
        std::string plan;
        while (sqlite3_step(s) == SQLITE_ROW)
            plan += reinterpret_cast<const char*>(sqlite3_column_text(s, 3)) + std::string("\n");
        sqlite3_finalize(s);
        return plan;
    }
    static fs::path* dir_;
    static sqlite3* db_;
};
fs::path* HistoryLinePlans::dir_ = nullptr;
sqlite3* HistoryLinePlans::db_ = nullptr;

TEST_F(HistoryLinePlans, APaychecksLinesAreReadByThePaycheckNotTheCompanysHistory) {
    struct Case {
        const char* what;
        const char* sql;
    };
    const Case cases[] = {
        // a paycheck's lines as the record framework loads and deletes them: by paycheck and company
        {"line read", "SELECT * FROM \"EPayHistDetail\" WHERE \"TRANS\" = 'T1' AND \"CO\" = 'TST' ORDER BY \"subTrans\""},
        {"line delete", "DELETE FROM \"EPayHistDetail\" WHERE \"TRANS\" = 'T1' AND \"CO\" = 'TST'"},
        // a code and a kind of the employee's paychecks, with no company on the lines
        {"taxes' hours", "SELECT SUM(d.\"hours\") FROM \"EPayHist\" h JOIN \"EPayHistDetail\" d "
                         "ON d.\"TRANS\" = CAST(h.\"TRANS\" AS TEXT) WHERE h.\"co\" = 'TST' AND h.\"id\" = '100' "
                         "AND d.\"det\" = 'T' AND d.\"detCode\" = 'FIT'"},
        // a payroll's lines by the company's paychecks of the payroll
        {"payroll's lines", "SELECT d.\"amount\" FROM \"EPayHistDetail\" d WHERE d.\"co\" = 'TST' AND d.\"TRANS\" IN "
                            "(SELECT CAST(h.\"TRANS\" AS TEXT) FROM \"EPayHist\" h WHERE h.\"co\" = 'TST' AND h.\"CALENDARID\" = 'C1')"},
        // a company's liabilities' taxable wages from each payroll's tax lines of their code, as
        // the fixup after recalculated taxables (KVT_RecalcTaxables_Fixup) reads them
        {"liabilities' taxables",
         "UPDATE \"CTaxLiability\" SET \"taxable\" = (SELECT ifnull(sum(d.\"rate\"), 0) FROM \"EPayHist\" h "
         "JOIN \"EPayHistDetail\" d ON d.\"TRANS\" = CAST(h.\"TRANS\" AS TEXT) WHERE h.\"co\" = \"CTaxLiability\".\"co\" "
         "AND h.\"CALENDARID\" = \"CTaxLiability\".\"calendarId\" AND d.\"det\" = 'T' "
         "AND d.\"detCode\" = \"CTaxLiability\".\"tcode\") WHERE \"co\" = 'TST' AND \"transtype\" = 'L'"},
    };
    for (const Case& c : cases) {
        const std::string plan = Plan(c.sql);
        EXPECT_NE(plan.find("EPayHistDetail_trans (TRANS=?)"), std::string::npos) << c.what << ":\n" << plan;
        EXPECT_EQ(plan.find("EPayHistDetail_code"), std::string::npos) << c.what << ":\n" << plan;
    }
}

// The agency step's prenote read reaches a deduction's lines through the employee's paychecks of
// the payroll; by the code and kind alone it would walk every line of the code in the history.
// The statement names the lines' index by paycheck (an INDEX hint), which the layer writes as
// SQLite's INDEXED BY: the planner is held to it, and a hint naming no index of the table fails.
TEST_F(HistoryLinePlans, ANamedIndexHoldsThePlannerToThePaychecksLines) {
    const char* join =
        "SELECT l.\"amount\" FROM \"EDed\" d JOIN \"EInfo\" e ON e.\"co\" = d.\"co\" AND e.\"ID\" = d.\"ID\" "
        "LEFT JOIN \"CDed\" c ON c.\"co\" = d.\"co\" AND c.\"dcode\" = d.\"dcode\" "
        "JOIN \"EPayHist\" h ON h.\"co\" = d.\"co\" AND h.\"id\" = d.\"ID\" AND h.\"CALENDARID\" = 'C1' "
        "JOIN \"EPayHistDetail\" AS \"l\" %s ON l.\"TRANS\" = CAST(h.\"TRANS\" AS TEXT) "
        "AND l.\"det\" = 'D' AND l.\"detCode\" = d.\"dcode\" WHERE d.\"co\" = 'TST' AND d.\"prenoteDate\" >= "
        "'2024-01-01' ORDER BY d.\"ID\"";
    char bare[1024], held[1024];
    std::snprintf(bare, sizeof bare, join, "");
    std::snprintf(held, sizeof held, join, "INDEXED BY \"EPayHistDetail_EPayHistDetail_trans\"");
    // (the shape that drew the planner onto the code index)
    EXPECT_NE(Plan(bare).find("EPayHistDetail_code (detCode=?)"), std::string::npos) << Plan(bare);
    EXPECT_NE(Plan(held).find("EPayHistDetail_trans (TRANS=?)"), std::string::npos) << Plan(held);

    const std::string copy = (*dir_ / "hinted.db").string();
    fs::copy_file(*dir_ / "fresh.db", copy, fs::copy_options::overwrite_existing);
    auto conn = vosk::sql::Connect("Driver=SQLite;Database=" + copy);
    const std::string read = "SELECT COUNT(*) FROM EPayHistDetail l WITH (INDEX(%s)) WHERE l.TRANS = 'T1' AND "
                             "l.det = 'D' AND l.detCode = '401K'";
    auto with = [&](const char* index) {
        char sql[512];
        std::snprintf(sql, sizeof sql, read.c_str(), index);
        return std::string(sql);
    };
    EXPECT_NO_THROW(conn->Execute(with("EPayHistDetail_trans")));
    EXPECT_ANY_THROW(conn->Execute(with("EPayHistDetail_nosuch")));
}

TEST_F(HistoryLinePlans, TheFinishSeeksACodesUseInTheCompanysHistory) {
    const std::string plan = Plan(
        "SELECT 1 FROM \"EPayHistDetail\" d WHERE d.\"co\" = 'TST' AND d.\"det\" = 'D' AND d.\"detCode\" = '401K'");
    EXPECT_NE(plan.find("COVERING INDEX EPayHistDetail_EPayHistDetail_code (detCode=? AND co=? AND det=?)"),
              std::string::npos)
        << plan;
}

}  // namespace
