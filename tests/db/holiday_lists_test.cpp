// The holiday tables of a fresh database are the lists of db/taxdata, loaded by one procedure
// (dbo.ReadHolidayList): every line's date and name, nothing else; a list with a bad line loads
// nothing and leaves the table as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sql/sql.h"

namespace fs = std::filesystem;

namespace {

// The date lines of a holiday list ("YYYY-MM-DD name"), comments left out.
std::vector<std::string> ListLines(const std::string& file) {
    std::ifstream in(fs::path(VOSK_SOURCE_DIR) / "db" / "taxdata" / file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

// The rows of a holiday table as the list writes them.
std::vector<std::string> TableLines(vosk::sql::Connection& conn, const std::string& table) {
    vosk::sql::BatchResult r =
        conn.Execute("SELECT CONVERT(varchar(10), holidayDate, 120) + ' ' + name FROM " + table + " ORDER BY holidayDate");
    std::vector<std::string> lines;
    for (const auto& row : r.resultSets.at(0).rows) lines.push_back(row.at(0).AsText());
    return lines;
}

class HolidayLists : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("db-holidays-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string db = (dir_ / "fresh.db").string();
        vosk::sql::CreateDatabase(db);
        conn_ = vosk::sql::Connect("Driver=SQLite;Database=" + db);
    }
    void TearDown() override {
        conn_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    std::unique_ptr<vosk::sql::Connection> conn_;
};

TEST_F(HolidayLists, FreshDatabaseHoldsTheLists) {
    struct Case {
        const char* table;
        const char* file;
    } cases[] = {{"SBankHoliday", "bank-holidays.txt"}, {"SLegalHoliday", "dc-legal-holidays.txt"}};
    for (const Case& c : cases) {
        const std::vector<std::string> want = ListLines(c.file);
        ASSERT_GT(want.size(), 200u) << c.file;
        EXPECT_EQ(TableLines(*conn_, c.table), want) << c.table;
    }
}

// Blanks around a line, blank lines and comments are passed over; a name with a quote is kept.
TEST_F(HolidayLists, ReadsDateLinesOnly) {
    vosk::sql::BatchResult r = conn_->Execute(
        "EXEC dbo.ReadHolidayList '# a comment\n\n  2031-01-01   New Year''s Day  \r\n2031-07-04 Independence Day'");
    ASSERT_EQ(r.resultSets.size(), 1u);
    const auto& rows = r.resultSets[0].rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].AsText().substr(0, 10), "2031-01-01");
    EXPECT_EQ(rows[0][1].AsText(), "New Year's Day");
    EXPECT_EQ(rows[1][0].AsText().substr(0, 10), "2031-07-04");
    EXPECT_EQ(rows[1][1].AsText(), "Independence Day");
}

// A list with a line that is no date fails as a whole: the table keeps the rows it had.
TEST_F(HolidayLists, BadListChangesNothing) {
    const std::vector<std::string> before = TableLines(*conn_, "SBankHoliday");
    for (const std::string& list : {std::string("2031-01-01 New Year''s Day\n2031-13-45 Nonsense"),
                                    std::string("2031-01-01 New Year''s Day\nIndependence Day")}) {
        EXPECT_THROW(conn_->Execute("BEGIN TRAN\nDELETE FROM SBankHoliday\n"
                                    "INSERT INTO SBankHoliday (holidayDate, name) EXEC dbo.ReadHolidayList '" +
                                    list + "'\nCOMMIT TRAN"),
                     vosk::sql::Error)
            << list;
        EXPECT_EQ(TableLines(*conn_, "SBankHoliday"), before) << list;
    }
}

}  // namespace
