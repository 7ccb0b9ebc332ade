// The T-SQL interpreter on the PostgreSQL back end, each case run on a database file as well:
// both must give SQL Server's answer. Texts compare without case and trailing blanks (keys too),
// LIKE is T-SQL's, exact values round half away from zero as they are stored, identity values
// follow explicit ones, a failing statement inside a transaction undoes only itself, and the
// server-side functions raise SQL Server's error numbers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sql/backend.h"
#include "platform/sql/pg_backend.h"
#include "platform/sql/sql.h"
#include "platform/sql/unread.h"
#include "tests/platform/sql/pg/pg_fixture.h"

namespace {

using vosk::sql::BatchResult;
using vosk::sql::Connection;
using vosk::sql::Error;
using vosk::sql::Value;

std::vector<std::string> Rows(const BatchResult& r) {
    std::vector<std::string> out;
    for (const auto& rs : r.resultSets)
        for (const auto& row : rs.rows) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i)
                line += (i ? "\t" : "") + (row[i].IsNull() ? "NULL" : row[i].AsText());
            out.push_back(line);
        }
    return out;
}

// The Msg number a call fails with, 0 when it succeeds.
template <class F>
int ErrorOf(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.number;
    }
    return 0;
}

const char* const kSchema =
    "IF OBJECT_ID('Emp') IS NOT NULL DROP TABLE Emp\n"
    "CREATE TABLE Emp (Id int IDENTITY(1,1) PRIMARY KEY, Code varchar(10) NOT NULL, Name varchar(30), "
    "Pay money, Rate decimal(9,2), Hired datetime, Guid uniqueidentifier, UNIQUE (Code))\n"
    "INSERT INTO Emp (Code, Name, Pay, Rate, Hired) VALUES ('A1', 'smith', 1250.505, 20.125, '01/31/2024')\n"
    "INSERT INTO Emp (Code, Name, Pay, Rate, Hired) VALUES ('b2 ', 'Jones', 99.99, 18.5, '2024-02-15')\n";

// Both back ends, each with the same table made fresh.
class PgInterpreterTest : public pgtest::BothBackends {
protected:
    void SetUp() override { OpenBoth("vosk-pg-interp-", kSchema); }

    // Runs `sql` on both back ends and expects `rows` from each.
    void Expect(const std::string& sql, const std::vector<std::string>& rows) {
        for (auto& [name, conn] : conns_) {
            SCOPED_TRACE(name + ": " + sql);
            try {
                EXPECT_EQ(Rows(conn->Execute(sql)), rows);
            } catch (const Error& e) {
                ADD_FAILURE() << "Msg " << e.number << ": " << e.what();
            }
        }
    }
    // Runs `sql` on both back ends and expects it to fail with Msg `number`.
    void ExpectError(const std::string& sql, int number) {
        for (auto& [name, conn] : conns_) {
            SCOPED_TRACE(name + ": " + sql);
            try {
                conn->Execute(sql);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ(e.number, number) << e.what();
            }
        }
    }
};

TEST_F(PgInterpreterTest, TextsCompareWithoutCaseOrTrailingBlanks) {
    Expect("SELECT Name FROM Emp WHERE Code = 'a1  '", {"smith"});
    Expect("SELECT Name FROM Emp WHERE Code = 'B2'", {"Jones"});
    Expect("SELECT COUNT(*) FROM Emp WHERE Code IN ('A1', 'B2') AND Name BETWEEN 'a' AND 'Z'", {"2"});
    Expect("SELECT Name FROM Emp ORDER BY Name", {"Jones", "smith"});
    Expect("SELECT COUNT(DISTINCT Code) FROM (SELECT Code FROM Emp UNION ALL SELECT 'a1 ') AS x", {"2"});
    Expect("SELECT Name FROM Emp WHERE Name LIKE 'SM%' OR Name LIKE '[j]o_es'", {"smith", "Jones"});
    Expect("SELECT CASE Code WHEN 'A1' THEN 'first' ELSE 'other' END FROM Emp ORDER BY Id", {"first", "other"});
    Expect("SELECT 'a' + Name, 1 + '2', LEN('ab  '), UPPER(LEFT(Name, 2)) FROM Emp WHERE Id = 1",
           {"asmith\t3\t2\tSM"});
}

TEST_F(PgInterpreterTest, KeysIgnoreCaseAndTrailingBlanks) {
    ExpectError("INSERT INTO Emp (Code) VALUES ('a1 ')", 2627);
    Expect("SELECT COUNT(*) FROM Emp", {"2"});
}

