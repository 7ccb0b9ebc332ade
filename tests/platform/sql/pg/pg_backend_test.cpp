// The PostgreSQL back end as the interpreter drives it: statements with $N markers bound, stepped
// row by row and run again; columns and catalog types read as T-SQL's; one transaction with
// savepoints, where a failing statement undoes only itself; the stored procedures' texts; the
// data version, which another session's commit moves; and the database's counts of its tables'
// changes.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sql/ast.h"
#include "platform/sql/backend.h"
#include "platform/sql/pg.h"
#include "platform/sql/pg_backend.h"
#include "platform/sql/pg_schema.h"
#include "tests/platform/sql/pg/pg_fixture.h"

namespace {

using vosk::sql::Error;
using vosk::sql::Value;
using namespace vosk::sql::detail;

template <class F>
int ErrorOf(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.number;
    }
    return 0;
}

// Runs `sql` with `params` to its end: every row, each column read as `kinds` says.
std::vector<std::vector<Value>> RunAll(Backend& b, const std::string& sql, const std::vector<Value>& params = {},
                                       const std::vector<SqlType>& kinds = {}) {
    BackendStatement* st = b.Prepare(sql);
    std::vector<std::vector<Value>> rows;
    try {
        for (std::size_t i = 0; i < params.size(); ++i) b.Bind(st, static_cast<int>(i) + 1, params[i], false);
        while (b.Step(st)) {
            std::vector<Value> row(static_cast<std::size_t>(b.ColumnCount(st)));
            for (std::size_t c = 0; c < row.size(); ++c)
                b.ReadColumn(st, static_cast<int>(c), c < kinds.size() ? kinds[c] : SqlType::Unknown, row[c]);
            rows.push_back(std::move(row));
        }
    } catch (...) {
        b.Finalize(st);
        throw;
    }
    b.Finalize(st);
    return rows;
}

class PgBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        b = OpenPgBackend(pgtest::TestTarget());
        RunAll(*b, "DROP VIEW IF EXISTS emp_names");
        RunAll(*b, "DROP TABLE IF EXISTS emp");
        PgSchemaWriter w;
        for (const auto& stmt : ParseBatch(
                 "CREATE TABLE Emp (EmpId int IDENTITY(1,1) PRIMARY KEY, Name varchar(30) NOT NULL, Pay money, "
                 "Rate decimal(9,2), Hired datetime, Code char(3), Ref uniqueidentifier, Note varchar(max), "
                 "Big bigint, Ratio float)"))
            for (const auto& sql : w.Write(*stmt)) RunAll(*b, sql);
    }
    std::unique_ptr<Backend> b;
};

TEST_F(PgBackendTest, StatementsAreBoundSteppedAndRunAgain) {
    BackendStatement* insert = b->Prepare("INSERT INTO emp (name, pay, hired) VALUES ($1, $2, $3)");
    EXPECT_EQ(b->ParameterCount(insert), 3);
    EXPECT_TRUE(!b->ReadsOnly(insert));
    const std::vector<std::pair<const char*, double>> people = {{"Ann", 1250.5}, {"Bob", 99.99}};
    for (const auto& [name, pay] : people) {
        b->Bind(insert, 1, Value::Text(name), false);
        b->Bind(insert, 2, Value::Double(pay), false);
        b->Bind(insert, 3, Value::Date("2024-01-31 00:00:00.000"), false);
        EXPECT_FALSE(b->Step(insert));
        EXPECT_EQ(b->Changes(), 1);
        b->Reset(insert, true);
    }
    b->Finalize(insert);
    EXPECT_NE(b->LastIdentity(), 0);

    // a '$1' inside a quoted text is no marker
    BackendStatement* q = b->Prepare("SELECT name, pay, hired, empid, '$9' AS t FROM emp WHERE pay > $1 ORDER BY name");
    EXPECT_EQ(b->ParameterCount(q), 1);
    EXPECT_TRUE(b->ReadsOnly(q));
    b->Bind(q, 1, Value::Integer(100), false);
    ASSERT_EQ(b->ColumnCount(q), 5);
    EXPECT_EQ(b->ColumnName(q, 0), "name");
    // a table's money column reads as money and its text column with its width, as their declared
    // types on a file do
    const std::vector<std::string> types = {"varchar(30)", "money", "datetime", "int", "varchar"};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(b->ColumnDeclaredType(q, c), types[static_cast<std::size_t>(c)]) << c;
    for (int pass = 0; pass < 2; ++pass) {
        // a second pass runs the statement again with its values kept (a stream rewound)
        ASSERT_TRUE(b->Step(q)) << pass;
        Value name, pay, hired;
        b->ReadColumn(q, 0, SqlType::Text, name);
        b->ReadColumn(q, 1, SqlType::Decimal, pay);
        b->ReadColumn(q, 2, SqlType::Date, hired);
        EXPECT_EQ(name, Value::Text("Ann"));
        EXPECT_EQ(pay, Value::Double(1250.5));
        EXPECT_EQ(hired, Value::Date("2024-01-31 00:00:00.000"));
        EXPECT_FALSE(b->Step(q));
        b->Reset(q, false);
    }
    b->Finalize(q);
    EXPECT_EQ(b->TotalChanges(), 2u);
}

