// Connection texts that select the PostgreSQL driver, and the fields read from them.
#include <gtest/gtest.h>

#include "platform/sql/pg.h"

namespace {

using vosk::sql::Error;
using vosk::sql::detail::IsPgConnectionText;
using vosk::sql::detail::ParsePgTarget;

// The driver's name is matched without regard to case, blanks around the key or braces around the
// value. "postgres" is enough to match and "Postgre" is too short; a key that merely begins with
// Driver, such as "Drivers", does not count.
TEST(PgTarget, DriverSelectsTheBackEnd) {
    struct Case {
        const char* text;
        bool pg;
    } cases[] = {
        {"Driver=PostgreSQL;Server=/tmp/s;Database=vosk", true},
        {"driver={PostgreSQL Unicode};Server=db1;Database=vosk", true},
        {"Driver=SQLite;Database=/tmp/x.db", false},
        {"Database=/tmp/x.db", false},
        {"Vosk", false},
        {" DRIVER\t= {postgres} ;Database=vosk", true},
        {"Server=db1;Database=postgres;Driver=SQLite", false},  // only the driver's value counts
        {"Driver=SQLite;Driver=PostgreSQL", false},             // the first driver named
        {"Drivers=PostgreSQL;Database=vosk", false},
        {"Driver=Postgre;Server=postgres", false},
        {"/tmp/pay=roll.db", false},
    };
    // EXPECT rather than ASSERT, so one wrong text does not hide the cases after it.
    for (const auto& c : cases) EXPECT_EQ(IsPgConnectionText(c.text), c.pg) << c.text;
}

TEST(PgTarget, FieldsAndTheirSpellings) {
    // Blanks around a key or value are dropped, but the one inside the braces stays: {pay roll}
    // gives "pay roll".
    auto t = ParsePgTarget("Driver=PostgreSQL; Server = /run/pg ;Port=5433;Database={pay roll};Uid=vosk;Pwd=secret");
    EXPECT_EQ(t.server, "/run/pg");
    EXPECT_EQ(t.port, "5433");
    EXPECT_EQ(t.database, "pay roll");
    EXPECT_EQ(t.user, "vosk");
    EXPECT_EQ(t.password, "secret");
    // errors name the source, never its password
    EXPECT_EQ(t.Describe(), "Driver=PostgreSQL;Server=/run/pg;Port=5433;Database=pay roll;Uid=vosk");

    // The port may also follow the server after a comma: "db1,6432" splits into "db1" and "6432".
    auto comma = ParsePgTarget("Driver=PostgreSQL;Server=db1,6432;Initial Catalog=vosk;User ID=a");
    EXPECT_EQ(comma.server, "db1");
    EXPECT_EQ(comma.port, "6432");
    EXPECT_EQ(comma.database, "vosk");
    EXPECT_EQ(comma.user, "a");
}

TEST(PgTarget, NoDatabaseIsRefused) {
    try {
        ParsePgTarget("Driver=PostgreSQL;Server=/tmp/s");
        // Reached only if nothing was thrown; without it, an accepted text would pass unnoticed.
        FAIL() << "accepted";
    } catch (const Error& e) {
        // IM002 is ODBC's state for a data source that is not found.
        EXPECT_EQ(e.state, "IM002");
        EXPECT_NE(std::string(e.what()).find("Server=/tmp/s"), std::string::npos) << e.what();
    }
}

}  // namespace
