// The connection's public face: values and their kinds, parameters, procedures and functions
// written in C++, several connections on one file, caching across schema changes, and the
// errors that name what the layer does not cover.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/sql/sql.h"

namespace {

namespace fs = std::filesystem;
using vosk::sql::Value;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vosk-sql-engine-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        target_ = "Driver=SQLite;Database=" + (dir_ / "e.db").string();
        vosk::sql::CreateEmptyDatabase((dir_ / "e.db").string());
        conn_ = vosk::sql::Connect(target_);
    }
    void TearDown() override {
        conn_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The message of the error `sql` raises, "" when it runs.
    std::string ErrorOf(const std::string& sql) {
        try {
            conn_->Execute(sql);
        } catch (const vosk::sql::Error& e) {
            return e.what();
        }
        return "";
    }
    Value One(const std::string& sql, const std::vector<Value>& params = {}) {
        auto r = conn_->Execute(sql, params);
        return r.resultSets.at(0).rows.at(0).at(0);
    }

    fs::path dir_;
    std::string target_;
    std::unique_ptr<vosk::sql::Connection> conn_;
};

TEST_F(EngineTest, ValuesKeepTheirKindsAndDatesComeBackAsDates) {
    conn_->Execute("CREATE TABLE T (d datetime, m money, i int, s varchar(10))");
    conn_->Execute("INSERT INTO T VALUES (?, ?, ?, ?)",
                   {Value::Text("1/31/24"), Value::Double(2.5), Value::Integer(7), Value::Text("x")});
    auto r = conn_->Execute("SELECT d, m, i, s, GETDATE(), CONVERT(datetime, '2024-02-01'), d + 1 FROM T");
    const auto& rs = r.resultSets.at(0);
    EXPECT_EQ(rs.columns[0].type, "datetime");
    EXPECT_EQ(rs.columns[1].type, "money");
    const auto& row = rs.rows.at(0);
    EXPECT_EQ(row[0], Value::Date("2024-01-31 00:00:00.000"));
    EXPECT_DOUBLE_EQ(row[0].AsOleDate(), 45322.0);  // 2024-01-31
    EXPECT_EQ(row[1].kind(), Value::Kind::Double);
    EXPECT_EQ(row[2], Value::Integer(7));
    EXPECT_EQ(row[3], Value::Text("x"));
    EXPECT_EQ(row[4].kind(), Value::Kind::Date);
    EXPECT_EQ(row[5], Value::Date("2024-02-01 00:00:00.000"));
    EXPECT_EQ(row[6], Value::Date("2024-02-01 00:00:00.000"));
    // a date parameter compares as a date with a date column
    EXPECT_EQ(One("SELECT COUNT(*) FROM T WHERE d = ?", {Value::FromOleDate(45322.0)}), Value::Integer(1));
    EXPECT_EQ(One("SELECT COUNT(*) FROM T WHERE d = ?", {Value::Text("01/31/2024")}), Value::Integer(1));
}

TEST_F(EngineTest, DateTextsReadAsSqlServerReadsThem) {
    struct Case {
        const char* text;
        const char* canonical;  // nullptr: not a date
    } cases[] = {
        {"01/31/2024", "2024-01-31 00:00:00.000"},
        {"1/31/24", "2024-01-31 00:00:00.000"},
        {"1/1/49", "2049-01-01 00:00:00.000"},
        {"1/1/50", "1950-01-01 00:00:00.000"},
        {"2024-01-31", "2024-01-31 00:00:00.000"},
        {"20240131", "2024-01-31 00:00:00.000"},
        {"2024-01-31 13:05", "2024-01-31 13:05:00.000"},
        {"2024-01-31T13:05:06.7", "2024-01-31 13:05:06.700"},
        {"Jan 31 2024 1:05PM", "2024-01-31 13:05:00.000"},
        {"12/31/2024 12:00AM", "2024-12-31 00:00:00.000"},
        {"02/30/2024", nullptr},
        {"13/01/2024", nullptr},
        {"hello", nullptr},
        {"", nullptr},
        {"2024-01-31 25:00", nullptr},
    };
    for (const auto& c : cases) {
        auto got = vosk::sql::ParseDateText(c.text);
        if (c.canonical) {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_EQ(*got, c.canonical) << c.text;
        } else {
            EXPECT_FALSE(got.has_value()) << c.text;
        }
    }
    for (double d : {0.0, 45322.5, 36526.25, -1.25})
        EXPECT_NEAR(vosk::sql::CanonicalDateToOle(vosk::sql::OleToCanonicalDate(d)), d, 1e-8) << d;
    EXPECT_EQ(vosk::sql::OleToCanonicalDate(-1.25), "1899-12-29 06:00:00.000");
}

