// Rows read one at a time (Connection::Query): a batch of one query streams from the engine,
// any other batch is run whole and read from memory. These tests hold the stream to what the
// whole result gives, and check what happens around an open stream: closing it early, a
// failure met while stepping, the same connection changing the rows being read, rolling back,
// running other queries and streams, and closing the connection under it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/sql/sql.h"

namespace {

namespace fs = std::filesystem;
using vosk::sql::Value;

class RowStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vosk-sql-stream-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "s.db").string();
        vosk::sql::CreateEmptyDatabase(path_);
        conn_ = vosk::sql::Connect("Driver=SQLite;Database=" + path_);
        // d is 0 on row 3 only: 12 / d fails there (divide by zero) while rows 1 and 2 read.
        conn_->Execute(
            "CREATE TABLE Pay (k int PRIMARY KEY, name varchar(20), amount money, checkDate datetime, d int)\n"
            "INSERT INTO Pay VALUES (1, 'one', 1.5, '01/01/2024', 1)\n"
            "INSERT INTO Pay VALUES (2, 'two', 2.25, '01/02/2024', 2)\n"
            "INSERT INTO Pay VALUES (3, 'three', 3, '01/03/2024', 0)\n"
            "INSERT INTO Pay VALUES (4, 'four', 4, NULL, 4)\n"
            "CREATE TABLE Log (n int)");
    }
    void TearDown() override {
        conn_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    static std::string Line(const std::vector<Value>& row) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].AsText();
        return line;
    }
    // Every row of every result set of a stream, a "--" line between sets.
    static std::vector<std::string> Drain(vosk::sql::RowStream& s) {
        std::vector<std::string> out;
        do {
            if (!out.empty()) out.push_back("--");
            while (s.Next()) out.push_back(Line(s.Row()));
        } while (s.NextResultSet());
        return out;
    }
    // The same, from the whole result of Execute.
    static std::vector<std::string> Whole(const vosk::sql::BatchResult& r) {
        std::vector<std::string> out;
        for (const auto& set : r.resultSets) {
            if (!out.empty()) out.push_back("--");
            for (const auto& row : set.rows) out.push_back(Line(row));
        }
        return out;
    }
    // Reads `n` rows and answers them.
    static std::vector<std::string> Take(vosk::sql::RowStream& s, int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n && s.Next(); ++i) out.push_back(Line(s.Row()));
        return out;
    }
    static int ErrorNumber(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const vosk::sql::Error& e) {
            return e.number;
        }
        return 0;
    }

    fs::path dir_;
    std::string path_;
    std::unique_ptr<vosk::sql::Connection> conn_;
};