// A batch's markers are numbered through the batch: a later statement's take the values after the
// earlier statements', whether it is read with the batch or, run again, by the shape of its own
// text (a statement that writes a literal).
TEST_F(PgInterpreterTest, ALaterStatementsMarkersTakeTheValuesAfterTheEarlierOnes) {
    struct Case {
        const char* sql;
        std::vector<Value> values;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"UPDATE Emp SET Name = Name WHERE Code = ? AND Name = ?\n"
         "SELECT COUNT(*) FROM Emp h WHERE h.Code = 'A1' AND h.Name = ?",
         {Value::Text("A1"), Value::Text("smith"), Value::Text("smith")},
         {"1"}},
        {"SELECT ?, ?\nSELECT Name FROM Emp WHERE Id = 2 AND Code = ?",
         {Value::Text("x"), Value::Text("y"), Value::Text("B2")},
         {"x\ty", "Jones"}},
        {"SELECT Name FROM Emp WHERE Id = 1 AND Code = ?\nSELECT Name FROM Emp WHERE Id = 2 AND Code = ?",
         {Value::Text("A1"), Value::Text("B2")},
         {"smith", "Jones"}},
    };
    for (auto& [name, conn] : conns_)
        for (const Case& c : cases)
            for (int run = 0; run < 3; ++run) {
                SCOPED_TRACE(name + " run " + std::to_string(run) + ": " + c.sql);
                try {
                    EXPECT_EQ(Rows(conn->Execute(c.sql, c.values)), c.rows);
                } catch (const Error& e) {
                    ADD_FAILURE() << "Msg " << e.number << ": " << e.what();
                }
            }
}

TEST_F(PgInterpreterTest, ExactValuesRoundAsStoredAndOverflowFails) {
    Expect("SELECT Pay, Rate FROM Emp ORDER BY Id", {"1250.505\t20.13", "99.99\t18.5"});
    Expect("SELECT SUM(Pay), SUM(Rate) FROM Emp", {"1350.495\t38.63"});
    Expect("DECLARE @r decimal(9,2)\nSET @r = 2.675\nUPDATE Emp SET Rate = @r * 2 WHERE Id = 2\n"
           "SELECT Rate FROM Emp WHERE Id = 2",
           {"5.36"});
    ExpectError("UPDATE Emp SET Rate = 12345678.9 WHERE Id = 1", 8115);
    ExpectError("SELECT CAST(123456 AS decimal(5,2))", 8115);
    // at each type's limits: a value in range, constant or not, stays; one past it fails whole
    Expect("SELECT CAST(-2.675 AS decimal(9,2)), CAST(999.994 AS decimal(5,2)), CAST(214748.3647 AS smallmoney)",
           {"-2.68\t999.99\t214748.3647"});
    Expect("UPDATE Emp SET Pay = 922337203685477.5807 WHERE Id = 1\n"
           "SELECT COUNT(*) FROM Emp WHERE Pay > 922337203685477",
           {"1"});
    ExpectError("SELECT CAST(999.995 AS decimal(5,2))", 8115);
    ExpectError("SELECT CAST(214748.3648 AS smallmoney)", 8115);
    ExpectError("DECLARE @p money\nSET @p = 922337203685477.5807\nUPDATE Emp SET Pay = @p + 0.0001 WHERE Id = 2", 8115);
    Expect("SELECT COUNT(*) FROM Emp WHERE Pay = 99.99", {"1"});
}

TEST_F(PgInterpreterTest, StoredValuesAreCheckedAgainstTheirColumns) {
    ExpectError("INSERT INTO Emp (Code) VALUES ('ABCDEFGHIJK')", 8152);
    Expect("INSERT INTO Emp (Code) VALUES ('Z9' + SPACE(12))\nSELECT LEN(Code) FROM Emp WHERE Code = 'z9'", {"2"});
    ExpectError("SELECT CONVERT(int, 'abc')", 245);
    ExpectError("SELECT CONVERT(smallint, 40000)", 220);
    Expect("SELECT CONVERT(int, '42'), CONVERT(varchar(5), 'abcdefg'), CAST(7 AS float) / 2", {"42\tabcde\t3.5"});
}