TEST_F(PgBackendTest, OneTransactionWithSavepoints) {
    auto count = [&] { return RunAll(*b, "SELECT count(*) FROM emp").at(0).at(0).AsInteger(); };
    b->Begin();
    EXPECT_TRUE(b->InTransaction());
    RunAll(*b, "INSERT INTO emp (empid, name) VALUES (1, 'a')");
    b->Savepoint("before_b");
    RunAll(*b, "INSERT INTO emp (empid, name) VALUES (2, 'b')");
    b->RollbackTo("before_b");
    b->Release("before_b");
    // a failing statement undoes only itself; the transaction goes on
    EXPECT_EQ(ErrorOf([&] { RunAll(*b, "INSERT INTO emp (empid, name) VALUES (1, 'dup')"); }), 2627);
    RunAll(*b, "INSERT INTO emp (empid, name) VALUES (3, 'c')");
    EXPECT_EQ(ErrorOf([&] { b->Release("before_b"); }), 6401);
    b->Commit();
    EXPECT_FALSE(b->InTransaction());
    EXPECT_EQ(count(), 2);

    b->Begin();
    RunAll(*b, "DELETE FROM emp");
    b->Rollback();
    EXPECT_EQ(count(), 2);
}

TEST_F(PgBackendTest, TheCatalogReadsAsTsql) {
    const std::vector<ColumnInfo> expected = {
        {"empid", "int", true},           {"name", "varchar(30)", false},   {"pay", "money", false},
        {"rate", "decimal(9,2)", false},  {"hired", "datetime", false},     {"code", "char(3)", false},
        {"ref", "uniqueidentifier", false}, {"note", "varchar(max)", false}, {"big", "bigint", false},
        {"ratio", "float", false},
    };
    const auto cols = b->ReadTableColumns("EMP");
    ASSERT_EQ(cols.size(), expected.size());
    for (std::size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(cols[i].name, expected[i].name);
        EXPECT_EQ(cols[i].type, expected[i].type) << expected[i].name;
        EXPECT_EQ(cols[i].identity, expected[i].identity) << expected[i].name;
    }
    EXPECT_TRUE(b->ReadTableColumns("nowhere").empty());

    RunAll(*b, "CREATE VIEW emp_names AS SELECT name FROM emp");
    EXPECT_EQ(b->ObjectKind("Emp"), "table");
    EXPECT_EQ(b->ObjectKind("emp_names"), "view");
    EXPECT_EQ(b->ObjectKind("nowhere"), "");

    // a table variable lives as a temporary table until it is dropped
    EXPECT_FALSE(b->HasTemporaryObjects());
    RunAll(*b, "CREATE TEMP TABLE \"@t\" (x int)");
    EXPECT_TRUE(b->HasTemporaryObjects());
    EXPECT_EQ(b->ReadTableColumns("@t").size(), 1u);
    b->DropTemporaryTable("@t");
    b->DropTemporaryTable("@t");  // (gone already: nothing to do)
    EXPECT_FALSE(b->HasTemporaryObjects());
}

TEST_F(PgBackendTest, StoredProceduresTexts) {
    b->DeleteSource("vosk_test_proc");
    EXPECT_EQ(b->StoredSource("vosk_test_proc"), "");
    b->StoreSource("vosk_test_proc", true, "CREATE PROCEDURE vosk_test_proc AS SELECT 1");
    EXPECT_EQ(b->StoredSource("vosk_test_proc"), "CREATE PROCEDURE vosk_test_proc AS SELECT 1");
    EXPECT_EQ(ErrorOf([&] { b->StoreSource("vosk_test_proc", true, "again"); }), 2627);
    EXPECT_TRUE(b->DeleteSource("vosk_test_proc"));
    EXPECT_FALSE(b->DeleteSource("vosk_test_proc"));
}

