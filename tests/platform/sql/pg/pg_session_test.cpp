// The PostgreSQL driver against a live server: values, SQL Server's error numbers, a failing
// statement inside a transaction, savepoints, deadlocks, a lost connection, and the server-side
// definitions (case- and blank-blind keys, LIKE, text functions).
//
// VOSK_PG names the server (scripts/pg.sh run sets it); without it the test reports itself
// skipped (exit 77). Each run works in a database of its own, dropped at the end; main is
// here for every test of this folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/sql/pg.h"
#include "tests/platform/sql/pg/pg_fixture.h"

namespace {

using vosk::sql::Error;
using vosk::sql::Value;
using vosk::sql::detail::PgSession;
using vosk::sql::detail::PgTarget;

PgTarget g_admin;  // the cluster's database named by VOSK_PG
PgTarget g_test;   // this run's own database

std::unique_ptr<PgSession> Open() {
    return std::make_unique<PgSession>(g_test);
}

// The number of the Error `f` throws; 0 when it throws none.
template <class F>
int ErrorOf(F&& f, std::string* text = nullptr) {
    try {
        f();
    } catch (const Error& e) {
        if (text) *text = e.what();
        return e.number;
    }
    return 0;
}

std::int64_t Count(PgSession& s, const std::string& sql) {
    return s.Run(sql).rows.at(0).at(0).AsInteger();
}

class PgSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        s = Open();
        s->Run("DROP TABLE IF EXISTS t");
        s->Run("CREATE TABLE t (id int PRIMARY KEY, name varchar(5) NOT NULL)");
    }
    std::unique_ptr<PgSession> s;
};