// A value bound straight into an integer column is checked against the column's own type: the
// edges of each type go in, one past them fails naming the type: a whole number past a tinyint's
// or a smallint's with Msg 220 and the value, a float or a wider type's number with Msg 8115.
TEST_F(PgInterpreterTest, BoundIntegersAreCheckedAgainstTheirColumnsType) {
    for (auto& [name, conn] : conns_)
        conn->Execute("IF OBJECT_ID('Ints') IS NOT NULL DROP TABLE Ints\n"
                      "CREATE TABLE Ints (t tinyint NULL, s smallint NULL, i int NULL, b bigint NULL)");
    struct Case {
        const char* column;
        Value value;
        const char* stored;  // nullptr: fails with `error`, its text naming `named`
        int error;
        const char* named;
    } cases[] = {
        {"t", Value::Integer(0), "0", 0, nullptr},
        {"t", Value::Integer(255), "255", 0, nullptr},
        {"t", Value::Integer(256), nullptr, 220, "data type tinyint, value = 256."},
        {"t", Value::Integer(-1), nullptr, 220, "data type tinyint, value = -1."},
        {"t", Value::Double(256.0), nullptr, 8115, "data type tinyint."},
        {"s", Value::Integer(-32768), "-32768", 0, nullptr},
        {"s", Value::Integer(32767), "32767", 0, nullptr},
        {"s", Value::Integer(32768), nullptr, 220, "data type smallint, value = 32768."},
        {"s", Value::Integer(-32769), nullptr, 220, "data type smallint, value = -32769."},
        {"i", Value::Integer(-2147483648LL), "-2147483648", 0, nullptr},
        {"i", Value::Integer(2147483647), "2147483647", 0, nullptr},
        {"i", Value::Integer(2147483648LL), nullptr, 8115, "data type int."},
        {"i", Value::Double(-2147483649.0), nullptr, 8115, "data type int."},
        {"b", Value::Integer(INT64_MAX), "9223372036854775807", 0, nullptr},
        {"b", Value::Integer(INT64_MIN), "-9223372036854775808", 0, nullptr},
        {"b", Value::Double(1e19), nullptr, 8115, "data type bigint."},
    };
    for (const Case& c : cases) {
        for (auto& [name, conn] : conns_) {
            SCOPED_TRACE(name + ": " + c.column + " " + c.value.AsText());
            conn->Execute("DELETE FROM Ints");
            const std::string insert = std::string("INSERT INTO Ints (") + c.column + ") VALUES (?)";
            if (!c.stored) {
                try {
                    conn->Execute(insert, {c.value});
                    ADD_FAILURE() << "no error";
                } catch (const Error& e) {
                    EXPECT_EQ(e.number, c.error) << e.what();
                    EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
                }
                EXPECT_EQ(Rows(conn->Execute("SELECT COUNT(*) FROM Ints")), std::vector<std::string>{"0"});
                continue;
            }
            conn->Execute(insert, {c.value});
            EXPECT_EQ(Rows(conn->Execute(std::string("SELECT ") + c.column + " FROM Ints")),
                      std::vector<std::string>{c.stored});
        }
    }
}

TEST_F(PgInterpreterTest, DatesConvertInSqlServerStyles) {
    Expect("SELECT CONVERT(varchar, Hired, 101), CONVERT(varchar(8), Hired, 112), CONVERT(varchar, Hired, 120) "
           "FROM Emp WHERE Id = 1",
           {"01/31/2024\t20240131\t2024-01-31 00:00:00"});
    Expect("SELECT Code FROM Emp WHERE Hired >= '2/1/2024' AND Hired < DATEADD(day, 1, '2024-02-15')", {"b2 "});
    Expect("SELECT DATEDIFF(day, MIN(Hired), MAX(Hired)), YEAR(MAX(Hired)) FROM Emp", {"15\t2024"});
}

TEST_F(PgInterpreterTest, GetDateIsTheLocalTimeOfDay) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S.000", &local);
    for (auto& [name, conn] : conns_) {
        SCOPED_TRACE(name);
        BatchResult r = conn->Execute("SELECT ABS(DATEDIFF(second, ?, GETDATE()))", {Value::Date(text)});
        ASSERT_EQ(Rows(r).size(), 1u);
        EXPECT_LT(std::stoi(Rows(r)[0]), 120);
    }
}

TEST_F(PgInterpreterTest, IdentityValuesFollowExplicitOnes) {
    Expect("INSERT INTO Emp (Code) VALUES ('C3')\nSELECT @@IDENTITY, SCOPE_IDENTITY()", {"3\t3"});
    Expect("SET IDENTITY_INSERT Emp ON\nINSERT INTO Emp (Id, Code) VALUES (10, 'X')\nSET IDENTITY_INSERT Emp OFF\n"
           "INSERT INTO Emp (Code) VALUES ('Y')\nSELECT Id FROM Emp WHERE Code = 'y'",
           {"11"});
}

TEST_F(PgInterpreterTest, AFailingStatementUndoesOnlyItself) {
    Expect("BEGIN TRAN\nINSERT INTO Emp (Code) VALUES ('D4')\n"
           "BEGIN TRY INSERT INTO Emp (Code) VALUES ('A1') END TRY BEGIN CATCH SELECT ERROR_NUMBER() END CATCH\n"
           "COMMIT\nSELECT COUNT(*) FROM Emp WHERE Code = 'd4'",
           {"2627", "1"});
}

