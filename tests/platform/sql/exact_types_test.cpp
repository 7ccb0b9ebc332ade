// Exact types as callers above the layer see them: amounts handed over and back as doubles,
// stored exactly, summed exactly over many rows.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "platform/sql/sql.h"

namespace {

namespace fs = std::filesystem;
using vosk::sql::Value;

class ExactTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vosk-sql-exact-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        vosk::sql::CreateEmptyDatabase((dir_ / "x.db").string());
        conn_ = vosk::sql::Connect("Driver=SQLite;Database=" + (dir_ / "x.db").string());
    }
    void TearDown() override {
        conn_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The database as an earlier layer left it: `sql` run by SQLite itself, then connected again.
    void WrittenBefore(const char* sql) {
        conn_.reset();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2((dir_ / "x.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        conn_ = vosk::sql::Connect("Driver=SQLite;Database=" + (dir_ / "x.db").string());
    }
    std::vector<Value> Row(const std::string& sql, const std::vector<Value>& params = {}) {
        return conn_->Execute(sql, params).resultSets.at(0).rows.at(0);
    }

    fs::path dir_;
    std::unique_ptr<vosk::sql::Connection> conn_;
};

TEST_F(ExactTypesTest, AMillionCentsSumToTenThousandDollarsExactly) {
    conn_->Execute("CREATE TABLE d (v int)");
    for (int i = 0; i < 10; ++i) conn_->Execute("INSERT INTO d VALUES (?)", {Value::Integer(i)});
    conn_->Execute("CREATE TABLE cents (m MONEY, n DECIMAL(12,2))");
    conn_->Execute(
        "INSERT INTO cents SELECT 0.01, 0.01 FROM d a CROSS JOIN d b CROSS JOIN d c CROSS JOIN d e "
        "CROSS JOIN d f CROSS JOIN d g");
    auto row = Row(
        "SELECT COUNT(*), SUM(m), SUM(n), CASE WHEN SUM(m) = 10000.00 AND SUM(n) = 10000 THEN 1 ELSE 0 END "
        "FROM cents");
    EXPECT_EQ(row[0], Value::Integer(1000000));
    EXPECT_EQ(row[1], Value::Double(10000.0));
    EXPECT_EQ(row[2], Value::Double(10000.0));
    EXPECT_EQ(row[3], Value::Integer(1));
}

TEST_F(ExactTypesTest, AmountsGoInAsDoublesAndComeBackAsTheNearestDoubleOfTheirType) {
    conn_->Execute("CREATE TABLE pay (k int, gross MONEY, rate DECIMAL(9,4), hours DECIMAL(9,2), f float)");
    struct Case {
        Value in;
        double gross, rate, hours;
    } cases[] = {
        {Value::Double(1.005), 1.005, 1.005, 1.01},
        {Value::Double(-2.675), -2.675, -2.675, -2.68},
        {Value::Double(0.1 + 0.2), 0.3, 0.3, 0.3},
        {Value::Integer(12), 12.0, 12.0, 12.0},
        {Value::Text("19.99999"), 20.0, 20.0, 20.0},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.AsText());
        conn_->Execute("INSERT INTO pay (k, gross, rate, hours, f) VALUES (?, ?, ?, ?, 0.5)",
                       {Value::Integer(++k), c.in, c.in, c.in});
        auto row = Row("SELECT gross, rate, hours, f FROM pay WHERE k = ?", {Value::Integer(k)});
        EXPECT_EQ(row[0], Value::Double(c.gross));
        EXPECT_EQ(row[1], Value::Double(c.rate));
        EXPECT_EQ(row[2], Value::Double(c.hours));
        EXPECT_EQ(row[3], Value::Double(0.5));
        // the stored figure equals the figure itself, as a parameter and as a literal
        EXPECT_EQ(Row("SELECT COUNT(*) FROM pay WHERE k = ? AND hours = ? AND gross = " + Value::Double(c.gross).AsText(),
                      {Value::Integer(k), Value::Double(c.hours)})[0],
                  Value::Integer(1));
    }
    // a row read through a stream is read the same way, and the types shown are the declared ones
    auto stream = conn_->Query("SELECT gross, hours FROM pay WHERE k = 1");
    ASSERT_TRUE(stream->Next());
    EXPECT_EQ(stream->Row()[0], Value::Double(1.005));
    EXPECT_EQ(stream->Row()[1], Value::Double(1.01));
    EXPECT_EQ(stream->Columns()[0].type, "money");
    EXPECT_EQ(stream->Columns()[1].type, "decimal(9,2)");
}

TEST_F(ExactTypesTest, AProcedureSumsIntoAMoneyVariableAndReturnsItAsAnOutput) {
    conn_->Execute("CREATE TABLE lines (m MONEY)");
    for (int i = 0; i < 30; ++i) conn_->Execute("INSERT INTO lines VALUES (?)", {Value::Double(0.07)});
    conn_->Execute(
        "CREATE PROCEDURE Total @total MONEY OUTPUT AS BEGIN "
        "DECLARE @m MONEY DECLARE @sum MONEY = 0 "
        "DECLARE c CURSOR FOR SELECT m FROM lines "
        "OPEN c FETCH NEXT FROM c INTO @m "
        "WHILE @@FETCH_STATUS = 0 BEGIN SET @sum = @sum + @m FETCH NEXT FROM c INTO @m END "
        "CLOSE c DEALLOCATE c SET @total = @sum END");
    auto row = Row("DECLARE @t MONEY EXEC Total @t OUTPUT SELECT @t, CASE WHEN @t = (SELECT SUM(m) FROM lines) THEN 1 ELSE 0 END");
    EXPECT_EQ(row[0], Value::Double(2.1));
    EXPECT_EQ(row[1], Value::Integer(1));
}

// A database made before exact columns stored whole units: its money and decimal columns hold
// the values themselves, and are read and written as such (rounded to their scale on storing).
TEST_F(ExactTypesTest, ExactColumnsOfAnOlderDatabaseKeepTheirValues) {
    WrittenBefore(
        "CREATE TABLE old (k int, m money, d decimal(9,2));"
        "INSERT INTO old VALUES (1, 12.5, 2.25); INSERT INTO old VALUES (2, 7, 1)");
    conn_->Execute("INSERT INTO old VALUES (3, 1.23456, 1.005)");
    auto r = conn_->Execute("SELECT k, m, d FROM old ORDER BY k");
    const auto& rows = r.resultSets.at(0).rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][1], Value::Double(12.5));
    EXPECT_EQ(rows[1][1], Value::Double(7.0));
    EXPECT_EQ(rows[2][1], Value::Double(1.2346));
    EXPECT_EQ(rows[2][2], Value::Double(1.01));
    auto row = Row("SELECT SUM(m), SUM(d), COUNT(*) FROM old WHERE m > 1.2345");
    EXPECT_EQ(row[0], Value::Double(20.7346));
    EXPECT_EQ(row[1], Value::Double(4.26));
    EXPECT_EQ(row[2], Value::Integer(3));
    // a column added now stores whole units beside the old ones
    conn_->Execute("ALTER TABLE old ADD extra money NULL");
    conn_->Execute("UPDATE old SET extra = m * 2");
    EXPECT_EQ(Row("SELECT SUM(extra), MAX(extra) FROM old")[0], Value::Double(41.4692));
}

