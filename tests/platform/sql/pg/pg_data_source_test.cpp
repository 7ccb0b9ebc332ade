// A PostgreSQL server as a data source: a connection text with Driver=PostgreSQL, or a data
// source name that resolves to one, opens the interpreter on the server; CreateDatabase (and so
// `vosk-sql --create`) makes a database there from the whole schema; a server that cannot be
// reached is Msg 4060 naming the data source.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "platform/sql/pg.h"
#include "platform/sql/sql.h"
#include "tests/platform/sql/pg/pg_fixture.h"

namespace {

using vosk::sql::Error;

std::string TextFor(const std::string& database) {
    const auto t = pgtest::TestTarget();
    std::string text = "Driver=PostgreSQL;Server=" + t.server;
    if (!t.port.empty()) text += ";Port=" + t.port;
    text += ";Database=" + database;
    if (!t.user.empty()) text += ";Uid=" + t.user;
    if (!t.password.empty()) text += ";Pwd=" + t.password;
    return text;
}

TEST(PgDataSource, CreateDatabaseBuildsTheSchemaAndADataSourceOpensIt) {
    const std::string db = "vosk_dsn_" + std::to_string(::getpid());
    const std::string text = TextFor(db);
    vosk::sql::CreateDatabase(text);
    {
        auto conn = vosk::sql::Connect(text);
        EXPECT_EQ(conn->FilePath(), vosk::sql::detail::ParsePgTarget(text).Describe());
        auto r = conn->Execute("SELECT COUNT(*) FROM sysobjects WHERE xtype = 'U'");
        EXPECT_GT(r.resultSets.at(0).rows.at(0).at(0).AsInteger(), 100);
        // the schema's own tables take rows as on a file
        conn->Execute("CREATE TABLE Probe (Code varchar(5) PRIMARY KEY)\nINSERT INTO Probe VALUES ('ab')");
    }
    vosk::sql::SetDsnResolver([&](const std::string& name) -> std::optional<std::string> {
        if (name == "Payroll") return text;
        return std::nullopt;
    });
    for (auto* open : {&vosk::sql::Connect, &vosk::sql::ConnectExisting, &vosk::sql::ConnectReusing}) {
        auto conn = (*open)("Payroll");
        auto r = conn->Execute("SELECT Code FROM Probe WHERE Code = 'AB '");
        ASSERT_EQ(r.resultSets.at(0).rows.size(), 1u);
    }
    vosk::sql::SetDsnResolver(nullptr);
    auto admin = pgtest::Open();
    admin->Run("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
}

// A server's session handed back (ReleaseConnection) is taken over by the thread's next
// ConnectReusing of the same text, as a file's connection is, unless it holds a caller's work;
// one the server ended meanwhile opens again at its next statement.
TEST(PgDataSource, AHandedBackSessionIsTakenOverOnlyWhileItFits) {
    const std::string text = TextFor(pgtest::TestDatabase());
    auto count = [](vosk::sql::Connection& conn, const std::string& sql) {
        return conn.Execute(sql).resultSets.at(0).rows.at(0).at(0).AsInteger();
    };
    auto errorOf = [](vosk::sql::Connection& conn, const std::string& sql) {
        try {
            conn.Execute(sql);
        } catch (const Error& e) {
            return e.number;
        }
        return 0;
    };
    {
        auto setup = vosk::sql::Connect(text);
        setup->Execute("IF OBJECT_ID('HandedBack') IS NULL CREATE TABLE HandedBack (v int)\nDELETE FROM HandedBack");
    }
    auto first = vosk::sql::ConnectReusing(text);
    vosk::sql::Connection* handle = first.get();
    vosk::sql::ReleaseConnection(text, std::move(first));
    auto again = vosk::sql::ConnectReusing(text);
    EXPECT_EQ(again.get(), handle);
    // another text takes a session of its own
    auto readOnly = vosk::sql::ConnectReusing(text + ";ReadOnly=Yes");
    EXPECT_NE(readOnly.get(), handle);
    readOnly.reset();

    // a caller's open transaction or temporary table closes the session instead
    again->Execute("BEGIN TRAN\nINSERT INTO HandedBack VALUES (1)");
    vosk::sql::ReleaseConnection(text, std::move(again));
    again = vosk::sql::ConnectReusing(text);
    EXPECT_EQ(count(*again, "SELECT count(*) FROM HandedBack"), 0);
    again->Execute("CREATE TABLE #work (v int)\nINSERT INTO #work VALUES (1)");
    vosk::sql::ReleaseConnection(text, std::move(again));
    again = vosk::sql::ConnectReusing(text);
    EXPECT_EQ(errorOf(*again, "SELECT v FROM #work"), 208);

    // ended by the server while handed back: opened again, and it works
    handle = again.get();
    vosk::sql::ReleaseConnection(text, std::move(again));
    {
        auto admin = pgtest::Open();
        admin->Run("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND pid <> "
                   "pg_backend_pid()",
                   {vosk::sql::Value::Text(pgtest::TestDatabase())});
    }
    usleep(200 * 1000);  // the server's word of the end reaches the socket
    again = vosk::sql::ConnectReusing(text);
    EXPECT_EQ(again.get(), handle);
    EXPECT_EQ(count(*again, "SELECT count(*) FROM HandedBack"), 0);
    again->Execute("DROP TABLE HandedBack");
}

TEST(PgDataSource, AnUnreachableServerIsNamedWithoutItsPassword) {
    try {
        vosk::sql::Connect("Driver=PostgreSQL;Server=/nonexistent-socket-dir;Database=x;Uid=u;Pwd=secret");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 4060);
        EXPECT_NE(std::string(e.what()).find("Server=/nonexistent-socket-dir"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
}

}  // namespace