// A transaction the caller's T-SQL opened (BEGIN TRAN as a batch of its own, as a script or a
// hook runs its statements one call each) goes on past a failing statement on both back ends:
// the duplicate key (Msg 2627) undoes only its own insert, the next statements of the same
// transaction run and the COMMIT keeps them, as on SQL Server. The same through the
// connection's own BeginTransaction, and after an update that breaks a key and a conversion that
// fails.
TEST_F(PgInterpreterTest, AUserTransactionGoesOnPastAFailingStatement) {
    struct Case {
        const char* what;
        const char* failing;
        int number;
    } const cases[] = {
        {"a duplicate key", "INSERT INTO Emp (Code) VALUES ('A1')", 2627},
        {"an update that breaks a key", "UPDATE Emp SET Code = 'B2' WHERE Code = 'A1'", 2627},
        {"a failing conversion", "INSERT INTO Emp (Code, Rate) VALUES ('X1', CONVERT(decimal(9,2), 'abc'))", 8114},
    };
    for (auto& [name, conn] : conns_) {
        for (const Case& c : cases) {
            for (bool viaText : {true, false}) {
                SCOPED_TRACE(name + ": " + c.what + (viaText ? " (BEGIN TRAN)" : " (BeginTransaction)"));
                conn->Execute("DELETE FROM Emp WHERE Code IN ('C3', 'D4', 'X1')");
                if (viaText)
                    conn->Execute("BEGIN TRAN");
                else
                    conn->BeginTransaction();
                conn->Execute("INSERT INTO Emp (Code) VALUES ('C3')");
                const int number = ErrorOf([&] { conn->Execute(c.failing); });
                EXPECT_TRUE(number == c.number || (c.number == 8114 && number == 245)) << number;
                EXPECT_EQ(conn->TransactionCount(), 1);
                try {
                    conn->Execute("INSERT INTO Emp (Code) VALUES ('D4')");
                    EXPECT_EQ(Rows(conn->Execute("SELECT COUNT(*) FROM Emp WHERE Code IN ('C3', 'D4')")),
                              std::vector<std::string>{"2"});
                    if (viaText)
                        conn->Execute("COMMIT TRAN");
                    else
                        conn->Commit();
                } catch (const Error& e) {
                    ADD_FAILURE() << "Msg " << e.number << ": " << e.what();
                    if (conn->TransactionCount() > 0) conn->Rollback();
                }
                EXPECT_EQ(Rows(conn->Execute("SELECT Code FROM Emp ORDER BY Code")),
                          (std::vector<std::string>{"A1", "b2 ", "C3", "D4"}));
            }
        }
    }
}

// Inside a transaction a server back end sends a call's writes without waiting for each reply
// (only where nothing reads their result before the call ends); each rule below holds as on a
// file. A batch reads its own writes, @@ROWCOUNT and SCOPE_IDENTITY() answer the writes before
// them, and a call returns the rows its last write changed. A failing write ends its batch with
// its own error (the first failure, not a later statement's), undoes only itself, and nothing
// after it runs, not even a TRY block that follows it; the caller's transaction goes on. A run
// of statements (ExecuteStatements) that fails takes back all of its own rows and only those.
TEST_F(PgInterpreterTest, WritesAnsweredLaterKeepEveryRule) {
    for (auto& [name, conn] : conns_) {
        SCOPED_TRACE(name);
        auto count = [&](const std::string& where) {
            return Rows(conn->Execute("SELECT COUNT(*) FROM Emp WHERE " + where)).at(0);
        };
        conn->BeginTransaction();
        EXPECT_EQ(Rows(conn->Execute("INSERT INTO Emp (Code) VALUES ('C1')\nINSERT INTO Emp (Code) VALUES ('C2')\n"
                                     "UPDATE Emp SET Name = 'c' WHERE Code LIKE 'c%'\nSELECT @@ROWCOUNT\n"
                                     "INSERT INTO Emp (Code) VALUES ('C3')\nSELECT SCOPE_IDENTITY(), @@TRANCOUNT\n"
                                     "SELECT COUNT(*) FROM Emp WHERE Name = 'c'")),
                  (std::vector<std::string>{"2", "5\t1", "2"}));
        EXPECT_EQ(conn->Execute("UPDATE Emp SET Rate = 1 WHERE Code LIKE 'c%'").rowsAffected, 3);
        EXPECT_EQ(conn->Execute("DELETE FROM Emp WHERE Code = 'C3'\nINSERT INTO Emp (Code) VALUES ('C4')").rowsAffected,
                  1);

        // the first failure is the batch's; nothing after it runs; the caller's work stays
        EXPECT_EQ(ErrorOf([&] {
                      conn->Execute("INSERT INTO Emp (Code) VALUES ('D1')\nINSERT INTO Emp (Code) VALUES ('A1')\n"
                                    "INSERT INTO Emp (Code) VALUES ('D2')\n"
                                    "INSERT INTO Emp (Code) VALUES ('far too long')");
                  }),
                  2627);
        EXPECT_EQ(ErrorOf([&] {
                      conn->Execute("INSERT INTO Emp (Code) VALUES ('b2')\n"
                                    "BEGIN TRY INSERT INTO Emp (Code) VALUES ('D3') END TRY "
                                    "BEGIN CATCH SELECT 'caught' END CATCH");
                  }),
                  2627);
        EXPECT_EQ(conn->TransactionCount(), 1);
        EXPECT_EQ(count("Code LIKE 'd%'"), "1");  // D1 only
        EXPECT_EQ(count("Code LIKE 'c%'"), "3");

        // a run of statements that fails takes back its own rows only
        EXPECT_EQ(ErrorOf([&] {
                      conn->ExecuteStatements(
                          {{"INSERT INTO Emp (Code) VALUES (?)", {Value::Text("E1")}},
                           {"UPDATE Emp SET Name = ? WHERE Code = ?", {Value::Text("e"), Value::Text("C1")}},
                           {"INSERT INTO Emp (Code) VALUES (?)", {Value::Text("a1 ")}},
                           {"INSERT INTO Emp (Code) VALUES (?)", {Value::Text("E2")}}});
                  }),
                  2627);
        EXPECT_EQ(count("Code LIKE 'e%' OR Name = 'e'"), "0");
        const BatchResult run = conn->ExecuteStatements(
            {{"INSERT INTO Emp (Code) VALUES (?)", {Value::Text("E3")}},
             {"UPDATE Emp SET Name = ? WHERE Code LIKE ?", {Value::Text("e"), Value::Text("c%")}}});
        EXPECT_EQ(run.rowsAffected, 3);
        conn->Commit();
        EXPECT_EQ(count("Name = 'e' OR Code IN ('E3', 'D1')"), "5");
        EXPECT_EQ(count("1 = 1"), "7");
    }
}