TEST_F(PgSessionTest, ValuesComeBackAsTheLayersKinds) {
    auto r = s->Run(
        "SELECT 1::int AS i, 2::bigint AS b, 2.5::float8 AS f, 10.25::numeric(9,2) AS m, 'x'::text AS t, "
        "NULL::int AS n, DATE '2024-01-31' AS d, TIMESTAMP '2024-02-29 13:45:06.789' AS ts, true AS yes, "
        "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid AS u");
    ASSERT_EQ(r.rows.size(), 1u);
    const auto& row = r.rows[0];
    EXPECT_EQ(row[0], Value::Integer(1));
    EXPECT_EQ(row[1], Value::Integer(2));
    EXPECT_EQ(row[2], Value::Double(2.5));
    EXPECT_EQ(row[3], Value::Double(10.25));
    EXPECT_EQ(row[4], Value::Text("x"));
    EXPECT_TRUE(row[5].IsNull());
    EXPECT_EQ(row[6], Value::Date("2024-01-31 00:00:00.000"));
    EXPECT_EQ(row[7], Value::Date("2024-02-29 13:45:06.789"));
    EXPECT_EQ(row[8], Value::Integer(1));
    EXPECT_EQ(row[9], Value::Text("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"));
    EXPECT_EQ(r.columns[3].name, "m");
    EXPECT_EQ(r.columns[3].type, "numeric(9,2)");  // a numeric's precision and scale stay with it
    // a double bound to a statement reaches the server as the same double
    for (double d : {0.1, 1.0 / 3, 123456789.125, 1e-300, -2.5e300, 4503599627370497.0}) {
        auto back = s->Run("SELECT $1::float8, $1 = $2::float8", {Value::Double(d), Value::Text(Value::Double(d).AsText())});
        EXPECT_EQ(back.rows.at(0).at(0), Value::Double(d)) << d;
        EXPECT_EQ(back.rows.at(0).at(1), Value::Integer(1)) << d;
    }
    // so does an integer, the extremes too, and a double past every finite one comes back so
    for (std::int64_t i : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                           std::numeric_limits<std::int64_t>::max()}) {
        auto back = s->Run("SELECT $1::bigint, $1 = $2::bigint", {Value::Integer(i), Value::Text(std::to_string(i))});
        EXPECT_EQ(back.rows.at(0).at(0), Value::Integer(i)) << i;
        EXPECT_EQ(back.rows.at(0).at(1), Value::Integer(1)) << i;
    }
    auto special = s->Run("SELECT 'Infinity'::float8, $1::float8, 'NaN'::numeric, 1.5e-7::float8",
                          {Value::Double(-std::numeric_limits<double>::infinity())});
    EXPECT_EQ(special.rows.at(0).at(0), Value::Double(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(special.rows.at(0).at(1), Value::Double(-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(std::isnan(special.rows.at(0).at(2).AsDouble()));
    EXPECT_EQ(special.rows.at(0).at(3), Value::Double(1.5e-7));

    // parameters of every kind, NULL included
    auto p = s->Run("SELECT $1::bigint + 1, $2::text || '!', $3::timestamp + interval '1 day', $4::float8 * 2, $5::int",
                    {Value::Integer(41), Value::Text("hi"), Value::Date("2024-12-31 00:00:00.000"), Value::Double(0.25),
                     Value::Null()});
    EXPECT_EQ(p.rows[0][0], Value::Integer(42));
    EXPECT_EQ(p.rows[0][1], Value::Text("hi!"));
    EXPECT_EQ(p.rows[0][2], Value::Date("2025-01-01 00:00:00.000"));
    EXPECT_EQ(p.rows[0][3], Value::Double(0.5));
    EXPECT_TRUE(p.rows[0][4].IsNull());

    EXPECT_EQ(s->Run("INSERT INTO t VALUES (1, 'a'), (2, 'b')").rowsAffected, 2);
    EXPECT_EQ(s->Run("UPDATE t SET name = 'c' WHERE id > 5").rowsAffected, 0);
    EXPECT_EQ(s->Run("SELECT * FROM t").rowsAffected, -1);
}

TEST_F(PgSessionTest, ErrorsCarrySqlServerNumbers) {
    s->Run("INSERT INTO t VALUES (1, 'a')");
    struct Case {
        const char* sql;
        int number;
        const char* text;
    } cases[] = {
        {"INSERT INTO t VALUES (1, 'b')", 2627, "Cannot insert duplicate key (t.id)"},
        {"INSERT INTO t VALUES (2, NULL)", 515, "column 'name', table 't'"},
        {"SELECT * FROM nowhere", 208, "Invalid object name 'nowhere'."},
        {"SELECT nothing FROM t", 207, "Invalid column name 'nothing'."},
        {"SELECT 1 / 0", 8134, "Divide by zero"},
        {"INSERT INTO t VALUES (3, 'toolong')", 8152, "would be truncated"},
        {"SELECT 2147483647::int + 1", 8115, "Arithmetic overflow"},
        // a tinyint (a smallint domain) refuses a value past 0-255 from any writer, naming it
        {"SELECT 256::tinyint", 220, "Arithmetic overflow error for data type tinyint, value = 256."},
        {"SELECT (-1)::tinyint", 220, "Arithmetic overflow error for data type tinyint, value = -1."},
        {"SELEKT 1", 102, "Incorrect syntax near 'SELEKT'."},
        {"CREATE TABLE t (x int)", 2714, "There is already an object named 't'"},
        {"SELECT vosk_left('abc', -1)", 536, "Invalid length parameter passed to the left function."},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(ErrorOf([&] { s->Run(c.sql); }, &text), c.number) << c.sql << ": " << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << c.sql << ": " << text;
    }
    // none of them broke the session
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t"), 1);
}

// SQL Server rolls back only the failing statement; the transaction goes on with the rest.
TEST_F(PgSessionTest, AFailingStatementInsideATransactionUndoesOnlyItself) {
    s->Begin();
    s->Run("INSERT INTO t VALUES (1, 'a')");
    EXPECT_EQ(ErrorOf([&] { s->Run("INSERT INTO t VALUES (1, 'dup')"); }), 2627);
    EXPECT_EQ(ErrorOf([&] { s->Run("UPDATE t SET name = 'toolong'"); }), 8152);
    EXPECT_EQ(s->Depth(), 1);
    s->Run("INSERT INTO t VALUES (2, 'b')");
    s->Commit();
    auto r = s->Run("SELECT id, name FROM t ORDER BY id");
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0][1], Value::Text("a"));
    EXPECT_EQ(r.rows[1][1], Value::Text("b"));
}

// A text run again is kept prepared by the server (parsed once, planned once its plan no longer
// depends on the values) at no round trip of its own. It still follows its table: columns added
// or dropped under it (also inside a transaction, which goes on), the table dropped and made
// again, the server's prepared statements let go; and a prepared statement failing inside a
// transaction undoes only itself.
TEST_F(PgSessionTest, ARepeatedStatementIsPreparedOnceAndFollowsItsTable) {
    const std::string all = "SELECT * FROM t ORDER BY id";
    auto prepared = [&] {
        return Count(*s, "SELECT count(*) FROM pg_prepared_statements WHERE statement = 'SELECT * FROM t ORDER BY id'");
    };
    s->Run("INSERT INTO t VALUES (1, 'a')");
    EXPECT_EQ(s->Run(all).rows.size(), 1u);
    EXPECT_EQ(prepared(), 0);  // a text run once goes unnamed
    EXPECT_EQ(s->Run(all).rows.size(), 1u);
    EXPECT_EQ(prepared(), 1);
    std::uint64_t start = s->RoundTrips();
    EXPECT_EQ(s->Run(all).rows.size(), 1u);
    EXPECT_EQ(s->RoundTrips() - start, 1u);
    EXPECT_EQ(prepared(), 1);

    s->Run("ALTER TABLE t ADD COLUMN extra int DEFAULT 7");
    auto r = s->Run(all);
    ASSERT_EQ(r.columns.size(), 3u);
    EXPECT_EQ(r.rows.at(0).at(2), Value::Integer(7));
    s->Run(all);  // prepared anew

    s->Begin();
    s->Run("ALTER TABLE t DROP COLUMN extra");
    r = s->Run(all);
    EXPECT_EQ(r.columns.size(), 2u);
    s->Run("INSERT INTO t VALUES (2, 'b')");
    s->Commit();
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t"), 2);

    s->Run("DROP TABLE t");
    s->Run("CREATE TABLE t (id int PRIMARY KEY, name varchar(5) NOT NULL, born date)");
    s->Run("INSERT INTO t VALUES (3, 'c', NULL)");
    r = s->Run(all);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.columns.size(), 3u);
    EXPECT_EQ(r.rows[0][0], Value::Integer(3));

    s->Run("DEALLOCATE ALL");
    EXPECT_EQ(s->Run(all).rows.size(), 1u);

    const std::string insert = "INSERT INTO t (id, name) VALUES ($1, $2)";
    s->Run(insert, {Value::Integer(4), Value::Text("d")});
    s->Run(insert, {Value::Integer(5), Value::Text("e")});
    s->Begin();
    s->Run(insert, {Value::Integer(6), Value::Text("f")});
    EXPECT_EQ(ErrorOf([&] { s->Run(insert, {Value::Integer(6), Value::Text("dup")}); }), 2627);
    EXPECT_EQ(ErrorOf([&] { s->Run(insert, {Value::Integer(7), Value::Text("toolong")}); }), 8152);
    EXPECT_EQ(s->Depth(), 1);
    s->Run(insert, {Value::Integer(7), Value::Text("g")});
    s->Commit();
    r = s->Run("SELECT id, name FROM t ORDER BY id");
    ASSERT_EQ(r.rows.size(), 5u);
    EXPECT_EQ(r.rows[3][1], Value::Text("f"));
    EXPECT_EQ(r.rows[4][1], Value::Text("g"));
    // the same text with a value of another kind is prepared apart: a fraction stays one
    const std::string kind = "SELECT pg_typeof($1)::text, $1 / 2";
    for (int i = 0; i < 2; ++i) {
        r = s->Run(kind, {Value::Integer(3)});
        EXPECT_EQ(r.rows.at(0).at(0), Value::Text("bigint"));
        EXPECT_EQ(r.rows.at(0).at(1), Value::Integer(1));
        r = s->Run(kind, {Value::Double(3)});
        EXPECT_EQ(r.rows.at(0).at(0), Value::Text("double precision"));
        EXPECT_EQ(r.rows.at(0).at(1), Value::Double(1.5));
    }
}

