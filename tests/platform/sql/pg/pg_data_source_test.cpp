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