// A caller that reads nothing of its writes' results (UnreadWrites): inside its transaction a
// server answers them with the caller's next call that waits, which sees them. One that failed
// reaches the caller there at the latest, as its own Msg number and text, and the transaction
// cannot commit any more (its commit fails with that error; nothing of it is stored): the calls
// after it were told they had succeeded. On a file each call still answers at once.
TEST_F(PgInterpreterTest, UnreadWritesAreAnsweredByTheNextCallThatWaits) {
    for (auto& [name, conn] : conns_) {
        SCOPED_TRACE(name);
        const bool server = name == "PostgreSQL";
        conn->BeginTransaction();
        {
            vosk::sql::UnreadWrites unread(conn.get());
            const BatchResult run = conn->ExecuteStatements({{"INSERT INTO Emp (Code) VALUES (?)", {Value::Text("F1")}},
                                                             {"INSERT INTO Emp (Code) VALUES (?)", {Value::Text("F2")}}});
            EXPECT_EQ(run.rowsAffected, server ? -1 : 1);
            conn->Execute("UPDATE Emp SET Name = 'f' WHERE Code LIKE 'f%'");
        }
        EXPECT_EQ(Rows(conn->Execute("SELECT COUNT(*) FROM Emp WHERE Name = 'f'")), std::vector<std::string>{"2"});
        conn->Commit();

        conn->BeginTransaction();
        int heard = 0;
        {
            vosk::sql::UnreadWrites unread(conn.get());
            heard = ErrorOf([&] { conn->Execute("INSERT INTO Emp (Code) VALUES ('G1')"); });
            if (!heard) heard = ErrorOf([&] { conn->Execute("INSERT INTO Emp (Code) VALUES ('f1')"); });
            if (!heard) heard = ErrorOf([&] { conn->Execute("INSERT INTO Emp (Code) VALUES ('G2')"); });
        }
        if (!heard) heard = ErrorOf([&] { conn->Execute("SELECT COUNT(*) FROM Emp"); });
        EXPECT_EQ(heard, 2627);
        if (server) {
            EXPECT_EQ(ErrorOf([&] { conn->Commit(); }), 2627);
            EXPECT_EQ(conn->TransactionCount(), 1);
        }
        conn->Rollback();
        EXPECT_EQ(Rows(conn->Execute("SELECT COUNT(*) FROM Emp WHERE Code LIKE 'g%'")), std::vector<std::string>{"0"});
    }
}

// A caller whose writes go unread ends its transaction on any failure, so on a server its
// writes go without a savepoint each: a failure, even one heard within the same call, dooms the
// transaction (its commit fails with it, nothing of it is stored), where a caller reading its
// replies has the failed statement undone alone and goes on. On a file the call fails as usual.
TEST_F(PgInterpreterTest, AnUnreadWriteThatFailsWithinItsCallDoomsTheTransaction) {
    for (auto& [name, conn] : conns_) {
        SCOPED_TRACE(name);
        const bool server = name == "PostgreSQL";
        for (const bool unread : {false, true}) {
            SCOPED_TRACE(unread ? "unread" : "read");
            conn->BeginTransaction();
            conn->Execute("INSERT INTO Emp (Code) VALUES ('H1')");
            int heard = 0;
            {
                std::optional<vosk::sql::UnreadWrites> guard;
                if (unread) guard.emplace(conn.get());
                try {
                    conn->ExecuteStatements({{"INSERT INTO Emp (Code) VALUES (?)", {Value::Text("H2")}},
                                             {"INSERT INTO Emp (Code) VALUES (?)", {Value::Text("a1 ")}},
                                             {"SELECT COUNT(*) FROM Emp", {}}});
                } catch (const Error& e) {
                    heard = e.number;
                }
            }
            EXPECT_EQ(heard, 2627);
            int committed = 0;
            try {
                conn->Commit();
            } catch (const Error& e) {
                committed = e.number;
            }
            const bool doomed = server && unread;
            EXPECT_EQ(committed, doomed ? 2627 : 0);
            if (doomed) conn->Rollback();
            EXPECT_EQ(Rows(conn->Execute("SELECT COUNT(*) FROM Emp WHERE Code LIKE 'h%'")),
                      std::vector<std::string>{doomed ? "0" : "1"});
            conn->Execute("DELETE FROM Emp WHERE Code LIKE 'h%'");
        }
    }
}