// A session's kept plans are made again as it runs more statements (its tables grow), without
// preparing the statements again: each keeps its one prepared statement and the server's count of
// custom plans (made at a statement's first five runs) does not start over, the rows stay right,
// and the replanning costs no round trip of its own.
TEST_F(PgSessionTest, KeptPlansAreMadeAgainWithoutPreparingTheStatementAgain) {
    const std::string byKey = "SELECT name FROM t WHERE id = $1";
    const std::string insert = "INSERT INTO t (id, name) VALUES ($1, $2)";
    constexpr int kRuns = 2100;  // past the session's first two replannings
    std::uint64_t trips = 0;
    for (int i = 1; i <= kRuns; ++i) {
        s->Run(insert, {Value::Integer(i), Value::Text(std::to_string(i % 1000))});
        const std::uint64_t start = s->RoundTrips();
        auto r = s->Run(byKey, {Value::Integer(i)});
        trips += s->RoundTrips() - start;
        ASSERT_EQ(r.rows.size(), 1u) << "run " << i;
        ASSERT_EQ(r.rows[0][0], Value::Text(std::to_string(i % 1000))) << "run " << i;
    }
    EXPECT_EQ(trips, static_cast<std::uint64_t>(kRuns));
    auto kept = s->Run("SELECT count(*), sum(generic_plans + custom_plans), max(custom_plans) FROM pg_prepared_statements "
                       "WHERE statement = $1",
                       {Value::Text(byKey)});
    EXPECT_EQ(kept.rows.at(0).at(0), Value::Integer(1));
    // every run but the first (unnamed) ran the one prepared statement
    EXPECT_EQ(kept.rows.at(0).at(1).AsDouble(), kRuns - 1);
    EXPECT_LE(kept.rows.at(0).at(2).AsDouble(), 5);
}

TEST_F(PgSessionTest, NestingAndSavepoints) {
    s->Begin();
    s->Begin();
    EXPECT_EQ(s->Depth(), 2);
    s->Run("INSERT INTO t VALUES (1, 'a')");
    s->Save("before");
    s->Run("INSERT INTO t VALUES (2, 'b')");
    s->Save("later");
    s->Run("INSERT INTO t VALUES (3, 'c')");
    s->RollbackTo("BEFORE");  // names ignore case
    EXPECT_EQ(s->Depth(), 2);
    EXPECT_EQ(ErrorOf([&] { s->RollbackTo("later"); }), 6401);  // gone with the rollback past it
    s->Commit();                                                // the inner level commits nothing yet
    EXPECT_EQ(s->Depth(), 1);
    auto other = Open();
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM t"), 0);
    s->Commit();
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM t"), 1);

    EXPECT_EQ(ErrorOf([&] { s->Save("x"); }), 628);
    EXPECT_EQ(ErrorOf([&] { s->Commit(); }), 3902);
    EXPECT_EQ(ErrorOf([&] { s->Rollback(); }), 3903);

    s->Begin();
    s->Begin();
    s->Run("INSERT INTO t VALUES (9, 'z')");
    s->Rollback();  // all levels
    EXPECT_EQ(s->Depth(), 0);
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t"), 1);
}

// Two sessions taking two rows in opposite order: one is the victim, Msg 1205, and its whole
// transaction is gone; the other commits.
TEST_F(PgSessionTest, DeadlockIs1205AndEndsTheVictimsTransaction) {
    s->Run("INSERT INTO t VALUES (1, 'a'), (2, 'b')");
    auto a = Open();
    auto b = Open();
    a->Begin();
    b->Begin();
    a->Run("INSERT INTO t VALUES (10, 'a')");
    b->Run("INSERT INTO t VALUES (20, 'b')");
    a->Run("UPDATE t SET name = 'a1' WHERE id = 1");
    b->Run("UPDATE t SET name = 'b2' WHERE id = 2");
    std::atomic<int> aError{0};
    std::thread other([&] { aError = ErrorOf([&] { a->Run("UPDATE t SET name = 'a2' WHERE id = 2"); }); });
    ::usleep(200 * 1000);  // a waits on b's row first, so the server's check finds the cycle at b
    int bError = ErrorOf([&] { b->Run("UPDATE t SET name = 'b1' WHERE id = 1"); });
    other.join();
    ASSERT_EQ((aError == 1205) + (bError == 1205), 1) << aError << " " << bError;
    PgSession& victim = bError == 1205 ? *b : *a;
    PgSession& winner = bError == 1205 ? *a : *b;
    EXPECT_EQ(victim.Depth(), 0);
    winner.Commit();
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t WHERE id IN (10, 20)"), 1);
    // the victim runs again
    victim.Run("SELECT 1");
}

TEST_F(PgSessionTest, LockWaitPastTheTimeOutIs1222) {
    s->Run("INSERT INTO t VALUES (1, 'a')");
    auto holder = Open();
    holder->Begin();
    holder->Run("UPDATE t SET name = 'h' WHERE id = 1");
    s->SetLockTimeout(1);
    s->Begin();
    EXPECT_EQ(ErrorOf([&] { s->Run("UPDATE t SET name = 's' WHERE id = 1"); }), 1222);
    EXPECT_EQ(s->Depth(), 1);  // only the statement failed
    s->Rollback();
    holder->Rollback();
}

// A transaction costs the server one round trip a statement and one for its COMMIT: BEGIN goes
// with the first statement (or savepoint), and a transaction that ran nothing costs nothing.
// Its rules hold as before: a rollback leaves nothing, a failing first statement undoes only
// itself.
TEST_F(PgSessionTest, ATransactionCostsARoundTripAStatementAndOneForItsCommit) {
    auto other = Open();
    std::uint64_t start = s->RoundTrips();
    s->Begin();
    for (int id = 1; id <= 3; ++id) s->Run("INSERT INTO t VALUES ($1, 'a')", {Value::Integer(id)});
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM t"), 0);
    s->Commit();
    EXPECT_EQ(s->RoundTrips() - start, 4u);
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM t"), 3);

    start = s->RoundTrips();
    s->Begin();
    s->Commit();
    s->Begin();
    s->Rollback();
    EXPECT_EQ(s->RoundTrips() - start, 0u);

    s->Begin();
    s->Run("INSERT INTO t VALUES (4, 'b')");
    s->Rollback();
    s->Begin();
    s->Save("first");
    s->Run("INSERT INTO t VALUES (5, 'c')");
    s->RollbackTo("first");
    s->Run("INSERT INTO t VALUES (6, 'd')");
    s->Commit();
    s->Begin();
    EXPECT_EQ(ErrorOf([&] { s->Run("INSERT INTO t VALUES (1, 'dup')"); }), 2627);
    EXPECT_EQ(s->Depth(), 1);
    s->Run("INSERT INTO t VALUES (7, 'e')");
    s->Commit();
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM t WHERE id IN (1, 2, 3, 6, 7)"), 5);
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM t"), 5);
}

