// A PostgreSQL server as a data source: a connection text with Driver=PostgreSQL, or a data
// source name that resolves to one, opens the interpreter on the server; CreateDatabase (and so
// `vosk-sql --create`) makes a database there from the whole schema; a server that cannot be
// reached is Msg 4060 naming the data source.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>

#include "platform/sql/pg.h"
#include "platform/sql/sql.h"
#include "platform/sql/tablechanges.h"
#include "tests/platform/sql/pg/pg_fixture.h"

namespace {

using vosk::sql::Error;

// The server processes of the test database's sessions, but for `admin`'s own.
template <class Session>
std::set<std::int64_t> ServerSessions(Session& admin) {
    std::set<std::int64_t> pids;
    for (const auto& row : admin.Run("SELECT pid FROM pg_stat_activity WHERE datname = $1 AND pid <> pg_backend_pid()",
                                     {vosk::sql::Value::Text(pgtest::TestDatabase())})
                               .rows)
        pids.insert(row[0].AsInteger());
    return pids;
}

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

// A session the server ended while it was handed back is opened again by its first statement once
// taken back, whether it listens to notices or not (Notices=No: nothing else reads its socket), and
// however soon after it was last read; the next end is found as well.
TEST(PgDataSource, ASessionEndedWhileHandedBackWorksWhenTakenBack) {
    auto admin = pgtest::Open();
    // (texts no other test hands sessions back under)
    const std::string base = TextFor(pgtest::TestDatabase()) + ";ApplicationIntent=ReadOnly";
    for (const std::string& text : {base, vosk::sql::WithoutNotices(base)}) {
        SCOPED_TRACE(text);
        std::set<std::int64_t> before = ServerSessions(*admin);
        auto conn = vosk::sql::ConnectReusing(text);
        conn->Execute("SELECT 1");
        vosk::sql::Connection* handle = conn.get();
        for (int end = 1; end <= 2; ++end) {
            SCOPED_TRACE("end " + std::to_string(end));
            std::int64_t pid = 0;
            for (std::int64_t p : ServerSessions(*admin))
                if (!before.count(p)) pid = p;
            ASSERT_NE(pid, 0);
            vosk::sql::ReleaseConnection(text, std::move(conn));
            admin->Run("SELECT pg_terminate_backend($1::int)", {vosk::sql::Value::Integer(pid)});
            for (int i = 0; i < 500 && ServerSessions(*admin).count(pid); ++i) usleep(10 * 1000);
            usleep(50 * 1000);  // the end reaches the socket
            before = ServerSessions(*admin);
            conn = vosk::sql::ConnectReusing(text);
            EXPECT_EQ(conn.get(), handle);
            std::int64_t got = 0;
            try {
                got = conn->Execute("SELECT 2").resultSets.at(0).rows.at(0).at(0).AsInteger();
            } catch (const Error& e) {
                ADD_FAILURE() << "its first statement failed: " << e.what();
            }
            EXPECT_EQ(got, 2);
        }
    }
}

// A child forked from a thread that handed a session back neither takes it over nor closes it:
// it is the parent's (one socket written by two processes mixes their messages). The child opens
// its own; the parent takes its session over afterwards and it works.
TEST(PgDataSource, AChildForkedAfterAHandBackOpensASessionOfItsOwn) {
    const std::string text = TextFor(pgtest::TestDatabase());
    auto conn = vosk::sql::ConnectReusing(text);
    conn->Execute("SELECT 1");
    vosk::sql::Connection* handle = conn.get();
    vosk::sql::ReleaseConnection(text, std::move(conn));
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        char word = 'E';
        try {
            auto own = vosk::sql::ConnectReusing(text);
            own->Execute("SELECT 1");
            word = own.get() == handle ? 'S' : 'O';  // the parent's object, or one of its own
            vosk::sql::ReleaseConnection(text, std::move(own));
        } catch (...) {
        }
        if (write(report[1], &word, 1) != 1) _exit(3);
        _exit(0);
    }
    close(report[1]);
    char word = 0;
    ASSERT_EQ(read(report[0], &word, 1), 1);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(word, 'O');
    auto again = vosk::sql::ConnectReusing(text);
    EXPECT_EQ(again.get(), handle);
    EXPECT_EQ(again->Execute("SELECT 2").resultSets.at(0).rows.at(0).at(0).AsInteger(), 2);
}