TEST_F(PgBackendTest, AnotherSessionsCommitMovesTheDataVersion) {
    EXPECT_FALSE(b->WritersExcluded());
    // The version is the server's snapshot, which other databases' commits in the same cluster
    // move too (tests run side by side): it must hold still between some two reads, not every two.
    std::int64_t before = b->DataVersion();
    ASSERT_NE(before, -1);
    bool heldStill = false;
    for (int i = 0; i < 50 && !heldStill; ++i) {
        const std::int64_t again = b->DataVersion();
        heldStill = again == before;
        before = again;
    }
    EXPECT_TRUE(heldStill) << "the version moved between every two reads";
    auto other = pgtest::Open();
    other->Begin();
    other->Run("INSERT INTO emp (name) VALUES ('x')");
    other->Commit();
    EXPECT_NE(b->DataVersion(), before);
    EXPECT_NE(b->Version().find("PostgreSQL"), std::string::npos);
}

// A database that counts its tables' changes: a statement that changed a row of a counted table
// moves its count and the total by one and notifies the table's name; one that changed none
// moves nothing and is not heard; a TRUNCATE always counts. A table left uncounted notifies its
// writes once a transaction, and only for a statement that changed a row: a statement that changed
// none before it leaves the notice to the one that does.
TEST(PgBackendCounting, CountsAndNoticesFollowTheStatementsThatChangedRows) {
    auto admin = pgtest::Open();
    const std::string db = pgtest::TestDatabase() + "_counting";
    admin->Run("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    admin->Run("CREATE DATABASE " + db);
    PgTarget t = pgtest::TestTarget();
    t.database = db;
    {
        PgSession s(t);
        InstallPgDefinitions(s);
    }
    auto c = OpenInterpreter(OpenPgBackend(t), "pg");
    c->Execute("CREATE TABLE Counted (id int)\nCREATE TABLE LeftOut (id int)\nEXEC dbo.WatchTableChanges 'LeftOut'");
    PgSession counts(t), listener(t);
    listener.Listen("vosk_table_changes");
    listener.Listen("vosk_table_writes");
    auto count = [&](const char* table) {
        return counts.Run("SELECT COALESCE(SUM(changes), 0) FROM vosk_table_changes WHERE tablename = $1 AND slot >= 0",
                          {Value::Text(table)})
            .rows.at(0)
            .at(0)
            .AsInteger();
    };
    auto heard = [&](const char* channel) {
        listener.Run("SELECT 1");
        return listener.NoticesFromOthers(channel);
    };
    const struct {
        const char* sql;
        std::int64_t counted, total;  // what the counts move by
        bool changes, writes;         // heard on the channels
    } cases[] = {
        {"INSERT INTO Counted VALUES (1)", 1, 1, true, false},
        {"UPDATE Counted SET id = 2 WHERE id = 99", 0, 0, false, false},
        {"INSERT INTO Counted SELECT id FROM Counted WHERE id = 99", 0, 0, false, false},
        {"BEGIN TRAN UPDATE Counted SET id = 3 DELETE FROM Counted WHERE id = 99 UPDATE Counted SET id = 4 COMMIT TRAN",
         2, 2, true, false},
        {"TRUNCATE TABLE Counted", 1, 1, true, false},
        {"INSERT INTO LeftOut VALUES (1)", 0, 0, false, true},
        {"UPDATE LeftOut SET id = 2 WHERE id = 99", 0, 0, false, false},
        {"BEGIN TRAN UPDATE LeftOut SET id = 5 WHERE id = 99 INSERT INTO LeftOut VALUES (6) COMMIT TRAN", 0, 0, false, true},
        {"TRUNCATE TABLE LeftOut", 0, 0, false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sql);
        const std::int64_t counted = count("COUNTED"), total = count("");
        const std::uint64_t changes = heard("vosk_table_changes"), writes = heard("vosk_table_writes");
        c->Execute(k.sql);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(count("COUNTED") - counted, k.counted);
        EXPECT_EQ(count("") - total, k.total);
        EXPECT_EQ(heard("vosk_table_changes") != changes, k.changes);
        EXPECT_EQ(heard("vosk_table_writes") != writes, k.writes);
    }
    c.reset();
    admin->Run("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
}

TEST(PgBackendOpen, AnUnreachableServerNamesTheDataSource) {
    PgTarget nowhere = pgtest::TestTarget();
    nowhere.database = "vosk_no_such_database";
    try {
        OpenPgBackend(nowhere);
        FAIL() << "opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 4060);
        EXPECT_NE(std::string(e.what()).find("vosk_no_such_database"), std::string::npos);
    }
}

}  // namespace