TEST_F(EngineTest, CppProceduresAndFunctionsAnswerByName) {
    vosk::sql::RegisterFunction("dbo.KVT_Twice", [](const std::vector<Value>& a) {
        return a.at(0).IsNull() ? Value::Null() : Value::Integer(a.at(0).AsInteger() * 2);
    });
    vosk::sql::RegisterProcedure("KVT_TipAllocation", [](vosk::sql::ProcedureCall& call) {
        // rows of the procedure come from SQL it runs on the caller's connection
        auto r = call.connection->Execute("SELECT ? + 1", {call.args.at(1)});
        call.resultSets = r.resultSets;
        call.outputs.push_back({2, Value::Text("out")});
        call.returnValue = static_cast<std::int32_t>(call.args.size());
    });
    EXPECT_EQ(One("SELECT dbo.KVT_Twice(21), KVT_TWICE(NULL)"), Value::Integer(42));
    auto r = conn_->Execute("{? = call KVT_TipAllocation('CAL', 1.5, 2, 0)}");
    EXPECT_EQ(r.returnValue, 4);
    EXPECT_DOUBLE_EQ(r.resultSets.at(0).rows.at(0).at(0).AsDouble(), 2.5);
    auto o = conn_->Execute("DECLARE @o varchar(10) EXEC KVT_TipAllocation 'CAL', 1, @o OUTPUT SELECT @o");
    EXPECT_EQ(o.resultSets.back().rows.at(0).at(0), Value::Text("out"));
}

TEST_F(EngineTest, ABatchWithoutTransactionKeepsWhatRanBeforeItsError) {
    conn_->Execute("CREATE TABLE K (k int PRIMARY KEY)");
    EXPECT_NE(ErrorOf("INSERT INTO K VALUES (1) INSERT INTO K VALUES (1) INSERT INTO K VALUES (2)"), "");
    // each statement committed on its own, as without BEGIN TRAN; the batch stopped at the error
    auto r = conn_->Execute("SELECT k FROM K ORDER BY k");
    ASSERT_EQ(r.resultSets.at(0).rows.size(), 1u);
    EXPECT_EQ(conn_->TransactionCount(), 0);
}

TEST_F(EngineTest, AFailedBatchInsideTheCallersTransactionLeavesItOpenOnce) {
    conn_->Execute("CREATE TABLE N (k int PRIMARY KEY)");
    conn_->BeginTransaction();
    conn_->Execute("INSERT INTO N VALUES (1)");
    EXPECT_NE(ErrorOf("BEGIN TRAN INSERT INTO N VALUES (2) INSERT INTO N VALUES (1) COMMIT TRAN"), "");
    EXPECT_EQ(conn_->TransactionCount(), 1);  // the batch's own level is closed
    conn_->Rollback();
    EXPECT_EQ(One("SELECT COUNT(*) FROM N"), Value::Integer(0));
}

TEST_F(EngineTest, TwoConnectionsShareTheFileAndWaitForEachOther) {
    conn_->Execute("CREATE TABLE S (k int)");
    auto other = vosk::sql::Connect(target_);
    other->SetQueryTimeout(1);
    conn_->BeginTransaction();
    conn_->Execute("INSERT INTO S VALUES (1)");
    // the reader sees the last committed state while the writer works
    auto r = other->Execute("SELECT COUNT(*) FROM S");
    EXPECT_EQ(r.resultSets.at(0).rows.at(0).at(0), Value::Integer(0));
    try {
        other->Execute("INSERT INTO S VALUES (2)");
        ADD_FAILURE() << "a second writer got in";
    } catch (const vosk::sql::Error& e) {
        EXPECT_EQ(e.number, 1222);
    }
    conn_->Commit();
    other->Execute("INSERT INTO S VALUES (2)");
    EXPECT_EQ(One("SELECT COUNT(*) FROM S"), Value::Integer(2));
}