// A transaction's BEGIN and COMMIT are parsed by the server once a session, and made again when
// the session's prepared statements are let go, also between a transaction's BEGIN and its
// COMMIT.
TEST_F(PgSessionTest, BeginAndCommitArePreparedOnceASession) {
    auto kept = [&](const char* text) {
        return Count(*s, std::string("SELECT count(*) FROM pg_prepared_statements WHERE statement = '") + text + "'");
    };
    for (int id = 1; id <= 3; ++id) {
        s->Begin();
        s->Run("INSERT INTO t VALUES ($1, 'a')", {Value::Integer(id)});
        s->Commit();
    }
    EXPECT_EQ(kept("BEGIN ISOLATION LEVEL READ COMMITTED"), 1);
    EXPECT_EQ(kept("COMMIT"), 1);

    s->Begin();
    s->Run("INSERT INTO t VALUES (4, 'b')");
    s->Run("DEALLOCATE ALL");
    s->Run("INSERT INTO t VALUES (5, 'c')");
    s->Commit();
    s->Begin();
    s->Run("INSERT INTO t VALUES (6, 'd')");
    s->Commit();
    EXPECT_EQ(kept("BEGIN ISOLATION LEVEL READ COMMITTED"), 1);
    EXPECT_EQ(kept("COMMIT"), 1);
    auto other = Open();
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM t"), 6);
}

// A savepoint made or let go costs no round trip of its own: it goes with whatever is sent next
// (a statement, a rollback to a savepoint, the COMMIT) and keeps its meaning.
TEST_F(PgSessionTest, SavepointsGoWithWhatIsSentNext) {
    std::uint64_t start = s->RoundTrips();
    s->Begin();
    s->Run("INSERT INTO t VALUES (1, 'a')");
    s->Save("batch");
    s->Run("INSERT INTO t VALUES (2, 'b')");
    s->Release("batch");
    s->Save("batch");
    s->Run("INSERT INTO t VALUES (3, 'c')");
    s->RollbackTo("batch");  // undoes 3 only
    s->Release("batch");
    s->Save("empty");
    s->RollbackTo("empty");  // made and rolled back to in one round trip
    // a failing statement: its own round trip and its rollback's
    EXPECT_EQ(ErrorOf([&] { s->Run("INSERT INTO t VALUES (1, 'dup')"); }), 2627);
    s->Release("empty");
    EXPECT_EQ(ErrorOf([&] { s->Release("empty"); }), 6401);
    s->Commit();  // with the release
    EXPECT_EQ(s->RoundTrips() - start, 8u);
    auto r = s->Run("SELECT id FROM t ORDER BY id");
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[1][0], Value::Integer(2));

    // savepoints of a transaction that ran nothing cost nothing
    start = s->RoundTrips();
    s->Begin();
    s->Save("x");
    s->Release("x");
    s->Commit();
    s->Begin();
    s->Save("x");
    s->Rollback();
    EXPECT_EQ(s->RoundTrips() - start, 0u);

    // a savepoint owed when the transaction is rolled back whole is not sent
    s->Begin();
    s->Run("INSERT INTO t VALUES (4, 'd')");
    s->Save("y");
    s->Rollback();
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t"), 2);
}

