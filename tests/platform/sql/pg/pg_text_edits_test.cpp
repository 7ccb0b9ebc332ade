// SUBSTRING, REPLACE, REVERSE and PATINDEX give SQL Server's answers on both back ends: each case
// runs as T-SQL on a database file and as the server's vosk_ function on PostgreSQL, and both
// must give the result stated (a value, NULL, or an error number).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/sql/pg.h"
#include "platform/sql/sql.h"
#include "tests/platform/sql/pg/pg_fixture.h"

namespace {

using vosk::sql::Error;
using vosk::sql::Value;

struct Case {
    const char* function;  // the T-SQL name; the server's is vosk_ and its lower case
    const char* args;
    Value expected;
    int error = 0;
};

// The first value of the first row, or the error's number as an integer marked by `failed`.
template <class F>
Value Answer(F&& run, int* failed) {
    *failed = 0;
    try {
        return run();
    } catch (const Error& e) {
        *failed = e.number;
        return Value();
    }
}

TEST(PgTextEdits, TheSameAnswerOnBothBackEnds) {
    const Case cases[] = {
        {"SUBSTRING", "'abcdef', 2, 3", Value::Text("bcd")},
        {"SUBSTRING", "'abcdef', 0, 3", Value::Text("ab")},
        {"SUBSTRING", "'abcdef', -5, 3", Value::Text("")},
        {"SUBSTRING", "'abcdef', 5, 100", Value::Text("ef")},
        {"SUBSTRING", "'abcdef', 9, 2", Value::Text("")},
        {"SUBSTRING", "'abc', 2, 9223372036854775807", Value::Text("bc")},
        {"SUBSTRING", "'abc', 1, -1", Value(), 536},
        {"SUBSTRING", "NULL, 1, 2", Value()},
        {"REPLACE", "'Hello hello', 'HELLO', 'bye'", Value::Text("bye bye")},
        {"REPLACE", "'aaa', 'aa', 'b'", Value::Text("ba")},
        {"REPLACE", "'abc', '', 'x'", Value::Text("abc")},
        {"REPLACE", "'x&y\\1', '&', '\\&'", Value::Text("x\\&y\\1")},
        {"REPLACE", "NULL, 'a', 'b'", Value()},
        {"REVERSE", "'abc'", Value::Text("cba")},
        {"REVERSE", "''", Value::Text("")},
        {"PATINDEX", "'%cd%', 'abcdef'", Value::Integer(3)},
        {"PATINDEX", "'%CD%', 'abcdef'", Value::Integer(3)},
        {"PATINDEX", "'ab%', 'abcdef'", Value::Integer(1)},
        {"PATINDEX", "'cd%', 'abcdef'", Value::Integer(0)},
        {"PATINDEX", "'%[0-9]%', 'ab12'", Value::Integer(3)},
        {"PATINDEX", "'%z%', 'abc'", Value::Integer(0)},
    };

    const auto dir = std::filesystem::temp_directory_path() / ("vosk-pg-text-edits-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "s.db").string();
    vosk::sql::CreateEmptyDatabase(file);
    auto sqlite = vosk::sql::Connect("Driver=SQLite;Database=" + file);
    auto pg = pgtest::Open();

    for (const Case& c : cases) {
        std::string server = std::string("vosk_") + c.function;
        for (char& ch : server) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::string tsql = std::string("SELECT ") + c.function + "(" + c.args + ")";
        const std::string pgsql = "SELECT " + server + "(" + c.args + ")";
        int failed = 0;
        const Value onFile = Answer(
            [&] {
                auto rows = sqlite->Query(tsql);
                EXPECT_TRUE(rows->Next());
                return rows->Row().at(0);
            },
            &failed);
        EXPECT_EQ(failed, c.error) << "SQLite: " << tsql;
        if (!c.error) {
            EXPECT_EQ(onFile, c.expected) << "SQLite: " << tsql << " gave " << onFile.AsText();
        }
        const Value onServer = Answer([&] { return pg->Run(pgsql).rows.at(0).at(0); }, &failed);
        EXPECT_EQ(failed, c.error) << "PostgreSQL: " << pgsql;
        if (!c.error) {
            EXPECT_EQ(onServer, c.expected) << "PostgreSQL: " << pgsql << " gave " << onServer.AsText();
        }
    }
    sqlite.reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