// A writer that finds the lock taken waits for it within its time-out and writes once the holder
// commits, each time it has to wait.
TEST_F(EngineTest, AWriterWaitsForTheLockAndWritesOnceItIsFree) {
    conn_->Execute("CREATE TABLE W (k int)");
    auto other = vosk::sql::Connect(target_);
    other->SetQueryTimeout(20);
    for (int round = 1; round <= 2; ++round) {
        conn_->BeginTransaction();
        conn_->Execute("INSERT INTO W VALUES (0)");
        std::thread holder([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            conn_->Commit();
        });
        EXPECT_NO_THROW(other->Execute("INSERT INTO W VALUES (1)")) << round;
        holder.join();
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM W"), Value::Integer(4));
}

// How full a table's pages are made is the server's business: a database file takes the
// statement and changes nothing; a fill factor that is no percentage is refused.
TEST_F(EngineTest, AFillFactorIsTakenAndABadOneRefused) {
    conn_->Execute("CREATE TABLE T (k int PRIMARY KEY, note varchar(10))\nINSERT INTO T VALUES (1, 'a')");
    EXPECT_EQ(ErrorOf("ALTER INDEX ALL ON dbo.T REBUILD WITH (FILLFACTOR = 50)"), "");
    EXPECT_EQ(One("SELECT note FROM T WHERE k = 1").AsText(), "a");
    for (const char* bad : {"0", "101", "50.5", "x"})
        EXPECT_NE(ErrorOf(std::string("ALTER INDEX ALL ON dbo.T REBUILD WITH (FILLFACTOR = ") + bad + ")"), "") << bad;
}

TEST_F(EngineTest, CachedTranslationsFollowSchemaChanges) {
    conn_->Execute("CREATE TABLE C (a int)");
    conn_->Execute("INSERT INTO C VALUES (1)");
    const std::string q = "SELECT * FROM C";
    EXPECT_EQ(conn_->Execute(q).resultSets.at(0).columns.size(), 1u);
    conn_->Execute("ALTER TABLE C ADD b datetime NULL, c varchar(5) NULL");
    conn_->Execute("UPDATE C SET b = '1/2/2024'");
    auto r = conn_->Execute(q);
    ASSERT_EQ(r.resultSets.at(0).columns.size(), 3u);
    EXPECT_EQ(r.resultSets.at(0).rows.at(0).at(1), Value::Date("2024-01-02 00:00:00.000"));
}

// A procedure that changes the schema empties the connection's caches while it runs, so its
// parsed body is freed when the call ends, after its later statements were translated. The
// statements of the next batches are allocated where that body was and must still run their
// own SQL, not the procedure's.
TEST_F(EngineTest, StatementsOfLaterBatchesNeverRunAFreedProceduresTranslation) {
    conn_->Execute(
        "CREATE PROCEDURE RebuildWork AS\n"
        "BEGIN\n"
        "    DROP TABLE IF EXISTS Work\n"
        "    CREATE TABLE Work (a int)\n"
        "    INSERT INTO Work VALUES (1)\n"
        "    SELECT 'procedure' AS who\n"
        "END");
    for (int round = 0; round < 20; ++round) {
        auto called = conn_->Execute("EXEC RebuildWork");
        ASSERT_EQ(called.resultSets.size(), 1u);
        EXPECT_EQ(called.resultSets[0].rows.at(0).at(0), Value::Text("procedure"));
        std::string batch;
        for (int k = 0; k < 6; ++k)
            batch += "SELECT 'batch " + std::to_string(round) + " query " + std::to_string(k) + "' AS who\n";
        auto r = conn_->Execute(batch);
        ASSERT_EQ(r.resultSets.size(), 6u);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(r.resultSets[k].rows.at(0).at(0),
                      Value::Text("batch " + std::to_string(round) + " query " + std::to_string(k)))
                << "round " << round << ", query " << k;
        // nor write the procedure's rows
        EXPECT_EQ(One("SELECT COUNT(*) FROM Work"), Value::Integer(1)) << "round " << round;
    }
}

TEST_F(EngineTest, UncoveredConstructsFailWithTheirName) {
    conn_->Execute("CREATE TABLE U (a int)");
    struct Case {
        const char* sql;
        const char* names;
    } cases[] = {
        {"GOTO here", "goto"},

        {"UPDATE TOP (1) U SET a = 1", "UPDATE TOP"},
        {"SELECT * FROM U CROSS APPLY (SELECT 1 AS x) t", "APPLY"},
        {"SELECT TOP 10 PERCENT * FROM U", "TOP … PERCENT"},
        {"SET ROWCOUNT 5", "SET ROWCOUNT"},
        {"WAITFOR DELAY '00:00:01'", "waitfor"},
        {"MERGE U AS t USING U AS s ON t.a = s.a WHEN MATCHED THEN DELETE;", "merge"},
        {"CREATE TRIGGER t ON U FOR INSERT AS SELECT 1", "CREATE TRIGGER"},
    };
    for (const auto& c : cases) {
        std::string err = ErrorOf(c.sql);
        EXPECT_NE(err.find(c.names), std::string::npos) << c.sql << " -> " << err;
        EXPECT_NE(err.find("does not support"), std::string::npos) << c.sql << " -> " << err;
    }
}

TEST_F(EngineTest, DataSourceNamesResolveThroughTheResolverAndTheHome) {
    std::string file = (dir_ / "named.db").string();
    vosk::sql::SetDsnResolver([file](const std::string& name) -> std::optional<std::string> {
        if (name == "Payroll") return file;
        return std::nullopt;
    });
    // a named source whose file is missing is an error naming the file, and makes no file
    for (const std::string& target : {std::string("Payroll"), "Driver=SQLite;Database=" + file}) {
        try {
            vosk::sql::Connect(target);
            ADD_FAILURE() << target << " opened a database that does not exist";
        } catch (const vosk::sql::Error& e) {
            EXPECT_EQ(e.number, 4060);
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(file));
    }
    vosk::sql::CreateEmptyDatabase(file);
    EXPECT_EQ(vosk::sql::Connect("Payroll")->FilePath(), file);
    EXPECT_EQ(vosk::sql::Connect("DSN=Payroll;UID=x")->FilePath(), file);
    try {
        vosk::sql::Connect("Nowhere");
        ADD_FAILURE() << "an unknown data source opened";
    } catch (const vosk::sql::Error& e) {
        EXPECT_EQ(e.state, "IM002");
    }
    vosk::sql::SetDsnResolver(nullptr);
}

}  // namespace