// Writes sent without waiting (Defer) inside a transaction: a run of them and the statement
// that reads after them cost one round trip, and the read sees them. A deferred write that fails
// is thrown by the next call that waits, with the number and text Run throws, undone alone: the
// transaction goes on with the work before it, and what was sent after it never ran. A COMMIT
// sent after a failed write fails and the transaction is rolled back whole; it keeps failing so
// until the caller rolls it back.
TEST_F(PgSessionTest, DeferredWritesWaitForTheNextReadAndAFailureIsUndoneAlone) {
    auto other = Open();
    std::string runText;
    s->Run("INSERT INTO t VALUES (1, 'a')");
    s->Begin();
    EXPECT_EQ(ErrorOf([&] { s->Run("INSERT INTO t VALUES (1, 'dup')"); }, &runText), 2627);
    s->Rollback();

    s->Begin();
    s->Run("INSERT INTO t VALUES (2, 'b')");
    ASSERT_TRUE(s->CanDefer());
    std::vector<std::int64_t> done;
    s->OnDeferredDone([&](std::int64_t rows) { done.push_back(rows); });
    std::uint64_t start = s->RoundTrips();
    s->Defer("INSERT INTO t VALUES ($1, 'c')", {Value::Integer(3)});
    s->Defer("UPDATE t SET name = 'x' WHERE id >= $1", {Value::Integer(2)});
    EXPECT_EQ(s->Deferred(), 2u);
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t WHERE name = 'x'"), 2);
    EXPECT_EQ(s->RoundTrips() - start, 1u);
    EXPECT_EQ(done, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM t"), 1);  // not committed yet

    // a failure among them: thrown by the read, as Run throws it; the write before it stays
    s->Defer("INSERT INTO t VALUES (4, 'd')");
    s->Defer("INSERT INTO t VALUES (1, 'dup')");
    s->Defer("INSERT INTO t VALUES (5, 'e')");
    std::string deferredText;
    EXPECT_EQ(ErrorOf([&] { s->Run("SELECT 1"); }, &deferredText), 2627);
    EXPECT_EQ(deferredText, runText);
    EXPECT_EQ(s->Depth(), 1);
    EXPECT_EQ(s->Deferred(), 0u);
    auto ids = s->Run("SELECT id FROM t ORDER BY id");
    ASSERT_EQ(ids.rows.size(), 4u);  // 1, 2, 3, 4: neither the duplicate nor what followed it
    EXPECT_EQ(ids.rows[3][0], Value::Integer(4));
    s->Defer("INSERT INTO t VALUES (6, 'f')");
    start = s->RoundTrips();
    s->Commit();  // with the COMMIT: one round trip
    EXPECT_EQ(s->RoundTrips() - start, 1u);
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM t"), 5);

    // a failed write before the COMMIT: the commit fails whole, and again until rolled back
    s->Begin();
    s->Run("INSERT INTO t VALUES (7, 'g')");
    s->Defer("INSERT INTO t VALUES (2, 'dup')");
    s->Defer("INSERT INTO t VALUES (8, 'h')");
    std::string commitText;
    EXPECT_EQ(ErrorOf([&] { s->Commit(); }, &commitText), 2627);
    EXPECT_EQ(commitText, runText);
    EXPECT_EQ(s->Depth(), 1);
    EXPECT_EQ(ErrorOf([&] { s->Run("SELECT 1"); }), 2627);
    EXPECT_EQ(ErrorOf([&] { s->Commit(); }), 2627);
    s->Rollback();
    EXPECT_EQ(s->Depth(), 0);
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM t"), 5);
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t WHERE id IN (7, 8)"), 0);

    // a rollback lets go of what was sent: nothing of it stays
    s->Begin();
    s->Run("INSERT INTO t VALUES (9, 'i')");
    s->Defer("INSERT INTO t VALUES (10, 'j')");
    s->Defer("INSERT INTO t VALUES (1, 'dup')");
    s->Rollback();
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t"), 5);

    // the connection lost with writes sent: nothing of the transaction stays, and every later
    // call of it fails with 10054 until it is rolled back
    auto victim = Open();
    victim->Begin();
    victim->Run("INSERT INTO t VALUES (11, 'k')");
    victim->Defer("INSERT INTO t VALUES (12, 'l')");
    s->Run("SELECT pg_terminate_backend($1::int, 10000)", {Value::Integer(victim->ServerProcessId())});
    // (the send itself may find the connection gone already)
    const int lostAtSend = ErrorOf([&] { victim->Defer("INSERT INTO t VALUES (13, 'm')"); });
    EXPECT_TRUE(lostAtSend == 0 || lostAtSend == 10054) << lostAtSend;
    EXPECT_EQ(ErrorOf([&] { victim->Commit(); }), 10054);
    EXPECT_EQ(ErrorOf([&] { victim->Commit(); }), 10054);
    victim->Rollback();
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t WHERE id >= 11"), 0);
    EXPECT_EQ(Count(*victim, "SELECT count(*) FROM t"), 5);
}

// A text sent several times in one pipeline before the reply to its preparing is read is
// prepared once: the later sends run the name the first one gave it. When the preparing itself
// fails, or a failure before it makes the server skip it, no send after it takes the name of a
// statement the server never made (the text is prepared again when next run).
TEST_F(PgSessionTest, ATextSentSeveralTimesInOnePipelineIsPreparedOnce) {
    const std::string insert = "INSERT INTO t VALUES ($1, $2)";
    auto prepared = [&] {
        return Count(*s, "SELECT count(*) FROM pg_prepared_statements WHERE statement = '" + insert + "'");
    };
    s->Run(insert, {Value::Integer(1), Value::Text("p")});  // seen once: goes unnamed
    s->Begin();
    s->Run("SELECT 1");
    ASSERT_TRUE(s->CanDefer());
    for (int id = 2; id <= 6; ++id) s->Defer(insert, {Value::Integer(id), Value::Text("p")});
    s->Commit();
    EXPECT_EQ(prepared(), 1);
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t WHERE name = 'p'"), 6);

    // a failure ahead of the first preparing: the server skips it and the sends after it
    const std::string update = "UPDATE t SET name = $2 WHERE id = $1";
    auto updates = [&] {
        return Count(*s, "SELECT count(*) FROM pg_prepared_statements WHERE statement = '" + update + "'");
    };
    s->Run(update, {Value::Integer(1), Value::Text("q")});  // seen once
    s->Begin();
    s->Run("SELECT 1");
    s->Defer("INSERT INTO t VALUES (1, 'dup')");
    s->Defer(update, {Value::Integer(2), Value::Text("q")});
    s->Defer(update, {Value::Integer(3), Value::Text("q")});
    EXPECT_EQ(ErrorOf([&] { s->Run("SELECT 1"); }), 2627);
    s->Defer(update, {Value::Integer(4), Value::Text("q")});
    s->Defer(update, {Value::Integer(5), Value::Text("q")});
    s->Commit();
    EXPECT_EQ(updates(), 1);
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t WHERE name = 'q'"), 3);  // 1, 4 and 5
    s->Run(update, {Value::Integer(6), Value::Text("q")});
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t WHERE name = 'q'"), 4);
}

// A deferred write goes to the server as it is queued, so the server runs it while the caller
// goes on: it holds its row's lock before anything waits for its reply. Replies the caller does
// not read yet never stall the sending: a run of writes whose replies (a notice of each row) are
// far more than the socket holds still goes through, and the commit reads them all.
TEST_F(PgSessionTest, DeferredWritesRunBeforeTheirRepliesAreRead) {
    auto other = Open();
    s->Run("INSERT INTO t VALUES (1, 'a')");
    s->Begin();
    s->Run("SELECT 1");
    ASSERT_TRUE(s->CanDefer());
    const std::string pid = std::to_string(s->ServerProcessId());
    // the transaction has no id of its own until it writes
    const std::string wrote = "SELECT count(*) FROM pg_locks WHERE locktype = 'transactionid' AND pid = " + pid;
    EXPECT_EQ(Count(*other, wrote), 0);
    s->Defer("UPDATE t SET name = 'b' WHERE id = $1", {Value::Integer(1)});
    bool ran = false;
    for (int i = 0; i < 500 && !ran; ++i) {
        ran = Count(*other, wrote) > 0;
        if (!ran) usleep(10 * 1000);
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(s->Deferred(), 1u);
    s->Commit();
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM t WHERE name = 'b'"), 1);

    s->Run("DROP TABLE IF EXISTS big");
    s->Run("CREATE TABLE big (id int PRIMARY KEY, body text NOT NULL)");
    s->Run("CREATE OR REPLACE FUNCTION big_said() RETURNS trigger LANGUAGE plpgsql AS "
           "$$BEGIN RAISE NOTICE '%', repeat('n', 8000); RETURN NEW; END$$");
    s->Run("CREATE TRIGGER big_said AFTER INSERT ON big FOR EACH ROW EXECUTE FUNCTION big_said()");
    const std::string body(8000, 'b');
    s->Begin();
    s->Run("SELECT 1");
    std::int64_t rows = 0;
    s->OnDeferredDone([&](std::int64_t n) { rows += n; });
    for (int i = 0; i < 400; ++i) s->Defer("INSERT INTO big VALUES ($1, $2)", {Value::Integer(i), Value::Text(body)});
    s->Commit();
    EXPECT_EQ(rows, 400);
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM big WHERE length(body) = 8000"), 400);
    s->Run("DROP TABLE big");
    s->Run("DROP FUNCTION big_said()");
}

// The server ends the session in the middle of a transaction: the caller gets an error naming
// the data source and nothing of the transaction stays. The transaction stays failing, so no
// later statement of it runs on its own and its commit never reads as done, until the caller
// rolls it back; the next statement then opens the session again, with its settings.
TEST_F(PgSessionTest, ALostConnectionNamesTheSourceAndLeavesNothingHalfDone) {
    auto victim = Open();
    victim->SetLockTimeout(7);
    victim->Begin();
    victim->Run("INSERT INTO t VALUES (1, 'a')");
    victim->Save("mark");
    s->Run("SELECT pg_terminate_backend($1::int, 10000)", {Value::Integer(victim->ServerProcessId())});
    std::string text;
    EXPECT_EQ(ErrorOf([&] { victim->Run("INSERT INTO t VALUES (2, 'b')"); }, &text), 10054);
    EXPECT_NE(text.find(g_test.Describe()), std::string::npos) << text;
    EXPECT_EQ(victim->Depth(), 1);
    EXPECT_EQ(ErrorOf([&] { victim->Run("INSERT INTO t VALUES (3, 'c')"); }, &text), 10054);
    EXPECT_NE(text.find(g_test.Describe()), std::string::npos) << text;
    EXPECT_EQ(ErrorOf([&] { victim->RollbackTo("mark"); }), 10054);
    EXPECT_EQ(ErrorOf([&] { victim->Commit(); }), 10054);
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t"), 0);
    victim->Rollback();
    EXPECT_EQ(victim->Depth(), 0);
    EXPECT_EQ(Count(*victim, "SELECT count(*) FROM t"), 0);
    EXPECT_EQ(victim->Run("SHOW lock_timeout").rows.at(0).at(0), Value::Text("7s"));
    victim->Begin();
    victim->Run("INSERT INTO t VALUES (4, 'd')");
    victim->Commit();
    EXPECT_EQ(Count(*s, "SELECT count(*) FROM t"), 1);
}

// Outside a transaction the statement that meets the lost connection fails; the next one opens
// the session again.
TEST_F(PgSessionTest, TheStatementAfterALostConnectionOpensItAgain) {
    auto victim = Open();
    const int before = victim->ServerProcessId();
    // kept prepared by the session that ends; prepared again by the new one
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Count(*victim, "SELECT count(*) FROM t"), 0);
    s->Run("SELECT pg_terminate_backend($1::int, 10000)", {Value::Integer(before)});
    EXPECT_EQ(ErrorOf([&] { victim->Run("SELECT 1"); }), 10054);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Count(*victim, "SELECT count(*) FROM t"), 0);
    EXPECT_NE(victim->ServerProcessId(), before);
}