// A caller that needs its unread update to find its row (a record's save) says so for the call
// (RequireChangedRows), and a server checks it as the update runs: an update that found no row
// fails the transaction with the caller's error, heard by the next call that waits or by the
// commit, which stores nothing; one that found its row commits. On a file the caller reads the
// count at once. Either way the connection's changes move within the call that wrote, so a cache
// above does not take a reply read later for another writer's change.
TEST_F(PgInterpreterTest, AnUnreadUpdateThatMustFindItsRowFailsTheTransactionWhenItFindsNone) {
    const Error gone(50000, "42000", "The record to update no longer exists (Emp).");
    for (auto& [name, conn] : conns_) {
        SCOPED_TRACE(name);
        const bool server = name == "PostgreSQL";
        // the record's save: the update, its count checked now or when its reply arrives
        auto save = [&](const char* code, const char* pay) {
            const std::uint64_t before = conn->ChangesMade();
            vosk::sql::RequireChangedRows found(conn.get(), gone);
            const BatchResult r = conn->ExecuteStatements(
                {{"INSERT INTO Emp (Code) SELECT 'X' + ? WHERE 1 = 0", {Value::Text(code)}},
                 {"UPDATE Emp SET Pay = ? WHERE Code = ?", {Value::Text(pay), Value::Text(code)}}});
            if (r.rowsAffected != 0) {
                EXPECT_GT(conn->ChangesMade(), before);
            }
            return r.rowsAffected;
        };
        auto failure = [&](auto&& f) -> std::string {
            try {
                f();
            } catch (const Error& e) {
                return std::to_string(e.number) + " " + e.what();
            }
            return "";
        };
        const std::string expected = "50000 The record to update no longer exists (Emp).";
        struct Case {
            const char* what;
            bool readFirst;  // a read follows the writes before the commit
        };
        for (const Case& c : {Case{"heard at the commit", false}, Case{"heard by the next read", true}}) {
            SCOPED_TRACE(c.what);
            conn->BeginTransaction();
            {
                vosk::sql::UnreadWrites unread(conn.get());
                save("A1", "10");  // (the first write of a session's first transaction waits)
                EXPECT_EQ(save("Z9", "11"), server ? -1 : 0);
                save("B2", "12");
            }
            if (server) {
                if (c.readFirst) {
                    EXPECT_EQ(failure([&] { conn->Execute("SELECT COUNT(*) FROM Emp"); }), expected);
                }
                EXPECT_EQ(failure([&] { conn->Commit(); }), expected);
                EXPECT_EQ(conn->TransactionCount(), 1);
            }
            conn->Rollback();
            EXPECT_EQ(Rows(conn->Execute("SELECT COUNT(*) FROM Emp WHERE Pay IN (10, 11, 12)")),
                      std::vector<std::string>{"0"});
        }
        conn->BeginTransaction();
        {
            vosk::sql::UnreadWrites unread(conn.get());
            save("A1", "10");
            save("b2", "12");
        }
        EXPECT_EQ(failure([&] { conn->Commit(); }), "");
        EXPECT_EQ(Rows(conn->Execute("SELECT COUNT(*) FROM Emp WHERE Pay IN (10, 12)")), std::vector<std::string>{"2"});
    }
}

TEST_F(PgInterpreterTest, JoinsTempTablesAndRecursiveQueries) {
    Expect("CREATE TABLE #gone (code varchar(10))\nINSERT INTO #gone VALUES ('B2')\n"
           "DELETE e FROM Emp e INNER JOIN #gone g ON g.code = e.Code\nSELECT Code FROM Emp\nDROP TABLE #gone",
           {"A1"});
    Expect("DECLARE @t TABLE (k int, v varchar(5))\nINSERT INTO @t VALUES (1, 'a'), (2, 'b')\n"
           "UPDATE Emp SET Name = t.v FROM Emp INNER JOIN @t t ON t.k = Emp.Id\nSELECT TOP 1 Name FROM Emp ORDER BY Id",
           {"a"});
    Expect("WITH n (k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 5) SELECT SUM(k), COUNT(*) FROM n",
           {"15\t5"});
    Expect("SELECT COUNT(*) FROM sysobjects WHERE name = 'emp' AND xtype = 'U'", {"1"});
}