// A thread's idle session (handed back, not taken again while the thread works through another)
// reads the notices its server sends it whenever the thread takes or hands back a session, so its
// server process does not wait to write them (ClientWrite) and holds no notices in the server's
// queue; reading costs the idle session no round trip.
TEST(PgDataSource, AnIdleSessionReadsItsNoticesAsTheThreadTakesAndHandsBackOthers) {
    // (a text no other test hands sessions back under)
    const std::string text = TextFor(pgtest::TestDatabase()) + ";ApplicationIntent=ReadWrite";
    auto admin = pgtest::Open();
    auto sessions = [&] { return ServerSessions(*admin); };
    auto work = [](vosk::sql::Connection& conn) { conn.Execute("SELECT 1"); };
    const std::set<std::int64_t> before = sessions();
    auto idle = vosk::sql::ConnectReusing(text);
    work(*idle);
    std::int64_t idlePid = 0;
    for (std::int64_t pid : sessions())
        if (!before.count(pid)) idlePid = pid;
    ASSERT_NE(idlePid, 0);
    auto busy = vosk::sql::ConnectReusing(text);  // a second session while the first is held
    work(*busy);
    vosk::sql::ReleaseConnection(text, std::move(idle));
    vosk::sql::ReleaseConnection(text, std::move(busy));  // the newest: taken next

    auto waitOf = [&] {
        const auto r = admin->Run("SELECT COALESCE(wait_event, '') FROM pg_stat_activity WHERE pid = $1",
                                  {vosk::sql::Value::Integer(idlePid)});
        return r.rows.empty() ? std::string("(gone)") : r.rows[0][0].AsText();
    };
    // more notices than the socket holds, on a channel every session of the layer listens to
    admin->Run("SELECT pg_notify('vosk_table_changes', 'T' || i || repeat('x', 4000)) FROM generate_series(1, 1000) i");
    std::string wait;
    for (int i = 0; i < 200; ++i) {
        // the thread works through its other session
        busy = vosk::sql::ConnectReusing(text);
        work(*busy);
        vosk::sql::ReleaseConnection(text, std::move(busy));
        wait = waitOf();
        if (wait == "ClientRead") break;  // idle, everything sent was read
        usleep(20 * 1000);
    }
    // (waiting to read again, its server process has sent every notice and moved past them in the
    // server's queue; the queue's use is the cluster's, which other programs' sessions share)
    EXPECT_EQ(wait, "ClientRead") << "the idle session's server process still waits to write its notices";
    // both sessions taken again and closed, and gone from the server
    vosk::sql::ConnectReusing(text);
    vosk::sql::ConnectReusing(text);
    for (int i = 0; i < 500 && sessions() != before; ++i) usleep(10 * 1000);
    EXPECT_EQ(sessions(), before);
}

// A connection that keeps no table's rows (the job queue's) opens with Notices=No: its
// server process is sent no notices, which a listening session, left unread, has to wait to
// write; it is not woken by other sessions' notifying commits at all.
TEST(PgDataSource, ASessionWithoutNoticesIsNotSentThem) {
    auto admin = pgtest::Open();
    auto sessions = [&] { return ServerSessions(*admin); };
    auto open = [&](const std::string& text, std::unique_ptr<vosk::sql::Connection>* conn) {
        const std::set<std::int64_t> before = sessions();
        *conn = vosk::sql::Connect(text);
        (*conn)->Execute("SELECT 1");
        for (std::int64_t pid : sessions())
            if (!before.count(pid)) return pid;
        return std::int64_t{0};
    };
    const std::string text = TextFor(pgtest::TestDatabase());
    std::unique_ptr<vosk::sql::Connection> quiet, listening;
    const std::int64_t quietPid = open(vosk::sql::WithoutNotices(text), &quiet);
    const std::int64_t listeningPid = open(text, &listening);
    ASSERT_NE(quietPid, 0);
    ASSERT_NE(listeningPid, 0);
    auto waitOf = [&](std::int64_t pid) {
        const auto r = admin->Run("SELECT COALESCE(wait_event, '') FROM pg_stat_activity WHERE pid = $1",
                                  {vosk::sql::Value::Integer(pid)});
        return r.rows.empty() ? std::string("(gone)") : r.rows[0][0].AsText();
    };
    // more notices than a socket holds, on every channel the layer listens to; neither connection
    // reads meanwhile
    admin->Run("SELECT pg_notify(c, 'T' || i || repeat('x', 4000)) FROM generate_series(1, 500) i, "
               "(VALUES ('vosk_table_changes'), ('vosk_table_writes'), ('vosk_procedures')) v(c)");
    std::string listeningWait;
    for (int i = 0; i < 200 && listeningWait != "ClientWrite"; ++i) {
        usleep(10 * 1000);
        listeningWait = waitOf(listeningPid);
    }
    EXPECT_EQ(listeningWait, "ClientWrite") << "the listening session's server process was sent the notices";
    EXPECT_EQ(waitOf(quietPid), "ClientRead") << "the session without notices was sent them too";
    // both still work; the listening one reads what it was sent
    EXPECT_EQ(quiet->Execute("SELECT 2").resultSets.at(0).rows.at(0).at(0).AsInteger(), 2);
    EXPECT_EQ(listening->Execute("SELECT 3").resultSets.at(0).rows.at(0).at(0).AsInteger(), 3);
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