TEST(PgSessionOpen, AnUnreachableServerIs4060NamingTheSource) {
    PgTarget t = g_test;
    t.database = "no_such_database_here";
    std::string text;
    EXPECT_EQ(ErrorOf([&] { PgSession s(t); }, &text), 4060);
    EXPECT_NE(text.find("Database=no_such_database_here"), std::string::npos) << text;
}

// Keys compare as SQL Server's: case and trailing blanks ignored, and the key's index still
// serves an equality lookup.
TEST_F(PgSessionTest, KeysIgnoreCaseAndTrailingBlanksAndKeepTheirIndex) {
    s->Run("CREATE TABLE people (name varchar(20) NOT NULL)");
    s->Run("CREATE UNIQUE INDEX people_name ON people ((vosk_rtrim(name) COLLATE vosk_ci))");
    s->Run("INSERT INTO people VALUES ('Smith')");
    EXPECT_EQ(ErrorOf([&] { s->Run("INSERT INTO people VALUES ('SMITH  ')"); }), 2627);
    s->Run("INSERT INTO people SELECT 'p' || g FROM generate_series(1, 200) g");
    const std::string lookup = "SELECT name FROM people WHERE vosk_rtrim(name) COLLATE vosk_ci = vosk_rtrim($1)";
    auto r = s->Run(lookup, {Value::Text("smith ")});
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0], Value::Text("Smith"));
    s->Run("ANALYZE people");
    s->Run("SET enable_seqscan = off");  // a table this small is read whole otherwise
    auto plan = s->Run("EXPLAIN " + lookup, {Value::Text("smith")});
    std::string text;
    for (const auto& row : plan.rows) text += row[0].AsText() + "\n";
    EXPECT_NE(text.find("Index"), std::string::npos) << text;
}

TEST_F(PgSessionTest, TextFunctionsAsTSql) {
    struct Case {
        const char* expr;
        Value expected;
    } cases[] = {
        {"vosk_len('ab  ')", Value::Integer(2)},
        {"vosk_len('  ab')", Value::Integer(4)},
        {"vosk_left('abc', 5)", Value::Text("abc")},
        {"vosk_right('abc', 2)", Value::Text("bc")},
        {"vosk_charindex('B', 'abcb')", Value::Integer(2)},
        {"vosk_charindex('b', 'abcb', 3)", Value::Integer(4)},
        {"vosk_charindex('x', 'abcb')", Value::Integer(0)},
        {"vosk_charindex('', 'abc')", Value::Integer(0)},
        {"vosk_replicate('ab', 3)", Value::Text("ababab")},
        {"vosk_space(2) || '|'", Value::Text("  |")},
        {"vosk_space(-1)", Value::Null()},
        {"length(vosk_replicate('x', 9000))", Value::Integer(8000)},
        {"vosk_like('Smith  ', 'sm%')", Value::Integer(1)},
        {"vosk_like('Smith', 'sm_th')", Value::Integer(1)},
        {"vosk_like('abc', 'a[a-c]c')", Value::Integer(1)},
        {"vosk_like('abc', 'a[^b]c')", Value::Integer(0)},
        {"vosk_like('a.c', 'a.c')", Value::Integer(1)},
        {"vosk_like('abc', 'a.c')", Value::Integer(0)},
        {"vosk_like('abc', 'abc ')", Value::Integer(0)},
        {"vosk_like('50%', '50[%]')", Value::Integer(1)},
        {"vosk_like('5(0)', '5(0)')", Value::Integer(1)},
        {"vosk_like('a[b', 'a[b')", Value::Integer(1)},
        {"length(vosk_newid())", Value::Integer(36)},
        {"(SELECT x = upper(x) FROM (SELECT vosk_newid() AS x) s)", Value::Integer(1)},
        {"vosk_newid() <> vosk_newid()", Value::Integer(1)},
    };
    for (const auto& c : cases) {
        auto r = s->Run(std::string("SELECT ") + c.expr);
        EXPECT_EQ(r.rows.at(0).at(0), c.expected) << c.expr << " gave " << r.rows.at(0).at(0).AsText();
    }
}