// A table that outgrew the rows its statistics were made from gets them made afresh, so the
// planner counts its rows; one whose rows were changed in place, all of them, and a few added,
// keeps them; a name that is no table is passed over. The rows the calling session wrote just
// before count, though the server has not yet taken them into its shared counts. A database file
// keeps no statistics: the call does nothing there.
TEST_F(PgInterpreterTest, TablesFilledSinceTheirLastAnalysisAreAnalyzedOnTheServer) {
    const std::string digits = "(VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9))";
    const std::string thousand = digits + " AS a (k) CROSS JOIN " + digits + " AS b (k) CROSS JOIN " + digits + " AS c (k)";
    for (auto& [name, conn] : conns_)
        conn->Execute("IF OBJECT_ID('Filled') IS NOT NULL DROP TABLE Filled\n"
                      "IF OBJECT_ID('Settled') IS NOT NULL DROP TABLE Settled\n"
                      "CREATE TABLE Filled (id int, code varchar(10))\n"
                      "CREATE TABLE Settled (id int, code varchar(10))\n"
                      "INSERT INTO Filled VALUES (0, 'a')\n"
                      "INSERT INTO Settled SELECT a.k * 100 + b.k * 10 + c.k, 'b' FROM " + thousand);
    auto admin = pgtest::Open();
    admin->Run("ANALYZE filled");
    admin->Run("ANALYZE settled");
    auto rowsTaken = [&](const char* table) {
        return admin->Run("SELECT reltuples::int FROM pg_class WHERE relname = $1", {Value::Text(table)})
            .rows.at(0)
            .at(0)
            .AsInteger();
    };
    ASSERT_EQ(rowsTaken("filled"), 1);
    ASSERT_EQ(rowsTaken("settled"), 1000);
    for (auto& [name, conn] : conns_) {
        SCOPED_TRACE(name);
        conn->Execute("INSERT INTO Filled SELECT 1 + a.k * 100 + b.k * 10 + c.k, 'a' FROM " + thousand +
                      " WHERE a.k * 100 + b.k * 10 + c.k < 999\n"
                      "INSERT INTO Settled SELECT k, 'b' FROM " + digits + " AS d (k)\n"
                      "UPDATE Settled SET code = 'c'");
        EXPECT_EQ(ErrorOf([&] { conn->Execute("EXEC dbo.UpdateStaleStatistics 'Filled, dbo.Settled; NoSuchTable'"); }), 0);
        EXPECT_EQ(Rows(conn->Execute("SELECT COUNT(*) FROM Filled")), std::vector<std::string>{"1000"});
    }
    EXPECT_EQ(rowsTaken("filled"), 1000);
    EXPECT_EQ(rowsTaken("settled"), 1000);
    for (auto& [name, conn] : conns_) conn->Execute("DROP TABLE Filled\nDROP TABLE Settled");
}

}  // namespace

// The server ends a connection in the middle of the caller's transaction: the caller hears of
// it (10054 naming the data source) from that statement on, its commit included, so nothing of
// the transaction is half written; once rolled back, the connection is used again as before.
// Outside a transaction the batch that meets the loss fails whole and the next one reconnects.
// A connection keeps its procedures parsed across other connections' commits and reads one again
// when its text changed: at once for a change made by a connection of this process, once its
// notice arrives for one of another process (here a plain session that changes the stored text
// and sends the notice, as another process's connection does). A procedure made elsewhere after
// a call found none is found.
TEST(PgStoredObjects, AChangedProcedureIsReadAgainAndOtherCommitsKeepItParsed) {
    auto open = [] {
        return vosk::sql::detail::OpenInterpreter(vosk::sql::detail::OpenPgBackend(pgtest::TestTarget()), "pg");
    };
    auto a = open(), b = open();
    auto answer = [&] { return Rows(a->Execute("EXEC ObjectsAnswer")); };
    b->Execute("IF OBJECT_ID('ObjectsAnswer') IS NOT NULL DROP PROCEDURE ObjectsAnswer");
    b->Execute("IF OBJECT_ID('ObjectsLater') IS NOT NULL DROP PROCEDURE ObjectsLater");
    EXPECT_THROW(a->Execute("EXEC ObjectsLater"), Error);
    b->Execute("CREATE PROCEDURE ObjectsLater AS SELECT 'later'");
    EXPECT_EQ(Rows(a->Execute("EXEC ObjectsLater")), std::vector<std::string>{"later"});

    b->Execute("CREATE PROCEDURE ObjectsAnswer AS SELECT 1");
    EXPECT_EQ(answer(), std::vector<std::string>{"1"});
    usleep(300000);  // the notices of b's changes reach a (each reads the texts again once)
    EXPECT_EQ(answer(), std::vector<std::string>{"1"});
    b->Execute("IF OBJECT_ID('ObjectsRows') IS NOT NULL DROP TABLE ObjectsRows\nCREATE TABLE ObjectsRows (k int)");
    // a text changed behind the layer's back, without a notice, then other commits: the
    // parsed procedure stands
    auto raw = pgtest::Open();
    raw->Run("UPDATE vosk_procedures SET source = replace(source, 'SELECT 1', 'SELECT 9') WHERE name = 'objectsanswer'");
    b->Execute("INSERT INTO ObjectsRows VALUES (1)");
    EXPECT_EQ(answer(), std::vector<std::string>{"1"});
    b->Execute("DROP PROCEDURE ObjectsAnswer");
    b->Execute("CREATE PROCEDURE ObjectsAnswer AS SELECT 2");
    EXPECT_EQ(answer(), std::vector<std::string>{"2"});

    // another process: its text stored and its notice sent; the answer moves once the notice is here
    raw->Run("UPDATE vosk_procedures SET source = replace(source, 'SELECT 2', 'SELECT 3') WHERE name = 'objectsanswer'");
    raw->Run("NOTIFY vosk_procedures");
    std::vector<std::string> seen = answer();
    for (int i = 0; i < 500 && seen != std::vector<std::string>{"3"}; ++i) {
        usleep(10000);
        seen = answer();
    }
    EXPECT_EQ(seen, std::vector<std::string>{"3"});
    b->Execute("DROP PROCEDURE ObjectsAnswer\nDROP PROCEDURE ObjectsLater\nDROP TABLE ObjectsRows");
    EXPECT_THROW(answer(), Error);
}