namespace {

int OpenFiles() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A database opened for reading answers queries and refuses changes with SQL Server's 3906; a
// file that is no database fails with its name and leaves no handle open behind it; the
// default source in a home of its own is built from the schema on first use.
TEST_F(EngineTest, ReadOnlyAndDamagedDatabases) {
    conn_->Execute("CREATE TABLE T (a int) INSERT INTO T VALUES (1)");
    conn_.reset();
    auto reader = vosk::sql::Connect(target_ + ";ReadOnly=Yes");
    EXPECT_EQ(reader->Execute("SELECT a FROM T").resultSets.at(0).rows.at(0).at(0), Value::Integer(1));
    try {
        reader->Execute("INSERT INTO T VALUES (2)");
        ADD_FAILURE() << "a read-only database took a row";
    } catch (const vosk::sql::Error& e) {
        EXPECT_EQ(e.number, 3906) << e.what();
    }
    reader.reset();

    std::string junk = (dir_ / "junk.db").string();
    std::ofstream(junk) << "this is not a database, but it is long enough to have a header of sorts......\n";
    int before = OpenFiles();
    for (int i = 0; i < 20; ++i) {
        try {
            vosk::sql::Connect("Driver=SQLite;Database=" + junk);
            ADD_FAILURE() << "a file that is no database opened";
        } catch (const vosk::sql::Error& e) {
            EXPECT_NE(std::string(e.what()).find("not a database"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(OpenFiles(), before);
}

}  // namespace

namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Input built to exhaust the stack, the clock or memory gets an error with a number, never a
// crash: deep nesting of every kind, operator chains far past SQLite's limits, procedures
// calling themselves.
TEST_F(EngineTest, NestingPastTheLimitsIsRefusedWithMsg191) {
    const int n = 20000;
    const std::string deep[] = {
        "SELECT " + Repeat("(", n) + "1" + Repeat(")", n),
        "SELECT " + Repeat("CASE WHEN 1 = 1 THEN ", n) + "1" + Repeat(" END", n),
        Repeat("BEGIN ", n) + "PRINT 1" + Repeat(" END", n),
        "SELECT " + Repeat("(SELECT ", n) + "1" + Repeat(")", n),
        "SELECT 1 WHERE " + Repeat("NOT ", n) + "1 = 1",
        "SELECT " + Repeat("- ", n) + "1",
        "SELECT 1" + Repeat(" + 1", 100000),
        "SELECT 1 WHERE 1 = 1" + Repeat(" AND 1 = 1", 100000),
        "SELECT " + Repeat("COALESCE(", n) + "1" + Repeat(", 2)", n),
        "SELECT * FROM " + Repeat("(SELECT * FROM ", n) + "T" + Repeat(") x", n),
    };
    conn_->Execute("CREATE TABLE T (a int)");
    for (const auto& sql : deep) {
        try {
            conn_->Execute(sql);
            ADD_FAILURE() << "ran: " << sql.substr(0, 60);
        } catch (const vosk::sql::Error& e) {
            EXPECT_EQ(e.number, 191) << sql.substr(0, 60) << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos);
        }
    }
    // within the limits the same shapes run
    EXPECT_EQ(One("SELECT " + Repeat("(", 50) + "7" + Repeat(")", 50)), Value::Integer(7));
    EXPECT_EQ(One("SELECT 0" + Repeat(" + 1", 500)), Value::Integer(500));
    EXPECT_EQ(One("SELECT " + Repeat("- ", 9) + "2"), Value::Integer(-2));
    EXPECT_EQ(One("SELECT COUNT(*) FROM " + Repeat("(SELECT * FROM ", 8) + "T" + Repeat(") x", 8)),
              Value::Integer(0));

    conn_->Execute("CREATE PROCEDURE Deeper @n int AS IF @n > 0 EXEC Deeper @n - 1");
    conn_->Execute("EXEC Deeper 30");
    try {
        conn_->Execute("EXEC Deeper 40");
        ADD_FAILURE() << "40 nested calls ran";
    } catch (const vosk::sql::Error& e) {
        EXPECT_EQ(e.number, 217) << e.what();
    }
}

// Numbers past 64 bits, odd arguments of the string functions, and patterns made to backtrack.
TEST_F(EngineTest, HostileLiteralsAndArgumentsGiveAnswersOrErrors) {
    // (a number written past 64 bits is a decimal of its digits, printed as written)
    auto r = conn_->Execute("PRINT 99999999999999999999");
    EXPECT_EQ(r.messages.at(0), "99999999999999999999");
    EXPECT_EQ(One("SELECT 0x7FFFFFFFFFFFFFFF"), Value::Integer(INT64_MAX));
    EXPECT_EQ(One("SELECT 0xFFFFFFFFFFFFFFFF"), Value::Integer(-1));
    struct Refusal {
        std::string sql;
        int number;
    } refusals[] = {
        {"SELECT 0x123456789ABCDEF012", 40000},
        {"SELECT 1e999", 8115},
        {"RAISERROR('x', 99999999999999999999, 1)", 50000},
        {"DECLARE @i int = 99999999999999999999", 8115},
        {"DECLARE @b bigint SET @b = '99999999999999999999'", 8115},
        {"CREATE PROCEDURE P1 @a bigint AS SELECT @a\nGO\nEXEC P1 99999999999999999999", 8115},
        {"SELECT LEFT('abc', -1)", 536},
        {"SELECT DATEADD(nope, 1, GETDATE())", 155},
    };
    for (const auto& c : refusals) {
        try {
            conn_->Execute(c.sql);
            ADD_FAILURE() << "ran: " << c.sql;
        } catch (const vosk::sql::Error& e) {
            EXPECT_EQ(e.number, c.number) << c.sql << ": " << e.what();
        }
    }
    EXPECT_TRUE(One("SELECT STR(1.5, -1)").IsNull());
    EXPECT_EQ(One("SELECT STR(-1e308, 30, 999999999)"), Value::Text(std::string(30, '*')));
    EXPECT_EQ(One("SELECT STR(2.5, 6, 1)"), Value::Text("   2.5"));
    EXPECT_EQ(One("SELECT LEN(REPLICATE('ab', 10000000000))"), Value::Integer(8000));
    EXPECT_EQ(One("SELECT DATALENGTH(SPACE(2000000000))"), Value::Integer(8000));
    EXPECT_EQ(One("SELECT SUBSTRING('abc', -9223372036854775807, 9223372036854775807)"), Value::Text(""));
    // a pattern of many % before a letter that never comes: without backtracking past the
    // last %, this takes no time at all
    conn_->Execute("DECLARE @p varchar(100) = '" + Repeat("%a", 30) + "%b'");
    EXPECT_EQ(One("DECLARE @p varchar(100) = '" + Repeat("%a", 30) + "%b' SELECT CASE WHEN '" +
                  std::string(200, 'a') + "' LIKE @p THEN 1 ELSE 0 END"),
              Value::Integer(0));
    struct Like {
        const char* text;
        const char* pattern;
        bool match;
    } likes[] = {
        {"abc", "a%c", true},     {"abc", "%b%", true},
        {"abc", "a_c", true},     {"ABC", "a[a-c]c", true},
        {"abc", "a[^b]c", false}, {"a[c", "a[c", true},
        {"abc", "%", true},       {"", "%", true},
        {"", "_", false},         {"aXbXc", "%X%X%", true},
        {"aab", "%ab", true},     {"abab", "%ab%ab", true},
        {"ab", "%ab%ab", false},  {"mississippi", "%iss%pi", true},
    };
    for (const auto& l : likes) {
        std::string sql = std::string("DECLARE @p varchar(20) = '") + l.pattern + "' SELECT CASE WHEN '" +
                          l.text + "' LIKE @p THEN 1 ELSE 0 END";
        EXPECT_EQ(One(sql), Value::Integer(l.match ? 1 : 0)) << l.text << " LIKE " << l.pattern;
    }
}

}  // namespace