// Expected values worked out by hand from the calendar: 2024-01-01 was a Monday, 2024-01-07 a
// Sunday, 2024-02-29 a Thursday.
TEST_F(PgSessionTest, DateFunctionsAsTSql) {
    struct Case {
        const char* expr;
        Value expected;
    } cases[] = {
        {"vosk_datepart('yy', '2024-02-29 13:45:06.789')", Value::Integer(2024)},
        {"vosk_datepart('q', '2024-02-29')", Value::Integer(1)},
        {"vosk_datepart('dw', '2024-01-07')", Value::Integer(1)},
        {"vosk_datepart('weekday', '2024-01-13')", Value::Integer(7)},
        {"vosk_datepart('wk', '2024-01-06')", Value::Integer(1)},
        {"vosk_datepart('wk', '2024-01-07')", Value::Integer(2)},
        {"vosk_datepart('dy', '2024-12-31')", Value::Integer(366)},
        {"vosk_datepart('ss', '2024-02-29 13:45:06.789')", Value::Integer(6)},
        {"vosk_datepart('ms', '2024-02-29 13:45:06.789')", Value::Integer(789)},
        {"vosk_datepart('MONTH', NULL)", Value::Null()},
        {"vosk_dateadd('m', 1, '2024-01-31')", Value::Date("2024-02-29 00:00:00.000")},
        {"vosk_dateadd('yy', 1, '2024-02-29')", Value::Date("2025-02-28 00:00:00.000")},
        {"vosk_dateadd('q', -1, '2024-05-31')", Value::Date("2024-02-29 00:00:00.000")},
        {"vosk_dateadd('d', -1, '2024-03-01')", Value::Date("2024-02-29 00:00:00.000")},
        {"vosk_dateadd('wk', 2, '2024-01-01')", Value::Date("2024-01-15 00:00:00.000")},
        {"vosk_dateadd('hh', 25, '2024-01-01')", Value::Date("2024-01-02 01:00:00.000")},
        {"vosk_dateadd('ms', 1500, '2024-01-01')", Value::Date("2024-01-01 00:00:01.500")},
        {"vosk_datediff('yy', '2024-12-31 23:59', '2025-01-01')", Value::Integer(1)},
        {"vosk_datediff('q', '2024-03-31', '2024-04-01')", Value::Integer(1)},
        {"vosk_datediff('m', '2024-01-31', '2024-02-01')", Value::Integer(1)},
        {"vosk_datediff('m', '2024-03-01', '2024-01-31')", Value::Integer(-2)},
        {"vosk_datediff('d', '2024-01-01 23:00', '2024-01-02 01:00')", Value::Integer(1)},
        {"vosk_datediff('wk', '2024-01-06', '2024-01-07')", Value::Integer(1)},
        {"vosk_datediff('wk', '2024-01-07', '2024-01-13')", Value::Integer(0)},
        {"vosk_datediff('hh', '2024-01-01 10:59', '2024-01-01 11:00')", Value::Integer(1)},
        {"vosk_datediff('ss', '2024-01-01 00:00:00.999', '2024-01-01 00:00:01')", Value::Integer(1)},
        {"vosk_datediff('ms', '2024-01-01', '2024-01-01 00:00:01.5')", Value::Integer(1500)},
        {"vosk_datename('month', '2024-02-29')", Value::Text("February")},
        {"vosk_datename('dw', '2024-02-29')", Value::Text("Thursday")},
        {"vosk_datename('yy', '2024-02-29')", Value::Text("2024")},
    };
    for (const auto& c : cases) {
        auto r = s->Run(std::string("SELECT ") + c.expr);
        EXPECT_EQ(r.rows.at(0).at(0), c.expected) << c.expr << " gave " << r.rows.at(0).at(0).AsText();
    }
    std::string text;
    EXPECT_EQ(ErrorOf([&] { s->Run("SELECT vosk_datepart('fortnight', '2024-01-01')"); }, &text), 155);
    EXPECT_NE(text.find("'fortnight' is not a recognized datepart option."), std::string::npos) << text;
    EXPECT_EQ(ErrorOf([&] { s->Run("SELECT vosk_dateadd('yy', 8000, '2024-01-01')"); }), 517);
    EXPECT_EQ(ErrorOf([&] { s->Run("SELECT vosk_dateadd('d', 9223372036854775807, '2024-01-01')"); }), 517);
}

TEST_F(PgSessionTest, NumberFunctionsAsTSql) {
    struct Case {
        const char* expr;
        Value expected;
    } cases[] = {
        {"vosk_round(2.675, 2)", Value::Double(2.68)},  // exact: no binary 2.67499…
        {"vosk_round(-2.5, 0)", Value::Double(-3)},
        {"vosk_round(2.679, 2, 1)", Value::Double(2.67)},
        {"vosk_round(-2.679, 2, 1)", Value::Double(-2.67)},
        {"vosk_round(1250, -2)", Value::Double(1300)},
        {"vosk_round(NULL, 2)", Value::Null()},
        {"vosk_isnumeric('12.5')", Value::Integer(1)},
        {"vosk_isnumeric(' -.5 ')", Value::Integer(1)},
        {"vosk_isnumeric('1e5')", Value::Integer(1)},
        {"vosk_isnumeric('1.2.3')", Value::Integer(0)},
        {"vosk_isnumeric('abc')", Value::Integer(0)},
        {"vosk_isnumeric('')", Value::Integer(0)},
        {"vosk_isnumeric(NULL)", Value::Integer(0)},
    };
    for (const auto& c : cases) {
        auto r = s->Run(std::string("SELECT ") + c.expr);
        EXPECT_EQ(r.rows.at(0).at(0), c.expected) << c.expr << " gave " << r.rows.at(0).at(0).AsText();
    }
}

// Notices another session sends on a channel listened to are counted as they arrive, without a
// round trip of the listener's; notices sent inside a transaction arrive only with its commit,
// none of a rolled-back one; a session opened anew counts as a notice (those sent meanwhile
// are lost).
TEST_F(PgSessionTest, NoticesAreHeardWithoutARoundTrip) {
    auto other = Open();
    s->Listen("vosk_test_channel");
    const std::uint64_t trips = s->RoundTrips();
    const std::uint64_t start = s->Notices();
    auto heard = [&](std::uint64_t expected) {
        // the listener's server process sends a notice as soon as it is told of it
        for (int i = 0; i < 500 && s->Notices() - start < expected; ++i) usleep(10000);
        return s->Notices() - start;
    };
    other->Run("NOTIFY vosk_test_channel");
    EXPECT_EQ(heard(1), 1u);
    other->Begin();
    other->Run("NOTIFY vosk_test_channel");
    usleep(100000);
    EXPECT_EQ(s->Notices() - start, 1u);
    other->Rollback();
    other->Begin();
    other->Run("NOTIFY vosk_test_channel");
    other->Commit();
    EXPECT_EQ(heard(2), 2u);
    other->Run("NOTIFY another_channel");
    usleep(100000);
    EXPECT_EQ(s->Notices() - start, 2u);
    EXPECT_EQ(s->RoundTrips(), trips);

    // lost and opened anew: counted, and listening again
    other->Run("SELECT pg_terminate_backend($1::int, 10000)", {Value::Integer(s->ServerProcessId())});
    EXPECT_GE(heard(3), 3u);
    s->Run("SELECT 1");
    const std::uint64_t reopened = s->Notices();
    other->Run("NOTIFY vosk_test_channel");
    for (int i = 0; i < 500 && s->Notices() == reopened; ++i) usleep(10000);
    EXPECT_EQ(s->Notices(), reopened + 1);
}

