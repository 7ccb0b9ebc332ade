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

ToolRun Tool(const std::string& args, const fs::path& dir) {
    std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
    std::string cmd = std::string("'") + VOSK_SQL_TOOL + "' " + args + " >'" + out + "' 2>'" + err + "'";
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

}  // namespace

#endif