TEST(PgLostConnection, TheCallerSeesTheErrorNothingIsHalfWrittenAndTheNextUseWorks) {
    auto conn = vosk::sql::detail::OpenInterpreter(vosk::sql::detail::OpenPgBackend(pgtest::TestTarget()), "pg");
    auto killer = pgtest::Open();
    conn->Execute("IF OBJECT_ID('LostRows') IS NOT NULL DROP TABLE LostRows\n"
                  "CREATE TABLE LostRows (k int PRIMARY KEY, v varchar(10))");
    // the session holding a lock on the table (inside a transaction) or, outside one, every
    // other session of the database
    auto kill = [&](bool inTransaction) {
        const std::string others =
            inTransaction ? "SELECT DISTINCT l.pid FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                            "WHERE c.relname = 'lostrows' AND l.pid <> pg_backend_pid()"
                          : "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
                            "pid <> pg_backend_pid() AND backend_type = 'client backend'";
        const auto r = killer->Run("SELECT pg_terminate_backend(pid, 10000) FROM (" + others + ") o");
        ASSERT_EQ(r.rows.size(), 1u);
    };
    auto errorOf = [&](auto&& f) {
        try {
            f();
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(pgtest::TestTarget().Describe()), std::string::npos) << e.what();
            return e.number;
        }
        return 0;
    };
    auto stored = [&] { return killer->Run("SELECT count(*) FROM lostrows").rows.at(0).at(0).AsInteger(); };

    conn->BeginTransaction();
    conn->Execute("INSERT INTO LostRows VALUES (1, 'one')");
    kill(true);
    EXPECT_EQ(errorOf([&] { conn->Execute("INSERT INTO LostRows VALUES (2, 'two')"); }), 10054);
    // the rest of the transaction does not run on its own, nor does its commit read as done
    EXPECT_EQ(errorOf([&] { conn->Execute("INSERT INTO LostRows VALUES (3, 'three')"); }), 10054);
    EXPECT_EQ(errorOf([&] { conn->Commit(); }), 10054);
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(conn->TransactionCount(), 1);
    conn->Rollback();
    EXPECT_EQ(conn->TransactionCount(), 0);
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(Rows(conn->Execute("INSERT INTO LostRows VALUES (4, 'four')\nSELECT COUNT(*) FROM LostRows")),
              std::vector<std::string>{"1"});

    kill(false);
    EXPECT_EQ(errorOf([&] {
                  conn->Execute("BEGIN TRAN\nINSERT INTO LostRows VALUES (5, 'five')\n"
                                "INSERT INTO LostRows VALUES (6, 'six')\nCOMMIT TRAN");
              }),
              10054);
    EXPECT_EQ(conn->TransactionCount(), 0);
    EXPECT_EQ(stored(), 1);
    conn->Execute("BEGIN TRAN\nINSERT INTO LostRows VALUES (5, 'five')\nINSERT INTO LostRows VALUES (6, 'six')\n"
                  "COMMIT TRAN");
    EXPECT_EQ(Rows(conn->Execute("SELECT v FROM LostRows ORDER BY k")),
              (std::vector<std::string>{"four", "five", "six"}));
}