TEST_F(RowStreamTest, GivesWhatTheWholeResultGives) {
    conn_->Execute(
        "CREATE PROCEDURE TwoSets @k int AS BEGIN SELECT name FROM Pay WHERE k <= @k ORDER BY k; "
        "SELECT COUNT(*) AS n FROM Pay; RETURN 7 END");
    struct Case {
        const char* batch;
        std::vector<Value> params;
    };
    const Case cases[] = {
        {"SELECT k, name, amount, checkDate FROM Pay ORDER BY k", {}},
        {"SELECT * FROM Pay WHERE k > 1 ORDER BY k DESC", {}},
        {"SELECT name FROM Pay WHERE k = 2", {}},  // one of a shape, then another of it
        {"SELECT name FROM Pay WHERE k = 4", {}},
        {"SELECT name, amount FROM Pay WHERE k >= ? AND name <> ? ORDER BY k", {Value::Integer(2), Value::Text("x")}},
        {"SELECT name FROM Pay WHERE checkDate >= '1/2/2024' ORDER BY 1", {}},
        {"SELECT name FROM Pay WHERE 1 = 0", {}},
        {"DECLARE @n int SET @n = 2 SELECT k FROM Pay WHERE k <= @n ORDER BY k SELECT @n AS n", {}},
        {"{? = call TwoSets(3)}", {}},
        {"UPDATE Log SET n = 1", {}},
        {"SELECT k FROM Pay WHERE k = 1\nGO\nSELECT k FROM Pay WHERE k = 2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch);
        auto whole = conn_->Execute(c.batch, c.params);
        auto stream = conn_->Query(c.batch, c.params);
        std::size_t columns = whole.resultSets.empty() ? 0 : whole.resultSets[0].columns.size();
        ASSERT_EQ(stream->Columns().size(), columns);
        for (std::size_t i = 0; i < columns; ++i) {
            EXPECT_EQ(stream->Columns()[i].name, whole.resultSets[0].columns[i].name);
            EXPECT_EQ(stream->Columns()[i].type, whole.resultSets[0].columns[i].type);
        }
        EXPECT_EQ(stream->ReturnValue(), whole.returnValue);
        EXPECT_EQ(Drain(*stream), Whole(whole));
        // kinds too: dates stay dates, money reads as a number
        if (std::string(c.batch).rfind("SELECT k, name, amount, checkDate", 0) == 0) {
            auto again = conn_->Query(c.batch);
            ASSERT_TRUE(again->Next());
            EXPECT_EQ(again->Row()[2].kind(), Value::Kind::Double);
            EXPECT_EQ(again->Row()[3].kind(), Value::Kind::Date);
        }
    }
    // Errors found before the first row are thrown by Query itself.
    EXPECT_EQ(ErrorNumber([&] { conn_->Query("SELECT nope FROM Pay"); }), 207);
    EXPECT_EQ(ErrorNumber([&] { conn_->Query("SELECT * FROM NoTable"); }), 208);
    EXPECT_EQ(ErrorNumber([&] { conn_->Query("SELECT k FROM Pay WHERE k = ?"); }), 7);
    EXPECT_EQ(ErrorNumber([&] { conn_->Query("SELECT k FROM Pay WHERE checkDate = 'no date'"); }), 241);
}

TEST_F(RowStreamTest, ClosedEarlyGivesItsStatementBack) {
    const char* sql = "SELECT k FROM Pay ORDER BY k";
    {
        auto s = conn_->Query(sql);
        EXPECT_EQ(Take(*s, 1), std::vector<std::string>{"1"});
        s->Close();
        EXPECT_FALSE(s->Next());
        EXPECT_FALSE(s->Rewind());  // closed: nothing runs again
    }
    {
        auto s = conn_->Query(sql);
        EXPECT_EQ(Take(*s, 2), (std::vector<std::string>{"1", "2"}));
    }  // dropped without Close
    // The statement runs again from the start, and the table takes schema changes (a statement
    // left stepping would hold it: "database table is locked").
    auto s = conn_->Query(sql);
    EXPECT_EQ(Drain(*s), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(Whole(conn_->Execute("SELECT @@ROWCOUNT AS n")), std::vector<std::string>{"4"});
    conn_->Execute("DROP TABLE Log");
}

// The connection keeps its prepared statements for a few thousand texts, then starts afresh.
// Statements run before, an open stream and a WHILE loop's condition all go on across that.
// A stream keeps the values it was opened with: the caller's parameters may be gone, and two
// streams of one text with different values each read their own rows, rewound too.
TEST_F(RowStreamTest, KeepsItsOwnValuesAfterTheCallersAreGone) {
    const std::string sql = "SELECT k FROM Pay WHERE name <> ? AND name <> ? ORDER BY k";
    std::unique_ptr<vosk::sql::RowStream> a, b;
    {
        // texts longer than a string keeps in place, so that freeing them frees memory
        std::vector<Value> first = {Value::Text("one" + std::string(40, ' ')), Value::Text("three" + std::string(40, ' '))};
        std::vector<Value> second = {Value::Text("TWO" + std::string(40, ' ')), Value::Text("four" + std::string(40, ' '))};
        a = conn_->Query(sql, first);
        b = conn_->Query(sql, second);
    }
    std::vector<std::string> filler(64, std::string(45, 'x'));  // takes the freed memory
    EXPECT_EQ(Take(*a, 1), std::vector<std::string>{"2"});
    EXPECT_EQ(Drain(*b), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Drain(*a), std::vector<std::string>{"4"});
    ASSERT_TRUE(a->Rewind());
    ASSERT_TRUE(b->Rewind());
    EXPECT_EQ(Drain(*a), (std::vector<std::string>{"2", "4"}));
    EXPECT_EQ(Drain(*b), (std::vector<std::string>{"1", "3"}));
}

TEST_F(RowStreamTest, StatementsGoOnAfterTheStatementCacheStartsAfresh) {
    const char* sql = "SELECT k FROM Pay ORDER BY k";
    EXPECT_EQ(Whole(conn_->Execute(sql)), (std::vector<std::string>{"1", "2", "3", "4"}));
    auto open = conn_->Query(sql);
    EXPECT_EQ(Take(*open, 1), std::vector<std::string>{"1"});
    // one-off texts, each a statement of its own (a name in the text, not a literal)
    for (int i = 0; i < 2100; ++i)
        conn_->Execute("SELECT k AS c" + std::to_string(i) + " FROM Pay WHERE k = 1");
    EXPECT_EQ(Drain(*open), (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_TRUE(open->Rewind());
    EXPECT_EQ(Drain(*open), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(Whole(conn_->Execute(sql)), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(Whole(conn_->Execute("DECLARE @i int = 0 WHILE @i < 3 SET @i = @i + 1 SELECT @i AS i")),
              std::vector<std::string>{"3"});
}

TEST_F(RowStreamTest, AFailureMidStreamEndsItThereAndLeavesTheCallersTransaction) {
    const char* sql = "SELECT k, 12 / d AS q FROM Pay ORDER BY k";
    conn_->BeginTransaction();
    conn_->Execute("INSERT INTO Log VALUES (1)");
    auto s = conn_->Query(sql);
    EXPECT_EQ(Take(*s, 2), (std::vector<std::string>{"1|12", "2|6"}));
    EXPECT_EQ(ErrorNumber([&] { s->Next(); }), 8134);
    EXPECT_FALSE(s->Next());
    // The caller's transaction is still open with its work; the connection goes on.
    EXPECT_EQ(conn_->TransactionCount(), 1);
    conn_->Execute("INSERT INTO Log VALUES (2)");
    conn_->Commit();
    EXPECT_EQ(Whole(conn_->Execute("SELECT n FROM Log ORDER BY n")), (std::vector<std::string>{"1", "2"}));

    // Read ahead because the connection changed the database: the failure still comes at the
    // row where it lies, after the rows before it.
    s = conn_->Query(sql);
    EXPECT_EQ(Take(*s, 1), std::vector<std::string>{"1|12"});
    conn_->Execute("INSERT INTO Log VALUES (3)");
    EXPECT_EQ(Take(*s, 1), std::vector<std::string>{"2|6"});
    EXPECT_EQ(ErrorNumber([&] { s->Next(); }), 8134);
    EXPECT_FALSE(s->Next());
    // Run again, it fails again at the same row.
    ASSERT_TRUE(s->Rewind());
    EXPECT_EQ(Take(*s, 2), (std::vector<std::string>{"1|12", "2|6"}));
    EXPECT_EQ(ErrorNumber([&] { s->Next(); }), 8134);
}

TEST_F(RowStreamTest, ChangesWhileReadingLeaveTheRowsAsTheyStoodAtOpening) {
    // Each row read inserts a later row into the table being read, and renames the rows: the
    // stream gives the four rows as they were, once each, and ends.
    auto s = conn_->Query("SELECT k, name FROM Pay ORDER BY k");
    std::vector<std::string> seen;
    while (s->Next()) {
        seen.push_back(Line(s->Row()));
        std::int64_t k = s->Row()[0].AsInteger();
        conn_->Execute("INSERT INTO Pay (k, name) VALUES (?, 'new')", {Value::Integer(k + 100)});
        conn_->Execute("UPDATE Pay SET name = 'renamed'");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1|one", "2|two", "3|three", "4|four"}));
    EXPECT_EQ(Whole(conn_->Execute("SELECT COUNT(*) FROM Pay WHERE name = 'renamed'")),
              std::vector<std::string>{"8"});
    // Rewound, the query runs again and sees the table as it is now.
    ASSERT_TRUE(s->Rewind());
    EXPECT_EQ(Drain(*s).size(), 8u);

    // A rollback of the caller's transaction while a stream reads inside it; a table dropped.
    conn_->BeginTransaction();
    conn_->Execute("DELETE FROM Pay WHERE k > 100");
    s = conn_->Query("SELECT k FROM Pay ORDER BY k");
    EXPECT_EQ(Take(*s, 1), std::vector<std::string>{"1"});
    conn_->Rollback();
    EXPECT_EQ(Take(*s, 9), (std::vector<std::string>{"2", "3", "4"}));
    s = conn_->Query("SELECT k FROM Pay WHERE k < 3 ORDER BY k");
    EXPECT_EQ(Take(*s, 1), std::vector<std::string>{"1"});
    conn_->Execute("DROP TABLE Pay");
    EXPECT_EQ(Take(*s, 9), std::vector<std::string>{"2"});
}

TEST_F(RowStreamTest, NestedUseOfTheSameConnection) {
    const char* sql = "SELECT k FROM Pay ORDER BY k";
    // Two streams of one text, read in turn, and the same text run whole between their rows.
    auto a = conn_->Query(sql);
    auto b = conn_->Query(sql);
    std::vector<std::string> turns;
    while (true) {
        bool more = false;
        if (a->Next()) turns.push_back("a" + a->Row()[0].AsText()), more = true;
        if (b->Next()) turns.push_back("b" + b->Row()[0].AsText()), more = true;
        if (!more) break;
        EXPECT_EQ(Whole(conn_->Execute(sql)).size(), 4u);
    }
    EXPECT_EQ(turns, (std::vector<std::string>{"a1", "b1", "a2", "b2", "a3", "b3", "a4", "b4"}));

    // A query per outer row, itself streamed, with a parameter from the outer row.
    auto outer = conn_->Query("SELECT k, name FROM Pay WHERE k <= 3 ORDER BY k");
    std::vector<std::string> pairs;
    while (outer->Next()) {
        std::string name = outer->Row()[1].AsText();
        auto inner = conn_->Query("SELECT name FROM Pay WHERE k > ? ORDER BY k", {outer->Row()[0]});
        while (inner->Next()) pairs.push_back(name + ">" + inner->Row()[0].AsText());
    }
    EXPECT_EQ(pairs, (std::vector<std::string>{"one>two", "one>three", "one>four", "two>three", "two>four",
                                               "three>four"}));

    // A procedure that changes the table, called while a stream of it is open.
    conn_->Execute("CREATE PROCEDURE Bump AS UPDATE Pay SET amount = amount + 1");
    auto s = conn_->Query("SELECT amount FROM Pay ORDER BY k");
    EXPECT_EQ(Take(*s, 1), std::vector<std::string>{"1.5"});
    conn_->Execute("{call Bump}");
    EXPECT_EQ(Take(*s, 3), (std::vector<std::string>{"2.25", "3", "4"}));
}

// A reader keys what it derives from a query's columns on the list kept with the statement:
// the list must be the same object on every run, and a new one (the old one untouched) once the
// table changes shape. Rows taken over leave the stream reading on as before.
TEST_F(RowStreamTest, TakenRowsAndTheColumnListKeptWithTheStatement) {
    const char* sql = "SELECT * FROM Pay WHERE k >= ? ORDER BY k";
    auto first = conn_->Query(sql, {Value::Integer(2)});
    auto kept = first->KeptColumns();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.get(), &first->Columns());
    std::vector<std::string> taken;
    while (first->Next()) {
        taken.push_back(Line(first->TakeRow()));
        if (taken.size() == 1) conn_->Execute("UPDATE Log SET n = 1");  // the rest is read ahead
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"2|two|2.25|2024-01-02 00:00:00.000|2",
                                               "3|three|3|2024-01-03 00:00:00.000|0", "4|four|4||4"}));
    auto second = conn_->Query(sql, {Value::Integer(4)});
    EXPECT_EQ(second->KeptColumns(), kept);
    second->Close();

    conn_->Execute("ALTER TABLE Pay ADD note varchar(10)");
    auto third = conn_->Query(sql, {Value::Integer(4)});
    ASSERT_TRUE(third->KeptColumns());
    EXPECT_NE(third->KeptColumns(), kept);
    EXPECT_EQ(third->Columns().size(), 6u);
    EXPECT_EQ(kept->size(), 5u);
    ASSERT_TRUE(third->Next());
    EXPECT_EQ(Line(third->TakeRow()), "4|four|4||4|");

    // A batch run whole has columns of its own.
    auto whole = conn_->Query("DECLARE @n int SET @n = 1 SELECT k FROM Pay WHERE k = @n");
    EXPECT_FALSE(whole->KeptColumns());
    ASSERT_TRUE(whole->Next());
    EXPECT_EQ(Line(whole->TakeRow()), "1");
}

TEST_F(RowStreamTest, OutlivesItsConnection) {
    auto s = conn_->Query("SELECT k FROM Pay ORDER BY k");
    EXPECT_EQ(Take(*s, 1), std::vector<std::string>{"1"});
    conn_.reset();
    EXPECT_EQ(Take(*s, 9), (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_FALSE(s->Rewind());
    s->Close();
}

}  // namespace