// A decimal(38,6) column written when every value had to fit 64 bits of units keeps those values
// as they were; values wider than that go in beside them, and the column sums, orders and
// compares as one.
TEST_F(ExactTypesTest, AWideDecimalColumnOfAnEarlierLayerTakesWiderValuesBesideItsOwn) {
    WrittenBefore(
        "CREATE TABLE w (k int, e decimal exact(38,6));"
        "INSERT INTO w VALUES (1, 1234567); INSERT INTO w VALUES (2, -9000000000000000000)");
    conn_->Execute("INSERT INTO w VALUES (3, 99999999999999999999999999999999.999999)");
    conn_->Execute("INSERT INTO w VALUES (4, -99999999999999999999999999999999.999999)");
    auto r = conn_->Execute("SELECT k, e, CAST(e AS varchar(50)) FROM w ORDER BY e");
    const auto& rows = r.resultSets.at(0).rows;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], Value::Integer(4));
    EXPECT_EQ(rows[1][0], Value::Integer(2));
    EXPECT_EQ(rows[1][2], Value::Text("-9000000000000.000000"));
    EXPECT_EQ(rows[2][1], Value::Double(1.234567));
    EXPECT_EQ(rows[2][2], Value::Text("1.234567"));
    EXPECT_EQ(rows[3][1], Value::Double(1e32));
    EXPECT_EQ(Row("SELECT CAST(SUM(e) AS varchar(50)) FROM w")[0], Value::Text("-8999999999998.765433"));
    EXPECT_EQ(Row("SELECT COUNT(*) FROM w WHERE e < -1 AND e > -99999999999999999999999999999999.999999")[0],
              Value::Integer(1));
    EXPECT_EQ(Row("SELECT k FROM w WHERE e = 99999999999999999999999999999999.999999")[0], Value::Integer(3));
}

}  // namespace
