// vosk-sql, run as a program: result sets as header and tab-separated rows, NULL and dates
// in their printed forms, errors on stderr with exit status 1, --create building a database.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef VOSK_SQL_TOOL

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status;
    std::string out, err;
};

// Runs the tool with `args`; `env` ("NAME='value' …") goes before the command.
ToolRun Tool(const std::string& args, const fs::path& dir, const std::string& env = "") {
    std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
    std::string cmd = env + " '" + VOSK_SQL_TOOL + "' " + args + " >'" + out + "' 2>'" + err + "'";
    int rc = std::system(cmd.c_str());
    auto slurp = [](const std::string& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
}

TEST(Tool, PrintsResultSetsAndFailsWithStatusOne) {
    fs::path dir = fs::temp_directory_path() / ("vosk-sql-tool-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string db = (dir / "t.db").string();
    ToolRun created = Tool("--create '" + db + "'", dir);
    ASSERT_EQ(created.status, 0) << created.err;
    std::string connect = "--connect 'Driver=SQLite;Database=" + db + "'";

    ToolRun r = Tool(connect +
                         " -e \"CREATE TABLE T (a int, d datetime, s varchar(5)) INSERT INTO T VALUES (1, "
                         "'1/31/24', NULL) "
                         "PRINT 'done' SELECT a, d, s FROM T SELECT 2.5 AS x\"",
                     dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a\td\ts\n1\t2024-01-31 00:00:00.000\tNULL\nx\n2.5\n");
    EXPECT_EQ(r.err, "done\n");

    std::ofstream(dir / "q.sql") << "SELECT COUNT(*) AS n FROM T\nGO\nSELECT * FROM Missing\n";
    ToolRun f = Tool(connect + " '" + (dir / "q.sql").string() + "'", dir);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.out, "n\n1\n");
    EXPECT_NE(f.err.find("Invalid object name 'Missing'."), std::string::npos) << f.err;

    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The command line: --help answers on standard output; a wrong command line gets the usage
// on standard error and status 2; a database that does not exist is named and never made,
// unless --create makes it; --check reports a sound database and a damaged one.
TEST(Tool, CommandLineMissingDatabasesAndTheIntegrityCheck) {
    fs::path dir = fs::temp_directory_path() / ("vosk-sql-tool-cli-" + std::to_string(getpid()));
    fs::create_directories(dir);

    for (const char* help : {"--help", "-h"}) {
        ToolRun r = Tool(help, dir);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out.rfind("usage: vosk-sql", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    for (const char* wrong : {"--nope", "-e", "--check -e 'SELECT 1'", "a.sql b.sql"}) {
        ToolRun r = Tool(wrong, dir);
        EXPECT_EQ(r.status, 2) << wrong;
        EXPECT_EQ(r.out, "") << wrong;
        EXPECT_NE(r.err.find("usage: vosk-sql"), std::string::npos) << wrong << ": " << r.err;
    }

    std::string db = (dir / "missing.db").string();
    std::string connect = "--connect 'Driver=SQLite;Database=" + db + "'";
    for (const std::string& args : {connect + " -e 'SELECT 1'", "--check " + connect}) {
        ToolRun r = Tool(args, dir);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.err.find(db), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(db));
    }
    // nor is the default source of an empty runtime home
    fs::path home = dir / "home";
    fs::create_directories(home);
    ToolRun fresh = Tool("-e 'SELECT 1'", dir, "VOSK_HOME='" + home.string() + "'");
    EXPECT_EQ(fresh.status, 1);
    EXPECT_NE(fresh.err.find((home / "vosk.db").string()), std::string::npos) << fresh.err;
    EXPECT_FALSE(fs::exists(home / "vosk.db"));

    ASSERT_EQ(Tool("--create '" + db + "'", dir).status, 0);
    ToolRun ok = Tool("--check " + connect, dir);
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, db + ": ok\n");

    // the check runs with the layer's collation loaded: the schema's text keys use it
    ASSERT_EQ(Tool(connect + " -e \"CREATE TABLE T (a varchar(40)) CREATE INDEX ix ON T (a) "
                             "DECLARE @i int = 0 WHILE @i < 2000 BEGIN "
                             "INSERT INTO T VALUES (REPLICATE('x', 30) + STR(@i)) SET @i = @i + 1 END\"",
                   dir)
                  .status,
              0);
    ASSERT_EQ(Tool("--check " + connect, dir).status, 0);
    // a page of the file overwritten: the check (or the opening) names the damage
    {
        std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(db) / 2));
        std::string junk(4096, '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    ToolRun bad = Tool("--check " + connect, dir);
    EXPECT_EQ(bad.status, 1) << bad.out << bad.err;
    EXPECT_NE(bad.err, "");

    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

#endif
