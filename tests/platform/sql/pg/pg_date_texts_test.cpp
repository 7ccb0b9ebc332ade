// Date texts read as SQL Server reads them on both back ends: each text is converted to a
// datetime and tested with ISDATE as T-SQL on a database file and by the server's vosk_todate and
// vosk_isdate on PostgreSQL; both must give the date stated, or both Msg 241 and ISDATE 0.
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

// Each text goes through four checks: conversion and ISDATE on the file, then vosk_todate and
// vosk_isdate on the server. The table pins the edges of the rules: a two-digit year of 49 is read
// as 2049 and 50 as 1950, a time alone falls on 1900-01-01, and "10 PM" is a time while
// "2024-01-31 10" is no date.
TEST(PgDateTexts, TheSameDatesOnBothBackEnds) {
    struct Case {
        const char* text;
        const char* date;  // nullptr: no date (Msg 241, ISDATE 0)
    } cases[] = {
        {"2024-01-31", "2024-01-31 00:00:00.000"},
        {"2024-01-31 10:30:15.250", "2024-01-31 10:30:15.250"},
        {"2024-01-31T10:30", "2024-01-31 10:30:00.000"},
        {"2024/1/5", "2024-01-05 00:00:00.000"},
        {"01/31/2024", "2024-01-31 00:00:00.000"},
        {"1/31/24", "2024-01-31 00:00:00.000"},
        {"1/31/49", "2049-01-31 00:00:00.000"},
        {"1/31/50", "1950-01-31 00:00:00.000"},
        {"12-25-2023 11:59:59.250PM", "2023-12-25 23:59:59.250"},
        {"20240131", "2024-01-31 00:00:00.000"},
        {"20240229 08:00", "2024-02-29 08:00:00.000"},
        {"240131", "2024-01-31 00:00:00.000"},
        {"Jan 31 2024 10:00AM", "2024-01-31 10:00:00.000"},
        {"January 31, 2024", "2024-01-31 00:00:00.000"},
        {"31 Jan 2024", "2024-01-31 00:00:00.000"},
        {"  2024-01-31  ", "2024-01-31 00:00:00.000"},
        {"12:30", "1900-01-01 12:30:00.000"},
        {"12:00AM", "1900-01-01 00:00:00.000"},
        {"10 PM", "1900-01-01 22:00:00.000"},
        {"2024-02-30", nullptr},
        {"2023-02-29", nullptr},
        {"13/01/2024", nullptr},
        {"1/31/202", nullptr},
        {"2024-01-31 24:00", nullptr},
        {"2024-01-31 10", nullptr},
        {"13 PM", nullptr},
        {"Jun", nullptr},
        {"hello", nullptr},
        {"1234567", nullptr},
    };

    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const auto dir = std::filesystem::temp_directory_path() / ("vosk-pg-date-texts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "s.db").string();
    vosk::sql::CreateEmptyDatabase(file);
    auto sqlite = vosk::sql::Connect("Driver=SQLite;Database=" + file);
    // This is a plain server session, not the interpreter, so the statements below reach the
    // server's own functions directly.
    auto pg = pgtest::Open();

    for (const auto& c : cases) {
        // The text is put between quotes as it stands, so a case holding a single quote would have
        // to double it.
        const std::string literal = "'" + std::string(c.text) + "'";
        const Value expected = c.date ? Value::Date(c.date) : Value();
        // (the error number, or the date)
        auto onFile = [&]() -> std::pair<int, Value> {
            // A refused text becomes an error number paired with an empty Value, so the loop goes
            // on to the next case. "2024-02-30" must give 241 and the empty Value, "12:30" must
            // give 0 and 1900-01-01 12:30.
            try {
                auto rows = sqlite->Query("SELECT CAST(" + literal + " AS datetime)");
                // EXPECT, because gtest's ASSERT macros return without a value and do not compile
                // in a lambda that returns one.
                EXPECT_TRUE(rows->Next());
                return {0, rows->Row().at(0)};
            } catch (const Error& e) {
                return {e.number, Value()};
            }
        }();
        auto onServer = [&]() -> std::pair<int, Value> {
            try {
                return {0, pg->Run("SELECT vosk_todate(" + literal + ")").rows.at(0).at(0)};
            } catch (const Error& e) {
                return {e.number, Value()};
            }
        }();
        const int error = c.date ? 0 : 241;
        EXPECT_EQ(onFile.first, error) << "SQLite: " << c.text;
        EXPECT_EQ(onFile.second, expected) << "SQLite: " << c.text << " gave " << onFile.second.AsText();
        EXPECT_EQ(onServer.first, error) << "PostgreSQL: " << c.text;
        EXPECT_EQ(onServer.second, expected) << "PostgreSQL: " << c.text << " gave " << onServer.second.AsText();

        // ISDATE answers 0 for a text whose conversion fails, so an Error thrown here is not
        // caught and fails the test.
        const Value isDate = Value::Integer(c.date ? 1 : 0);
        auto rows = sqlite->Query("SELECT ISDATE(" + literal + ")");
        ASSERT_TRUE(rows->Next());
        EXPECT_EQ(rows->Row().at(0), isDate) << "SQLite ISDATE: " << c.text;
        EXPECT_EQ(pg->Run("SELECT vosk_isdate(" + literal + ")").rows.at(0).at(0), isDate)
            << "PostgreSQL ISDATE: " << c.text;
    }
    // NULL has no place in the table, whose texts are all quoted; it must give 0, not NULL.
    EXPECT_EQ(pg->Run("SELECT vosk_isdate(NULL)").rows.at(0).at(0), Value::Integer(0));
    // The connection is closed before its database file is deleted.
    sqlite.reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