// While the listener's own transaction is open the server holds the notices sent to it, and sends
// them with the reply to its COMMIT: they are counted as the commit returns, with no wait and no
// round trip of their own; looks in quick succession between transactions still hear a notice
// that arrives meanwhile.
TEST_F(PgSessionTest, NoticesHeldForAnOpenTransactionAreHeardAsItCommits) {
    auto other = Open();
    s->Listen("vosk_held_channel");
    const std::uint64_t start = s->Notices();
    s->Begin();
    s->Run("SELECT 1");
    other->Run("NOTIFY vosk_held_channel");
    usleep(100000);
    EXPECT_EQ(s->Notices() - start, 0u) << "held by the server while the transaction is open";
    const std::uint64_t trips = s->RoundTrips();
    s->Commit();
    EXPECT_EQ(s->RoundTrips(), trips + 1);
    EXPECT_EQ(s->Notices() - start, 1u) << "sent with the commit's reply";

    other->Run("NOTIFY vosk_held_channel");
    std::uint64_t heard = 0;
    for (int i = 0; i < 2000000 && (heard = s->Notices() - start) < 2; ++i) {
    }
    EXPECT_EQ(heard, 2u) << "looked for without pause";
}

// The texts other sessions' notices carried are told in the order heard, by the numbers
// NoticesFromOthers gave: the session's own notices are no part of them, nor another channel's; a
// session opened anew in between, or more notices since than are kept, cannot be told.
TEST_F(PgSessionTest, OtherSessionsNoticeTextsAreToldByTheirNumbers) {
    const std::string channel = "vosk_texts_channel";
    auto other = Open();
    s->Listen(channel);
    auto heardUpTo = [&](std::uint64_t expected) {
        for (int i = 0; i < 500 && s->NoticesFromOthers(channel) < expected; ++i) usleep(10000);
        return s->NoticesFromOthers(channel);
    };
    auto texts = [&](std::uint64_t since, std::uint64_t upTo) -> std::optional<std::vector<std::string>> {
        std::vector<std::string> told;
        if (!s->NoticeTextsFromOthers(channel, since, upTo, &told)) return std::nullopt;
        return told;
    };
    using Texts = std::vector<std::string>;
    const std::uint64_t start = s->NoticesFromOthers(channel);
    other->Run("SELECT pg_notify('" + channel + "', 'EDED')");
    s->Run("SELECT pg_notify('" + channel + "', 'OWN')");
    other->Begin();
    other->Run("SELECT pg_notify('" + channel + "', 'EINS')");
    other->Run("SELECT pg_notify('vosk_other_texts', 'ELSEWHERE')");
    other->Run("SELECT pg_notify('" + channel + "', '')");
    other->Commit();
    ASSERT_EQ(heardUpTo(start + 3), start + 3);
    EXPECT_EQ(texts(start, start + 3), (Texts{"EDED", "EINS", ""}));
    EXPECT_EQ(texts(start + 1, start + 2), (Texts{"EINS"}));
    EXPECT_EQ(texts(start + 3, start + 3), Texts{});
    EXPECT_EQ(texts(start, start + 4), std::nullopt) << "not heard yet";
    EXPECT_EQ(texts(start + 2, start + 1), std::nullopt);

    // more than are kept: the oldest cannot be told any longer
    other->Run("SELECT pg_notify('" + channel + "', 'N' || i) FROM generate_series(1, 5000) i");
    const std::uint64_t many = heardUpTo(start + 5003);
    ASSERT_EQ(many, start + 5003);
    EXPECT_EQ(texts(start, many), std::nullopt);
    EXPECT_EQ(texts(many - 2, many), (Texts{"N4999", "N5000"}));

    // a session opened anew: what was sent meanwhile is lost, so nothing across it is told
    other->Run("SELECT pg_terminate_backend($1::int, 10000)", {Value::Integer(s->ServerProcessId())});
    heardUpTo(many + 1);
    s->Run("SELECT 1");
    const std::uint64_t reopened = s->NoticesFromOthers(channel);
    other->Run("SELECT pg_notify('" + channel + "', 'AFTER')");
    const std::uint64_t after = heardUpTo(reopened + 1);
    ASSERT_EQ(after, reopened + 1);
    EXPECT_EQ(texts(many, after), std::nullopt);
    EXPECT_EQ(texts(after - 1, after), (Texts{"AFTER"}));
}

}  // namespace

namespace pgtest {
vosk::sql::detail::PgTarget TestTarget() {
    return g_test;
}
std::string TestDatabase() {
    return g_test.database;
}
std::unique_ptr<PgSession> Open() {
    return ::Open();
}
}  // namespace pgtest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* text = std::getenv("VOSK_PG");
    if (!text || !*text) {
        std::cout << "skipped: no PostgreSQL cluster (VOSK_PG is not set; scripts/pg.sh run starts one)\n";
        return 77;
    }
    g_admin = vosk::sql::detail::ParsePgTarget(text);
    g_test = g_admin;
    g_test.database = "vosk_session_test_" + std::to_string(::getpid());
    try {
        PgSession admin(g_admin);
        admin.Run("DROP DATABASE IF EXISTS " + g_test.database);
        admin.Run("CREATE DATABASE " + g_test.database);
        {
            PgSession fresh(g_test);
            vosk::sql::detail::InstallPgDefinitions(fresh);
            // made so that running them again changes nothing
            vosk::sql::detail::InstallPgDefinitions(fresh);
        }
        int rc = RUN_ALL_TESTS();
        admin.Run("DROP DATABASE IF EXISTS " + g_test.database + " WITH (FORCE)");
        return rc;
    } catch (const Error& e) {
        std::cerr << "PostgreSQL at " << g_admin.Describe() << ": " << e.what() << "\n";
        return 1;
    }
}
