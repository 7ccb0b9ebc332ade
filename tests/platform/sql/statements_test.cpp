// Statements with their own values run as one batch (Connection::ExecuteStatements): what they
// write, the one transaction they run in, and what a failure leaves, alone and inside a
// transaction the caller holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/sql/sql.h"
#include "tests/platform/sql/temp_database.h"

namespace {

using vosk::sql::Connection;
using vosk::sql::Value;

class StatementsTest : public TempDatabaseTest {
protected:
    StatementsTest()
        : TempDatabaseTest("vosk-sql-statements",
                           "CREATE TABLE R (k int PRIMARY KEY, name varchar(20), amount decimal(12,2), hours float, "
                           "day datetime)") {}
    static Connection::Statement Insert(int k, Value name = Value::Text("row")) {
        return {"INSERT INTO R (k, name) VALUES (?, ?)", {Value::Integer(k), std::move(name)}};
    }
    std::int64_t Count(const std::string& where = "1 = 1") {
        return conn_->Execute("SELECT COUNT(*) FROM R WHERE " + where).resultSets.at(0).rows.at(0).at(0).AsInteger();
    }
    // The number of the error the statements raise; 0 when they run.
    int ErrorOf(const std::vector<Connection::Statement>& statements) {
        try {
            conn_->ExecuteStatements(statements);
        } catch (const vosk::sql::Error& e) {
            return e.number;
        }
        return 0;
    }

};

TEST_F(StatementsTest, EachStatementWritesItsOwnValuesInOneCommit) {
    const std::uint64_t commits = vosk::sql::ThreadCommitCount();
    const std::string insert = "INSERT INTO R (k, name, amount, hours, day) VALUES (?, ?, ?, ?, ?)";
    vosk::sql::BatchResult r = conn_->ExecuteStatements({
        {insert, {Value::Integer(1), Value::Text("O'Neil; --"), Value::Double(12.34), Value::Double(0.1 + 0.2),
                  Value::Date("2024-02-29 00:00:00.000")}},
        {insert, {Value::Integer(2), Value::Null(), Value::Integer(-5), Value::Null(), Value::Text("1/31/24")}},
        // the same text again, and another with a different column list
        {insert, {Value::Integer(3), Value::Text("?"), Value::Double(-0.5), Value::Double(1e-7), Value::Null()}},
        {"UPDATE R SET name = ? WHERE k = ?", {Value::Text("Łódź"), Value::Integer(2)}},
        {"SELECT COUNT(*) FROM R", {}},
    });
    EXPECT_EQ(vosk::sql::ThreadCommitCount(), commits + 1) << "one transaction for the whole batch";
    EXPECT_EQ(conn_->TransactionCount(), 0);
    ASSERT_EQ(r.resultSets.size(), 1u);
    EXPECT_EQ(r.resultSets[0].rows.at(0).at(0), Value::Integer(3));

    auto rows = conn_->Execute("SELECT k, name, amount, hours, day FROM R ORDER BY k").resultSets.at(0).rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][1], Value::Text("O'Neil; --"));
    EXPECT_DOUBLE_EQ(rows[0][2].AsDouble(), 12.34);
    EXPECT_EQ(rows[0][3], Value::Double(0.1 + 0.2)) << "a bound number is stored as it is";
    EXPECT_EQ(rows[0][4], Value::Date("2024-02-29 00:00:00.000"));
    EXPECT_EQ(rows[1][1], Value::Text("Łódź"));
    EXPECT_DOUBLE_EQ(rows[1][2].AsDouble(), -5);
    EXPECT_TRUE(rows[1][3].IsNull());
    EXPECT_EQ(rows[1][4], Value::Date("2024-01-31 00:00:00.000"));
    EXPECT_EQ(rows[2][1], Value::Text("?")) << "a text reading like a marker is a value";
    EXPECT_DOUBLE_EQ(rows[2][2].AsDouble(), -0.5);
    EXPECT_EQ(rows[2][3], Value::Double(1e-7));
    EXPECT_TRUE(rows[2][4].IsNull());

    EXPECT_EQ(conn_->ExecuteStatements({}).resultSets.size(), 0u);
    EXPECT_EQ(vosk::sql::ThreadCommitCount(), commits + 1) << "no statements: no transaction";
}

TEST_F(StatementsTest, AFailureLeavesNothingOfTheBatch) {
    conn_->Execute("INSERT INTO R (k) VALUES (9)");
    struct Case {
        const char* name;
        std::vector<Connection::Statement> statements;
        int number;
    } cases[] = {
        {"duplicate key", {Insert(1), Insert(2), Insert(9), Insert(3)}, 2627},
        {"bad date", {Insert(1), {"UPDATE R SET day = ? WHERE k = 1", {Value::Text("2024-02-30")}}}, 241},
        {"too few values", {Insert(1), {"INSERT INTO R (k, name) VALUES (?, ?)", {Value::Integer(2)}}}, 7},
        {"unknown column", {Insert(1), {"UPDATE R SET nothing = ?", {Value::Integer(2)}}}, 207},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.statements), c.number);
        EXPECT_EQ(conn_->TransactionCount(), 0);
        EXPECT_EQ(Count(), 1) << "only the row from before";
    }
    // The connection goes on as before: the same statements, mended, go in once.
    EXPECT_EQ(ErrorOf({Insert(1), Insert(2), Insert(3)}), 0);
    EXPECT_EQ(Count(), 4);
}

TEST_F(StatementsTest, InsideTheCallersTransactionAFailureTakesBackTheBatchAlone) {
    conn_->BeginTransaction();
    conn_->Execute("INSERT INTO R (k, name) VALUES (1, 'caller')");
    // The batch's first rows ran before its failure: they go, the caller's row stays.
    EXPECT_EQ(ErrorOf({Insert(2), Insert(3), Insert(1)}), 2627);
    EXPECT_EQ(conn_->TransactionCount(), 1) << "the caller's transaction stays open";
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Count("name = 'caller'"), 1);

    // A batch that runs stays in the caller's transaction: the caller's rollback takes it back.
    EXPECT_EQ(ErrorOf({Insert(2), Insert(3)}), 0);
    EXPECT_EQ(conn_->TransactionCount(), 1);
    EXPECT_EQ(Count(), 3);
    conn_->Rollback();
    EXPECT_EQ(Count(), 0);

    // And the caller's commit keeps it, with the caller's work before a failed batch.
    conn_->BeginTransaction();
    conn_->Execute("INSERT INTO R (k, name) VALUES (1, 'caller')");
    EXPECT_EQ(ErrorOf({Insert(2), Insert(1)}), 2627);
    EXPECT_EQ(ErrorOf({Insert(3)}), 0);
    conn_->Commit();
    EXPECT_EQ(conn_->TransactionCount(), 0);
    auto rows = conn_->Execute("SELECT k FROM R ORDER BY k").resultSets.at(0).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], Value::Integer(1));
    EXPECT_EQ(rows[1][0], Value::Integer(3));
}

}  // namespace
